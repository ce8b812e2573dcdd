// car_trailor_e: the make's description file and its accessories (rear wheel, base with its points
// and body box, other models and lamps).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/qsm.h"
#include "frame/frame.h"
#include "vehicles/trailer/car_trailor.h"
#include "vehicles/truck_accessory.h"

namespace {
constexpr eng::log_t logger{"car_trailor_e"};

// Added to the height of wheel bone 0 for ride_height: a bone at y = -50 gives 12.
constexpr float model_drop_extra = 62.0f;
constexpr float shadow_extra_width = 110.0f;
constexpr float shadow_extra_length = 200.0f;
constexpr float box_centre_without_bones = 130.0f;
constexpr int base_record = 2;
constexpr int trailer_wheel_bones = 8;
// A direction written as 7 7 7 in the definition marks a lamp without one; load_other compares for
// exactly these values.
constexpr vec_t no_direction{7.0f, 7.0f, 7.0f};

// Accepts a null model and part -1, so the result of accessory_part can be passed on without a
// test.
void show_part(qsm_t* model, int32_t part, bool visible) {
  if (model && part >= 0) eng::qsm_part_set_visible(model, part, visible);
}

// The path of a file of the accessory, for error texts (empty when the names are refused).
void accessory_file(char* out, size_t size, const char* make, const char* accessory,
                    const char* file) {
  // accessory_path leaves the buffer unwritten when it refuses a name, so it is terminated here
  // before the error text prints it.
  if (!accessory_path(out, size, trailer_makes_root, make, accessory, file)) out[0] = 0;
}

}  // namespace

// Loads the accessories named by the keys access0, access1 and so on. The first empty value ends
// the list, so with access0, access1 and access3 the last is not reached. An accessory that fails
// does not stop the ones after it.
void car_trailor_e::load_make(const char* make_name, int32_t variant) {
  if (!accessory_name_is_plain(make_name, "make")) return;
  char path[accessory_path_size];
  std::snprintf(path, sizeof path, "%s/%s/description.def", trailer_makes_root, make_name);
  // Two holds are taken, the precache reference and the acquired pool, and both are given back at
  // the end. The accessory names point into the pool, so the release must stay behind the loop.
  c_item_t* item_of_file = eng::mm_precache(path);
  auto* pool = item_of_file ? static_cast<def_pool_t*>(citem_acquire(item_of_file)) : nullptr;
  if (!pool) {
    logger.error("no trailer description %s: the trailer has no accessories", path);
    if (item_of_file) eng::ci_dec_refs(item_of_file);
    return;
  }
  const def_obj_t* trailer_obj = pool->find("trailer");
  if (trailer_obj) {
    // Counting starts at 3 even when no base follows, so models[2] can be null although
    // model_count covers it.
    model_count = trailer_accessory_first;
    next_position = trailer_accessory_first;
    for (int i = 0;; ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "access%d", i);
      const char* accessory = trailer_obj->get_value(key);
      if (!*accessory) break;
      load_accessory(make_name, accessory, variant);
    }
  } else {
    logger.error("%s holds no object \"trailer\"", path);
  }
  citem_release(item_of_file);
  eng::ci_dec_refs(item_of_file);
}

// Answers true once the definition held an "accessory" object, even if its model then failed to
// load. load_make goes on either way.
bool car_trailor_e::load_accessory(const char* make_name, const char* accessory, int32_t variant) {
  accessory_def_t def;
  if (!load_accessory_def(def, trailer_makes_root, make_name, accessory)) {
    logger.error("Unable to load def %s", def.path);
    return false;
  }
  if (!def.accessory) {
    // A file without the object was still loaded and holds its item, so it needs the release too.
    release_accessory_def(def);
    return false;
  }
  const def_obj_t& a = *def.accessory;
  const char* type = a.get_value("type");
  if (std::strcmp(type, "rear_wheel") == 0)
    load_rear_wheel(make_name, accessory, a);
  else if (std::strcmp(type, "base") == 0)
    load_base(make_name, accessory, a, variant);
  else
    load_other(make_name, accessory, a, type);
  // Only after the loaders: the type, file and shader strings they use belong to the definition.
  release_accessory_def(def);
  return true;
}

