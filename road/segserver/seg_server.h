// The segment server: every template the road network is built from (roads, city roads, railings,
// aux models, prefabs, profiles, signs, vegetation, city blocks, free items, traffic lights,
// traders, brushes, cities, skies) with their lookup tables, read from the definition files under
// "/defs/seg_server/" and kept in one memory block sized by a counting pass over the same loaders.
// Only the meshes copied out of models get allocations of their own.
//
// While a map is shown it also keeps what is placed from the templates (seg_instances.h):
// vegetation, signs with their board windows, traffic lights and their lamp states, street lamps
// with their ground decals, movers, road-marking arrows, the free items in view and the
// headquarters, and draws them each frame (draw_props, draw_city_blocks, draw_free_items_game).
//
// Layout on this 64-bit build: resource references and mesh arrays are pointers (8 bytes); every
// table of the block starts on an 8-byte boundary, so each table's size is rounded up to 8. With
// every count 0 the block is seg_block_fixed_bytes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/host_types.h"
#include "engine/math.h"
#include "engine/qsm.h"
#include "engine/render.h"
#include "road/segserver/seg_instances.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_project.h"

class def_obj_t;
struct map_bounds_t;
struct map_city_block_t;
struct map_free_item_t;
struct seg_city_block_t;  // city-block building instance (seg_city.h)

constexpr const char* seg_notfound_shader = "/specials/notfound.shd";
constexpr const char* seg_defs_dir = "/defs/seg_server/";

// Sizes of names, terminator included.
constexpr int seg_path_size = 64;
constexpr int seg_name32 = 32;
constexpr int seg_name16 = 16;
constexpr int seg_name8 = 8;

constexpr int seg_profile_heights = 32;
constexpr int seg_ter_trans_steps = 14;
constexpr int seg_rotation_count = 64;
constexpr uint32_t seg_rotation_seed = 666666;
constexpr int seg_city_look_models = 16;
constexpr int seg_city_model_parts = 8;
constexpr int seg_prefab_look_slots = 24;
constexpr int seg_right_boards = 80;
constexpr int seg_left_boards = 60;

// Road-marking arrows: per shader up to 100 arrows of six vertices.
constexpr int seg_arrow_buffers = 4;
constexpr int seg_arrow_vertices = 600;
constexpr uint32_t seg_arrow_format =
    r_cache_positions | r_cache_texcoords | r_cache_one_colour | r_cache_blend;
static_assert(seg_arrow_format == 393, "arrow draw record format");
constexpr size_t seg_arrow_vertex_bytes = seg_arrow_vertices * sizeof(vec_t);       // 7200
constexpr size_t seg_arrow_uv_bytes = seg_arrow_vertices * 2 * sizeof(float);       // 4800
constexpr size_t seg_arrow_value_bytes = seg_arrow_vertices / 6 * sizeof(int32_t);  // 400
static_assert(seg_arrow_vertex_bytes == 7200 && seg_arrow_uv_bytes == 4800 &&
              seg_arrow_value_bytes == 400);

constexpr size_t seg_align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// The block's part that does not depend on the counts: the spare -1 slot of six shader lists, two
// scratch lists and three flag lists (each table padded to 8 bytes), the rotation table and the
// four arrow buffers' areas.
constexpr size_t seg_block_fixed_bytes =
    6 * seg_align8(sizeof(c_item_t*)) + 2 * seg_align8(sizeof(int32_t)) + 3 * seg_align8(1) +
    seg_rotation_count * sizeof(quat_t) +
    seg_arrow_buffers * (seg_arrow_vertex_bytes + seg_arrow_uv_bytes + seg_arrow_value_bytes);
static_assert(seg_block_fixed_bytes == 50712, "fixed part of the segment server block on 64-bit");

// The value a road template gives each triangle of its collision part: the ground material of a
// carriageway, the code that city roads and junction surfaces carry too and that the vehicles
// take as the road surface.
constexpr uint16_t seg_road_surface_value = 4;

