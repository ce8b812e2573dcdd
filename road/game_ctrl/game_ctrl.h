// game_ctrl_e ("game.ctrl"): the controller of a game session. On top of the controller base it
// registers as the session's base controller in the bridge, loads the map and the segment server,
// builds the road collision geometry and files it in the session's physics, runs the week clock
// and the traffic-light cycle, and keeps the order in which its components act at init, in the
// frame handler, at draw and at destroy.
//
// The components, each with the services interface that the controller implements for it:
// lane_ctrl_t (lanes of the traffic, road/lanes.h), station_ctrl_t (station HUDs),
// target_ctrl_t (target models over the stations), music_ctrl_t (music and city ambience),
// map_items_ctrl_t (service points, no-weather areas, road hazards), view_range_ctrl_t (cut
// planes, sky swaps, area map state), hotkey_ctrl_t (hotkeys), sign_ctrl_t (loose sign boxes)
// and save_section_ctrl_t (the save section). A component keeps a pointer to its services: the
// controller binds them again when the host moves it.
//
// The render slots, aux slots and the segment server's run time reach the map drawing through the
// controller's road_slot_services_t (road/render/slot_services.h), made at init level -10; each
// frame's draw then draws the server's props, city blocks and free items with the night flag.
//
// What the controller asks of other folders goes through their neighbour interfaces
// (frame/services/), looked up for each call: the docks, the week's close and the headquarters
// (economy), the area map and the screens the hotkeys open (screens), the sky swaps and the
// environment (world). A session without one of them skips its calls.
//
// Units: centimetres, seconds.
#pragma once
#include <cstdint>

#include "frame/services/game_ctrl.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/collision/road_geo.h"
#include "road/game_ctrl/clock.h"
#include "road/game_ctrl/game_ctrl_save.h"
#include "road/game_ctrl/hotkeys.h"
#include "road/game_ctrl/map_items.h"
#include "road/game_ctrl/music.h"
#include "road/game_ctrl/sign_bodies.h"
#include "road/game_ctrl/stations.h"
#include "road/game_ctrl/targets.h"
#include "road/game_ctrl/view_range.h"
#include "road/lanes.h"
#include "road/render/slot_services.h"

class game_bridge_t;

// The five-axis slab of the current view: the camera position and the four corners of the far
// plane in world space. Empty when the host has no camera or screen.
map_bounds_t game_ctrl_view_slab(const vec_t& camera);
class physproc_t;

constexpr float game_ctrl_ground_depth =
    3000.0f;  // cm below a point that get_ground_point searches
constexpr uint32_t game_ctrl_window_show = 0x20000000;  // ui_wshow flags of the hotkey windows

