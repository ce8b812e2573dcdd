// Debug drawing of a geometry's collision data through the host's immediate line calls: its
// triangles, optionally the boxes of its tree nodes at one depth and the triangles' normals (200 cm
// long), for the whole tree or only the nodes around a point. Lines are drawn in the geometry's
// query frame pushed on the host's matrix stack; nodes whose spheres the view does not show are
// skipped. Target depth -1 never matches, so only the triangles are drawn.
#pragma once
#include <cstdint>

#include "physics/cd_geo.h"

// The node colours (AARRGGBB), handed out in this order at the target depth.
constexpr int cd_draw_colour_count = 6;
extern const uint32_t cd_draw_colours[cd_draw_colour_count];

// From `node`, or from the whole tree when null.
void cd_geo_draw_tree(cd_geo_t* geo, const aabb_node_t* node, int target_depth, bool boxes,
                      bool normals);
// Only the leaves whose bounds meet the cube of half size `half` around the world point `centre`.
void cd_geo_draw_tree_box(cd_geo_t* geo, const vec_t& centre, float half, const aabb_node_t* node,
                          int target_depth, bool boxes, bool normals);
