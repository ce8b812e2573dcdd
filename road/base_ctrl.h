// base_ctrl_e: the common base of the controllers that own a road map (the game's and the
// editor's). Never registered by itself. It keeps the road map, the segment server, the spatial
// index with the render and aux slot caches, the lists of active misc items and the start
// position; it loads and saves the map, animates movers each frame and offers the hooks through
// which the derived controllers specialise map building.
//
// Building, drawing and releasing the meshes of a slot, and the segment server's run-time model
// instances, are reached through road_view_services_t: the controller decides which edge holds
// which slot and when; the services do the work. A controller without services logs each missing
// service once and builds nothing.
//
// Units: centimetres, seconds.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/math.h"
#include "frame/frame.h"
#include "road/map_file.h"
#include "road/spatial_index.h"

class seg_server_t;
class cd_geo_t;
struct qsm_t;
struct seg_sign_instance_t;
struct seg_road_def_t;
struct seg_prefab_def_t;

// Per-slot work that the controller hands out. Slots are numbered 0 .. count-1 in each of the two
// caches (render slots for edges, aux slots for aux edges).
class road_view_services_t {
 public:
  virtual ~road_view_services_t() = default;

  // Render slots. build answers whether a mesh was built; the edge holds the slot either way.
  virtual bool build_segment(int32_t slot, int32_t edge) = 0;
  virtual void release_segment(int32_t slot) = 0;
  virtual void set_segment_active(int32_t slot, bool active) = 0;
  virtual void draw_segment(int32_t slot, const map_bounds_t& view) = 0;
  // Aux slots. A failed build leaves the aux edge without the slot.
  virtual bool build_aux_segment(int32_t slot, int32_t aux_edge) = 0;
  virtual void release_aux_segment(int32_t slot) = 0;
  virtual void draw_aux_segment(int32_t slot, const map_bounds_t& view) = 0;

  // The segment server's model instances.
  virtual void advance_models(float dt) = 0;
  virtual void clear_instances() = 0;
  // Free items that left the view slab (see seg_server_t::expire_free_items).
  virtual void expire_free_items(const map_bounds_t& view) = 0;
  virtual void show_free_item(int32_t index) = 0;
  virtual void hide_free_item(int32_t index) = 0;
  // A model instance for a mover (null when none can be had), its removal, and its placement;
  // placing also moves the sound of the mover's model, when it has one.
  virtual void* add_mover(int32_t model, int32_t look) = 0;
  virtual void remove_mover(void* instance) = 0;
  virtual void set_mover_rotation(void* instance, const quat_t& rotation) = 0;
  virtual void set_mover_position(void* instance, const vec_t& position) = 0;
};

// One entry of a slot cache.
struct road_slot_t {
  int32_t item = -1;  // edge (render slots) or aux edge (aux slots) held, -1 none
  bool in_use = false;
  // Render slots: the build succeeded, so segment_built ran and segment_released will. A slot
  // whose build failed still holds its edge (it is not built again every frame) but calls neither.
  bool built = false;
  vptrlist_t::node_t* node = nullptr;  // the slot's node in its LRU list, null until first taken
};

// Slot counts of the two controllers.
constexpr int32_t game_visual_slots = 80;
constexpr int32_t game_aux_slots = 64;
constexpr int32_t editor_visual_slots = 128;
constexpr int32_t editor_aux_slots = 128;

// Item lists of the controller.
enum base_ctrl_list_t : int {
  ctrl_list_sky_swaps,
  ctrl_list_stations,
  ctrl_list_cut_planes,
  ctrl_list_movers,
  ctrl_list_no_weather,
  ctrl_misc_list_count,
};

class base_ctrl_e : public object_e {
 public:
  base_ctrl_e();
  ~base_ctrl_e() override;

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Hooks (base behaviour in the comment).
  virtual int load_map(const char* path, const vec_t* offset);      // bytes read or -1
  virtual int save_map(const char* path);                           // bytes written or -1
  virtual void segment_built(map_edge_t& edge, int32_t index);      // nothing
  virtual void segment_released(map_edge_t& edge, int32_t index);   // nothing
  virtual int32_t add_sign(map_edge_t& edge);                       // -1
  virtual void remove_sign(map_edge_t& edge, int32_t sign);         // nothing
  virtual int32_t add_city_block(map_edge_t& edge, uint8_t right);  // -1
  virtual void remove_city_block(map_edge_t& edge, uint8_t right);  // nothing
  virtual void dock_built(map_edge_t& edge);                        // nothing
  virtual void dock_released(map_edge_t& edge);                     // nothing
  // The start position and the identity rotation.
  virtual void get_start_pose(vec_t& position, quat_t& rotation);
  virtual void get_camera_pos(vec_t& position);
  // A sign instance placed by a render slot: no loose box attached.
  virtual void sign_placed(seg_sign_instance_t& instance);
  // A sign instance about to be removed: an attached box is let go.
  virtual void sign_released(seg_sign_instance_t& instance);
  virtual int32_t get_geo_owner(int32_t feature);  // -1
  virtual cd_geo_t* get_road_geo();                // the road collision geometry; null
  virtual bool get_ground_point(const vec_t& position, vec_t& out);  // false
  virtual void place_headquarters(map_misc_item_t& item);            // nothing
  virtual void clear_headquarters();                                 // nothing
  // Appends the item to the active movers, keeps the list node in it and forgets its instance.
  virtual void activate_mover(map_misc_item_t& item);
  // Forks, crosses and prefabs: the segment server's template of the edge's model; else null.
  virtual const seg_prefab_def_t* get_edge_def(const map_edge_t& edge, int variant);