class game_ctrl_e : public base_ctrl_e,
                    public game_ctrl_services_t,
                    public lane_services_t,
                    private station_services_t,
                    private music_services_t,
                    private map_items_services_t,
                    private view_range_services_t,
                    private hotkey_services_t,
                    private sign_services_t,
                    private save_section_services_t {
 public:
  game_ctrl_e();
  ~game_ctrl_e() override;

  // Entity operations.
  const char* get_default_name() override { return "game_ctrl"; }
  const char* get_class_name() { return "game.ctrl"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Controller hooks.
  void segment_built(map_edge_t& edge, int32_t index) override;
  void segment_released(map_edge_t& edge, int32_t index) override;
  void dock_built(map_edge_t& edge) override;
  void dock_released(map_edge_t& edge) override;
  // The loose sign boxes learn of the segment server's signs coming and going.
  void sign_placed(seg_sign_instance_t& instance) override { signs_.placed(instance); }
  void sign_released(seg_sign_instance_t& instance) override { signs_.released(instance); }
  void get_start_pose(vec_t& position, quat_t& rotation) override;
  int32_t get_geo_owner(int32_t feature) override;
  cd_geo_t* get_road_geo() override { return road_geo_; }
  // The ground (group -200 only) under the position, down to 3000 cm below it; the out point is
  // written only on a hit.
  bool get_ground_point(const vec_t& position, vec_t& out) override;
  void place_headquarters(map_misc_item_t& item) override;
  void clear_headquarters() override;
  // Movers without the night bit (bit 7) stay inactive at night.
  void activate_mover(map_misc_item_t& item) override;
  // The junction template with a road hazard's current variant put in place.
  const seg_prefab_def_t* get_edge_def(const map_edge_t& edge, int variant) override;

  // Semaphore states for the traffic: holder (stop point written), reservation (wait time
  // written, its bits answered) and light. A bad index is logged and answered as free / 0.
  int32_t get_semaphore(int32_t index, vec_t& stop) const;
  uint32_t reserve_semaphore(int32_t index, int32_t holder, float& wait) const;
  int32_t get_semaphore_light(int32_t index) const;
  // Traffic-light groups of lit crosses (the traffic calls these when it registers a junction).
  void add_light_group(int32_t edge) { lanes_.add_light_group(edge); }
  void remove_light_group(int32_t edge) { lanes_.remove_light_group(edge); }

  // Car services of the traffic and the hired drivers' trucks, in the argument orders their
  // callers use (see lane_ctrl_t). place_car and place_car_on_route put a car on an edge with a
  // road model (false elsewhere); their trailing arguments are not used: cars are placed on roads
  // only, and a route car's lane comes from its route window.
  bool place_car(traffic_car_t& car, int32_t edge, bool direction, float fraction, float speed,
                 float lane, int32_t first_curve) {
    (void)first_curve;
    return lanes_.place_car(car, edge, direction, speed, lane, fraction);
  }
  bool place_car_on_route(traffic_car_t& car, int32_t edge, int32_t next_edge, float speed,
                          float fraction, int32_t unused, bool& direction, int32_t driver,
                          route_step_t* window, int32_t first_curve) {
    (void)unused, (void)first_curve;
    return lanes_.place_car_on_route(car, edge, next_edge, speed, fraction, direction, driver,
                                     window);
  }
  void select_route_lanes(route_step_t* window) { lanes_.select_route_lanes(window); }
  // -1 when the car is on no edge.
  int32_t advance_car(traffic_car_t& car, float dt) { return lanes_.advance_car(car, dt); }
  void update_car_offset(traffic_car_t& car) { lanes_.update_car_offset(car); }
  // Lanes of a road or city road in one direction; -1 on junction edges.
  int32_t get_lane_count(int32_t edge, bool direction) {
    return lanes_.get_lane_count(edge, direction);
  }
  // False on a junction or an edge without a road model.
  bool start_lane_change(traffic_car_t& car, float lane) {
    return lanes_.start_lane_change(car, lane) != nullptr;
  }
  int32_t find_next_semaphore(traffic_car_t& car) { return lanes_.find_next_semaphore(car); }

  // Road queries of the traffic, the police and the player's truck (see lane_ctrl_t).
  int32_t get_speed_limit(const traffic_car_t& car) const { return lanes_.get_speed_limit(car); }
  void get_edge_start(int32_t edge, vec_t& position) const {
    lanes_.get_edge_start(edge, position);
  }
  void get_roadside_point(int32_t edge, vec_t& position, quat_t& rotation) {
    lanes_.get_roadside_point(edge, position, rotation);
  }
  bool check_driving_side(int32_t edge, const vec_t& position, const vec_t& heading) const {
    return lanes_.check_driving_side(edge, position, heading);
  }
  bool is_city_road(int32_t edge) const { return lanes_.is_city_road(edge); }
  bool has_railing_3_4(int32_t edge) const { return lanes_.has_railing_3_4(edge); }
  bool has_railing_7_9(int32_t edge) const { return lanes_.has_railing_7_9(edge); }
  int32_t get_surface_class(int32_t edge) const { return lanes_.get_surface_class(edge); }
  // The segment server's sky shader of an index, or null (no server, an index outside its list).
  c_item_t* sky_shader(int32_t index) const;
  // The no-weather areas in view (misc items of type 11 that the last draw listed), for the rain
  // and the snow: visit(minimum corner, maximum corner, centre) for each.
  template <typename F>
  void for_each_no_weather_area(F&& visit) const {
    for (const vptrlist_t::node_t* n = lists[ctrl_list_no_weather].head; n; n = n->next) {
      const auto i = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
      if (i < 0 || i >= map.misc_items.count) continue;
      const map_misc_item_t& m = map.misc_items[i];
      if (m.type == map_misc_no_weather) visit(m.point[1], m.point[2], m.point[3]);
    }
  }
  // Sun direction, diffuse and ambient colour for the lit props: the segment server recolours
  // its vegetation.
  void relight_props(const vec_t& sun, const vec_t& diffuse, const vec_t& ambient);

  // Save section and clock (game_ctrl_services_t).
  int save_section(int file) override { return section_.write(file); }
  int load_section(int file) override { return section_.read(file); }
  void post_load() override;
  float get_week_time() override { return clock_.get(); }

  // Lane services: templates from the segment server; the traffic and the economy through the
  // bridge.
  const seg_road_def_t* road_def(int32_t edge) override;
  const seg_prefab_def_t* junction_def(int32_t edge) override;
  bool leave_road(traffic_car_t& car) override;
  void enter_road(traffic_car_t& car, int32_t road_key, int32_t lane, bool direction) override;
  void get_route_window(int32_t driver, route_step_t* window) override;
  void get_route_lookahead(int32_t driver, route_step_t* window) override;
  // The host's sys_rand (uniform in [0, 1)); every component draws from it.
  float random_unit() override;

  // One step of the traffic-light cycle: on a phase change the semaphores of the lit crosses
  // take the new mask.
  void step_light_cycle(float dt);
  // One frame of the view range for the truck's speed (cm/s): the game's far distance follows
  // the city flag of the last city check.
  void step_view_range(float speed, float dt);
  // Finds the window in the bridge's list or inserts it there (layer 1), then shows it; a bug
  // report is given the camera position first.
  c_item_t* show_game_window(const char* group, const char* name, const char* script) override;

  // Traffic road keys of the groups of eight curves of a junction edge with `curves` curves
  // (at least one group).
  static int32_t junction_group_count(int32_t curves) {
    return curves > 0 ? (curves - 1) / 8 + 1 : 1;
  }

  game_bridge_t* bridge() const;
  physproc_t* physics() const;
  // The entity in the bridge's economy slot, or null; its services are asked for by interface.
  entity_t* economy_entity() const;
  // The index of an edge of the map, -1 for a record outside its edge table.
  int32_t edge_index(const map_edge_t& edge) const;

  // The components.
  lane_ctrl_t& lanes() { return lanes_; }
  station_ctrl_t& stations() { return stations_; }
  target_ctrl_t& targets() { return targets_; }
  music_ctrl_t& music() { return music_; }
  map_items_ctrl_t& map_items() { return map_items_; }
  view_range_ctrl_t& view_range() { return view_range_; }
  hotkey_ctrl_t& hotkeys() { return hotkeys_; }
  sign_ctrl_t& signs() { return signs_; }

  game_clock_t& clock() { return clock_; }
  light_cycle_t& light_cycle() { return light_cycle_; }
  // The traffic's item, held with a reference from init level 10 to destroy level 0; null
  // without traffic.
  c_item_t* traffic() const { return traffic_item_; }
  // The traffic's road services, null without traffic.
  traffic_road_services_t* traffic_roads() const;
  // Held by the bridge's window list; null when not made.
  c_item_t* notebook() const { return notebook_; }
  // Shows the notebook on its trucks page with the dealer as its current dealer (the dealer
  // stations' call).
  void show_notebook_at_dealer(int32_t dealer) override;
  c_item_t* map_window() const { return map_window_; }
  // The map window's area-map component (view 1000), held with a reference from init level 10 to
  // destroy level 0; null without one.
  c_item_t* map_component() const { return map_component_; }
  // The render and aux slots with the segment server's run time; null before init level -10.
  road_slot_services_t* slot_services() const { return slot_services_; }

 private:
  // Station, target and map-item services.
  road_map_t& road_map() override { return map; }
  const vptrlist_t& active_stations() override { return lists[ctrl_list_stations]; }
  c_item_t* insert_window(const char* group, const char* name, int layer,
                          const char* script) override;
  snd_t* gas_flow_sound() override { return music_.gas_flow(); }
  void show_notebook() override;
  const seg_server_t* segment_server() override;
  int32_t make_misc_item() override { return new_misc_item(); }
  int32_t make_sign() override { return new_sign(); }
  const seg_prefab_def_t* template_def(const map_edge_t& edge) override {
    return base_ctrl_e::get_edge_def(edge, 0);
  }
  vec_t place_point(int32_t edge, const seg_prefab_def_t& def, const vec_t& p) override {
    return lanes_.place_point(edge, def, p);
  }
  bool edge_built(int32_t edge) override;
  // Music services.
  int32_t current_city() override { return view_range_.state().city; }
  void show_pager(const char* key) override;
  // View-range and sign services.
  const vptrlist_t& active_cut_planes() override { return lists[ctrl_list_cut_planes]; }
  const vptrlist_t& active_sky_swaps() override { return lists[ctrl_list_sky_swaps]; }
  vec_t camera_position() override { return camera_pos; }
  vec_t truck_position() override;
  c_item_t* owner_item() override { return item; }
  physproc_t* session_physics() override { return physics(); }
  c_item_t* contact_listener(int32_t& offset) override;
  double world_time() override;
  seg_sign_instance_t* sign_list() override;
  int32_t find_city(const vec_t& position) override;
  // Hotkey services.
  void step_map() override;
  void station_keys(bool fuel_held, bool service_held, float dt) override {
    stations_.keys(fuel_held, service_held, dt);
  }
  // Save section services.
  void gather(game_ctrl_saved_t& values) override;
  void restore(const game_ctrl_saved_t& values) override;
  def_obj_t* profile() override;

  // Binds every component to this controller again after the host moved it.
  void bind_components();
  // Finds the map window's area map and gives it the mode of the map state.
  void set_up_area_map();
  // Calls fn with the area map's view interface while the component is held; false without it.
  template <class Fn>
  bool with_area_map(Fn&& fn);

  game_clock_t clock_;
  light_cycle_t light_cycle_;
  c_item_t* traffic_item_ = nullptr;   // one reference held
  c_item_t* notebook_ = nullptr;       // held by the bridge's window list; null when not made
  c_item_t* map_window_ = nullptr;     // likewise
  c_item_t* map_component_ = nullptr;  // one reference held
  road_geo_t* road_geo_ = nullptr;
  road_slot_services_t* slot_services_ = nullptr;  // on the heap: its slots outlive moves
  // On the heap: the road geometry keeps a reference to it across moves of the controller.
  road_ctrl_source_t* geo_source_ = nullptr;
  cd_owner_t geo_owner_{};
  bool registered_ = false;

  lane_ctrl_t lanes_;
  station_ctrl_t stations_;
  target_ctrl_t targets_;
  music_ctrl_t music_;
  map_items_ctrl_t map_items_;
  view_range_ctrl_t view_range_;
  hotkey_ctrl_t hotkeys_;
  sign_ctrl_t signs_;
  save_section_ctrl_t section_;
};
