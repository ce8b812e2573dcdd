// Model decals: one shared model instance drawn at every placement.
#include <cstring>
#include <new>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "engine/math.h"
#include "frame/registry.h"
#include "frame/services/decal_pool.h"
#include "world/decals/decal.h"
#include "world/world.h"

namespace {

// Marks each hit with a small record of position and angles and draws one shared model instance at
// all of them. init loads the model, dresses its parts and starts its animation; place fills a
// record, and draw walks the records and adds the geometry's current translation. Since the
// instance is shared, all placements show the same animation moment. Dropping the last record
// starts the fade, and a new placement stops it.
constexpr int model_alloc_flags = 16;
constexpr uint32_t model_colour = 0xFFFFFFFFu;

const evalue_def_t model_name_def =
    evd<&decal_qmd_e::model_name>("model_name", &object_e::evalue_table);
const evalue_def_t model_skins_def =
    evd<&decal_qmd_e::skins_property>("model_skins", &model_name_def);
const evalue_def_t model_rotation_def =
    evd<&decal_qmd_e::model_rotation>("model_rotation", &model_skins_def);
const evalue_def_t model_scale_def =
    evd<&decal_qmd_e::model_scale>("model_scale", &model_rotation_def);
const evalue_def_t play_animation_def =
    evd<&decal_qmd_e::play_animation>("play_animation", &model_scale_def);
const evalue_def_t rand_rotation_def =
    evd<&decal_qmd_e::rand_rotation>("rand_rotation", &play_animation_def);

// Bit 0 for an "x" or "X" in the text, bit 1 for "y", bit 2 for "z".
uint8_t random_axes_of(const char* text) {
  uint8_t axes = 0;
  for (; text && *text; ++text) {
    if (*text == 'x' || *text == 'X') axes |= 0x1;
    if (*text == 'y' || *text == 'Y') axes |= 0x2;
    if (*text == 'z' || *text == 'Z') axes |= 0x4;
  }
  return axes;
}

}  // namespace

const evalue_def_t decal_qmd_e::evalue_table =
    evd<&decal_qmd_e::clip2plane>("clip2plane", &rand_rotation_def);

constinit const module_class_t decal_qmd_class =
    module_class<decal_qmd_e, module_hooks_lock, module_hooks_unlock>("decals.qmd", 1);

decal_qmd_e::decal_qmd_e() = default;

decal_qmd_e::~decal_qmd_e() {
  // Covers a decal whose level 0 destroy did not run; destroy sets the pointer to null, so the
  // model is not freed twice.
  if (model) eng::qsm_free(model);
  evalue_array_free(skins_property);
}

const evalue_def_t* decal_qmd_e::get_evalue_root() { return &evalue_table; }
const char* decal_qmd_e::get_default_name() { return "decals.qmd"; }

// The records live in the decal's own pool outside the entity (decal_records_t).
void decal_qmd_e::mem_move(ptrdiff_t delta) { decal_generic_e::mem_move(delta); }

int decal_qmd_e::init(int level) {
  const int result = decal_generic_e::init(level);
  if (result != 0 || level != 0) return result;
  if (!records_.start(sizeof(decal_qmd_record_t))) {
    eng::log_t{name}.error("no memory for the model decal's records");
    return -1;
  }

  // The skin list: every slot, each name cut to 63 characters.
  skin_count = 0;
  std::memset(model_skins, 0, sizeof model_skins);
  for (uint32_t i = 0; i < skins_property.count; ++i) {
    if (skin_count == skin_slots) {
      eng::log_t{name}.error("only %d model skins are used", skin_slots);
      break;
    }
    // A null entry still takes up a slot, so the skins after it keep their part numbers.
    const char* skin = skins_property.data[i] ? skins_property.data[i] : "";
    if (std::strlen(skin) >= name_size) eng::log_t{name}.error("model skin %s is cut to 63", skin);
    // The array was zeroed above, so copying at most 63 characters leaves a terminator.
    std::strncpy(model_skins[skin_count], skin, name_size - 1);
    ++skin_count;
  }

  if (model_name[0] && !model) {
    model = eng::qsm_alloc(model_name, 0, 0, model_alloc_flags);
    // A missing model is logged without failing init: placements are still recorded, but draw
    // returns at once.
    if (!model) eng::log_t{name}.error("model %s cannot be loaded", model_name);
  }
  if (model) {
    // Skin i dresses part i.
    const int parts = eng::qsm_get_num_parts_item(model);
    for (int i = 0; i < static_cast<int>(skin_count) && i < parts; ++i)
      if (model_skins[i][0]) eng::qsm_set_shader(model, i, model_skins[i]);
    if (play_animation[0]) {
      qsm_info_t* info = eng::qsm_get_info(model);
      // The animation is looked up first and its file added only when the lookup fails. A negative
      // index passes through to desc, so the single test below covers a failed load and a failed
      // descriptor.
      int anim = eng::qsm_anim_find(info, play_animation);
      if (anim < 0) anim = eng::qsm_anim_add_file(info, play_animation, nullptr);
      const int desc = anim >= 0 ? eng::qsm_adesc_create(model, anim, 0, 0, 0) : -1;
      if (desc >= 0)
        eng::qsm_adesc_loop_forever(model, desc);
      else
        eng::log_t{name}.error("animation %s cannot be played", play_animation);
    }
  }
  random_axes = random_axes_of(rand_rotation);
  return 0;
}

