// edit_ctrl_e ("editor.ctrl"): the controller of an editor session. On top of the controller base
// (the road map, the segment server, the render and aux slots) it keeps the edit state (mode, item
// type for new items, the templates that new records copy, the chain and pointer state), the two
// editor cameras, the start-position marker, the editor's light and the console command "g_info",
// and it keeps the geometry that the map derives from its nodes consistent under its edits:
// directions, lengths, slabs, road-piece offsets, sign runs, city blocks, road numbers and
// semaphore bases.
//
// Levels: init -10 (bridge registration), 0 (marker shader, pins, cameras), 10 (HUD window, mode
// and item type, the map of the bridge's path, marker, light, settings, "g_info"); destroy 0 and
// then the base's levels.
//
// Records are addressed by index (-1 none) as in road/map_records.h; an operation given an index
// out of its array logs and does nothing. The operations run on the host's one thread.
//
// Units: centimetres.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render.h"
#include "road/base_ctrl.h"
#include "road/render/aux_segment.h"
#include "road/render/segment_visual.h"

class edit_ctrl_e;
class road_slot_services_t;
class world_proc_t;
class zml_buffer_t;

// Edit modes (`mode`); mode 8 has no name, no HUD text and no press of its own.
constexpr int32_t edit_mode_none = 0;
constexpr int32_t edit_mode_new_item = 1;
constexpr int32_t edit_mode_move_node = 2;
constexpr int32_t edit_mode_delete = 3;
constexpr int32_t edit_mode_properties = 4;
constexpr int32_t edit_mode_node_properties = 5;
constexpr int32_t edit_mode_place_start = 6;
constexpr int32_t edit_mode_import = 7;
constexpr int32_t edit_mode_brush = 9;
constexpr int32_t edit_mode_height = 10;
constexpr int32_t edit_mode_rotate_x = 11;
constexpr int32_t edit_mode_rotate_y = 12;
constexpr int32_t edit_mode_rotate_z = 13;
constexpr int32_t edit_mode_count = 14;
// Item types for new items (`item_type`): the first five are the kinds of the edges they make.
constexpr int32_t edit_item_city_road = map_edge_city_road;
constexpr int32_t edit_item_road = map_edge_road;
constexpr int32_t edit_item_fork = map_edge_fork;
constexpr int32_t edit_item_cross = map_edge_cross;
constexpr int32_t edit_item_prefab = map_edge_prefab;
constexpr int32_t edit_item_free = 5;
constexpr int32_t edit_item_aux = 6;
constexpr int32_t edit_item_misc = 7;
constexpr int32_t edit_item_type_count = 8;

// The HUD texts of a mode (null for 8 and for values outside 0-13) and of an item type (null
// outside 0-7).
const char* edit_mode_text(int32_t mode);
const char* edit_item_text(int32_t type);

// What the controller asks of the editor's parts that live outside it (settings file, HUD, stamp
// brush, background map, cameras), so that a test can put its own in their place (set_forward).
class edit_forward_t {
 public:
  virtual ~edit_forward_t() = default;
  virtual void load_settings(edit_ctrl_e& ctrl) = 0;
  virtual void save_settings(edit_ctrl_e& ctrl) = 0;
  // The HUD's mode and item lines.
  virtual void set_mode_text(edit_ctrl_e& ctrl, const char* text) = 0;
  virtual void set_item_text(edit_ctrl_e& ctrl, const char* text) = 0;
  virtual void build_bg_map(edit_ctrl_e& ctrl) = 0;
  virtual void choose_brush(edit_ctrl_e& ctrl) = 0;
  // The free camera becomes the current one: it sets the session's view distance.
  virtual void free_camera_selected(edit_ctrl_e& ctrl) = 0;
  // Runs the property dialog of a record (dispatcher codes: -1 or 0 edge, 1 node or aux node,
  // 2 signs of an edge, 3 free item, 6 aux edge, 7 find edge, 8 misc item): 1 applied, 0 cancelled, 2 applied "Use as defaults",
  // -1 no dialog. The find-edge dialog answers the edge index.
  virtual int run_properties_item(edit_ctrl_e& ctrl, void* record, int32_t code,
                                  int32_t initial) = 0;
  // The common file dialog over "/maps/" (or "/prefabs/"): the chosen file's title into `name`;
  // false when cancelled.
  virtual bool file_dialog(edit_ctrl_e& ctrl, char* name, size_t room, bool open, bool prefab) = 0;
};

