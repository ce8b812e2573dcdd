// Misc items in the editor: the geometry each type derives from its points (slab, cut lines,
// mover segment values and tangents), moving and raising their points, and the ground height
// near a place taken from the road nodes the render slots hold.
#pragma once
#include <cstdint>

#include "engine/math.h"

class edit_ctrl_e;
struct map_bounds_t;
struct map_misc_item_t;

// Slab margins by type: sky swap, stations and movers, cut planes.
constexpr float misc_margin_sky_swap = 3000.0f;
constexpr float misc_margin_point = 300.0f;
constexpr float misc_margin_cut_plane = 200.0f;

// Grows the slab (axes x, y, z, (x+z)/2, (x-z)/2) over the point.
void edit_grow_bounds(map_bounds_t& bounds, const vec_t& point);
// Gas station, service, truck stop, scales and the fifth station type.
bool misc_is_station(int32_t type);
// The points a type uses (movers: the point count of their flags).
int32_t misc_point_count(const map_misc_item_t& item);
// Slab, cut lines (cut plane) and segment values with tangents (mover). `speed` is the mover's
// speed (bits 0-15 of its timing word; the whole word when placing). Coincident points give a
// segment the value 0 and leave a cut plane's lines as they were, each with a log line.
void misc_item_geometry(map_misc_item_t& item, uint32_t speed);

// The y of the first road node (+200) that a render slot holds nearest to (x, z) horizontally,
// stopping at the first within 2000; 0 when no slot holds an edge.
float ground_height_near(const edit_ctrl_e& ctrl, float x, float z);
// Puts point k (point 0 for the one-point types) at the position; with `final` the sky swap,
// station, cut plane and no-weather points sit on the ground near them and the spatial index is
// rebuilt.
void move_misc_point(edit_ctrl_e& ctrl, int32_t item, int32_t k, const vec_t& position,
                     bool final_position);
// Movers (point k) and the headquarters (point 0) go up by the step; answers the point's height
// (unchanged for the other types).
float raise_misc_item(edit_ctrl_e& ctrl, int32_t item, int32_t k, float step);
