// traffic_e: the hired driver's truck in car slot 0: its entry with its trailer, its build from
// the driver's truck accessories (the definition files the player's truck reads), its horn and
// its draw (parts, lights, wheels).
#include "vehicles/traffic/driver_truck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "frame/world_proc.h"
#include "vehicles/car_phys.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"
#include "vehicles/truck_accessory.h"

namespace {
// Builds, draws and clears away the truck and trailer of the hired driver, who uses car slot 0. A
// spawn first lets the core place the car, then sets the trailer at that pose, then reads the
// accessories in order into the parts, wheels, horn and lights of truck_. Order matters among the
// accessories: paint and anything hanging on a cabin bone need the cabin loaded before them.
// Drawing takes its pose from the core's car record, or from the physics body of a wreck, and
// works in a raised truck space that parts, flares and wheels share.
constexpr eng::log_t logger{"traffic"};

constexpr const char* trailer_script = "/scripts/game/trailer.esc";
// The trailer is set up this far above the car's path point.
constexpr float trailer_raise = 200.0f;
constexpr float wheel_height_extra = 62.0f;
constexpr float body_height = 115.0f;  // cm of the truck's frame above car 0's path point
// Flares are drawn this much nearer to the camera than their lamp, so that the bodywork around the
// lamp does not hide them.
constexpr float flare_toward_camera = 100.0f;
constexpr float flare_size = 10.0f;
constexpr float steer_rate = 100.0f;  // degrees per second toward the yaw rate
constexpr int horn_flags = 1;
constexpr int horn_priority = 10;
// Bones "wheel2" to "wheel9" are eight wheels, exactly the size of rear_wheels. Widening the range
// needs a larger array.
constexpr int32_t first_rear_wheel = 2;
constexpr int32_t last_rear_wheel = 9;

// The paint as the draw's colour word: opaque.
uint32_t paint_word(uint32_t colour) { return colour | 0xFF000000u; }

}  // namespace

// Colour and trailer are left alone on purpose: spawn_driver_truck sets both before
// build_driver_truck calls this. The trailer reference is therefore given back only by
// release_driver_trailer, which has to run before the truck is deleted.
void driver_truck_t::free() {
  for (car_model_record_t*& p : parts) {
    delete p;
    p = nullptr;
  }
  part_count = 0;
  for (qsm_t** m : {&front_wheel_model, &rear_wheel_model}) {
    if (*m) eng::qsm_free(*m);
    *m = nullptr;
  }
  if (horn) eng::snd_delete(horn);
  horn = nullptr;
  // With no cabin part the old cabin_bones are no longer consulted, so they need no clearing.
  cabin_part = -1;
  rear_wheel_count = 0;
}

void traffic_e::spawn_driver_truck(int32_t edge, int32_t driver, const char* trailer_make,
                                   int32_t trailer_variant, const char* truck_make,
                                   const char (*accessories)[32], int32_t colour) {
  if (!core_ || !truck_) return;
  // Must come first: it puts the driver's car into slot 0, whose position and rotation the trailer
  // needs. On failure the previous truck and trailer stay as they were.
  if (!core_->spawn_driver(edge, driver)) return;
  truck_->colour = static_cast<uint32_t>(colour);
  // The old trailer has to go before truck_->trailer is overwritten, or its reference would be
  // lost.
  release_driver_trailer();
  const traffic_car_t& car = core_->cars[0];
  if (auto* w = dynamic_cast<world_proc_t*>(process)) {
    c_item_t* block = w->spawn_entity(trailer_script);
    // The trailer is the first entity of the spawned block. If the block cannot be created or
    // initialised this is null, the failure is logged and the truck is still built, without a
    // trailer.
    c_item_t* trailer = block && w->init_eblock(block) ? eblock_entity(block, 0) : nullptr;
    const bool set_up = call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) {
      t.setup_traffic_truck(trailer_make ? trailer_make : "", trailer_variant,
                            car.position + vec_t{0.0f, trailer_raise, 0.0f}, car.rotation);
    });
    if (set_up) {
      // This reference belongs to the truck and is matched by the ci_dec_refs in
      // release_driver_trailer.
      eng::ci_inc_refs(trailer);
      truck_->trailer = trailer;
    } else {
      logger.error("no trailer for the driver's truck (%s)", trailer_script);
    }
  }
  build_driver_truck(truck_make ? truck_make : "", accessories);
}

