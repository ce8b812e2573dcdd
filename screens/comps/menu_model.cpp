// The menu background scene: "/defs/menu.def", the random vehicles and the camera path.
#include "screens/comps/menu_model.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "screens/comps/truck_views.h"
#include "ui/ui.h"

namespace {
// Builds the scene behind the menus and flies a camera round it on a closed path. At init level 0
// the def file names the scene model and its shaders; the model gives the vehicle placement and
// the camera points, and a truck and a trailer are picked at random from the make folders. Each
// vehicle fills one slot with models, offsets and wheel positions. After that handler() only moves
// the camera, and draw() reads its position and angles together with the slots.
constexpr eng::log_t logger{"ui.comp.menu_model"};

constexpr const char* menu_def = "/defs/menu.def";
constexpr int listing_block = 127;

// A def file held from load to release, with one of its objects.
struct held_def_t {
  c_item_t* item = nullptr;
  const def_obj_t* object = nullptr;
  // When the data can't be acquired the load reference is given back and item is nulled, so the
  // destructor has nothing to undo. The object is looked up in the acquired pool: use it only
  // while this holder lives, and test it for null first.
  held_def_t(const char* path, const char* object_name) {
    item = eng::mm_precache(path);
    auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
    if (!pool) {
      if (item) eng::ci_dec_refs(item);
      item = nullptr;
      return;
    }
    object = pool->find(object_name);
  }
  ~held_def_t() {
    if (!item) return;
    // Undoes the constructor in reverse: the data is released while the item is still referenced.
    citem_release(item);
    eng::ci_dec_refs(item);
  }
  // A copy would release the same item a second time.
  held_def_t(const held_def_t&) = delete;
  held_def_t& operator=(const held_def_t&) = delete;
};

// "/makes/<kind>/<make>/<file>"; false (logged) for a make that is no plain name or a path that
// does not fit.
bool make_file(char* out, const char* kind, const char* make, const char* file) {
  out[0] = 0;
  if (!comp_plain_name(make, "make")) return false;
  const int n = std::snprintf(out, comp_path_size, "/makes/%s/%s/%s", kind, make, file);
  // snprintf answers the length it needed, so a result of comp_path_size or more means the path
  // was cut; the cut text is cleared instead of being left for the caller.
  if (n < 0 || n >= comp_path_size) {
    logger.error("path of %s in make %s is too long: left out", file, make);
    out[0] = 0;
    return false;
  }
  return true;
}

// The entry of a '|'-separated list at an index (copied into out), "" when out of range.
void list_entry(const char* list, int index, char* out, int size) {
  out[0] = 0;
  // Steps over one separator per index: for "a|b|c" and index 1 the list then starts at "b|c", and
  // the next '|' ends the entry after one character. Running out of separators makes the pointer
  // null and the result empty.
  for (int i = 0; i < index && list; ++i) {
    list = std::strchr(list, '|');
    if (list) ++list;
  }
  if (!list) return;
  const char* end = std::strchr(list, '|');
  const int length = static_cast<int>(end ? end - list : static_cast<long>(std::strlen(list)));
  std::snprintf(out, static_cast<size_t>(size), "%.*s", std::min(length, size - 1), list);
}

int pick(int count) {
  if (count <= 1) return 0;
  // Scaling by count - 1 keeps the index within the list for a random number of 0 .. 1: with 3
  // entries, 0.2 rounds to 0 and 0.8 to 2.
  return static_cast<int>(std::rint(eng::sys_rand() * static_cast<float>(count - 1)));
}

}  // namespace

