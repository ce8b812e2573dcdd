// car_truck_e: the build from a make's accessories (wheels, engine, transmission, brakes, interior,
// base, pipes, paint, cabin, lights and plain models), the cockpit parts that stay visible and the
// truck's collision sounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/qsm.h"
#include "frame/frame.h"
#include "vehicles/car_truck.h"
#include "vehicles/truck_accessory.h"

namespace {
constexpr eng::log_t logger{"car_truck_e"};

// Cap on the summed "power" of all accessories; load_accessory applies it after each addition.
constexpr float power_max = 100.0f;
constexpr float police_torque_peak = 5000.0f;
// Gives 50 per point of power, so with the base of 500 a power of 60 sets a peak of 3500 and the
// full 100 sets 5500.
constexpr float torque_peak_per_power = 0.01f * 5000.0f;
constexpr float torque_peak_base = 500.0f;
// Stands in for the measured height when the cabin model lacks bb0 or bb1.
constexpr float cabin_height_without_bones = 10.0f;
constexpr float collision_sound_volume = 0.6f;
constexpr int engine_loop_flags = 20;
constexpr int sound_tag = 10;

// The parts of the interior model that stay visible (besides the model records' own).
constexpr const char* cockpit_parts[] = {
    "brake", "cc",       "fabric", "fuel", "glass", "h_brake", "h_fuel", "h_mph", "h_rpm", "hcp",
    "main",  "mirrors1", "mph",    "nose", "plast", "rj",      "rpm",    "sw",    "wip0",  "wip1"};

// A sound of the accessory's folder: "<make>/acc/<accessory>/<file>"; null for an empty name.
snd_t* accessory_sound(const char* make, const char* accessory, const char* file, int flags) {
  char path[accessory_path_size];
  // Tests for an empty name first because accessory_path accepts one and would answer the folder
  // itself, which is no sound file.
  if (!file || !*file ||
      !accessory_path(path, sizeof path, truck_makes_root, make, accessory, file))
    return nullptr;
  return eng::snd_new(path, flags, sound_tag);
}

// Ignores a null model and part -1, so callers can pass the result of accessory_part straight on
// without checking whether the part exists.
void show_part(qsm_t* model, int32_t part, bool visible) {
  if (model && part >= 0) eng::qsm_part_set_visible(model, part, visible);
}

// A null text becomes the empty string, and a text longer than size - 1 characters is cut, still
// with its ending zero.
void copy_text(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

// Takes the pointer by reference and nulls it, so deleting twice does nothing and each loader can
// call this just before storing a new sound.
void truck_sound_delete(snd_t*& sound) {
  if (sound) eng::snd_delete(sound);
  sound = nullptr;
}

// Covers the sounds of the accessories as well as the fixed collision, scratch and wiper sounds. A
// new sound member must be added to the list here, or nothing in this method frees it.
void car_truck_e::release_sounds() {
  for (snd_t** sound : {&engine_sound, &shift_sound, &scratch_sound, &cabin_sounds.engine_start,
                        &cabin_sounds.engine_stop, &cabin_sounds.horn, &cabin_sounds.wiper_up,
                        &cabin_sounds.wiper_down})
    truck_sound_delete(*sound);
  for (snd_t*& sound : collision_sounds) truck_sound_delete(sound);
}

// Can run again on a loaded truck, since each slot is emptied before it is refilled. A sound that
// fails to load leaves its slot null and the others unaffected.
void car_truck_e::load_collision_sounds() {
  for (int i = 0; i < truck_collision_sounds; ++i) {
    char path[64];
    // The files count from 1 and the slots from 0: slot 0 holds col1.ogg.
    std::snprintf(path, sizeof path, "%s%d.ogg", "/sounds/truck/col", i + 1);
    truck_sound_delete(collision_sounds[i]);
    collision_sounds[i] = eng::snd_new(path, 0, sound_tag);
    if (collision_sounds[i]) eng::snd_volume(collision_sounds[i], collision_sound_volume);
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s.ogg", "/sounds/truck/scratch");
  truck_sound_delete(scratch_sound);
  scratch_sound = eng::snd_new(path, 0, sound_tag);
  if (scratch_sound) eng::snd_volume(scratch_sound, collision_sound_volume);
}

// Rebuilds the truck in list order, and that order matters. The cabin must come before its paint
// and before models that name a bone_offset, and the interior before inside paint and before
// models that name interior_p parts, because each of these looks up bones or parts of a model
// already loaded. Dents, collision geometry, torque and part visibility follow the loop since they
// depend on its results.
void car_truck_e::build(const char* make_name,
                        const char (*accessories)[truck_accessory_name_input]) {
  release_accessories();
  // Must start at zero because load_accessory adds to it; otherwise each rebuild would pile its
  // power on the last one's.
  engine_power = 0.0f;
  // Records 0 and 1 are set aside: 0 keeps the name of the wheels, 1 the model of the base and the
  // name of the base or interior. Other accessories are numbered from 2.
  model_count = 2;
  deform_count = 0;
  interior = truck_interior_t{};
  cabin = truck_cabin_t{};
  single_pipe = false;
  for (char* name : accessory_names) name[0] = 0;

  // With a refused make the loop below loads nothing, but the steps after it still run and the
  // stored make becomes empty.
  const bool plain_make = accessory_name_is_plain(make_name, "make");
  for (int i = 0; plain_make && accessories && i < truck_accessory_count; ++i) {
    // A field of 32 characters without its zero ends after 31.
    char name[truck_accessory_name_input];
    // The field may lack an ending zero, so the length is bounded by the field size. Empty fields
    // are skipped and take no record.
    const size_t length = strnlen(accessories[i], truck_accessory_name_input);
    if (length == 0) continue;
    if (length == truck_accessory_name_input)
      logger.warning("accessory %d of %s fills its 32 characters: cut to 31", i, make_name);
    // A 5-character name copies 5 and puts the zero at index 5; a full field of 32 copies 31 and
    // puts it at index 31.
    std::memcpy(name, accessories[i], std::min(length, sizeof name - 1));
    name[std::min(length, sizeof name - 1)] = 0;
    load_accessory(make_name, name);
  }

  // Records past the new cabin's count name no bone of it: a cabin with more dent bones before
  // would otherwise leave its bones there for a later dent or load to move.
  for (int r = deform_count; r < car_deform_max; ++r) {
    deform[r].bone = -1;
    deform[r].direction = {};
  }
  // Dents are applied again only now, when the bones they move belong to the newly loaded cabin.
  for (int r = 0; r < deform_count && r < car_deform_max; ++r) apply_dent(r);

  // Position and orientation are read before build_collision_geometry, which may replace the
  // geometry they are read from. On a first build there is nothing to keep and the truck is left
  // where the build puts it.
  const bool had_shape = geometry != nullptr && body != nullptr;
  vec_t kept_position{};
  quat_t kept_orientation = quat_t::identity();
  if (had_shape) {
    kept_position = geometry->position();
    kept_orientation = geometry->orientation();
  }
  build_collision_geometry(0);
  if (had_shape && body) {
    body->set_orientation(kept_orientation);
    body->set_position(kept_position);
    // The geometry is refreshed in the physics process only when it is already filed there, so
    // that process sees the restored placement.
    if (physproc_t* p = physics(); p && geometry_filed()) phys_update_geom(p, geometry);
  }

  copy_text(make, sizeof make, plain_make ? make_name : "");
  // load_cabin may have replaced the engine sound, so a truck whose engine is running has to start
  // the new one here.
  if (engine_sound && engine_state == engine_running) eng::snd_play(engine_sound);
  // A police truck gets the fixed peak whatever its accessories add up to.
  set_torque_peak(police ? police_torque_peak
                         : engine_power * torque_peak_per_power + torque_peak_base);
  // Comes last because it reads the interior_parts of all model records.
  show_interior_parts();
}

// Stores the name by record number, matching the index of models. A record outside the table is
// ignored.
void car_truck_e::keep_accessory_name(int record, const char* accessory) {
  if (record < 0 || record >= car_model_max) return;
  // The size includes the ending zero, so a name of exactly that many characters already loses its
  // last one.
  if (std::strlen(accessory) >= truck_accessory_name_size)
    logger.warning("accessory name \"%s\" kept as its first %d characters", accessory,
                   truck_accessory_name_size - 1);
  copy_text(accessory_names[record], truck_accessory_name_size, accessory);
}

// Loads one accessory and sends it to a loader by its "type". Wheels, base and interior have fixed
// places and take no new record; the remaining types take the next one, and model_count grows only
// after they are done.
void car_truck_e::load_accessory(const char* make_name, const char* accessory) {
  accessory_def_t def;
  if (!load_accessory_def(def, truck_makes_root, make_name, accessory)) {
    // An empty path means there is no file to name in the message. A failed load holds nothing, so
    // this return needs no release.
    if (def.path[0]) eng::error("Unable to load def %s", def.path);
    return;
  }
  if (!def.accessory) {
    // The file loaded but has no "accessory" object, so it is still held and must be given back
    // here.
    release_accessory_def(def);
    return;
  }
  const def_obj_t& a = *def.accessory;
  // Added before the type is looked at, so an accessory of any type can contribute. A sum of 80
  // and a further 30 gives 100, not 110.
  engine_power = std::min(engine_power + a.get_real("power"), power_max);
  const char* type = a.get_value("type");

  if (std::strcmp(type, "wheels") == 0) {
    load_wheels(make_name, accessory, a);
    keep_accessory_name(0, accessory);
  } else if (std::strcmp(type, "base") == 0) {
    load_base(make_name, accessory, a);
    keep_accessory_name(1, accessory);
  } else if (std::strcmp(type, "interior") == 0) {
    load_interior(make_name, accessory, a);
    keep_accessory_name(1, accessory);
  } else if (model_count >= car_model_max) {
    // Wheels, base and interior are handled above, so a full table does not stop them.
    logger.error("accessory %s of %s refused: all %d model records are taken", accessory, make_name,
                 car_model_max);
  } else {
    const int record = model_count;
    if (std::strcmp(type, "engine") == 0) {
      consumption = a.get_real("cons");
      tank = a.get_real("tank");
    } else if (std::strcmp(type, "transmission") == 0) {
      int count = a.get_int("gear_count");
      // The count must stay below truck_gear_max, the size the ratio loop uses. Bringing it into
      // range first also keeps a negative number from wrapping in the uint8_t.
      if (count < 0 || count >= truck_gear_max) {
        logger.warning("%s: gear_count %d outside 0..%d", def.path, count, truck_gear_max - 1);
        count = std::clamp(count, 0, truck_gear_max - 1);
      }
      gear_count = static_cast<uint8_t>(count);
      // Reads all slots, not just those up to gear_count, so no ratio of an earlier transmission
      // is left behind.
      for (int i = 0; i < truck_gear_max; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "ratio%d", i);
        gear_ratios[i] = a.get_real(key);
      }
      // The truck starts in the ratio of index 1, with no shift pending.
      current_ratio = gear_ratios[1];
      shift_delay = 0.0f;
      truck_sound_delete(shift_sound);
      shift_sound = accessory_sound(make_name, accessory, a.get_value("trans_snd"), 0);
    } else if (std::strcmp(type, "brakes") == 0) {
      brake_force = static_cast<float>(a.get_int("brakes"));
      brake_pressure = a.get_real("pressure");
    } else {
      // Plain models, pipes, paint, cabin and lights share this branch. An accessory without
      // "model" has no record at this point, though load_lights may still create one.
      const char* model = a.get_value("model");
      if (*model) {
        auto* r = new car_model_record_t;
        // A failed load leaves a record with a null model, so the loaders below check both the
        // record and its model.
        r->model =
            truck_accessory_load_model(this, make_name, accessory, model, a.get_value("shader"));
        a.get_point("offset", r->offset);
        models[record] = r;
      }
      if (std::strcmp(type, "pipes") == 0) load_pipes(record);
      if (std::strcmp(type, "paint") == 0) load_paint(make_name, accessory, a);
      if (std::strcmp(type, "cabin") == 0) load_cabin(make_name, accessory, a, record);
      // Compares only the first six letters, so any type that begins with "lights" counts as a
      // lamp accessory.
      if (std::strncmp(type, "lights", 6) == 0) load_lights(make_name, accessory, a, record);
      if (car_model_record_t* r = models[record]) {
        if (a.get_dvalue("bone_offset")) {
          // Copies the bone id out of the dent table that load_cabin fills, so the model must come
          // after the cabin in the list to follow the new cabin's bone.
          const int n = a.get_int("bone_offset");
          if (n >= 0 && n < car_deform_max)
            r->deform_bone = deform[n].bone;
          else
            logger.warning("%s: bone_offset %d outside 0..%d", def.path, n, car_deform_max - 1);
        }
        arg_t parts;
        const int count = parts.separate(a.get_value("interior_p"), ':', -1, true, false);
        // Takes at most two names, looked up in the interior model. A name that is not found gives
        // -1, which show_part later skips.
        for (int i = 0; i < count && i < 2; ++i)
          r->interior_parts[i] = accessory_part(interior_model, parts.get(i));
      }
    }
    // Types without a model, such as engine or brakes, also keep their name and use up a record.
    keep_accessory_name(record, accessory);
    ++model_count;
  }
  // a refers to the held definition, so it is given back only after its last use.
  release_accessory_def(def);
}

void car_truck_e::load_wheels(const char* make_name, const char* accessory, const def_obj_t& def) {
  struct wheel_t {
    qsm_t** model;
    const char* model_key;
    const char* shader_key;
  };
  const wheel_t wheels[] = {{&front_wheel_model, "front_model", "front_shader"},
                            {&rear_wheel_model, "rear_model", "rear_shader"}};
  // The wheel models carry parts for both detail levels. Level 2 hides "low"; the other levels
  // hide "high0" and "high1".
  const bool high_detail = details_level() == 2;
  for (const wheel_t& w : wheels) {
    // The earlier model is freed first, so a second wheels accessory replaces the first.
    if (*w.model) eng::qsm_free(*w.model);
    *w.model = truck_accessory_load_model(this, make_name, accessory, def.get_value(w.model_key),
                                          def.get_value(w.shader_key));
    if (high_detail) {
      show_part(*w.model, accessory_part(*w.model, "low"), false);
    } else {
      show_part(*w.model, accessory_part(*w.model, "high0"), false);
      show_part(*w.model, accessory_part(*w.model, "high1"), false);
    }
  }
}

void car_truck_e::load_interior(const char* make_name, const char* accessory,
                                const def_obj_t& def) {
  if (interior_model) eng::qsm_free(interior_model);
  interior_model = truck_accessory_load_model(this, make_name, accessory, def.get_value("model"),
                                              def.get_value("shader"));
  // Starts from defaults so that no bone or part id of the previous interior model is used on the
  // new one.
  interior = truck_interior_t{};
  copy_text(interior.folder, sizeof interior.folder, accessory);
  copy_text(interior.light_shader, sizeof interior.light_shader, def.get_value("light_shader"));
  copy_text(interior.no_light_shader, sizeof interior.no_light_shader,
            def.get_value("no_light_shader"));
  if (!interior.light_shader[0] || !interior.no_light_shader[0])
    eng::warning("No light and nolight shaders defined for interior!!");
  interior_offset = {};
  def.get_point("offset", interior_offset);
  // Only the distance from the centre line counts: an x offset of -45 and one of 45 both give 45.
  light_side = std::fabs(interior_offset.x);
  // Without its model the interior has no bones to miss: its load error says enough.
  if (!interior_model) return;
  qsm_t* m = interior_model;
  // Each wiper bone is stored as found, even when the other is missing; load_cabin instead stores
  // its pair only when complete.
  interior.wiper_bones[0] = accessory_bone(m, "wiper0");
  interior.wiper_bones[1] = accessory_bone(m, "wiper1");
  if (interior.wiper_bones[0] < 0 || interior.wiper_bones[1] < 0)
    eng::warning("Interior Wiper bones not found!!!");
  struct bone_t {
    int32_t* id;
    const char* name;
    const char* missing;
  };
  const bone_t bones[] = {{&interior.steering_bone, "sw", "Steering wheel bone not found!!!"},
                          {&interior.rpm_bone, "h_rpm", "RPM bone not found!!!"},
                          {&interior.mph_bone, "h_mph", "MPH bone not found!!!"},
                          {&interior.cruise_bone, "cc", "Cruise Control bone not found!!!"},
                          {&interior.brake_bone, "h_brake", "Brake bone not found!!!"},
                          {&interior.fuel_bone, "h_fuel", "Fuel bone not found!!!"}};
  for (const bone_t& b : bones) {
    *b.id = accessory_bone(m, b.name);
    // A missing bone is only reported; its id stays -1 and the interior is kept.
    if (*b.id < 0) eng::warning("%s", b.missing);
  }
  interior.left_lamp_part = accessory_part(m, "dl");
  interior.right_lamp_part = accessory_part(m, "dr");
  interior.radar_lamp_part = accessory_part(m, "d");
}

void car_truck_e::load_base(const char* make_name, const char* accessory, const def_obj_t& def) {
  // Frees the earlier base record. The new one is stored before its model loads, so record 1
  // exists even when that load fails.
  delete models[1];
  auto* record = new car_model_record_t;
  models[1] = record;
  record->model = truck_accessory_load_model(this, make_name, accessory, def.get_value("model"),
                                             def.get_value("shader"));
  // Without its model the base has no points: the chassis keeps its earlier measures.
  if (!record->model) return;
  qsm_t* m = record->model;
  car_base_points_t base;
  base.wheel_size = def.get_real("wheel_size");
  accessory_named_bone_point(m, "wheel0", base.wheels[0]);
  accessory_named_bone_point(m, "wheel1", base.wheels[1]);
  // wheel0 and wheel1 are the front pair; the rest are counted as rear wheels. A gap does not end
  // the search: with wheel2 and wheel4 but no wheel3 the count rises by 2.
  for (int i = 2; i < car_wheel_point_count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "wheel%d", i);
    if (accessory_named_bone_point(m, name, base.wheels[i])) ++base.rear_wheel_count;
  }
  // The make "police" gets no warnings for missing bones, but the results are the same as for
  // other makes.
  const bool quiet = std::strcmp(make_name, "police") == 0;
  const bool bb0 = accessory_named_bone_point(m, "bb0", base.box_corner[0]);
  const bool bb1 = accessory_named_bone_point(m, "bb1", base.box_corner[1]);
  if (!bb0 && !quiet) eng::warning("base bb0 bone not found");
  if (!bb1 && !quiet) eng::warning("base bb1 bone not found");
  // One corner alone cannot describe a box, so both are required.
  base.has_box_corners = bb0 && bb1;
  set_base_points(base);
}

void car_truck_e::load_pipes(int record) {
  qsm_t* m = models[record] ? models[record]->model : nullptr;
  if (!m) {
    logger.warning("pipes accessory without a model: no exhaust points");
    return;
  }
  const bool first = accessory_named_bone_point(m, "smoke0", pipe_points[0]);
  const bool second = accessory_named_bone_point(m, "smoke1", pipe_points[1]);
  // True as soon as either smoke bone is missing; two separate pipes need both smoke0 and smoke1.
  single_pipe = !first || !second;
  has_pipes = true;
  pipes_record = record;
}

void car_truck_e::load_paint(const char* make_name, const char* accessory, const def_obj_t& def) {
  char path[accessory_path_size];
  const char* shader = def.get_value("shader");
  if (*shader) {
    // Paint is set on the cabin model already loaded, at the part id load_cabin stored, so paint
    // listed before its cabin is skipped with a warning.
    qsm_t* cab = cabin_model();
    if (!cab || cabin.paint_part < 0)
      logger.warning("paint %s before a cabin with a \"cabin\" part: not painted", accessory);
    else if (accessory_shader_path(path, sizeof path, truck_makes_root, make_name, accessory,
                                   shader))
      eng::qsm_set_shader(cab, cabin.paint_part, path);
  }
  // The inside paint is independent of the outside one: either may be given alone, and a failure
  // of one does not stop the other.
  const char* inside = def.get_value("shader_int");
  if (*inside) {
    const int32_t nose = accessory_part(interior_model, "nose");
    if (nose < 0)
      logger.warning("paint %s before an interior with a \"nose\" part: not painted", accessory);
    else if (accessory_shader_path(path, sizeof path, truck_makes_root, make_name, accessory,
                                   inside))
      eng::qsm_set_shader(interior_model, nose, path);
  }
}

void car_truck_e::load_cabin(const char* make_name, const char* accessory, const def_obj_t& def,
                             int record) {
  // Leaves before anything is changed, so a cabin without a model keeps the existing cabin data
  // and dent bones.
  qsm_t* m = models[record] ? models[record]->model : nullptr;
  if (!m) {
    logger.warning("cabin accessory %s without a model: no cabin", accessory);
    return;
  }
  cabin_record = record;
  const vec_t offset = models[record]->offset;
  cabin = truck_cabin_t{};

  // Without a root_deform bone this stays the zero point and the dent directions run from the
  // model's origin.
  vec_t root{};
  accessory_named_bone_point(m, "root_deform", root);
  int found = 0;
  for (; found < car_deform_max; ++found) {
    char name[16];
    std::snprintf(name, sizeof name, "deform%d", found);
    const int32_t bone = accessory_bone(m, name);
    vec_t point{};
    // The bones must be numbered without gaps: with deform0, deform1 and deform3 the search ends
    // at 2 and deform3 is not used.
    if (!accessory_bone_point(m, bone, point)) break;
    deform[found].bone = bone;
    // Points from the root out to the bone, with length 1. A root at (0, 100, 0) and a bone at
    // (30, 140, 0) differ by (30, 40, 0), length 50, which gives (0.6, 0.8, 0).
    deform[found].direction = vec_normalise(point - root);
  }
  deform_count = static_cast<uint8_t>(found);

  vec_t bb0{}, bb1{};
  const bool has_bb0 = accessory_named_bone_point(m, "bb0", bb0);
  const bool has_bb1 = accessory_named_bone_point(m, "bb1", bb1);
  if (!has_bb0) eng::warning("base bb0 bone not found");
  if (!has_bb1) eng::warning("base bb1 bone not found");
  if (has_bb0 && has_bb1) {
    // Adding the distances from the origin gives the full extent when the origin lies between the
    // corners: y of -20 and 130 makes a height of 150.
    cabin_height = std::fabs(bb0.y) + std::fabs(bb1.y);
    cabin_length = std::fabs(bb0.z) + std::fabs(bb1.z);
  } else {
    cabin_height = cabin_height_without_bones;
    cabin_length = 0.0f;
  }

  const bool quiet = std::strcmp(make_name, "police") == 0;
  struct point_t {
    vec_t* out;
    const char* bone;
    const char* missing;  // null: not reported
  };
  const point_t points[] = {{&cabin.damage_smoke_point, "d", "Smoke damage bone not found..."},
                            {&cabin.blinker_points[0], "blinker_l", nullptr},
                            {&cabin.blinker_points[1], "blinker_r", nullptr},
                            {&cabin.side_camera_point, "sidecam", "sidecam bone not found"},
                            {&cabin.roof_camera_point, "roofcam", "roofcam bone not found"}};
  // Bone positions are in model space, so the record's offset is added to bring them into the
  // truck's. A point whose bone is missing is not shifted.
  for (const point_t& p : points) {
    if (accessory_named_bone_point(m, p.bone, *p.out))
      *p.out += offset;
    else if (p.missing && !quiet)
      eng::warning("%s", p.missing);
  }
  const int32_t wipers[2] = {accessory_bone(m, "wiper0"), accessory_bone(m, "wiper1")};
  // Stored only as a pair, so a cabin with a single wiper bone keeps the default ids.
  if (wipers[0] >= 0 && wipers[1] >= 0) {
    cabin.wiper_bones[0] = wipers[0];
    cabin.wiper_bones[1] = wipers[1];
  }
  cabin.left_lamp_part = accessory_part(m, "dl");
  cabin.right_lamp_part = accessory_part(m, "dr");
  cabin.radar_lamp_part = accessory_part(m, "d");
  cabin.paint_part = accessory_part(m, "cabin");

  if (!player) return;
  // The player's truck hears its engine, its horn and the wipers.
  truck_sound_delete(engine_sound);
  engine_sound =
      accessory_sound(make_name, accessory, def.get_value("engine_snd"), engine_loop_flags);
  struct sound_t {
    snd_t** sound;
    const char* key;
  };
  const sound_t sounds[] = {{&cabin_sounds.engine_start, "engine_start_snd"},
                            {&cabin_sounds.engine_stop, "engine_stop_snd"},
                            {&cabin_sounds.horn, "horn_snd"}};
  // The old sound goes even when the new cabin names none, so no horn or start sound of another
  // cabin remains.
  for (const sound_t& s : sounds) {
    truck_sound_delete(*s.sound);
    *s.sound = accessory_sound(make_name, accessory, def.get_value(s.key), 0);
  }
  truck_sound_delete(cabin_sounds.wiper_up);
  truck_sound_delete(cabin_sounds.wiper_down);
  // The wiper sounds are the same fixed files for every cabin, not files of the accessory's
  // folder.
  cabin_sounds.wiper_up = eng::snd_new("/sounds/truck/ti_wiper_u.ogg", 0, sound_tag);
  cabin_sounds.wiper_down = eng::snd_new("/sounds/truck/ti_wiper_d.ogg", 0, sound_tag);
}

void car_truck_e::load_lights(const char* make_name, const char* accessory, const def_obj_t& def,
                              int record) {
  const char* offsets = def.get_value("flare_offset");
  const int count = accessory_list_count(offsets);
  // The number of flare offsets decides the number of lamps; without any, no light is made and no
  // record is created.
  if (count == 0) return;
  // A lamp accessory without a model still needs a record to carry its light and offset.
  if (!models[record]) {
    models[record] = new car_model_record_t;
    def.get_point("offset", models[record]->offset);
  }
  car_model_record_t& r = *models[record];
  delete r.light;
  auto* light = new car_light_t;
  r.light = light;
  // Must come before the parsing below, which writes up to count points straight into the light's
  // arrays.
  light->set_count(count);
  light->subtype = accessory_light_subtype(def.get_value("subtype"));
  truck_accessory_load_flare(*light, truck_makes_root, make_name, accessory,
                             def.get_value("flare_shader"), def.get_real("flare_scale"));
  accessory_parse_points(offsets, light->offsets.data(), count);
  // The parser answers how many items the list has, not how many it wrote, so the number is cut to
  // the lamps there are: 5 directions for 3 lamps give 3.
  const int directions = std::min(
      accessory_parse_points(def.get_value("flare_direction"), light->directions.data(), count),
      count);
  // Directions belong to lamps by position. With 3 offsets and 2 directions only lamps 0 and 1 are
  // marked as directed.
  for (int i = 0; i < directions; ++i) {
    light->has_direction[i] = 1;
    light->directions[i] = vec_normalise(light->directions[i]);
  }
}

void car_truck_e::show_interior_parts() {
  qsm_t* m = interior_model;
  if (!m) return;
  const int parts = eng::qsm_get_num_parts_item(m);
  // Hides all parts first, so what is visible depends only on the fixed list and the current
  // records, not on an earlier build.
  for (int i = 0; i < parts; ++i) eng::qsm_part_set_visible(m, i, false);
  for (const char* name : cockpit_parts) show_part(m, accessory_part(m, name), true);
  // Shows the interior parts that accessories asked for by name, such as extras in the cockpit;
  // empty records are passed over.
  for (int i = 0; i < model_count && i < car_model_max; ++i)
    if (const car_model_record_t* r = models[i])
      for (int32_t part : r->interior_parts) show_part(m, part, true);
}
