// Segment render slots: the drawable mesh of one road-map edge of any kind, built from the edge
// record and the segment server's templates into render packets, together with what the build
// placed in the segment server for the edge (vegetation, lamps or traffic lights, signs, lane
// arrows, city-block buildings) so that releasing the slot takes all of it back.
//
// The controller owns a fixed array of slots (segment_visual_cache_t: 80 in a game, 128 in the
// editor) and hands them to the edges in view (base_ctrl_e::draw_map). A slot is rebuilt for
// another edge by building over it and given up with release.
//
// Mesh layout: the edge is split into pieces, each drawn from one 65,536-byte block of the
// controller's mesh pool; every piece has the same number of sub-parts (one shader each). Within
// a piece's block the sub-parts follow one another, each with its positions (12 bytes a vertex),
// normals (12), texture coordinates (8) and 16-bit indices. Normals are not unit vectors: the
// builders scale them by the terrain shading factor, which the shaders read as brightness.
//
// 64-bit layout: the per-piece and per-sub-part arrays are arrays of records (pointers, counts,
// packets and shader of one sub-part together) in one allocation, not parallel arrays of 32-bit
// words.
//
// Units: centimetres.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/math.h"
#include "engine/render.h"
#include "road/collision/profile.h"
#include "road/map_records.h"
#include "road/render/aux_segment.h"

class base_ctrl_e;
class client_proc_t;
class seg_server_t;
struct road_map_t;
struct seg_brush_t;
struct seg_prop_instance_t;
struct seg_sign_instance_t;
struct seg_veg_instance_t;

// The index of an edge record within the map's edge array; -1 for a record outside it (a
// template built only as a preview).
int32_t map_edge_index(const road_map_t& map, const map_edge_t& edge);

// The up vector every builder forms its right vector with: normalise(direction x world_up).
extern const vec_t world_up;
// Rotations about world_up by -90, 90, 0 and 180 degrees: the default orientation of the traffic
// lights at cross nodes 0 to 3.
extern const quat_t quarter_turn_quats[4];

// What one slot can hold: prop instances (vegetation, lamps or traffic lights) and signs; further
// ones are refused with a log line.
constexpr int32_t segment_prop_handles = 512;
constexpr int32_t segment_sign_handles = 32;
// Lane-arrow handles: entries 0-2 the lanes at the edge's start node, 3-5 at its end node. The
// owner id kept with a marking is the edge index + entry x segment_arrow_owner_unit.
constexpr int32_t segment_arrow_entries = 6;
constexpr int32_t segment_arrow_owner_unit = 0x1000000;

struct segment_piece_t {
  void* block = nullptr;  // one block of the controller's mesh pool, null when not taken
  map_bounds_t bounds;    // of every vertex of the piece
};

struct segment_subpart_t {
  int32_t vertex_count = 0;  // 0: nothing to draw
  int32_t index_count = 0;
  vec_t* positions = nullptr;
  vec_t* normals = nullptr;
  float* uvs = nullptr;  // two per vertex
  uint16_t* indices = nullptr;
  r_packet_t* vpacket = nullptr;
  r_packet_t* ipacket = nullptr;
  c_item_t* shader = nullptr;  // the segment server's reference, not counted here
  vec_t centre{};              // bounding sphere; radius 0: drawn without a sphere test
  float radius = 0.0f;
  // What the build carved for the sub-part; it never writes more, and a finished build has
  // written exactly this much.
  int32_t vertex_capacity = 0;
  int32_t index_capacity = 0;
};

class segment_visual_t;

// The kind builders a slot dispatches to: city roads, roads, terrain-only roads and junctions
// (forks, crosses, prefabs). Each answers false, before allocating anything, only when the edge
// names no model.
struct segment_builders_t {
  using build_fn = bool (*)(segment_visual_t& slot, base_ctrl_e& controller, map_edge_t& edge,
                            bool preview);
  build_fn city_road;
  build_fn road;
  build_fn terrain_only;
  build_fn prefab;
};
// The slot's own builders (build_city_road, build_road, build_terrain_only, build_prefab).
extern const segment_builders_t segment_kind_builders;