// Reads the folder as a run of zero-terminated names and joins the accepted ones with '|', the
// form list_entry() takes apart. A folder that can't be opened gives an empty list and 0.
int comp_list_makes(const char* kind, char* out, int size) {
  out[0] = 0;
  char folder[comp_path_size];
  std::snprintf(folder, sizeof folder, "/makes/%s/", kind);
  const int handle = eng::vfs_open(folder, vfs_o_rdonly, 0);
  if (handle < 0) return 0;
  int count = 0, used = 0;
  char block[listing_block + 1];
  for (;;) {
    const int got = eng::vfs_read(handle, block, listing_block);
    if (got <= 0) break;
    // The block has one spare byte for this terminator, which keeps strlen from running past the
    // bytes read.
    block[got] = 0;
    for (int at = 0; at < got;) {
      const char* name = block + at;
      const int length = static_cast<int>(std::strlen(name));
      at += length + 1;
      if (length == 0 || name[0] == '.' || strcasecmp(name, "police") == 0) continue;
      char path[comp_path_size];
      const int n = std::snprintf(path, sizeof path, "/makes/%s/%s", kind, name);
      vfs_stat_t st{};
      if (n < 0 || n >= static_cast<int>(sizeof path) || eng::vfs_stat(path, &st) != 0 ||
          (st.mode & vfs_mode_type_mask) != vfs_mode_folder)
        continue;
      // The separator counts from the second name on, and >= keeps room for the terminator: with
      // size 8 and 5 used, a two-letter name needs 3 and is left out. A shorter one later may
      // still fit.
      const int need = length + (count > 0 ? 1 : 0);
      if (used + need >= size) {
        logger.warning("make %s left out: the list of %s makes is full", name, kind);
        continue;
      }
      if (count > 0) out[used++] = '|';
      std::memcpy(out + used, name, static_cast<size_t>(length));
      used += length;
      out[used] = 0;
      ++count;
    }
  }
  eng::vfs_close(handle);
  return count;
}

comp_class_light_t& ui_menu_model_t::class_light() {
  // One light for all objects of the class, made at the first call; scene and vehicle models are
  // given its address, so it has to outlive them.
  static comp_class_light_t light{
      {0.5f, 0.5f, 0.5f, 1.0f, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, -1, 0}};
  return light;
}

ui_menu_model_t::ui_menu_model_t() {
  layer_flags |= ui_layer_every_frame;
  // Identity placement, so the vehicles stand at the scene's origin if the model has no usable
  // "truck0" bone.
  for (int i = 0; i < 2; ++i) placement[i] = placement_inverse[i] = matrix_set_translate({});
}

ui_menu_model_t::~ui_menu_model_t() { free_path(); }

const level_list_t* ui_menu_model_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_menu_model_t::get_destroy_list() { return &ui_level_zero; }

int ui_menu_model_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) {
    load_scene();
    comp_light_join(class_light(), lit);
  }
  return result;
}

void ui_menu_model_t::destroy(int level) {
  if (level == 0) {
    free_path();
    // Vehicles are loaded only once the scene exists, so this test covers the slots too.
    if (scene) {
      eng::qsm_free(scene);
      scene = nullptr;
      comp_slot_release(slots[0]);
      comp_slot_release(slots[1]);
    }
    comp_light_leave(class_light(), lit);
  }
  ui_view_t::destroy(level);
}

void ui_menu_model_t::free_path() {
  if (path) eng::mem_sys_free(path);
  if (lengths) eng::mem_sys_free(lengths);
  // Nulled because both destroy() and the destructor come here; the second call then finds nothing
  // to free.
  path = nullptr;
  lengths = nullptr;
  path_count = 0;
}

void ui_menu_model_t::set_path(const vec_t* points, int count) {
  // The old path is freed before the points are read, so they must not point into it.
  free_path();
  path_segment = 0;
  path_fraction = 0.0f;
  if (!points || count <= 0) return;
  path = static_cast<vec_t*>(eng::mem_sys_alloc(sizeof(vec_t) * static_cast<size_t>(count)));
  lengths = static_cast<float*>(eng::mem_sys_alloc(sizeof(float) * static_cast<size_t>(count)));
  // If only one allocation worked, free_path() returns it; path_count stays 0 and the camera
  // stands still.
  if (!path || !lengths) {
    logger.error("no memory for a camera path of %d points", count);
    free_path();
    return;
  }
  std::copy(points, points + count, path);
  // lengths[k] runs from point k to the next, and the modulo closes the loop: with 4 points,
  // lengths[3] leads from point 3 back to 0.
  for (int k = 0; k < count; ++k) lengths[k] = vec_dist(points[k], points[(k + 1) % count]);
  path_count = count;
}

