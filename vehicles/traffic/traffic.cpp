// traffic_e: levels, the per-frame handler, the step through the player's truck, the services, and
// the game controller as the core's world.
#include "vehicles/traffic/traffic.h"

#include <cstdio>
#include <new>
#include <utility>

#include "engine/citem.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/snd.h"
#include "frame/bridge.h"
#include "frame/registry.h"
#include "frame/save_game.h"
#include "frame/services/car_smoke.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "frame/services/save_section.h"
#include "frame/world_proc.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "vehicles/car_truck.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/car_types.h"

namespace {
// Joins the traffic core to the rest of the game. The entity owns the core, the car types, sounds,
// bodies and the driver's truck, creating them at init level 0 and freeing them at destroy level 0
// or in its destructor. Each update gathers clock, player, police and settings into a frame and
// hands it to the core, which calls back through a world object to reach the map, the economy and
// the entity itself. The public services mostly check that the core exists and pass the call on,
// so before level 0 they do nothing or give a neutral answer.
constexpr eng::log_t logger{"traffic"};
}  // namespace

constinit const module_class_t traffic_class = module_class<traffic_e>("traffic", 0);

namespace {

// The place in this table is also the place in shaders_, so the order matters.
constexpr const char* flare_shaders[traffic_flare_shaders] = {
    "/models/ai/flares/light.shd", "/models/ai/flares/blinker.shd", "/models/ai/flares/brake.shd",
    "/models/ai/flares/s_red.shd", "/models/ai/flares/s_blue.shd"};
constexpr const char* horn_root = "/sounds/ai/ai_carhorn";
constexpr const char* crash_smoke_script = "/scripts/game/ai_car_smoke.esc";
// The voices' sounds: voice 0 the heaviest motor (kind 2), 1 and 2 kind 1, 3 to 8 kind 0.
constexpr const char* motor_sounds[3] = {
    "/sounds/ai/ai_carmotor1.ogg", "/sounds/ai/ai_carmotor2.ogg", "/sounds/ai/ai_carmotor3.ogg"};
constexpr int motor_flags = 21;
constexpr int sound_priority = 10;
// The horns sound where the honking car is: positional, full within 10 m and falling with the
// distance beyond, so that a car down the road is heard from its side and quieter than near.
constexpr int horn_flags = snd_flag_positional;
constexpr float horn_near = 1000.0f, horn_far = 30000.0f;
constexpr float police_far2 = 1.2e9f;  // 346 m: the police car is placed out of sight

int motor_kind_of_voice(int voice) { return voice == 0 ? 2 : voice < 3 ? 1 : 0; }

}  // namespace

// The game controller, the bridge and the engine as the core sees them. The controller is looked
// up from its item on each use (the host may move it).
class traffic_ctrl_world_t final : public traffic_world_t {
 public:
  explicit traffic_ctrl_world_t(traffic_e& owner) : owner_(&owner) {}
  // Called from mem_move. The core keeps a reference to this object, which stays put on the heap;
  // only the pointer back to the entity has to change.
  void bind(traffic_e& owner) { owner_ = &owner; }
  void set_ctrl_item(c_item_t* item) { ctrl_item_ = item; }
  c_item_t* ctrl_item() const { return ctrl_item_; }

  // The dynamic_cast is repeated only when the item's object has another address than last time.
  // No item, or an object of another class, gives null, and every caller here tests for that.
  game_ctrl_e* ctrl() {
    auto* e = ctrl_item_ ? static_cast<entity_t*>(ctrl_item_->object) : nullptr;
    if (e != ctrl_entity_) {
      ctrl_entity_ = e;
      ctrl_ = dynamic_cast<game_ctrl_e*>(e);
    }
    return ctrl_;
  }
  // The pointer leads into the controller's map, so it is fetched anew for each question and not
  // stored.
  const map_edge_t* edge(int32_t index) {
    game_ctrl_e* c = ctrl();
    return c && index >= 0 && index < c->map.edges.count ? &c->map.edges[index] : nullptr;
  }