void traffic_e::release_driver_trailer() {
  if (!truck_ || !truck_->trailer) return;
  // The trailer is told to release itself while the truck's reference still holds its item.
  // Clearing the pointer afterwards turns a repeated call into a no-op.
  call_neighbour<car_trailor_e>(truck_->trailer, [](car_trailor_e& t) { t.release(); });
  eng::ci_dec_refs(truck_->trailer);
  truck_->trailer = nullptr;
}

void traffic_e::fade_driver_trailer() {
  if (!truck_) return;
  call_neighbour<car_trailor_e>(truck_->trailer, [](car_trailor_e& t) {
    // The trailer is marked as belonging to the traffic before each fade step.
    t.mark_traffic_owner();
    t.fade_out_step();
  });
}

// Gives the rear end of the trailer's chassis. The point is written only when there is a trailer
// to ask, so use it only when the answer is true.
bool traffic_e::driver_trailer_tail(vec_t& tail) const {
  if (!truck_ || !truck_->trailer) return false;
  return call_neighbour<car_trailor_e>(truck_->trailer,
                                       [&](car_trailor_e& t) { tail = chassis_end(t, 1.0f); });
}

bool traffic_e::is_driver_trailer(const cd_geo_t* geo) const {
  if (!geo || !truck_ || !truck_->trailer) return false;
  // A collision shape may be a child of a compound one, in which case the parent carries the owner
  // item. The second test catches shapes known only through their owner entity.
  const cd_geo_t& top = geo->parent ? *geo->parent : *geo;
  return top.owner_item == truck_->trailer || (geo->owner && geo->owner->item == truck_->trailer);
}

void traffic_e::free_driver_truck() {
  if (truck_) truck_->free();
}

// The accessories pointer must lead to 64 names of 32 characters each, since all 64 are read;
// empty ones are skipped. Null is allowed and leaves a truck without parts.
void traffic_e::build_driver_truck(const char* make, const char (*accessories)[32]) {
  if (!truck_) return;
  truck_->free();
  // Slot 0 stays empty and slot 1 is kept for the base, wherever it comes in the list, so the
  // other accessories start at slot 2.
  truck_->part_count = 2;
  if (!accessories) return;
  for (int i = 0; i < 64; ++i) {
    char name[32];
    // Copied as raw bytes because a full name has no terminator of its own.
    std::memcpy(name, accessories[i], sizeof name);
    name[sizeof name - 1] = '\0';  // a name filling all 32 characters is cut to 31
    if (name[0]) load_driver_truck_accessory(make, name);
  }
}