void ui_menu_model_t::move_camera(float dt) {
  if (path_count <= 0) return;
  float total = 0.0f;
  for (int k = 0; k < path_count; ++k) total += lengths[k];
  // Without length the camera has nowhere to go; zero-length segments are passed over.
  if (!(total > 0.0f)) return;
  // Distance from the start of the current segment, with the step capped at frame_step so that a
  // long frame can't throw the camera far ahead.
  float d = path_fraction * lengths[path_segment] + std::min(speed * dt, frame_step);
  // With lengths 10, 0, 20, fraction 0.9 on the first and a step of 3, d is 12, then 2 after the
  // first segment, and the empty one is skipped: the fraction becomes 2 / 20 = 0.1. The >= also
  // passes an empty segment at d = 0, which keeps the division below from dividing by zero.
  while (d >= lengths[path_segment]) {
    d -= lengths[path_segment];
    path_segment = (path_segment + 1) % path_count;
  }
  path_fraction = d / lengths[path_segment];
  const vec_t& a = path[path_segment];
  const vec_t& b = path[(path_segment + 1) % path_count];
  camera_position = a + (b - a) * path_fraction;
  // The direction from the camera to the origin, so it faces the middle of the scene wherever it
  // is on the path.
  camera_angles = cartes_2_ypr(vec_normalise(-camera_position));
}

void ui_menu_model_t::handler() {
  ui_view_t::handler();
  move_camera(static_cast<float>(eng::sys_get_lastdelta()));
}

void ui_menu_model_t::load_scene() {
  {
    held_def_t def(menu_def, "menu");
    if (!def.object) {
      logger.warning("%s has no object \"menu\": no scene", menu_def);
      return;
    }
    if (scene) eng::qsm_free(scene);
    scene = eng::qsm_alloc(def.object->get_value("model"), 0, 0, 16);
    if (!scene) return;
    eng::qsm_set_light_callback(scene, comp_light_callback, &class_light());
    for (int n = 0;; ++n) {
      char key[24];
      std::snprintf(key, sizeof key, "shader%d", n);
      const char* shader = def.object->get_value(key);
      // The first empty key ends the list, so the numbers must run on without a gap.
      if (!shader[0]) break;
      c_item_t* item = eng::mm_precache(shader);
      if (item) eng::gfx_shader_precache(item);
      eng::qsm_set_shader(scene, n, shader);
      // Dropped only after the scene has been given the shader, so the item stays referenced
      // through both calls.
      if (item) eng::ci_dec_refs(item);
    }
  }
  qsm_info_t* info = eng::qsm_get_info(scene);
  const int bone = eng::qsm_bone_find_global(info, "truck0");
  if (bone >= 0 && eng::qsm_bone_get_matrix(scene, bone, &placement[0]) &&
      eng::qsm_bone_comp_inv_matrix(scene, bone, &placement_inverse[0])) {
    // Both vehicles share the truck's place; draw() shifts the trailer from there by the hitch.
    placement[1] = placement[0];
    placement_inverse[1] = placement_inverse[0];
  }
  const int part = info ? eng::qsm_part_find(info, "camera") : -1;
  if (part >= 0) {
    // Pending geometry has to be brought up to date before its positions are read as camera
    // points.
    if (info->parts[part].flags & qsm_part_gdata_pending) eng::qsm_update_gdata(scene, part);
    set_path(info->parts[part].positions, info->parts[part].vertex_count);
  }
  char makes[makes_size];
  if (const int count = comp_list_makes("truck", makes, sizeof makes)) {
    list_entry(makes, pick(count), truck_make, sizeof truck_make);
    load_vehicle(0, truck_make, "truck", 0);
  }
  if (const int count = comp_list_makes("trailer", makes, sizeof makes)) {
    list_entry(makes, pick(count), trailer_make, sizeof trailer_make);
    int variants = 0;
    char path[comp_path_size];
    if (comp_accessory_path(path, "trailer", trailer_make, "base", "!desc.def")) {
      held_def_t base(path, "accessory");
      // Counts shader0, shader1 and so on up to the first empty one; without a base the count
      // stays 0 and variant 0 is taken.
      for (; base.object; ++variants) {
        char key[24];
        std::snprintf(key, sizeof key, "shader%d", variants);
        if (!base.object->get_value(key)[0]) break;
      }
    }
    trailer_variant = pick(std::max(variants, 1));
    load_vehicle(1, trailer_make, "trailer", trailer_variant);
  }
}