  bool enabled() override {
    const char* v = cvar_text("g_traffic", nullptr);
    // Traffic is on unless the setting begins with "0": an unset variable or "1" enables it, while
    // "0" and also "0.5" disable it.
    return !v || v[0] != '0';
  }
  int32_t edge_kind(int32_t index) override {
    const map_edge_t* e = edge(index);
    return e ? e->kind : -1;
  }
  int32_t edge_node(int32_t index, int end) override {
    const map_edge_t* e = edge(index);
    // Any end other than 0 means the second node.
    return e ? e->node[end ? 1 : 0] : -1;
  }
  int32_t node_other_edge(int32_t node, int32_t from) override {
    game_ctrl_e* c = ctrl();
    if (!c || node < 0 || node >= c->map.nodes.count) return -1;
    const map_node_t& n = c->map.nodes[node];
    // Steps across a node that joins two edges. With forward edge 7 and back edge 9, coming from 7
    // gives 9 and coming from 9 gives 7; any other edge gives 7.
    return n.forward_edge != from ? n.forward_edge : n.back_edge;
  }
  bool is_city_road(int32_t index) override {
    game_ctrl_e* c = ctrl();
    return c && c->is_city_road(index);
  }
  int32_t lane_count(int32_t index, bool forward) override {
    game_ctrl_e* c = ctrl();
    return c ? c->get_lane_count(index, forward) : -1;
  }
  bool place_car(traffic_car_t& car, int32_t index, bool forward, float fraction, float speed,
                 float lane, int32_t first_curve) override {
    game_ctrl_e* c = ctrl();
    return c && c->place_car(car, index, forward, fraction, speed, lane, first_curve);
  }
  int32_t advance_car(traffic_car_t& car, float dt) override {
    game_ctrl_e* c = ctrl();
    return c ? c->advance_car(car, dt) : -1;
  }
  int32_t find_next_semaphore(traffic_car_t& car) override {
    game_ctrl_e* c = ctrl();
    return c ? c->find_next_semaphore(car) : -1;
  }
  void release_semaphore(int32_t index) override {
    float wait = 0.0f;
    // Freeing a light is a reservation for holder -10; the wait it reports is of no interest here.
    if (game_ctrl_e* c = ctrl()) c->reserve_semaphore(index, -10, wait);
  }
  int32_t speed_limit(const traffic_car_t& car) override {
    game_ctrl_e* c = ctrl();
    return c ? c->get_speed_limit(car) : 800;
  }
  void add_light_group(int32_t index) override {
    if (game_ctrl_e* c = ctrl()) c->add_light_group(index);
  }
  void remove_light_group(int32_t index) override {
    if (game_ctrl_e* c = ctrl()) c->remove_light_group(index);
  }
  float random() override { return eng::sys_rand(); }
  // Use the outputs only when the answer is true: position and orientation are already written
  // when the distance test refuses the spot.
  bool police_spot(int32_t index, const vec_t& camera, vec_t& position, quat_t& orientation,
                   bool& railing_7_9) override {
    game_ctrl_e* c = ctrl();
    const map_edge_t* e = edge(index);
    if (!c || !e || e->kind != map_edge_road || c->has_railing_3_4(index)) return false;
    c->get_roadside_point(index, position, orientation);
    // The raised point serves only the distance test; the caller gets the roadside point itself.
    const vec_t raised{position.x, position.y + 200.0f, position.z};
    const vec_t d = raised - camera;
    // Squared centimetres are compared: 300 m gives 9e8 and is refused, 400 m gives 1.6e9 and is
    // accepted.
    if (d.x * d.x + d.y * d.y + d.z * d.z <= police_far2) return false;
    railing_7_9 = c->has_railing_7_9(index);
    return true;
  }
  void spawn_police(const vec_t& position, const quat_t& orientation, bool railing_7_9) override {
    owner_->spawn_police(position, orientation, railing_7_9);
  }
  void show_ticket(uint8_t code) override { owner_->ticket_player(code, -1); }
  // Tells the economy that the driver is off the road and takes his panel off the player's screen.
  // Either call is dropped on its own when its service is absent.
  void driver_left(int32_t driver) override {
    game_bridge_t* b = bridge_of(owner_);
    call_neighbour<economy_vehicle_services_t>(
        b ? b->economy : nullptr,
        [&](economy_vehicle_services_t& e) { e.set_driver_in_traffic(driver, false); });
    call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                                 [](car_player_e& t) { t.show_driver_panel(false, -1); });
  }
  int32_t driver_edge(int32_t driver) override {
    // Stays -1 when there is no economy to fill it in.
    int32_t edge = -1;
    economy([&](economy_vehicle_services_t& e) { e.get_driver_edge(driver, edge); });
    return edge;
  }
  int32_t driver_next_edge(int32_t driver) override {
    int32_t edge = -1;
    economy([&](economy_vehicle_services_t& e) { e.get_driver_next_edge(driver, edge); });
    return edge;
  }
  void advance_driver_route(int32_t driver) override {
    economy([&](economy_vehicle_services_t& e) { e.advance_driver_route(driver); });
  }
  bool place_driver_car(traffic_car_t& car, int32_t index, int32_t next_edge, int32_t driver,
                        route_step_t* window, bool& forward) override {
    game_ctrl_e* c = ctrl();
    return c && c->place_car_on_route(car, index, next_edge, 200.0f, 1.0f, 0, forward, driver,
                                      window, -1);
  }
  void driver_entered(int32_t driver) override {
    economy([&](economy_vehicle_services_t& e) { e.set_driver_in_traffic(driver, true); });
  }
  void driver_chatter(int32_t driver) override {
    game_bridge_t* b = bridge_of(owner_);
    call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                                 [&](car_player_e& t) { t.driver_chatter(driver); });
  }
  void place_driver_horn(const vec_t& position) override {
    const driver_truck_t* t = owner_->driver_truck();
    // The horn comes with the cabin accessory, so a truck without one has nothing to place.
    if (t && t->horn) eng::snd_position(t->horn, &position);
  }
  void release_driver_trailer() override { owner_->release_driver_trailer(); }
  void fade_driver_trailer() override { owner_->fade_driver_trailer(); }
  bool driver_trailer_tail(vec_t& tail) override { return owner_->driver_trailer_tail(tail); }
  void stop_crash_smoke() override {
    call_neighbour<car_smoke_services_t>(owner_->crash_smoke(),
                                         [](car_smoke_services_t& s) { s.set_active(false); });
  }
  int32_t get_semaphore(int32_t index, vec_t& stop) override {
    game_ctrl_e* c = ctrl();
    return c ? c->get_semaphore(index, stop) : -10;
  }
  int32_t junction_ways(traffic_car_t& car, vec_t* ends, int32_t max) override {
    game_ctrl_e* c = ctrl();
    return c ? c->lanes().junction_ways(car, ends, max) : 0;
  }
  int32_t junction_way_on(const traffic_car_t& car, vec_t* ends, int32_t max) override {
    game_ctrl_e* c = ctrl();
    return c ? c->lanes().junction_way_on(car, ends, max) : 0;
  }
  int32_t semaphore_light(int32_t index) override {
    game_ctrl_e* c = ctrl();
    return c ? c->get_semaphore_light(index) : -10;
  }
  float reserve_semaphore(int32_t index, int32_t holder) override {
    float wait = 0.0f;
    if (game_ctrl_e* c = ctrl()) c->reserve_semaphore(index, holder, wait);
    // Zero when there is no controller, so a car is not held up by a light nobody manages.
    return wait;
  }
  bool start_lane_change(traffic_car_t& car, float lane) override {
    game_ctrl_e* c = ctrl();
    return c && c->start_lane_change(car, lane);
  }
  void update_car_offset(traffic_car_t& car) override {
    if (game_ctrl_e* c = ctrl()) c->update_car_offset(car);
  }
  // From here the core's requests go back to the entity, which owns the sounds, the physics bodies
  // and the smoke.
  bool play_horn(int32_t slot, int32_t number) override { return owner_->play_horn(slot, number); }
  bool create_body(int32_t slot) override { return owner_->create_body(slot); }
  void release_body(int32_t slot) override { owner_->release_body(slot); }
  bool has_geometry(int32_t slot) override { return owner_->has_geometry(slot); }
  void limit_body_velocity(int32_t slot) override { owner_->limit_body_velocity(slot); }
  void drive_body(int32_t slot) override { owner_->drive_body(slot); }
  void follow_body(int32_t slot) override { owner_->follow_body(slot); }
  void wake_body(int32_t slot) override { owner_->wake_body(slot); }
  void sleep_body(int32_t slot) override { owner_->sleep_body(slot); }
  void add_prestige(int32_t points) override { owner_->add_prestige(points); }
  bool start_crash_smoke() override { return owner_->start_crash_smoke(); }

 private:
  // Shared by the driver calls above. The bridge and its economy are looked up on each call, so a
  // service that appears later or goes away is noticed.
  template <typename F>
  void economy(F&& call) {
    game_bridge_t* b = bridge_of(owner_);
    call_neighbour<economy_vehicle_services_t>(b ? b->economy : nullptr, std::forward<F>(call));
  }

  traffic_e* owner_;
  c_item_t* ctrl_item_ = nullptr;
  // The address ctrl_ was cast from, kept just to be compared in ctrl().
  entity_t* ctrl_entity_ = nullptr;
  game_ctrl_e* ctrl_ = nullptr;
};

