// The sizes of the record images of the economy's save section, and the byte writer and reader
// they are written and read with. Private to economy/.
#pragma once
#include <cstddef>

#include "engine/byte_io.h"

constexpr size_t image_company = 144;
constexpr size_t image_driver = 168;
constexpr size_t image_city = 108;
constexpr size_t image_cargo = 92;
constexpr size_t image_trader = 376;
constexpr size_t image_dealer = 36;
constexpr size_t image_truck = 2104;
constexpr size_t image_job = 20;
// Items 21 to 27: truck pose, trailer flag, trailer pose and damage, fuel.
constexpr size_t image_pose_items = 12 + 16 + 4 + 12 + 16 + 4 + 4;
constexpr size_t image_truck_block = 248;