// Empties the slot, collects accessory names from the make's description, then loads them in
// order. The index of a name is also the index of its model and offset, so entries must not be
// moved together.
void ui_menu_model_t::load_vehicle(int index, const char* make, const char* kind, int variant) {
  comp_vehicle_slot_t& slot = slots[index];
  comp_accessory_names_t& list = names[index];
  comp_slot_release(slot);
  std::memset(list, 0, sizeof list);
  slot.front_count = slot.rear_count = 0;
  const bool trailer = std::strcmp(kind, "trailer") == 0;
  char path[comp_path_size];
  if (!make_file(path, kind, make, "description.def")) return;
  {
    held_def_t description(path, kind);
    if (!description.object) return;
    int n = 0;
    for (;; ++n) {
      char key[24];
      std::snprintf(key, sizeof key, "access%d", n);
      const char* value = description.object->get_value(key);
      if (!value[0]) break;
      if (n >= comp_accessory_count) {
        logger.warning("%s of make %s left out: only %d accessories", key, make,
                       comp_accessory_count);
        // Goes on counting so that each surplus entry is reported; n then lies past the end and
        // the paint is left out as well.
        continue;
      }
      // An interior keeps its index but leaves the name empty, which the loading loop skips.
      if (strcasecmp(value, "interior") != 0)
        std::snprintf(list[n], comp_accessory_name_size, "%s", value);
    }
    if (!trailer) {
      const int paint = static_cast<int>(std::rint(eng::sys_rand() * 3.0f));
      // Appended last because paint goes onto models[0], which must be loaded by then; a random
      // 0.4 gives 1.2 and so "paint1".
      if (n < comp_accessory_count)
        std::snprintf(list[n], comp_accessory_name_size, "paint%d", paint);
      else
        logger.warning("paint%d of make %s left out: only %d accessories", paint, make,
                       comp_accessory_count);
    }
  }
  comp_class_light_t& light = class_light();
  // Only the first base places wheels: a description that lists its base twice would otherwise
  // count past the wheel slots.
  bool wheels_placed = false;
  for (int i = 0; i < comp_accessory_count; ++i) {
    const char* name = list[i];
    if (!name[0]) continue;
    comp_accessory_def_t def;
    if (!comp_load_accessory(def, kind, make, name)) continue;
    const def_obj_t& acc = *def.accessory;
    const char* type = acc.get_value("type");
    if (strcasecmp(type, "paint") == 0) {
      char shader[comp_path_size];
      if (comp_accessory_path(shader, kind, make, name, acc.get_value("shader"))) {
        c_item_t* item = eng::mm_precache(shader);
        if (item) eng::gfx_shader_precache(item);
        comp_part_shader(slot.models[0], "cabin", shader);
        if (item) eng::ci_dec_refs(item);
      }
    }
    if (strcasecmp(type, "wheels") == 0) {
      // The first accessory to bring a wheel model wins; later ones don't replace it, so no loaded
      // model is lost.
      if (acc.get_value("front_model")[0] && !slot.front_wheel)
        slot.front_wheel = comp_load_model(light, kind, make, name, acc.get_value("front_model"),
                                           acc.get_value("front_shader"), true);
      if (acc.get_value("rear_model")[0] && !slot.rear_wheel)
        slot.rear_wheel = comp_load_model(light, kind, make, name, acc.get_value("rear_model"),
                                          acc.get_value("rear_shader"), true);
      comp_hide_part(slot.front_wheel, "low");
      comp_hide_part(slot.rear_wheel, "low");
    } else if (strcasecmp(type, "rear_wheel") == 0) {
      if (!slot.rear_wheel && acc.get_value("model")[0])
        slot.rear_wheel = comp_load_model(light, kind, make, name, acc.get_value("model"),
                                          acc.get_value("shader"), true);
      comp_hide_part(slot.rear_wheel, "low");
    } else {
      acc.get_point("offset", slot.offsets[i]);
      const bool trailer_base = trailer && strcasecmp(type, "base") == 0;
      char shader_key[24] = "shader";
      // The trailer's base picks its look by number: variant 2 reads "shader2", while other
      // accessories read "shader".
      if (trailer_base) std::snprintf(shader_key, sizeof shader_key, "shader%d", variant);
      const char* model = acc.get_value("model");
      if (model[0])
        slot.models[i] =
            comp_load_model(light, kind, make, name, model, acc.get_value(shader_key), true);
      const bool first_base = strcasecmp(type, "base") == 0 && !wheels_placed;
      if (strcasecmp(type, "base") == 0) wheels_placed = true;
      if (trailer_base) {
        char bone[16];
        for (int k = 0; first_base && k < comp_rear_wheels; ++k) {
          std::snprintf(bone, sizeof bone, "wheel%d", k);
          // Found wheels are packed: if only wheel0 and wheel2 exist, they fill rear[0] and
          // rear[1].
          if (slot.rear_count < comp_rear_wheels &&
              comp_bone_position(slot.models[i], bone, slot.rear[slot.rear_count]))
            ++slot.rear_count;
        }
        vec_t hook{};
        // The negated hook position brings the hook's x and z onto the shared placement; y is left
        // at 0, so a hook at (0, 30, 200) gives (0, 0, -200).
        if (comp_bone_position(slot.models[i], "hook", hook)) hitch = {-hook.x, 0.0f, -hook.z};
        comp_hide_part(slot.models[i], "feet");
      } else if (first_base) {
        char bone[16];
        for (int k = 0; k < 6; ++k) {
          std::snprintf(bone, sizeof bone, "wheel%d", k);
          // The first two bones are front wheels and the other four rear ones, so wheel3 goes to
          // rear[1].
          vec_t& at = k < 2 ? slot.front[k] : slot.rear[k - 2];
          at = {0.0f, 0.0f, 0.0f};
          if (comp_bone_position(slot.models[i], bone, at))
            ++(k < 2 ? slot.front_count : slot.rear_count);
        }
      }
    }
    // acc and the strings read from it belong to def, so this comes after their last use.
    comp_release_accessory(def);
  }
}