traffic_e::traffic_e() {
  draw_flags |= entity_draw | entity_pre_draw;
  // Made here so that it exists before any init level. If it fails, allocate_tables does nothing
  // and the entity runs without traffic.
  world_ = new (std::nothrow) traffic_ctrl_world_t(*this);
  if (!world_) logger.error("no memory for the traffic");
}

traffic_e::~traffic_e() {
  // The core holds a reference to world_, so it must be deleted first.
  free_tables();
  delete world_;
}

// Chains the entity's own levels in front of the base class's: -2 enters it in the bridge, 0
// builds the tables. The nodes are static because the returned pointer outlives the call.
const level_list_t* traffic_e::get_init_list() {
  static const level_list_t zero{0, vehicle_e::get_init_list()};
  static const level_list_t minus_two{-2, &zero};
  return &minus_two;
}

const level_list_t* traffic_e::get_destroy_list() {
  // Level -1 gives destroy a pass in which the roads are still known, before level 0 frees them.
  static const level_list_t minus_one{-1, vehicle_e::get_destroy_list()};
  return &minus_one;
}

int traffic_e::init(int level) {
  const int result = vehicle_e::init(level);
  // A base class failure ends the level before anything is registered or allocated.
  if (result != 0) return result;
  if (level == -2) {
    if (game_bridge_t* b = bridge_of(this)) b->register_controller(bridge_slot_t::traffic, item);
  } else if (level == 0) {
    allocate_tables();
  }
  return 0;
}

