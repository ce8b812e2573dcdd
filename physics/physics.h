// Collision and physics: the public header, the one header of physics/ that other folders
// include. It offers the collision geometries (cd_geo_t with its box, mesh and compound kinds, and
// the base that other folders derive their own geometries from), bounding-volume trees, V-Clip
// closest-feature queries over convex polyhedra, the collision filter (cd_filter_t), rigid
// bodies, the contact interface of physical entities (phys_listener_t), the physics process
// (physproc_t: fixed steps, ray, sweep and box queries) and its debug drawing.
//
// Units: centimetres, seconds, y up, forward -z (engine/math.h states the math conventions).
// Geometries (cd_geo_t and its kinds) keep their data relative to their position with
// world-aligned axes; trees are flat blocks of five-axis nodes built by aabb_tree_t and walked
// by cd_bv_query_t; cd_filter_t decides which entities a query treats as obstacles.
#pragma once
#include "physics/bvtree.h"
#include "physics/cd_filter.h"
#include "physics/cd_geo.h"
#include "physics/cd_geo_box.h"
#include "physics/cd_geo_compound.h"
#include "physics/cd_geo_mesh.h"
#include "physics/debug_draw.h"
#include "physics/geo_query.h"
#include "physics/hit_list.h"
#include "physics/phys_listener.h"
#include "physics/phys_query.h"
#include "physics/physproc.h"
#include "physics/polyhedron.h"
#include "physics/primitives.h"
#include "physics/rigid_body.h"
#include "physics/vclip.h"
