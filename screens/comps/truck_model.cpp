// Truck assembly for UI views: names and paths, the class lights, model loading, the build rules
// and the drawing of a vehicle slot.
#include "screens/comps/truck_model.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"

namespace {
constexpr eng::log_t logger{"ui truck"};
}  // namespace

// --- names and paths -----------------------------------------------------------------------------

bool comp_plain_name(const char* name, const char* what) {
  // A null name counts as length 0 and is refused like an empty one.
  const size_t length = name ? std::strlen(name) : 0;
  bool plain = length > 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  for (size_t i = 0; plain && i < length; ++i) {
    // isalnum is undefined for negative values, which a plain char gives for bytes above 127 where
    // char is signed.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    plain = std::isalnum(c) || c == '_' || c == '-' || c == '.';
  }
  if (!plain)
    logger.error("%s name \"%.64s\" left out: only letters, digits, '_', '-' and '.'", what,
                 name ? name : "");
  return plain;
}

bool comp_accessory_path(char* out, const char* kind, const char* make, const char* accessory,
                         const char* file) {
  // The caller's buffer must hold comp_path_size characters. It is emptied first, so a refused
  // name leaves an empty string and not an earlier path.
  out[0] = 0;
  if (!comp_plain_name(make, "make") || !comp_plain_name(accessory, "accessory")) return false;
  const int n = std::snprintf(out, comp_path_size, "/makes/%s/%s/acc/%s/%s", kind, make, accessory,
                              file ? file : "");
  // snprintf answers the length it wanted to write: 127 still fits with its terminator, 128 or
  // more was cut. A cut path could name another file, so it is dropped whole.
  if (n < 0 || n >= comp_path_size) {
    logger.error("path of \"%.64s\" in %s/%s is longer than %d characters: left out",
                 file ? file : "", make, accessory, comp_path_size - 1);
    out[0] = 0;
    return false;
  }
  return true;
}

// --- class lights --------------------------------------------------------------------------------

comp_class_light_t::comp_class_light_t(const float (&init)[16]) {
  for (int i = 0; i < 16; ++i) values[i] = init[i];
}

void comp_light_join(comp_class_light_t& light, bool& joined) {
  if (joined) return;
  joined = true;
  // Counted before the light is made, so a component still counts when memory runs out, and its
  // leave stays balanced. The next component to join then tries again, because light.light is
  // still null.
  ++light.live;
  if (light.light) return;
  c_item_t* item = eng::mm_sys_get_new_anitem();
  void* memory = item ? eng::ci_alloc_mem_fix(item, sizeof(r_light_t)) : nullptr;
  if (!memory) {
    logger.error("no memory for the class light");
    if (item) eng::ci_dec_refs(item);
    return;
  }
  auto* record = new (memory) r_light_t();
  float* members[4] = {record->ambient, record->diffuse, record->specular, record->vector};
  // The 16 values are four groups of four in the order of `members`: m = 2, k = 1 takes values[9],
  // the second specular number.
  for (int m = 0; m < 4; ++m)
    for (int k = 0; k < 4; ++k) members[m][k] = light.values[4 * m + k];
  item->flags |= 0x2;  // never idle: the class list holds it
  // The list and the reference from mm_sys_get_new_anitem keep the item; comp_light_leave gives
  // both up.
  light.list.insert(item);
  citem_release(item);  // the use that the memory came with; the class keeps the item
  light.light = item;
}

void comp_light_leave(comp_class_light_t& light, bool& joined) {
  if (!joined) return;
  joined = false;
  if (light.live > 0) --light.live;
  if (light.live > 0 || !light.light) return;
  // The list is emptied before the reference goes, so it never holds an item that has been
  // released. Clearing the pointer afterwards lets a later join make a new light.
  light.list.clear();
  eng::ci_dec_refs(light.light);
  light.light = nullptr;
}

void* comp_light_callback(void* user, qsm_t*) {
  auto* light = static_cast<comp_class_light_t*>(user);
  // An empty list, as after a failed allocation in comp_light_join, is answered with null.
  return light && light->list.count > 0 ? &light->list : nullptr;
}

// --- models --------------------------------------------------------------------------------------

comp_vehicle_slot_t::comp_vehicle_slot_t() { wheel_rotation.set({0.0f, 1.0f, 0.0f}, 180.0f); }

