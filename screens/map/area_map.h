// "ui.comp.area_map" (ui_area_map_t): the road network seen from above in a view of its own, with
// an arrow for the player's truck, city names and pins, road-number signs and service icons. In
// close-up mode it follows the truck closely; in overview mode it shows a wide area (the in-game
// map window) or the whole map (the notebook's road-map page). The owner sets the mode and the
// camera height and asks for rebuilds (build_roads); the component draws every frame: the bands
// in chunks of one record each, then the icon layer and the text layer over them, then the arrow.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "engine/zml.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/map/area_map_roads.h"

class game_bridge_t;

// Bits of layer_mask.
constexpr int32_t area_layer_cities = 1;
constexpr int32_t area_layer_road_numbers = 2;
constexpr int32_t area_layer_dealers = 4;
constexpr int32_t area_layer_fuel = 8;
constexpr int32_t area_layer_service = 16;
constexpr int32_t area_layer_default = 27;
constexpr uint32_t area_map_default_name_colour = 0xFF10DC00u;

constexpr size_t area_map_icon_bytes = 0x8000;
constexpr size_t area_map_text_bytes = 0x4000;

// Camera limits of the overview (cm) and the view of the map.
constexpr float area_map_clamp_x = 700000.0f;
constexpr float area_map_min_z = -259000.0f;
constexpr float area_map_max_z = 320000.0f;
constexpr float area_map_near = 23000.0f;
constexpr float area_map_far = 2300000.0f;
constexpr float area_map_fov = 70.0f;
constexpr float area_map_arrow_close_up = 2000.0f;
constexpr float area_map_arrow_overview = 30000.0f;

// The ground a map spans, cm: the least and greatest x and z of what it holds.
struct area_map_extent_t {
  float min_x = 0.0f, max_x = 0.0f, min_z = 0.0f, max_z = 0.0f;
  bool empty() const { return !(max_x >= min_x) || !(max_z >= min_z); }
};
// The extents of a map's nodes and of its city rectangles (empty when it has none).
area_map_extent_t area_map_node_extent(area_map_source_t& source);
area_map_extent_t area_map_city_extent(area_map_source_t& source);
// How an overview looks down on a whole map: the point under the camera and its height (cm).
struct area_map_overview_t {
  vec_t centre{};
  float height = 0.0f;
};
// The overview that shows an extent whole in a view of the given aspect (width / height), seen
// with the area map's horizontal field of view and a margin; the height stays between the near
// plane and below the far plane. When the nodes need more than the far plane allows, the cities
// (where the jobs are) are shown whole instead. With neither, above the origin at `fallback`.
area_map_overview_t area_map_overview(const area_map_extent_t& nodes,
                                      const area_map_extent_t& cities, float aspect,
                                      float fallback);

// The GPS arrow's corners for the truck at `p` with orientation `q` and half-length `l`.
void area_map_arrow_corners(const vec_t& p, const quat_t& q, float l, vec_t out[4]);
// The camera centre of a draw: above the truck, above `still` (the origin unless the owner chose a
// point) when not following, clamped to the map's extent in overview mode. `truck` null: no
// truck, drawn as when not following.
vec_t area_map_camera_centre(const vec_t* truck, bool follow_avatar, bool close_up, float height,
                             const vec_t& still = {});

class ui_area_map_t : public ui_view_t, public area_map_view_t {
 public:
  ui_area_map_t();
  ~ui_area_map_t() override;

  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.area_map"; }

  // Rebuilds the bands and markers of the edges in the five-axis box, from the session's road map.
  void build_roads(const map_bounds_t& box) override;
  // The same from a given source (tests and the session's build).
  void build_roads_from(area_map_source_t& source, const map_bounds_t& box);
  // Overview mode over the whole map of the session (or of a source): the camera stands above the
  // middle of the map, high enough to see it whole, and the roads of that ground are built.
  void show_whole_map();
  void show_whole_map_from(area_map_source_t& source);
  // The overview's bands and arrow are sized for the in-game wide map's height; seen from lower
  // (the road map of a small map) they shrink with the height, keeping their size on the screen.
  float overview_scale() const;
  // The game controller's map window: follow, close-up and camera height.
  void set_state(uint8_t active, uint8_t city_mode, float zoom) override;
  // The draw through a session's bridge (draw uses the current session's).
  void draw_from(game_bridge_t* bridge);
  // The draw with the truck's pose (null: no truck) and what the labels read.
  void draw_with(area_map_source_t& source, const vec_t* truck, const quat_t* orientation);
  // The label and icon pass over the current camera and view (part of the draw).
  void rebuild_layers(area_map_source_t& source);

  const area_map_lists_t& lists() const { return lists_; }
  zml_buffer_t* icons() { return icons_; }
  zml_buffer_t* texts() { return texts_; }
  // What the last draw used: the camera centre and whether the arrow was drawn.
  vec_t last_centre() const { return last_centre_; }
  bool arrow_drawn() const { return arrow_drawn_; }
  const vec_t* arrow_positions() const { return arrow_positions_; }

  int32_t layer_mask = area_layer_default;
  uint32_t name_color = area_map_default_name_colour;
  bool labels_dirty = true;
  bool follow_avatar = true;
  // The point the camera looks down on while it does not follow the truck (the road-map page's
  // middle of the map).
  vec_t still_centre{};
  float camera_height = area_map_city_zoom;
  bool close_up = true;
  float map_width = 0.0f;
  float map_height = 0.0f;

 private:
  struct projection_t;
  void draw_chunks();
  void draw_arrow();
  bool add_icon(zml_buffer_t* layer, const char* shader, float x, float y, float hw, float hh);
  bool add_text(const char* markup);

  area_map_lists_t lists_;
  zml_buffer_t* icons_ = nullptr;
  zml_buffer_t* texts_ = nullptr;
  c_item_t* road_shader_ = nullptr;       // overview
  c_item_t* road_city_shader_ = nullptr;  // close-up
  c_item_t* arrow_shader_ = nullptr;
  vec_t arrow_positions_[4] = {};
  uint32_t arrow_colours_[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  float arrow_uvs_[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  vec_t last_centre_{};
  bool arrow_drawn_ = false;
  bool truck_present_ = false;  // the draw in progress has the player's truck
  bool icons_full_ = false;     // the rebuild in progress met a full icon layer
  bool texts_full_ = false;     // ... a full text layer
};