void car_trailor_e::load_rear_wheel(const char* make_name, const char* accessory,
                                    const def_obj_t& def) {
  // The trailer keeps one rear wheel model, so a second "rear_wheel" accessory replaces the first.
  // A failed load leaves the pointer null, not at the freed model.
  if (rear_wheel_model) eng::qsm_free(rear_wheel_model);
  const char* file = def.get_value("model");
  rear_wheel_model = accessory_load_model(this, trailer_makes_root, make_name, accessory, file,
                                          def.get_value("shader"));
  if (!rear_wheel_model) {
    char path[accessory_path_size];
    accessory_file(path, sizeof path, make_name, accessory, file);
    logger.error("Unable to load rear wheel model %s", path);
    return;
  }
  qsm_t* m = rear_wheel_model;
  // Level 2 hides the coarse part and keeps both fine ones; the other levels do the opposite.
  if (details_level() == 2) {
    show_part(m, accessory_part(m, "low"), false);
  } else {
    show_part(m, accessory_part(m, "high0"), false);
    show_part(m, accessory_part(m, "high1"), false);
  }
}

void car_trailor_e::load_base(const char* make_name, const char* accessory, const def_obj_t& def,
                              int32_t variant) {
  delete models[base_record];
  auto* record = new car_model_record_t;
  // The record is in place before the model loads, so after a failure position 2 holds a record
  // with a null model, and the points of the previous base stay in force.
  models[base_record] = record;
  model_count = std::max<uint8_t>(model_count, base_record + 1);
  char key[24];
  // The variant picks the shader list of the base: variant 2 reads "shader2". The other accessory
  // types do not depend on it.
  std::snprintf(key, sizeof key, "shader%d", variant);
  const char* file = def.get_value("model");
  record->model = accessory_load_model(this, trailer_makes_root, make_name, accessory, file,
                                       def.get_value(key));
  if (!record->model) {
    char path[accessory_path_size];
    accessory_file(path, sizeof path, make_name, accessory, file);
    logger.error("Unable to load base truck model %s", path);
    return;
  }
  qsm_t* m = record->model;
  car_base_points_t base;
  int found = 0;
  // The count is later read as an unbroken run from wheel0: with wheel0 to wheel5 found is 6 and
  // w[5] is taken as the last axle's point. A missing bone leaves its point at the origin.
  for (int i = 0; i < trailer_wheel_bones; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "wheel%d", i);
    if (accessory_named_bone_point(m, name, base.wheels[i])) ++found;
  }
  // Read into a local because a failed lookup writes zeros; hook_point then keeps its value. It
  // must be set before apply_base_points, which measures the shadow from it.
  vec_t hook{};
  if (accessory_named_bone_point(m, "hook", hook)) hook_point = hook;
  const bool bb0 = accessory_named_bone_point(m, "bb0", base.box_corner[0]);
  const bool bb1 = accessory_named_bone_point(m, "bb1", base.box_corner[1]);
  if (!bb0) logger.warning("base bb0 bone not found");
  if (!bb1) logger.warning("base bb1 bone not found");
  base.has_box_corners = bb0 && bb1;
  feet_part = accessory_part(m, "feet");
  apply_base_points(base, found);
}

