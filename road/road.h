// The road network's public face, the one header of road/ that other folders include. It offers
// - the class row of "game.ctrl" (game_ctrl_e, a game session's controller: map, segment server,
//   road collision, week clock, traffic lights, lanes, stations, music) for the module's
//   registration table;
// - the road map records and the road map file (road/map_records.h, road/map_file.h);
// - the game controller itself for the vehicles and the traffic, which ask it for the clock, the
//   start pose, road and semaphore queries and the car services of their lanes.
//
// Shared: road/game_ctrl/game_ctrl.h
// Shared: road/game_ctrl/neighbour_records.h  a traffic car and a hired driver's route steps
// Shared: road/segserver/seg_project.h  clipping of polygons against axis planes (decals)
// Shared: road/base_ctrl.h  the controller base that the map editor derives from
// Shared: road/render/slot_services.h  render and aux slots of a controller (the editor's too)
// Shared: road/render/segment_visual.h  one render slot (the editor builds previews in its own)
// Shared: road/render/aux_segment.h  one aux slot
// Shared: road/segserver/seg_server.h  the segment server's tables (models, cities, instances)
// Shared: road/segserver/seg_prefab.h  junction templates (node and curve counts)
//
// Units: centimetres, y up, the horizontal plane spanned by x and z. Records refer to each other
// by index into the arrays of road_map_t; -1 means none. Road item keys of the spatial index:
// edge i is i, free item i is 500,000,000 + i, aux edge i is 1,000,000,000 + i, misc item i is
// 2,000,000,000 + i.
#pragma once

#include "road/map_file.h"
#include "road/map_records.h"

struct module_class_t;  // frame/registry.h

// The row of "game.ctrl", kind 0.
extern const module_class_t game_ctrl_class;

// The packed vertex colour (0xAABBGGRR) of the render segments whose shaders take no normals: the
// environment's sky colour, written by its light update (opaque white until the first).
extern uint32_t env_light_colour;

// Module-wide state of the road network as a fresh load of the module has it; the module calls
// this when it is registered (a host may register it again without unloading it). The terrain
// noise warns again about a read without its tables.
void road_module_reset();

constexpr uint32_t road_key_free_item = 500000000u;
constexpr uint32_t road_key_aux_edge = 1000000000u;
constexpr uint32_t road_key_misc_item = 2000000000u;