// Runs once; an existing core makes it return. Without a core nothing else is loaded, while a
// failure of the bodies, the truck, a sound or the smoke only costs that feature.
void traffic_e::allocate_tables() {
  if (!world_ || core_) return;
  game_bridge_t* b = bridge_of(this);
  // The controller is set before the core is created, so the core can ask about the map from its
  // first call.
  world_->set_ctrl_item(b ? b->base_ctrl : nullptr);
  core_ = new (std::nothrow) traffic_core_t(*world_);
  if (!core_) {
    logger.error("no memory for the car records");
    return;
  }
  bodies_ = new (std::nothrow) body_slot_t[traffic_slots];
  if (!bodies_) logger.error("no memory for the car bodies; the cars go without");
  truck_ = new (std::nothrow) driver_truck_t;
  if (!truck_) logger.error("no memory for the driver's truck; no driver enters");
  type_count_ = load_car_types(this, types_);
  // The core gets the array to use, but the entity keeps ownership and frees it after the core.
  core_->set_types(types_, type_count_);
  for (int i = 0; i < traffic_flare_shaders; ++i) shaders_[i] = eng::mm_precache(flare_shaders[i]);
  char path[64];
  for (int i = 0; i < traffic_horns; ++i) {
    // File numbers start at 1: place 0 holds "ai_carhorn1.ogg". play_horn subtracts one to match.
    std::snprintf(path, sizeof path, "%s%d.ogg", horn_root, i + 1);
    horns_[i] = eng::snd_new(path, horn_flags, sound_priority);
    if (horns_[i]) eng::snd_distances(horns_[i], horn_near, horn_far);
  }
  if (auto* w = dynamic_cast<world_proc_t*>(process)) {
    c_item_t* block = w->spawn_entity(crash_smoke_script);
    // A smoke block that cannot be initialised leaves the handle empty.
    if (block && w->init_eblock(block)) smoke_ = eblock_entity(block, 0);
  }
  for (int v = 0; v < traffic_motor_voices; ++v) {
    snd_t* s = eng::snd_new(motor_sounds[motor_kind_of_voice(v)], motor_flags, sound_priority);
    // In the same units as the horns this is 80 m and 100 m, so motors carry far less than horns
    // do.
    if (s) eng::snd_distances(s, 8000.0f, 10000.0f);
    core_->voices[v] = {-1, s};
  }
}