// Takes the base by value because it fills in rear_wheel_count before handing it on. With 6 bones
// found that is 4; with 2 or fewer it is 0.
void car_trailor_e::apply_base_points(car_base_points_t base, int found) {
  found = std::clamp(found, 0, trailer_wheel_bones);
  // The bones 0 and 1 stand at the front; the rest are the rear wheels that are drawn.
  base.rear_wheel_count = std::max(found - 2, 0);
  // The truck's chassis measures do not apply: the trailer keeps its body box measures.
  const float kept[4] = {box_width, box_height, box_length, rear_axle_z};
  // This call can overwrite the four measures saved above, hence the restore after it. With corner
  // bones box_width is then replaced once more, by the chassis width.
  set_base_points(base);
  box_width = kept[0];
  box_height = kept[1];
  box_length = kept[2];
  rear_axle_z = kept[3];

  const vec_t* w = base.wheels;
  ride_height = w[0].y + model_drop_extra;
  shadow_width = vec_dist(w[0], w[1]) + shadow_extra_width;
  // Without wheel bones the shadow reaches from the hook alone.
  shadow_length =
      (found > 0 ? vec_dist(hook_point, w[found - 1]) : vec_len(hook_point)) + shadow_extra_length;
  if (base.has_box_corners) {
    const vec_t& a = base.box_corner[0];
    const vec_t& b = base.box_corner[1];
    // Expects the corners on either side of the origin, bb0 towards -z and bb1 towards +z. With z
    // = -300 and 900 the length is 1200 and the centre 900 - 600 = 300, midway between them. The
    // width doubles bb0's x, so the body is taken as symmetric about x = 0.
    chassis_length = std::fabs(a.z) + std::fabs(b.z);
    chassis_width = 2.0f * std::fabs(a.x);
    box_width = chassis_width;
    chassis_centre = {0.0f, 0.0f, std::fabs(b.z) - chassis_length * 0.5f};
  } else {
    chassis_length = 0.0f;
    chassis_width = 0.0f;
    chassis_centre = {0.0f, 0.0f, box_centre_without_bones};
  }
  // Points 6 and 7 lie under wheels 2 and 3 at the bottom of the body box: a box_height of 300
  // puts them at y = -150. This needs the restored box_height.
  wheel_points[6] = {w[2].x, -0.5f * box_height, w[2].z};
  wheel_points[7] = {w[3].x, -0.5f * box_height, w[3].z};
  // Another make's measures: the body turns as this one's.
  if (body) {
    inertia_box = inertia_size();
    body->set_box_mass(inertia_box, mass);
  }
}

void car_trailor_e::load_other(const char* make_name, const char* accessory, const def_obj_t& def,
                               const char* type) {
  const int position = next_position;
  // Tested before the position is taken, so next_position cannot pass car_model_max and models is
  // not written beyond its end.
  if (position >= car_model_max) {
    logger.error("accessory %s of %s refused: all %d model records are taken", accessory, make_name,
                 car_model_max);
    return;
  }
  // The position is used up even if the accessory names no model or its model fails to load, so
  // readers of models must expect a null entry or a null model.
  ++next_position;
  model_count = static_cast<uint8_t>(std::max<int>(model_count, next_position));
  const char* file = def.get_value("model");
  if (*file) {
    delete models[position];
    auto* record = new car_model_record_t;
    models[position] = record;
    record->model = accessory_load_model(this, trailer_makes_root, make_name, accessory, file,
                                         def.get_value("shader"));
    if (!record->model) {
      char path[accessory_path_size];
      accessory_file(path, sizeof path, make_name, accessory, file);
      logger.error("Unable to load accessory model %s", path);
    }
    def.get_point("offset", record->offset);
  }
  const char* offsets = def.get_value("flare_offset");
  // Only the first six letters are compared, so any type that begins with "lights" gets lamps.
  // They need no model file: the record is made below if it is still missing.
  if (std::strncmp(type, "lights", 6) != 0 || !*offsets) return;
  const int count = accessory_list_count(offsets);
  if (count <= 0) return;
  if (!models[position]) models[position] = new car_model_record_t;
  car_model_record_t& record = *models[position];
  delete record.light;
  auto* light = new car_light_t;
  record.light = light;
  // Sizes the arrays before the points are parsed into them; the same count then limits both
  // parses.
  light->set_count(count);
  light->subtype = accessory_light_subtype(def.get_value("subtype"));
  load_flare(*light, make_name, accessory, def);
  accessory_parse_points(offsets, light->offsets.data(), count);
  const int directions =
      accessory_parse_points(def.get_value("flare_direction"), light->directions.data(), count);
  if (directions > count)
    logger.warning("%s/%s: %d light directions for %d lights, the rest ignored", make_name,
                   accessory, directions, count);
  // The parser answers the length of the whole list, which can exceed the lamps, hence the smaller
  // of the two. Lamps beyond a shorter list stay without a direction.
  for (int i = 0; i < std::min(directions, count); ++i) {
    vec_t& d = light->directions[i];
    if (d.x == no_direction.x && d.y == no_direction.y && d.z == no_direction.z) continue;
    light->has_direction[i] = 1;
    // A direction of zero length cannot be normalised and is kept as it is.
    if (vec_len(d) > 0.0f) d = vec_normalise(d);
  }
}

void car_trailor_e::load_flare(car_light_t& light, const char* make_name, const char* accessory,
                               const def_obj_t& def) {
  truck_accessory_load_flare(light, trailer_makes_root, make_name, accessory,
                             def.get_value("flare_shader"), def.get_real("flare_scale"));
}