// The size of /edit.ini: five edge templates (168 bytes each), the aux template (76), the four
// default stamps (64) and seven int32 settings.
constexpr size_t edit_settings_size = 1008;
// A stamp's cell along and across its edge lies within this many cells of the edge's start and
// centre line (far beyond any edge; the bound keeps the stamp arithmetic inside int32).
constexpr int32_t edit_stamp_cell_limit = 65536;
// The editor trailer of a saved map: tag "3d1t0rh34d3r", camera position, zoom.
constexpr size_t edit_trailer_size = 28;

// What the last save did (the report shows it).
struct edit_save_report_t {
  bool attempted = false;
  bool saved = false;
  char files[800] = {};  // the files written, separated by spaces
  int32_t docks = 0;
  int32_t routes = 0;
  char message[704] = {};
};

// The editor's own parts (editor/forward.cpp): the settings file, the HUD lines, the stamp brush,
// the background map, the free camera, the property dialogs and the file dialogs. A new
// controller starts with them; set_forward(nullptr) puts them back.
edit_forward_t& edit_module_forward();

// Record sizes that "g_info" counts the arrays' memory with (bytes per record).
struct edit_info_sizes_t {
  static constexpr int node = 48, aux_node = 36, edge = 168, aux_edge = 76, sign = 44, stamp = 16,
                       city_block = 532, free_item = 92, misc_item = 192;
};

// Heights of the start marker: a box of 256 x 256 x 256 standing on the start position.
constexpr float edit_marker_half = 128.0f;
constexpr float edit_marker_height = 256.0f;
constexpr uint32_t edit_marker_format = r_cache_positions | r_cache_texcoords | r_cache_indices;
constexpr int edit_marker_points = 8;
constexpr int edit_marker_indices = 36;
extern const uint16_t edit_marker_index_table[edit_marker_indices];
extern const float edit_marker_uv_table[edit_marker_points * 2];

// Road pieces along a chain are counted up to this offset.
constexpr int32_t edit_piece_offset_limit = 4095;
// First road number of a save.
constexpr int32_t edit_first_road_number = 100000;

// A loading dock: a fork edge with a shipper whose definition has a spawn point.
struct edit_dock_t {
  int32_t edge = -1;
  const seg_prefab_def_t* def = nullptr;
};

// The path with the text after its last "." (in the file name) replaced by `ext`, or `ext`
// appended; false when it does not fit `room` bytes with its terminator.
bool edit_replace_extension(char* out, size_t room, const char* path, const char* ext);

class edit_ctrl_e : public base_ctrl_e {
 public:
  edit_ctrl_e();
  ~edit_ctrl_e() override;
  edit_ctrl_e(const edit_ctrl_e&) = delete;
  edit_ctrl_e& operator=(const edit_ctrl_e&) = delete;

  // Entity operations.
  const char* get_default_name() override { return "edit_ctrl"; }
  const char* get_class_name() { return "editor.ctrl"; }
  const evalue_def_t* get_evalue_root() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Controller hooks (signs and city blocks: editor/signs_blocks.cpp).
  int32_t add_sign(map_edge_t& edge) override;
  void remove_sign(map_edge_t& edge, int32_t sign) override;
  int32_t add_city_block(map_edge_t& edge, uint8_t right) override;
  void remove_city_block(map_edge_t& edge, uint8_t right) override;
  // The headquarters model at the item's first point, turned by its rotation index; the item
  // becomes `hq_item`.
  void place_headquarters(map_misc_item_t& item) override;

  // --- edit state ------------------------------------------------------------------------------
  // Stores the mode, writes its HUD text (none for 8 or above 13; mode 9 also chooses the brush)
  // and resets the chain, drag, stamp and raise state.
  void set_mode(int32_t value);
  // Resets the chain and drag state, stores the type and writes its HUD text (none above 7).
  void set_item_type(int32_t value);
  void set_top_camera(c_item_t* camera);
  void set_free_camera(c_item_t* camera);
  // 0 none, 1 top, 2 free; answers what world_proc_t::set_avatar answered.
  bool select_camera(int32_t which);
  void move_current_camera(const vec_t& position);
  void rebuild_changed();
  void build_start_marker();
  void print_info();
  // Clears the map, reads `path` and remembers it as the map's path; false when it cannot be read.
  // No path: the open dialog's file of "/maps/" (cancelled: the map stays, false).
  bool open_map(const char* path);
  // The editor's outside parts; null restores the module's own (edit_module_forward).
  void set_forward(edit_forward_t* forward);
  edit_forward_t& forward() { return *forward_; }
  road_slot_services_t* slot_services() { return slot_services_; }

