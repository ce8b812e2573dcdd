// The hired driver's truck as the traffic draws it (car slot 0): the parts built from the
// driver's truck accessories, its wheels, lights, horn and cabin bones, its paint and the trailer
// it pulls. The traffic keeps one on the heap (the host may move the traffic entity).
//
// Parts: part 0 stays empty, part 1 is the base, further parts follow in accessory order, so at
// most 62 accessories can add a part; a further one is refused with a log line.
//
// Units: centimetres, model space of the truck (forward -z).
#pragma once
#include <cstdint>

#include "engine/math.h"

struct c_item_t;
struct car_model_record_t;
struct qsm_t;
struct snd_t;

constexpr int32_t driver_truck_parts = 64;
constexpr int32_t driver_truck_rear_wheels = 8;
constexpr int32_t driver_truck_cabin_bones = 60;

struct driver_truck_t {
  driver_truck_t() = default;
  driver_truck_t(const driver_truck_t&) = delete;
  driver_truck_t& operator=(const driver_truck_t&) = delete;
  ~driver_truck_t() { free(); }

  // Every part, both wheel models and the horn; the count back to 0.
  void free();

  car_model_record_t* parts[driver_truck_parts] = {};
  uint8_t part_count = 0;
  qsm_t* front_wheel_model = nullptr;
  qsm_t* rear_wheel_model = nullptr;
  int32_t front_wheel_count = 2;
  vec_t front_wheels[2] = {};
  int32_t rear_wheel_count = 0;
  vec_t rear_wheels[driver_truck_rear_wheels] = {};
  float wheel_height = 0.0f;  // the base's wheel size + the y of front wheel 0 + 62
  int32_t cabin_part = -1;
  snd_t* horn = nullptr;
  vec_t cabin_bones[driver_truck_cabin_bones] = {};
  uint32_t colour = 0xFFFFFFFFu;  // paint
  c_item_t* trailer = nullptr;    // the trailer entity's item (one reference), null none
};