qsm_t* comp_load_model(comp_class_light_t& light, const char* kind, const char* make,
                       const char* accessory, const char* file, const char* shaders,
                       bool precache) {
  char path[comp_path_size];
  if (!comp_accessory_path(path, kind, make, accessory, file)) return nullptr;
  qsm_t* model = eng::qsm_alloc(path, 0, 0, 16);
  if (!model) return nullptr;
  // The model keeps the address of the class light as user data, so that object has to outlive the
  // model; the views here pass a function-local static.
  eng::qsm_set_light_callback(model, comp_light_callback, &light);
  arg_t list;
  const int count = list.separate(shaders, ':', -1, true, false);
  // The list position is the part number. A shader that is refused or missing skips only its own
  // part, and the ones after it keep their numbers.
  for (int i = 0; i < count; ++i) {
    char shader[comp_path_size];
    if (!comp_accessory_path(shader, kind, make, accessory, list.get(i))) continue;
    // Opened only to learn whether the accessory's folder has the file; the handle is closed at
    // once. If it does not, the path is rebuilt for the "shared" folder, and that one is not
    // tested.
    const int handle = eng::vfs_open(shader, 0, 0);
    if (handle >= 0)
      eng::vfs_close(handle);
    else if (!comp_accessory_path(shader, kind, make, "shared", list.get(i)))
      continue;
    c_item_t* item = precache ? eng::mm_precache(shader) : nullptr;
    if (item) eng::gfx_shader_precache(item);
    eng::qsm_set_shader(model, i, shader);
    // The precached item is held until the shader is set on the model, then the reference is given
    // back.
    if (item) eng::ci_dec_refs(item);
  }
  return model;
}

// Only the models go; offsets, wheel counts and cabin_index stay as they were. The handles are
// nulled, so a second call frees nothing.
void comp_slot_release(comp_vehicle_slot_t& slot) {
  for (qsm_t*& m : slot.models) {
    if (m) eng::qsm_free(m);
    m = nullptr;
  }
  for (qsm_t** wheel : {&slot.front_wheel, &slot.rear_wheel}) {
    if (*wheel) eng::qsm_free(*wheel);
    *wheel = nullptr;
  }
}

namespace {
template <int capacity>
void draw_wheels(qsm_t* model, const vec_t (&positions)[capacity], int count,
                 const quat_t& rotation) {
  if (!model) return;
  // The count is also checked against the array's size, so a count too large cannot read past the
  // positions.
  for (int i = 0; i < count && i < capacity; ++i) {
    eng::gfx_push();
    eng::gfx_translate(positions[i].x, positions[i].y, positions[i].z);
    // Even positions get the half turn and odd ones none, so a single wheel model can face both
    // ways.
    if (i % 2 == 0) eng::gfx_qrotate(&rotation);
    eng::qsm_draw(model, 1, 0xFFFFFFFFu);
    eng::gfx_pop();
  }
}
}  // namespace

void comp_slot_draw(const comp_vehicle_slot_t& slot, uint32_t colour) {
  for (int i = 0; i < comp_accessory_count; ++i) {
    if (!slot.models[i]) continue;
    // Each model has its own push and pop, since its offset is relative to the vehicle and must
    // not add to the next model's.
    eng::gfx_push();
    eng::gfx_translate(slot.offsets[i].x, slot.offsets[i].y, slot.offsets[i].z);
    eng::qsm_draw(slot.models[i], 1, colour);
    eng::gfx_pop();
  }
  draw_wheels(slot.front_wheel, slot.front, slot.front_count, slot.wheel_rotation);
  draw_wheels(slot.rear_wheel, slot.rear, slot.rear_count, slot.wheel_rotation);
}

void comp_hide_part(qsm_t* model, const char* part) {
  if (!model) return;
  const int index = eng::qsm_part_find(eng::qsm_get_info(model), part);
  if (index >= 0) eng::qsm_part_set_visible(model, index, false);
}

void comp_part_shader(qsm_t* model, const char* part, const char* shader) {
  if (!model) return;
  const int index = eng::qsm_part_find(eng::qsm_get_info(model), part);
  if (index >= 0) eng::qsm_set_shader(model, index, shader);
}