// Finds the slot that holds an edge (where a moved lane arrow's owner lives).
class segment_slot_finder_t {
 public:
  virtual segment_visual_t* slot_of_edge(int32_t edge) = 0;

 protected:
  ~segment_slot_finder_t() = default;
};

// The vertex descriptors of the slots (both named "segment_vpd_vertex"): positions, normals and
// texture coordinates, the second also the shared light colour for shaders without normals. The
// index descriptor is segment_ipd (aux_segment.h).
extern const r_vpd_t segment_vpd_plain;
extern const r_vpd_t segment_vpd_colour;

class segment_visual_t : public segment_slot_t, public segment_index_source_t {
 public:
  segment_visual_t();
  ~segment_visual_t() override;
  segment_visual_t(const segment_visual_t&) = delete;
  segment_visual_t& operator=(const segment_visual_t&) = delete;

  // Builds the mesh of `edge`, a record of the controller's map. A normal build first frees what
  // the slot holds (undoing the previous edge's registrations), then binds the slot to the edge
  // when the kind builder succeeds; a failed one leaves the slot free. A preview build places no
  // signs (the edge's first sign is hidden during the build), binds nothing and registers
  // nothing. Answers the builder's result.
  bool build(base_ctrl_e& controller, map_edge_t& edge, bool preview,
             const segment_builders_t& builders = segment_kind_builders);
  // Queues every sub-part with vertices of the pieces that meet `view` (null: every piece); a
  // sub-part with a bounding sphere only when the host sees the sphere. `proc` gives the lights.
  void draw(const map_bounds_t* view, client_proc_t* proc);
  // The slot's in-use flag and, when bound, the visible byte of its props and signs.
  void set_visible(base_ctrl_e& controller, bool visible);
  // free_mesh, then the slot holds no edge.
  void release(base_ctrl_e& controller);
  // Gives the blocks, packets and arrays back and, when the slot is bound, takes back what the
  // build registered for its edge: props, signs (sign_released first), the dock (dock_released),
  // the city-block buildings and the lane arrows (rewriting the handle of an arrow moved into a
  // freed place in its owner's slot). The slot stays bound.
  void free_mesh(base_ctrl_e& controller);

  // The kind builders (road/render/segment_kinds.cpp).
  bool build_city_road(base_ctrl_e& controller, map_edge_t& edge, bool preview);
  bool build_road(base_ctrl_e& controller, map_edge_t& edge);
  bool build_terrain_only(base_ctrl_e& controller, map_edge_t& edge);
  bool build_prefab(base_ctrl_e& controller, map_edge_t& edge, bool preview);
  // The sign instances of a road or city-road edge: its consecutive sign records from its first
  // sign, placed along the curve (city roads: along the straight line) through the controller.
  void place_edge_signs(base_ctrl_e& controller, map_edge_t& edge, int32_t road_name,
                        const vec_t& start, const vec_t& start_tangent, const vec_t& end,
                        const vec_t& end_tangent);