  // --- geometry upkeep (editor/geometry.cpp) -----------------------------------------------------
  // Curve length of a road (from its nodes and the start node's direction, 300 chords, plus 1)
  // or of an aux edge; stored in the record's length.
  void measure_curve(int32_t edge, bool aux);
  // Length, city-block outlines, mesh and slab of an edge; of an aux edge.
  void rebuild_edge(int32_t edge);
  void rebuild_aux_edge(int32_t aux_edge);
  // Marks the edges up to four links around the node, recomputes the directions of the plain
  // nodes among their ends and rebuilds the marked edges.
  void touch_node(int32_t node);
  void touch_aux_node(int32_t aux_node);
  void mark_dirty_around(int32_t node, int depth, bool plain_only);
  void mark_dirty_around_aux(int32_t aux_node, int depth);
  void update_dirty();
  void update_dirty_aux();
  // Road-piece offsets along the road chains through the node (or through its junction's nodes).
  void update_piece_offsets(int32_t node);
  void propagate_piece_offset(int32_t node);
  // Moves the node's junction group horizontally so that the node lies over the target.
  void move_node(int32_t node, const vec_t& target);
  void mark_junction_group(int32_t node);
  void shift_marked_nodes(const vec_t& shift);
  // Height steps; each answers the new height.
  float raise_node(int32_t node, float step);
  float raise_aux_node(int32_t aux_node, float step);
  // +10 or -10 on the element chosen in the Height mode.
  void raise_selected(bool up);

  // --- node and edge editing (editor/graph_edit.cpp) -------------------------------------------
  // The refusal rules; a refusal logs "Edge cannot begin at this node." or "Edge cannot end at
  // this node." to the verbose log.
  bool can_begin_edge(int32_t node);
  bool can_end_edge(int32_t node);
  bool can_begin_aux_edge(int32_t aux_node);
  bool can_end_aux_edge(int32_t aux_node);
  // A press of the New Item mode at `cursor`: places items, starts, continues or ends a chain.
  void new_item_press();
  // An edge of the current item type from one node to another (junctions: `to` -1).
  void create_edge(int32_t from, int32_t to);
  void create_aux_edge(int32_t from, int32_t to);
  // Appends an edge over the four node indices and links it; answers its index or -1.
  int32_t new_edge_record(const int32_t nodes[4], int32_t kind);
  // Links the edge into its nodes; a junction given a node links only that one.
  void link_edge(int32_t edge, map_node_t* node);
  // Places (no edge: creates, reusing a node within sqrt(0.1)) or moves (edge) a junction's
  // nodes around the anchor node; `nodes` holds four node indices.
  // `orientation` 0-3 replaces the template's (no edge given); -1 keeps it.
  void place_junction_nodes(int32_t anchor, int32_t nodes[4], const map_edge_t* edge,
                            int32_t orientation = -1);
  // The orientation in which a new junction of the current item type continues the road at its
  // anchor node (its arm there runs along the node's direction); -1 when no road meets the node.
  int32_t continuing_orientation(int32_t anchor);
  // Turns (x, z) by a quarter turn per orientation step (0-3); y is kept.
  static void rotate_by_orientation(const vec_t& v, vec_t& out, int32_t orientation);
  // The axis from a junction arm (slot) towards the junction's centre.
  void junction_arm_direction(const map_edge_t& edge, vec_t& out, int32_t slot);
  // The template of the edge's kind, or of the current item type (null edge); null above 4.
  map_edge_t* get_edge_template(const map_edge_t* edge);
  void apply_edge_template(int32_t edge);
  void add_prefab_signs(int32_t edge);
  // Property dialogs and what follows an applied one.
  void edit_node_properties(int32_t node);
  void edit_aux_node_properties(int32_t aux_node);
  void edit_edge_properties(int32_t edge);
  void edit_aux_edge_properties(int32_t aux_edge);
  void edit_sign_properties(int32_t edge);
  void find_edge();
  // New Item mode, junction item types: the next or previous model of the current template.
  void next_junction_model();
  void previous_junction_model();