  // Records. Each answers the new (or found) index, or -1 when memory is refused.
  int32_t add_node(const vec_t& position);      // an existing node within sqrt(0.1) is reused
  int32_t add_aux_node(const vec_t& position);  // likewise
  int32_t new_edge();
  int32_t new_aux_edge();
  int32_t new_sign();
  int32_t new_city_block();
  int32_t new_free_item();
  int32_t new_misc_item();
  int32_t new_stamp_group();  // four records; the first one's index
  // Roads: the road template of the edge's model; city roads: the city-road template; else null.
  const seg_road_def_t* get_road_def(const map_edge_t* edge) const;

  // Sign boards (road/render/sign_boards.cpp). place_sign makes a sign instance of the record's
  // model at the pose, fills its boards (board 0 the road name given, board 1 the road ahead on
  // the sign's side, the arrows, directions and texts of the record) and hands it to sign_placed;
  // null when the segment server cannot place it (logged).
  seg_sign_instance_t* place_sign(const vec_t& position, const quat_t& rotation, int32_t edge,
                                  int32_t sign, int32_t road_name);
  // The road name index of the road beyond the next junction along the edge (forward: through
  // its end node), or -1: no junction ahead, a node the junction does not list, or a walk longer
  // than the map has edges (logged).
  int32_t road_name_ahead(int32_t edge, bool forward) const;
  // Board views 110 (road names; kinds -1 none, 0 shield, 1 plain), 100 (directions 0-4) and
  // `view` (texts of the sign-text table, -1 one space) of each board the sign has.
  void set_board_road_names(c_item_t* const* boards, int32_t* kinds, int32_t name0, int32_t name1,
                            int32_t name2) const;
  void set_board_directions(c_item_t* const* boards, uint32_t d0, uint32_t d1, uint32_t d2) const;
  void set_board_texts(c_item_t* const* boards, int view, int32_t t0, int32_t t1, int32_t t2) const;

  // Releases the slots and empties the map; the index is rebuilt by the next build.
  void clear_map();
  void animate_movers(float dt);

  // Map drawing and the index (road/spatial_index.cpp).
  bool build_spatial_index();
  // The per-view update and draw. A mirror pass walks and draws but expires, deactivates and
  // unlists nothing.
  void draw_map(const map_bounds_t& view, bool mirror_pass = false);
  bool update_visible_items(const aabb_node_t* node, const map_bounds_t& view);
  vptrlist_t::node_t* take_segment_slot(int32_t& slot);
  vptrlist_t::node_t* take_aux_segment_slot(int32_t& slot);

  // Sets the slot counts and allocates the slot arrays (derived constructors). False with a log
  // line for counts below 1 or when memory is refused.
  bool set_slot_counts(int32_t visual, int32_t aux);
  void set_services(road_view_services_t* services) { services_ = services; }

  int32_t visual_slot_count = 0;
  int32_t aux_slot_count = 0;
  road_slot_t* visual_slots = nullptr;
  road_slot_t* aux_slots = nullptr;
  seg_server_t* server = nullptr;  // created by the derived constructor; freed at destroy 10

  // Pools lent to the mesh builders: 65,536-byte and 4,096-byte blocks, 16 a chunk.
  bmem_manager& mesh_pool() { return pools_->mesh; }
  bmem_manager& small_pool() { return pools_->small; }

  vptrlist_t lists[ctrl_misc_list_count];  // elements are misc item indices
  vptrlist_t visual_lru;                   // elements are slot indices, most recent first
  vptrlist_t aux_lru;

  road_map_t map;
  void* semaphore_table = nullptr;  // the game controller's semaphore states (mem_sys_alloc)
  spatial_index_t index;
  uint8_t night = 0;
  vec_t camera_pos{};

 protected:
  road_view_services_t* services();

 private:
  struct pools_t {
    bmem_manager mesh;
    bmem_manager small;
    bmem_manager list_nodes;
  };
  void release_all_slots();
  void empty_misc_lists();
  void release_visual_slot(int32_t slot);
  void release_aux_slot(int32_t slot);
  vptrlist_t::node_t* take_slot(road_slot_t* slots, int32_t count, vptrlist_t& lru, int32_t& slot);
  void update_leaf_key(uint32_t key, const map_bounds_t& view);
  bool hidden_by_cut_planes(const vec_t& a, const vec_t& b);
  void show_edge(int32_t index);
  void show_aux_edge(int32_t index);
  void show_misc_item(int32_t index);

  // Kept out of the object so that a move of the entity leaves the lists' pool pointers valid.
  pools_t* pools_ = nullptr;
  road_view_services_t* services_ = nullptr;
  road_view_services_t* missing_services_ = nullptr;  // says once per service that none was given
  bool noise_acquired_ = false;
};

// The light callback of every lit model of the segment server and the controllers: the lights of
// the drawing process (a client process), null without one.
void* model_light_callback(void* process, qsm_t* model);

// Cut-plane band and side of a point for a cut-plane misc item (lines in vector[0..2] as
// (x coefficient, z coefficient, constant)): -1 outside the band, else 0 or 1.
int cut_plane_side(const map_misc_item_t& plane, const vec_t& point);