void ui_menu_model_t::draw() {
  if (!scene || !is_visible()) return;
  mat_sq_t turn{}, turn_inverse{};
  matrix_pair_set_rotate(camera_angles, turn, turn_inverse);
  comp_view_push(*this, 64.0f, 50000.0f, 70.0f, false);
  eng::gfx_push_identity();
  eng::gfx_camera_push();
  eng::gfx_camera_identity();
  // The camera matrix takes the world to the camera: it turns the look direction back onto
  // forward, which is the inverse of the turn from forward to the look direction.
  eng::gfx_camera_mult(&turn_inverse, &turn);
  eng::gfx_camera_translate(-camera_position.x, -camera_position.y, -camera_position.z);
  eng::qsm_draw(scene, 1, 0xFFFFFFFFu);
  for (int i = 0; i < 2; ++i) {
    eng::gfx_path_flush();
    eng::gfx_push_mult(&placement[i], &placement_inverse[i]);
    // Applied inside the placement, so the shift follows the truck's own axes.
    if (i == 1) eng::gfx_translate(hitch.x, hitch.y, hitch.z);
    comp_slot_draw(slots[i], 0xFFFFFFFFu);
    eng::gfx_pop();
  }
  // The pops mirror the pushes above in reverse order: camera, identity, view.
  eng::gfx_camera_pop();
  eng::gfx_pop();
  eng::gfx_view_pop();
}