void decal_qmd_e::destroy(int level) {
  if (level == 0) {
    if (model) eng::qsm_free(model);
    model = nullptr;
    // The records give their geometries back before the base takes the decal out of the pool.
    records_.clear();
  }
  decal_generic_e::destroy(level);
}

void decal_qmd_e::handler() {
  decal_generic_e::handler();
  // The clock advances once per frame here, not in draw, where it would run faster with more
  // records.
  if (model && process) eng::qsm_add_time(model, static_cast<float>(process->frame_time));
}

bool decal_qmd_e::place(const cd_hit_t& hit, const decal_spawn_t*, uint8_t keep) {
  decal_qmd_record_t* record = records_.append();
  // Answering false keeps the pool from counting a piece that does not exist.
  if (!record) {
    eng::log_t{name}.error("no memory for a model decal record");
    return false;
  }
  // The model faces back along the ray: a ray going (0, -1, 0) gives (0, 1, 0).
  vec_t facing = -hit.direction;
  if (clip2plane && hit.geo) {
    cd_primitive_t pri{};
    pri.id = hit.hit_id;
    // The flag goes in as the request and is tested afterwards as the answer; without a plane the
    // facing against the ray stays.
    pri.flags = cd_pri_plane;
    hit.geo->get_primitive(&pri, true);
    if (pri.flags & cd_pri_plane) facing = -vec_t{pri.plane.x, pri.plane.y, pri.plane.z};
  }
  record->orientation = cartes_2_ypr(facing);
  record->rotation = model_rotation;
  // A random angle replaces the one from model_rotation instead of adding to it: with rotation (0,
  // 90, 0) and axes "y" the 90 is lost.
  if (random_axes & 0x1) record->rotation.x = eng::sys_rand() * 360.0f;
  if (random_axes & 0x2) record->rotation.y = eng::sys_rand() * 360.0f;
  if (random_axes & 0x4) record->rotation.z = eng::sys_rand() * 360.0f;
  record->keep = keep;
  record->geo = hit.geo;
  decal_geo_hold(hit.geo);
  // A hit at (10, 5, 0) on a geometry at (8, 0, 0) stores (2, 5, 0); once the geometry is at (20,
  // 0, 0), draw puts the model at (22, 5, 0). Without a geometry the position is in world space.
  record->position = hit.geo ? hit.point - hit.geo->position() : hit.point;
  // Stops a fade that trimming may have started just before, when it dropped the last record to
  // make room for this one.
  fade_time = -1.0f;
  return true;
}

bool decal_qmd_e::drop_pieces(uint32_t count) {
  // False when fewer than count records could go because the rest are kept; the pool then puts its
  // entry back.
  if (!records_.drop(count)) return false;
  if (records_.count() == 0) fade_out();
  return true;
}

void decal_qmd_e::fade_out() {
  decal_generic_e::fade_out();
  // The placements vanish at once; during the countdown only the empty decal remains, ready to be
  // used again.
  records_.clear();
}

void decal_qmd_e::draw() {
  if (!model) return;
  for (const decal_qmd_record_t* record = records_.first(); record;
       record = records_.next(record)) {
    const vec_t at =
        (record->geo ? record->geo->position() : vec_t{0.0f, 0.0f, 0.0f}) + record->position;
    // Push and pop keep one record's transform from carrying over to the next.
    eng::gfx_push();
    eng::gfx_translate(at.x, at.y, at.z);
    eng::gfx_rotate(record->orientation.x, record->orientation.y, record->orientation.z);
    eng::gfx_rotate(record->rotation.x, record->rotation.y, record->rotation.z);
    eng::gfx_scale(model_scale.x, model_scale.y, model_scale.z);
    eng::qsm_draw(model, 1, model_colour);
    eng::gfx_pop();
  }
}
