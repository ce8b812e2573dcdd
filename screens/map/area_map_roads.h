// The road bands and point markers of the area map: the edges of the road map inside a five-axis
// box turned into flat coloured quads seen from above (in chunks of at most 2461 vertices and
// indices, drawn with one record each) and into markers (road numbers, services, dealers,
// traders, hazards) that the area map's label pass puts icons and texts on.
//
// What the build reads of the road map, the segment server and the economy comes through
// area_map_source_t, so that the session's controller and a test's fixture map serve alike.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/math_types.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

constexpr int area_map_chunk_limit = 2461;  // vertices and indices per chunk
constexpr uint32_t area_map_first_free_item = 500000000u;

// Marker kinds.
enum area_map_marker_kind_t : int32_t {
  area_marker_highway = 0,  // a road number whose name begins with 'I' (set by the label pass)
  area_marker_road_number = 1,
  area_marker_fuel = 2,
  area_marker_service = 3,
  area_marker_unload = 4,  // the job's target (drawn by the label pass, never listed)
  area_marker_hazard = 5,
  area_marker_dealer = 6,
  area_marker_trader = 7,
};

// Band colours (vertex colours: red in the lowest byte, alpha in the highest).
constexpr uint32_t area_map_close_up_colour = 0xFFFFFFFFu;
constexpr uint32_t area_map_unnamed_colour = 0x2FFFFFFFu;
constexpr uint32_t area_map_highway_colour = 0xFF2198F9u;
constexpr uint32_t area_map_named_colour = 0xFFCFCFCFu;

// Band half-widths (cm).
constexpr float area_map_close_up_width = 2000.0f;
constexpr float area_map_overview_width = 10000.0f;

struct area_map_chunk_t {
  vec_t positions[area_map_chunk_limit];
  float uvs[2 * area_map_chunk_limit];
  uint16_t indices[area_map_chunk_limit];
  uint32_t colours[area_map_chunk_limit];
  int32_t index_count;
  int32_t vertex_count;
};

struct area_map_marker_t {
  vec_t position;
  int32_t kind;   // area_map_marker_kind_t
  int32_t index;  // road-name index (kinds 0, 1), trader index (kind 7)
};

// What the build reads. Indices outside a table answer "none" (null, -1 or false).
class area_map_source_t {
 public:
  virtual const road_map_t* road_map() = 0;
  // The root of the road map's spatial index; null without one.
  virtual const aabb_node_t* index_root() = 0;
  // The junction definition of a fork, cross or prefab edge (null for roads and city roads);
  // `hazard` tells whether a road hazard shows a variant other than its first.
  virtual const seg_prefab_def_t* edge_def(const map_edge_t& edge, bool& hazard) = 0;
  virtual int32_t city_count() = 0;
  virtual const seg_city_rect_t* city(int32_t index) = 0;
  // A road name of the segment server's table, null outside it.
  virtual const char* road_name(int32_t index) = 0;
  virtual bool dealer_visited(int32_t dealer) = 0;
  virtual int32_t trader_count() = 0;
  // For the labels: the display name of a city, the icon shader of a trader (null: none) and the
  // target of the player's current job (false without a job).
  virtual const char* city_name(int32_t index) = 0;
  virtual const char* trader_icon(int32_t index) = 0;
  virtual bool job_target(vec_t& target) = 0;

 protected:
  ~area_map_source_t() = default;
};

// The chunk and marker lists with their pools, and the pool of the leaves a build collects.
// Lives inside the area map; after the host moved it, moved() fixes the lists' pool pointers.
struct area_map_lists_t {
  area_map_lists_t();
  ~area_map_lists_t();
  area_map_lists_t(const area_map_lists_t&) = delete;
  area_map_lists_t& operator=(const area_map_lists_t&) = delete;

  void moved(ptrdiff_t delta);
  void clear();

  bmem_manager chunk_pool;   // one chunk a block
  bmem_manager marker_pool;  // eight markers a block
  bmem_manager leaf_pool;    // sixteen leaf entries a block
  vdatalist_t chunks;        // area_map_chunk_t
  vdatalist_t markers;       // area_map_marker_t
};

// Overview colour of a node's road name (-1 or a name outside the table: the faint colour).
uint32_t area_map_name_colour(area_map_source_t& source, int32_t road_name);

// Rebuilds the bands and markers of every edge whose leaf of the spatial index meets the box.
// Answers the number of edges built (an edge listed in several leaves counts once per leaf).
// `width_scale` shrinks the bands' width (an overview seen from lower than the wide map's height
// keeps the roads as wide on the screen).
int area_map_build_roads(area_map_source_t& source, const map_bounds_t& box, bool close_up,
                         area_map_lists_t& lists, float width_scale = 1.0f);

// The five-axis box between two corner points (the diagonal axes from the halved corners).
map_bounds_t area_map_box(const vec_t& lo, const vec_t& hi);