// Sorts one accessory by its "type" into wheels, base or a further part. The strings used here
// point into the definition, so it is released last, and every early return after a successful
// load has to release it too.
void traffic_e::load_driver_truck_accessory(const char* make, const char* accessory) {
  if (!truck_) return;
  driver_truck_t& t = *truck_;
  accessory_def_t def;
  if (!load_accessory_def(def, truck_makes_root, make, accessory)) {
    // An empty path means there was no file to name, so nothing is logged.
    if (def.path[0]) logger.error("Unable to load def %s", def.path);
    return;
  }
  if (!def.accessory) {
    release_accessory_def(def);
    return;
  }
  const def_obj_t& a = *def.accessory;
  const char* type = a.get_value("type");
  const auto is = [type](const char* word) { return std::strcmp(type, word) == 0; };

  if (is("interior") || is("engine") || is("transmission") || is("brakes")) {
    // Nothing of these is seen from outside.
  } else if (is("wheels")) {
    struct wheel_t {
      qsm_t** model;
      const char* model_key;
      const char* shader_key;
    };
    // Front and rear differ only in their slot and keys, so one loop serves both.
    for (const wheel_t& w : {wheel_t{&t.front_wheel_model, "front_model", "front_shader"},
                             wheel_t{&t.rear_wheel_model, "rear_model", "rear_shader"}}) {
      // A later wheel accessory replaces an earlier one; the old model is freed before its pointer
      // is overwritten.
      if (*w.model) eng::qsm_free(*w.model);
      *w.model = truck_accessory_load_model(this, make, accessory, a.get_value(w.model_key),
                                            a.get_value(w.shader_key));
      for (const char* part : {"high0", "high1"}) {
        const int32_t p = accessory_part(*w.model, part);
        if (p >= 0) eng::qsm_part_set_visible(*w.model, p, true);
      }
    }
  } else if (is("base")) {
    // There is a single base slot, so a second base replaces the first.
    delete t.parts[1];
    auto* base = new car_model_record_t;
    t.parts[1] = base;
    base->model = truck_accessory_load_model(this, make, accessory, a.get_value("model"),
                                             a.get_value("shader"));
    qsm_t* m = base->model;
    accessory_named_bone_point(m, "wheel0", t.front_wheels[0]);
    accessory_named_bone_point(m, "wheel1", t.front_wheels[1]);
    t.rear_wheel_count = 0;
    for (int32_t i = first_rear_wheel; i <= last_rear_wheel; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "wheel%d", i);
      vec_t p{};
      // Found wheels are packed without gaps: "wheel2" goes to place 0 and "wheel3" to place 1.
      // The draw mirrors even places, so the bones are expected in pairs with none left out.
      if (accessory_named_bone_point(m, name, p)) t.rear_wheels[t.rear_wheel_count++] = p;
    }
    // Needs front wheel 0 read above. A wheel_size of 50 and a bone y of -20 give 50 - 20 + 62 =
    // 92, and the draw then raises the truck by 115 - 92 = 23.
    t.wheel_height = a.get_real("wheel_size") + t.front_wheels[0].y + wheel_height_extra;
    // Read into a temporary, so a base lacking the bone leaves the former corner in place.
    vec_t corner{};
    if (accessory_named_bone_point(m, "bb0", corner))
      driver_bb0_ = corner;
    else
      logger.error("base bb0 bone not found");
    if (accessory_named_bone_point(m, "bb1", corner))
      driver_bb1_ = corner;
    else
      logger.error("base bb1 bone not found");
    // Half the difference between the two reaches: z of -400 and 200 give (400 - 200) / 2 = 100.
    driver_z_centre_ = (std::fabs(driver_bb0_.z) - std::fabs(driver_bb1_.z)) * 0.5f;
  } else {
    const char* model = a.get_value("model");
    const char* flares = a.get_value("flare_offset");
    // Only the first six characters are compared, so any type that begins with "lights" counts,
    // provided it lists at least one flare offset.
    const bool lights = std::strncmp(type, "lights", 6) == 0 && *flares;
    const bool paint = is("paint");
    if (paint) {
      // Paint puts a shader on the "cabin" part of the cabin already loaded. It takes a part slot
      // only if it also brings a model of its own.
      const car_model_record_t* cabin =
          t.cabin_part > 0 && t.cabin_part < t.part_count ? t.parts[t.cabin_part] : nullptr;
      const int32_t part = cabin ? accessory_part(cabin->model, "cabin") : -1;
      char path[accessory_path_size];
      if (part < 0)
        logger.warning("paint %s before a cabin with a \"cabin\" part: not painted", accessory);
      else if (accessory_path(path, sizeof path, truck_makes_root, make, accessory,
                              a.get_value("shader")))
        eng::qsm_set_shader(cabin->model, part, path);
    }
    // An accessory with neither a model nor lights uses up no slot.
    if (*model || lights) {
      if (t.part_count >= driver_truck_parts) {
        logger.error("accessory %s of the driver's truck refused: all %d parts are taken",
                     accessory, driver_truck_parts);
        release_accessory_def(def);
        return;
      }
      // The slot is filled now but counted only at the end, so until then index is both this
      // part's place and the number of slots before it.
      const int32_t index = t.part_count;
      auto* part = new car_model_record_t;
      t.parts[index] = part;
      if (*model)
        part->model =
            truck_accessory_load_model(this, make, accessory, model, a.get_value("shader"));
      a.get_point("offset", part->offset);
      if (is("cabin")) {
        t.cabin_part = index;
        char path[accessory_path_size];
        // A second cabin brings its own horn, so the first one is deleted. Without a usable sound
        // path the horn stays null, and play_horn then refuses for slot 0.
        if (t.horn) eng::snd_delete(t.horn);
        t.horn = nullptr;
        if (accessory_path(path, sizeof path, truck_makes_root, make, accessory,
                           a.get_value("horn_snd")))
          t.horn = eng::snd_new(path, horn_flags, horn_priority);
        for (int i = 0; i < driver_truck_cabin_bones; ++i) {
          char name[16];
          std::snprintf(name, sizeof name, "deform%d", i);
          accessory_named_bone_point(part->model, name, t.cabin_bones[i]);
        }
      }
      // Accessories hanging on a cabin bone move with the cabin.
      vec_t shift{};
      // Presence is asked first, so accessories without the key are not moved. A value of -1 means
      // no bone and passes without a warning.
      if (a.get_dvalue("bone_offset")) {
        const int n = a.get_int("bone_offset");
        // Only a cabin in an earlier slot counts. While the cabin itself is loading, cabin_part
        // equals index, so it cannot hang on its own bones.
        const car_model_record_t* cabin =
            t.cabin_part > 0 && t.cabin_part < index ? t.parts[t.cabin_part] : nullptr;
        if (n >= 0 && n < driver_truck_cabin_bones && cabin)
          shift = cabin->offset + t.cabin_bones[n];
        else if (n != -1)
          logger.warning("%s: bone_offset %d without a cabin bone", def.path, n);
        part->offset += shift;
      }
      if (lights) {
        const int count = accessory_list_count(flares);
        auto* light = new car_light_t;
        part->light = light;
        light->set_count(count);
        light->subtype = accessory_light_subtype(a.get_value("subtype"));
        truck_accessory_load_flare(*light, truck_makes_root, make, accessory,
                                   a.get_value("flare_shader"), a.get_real("flare_scale"));
        accessory_parse_points(flares, light->offsets.data(), count);
        // Flares are drawn without the part's offset, so the cabin shift has to be added to each
        // of them here.
        for (int i = 0; i < count; ++i) light->offsets[i] += shift;
        // There may be fewer directions than flares: with four offsets and two directions, flares
        // 0 and 1 are directed while 2 and 3 shine all round.
        const int directions = std::min(
            accessory_parse_points(a.get_value("flare_direction"), light->directions.data(), count),
            count);
        for (int i = 0; i < directions; ++i) {
          light->has_direction[i] = 1;
          light->directions[i] = vec_normalise(light->directions[i]);
        }
      }
      ++t.part_count;
    }
  }
  release_accessory_def(def);
}

