// The world sky: a map folder drawn around the camera, first, by the world process.
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vprocess.h"
#include "frame/world_proc.h"
#include "world/map/map.h"

namespace {
constexpr int32_t sky_init_level = -10;
constexpr int32_t sky_destroy_level = 0;
}  // namespace

world_sky_e::world_sky_e() {
  // Drawn by the world process through its sky slot, not among its entities.
  draw_flags = static_cast<uint8_t>(draw_flags & ~entity_draw);
}

world_sky_e::~world_sky_e() = default;

// No unloading, no sector expiry.
void world_sky_e::handler() {}

const level_list_t* world_sky_e::get_init_list() {
  static const level_list_t list{sky_init_level, map_e::get_init_list()};
  return &list;
}

const level_list_t* world_sky_e::get_destroy_list() {
  static const level_list_t list{sky_destroy_level, map_e::get_destroy_list()};
  return &list;
}

int world_sky_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0 || level != sky_init_level) return result;
  if (!read_directory()) {
    eng::log_t{name}.error("%s/mesh.dat cannot be read: no sky", path);
    return -1;
  }
  if (auto* world = dynamic_cast<world_proc_t*>(process)) world->set_sky(item);
  return 0;
}

void world_sky_e::draw() {
  eng::gfx_push_identity();
  const mat_sq_t* inverse = eng::gfx_camera_inverse();
  const vec_t camera = inverse ? mult_zero_matrix(*inverse) : vec_t{0, 0, 0};
  const vec_t offset = camera - placement.position;
  eng::gfx_translate(offset.x, offset.y, offset.z);
  draw_visible();
  eng::gfx_pop();
}

void world_sky_e::destroy(int level) {
  auto* world = dynamic_cast<world_proc_t*>(process);
  if (level == sky_destroy_level && world && world->sky == item) world->clear_sky();
  map_e::destroy(level);
}