// One copied mesh part. Arrays that a template kind does not keep stay null.
struct seg_mesh_part_t {
  vec_t* positions = nullptr;  // rounded to whole units
  vec_t* normals = nullptr;
  float* uvs = nullptr;                 // two per vertex
  float* fractions = nullptr;           // length fraction along the template, 0..1
  int32_t* seams = nullptr;             // seam partner per vertex (itself when none)
  uint16_t* indices = nullptr;          // three per triangle
  uint16_t* triangle_values = nullptr;  // one per triangle (road collision parts)
  int32_t vertex_count = 0;
  int32_t index_count = 0;
  int32_t unique_count = 0;  // vertices that are not seam copies
};

// Roads and city roads.
struct seg_road_def_t {
  int32_t forward_lanes, backward_lanes, lane_base, lane_width;
  char path[seg_path_size];
  void* mesh;                 // owns every array below
  int32_t render_part_count;  // 1-3 for roads, 2 for city roads
  seg_mesh_part_t render[3];
  float left_x, left_y, right_x, right_y;
  int32_t corners[4];  // left far, left near, right far, right near (vertex indices)
  float length;        // z extent of render part 0
  seg_mesh_part_t coll;
  float coll_length;
  int32_t coll_corners[4];
};

struct seg_railing_model_t {
  seg_mesh_part_t render;
  seg_mesh_part_t coll;
};
struct seg_railing_def_t {
  char path[seg_path_size];
  void* mesh;
  seg_railing_model_t models[3];  // main railing, begin piece, end piece
  float repeat_length;            // largest |v| of the main render part's texture coordinates
};

struct seg_aux_model_def_t {
  char path[seg_path_size];
  void* mesh;
  seg_mesh_part_t part;
};

struct seg_prefab_look_t {
  char name[seg_name32];
  int32_t
      slots[seg_prefab_look_slots];  // terrain, cross, road, fork, railing, misc: 4 each; -1 none
};

struct seg_profile_t {
  char name[seg_name32];
  float heights[seg_profile_heights];
};

struct seg_road_prop_t {
  char name[seg_name8];
  float traffic;
};

struct seg_sign_model_t {
  int32_t board_count;
  uint8_t loose_box;
  qsm_t* model;
  int32_t arrow_part[3];
  int32_t road_part[3];
  vec_t board_pos[3];
  vec_t box_size[2];
  vec_t box_centre[2];
};

struct seg_sign_def_t {
  char name[seg_name16];
  int32_t model;
  c_item_t* shaders[4];
};

struct seg_sign_text_t {
  char text[seg_name16];
};

struct seg_veg_look_t {
  char name[seg_path_size];
  int32_t models[4];
  int32_t first;
  float real;
  int32_t second;
};

struct seg_city_model_t {
  qsm_t* model;
  int32_t depth;  // |z| extent of all its vertices, truncated
};

struct seg_city_look_t {
  char name[seg_name16];
  int32_t model_count;
  int32_t models[seg_city_look_models];
  int32_t shaders[seg_city_look_models][seg_city_model_parts];
  float weights[seg_city_look_models];
};

// A collision part copied from a model's "zcoll" part.
struct seg_coll_copy_t {
  int32_t vertex_count;
  int32_t index_count;
  vec_t* positions;
  uint16_t* indices;
};

struct seg_city_lamp_t {
  qsm_t* model;
  c_item_t* flare;
  c_item_t* decal;
  vec_t lights[2];
  int32_t light_count;
  seg_coll_copy_t coll;
};

struct seg_free_item_model_t {
  char name[seg_name32];
  qsm_t* model;
  seg_coll_copy_t coll;
  snd_t* sound;  // looped positional sound of a fourth item, null when none
  vec_t noweather[2];
  uint8_t animated;  // 1: advanced every frame with the other animated models
};