void traffic_e::draw_driver_truck() {
  if (!core_ || !truck_) return;
  traffic_car_t& car = core_->cars[0];
  const driver_truck_t& t = *truck_;
  const bool wreck = (car.flags & traffic_car_wreck) != 0;
  // A wreck is moved by its physics body, so its pose comes from there; without a geometry the car
  // record is used.
  cd_geo_t* geo = wreck ? car_geometry(0) : nullptr;
  const vec_t position = geo ? geo->position() : car.position;
  const quat_t turn = geo ? geo->orientation() : car.rotation;
  car.detail_level = 2;
  // Last frame's value must be saved before the next line replaces it. Both are squared distances.
  car.previous_camera_distance = car.camera_distance;
  car.camera_distance = vec_len_sq(core_->camera - position);

  const float dt = frame_time();
  // The yaw rate is a change over dt, so a frame of zero length is skipped. A wreck keeps its last
  // steering angle.
  if (dt > 0.0f && !wreck) {
    const float yaw = traffic_driver_yaw_rate(car.direction, car.previous_direction, dt);
    const float step = steer_rate * dt;
    // Moves toward the target without passing it: at dt 0.02 the step is 2 degrees, so from 5
    // toward 6 the angle ends at 6, not 7.
    car.steer_angle = car.steer_angle < yaw ? std::min(car.steer_angle + step, yaw)
                                            : std::max(car.steer_angle - step, yaw);
  }
  car.previous_direction = car.direction;

  uint8_t mask = car.lights ? car_light_head : 0;
  // The blinkers are lit only while the core's shared timer is above 0.5, so they flash on and off
  // with it.
  if (core_->blink_timer > 0.5f) {
    if (car.left_blinker) mask |= car_light_left;
    if (car.right_blinker) mask |= car_light_right;
  }
  // The trailer gets the same mask, so its lamps blink in step with the truck's.
  call_neighbour<car_trailor_e>(t.trailer,
                                [mask](car_trailor_e& trailer) { trailer.light_flags = mask; });

  const vec_t lift{0.0f, body_height - t.wheel_height, 0.0f};
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  // Undoes the position, the turn and the lift set up below, in that order, which puts the camera
  // into the space of the flare offsets. A change to the transforms below must be made here too.
  flare_camera_ = quat_rotate(turn.conjugate(), camera - position) - lift;
  const uint32_t colour = paint_word(t.colour);
  eng::gfx_push();
  eng::gfx_translate(position.x, position.y, position.z);
  eng::gfx_qrotate(&turn);
  eng::gfx_translate(lift.x, lift.y, lift.z);
  for (int32_t i = 1; i < t.part_count && i < driver_truck_parts; ++i) {
    const car_model_record_t* part = t.parts[i];
    if (!part) continue;
    if (part->model) {
      eng::gfx_translate(part->offset.x, part->offset.y, part->offset.z);
      eng::qsm_draw(part->model, 1, colour);
      // The offset is taken back at once, so that the flares and the next part start from the
      // common truck space.
      eng::gfx_translate(-part->offset.x, -part->offset.y, -part->offset.z);
    }
    // A light is drawn when its subtype shares at least one bit with the lamps now lit.
    if (part->light && (part->light->subtype & mask)) draw_driver_truck_lights(*part->light, mask);
  }
  draw_driver_truck_wheels(car, wreck);
  eng::gfx_pop();
}

