// The game frame's collide callbacks for physics queries (ray traces, move tests, decal
// placement). Each decides from the owner references of the two geometries (their owner codes,
// physics/cd_geo.h) whether the query treats geometry b as an obstacle: 0 ignore, 1 report without
// blocking, 2 block. a is the moving geometry and may be null (rays and box queries).
#pragma once
#include <cstdint>

class cd_geo_t;

// The player's truck: passes through trailers, reports sign boxes, blocks on the rest.
int collide_cb_by_group(void* user, cd_geo_t* a, cd_geo_t* b);
// `filter` is a cd_filter_t: asks it about b's owner entity; a non-zero verdict blocks. b without
// an owner (or whose owner entity cannot be had) blocks; sign boxes are ignored. Entities keep one
// flag word, so the filter is asked with a second flag word of 0: a rule with a non-zero second
// mask never matches here, which is logged once per filter.
int collide_cb_by_filter(void* filter, cd_geo_t* a, cd_geo_t* b);
// Ignores sign boxes, blocks on everything else (geometries without an owner included).
int collide_cb_skip_marked(void* user, cd_geo_t* a, cd_geo_t* b);
// With user data given ignores everything; otherwise blocks only on the ground (and on
// geometries without an owner).
int collide_cb_ground_only(void* user, cd_geo_t* a, cd_geo_t* b);
