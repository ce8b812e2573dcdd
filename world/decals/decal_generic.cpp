// The decal base: pool membership, the fade-out and the geometry references of pieces.
#include <cstring>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "frame/services/decal_pool.h"
#include "world/decals/decal.h"
#include "world/decals/decal_pool.h"

namespace {
// Ties an entity's life to the decal pool. Level 0 of init takes one pool reference; level 0 of
// destroy, or failing that the destructor, takes the decal out of the pool's tables and gives the
// reference back. fade_out starts a countdown that handler runs down frame by frame until the
// entity block is destroyed. The two geometry functions count references, so a hold needs exactly
// one release.
constexpr uint32_t decal_entity_flag = 0x4000;
}  // namespace

const evalue_def_t decal_generic_e::evalue_table =
    evd<&decal_generic_e::type_class>("type_class", &object_e::evalue_table);

void decal_geo_hold(cd_geo_t* geo) {
  if (geo) ++geo->ref_count;
}

void decal_geo_release(cd_geo_t* geo) {
  if (geo && --geo->ref_count == 0) delete geo;
}

decal_generic_e::decal_generic_e() { flags |= decal_entity_flag; }

decal_generic_e::~decal_generic_e() {
  // A decal destroyed without its level 0 still leaves the pool as it found it.
  if (joined_pool_) {
    decal_pool_remove(item, true);
    decal_pool_release();
  }
}

const evalue_def_t* decal_generic_e::get_evalue_root() { return &evalue_table; }
const char* decal_generic_e::get_default_name() { return "decal_generic"; }

const level_list_t* decal_generic_e::get_init_list() {
  static const level_list_t zero{0, object_e::get_init_list()};
  return &zero;
}

const level_list_t* decal_generic_e::get_destroy_list() {
  static const level_list_t zero{0, object_e::get_destroy_list()};
  return &zero;
}

int decal_generic_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0 || level != 0) return result;
  if (!joined_pool_) {
    decal_pool_init(-1);
    joined_pool_ = true;
  }
  return 0;
}

void decal_generic_e::destroy(int level) {
  object_e::destroy(level);
  if (level != 0 || !joined_pool_) return;
  // The tables are left before the reference goes, because the last release frees them. Clearing
  // joined_pool_ keeps the destructor from releasing a second time.
  decal_pool_remove(item, true);
  decal_pool_release();
  joined_pool_ = false;
}

void decal_generic_e::handler() {
  // Both -1 and a countdown that has run out return here, so the block's destruction is asked for
  // once.
  if (!(fade_time > 0.0f)) return;
  fade_time -= process ? static_cast<float>(process->frame_time) : 0.0f;
  if (fade_time <= 0.0f && process && item) process->destroy_eblock(item);
}

bool decal_generic_e::place(const cd_hit_t&, const decal_spawn_t*, uint8_t) { return false; }
bool decal_generic_e::try_place(const cd_hit_t&, const decal_spawn_t*, uint8_t) { return false; }
bool decal_generic_e::drop_pieces(uint32_t) { return false; }

void decal_generic_e::fade_out() {
  fade_time = fade_seconds;
  // The name table keeps the decal, so a placement during the fade still finds it.
  decal_pool_remove(item, false);
}

void decal_generic_e::set_script_name(const char* script) {
  std::strncpy(script_name, script ? script : "", sizeof script_name - 1);
  script_name[sizeof script_name - 1] = '\0';
}
