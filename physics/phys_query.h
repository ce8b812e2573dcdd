// The physics query API: ray traces, move tests, box queries, filing of geometries and the
// process's collide callback, all on a given physics process.
//
// Rays and move tests answer with a record of one hit list shared by the whole module: the
// returned pointer is valid until the next phys_trace_ray or phys_move_test from anywhere, so a
// caller that needs it after a further API call copies it first. A blocked ray answers its
// blocking hit; an unblocked ray with report-only hits answers the farthest of them (tell them
// apart through the geometry's owner); nothing hit answers null.
#pragma once
#include <cstdint>

#include "physics/hit_list.h"
#include "physics/physproc.h"

class vptrlist_t;

// The segment first -> last. `exclusions` (u16 material ids, 0xffff back faces, 0xfffe front
// faces) and `user` reach every geometry's segment test. A null callback record means the
// process's own.
const cd_hit_t* phys_trace_ray(physproc_t* proc, const vec_t& first, const vec_t& last,
                               const phys_collide_cb_t* callback, const uint16_t* exclusions,
                               int exclusion_count, int32_t user);
// Sweeps `mover` from one pose to another without moving it; `reached` (may be null) receives the
// pose reached. Step length (cm) and step angle (degrees) bound the sub-steps.
const cd_hit_t* phys_move_test(physproc_t* proc, const phys_pose_t& from, const phys_pose_t& to,
                               cd_geo_t* mover, float step_length, float step_angle,
                               const phys_collide_cb_t* callback, phys_pose_t* reached);
// Appends to `out` every geometry near the box of the two corners that the callback accepts;
// answers whether this query found anything (entries already in the list do not count).
bool phys_query_box(physproc_t* proc, const vec_t& a, const vec_t& b, vptrlist_t* out,
                    const phys_collide_cb_t* callback);
bool phys_insert_geom(physproc_t* proc, cd_geo_t* geo);
void phys_remove_geom(physproc_t* proc, cd_geo_t* geo);
void phys_update_geom(physproc_t* proc, cd_geo_t* geo);
void phys_set_collide_callback(physproc_t* proc, const phys_collide_cb_t& record);

// The module's shared hit list (read by tests).
const cd_hit_list_t& phys_api_hits();
