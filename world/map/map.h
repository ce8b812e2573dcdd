// The compiled world map "world.map" (map_e) and the world sky "world.sky" (world_sky_e).
//
// A map folder (its `path` property) holds meshes split into sub-meshes, lightmaps or vertex
// colours, a view tree, a texture list and a grid of collision sectors (world/map/map_items.h
// tells the files). map_e streams mesh files in as rows when drawing or collision needs them and
// out again 10 s after their last use (checked every 10 s), walks the view tree from the camera
// each frame to queue the visible sub-meshes, and owns the collision geometry of the map
// (world/map/map_collision.h). The sky is a map_e without view tree and collision that keeps its
// meshes and is drawn around the camera, first, by the world process.
//
// Units: centimetres, seconds of the world process's clock. Init at level -10, destroy at 0.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/render.h"
#include "frame/frame.h"

class cd_geo_map_t;
struct gdata_mesh_t;
struct map_sphere_node_t;

constexpr size_t map_path_size = 64;

// The base of world-geometry entities: a placed object with the folder of its compiled map.
class world_base_e : public object_e {
 public:
  world_base_e();
  ~world_base_e() override;
  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;

  static const evalue_def_t evalue_table;  // "path"
  char path[map_path_size] = {};
};

struct map_mesh_ref_t {
  int16_t mesh;
  int16_t sub_mesh;
};

struct map_mesh_row_t {
  float last_use;
  c_item_t* mesh;
  c_item_t* lightmap;
  r_packet_t** vertex_packets;
  r_packet_t** index_packets;
  uint32_t packet_count;  // sub-meshes the packet arrays hold
  int32_t users;
  uint8_t flags;  // map_row_loaded
};
constexpr uint8_t map_row_loaded = 0x1;

class map_e : public world_base_e {
 public:
  map_e();
  ~map_e() override;
  const char* get_class_name() { return "world.map"; }

  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void precache() override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  virtual void draw_vtree_node(const map_sphere_node_t* node);
  virtual void queue_mesh(uint32_t i, gdata_mesh_t* mesh, c_item_t* shader,
                          r_packet_t** vertex_packets, r_packet_t** index_packets);
  virtual void draw_visible();

  // Makes a row loaded or refreshes its last use; null for an index outside the rows. A row that
  // cannot be loaded comes back unloaded (and the process is asked to shut down).
  map_mesh_row_t* load_mesh_row(uint32_t index);
  void unload_mesh_row(uint32_t index);
  // A use of a row's items: users + 1 (acquiring mesh and lightmap at the first); false when the
  // mesh cannot be acquired. Give it back with release_row.
  bool hold_row(map_mesh_row_t& row);
  void release_row(map_mesh_row_t& row);
  // The sub-mesh record of a reference of a loaded row, or null.
  gdata_mesh_t* sub_mesh(uint32_t reference);
  // The world process's clock, seconds.
  float now() const;

  c_item_t* view_tree = nullptr;
  float unload_countdown = 10.0f;
  float last_load_time = -1.0f;
  bool unload_enabled = true;
  float unload_delay = 10.0f;
  cd_geo_map_t* collision = nullptr;
  map_mesh_ref_t* references = nullptr;
  map_mesh_row_t* rows = nullptr;
  uint32_t mesh_count = 0;
  uint32_t reference_count = 0;
  uint32_t loaded_bytes = 0;
  uint32_t loaded_items = 0;
  uint32_t frame_counter = 0;
  map_e* self = this;  // the one self-pointer that mem_move fixes

 protected:
  // Reads mesh.dat: rows and references. False (logged) when it cannot be read.
  bool read_directory();
  void free_rows();
  bool check_view_tree();
  void draw_sub_mesh(uint32_t sub, gdata_mesh_t* mesh, map_mesh_row_t& row);
  // Asks the entity's process to end the session.
  void shut_down();
};

class world_sky_e : public map_e {
 public:
  world_sky_e();
  ~world_sky_e() override;
  const char* get_class_name() { return "world.sky"; }

  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
};
