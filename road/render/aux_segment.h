// Aux-segment meshes: the drawn strip of one aux edge (wires, fences, kerbs). The aux model's
// cross-section template is repeated along the edge's smooth curve, one segment per step length
// (the template's extent along z), into one block of the controller's 65,536-byte mesh pool, and
// handed to the renderer as a vertex packet and an index packet.
//
// Block layout for V vertices and I indices: positions (12 V bytes), normals (12 V), texture
// coordinates (8 V), indices (2 I). A mesh is built only when 32 V + 2 I is below 65,536, which
// also keeps every 16-bit index valid.
//
// Units: centimetres.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "engine/render.h"
#include "road/map_records.h"
#include "road/road.h"  // env_light_colour

class base_ctrl_e;
class client_proc_t;

// The accessor of the shared colour slot of every segment vertex descriptor: &env_light_colour.
const void* vpd_light_colour(r_packet_t* packet);

// Drops the owner's reference on a packet (giving it back at zero) and forgets it.
void segment_drop_packet(r_packet_t*& packet);

// What an index packet of "segment_ipd" reads: the owner of the packet (its user pointer, as this
// type) answers the indices and their count of the sub-part given by the packet's user index.
class segment_index_source_t {
 public:
  virtual const uint16_t* packet_indices(int32_t subpart) const = 0;
  virtual int32_t packet_index_count(int32_t subpart) const = 0;

 protected:
  ~segment_index_source_t() = default;
};

constexpr int32_t aux_mesh_block_bytes = 65536;
constexpr int32_t aux_vertex_bytes = 32;  // position, normal, texture coordinate
constexpr int32_t aux_index_bytes = 2;

class aux_segment_visual_t : public segment_index_source_t {
 public:
  aux_segment_visual_t() = default;
  aux_segment_visual_t(const aux_segment_visual_t&) = delete;
  aux_segment_visual_t& operator=(const aux_segment_visual_t&) = delete;

  // Frees what the slot holds, then builds the mesh of aux edge `aux_edge` of the controller's
  // map. False, with nothing allocated, for a model of -1, a bad record (logged) or a mesh that
  // would not fit one block.
  bool build(base_ctrl_e& controller, int32_t aux_edge);
  // Queues one prototype of the mesh; `proc` supplies the light list (null: none).
  void draw(const map_bounds_t& view, client_proc_t* proc);
  // Returns the block to the pool and drops the slot's references on its packets.
  void free_mesh(base_ctrl_e& controller);
  // free_mesh, then the slot holds no aux edge.
  void release(base_ctrl_e& controller);
  // Grows `bounds` by every vertex position; answers the vertex count.
  int32_t update_bounds(map_bounds_t& bounds) const;

  // One sub-part: the whole mesh.
  const uint16_t* packet_indices(int32_t) const override { return indices; }
  int32_t packet_index_count(int32_t) const override { return index_count; }

  void* block = nullptr;
  int32_t vertex_count = 0;
  vec_t* positions = nullptr;
  vec_t* normals = nullptr;
  float* uvs = nullptr;  // two per vertex
  int32_t index_count = 0;
  uint16_t* indices = nullptr;
  vec_t origin{};
  c_item_t* shader = nullptr;  // the segment server's reference, not counted here
  r_packet_t* ipacket = nullptr;
  r_packet_t* vpacket = nullptr;
  int32_t aux_edge = -1;  // the in-use flag and LRU node are the controller's (road_slot_t)
};

// Vertex descriptors of the aux meshes: with normals (shaders lit through normals) and with the
// shared light colour; the index descriptor "segment_ipd" of every segment mesh (aux meshes and
// render slots), whose packets carry their segment_index_source_t as user pointer.
extern const r_vpd_t aux_segment_vpd_normals;
extern const r_vpd_t aux_segment_vpd_colour;
extern const r_ipd_t segment_ipd;

// The aux slot array of one controller, answering the controller's aux-slot service calls. Its
// meshes live in the controller's mesh pool: the cache goes (or release_all runs) before the
// controller's pools do.
class aux_segment_cache_t {
 public:
  explicit aux_segment_cache_t(base_ctrl_e& controller);
  ~aux_segment_cache_t();
  aux_segment_cache_t(const aux_segment_cache_t&) = delete;
  aux_segment_cache_t& operator=(const aux_segment_cache_t&) = delete;

  bool build(int32_t slot, int32_t aux_edge);
  void release(int32_t slot);
  void draw(int32_t slot, const map_bounds_t& view);
  // Releases every slot (before the controller's pool goes away).
  void release_all();
  // The controller moved in memory.
  void bind(base_ctrl_e& controller) { controller_ = &controller; }

  aux_segment_visual_t* slot(int32_t index);
  int32_t count() const { return count_; }
  client_proc_t* drawing_proc = nullptr;

 private:
  base_ctrl_e* controller_;
  aux_segment_visual_t* slots_ = nullptr;
  int32_t count_ = 0;
};