// Can run from destroy and again from the destructor, so pointers are cleared as they are freed.
// The order counts: the trailer is reached through truck_, the voices through core_, and the core
// uses the types, so each goes before what it depends on.
void traffic_e::free_tables() {
  free_bodies();
  // Deleting the truck does not give back the trailer's reference, so this has to happen while
  // truck_ still exists.
  release_driver_trailer();
  delete truck_;  // its parts with it
  truck_ = nullptr;
  if (core_) {
    // The core only stores the voices; their sounds were created by the entity and are deleted
    // here.
    for (auto& v : core_->voices)
      if (v.sound) eng::snd_delete(v.sound);
  }
  delete core_;
  core_ = nullptr;
  free_car_types(types_, type_count_);
  type_count_ = 0;
  for (c_item_t*& s : shaders_) {
    if (s) eng::ci_dec_refs(s);
    s = nullptr;
  }
  for (snd_t*& h : horns_) {
    if (h) eng::snd_delete(h);
    h = nullptr;
  }
  smoke_ = nullptr;  // the world process destroys the spawned block
}

void traffic_e::destroy(int level) {
  if (level == -1 && core_) {
    // Roads without a segment have no light group.
    for (int32_t i = 0; i < core_->road_count; ++i)
      if (core_->roads[i].segment_count > 0)
        world_->remove_light_group(core_->roads[i].segments[0]);
  }
  if (level == 0) free_tables();
  // The base class goes last, after the entity's own clean-up for the level.
  vehicle_e::destroy(level);
}