// `out` is written only on success, so a caller's earlier value survives a missing model, bone or
// matrix.
bool comp_bone_position(qsm_t* model, const char* bone, vec_t& out) {
  if (!model) return false;
  const int index = eng::qsm_bone_find_global(eng::qsm_get_info(model), bone);
  mat_sq_t m{};
  if (index < 0 || !eng::qsm_bone_get_matrix(model, index, &m)) return false;
  out = mult_zero_matrix(m);
  return true;
}

vec_t comp_centre_offset(qsm_t* model, float* extent) {
  // The limits start crossed. If no part yields a sphere they stay so, and least > greatest below
  // serves as the test for "nothing measured".
  float least = 1e15f, greatest = -1e15f;
  const int parts = model ? eng::qsm_get_num_parts_item(model) : 0;
  for (int p = 0; p < parts; ++p) {
    vec_t centre{};
    float radius = 0.0f;
    if (!eng::qsm_get_part_bsphere(model, p, &centre, &radius)) continue;
    if (centre.z - radius < least) least = centre.z - radius;
    if (centre.z + radius > greatest) greatest = centre.z + radius;
  }
  if (extent) *extent = least > greatest ? 0.0f : greatest - least;
  if (least > greatest) return {0.0f, 0.0f, 0.0f};  // no part: nothing to centre
  // Spheres at z = 100 with radius 50 and z = -300 with radius 100 give least = -400 and greatest
  // = 150: the extent is 550 and the offset z = 125, which brings the middle (-125) to zero.
  return {0.0f, 0.0f, -(least + greatest) / 2.0f};
}

// --- definitions ---------------------------------------------------------------------------------

bool comp_load_accessory(comp_accessory_def_t& def, const char* kind, const char* make,
                         const char* accessory) {
  def = comp_accessory_def_t{};
  char path[comp_path_size];
  if (!comp_accessory_path(path, kind, make, accessory, "!desc.def")) return false;
  c_item_t* item = eng::mm_precache(path);
  // A loaded definition costs two holds, the reference from mm_precache and the use from
  // citem_acquire. When only the first was obtained, only that one is given back.
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  if (!pool) {
    if (item) eng::ci_dec_refs(item);
    return false;
  }
  def.item = item;
  def.accessory = pool->find("accessory");
  // A file without the object is released here, so after a false answer the caller has nothing to
  // release.
  if (!def.accessory) comp_release_accessory(def);
  return def.accessory != nullptr;
}

void comp_release_accessory(comp_accessory_def_t& def) {
  if (!def.item) return;
  // Gives up the use first and the reference after it, the reverse of loading. The reset then
  // makes a second release return at once.
  citem_release(def.item);
  eng::ci_dec_refs(def.item);
  def = comp_accessory_def_t{};
}

// --- the build -----------------------------------------------------------------------------------

namespace {

constexpr const char* truck_kind = "truck";

// Adds to the counts without clearing them, so comp_slot_build has to zero them first and call
// this once per build.
void wheel_positions(comp_vehicle_slot_t& slot, qsm_t* base) {
  char bone[16];
  for (int k = 0; k < 2; ++k) {
    std::snprintf(bone, sizeof bone, "wheel%d", k);
    if (comp_bone_position(base, bone, slot.front[k])) ++slot.front_count;
  }
  // Rear bones carry on after the front pair: rear[0] is "wheel2" and rear[3] is "wheel5". Half of
  // the eight rear places are used.
  for (int k = 0; k < 4; ++k) {
    std::snprintf(bone, sizeof bone, "wheel%d", k + 2);
    if (comp_bone_position(base, bone, slot.rear[k])) ++slot.rear_count;
  }
}

// Fills deform[0] to deform[59] from "deform0" to "deform59", the table that an accessory's
// bone_offset indexes in a full build.
void cabin_bones(comp_vehicle_slot_t& slot, qsm_t* cabin) {
  char bone[16];
  for (int k = 0; k < comp_deform_count; ++k) {
    std::snprintf(bone, sizeof bone, "deform%d", k);
    comp_bone_position(cabin, bone, slot.deform[k]);
  }
}

}  // namespace