struct seg_free_item_look_t {
  char name[seg_name32];
  int32_t shader_count;
  int32_t shaders[4];
};

struct seg_traffic_light_t {
  char name[seg_name32];
  qsm_t* model;
  seg_coll_copy_t coll;
  int32_t triple_count;
  vec_t lamps[3][3];  // per triple: red, yellow, green
};

struct seg_trader_t {
  char file[seg_path_size];
  c_item_t* label_shader;
};

struct seg_brush_t {
  char name[seg_name32];
  int32_t width, height;
  int32_t* cells;
};

struct seg_city_rect_t {
  float min_x, max_x, max_z, min_z;
  float height;
  vec_t start_pos;
  float start_rot;
};

// The road-marking arrows of one shader: a draw record for gfx_cache_data (positions, texture
// coordinates and one colour for all, blended; no indices) and one value per arrow. The three
// areas lie in the block.
struct seg_arrow_buffer_t {
  gfx_cache_t packet;
  vec_t* vertices;  // packet.positions, writable
  float* uvs;       // packet.texcoords, writable
  int32_t* values;
};

enum class seg_pass_t { count, fill };
enum class seg_brush_pass_t { count, headers, cells };

class seg_server_t {
 public:
  seg_server_t();
  ~seg_server_t();
  seg_server_t(const seg_server_t&) = delete;
  seg_server_t& operator=(const seg_server_t&) = delete;

  // Reads every definition file; answers the bytes used (block plus mesh allocations), or 0 when
  // road_segs.def cannot be read (nothing else is loaded then).
  int load();
  void unload();
  bool loaded() const { return block_ != nullptr; }

  // Registers the light callback with the process as its user value on every lit model.
  void set_light_process(void* process, qsm_light_fn callback);
  void clear_light_process() { light_process_ = nullptr; }
  void* light_process() const { return light_process_; }

  // Index into the terrain-family shader list of the shader joining a road to a terrain.
  int road_terrain_shader(int road_shader, int terrain_shader) const;
  // Step 0 gives a, 15 gives b, 1-14 the transition shader (or a when there is none).
  int terrain_transition_shader(int a, int b, int step) const;
  int get_terrain_scratch(int32_t** first, int32_t** second) const;
  void reserve_scratch(int a, int b, void** out1, void** out2, void** out3, void** out4);

  // Definition file loaders (count pass: read the counts; fill pass: fill the tables). Those that
  // copy meshes answer the bytes allocated in the fill pass.
  int load_road_props(seg_pass_t pass);
  int load_city_blocks(seg_pass_t pass);
  int load_free_items(seg_pass_t pass);
  int load_aux_models(seg_pass_t pass);
  int load_prefabs(seg_pass_t pass);
  int load_railings(seg_pass_t pass);
  int load_signs(seg_pass_t pass);
  int load_traders(seg_pass_t pass);
  int load_cities(seg_pass_t pass);
  int load_skies(seg_pass_t pass);
  int load_brushes(seg_brush_pass_t pass);
  int load_misc();

  // Template copies.
  int load_road_model(seg_road_def_t& record, const char* entry);
  int load_city_road_model(seg_road_def_t& record, const char* entry);
  int load_railing_models(seg_railing_def_t& record, const char* main, const char* begin,
                          const char* end);
  int load_aux_model(seg_aux_model_def_t& record, const char* path);

  // Prefab templates (road/segserver/seg_prefab.cpp): the binary file, then its def file. Answers
  // the bytes allocated for the record, 0 when the file cannot be used.
  static int load_prefab(seg_prefab_def_t& record, const char* path);
  static void load_prefab_def(seg_prefab_def_t& record, const char* path);
  // Index of the first curve / sign locator of that name (case ignored), -1 when none.
  static int find_curve(const seg_prefab_def_t& record, const char* name);
  static int find_prefab_sign(const seg_prefab_def_t& record, const char* name);
  // "stop" 6, "switch" 5, "outN" N (0-3), anything else 4.
  static int curve_type(const char* text);
  // The three start curves of a lane of node (entry_node + orientation) mod node count; null for
  // a record without nodes or a lane outside 0-3.
  static const int32_t* get_lane_curves(const seg_prefab_def_t& record, int entry_node, int lane,
                                        int orientation);

