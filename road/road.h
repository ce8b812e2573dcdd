// The road network's public face: the road map records and the road map file. Other folders
// include this header only.
//
// Units: centimetres, y up, the horizontal plane spanned by x and z. Records refer to each other
// by index into the arrays of road_map_t; -1 means none. Road item keys of the spatial index:
// edge i is i, free item i is 500,000,000 + i, aux edge i is 1,000,000,000 + i, misc item i is
// 2,000,000,000 + i.
#pragma once

#include "road/map_file.h"
#include "road/map_records.h"

constexpr uint32_t road_key_free_item = 500000000u;
constexpr uint32_t road_key_aux_edge = 1000000000u;
constexpr uint32_t road_key_misc_item = 2000000000u;