  // --- for the kind builders ---------------------------------------------------------------
  // One allocation for `pieces` pieces of `subparts` sub-parts each (all empty); false (logged)
  // for bad counts or refused memory.
  bool allocate_arrays(int32_t pieces, int32_t subparts);
  // Sub-part `index` of piece `piece`, null outside the arrays.
  segment_subpart_t* subpart(int32_t piece, int32_t index);
  const segment_subpart_t* subpart_at(int32_t flat) const;
  // A block of the controller's mesh pool for the piece, kept in the piece; null when refused.
  void* take_vertex_block(base_ctrl_e& controller, int32_t piece);
  // The vertex packet (plain or colour descriptor) and the index packet of a sub-part, carrying
  // the slot and the sub-part's flat index; false (logged) when packets are refused.
  bool make_packets(int32_t piece, int32_t index, bool colour);
  // Keeps a placed prop or sign; false (logged) past 512 props or 32 signs: the caller gives the
  // instance back.
  bool hold_prop(seg_prop_instance_t* instance);
  bool hold_sign(seg_sign_instance_t* instance);
  // A vegetation instance held by the slot; none in a preview (nothing would take it back) or past
  // the 512 props.
  seg_veg_instance_t* place_vegetation(seg_server_t& server, int32_t model, const vec_t& position,
                                       const vec_t& normal, int32_t rotation);
  // The edge is a loading dock: tells the controller (dock_built), and the release tells it again.
  void announce_dock(base_ctrl_e& controller, map_edge_t& edge);
  // A reference on the buildings of city block `block` (a normal city-road build takes those of
  // its left and right blocks; the release drops the references of the blocks its edge names).
  void take_city_block(base_ctrl_e& controller, int32_t block);
  bool previewing() const { return previewing_; }

  // segment_index_source_t: the index packets of the sub-parts.
  const uint16_t* packet_indices(int32_t subpart) const override;
  int32_t packet_index_count(int32_t subpart) const override;

  int32_t subpart_count = 0;  // per piece
  // Terrain shader map of a build (in the segment server's scratch, valid during a build only).
  int32_t terrain_shader_count = 0;
  int32_t* terrain_subparts = nullptr;
  int32_t* terrain_vertex_counts = nullptr;
  void* arrays = nullptr;  // one allocation: pieces, then sub-parts; null when nothing is built
  segment_piece_t* pieces = nullptr;
  segment_subpart_t* subparts = nullptr;  // piece p, sub-part j at p x subpart_count + j
  seg_prop_instance_t* props[segment_prop_handles] = {};
  int32_t prop_count = 0;
  int32_t arrow_handles[segment_arrow_entries] = {-1, -1, -1, -1, -1, -1};
  seg_sign_instance_t* signs[segment_sign_handles] = {};
  int32_t sign_count = 0;
  vec_t* terrain_grids[4] = {};  // left positions, left normals, right positions, right normals
  randomizer_t random;           // seeded with the edge index at every normal build
  const seg_brush_t* brushes[4] = {};
  segment_slot_finder_t* finder = nullptr;  // the slot's siblings, null for a lone slot

 private:
  void drop_registrations(base_ctrl_e& controller);
  void rewrite_moved_arrow(base_ctrl_e& controller, int32_t owner, int32_t handle);

  bool previewing_ = false;
  bool dock_announced_ = false;
};

// The render slots of one controller, answering its render-slot service calls. The meshes live in
// the controller's mesh pool: the cache goes (or release_all runs) before the controller's pools.
class segment_visual_cache_t final : public segment_slot_finder_t {
 public:
  explicit segment_visual_cache_t(base_ctrl_e& controller);
  ~segment_visual_cache_t();
  segment_visual_cache_t(const segment_visual_cache_t&) = delete;
  segment_visual_cache_t& operator=(const segment_visual_cache_t&) = delete;

  bool build(int32_t slot, int32_t edge);
  void release(int32_t slot);
  void set_active(int32_t slot, bool active);
  void draw(int32_t slot, const map_bounds_t& view);
  void release_all();
  // The controller moved in memory.
  void bind(base_ctrl_e& controller) { controller_ = &controller; }
  // Builders other than the slot's own (tests); null restores them.
  void set_builders(const segment_builders_t* builders) {
    builders_ = builders ? builders : &segment_kind_builders;
  }

  segment_visual_t* slot(int32_t index);
  int32_t count() const { return count_; }
  segment_visual_t* slot_of_edge(int32_t edge) override;
  client_proc_t* drawing_proc = nullptr;

 private:
  base_ctrl_e* controller_;
  const segment_builders_t* builders_ = &segment_kind_builders;
  segment_visual_t* slots_ = nullptr;
  int32_t count_ = 0;
};