  static bool copy_collision_part(qsm_t* model, int part, seg_coll_copy_t& out);
  static int model_depth(qsm_t* model);
  static void parse_prefab_look(seg_prefab_look_t& record, const char* text);
  static int part_shader_slot(const char* text);

  // City-block buildings (seg_city.cpp): instances are made on the first reference and removed,
  // with their collision shell, on the last.
  seg_city_block_t* add_city_block_instance(int index, map_city_block_t& block);
  void remove_city_block_instance(map_city_block_t& block);
  void renumber_city_blocks(int deleted);
  void build_city_block(seg_city_block_t& instance, const map_city_block_t& block);
  void draw_city_blocks(const map_city_block_t* blocks, bool night);
  // Frees every instance still held (unload); their map records keep stale links.
  void release_city_blocks();
  seg_city_block_t* city_block_list = nullptr;
  int32_t city_block_instances = 0;

  // Street-lamp ground decals (seg_project.cpp). The build finds the road geometry and the ground
  // under the lamp's first light through the light process's base controller; null when either is
  // missing or no road lies under the lamp (tried again on a later night frame).
  seg_lamp_decal_t* build_lamp_decal(const vec_t& position, const quat_t& rotation);
  void draw_lamp_decal(seg_lamp_decal_t& record, c_item_t* shader, const vec_t& lamp,
                       const vec_t& camera) {
    seg_lamp_decals_t::draw(record, shader, lamp, camera);
  }
  seg_lamp_decals_t lamp_decals;  // records of lamps in the lists; a lamp's goes with the lamp

  // --- run time (seg_runtime.cpp, seg_draw.cpp) ------------------------------------------------
  // Instances are taken from the server's pools and stay until removed, cleared or unloaded. An
  // add with a template index the server lacks is refused (null, logged).

  // A visible vegetation instance in the model's list, coloured by the vegetation light.
  seg_veg_instance_t* add_vegetation(int32_t model, const vec_t& position, const vec_t& normal,
                                     int32_t rotation);
  void remove_vegetation(seg_veg_instance_t* instance);
  // A visible sign with the flags and board boxes of its model and one board window a board
  // (board 0 from the left stack, boards 1-2 from the right one; an empty stack is logged and the
  // board stays without a window). The caller fills the pose, arrows and road-name kinds.
  seg_sign_instance_t* add_sign_instance(int32_t sign);
  // Gives the boards back to their stacks and removes the sign.
  void remove_sign_instance(seg_sign_instance_t* instance);
  seg_sign_instance_t* first_sign() const { return sign_instances.first; }

  // Road-marking arrows: six vertices (two triangles) of arrow shader `type` (0-3) and a value
  // kept with them. Answers the handle type x 16777216 + first vertex, -1 (logged) for a bad type
  // or a full buffer (100 arrows).
  int32_t add_arrow(const vec_t* vertices, int32_t type, int32_t value);
  // Moves the buffer's last arrow into the freed place; answers the moved arrow's value, or -1
  // when the freed arrow was the last one (or the handle names no arrow, logged).
  int32_t remove_arrow(int32_t handle);
  int32_t arrow_count(int32_t type) const;