  // --- splitting, welding and deleting (editor/graph_edit.cpp) -----------------------------------
  // The dragged node gives its forward edge to a copy of itself, which becomes the dragged one.
  void split_node();
  void split_aux_node();
  // Welds the dragged node onto the target; false (nothing changed) when refused. `out` takes the
  // dragged node's edge.
  bool weld_nodes(int32_t dragged, int32_t target, int32_t* out);
  // After a weld: every other node of the edge lying over another node is welded to it too.
  void weld_edge_neighbours(int32_t edge);
  // The first node (other than `excluded`) within horizontal squared distance 0.1, or -1.
  int32_t find_node_at(const vec_t& position, int32_t excluded) const;
  int32_t find_edge_from_node(int32_t node) const;
  int32_t find_aux_edge_from_node(int32_t aux_node) const;
  void delete_edge(int32_t edge);
  void delete_aux_edge(int32_t aux_edge);
  // The Delete mode on a node: deletes the edge (aux: aux edge) that begins there, rebuilds the
  // index, clears the drag and hover state and marks the map modified.
  void delete_at_node(int32_t node, bool aux);
  void remove_node_record(int32_t node);
  void remove_aux_node_record(int32_t aux_node);
  // Every edge node index above `node` drops by one; one equal to it becomes -1.
  void renumber_nodes_after(int32_t node);
  void renumber_aux_nodes_after(int32_t aux_node);

  // --- free items and misc items (editor/items.cpp) --------------------------------------------
  // New Item mode with item type 5: the free-item dialog on a record of the template (Cancel
  // places nothing; "Use as defaults" makes its values the template), then the item at the cursor.
  void place_free_item(const vec_t& at);
  // Sets the position; with `final` the slab grows over the model's vertices, turned and moved
  // there, and the spatial index is rebuilt. An item without a model gets the slab of its point.
  void set_free_item_position(int32_t item, const vec_t& position, bool final_position);
  // Answers the new height (also kept as `item_height`, truncated).
  float raise_free_item(int32_t item, float step);
  void rotate_free_item(int32_t item, const vec_t& angles);
  // Empties the visible free items (they hold indices), then removes the record.
  void delete_free_item(int32_t item);
  void edit_free_item_properties(int32_t item);
  // New Item mode with item type 7: the misc-item dialog on an empty record; a type chosen places
  // the item at the cursor with the type's default points and derived geometry.
  void place_misc_item(const vec_t& at);
  // Empties the run-time list of the item's type (movers: their instances removed; the
  // headquarters: its model) and removes the record; `hq_item` follows.
  void delete_misc_item(int32_t item);
  // The item's dialog with the hovered point selected; an applied mover recomputes its values.
  void edit_misc_item_properties(int32_t item, int32_t point);

  // --- map files (editor/map_files.cpp) -----------------------------------------------------------
  // Saves "/maps/<name>" (no name: the open map's file, else the save dialog's) after the pre-save
  // passes: the map with its trailer, the AI data and, with routes, the route table replace their
  // files together, the old map kept as "<name>.bak". A map whose docks are not connected is
  // saved without routes and its old route table moved to "<map>.rte.old". Nothing is written
  // when any part is refused; `map_path` and `modified` change only on success.
  bool save_map_as(const char* name, bool with_routes);
  // Empties the map (the city blocks' buildings go with the render slots that held them, the
  // visible free items with an empty view) and forgets its path; templates, mode, item type and
  // cameras stay.
  void new_map();
  // Saves the map under its name (no routes) and replaces the editor session with a preview
  // session of it ("preview <name without its last extension>"). Nothing of the controller is
  // touched after that command, which ends the session.
  void preview();
  // The open dialog over "/prefabs/": the chosen prefab map's records join the map, shifted by
  // the offset.
  void import_prefab(const vec_t& offset);
  // The property dialog (code -1) on the template of the current item type: what it applies is
  // what later edges copy. Item types without a template do nothing.
  void properties();
  // /edit.ini: the fields in their stored order; reading checks indices, mode and item type.
  bool write_settings(std::vector<uint8_t>& out);
  void read_settings(const uint8_t* bytes, size_t size);
  void load_settings();
  void save_settings();
  // The top camera's position and zoom as the trailer keeps them (zero and `top_zoom` without a
  // top camera).
  vec_t top_camera_position() const;
  float top_camera_zoom() const;
  // The editor trailer behind the map's bytes: the top camera's x and z and its zoom; false when
  // the file has none. A map opened before the top camera registered (the session's own map)
  // gives the camera its trailer when it registers.
  bool read_trailer(const char* path, int offset);
  void apply_trailer_camera();