void traffic_e::draw_driver_truck_lights(const car_light_t& light, uint8_t mask) {
  (void)mask;
  // A copy, because the colour changes with each flare while the light's own sprite must stay as
  // loaded.
  gfx_sprite_t sprite = light.sprite;
  for (int32_t i = 0; i < light.count; ++i) {
    const vec_t at = light.offsets[i];
    const vec_t to_camera = vec_normalise(flare_camera_ - at);
    // Negative when the lamp points toward the camera. Flares without a direction get -1 and so
    // always have full brightness.
    const float c = light.has_direction[i] ? -vec_dot(to_camera, light.directions[i]) : -1.0f;
    if (!(c < 0.0f)) continue;
    // Brightness follows the cosine of the angle to the camera: 0.5 gives c = -0.5 and level 127,
    // a half-bright grey; side-on and rear views were skipped above.
    const auto level = static_cast<uint32_t>(static_cast<int>(-255.0f * c)) & 0xffu;
    sprite.colour = 0xff000000u | level << 16 | level << 8 | level;
    const vec_t origin = at + to_camera * flare_toward_camera;
    eng::gfx_push();
    eng::gfx_translate(origin.x, origin.y, origin.z);
    const vec_t zero{0.0f, 0.0f, 0.0f};
    eng::gfx_sprite(light.shader, &zero, flare_size, 1, &sprite, light.scale, light.scale, 0, 0.0f);
    eng::gfx_pop();
  }
}

// Runs inside the transform pushed by draw_driver_truck, so the wheel positions are in truck
// space. Front wheels take the steering angle, rear ones zero, and a wreck's wheels do not roll.
void traffic_e::draw_driver_truck_wheels(const traffic_car_t& car, bool wreck) {
  const driver_truck_t& t = *truck_;
  const uint32_t colour = paint_word(t.colour);
  const float roll = wreck ? 0.0f : 0.5f * car.wheel_angle;
  const auto wheel = [&](qsm_t* model, const vec_t& at, int32_t i, float steer) {
    eng::gfx_push();
    eng::gfx_translate(at.x, at.y, at.z);
    eng::gfx_rotate(0.0f, steer, 0.0f);
    // Even wheels are mirrored: turned half round and rolled the other way about their axis.
    if (i % 2 == 0) eng::gfx_qrotate(&traffic_wheel_flip());
    eng::gfx_rotate(i % 2 == 0 ? roll : -roll, 0.0f, 0.0f);
    eng::qsm_draw(model, 1, colour);
    eng::gfx_pop();
  };
  // The loops are held to the array sizes as well as the counts. A missing wheel model just leaves
  // its axles undrawn.
  if (t.front_wheel_model)
    for (int32_t i = 0; i < t.front_wheel_count && i < 2; ++i)
      wheel(t.front_wheel_model, t.front_wheels[i], i, car.steer_angle);
  if (t.rear_wheel_model)
    for (int32_t i = 0; i < t.rear_wheel_count && i < driver_truck_rear_wheels; ++i)
      wheel(t.rear_wheel_model, t.rear_wheels[i], i, 0.0f);
}