  seg_lamp_instance_t* add_lamp(const vec_t& position, const quat_t& rotation, int32_t lamp);
  // Removes the lamp and its ground decal.
  void remove_lamp(seg_lamp_instance_t* instance);
  // A mover's model instance; its model's sound starts playing. The caller poses it each frame.
  seg_mover_instance_t* add_mover(int32_t model, int32_t look);
  void remove_mover(seg_mover_instance_t* instance);
  // Moves the mover and its model's sound.
  void place_mover(seg_mover_instance_t* instance, const vec_t& position);
  // `pair` selects lamp-state pair 1 instead of 0; `second` shows the pair's second state on every
  // lamp triple.
  seg_light_instance_t* add_traffic_light(const vec_t& position, const quat_t& rotation, bool pair,
                                          int32_t light, bool second);
  void remove_traffic_light(seg_light_instance_t* instance);

  // Lamp states for a one-bit phase mask: all red, then masks 1, 2, 4, 8 set pair 1 and masks
  // 16 ... 128 pair 0 (1 and 16 the second state amber, 2 and 32 green; 4 and 64 the first state
  // amber, 8 and 128 green). Answers 1 for masks below 9, else 0.
  int set_light_phase(uint32_t mask);
  // The state (0 red, 1 amber, 2 green) that lamp triple `triple` of a light shows.
  int32_t light_state(const seg_light_instance_t& light, int32_t triple) const;
  int32_t lamp_states[2][2] = {};  // [pair][first, second]

  // Advances every animated free-item model.
  void advance_models(float dt);
  // Stores the light and recolours every vegetation instance.
  void set_vegetation_light(const vec_t& direction, const vec_t& diffuse, const vec_t& ambient);
  // The packed colour of a surface with this normal under the vegetation light: per component
  // max(ambient, ambient + (normal . direction) diffuse) x 255, rounded and kept within 0-255.
  uint32_t vegetation_colour(const vec_t& normal) const;

  // Every visible prop, sign, traffic light, lamp (with flares and decals at night), mover, the
  // headquarters and the arrows.
  void draw_props(bool night);
  // One light flare at `position` seen from `camera` (both in the current model frame): nothing
  // beyond 25000, fading from 15000; a directional flare only towards +z of its frame.
  void draw_flare(const vec_t& position, const vec_t& camera, c_item_t* shader, bool directional);

  // Visible free items of the map: `items` are the map's records. show enters an item (its
  // instance field keeps its list entry) and starts its model's sound; hide stops the sound and
  // takes it out. expire takes out what left the view slab; an item whose model has a sound stays
  // listed, undrawn, until it is farther than 35000 from the camera.
  void show_free_item(map_free_item_t* items, int32_t count, int32_t index);
  void hide_free_item(map_free_item_t* items, int32_t count, int32_t index);
  void expire_free_items(map_free_item_t* items, int32_t count, const map_bounds_t& view,
                         const vec_t& camera);
  void draw_free_items_game(const map_free_item_t* items, int32_t count, bool night);
  // The editor's drawing: an item whose look names more shaders than its model has parts is
  // logged and not drawn.
  void draw_free_items(const map_free_item_t* items, int32_t count);
  int32_t visible_free_items() const { return visible_items.count; }
  bool free_item_listed(int32_t index) const;

  // Empties the visible free items and the sign, traffic-light and mover lists.
  void clear_instances();
  // Releases every instance (unload).
  void clear_all_instances();

  // The first city whose rectangle holds the point (borders included) in x and z; -1 none.
  int32_t find_city(const vec_t& position) const;

  // The headquarters model `model` (limited to 0-2) in company colour `colour` (limited to 0-5),
  // turned by `rotation` quarter turns.
  void place_headquarters(const vec_t& position, int32_t rotation, int32_t model, int32_t colour);
  void clear_headquarters() { headquarters.visible = 0; }
  seg_headquarters_t headquarters;

  // The instance pools (one record a block); declared before the lists that take from them.
  struct instance_pools_t {
    bmem_manager vegetation, signs, lights, lamps, movers, nodes;
  };
  instance_pools_t pools;
  seg_instance_list_t<seg_sign_instance_t> sign_instances;
  seg_instance_list_t<seg_light_instance_t> light_instances;
  seg_instance_list_t<seg_lamp_instance_t> lamp_instances;
  seg_instance_list_t<seg_mover_instance_t> mover_instances;
  vptrlist_t visible_items;  // elements are free-item indices