void traffic_e::handler() {
  if (core_ && core_->smoke_slot >= 0 && smoke_) {
    const traffic_car_t& car = core_->cars[core_->smoke_slot];
    // The smoke sits 150 units along the car's own -z axis: a car at (100, 0, 500) without
    // rotation puts it at (100, 0, 350).
    const vec_t below = quat_rotate(car.rotation, {0.0f, 0.0f, -150.0f});
    call_neighbour<car_smoke_services_t>(
        smoke_, [&](car_smoke_services_t& s) { s.set_position(car.position + below); });
  }
  if (core_) {
    core_->window_timer += frame_time();
    // Hits are counted in fixed windows of 300 seconds, not from the latest hit: one made at
    // second 299 is forgotten about a second later.
    if (core_->window_timer > 300.0f) {
      core_->hit_counter = 0;
      core_->window_timer = 0.0f;
    }
  }
}

void traffic_e::mem_move(ptrdiff_t delta) {
  vehicle_e::mem_move(delta);
  // The base class has adjusted the entity; the world object still points to the old address until
  // this call.
  if (world_) world_->bind(*this);
}

// Values whose service is absent keep the defaults of traffic_frame_t, so the core is updated even
// without a bridge, player or controller.
void traffic_e::update() {
  if (!core_ || !world_) return;
  game_bridge_t* b = bridge_of(this);
  traffic_frame_t frame;
  frame.dt = frame_time();
  frame.now = process_clock();
  if (b) {
    call_neighbour<environment_vehicle_services_t>(
        b->environment, [&](environment_vehicle_services_t& e) { frame.night = e.is_night(); });
    call_neighbour<car_truck_e>(b->avatar, [&](car_truck_e& t) {
      frame.player_mph = t.get_speed_mph();
      frame.player_speed = t.get_speed();
    });
    frame.police_present = b->police != nullptr;
    // Borrowed from the bridge and refreshed each frame. The count is forced to 0 without a table,
    // so the two always agree.
    core_->colours = b->colours;
    core_->colour_count = b->colours ? b->colour_count : 0;
  }
  if (game_ctrl_e* c = world_->ctrl()) frame.week_time = c->get_week_time();
  const char* details = cvar_text("g_details", nullptr);
  // An unset variable counts as detail 0.
  frame.details = details ? v_atoi(details) : 0;
  core_->update(frame);
}

void traffic_e::set_player_points(const vec_t& first, const vec_t& second, const vec_t& third) {
  if (!core_) return;
  core_->player_points[0] = first;
  core_->player_points[1] = second;
  core_->player_points[2] = third;
  // The body around the points: the truck's chassis box from end to end, and its trailer's.
  core_->player_ends_known = false;
  game_bridge_t* b = bridge_of(this);
  call_neighbour<car_player_e>(b ? b->avatar : nullptr, [&](car_player_e& truck) {
    // Written as a negation so that a length that is not a number is refused along with zero and
    // negative ones.
    if (!(truck.chassis_length > 0.0f)) return;
    vec_t* ends = core_->player_ends;
    ends[0] = chassis_end(truck, -1.0f);
    // The third point starts out equal to the truck's rear, so without a trailer the last stretch
    // simply has no length.
    ends[1] = ends[2] = chassis_end(truck, 1.0f);
    core_->player_ends_known = true;
    call_neighbour<car_phys_e>(truck.trailer, [&](car_phys_e& trailer) {
      if (trailer.chassis_length > 0.0f) ends[2] = chassis_end(trailer, 1.0f);
    });
  });
}

// Side -1 is the front and 1 the rear. With the chassis centre at z 50 and a length of 600 the
// ends lie at -250 and 350 before to_world places them in the world.
vec_t traffic_e::chassis_end(const car_phys_e& vehicle, float side) {
  // The vehicle faces -z: its rear end lies at +z.
  return vehicle.to_world(
      {0.0f, 0.0f, vehicle.chassis_centre.z + side * vehicle.chassis_length * 0.5f});
}

game_ctrl_e* traffic_e::ctrl() const { return world_ ? world_->ctrl() : nullptr; }