  // --- AI data and route table (editor/exports.cpp) -------------------------------------------
  // The loading docks in ascending edge order (the first `room` of them into `docks`); answers
  // their count. With `log` each is logged as the route export logs it.
  int32_t find_loading_docks(edit_dock_t* docks, int32_t room, bool log);
  // The AI data file's bytes; false with a message in `refusal` when the map does not fit the
  // format (256 docks, 8 places, one entry point).
  bool build_ai_data(std::vector<uint8_t>& out, char* refusal, size_t room);
  // The route table file's bytes; false with a message when two docks are not connected
  // (`disconnected` set) or the map does not fit the format (100 docks, 1000 edges a route,
  // edge indices and running lengths up to 32767).
  bool build_route_table(std::vector<uint8_t>& out, char* refusal, size_t room, bool* disconnected);
  // Fewest-edge predecessors of every edge from the source edge (-1 unreached).
  void route_search(int32_t source, std::vector<int32_t>& prev) const;

  // --- signs and city blocks (editor/signs_blocks.cpp) --------------------------------------------
  void remove_edge_signs(map_edge_t& edge);
  // Logs every edge whose first sign is not its own ("Edge %d has wrong sign id"); answers
  // whether all were consistent.
  bool check_signs();
  bool build_city_block_outline(map_edge_t& edge, uint8_t right);
  // A city road about to be deleted lets go of its blocks; a block no other city road holds is
  // removed.
  void release_city_road_blocks(int32_t edge);

  // --- pre-save passes (editor/numbering.cpp) ------------------------------------------------------
  void number_roads();
  bool number_chain(int32_t number, int32_t previous, int32_t edge);
  void assign_semaphore_bases();
  void prepare_misc_items();
  void check_free_item_collision();
  void propagate_road_name(int32_t node);
  void set_road_name_from(int32_t name, int32_t excluded, int32_t edge);

  // --- pointer, drawing, brush, background map and bugs (editor/mouse.cpp, draw.cpp, brush.cpp) --
  // Pointer moves over the map view (normalised -1..1, y up): picking, drags, the ground point
  // under the pointer into `out`. Presses and releases take the host's button codes (1 edits,
  // 4 pans) and modifier bits (16, 32).
  void on_mouse_move(float x, float y, vec_t& out);
  void on_mouse_press(int32_t button, uint8_t modifiers);
  void on_mouse_release(int32_t button);
  bool pick_at(float x, float y, int32_t excluded);
  void update_info_text();
  void build_pins();
  void flush_pins();
  void draw_creation_preview();
  void draw_preview_edge(const map_edge_t& edge);
  void draw_node_marker(const map_node_t& node, bool selected);
  void draw_misc_items();
  void draw_props();
  void find_stamp_cell();
  bool hit_stamp_cell(int32_t edge, int32_t slot, int32_t& x, int32_t& y);
  bool point_in_cell(const vec_t (&quad)[4]) const;
  void set_stamp(bool remove);
  void choose_brush();
  void build_bg_map();
  void goto_next_bug();
  // The current camera's view-and-projection matrix (null without a top camera).
  const mat_sq_t* camera_view_matrix();
  bool top_camera_current();
  // The index of a misc item record, -1 when the pointer lies elsewhere.
  int32_t misc_index_of(const void* record) const;