  // --- counts --------------------------------------------------------------------------------
  int32_t city_road_count = 0, road_count = 0, railing_count = 0, prefab_count = 0, cross_count = 0,
          fork_count = 0, prefab_look_count = 0, profile_count = 0, road_prop_count = 0,
          sign_model_count = 0, sign_count = 0, sign_text_count = 0, aux_model_count = 0,
          road_shader_count = 0, sidewalk_shader_count = 0, railing_shader_count = 0,
          prefab_shader_count = 0, terrain_shader_count = 0, trans_shader_count = 0,
          ter_trans_shader_count = 0, aux_shader_count = 0, veg_model_count = 0, veg_look_count = 0,
          city_lamp_count = 0, city_model_count = 0, city_shader_count = 0, city_look_count = 0,
          free_item_model_count = 0, free_item_shader_count = 0, free_item_look_count = 0,
          traffic_light_count = 0, trader_count = 0, brush_count = 0, brush_cell_count = 0,
          sky_shader_count = 0, city_count = 0;
  int32_t terrain_family_count = 0;  // terrain + transition + terrain-transition shaders

  // --- tables in the block -------------------------------------------------------------------
  seg_road_def_t* city_roads = nullptr;
  seg_road_def_t* roads = nullptr;
  seg_aux_model_def_t* aux_models = nullptr;
  seg_railing_def_t* railings = nullptr;
  seg_prefab_def_t* forks = nullptr;
  seg_prefab_def_t* crosses = nullptr;
  seg_prefab_def_t* prefabs = nullptr;
  seg_prefab_look_t* prefab_looks = nullptr;
  seg_profile_t* profiles = nullptr;
  // Shader and flag lists: element -1 is the spare slot ("/specials/notfound.shd", flag 1).
  c_item_t** sidewalk_shaders = nullptr;
  c_item_t** prefab_shaders = nullptr;
  c_item_t** road_shaders = nullptr;
  c_item_t** railing_shaders = nullptr;
  uint8_t* railing_flags = nullptr;
  c_item_t** aux_shaders = nullptr;
  uint8_t* aux_flags = nullptr;
  uint8_t* prefab_flags = nullptr;
  c_item_t** terrain_shaders = nullptr;  // terrain, then transition, then terrain-transition
  qsm_t** veg_models = nullptr;
  seg_veg_list_t* veg_lists = nullptr;
  seg_veg_look_t* veg_looks = nullptr;
  seg_road_prop_t* road_props = nullptr;
  seg_sign_model_t* sign_models = nullptr;
  seg_sign_def_t* signs = nullptr;
  seg_sign_text_t* sign_texts = nullptr;
  seg_city_look_t* city_looks = nullptr;
  seg_city_model_t* city_models = nullptr;
  c_item_t** city_shaders[2] = {nullptr, nullptr};
  seg_city_lamp_t* city_lamps = nullptr;
  seg_free_item_model_t* free_item_models = nullptr;
  seg_free_item_look_t* free_item_looks = nullptr;
  c_item_t** free_item_shaders[2] = {nullptr, nullptr};
  seg_traffic_light_t* traffic_lights = nullptr;
  seg_trader_t* traders = nullptr;
  seg_brush_t* brushes = nullptr;
  int32_t* scratch_lists[2] = {nullptr, nullptr};  // element -1 in front
  quat_t* rotations = nullptr;
  seg_city_rect_t* cities = nullptr;
  c_item_t** sky_shaders = nullptr;
  int32_t* brush_cells = nullptr;