// An edge counts as drawn only when it has a visual slot and that slot is in use; a negative slot
// means it has none.
bool traffic_e::edge_drawn(int32_t edge) const {
  game_ctrl_e* c = ctrl();
  if (!c || edge < 0 || edge >= c->map.edges.count) return false;
  const int32_t slot = c->map.edges[edge].visual_slot;
  return slot >= 0 && slot < c->visual_slot_count && c->visual_slots &&
         c->visual_slots[slot].in_use;
}

bool traffic_e::play_horn(int32_t slot, int32_t number) {
  if (slot == 0) {
    // The driver's truck sounds its own horn.
    snd_t* horn = truck_ ? truck_->horn : nullptr;
    // A horn still sounding is not restarted, and false tells the caller that nothing new was
    // played. The number is ignored for slot 0.
    if (!horn || eng::snd_playing(horn)) return false;
    eng::snd_play(horn);
    return true;
  }
  if (number < 1 || number > traffic_horns || !core_ || slot < 0 || slot >= traffic_slots)
    return false;
  // The horns are shared by all ordinary cars: while one car sounds number 3, another asking for
  // it is refused.
  snd_t* horn = horns_[number - 1];
  if (!horn || eng::snd_playing(horn)) return false;
  // Placed before it starts, so that the sound does not begin at the place of the last car that
  // used it.
  eng::snd_position(horn, &core_->cars[slot].position);
  eng::snd_play(horn);
  return true;
}

void traffic_e::reset() {
  if (core_) core_->reset();
}

void traffic_e::stop_smoke() {
  // Cleared so that the handler stops moving the smoke. The smoke itself is switched off even when
  // there is no core.
  if (core_) core_->smoke_slot = -1;
  call_neighbour<car_smoke_services_t>(smoke_,
                                       [](car_smoke_services_t& s) { s.set_active(false); });
}

// The core may still hold a driver number while he is not on the road, so driver_out decides; -1
// means nobody.
int32_t traffic_e::get_driver_in_traffic() {
  return core_ && core_->driver_out ? core_->driver : -1;
}

void traffic_e::rearm_driver_horn() {
  if (core_) core_->cars[0].honked = false;
}

int32_t traffic_e::get_density() { return core_ ? core_->get_density() : 0; }

// A slot out of range leaves both outputs as the caller set them.
void traffic_e::get_car_pose(int32_t slot, vec_t& position, quat_t& orientation) {
  if (!core_ || slot < 0 || slot >= traffic_slots) return;
  position = core_->cars[slot].position;
  orientation = core_->cars[slot].rotation;
}

bool traffic_e::is_car_wrecked(int32_t slot) {
  return core_ && slot >= 0 && slot < traffic_slots &&
         (core_->cars[slot].flags & traffic_car_wreck) != 0;
}

// The section is the tag alone; a failed or short write answers -1 so that the save is reported.
int traffic_e::save_section(int file) { return save_write_tag(file, save_tag_traffic); }

// Reads just what save_section writes. Anything added to one must be added to the other, or the
// sections that follow would be read from the wrong place.
int traffic_e::load_section(int file) { return save_read_tag(file, save_tag_traffic); }

void traffic_e::print_info() {
  logger.message("We have %d registered roads and %d of %d spawned cars",
                 core_ ? core_->road_count : 0, core_ ? core_->active_count : 0, traffic_slots);
}

void traffic_e::register_road(int32_t key, int32_t segment, bool junction_group,
                              int32_t first_curve) {
  // Roads reported before the tables exist are dropped, not queued.
  if (core_) core_->register_road(key, segment, junction_group, first_curve);
}

void traffic_e::unregister_road(int32_t key, int32_t segment) {
  if (core_) core_->unregister_road(key, segment);
}

// False also when there is no core; the car is then untouched.
bool traffic_e::leave_road(traffic_car_t& car) { return core_ && core_->leave_road(car); }

void traffic_e::enter_road(traffic_car_t& car, int32_t key, int32_t lane, bool direction) {
  if (core_) core_->enter_road(car, key, lane, direction);
}