void comp_slot_build(comp_vehicle_slot_t& slot, comp_class_light_t& light, const char* make,
                     const char (*accessories)[comp_accessory_name_size], comp_build_t mode) {
  // Comes before the check of the make, so building with an empty make also clears the truck shown
  // before.
  comp_slot_release(slot);
  slot.centre_offset = {0.0f, 0.0f, 0.0f};
  slot.front_count = slot.rear_count = 0;
  for (vec_t& p : slot.front) p = {0.0f, 0.0f, 0.0f};
  for (vec_t& p : slot.rear) p = {0.0f, 0.0f, 0.0f};
  slot.cabin_index = -1;
  if (!make || !make[0] || !accessories) return;
  const bool full = mode == comp_build_t::full;
  // Only the first base places wheels: a record that lists a base twice (a damaged save) would
  // otherwise count past the wheel slots.
  bool wheels_placed = false;
  for (int i = 0; i < comp_accessory_count; ++i) {
    char name[comp_accessory_name_size];
    std::snprintf(name, sizeof name, "%s", accessories[i]);
    // A full build skips the interior before its definition is read; an empty name is just an
    // unused place.
    if (!name[0] || (full && strcasecmp(name, "interior") == 0)) continue;
    comp_accessory_def_t def;
    if (!comp_load_accessory(def, truck_kind, make, name)) continue;
    const def_obj_t& acc = *def.accessory;
    if (strcasecmp(name, "interior") == 0) {  // the button reads it, then leaves it out
      comp_release_accessory(def);
      continue;
    }
    char type[128];
    std::snprintf(type, sizeof type, "%s", acc.get_value("type"));
    // Paint goes on the "cabin" part of the model at index 0. That model must already be loaded,
    // so a paint listed ahead of it changes nothing.
    if (full && strcasecmp(type, "paint") == 0) {
      char shader[comp_path_size];
      if (comp_accessory_path(shader, truck_kind, make, name, acc.get_value("shader")))
        comp_part_shader(slot.models[0], "cabin", shader);
    }
    // Wheels fill the two wheel handles instead of models[i]. The old pair is freed first, so with
    // several wheel entries the last one counts and none leaks.
    if (strcasecmp(type, "wheels") == 0) {
      for (qsm_t** wheel : {&slot.front_wheel, &slot.rear_wheel}) {
        if (*wheel) eng::qsm_free(*wheel);
        *wheel = nullptr;
      }
      if (acc.get_value("front_model")[0])
        slot.front_wheel =
            comp_load_model(light, truck_kind, make, name, acc.get_value("front_model"),
                            acc.get_value("front_shader"), false);
      if (acc.get_value("rear_model")[0])
        slot.rear_wheel =
            comp_load_model(light, truck_kind, make, name, acc.get_value("rear_model"),
                            acc.get_value("rear_shader"), false);
      comp_hide_part(slot.front_wheel, "low");
      comp_hide_part(slot.rear_wheel, "low");
      comp_release_accessory(def);
      continue;
    }
    acc.get_point("offset", slot.offsets[i]);
    const char* bone_text = acc.get_dvalue("bone_offset");
    // -1 stands for "no bone", whether the key is missing or says so itself.
    const int bone = bone_text ? acc.get_int("bone_offset") : -1;
    // The cabin must come earlier in the list, because cabin_index and the deform bones are set
    // when it is built. With offset (0, 10, 0), cabin offset (0, 50, 0) and bone at (100, 200, 0),
    // the accessory lands at (100, 260, 0).
    if (full && bone != -1 && slot.cabin_index >= 0 && bone >= 0 && bone < comp_deform_count)
      slot.offsets[i] += slot.offsets[slot.cabin_index] + slot.deform[bone];
    const char* model = acc.get_value("model");
    if (model[0]) {
      if (slot.models[i]) eng::qsm_free(slot.models[i]);
      slot.models[i] =
          comp_load_model(light, truck_kind, make, name, model, acc.get_value("shader"), false);
    }
    if (strcasecmp(type, "cabin") == 0) {
      comp_hide_part(slot.models[i], "driver");
      if (full) {
        cabin_bones(slot, slot.models[i]);
        slot.cabin_index = i;
      }
    } else if (strcasecmp(type, "base") == 0) {
      // Runs in both modes, as the views centre the truck by this offset. The base's own model has
      // to be loaded by now.
      slot.centre_offset = comp_centre_offset(slot.models[i], &slot.extent);
      if (!wheels_placed) wheel_positions(slot, slot.models[i]);
      wheels_placed = true;
    }
    // `acc` points into the held definition, so the release waits until the last key has been
    // read.
    comp_release_accessory(def);
  }
}