  seg_arrow_buffer_t arrows[seg_arrow_buffers] = {};
  // The flare sprite; colour and rotation are set for each flare drawn.
  gfx_sprite_t flare_sprite{{0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu,  1.0f, 0.0f,
                            {0.0f, 0.0f},       {1.0f, 1.0f}, 0};

  // --- single resources ----------------------------------------------------------------------
  c_item_t* misc_arrows[3] = {};
  c_item_t* road_backgrounds[2] = {};
  qsm_t* hq_models[3] = {};
  c_item_t* light_states[3] = {};  // red, yellow, green
  c_item_t* left_boards[seg_left_boards] = {};
  c_item_t* right_boards[seg_right_boards] = {};
  int32_t left_board_count = 0, right_board_count = 0;

  vec_t veg_light_dir{1.0f, 1.0f, 1.0f};
  vec_t veg_light_diffuse{0.65f, 0.65f, 0.65f};
  vec_t veg_light_ambient{0.45f, 0.45f, 0.45f};

  size_t block_size() const { return block_size_; }
  const void* block() const { return block_; }

 private:
  enum class plan_t { size, carve, clear };
  size_t plan_block(plan_t mode);
  void read_road_segs(const def_obj_t& obj);
  int read_road_templates(const def_obj_t& obj);
  void read_shaders(const def_obj_t& obj);
  void build_transition_tables();
  void read_vegetation(const def_obj_t& obj);
  void init_arrow_buffers();
  void release_shader_list(c_item_t** list, int count, bool spare);
  // Sets the pools' record sizes; every list is empty then.
  void set_instance_pools();
  c_item_t* take_board(bool left);
  void give_board(bool left, c_item_t* window);
  void draw_vegetation();
  void draw_signs(const gfx_view_t& raised);
  void draw_traffic_lights(const vec_t& camera);
  void draw_lamps(bool night, const vec_t& camera);
  void draw_movers(bool night);
  void draw_headquarters();
  void draw_arrows(const gfx_view_t& raised);
  // The free-item model and look of an item, null (logged once per call site) when out of range.
  const seg_free_item_model_t* item_model(int32_t model) const;
  void draw_look(qsm_t* model, int32_t look, int shaders_list);

  char* block_ = nullptr;
  size_t block_size_ = 0;
  char* scratch_ = nullptr;
  size_t scratch_size_ = 0;
  void* light_process_ = nullptr;
  char ter_trans_prefix_[seg_path_size] = {};
  int32_t ter_trans_entries_ = 0;
  // The road-to-terrain and terrain transitions, kept apart from the block so that they grow with
  // the shaders named rather than with the product of the counts: each road and terrain shader's
  // short name as an id (-1 for none); per road and terrain name the first transition shader that
  // joins them, and per ordered pair of terrain names and step 1-14 the first terrain-transition
  // shader.
  std::vector<int32_t> road_name_ids_;
  std::vector<int32_t> terrain_name_ids_;
  // Keys claimed in order, the first claim of a key kept: filled, then sealed into one sorted
  // array (no node per key, so a map of tens of thousands of terrains loads and clears in step
  // with its size).
  class first_claims_t {
   public:
    void claim(uint64_t key, int32_t value) { claims_.emplace_back(key, value); }
    void seal() {
      std::stable_sort(claims_.begin(), claims_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      claims_.erase(std::unique(claims_.begin(), claims_.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    claims_.end());
      claims_.shrink_to_fit();
    }
    // The value of the key's first claim, or -1.
    int32_t find(uint64_t key) const {
      const auto at =
          std::lower_bound(claims_.begin(), claims_.end(), key,
                           [](const auto& claim, uint64_t k) { return claim.first < k; });
      return at != claims_.end() && at->first == key ? at->second : -1;
    }
    void clear() { std::vector<std::pair<uint64_t, int32_t>>().swap(claims_); }

   private:
    std::vector<std::pair<uint64_t, int32_t>> claims_;
  };
  first_claims_t road_terrains_;
  first_claims_t terrain_transitions_;
};