  map_bounds_t view_slab;
  float last_pointer_y = 0.0f;
  float press_pointer[2] = {};
  vec_t press_camera{};
  vec_t stamp_quad[4] = {};  // the cell under the cursor
  vec_t stamp_mark_quads[4][4] = {};
  bool stamp_mark_shown[4] = {};
  // What the last draw saw (the report shows it): the current camera and its position, the top
  // camera's zoom and the edges by kind.
  char camera_text[8] = "none";
  float camera_zoom = 0.0f;
  vec_t camera_at{};         // where the current camera stood
  char edge_kinds[96] = {};  // the map's edges counted by kind
  int32_t pin_count = 0;     // pins of the last build
  int32_t pins_dropped = 0;  // pins the full buffer refused in the last build
  vec_t bg_points[81] = {};
  float bg_uv[81 * 2] = {};
  uint16_t bg_indices[384] = {};

  // Index of a record of the map's edge array, -1 when the reference lies outside it.
  int32_t edge_index(const map_edge_t& edge) const;
  bool valid_node(int32_t node) const { return node >= 0 && node < map.nodes.count; }
  bool valid_edge(int32_t edge) const { return edge >= 0 && edge < map.edges.count; }
  bool valid_aux_node(int32_t n) const { return n >= 0 && n < map.aux_nodes.count; }
  bool valid_aux_edge(int32_t e) const { return e >= 0 && e < map.aux_edges.count; }

  // --- fields ----------------------------------------------------------------------------------
  segment_visual_t preview_segment;
  aux_segment_visual_t preview_aux_segment;
  c_item_t* top_camera = nullptr;
  c_item_t* free_camera = nullptr;
  c_item_t* current_camera = nullptr;
  map_edge_t road_template;
  map_edge_t cross_template;
  map_edge_t fork_template;
  map_edge_t prefab_template;
  map_edge_t city_road_template;
  map_aux_edge_t aux_template;
  map_free_item_t free_item_template;
  map_stamp_t default_stamps[4];
  int32_t mode = edit_mode_none;
  int32_t item_type = edit_item_road;
  int32_t chain_state = 0;
  int32_t drag_index = 0;
  vec_t cursor{};
  int32_t hover_kind = 0;
  int32_t hover_index = -1;
  void* hover_record = nullptr;
  int32_t hq_item = -1;  // misc item index of the placed headquarters
  bool modified = false;
  char map_path[256] = {};
  c_item_t* light = nullptr;
  c_item_t* startpos_shader = nullptr;
  gfx_cache_t startpos_marker{};
  vec_t marker_points[edit_marker_points] = {};
  zml_buffer_t* pins = nullptr;
  c_item_t* bg_map_shader = nullptr;
  // The background map overlay; its arrays lie inside the controller (mem_move rebases them).
  gfx_cache_t bg_map_mesh{};
  bool bg_map_shown = true;
  int32_t node_height = 0;
  int32_t aux_node_height = 0;
  int32_t item_height = 0;
  int32_t raise_index = -1;
  int32_t raise_kind = 0;
  int32_t raise_point = 0;
  bool stamp_hit = false;
  int32_t stamp_x = 0;
  int32_t stamp_y = 0;
  int32_t stamp_edge = -1;
  uint32_t stamp_marks = 0;
  int32_t brush_template = 0;
  int32_t brush_shader = 0;
  int32_t bug_index = 0;
  bool camera_drag = false;
  bool info_shown = false;
  float top_zoom = 1.0f;   // the top camera's zoom (0 to 1) as the map's trailer keeps it
  vec_t trailer_camera{};  // the trailer's camera position, until the top camera takes it
  bool trailer_pending = false;
  edit_save_report_t last_save;
  // The HUD lines as last written (the report shows them).
  char mode_line[32] = {};
  char item_line[16] = {};

 private:
  world_proc_t* world() const;
  // Grows the edge's slab over the pieces of a render slot.
  static void grow_over_slot(map_bounds_t& bounds, const segment_visual_t& slot);
  void rebuild_slot(int32_t slot, int32_t edge);
  // Releases the render slot that shows the edge (the edge keeps its index).
  void release_edge_slot(int32_t edge);
  void release_aux_edge_slot(int32_t aux_edge);
  void chain_press();
  void aux_chain_press();
  void cycle_junction_model(int32_t step);
  // Drops one reference on a city block's buildings for a city road that holds one.
  void drop_block_reference(map_edge_t& edge, int32_t block);

  road_slot_services_t* slot_services_ = nullptr;
  edit_forward_t* forward_ = nullptr;
  bool registered_ = false;
  bool command_registered_ = false;
};

// The live editor controller's item ("g_info" reads it), null outside an editor session.
c_item_t* edit_live_controller();
