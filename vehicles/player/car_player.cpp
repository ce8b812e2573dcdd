// car_player_e: construction, init levels -1 and 10 (drops, collide callback, HUD windows,
// sounds, mirror views), destroy, the build and shape overrides, landing, the traffic's step, the
// pager, the HUD views and the services it offers the session, the economy and the stations.
#include "vehicles/player/car_player.h"

#include <cstring>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/log.h"
#include "engine/qsm.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/frame.h"
#include "frame/registry.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "frame/services/traffic.h"
#include "frame/world_proc.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/screen_drops.h"
#include "vehicles/vehicles.h"

namespace {
constexpr eng::log_t logger{"car_player_e"};

// The host flags of the player's truck: the vehicle mark with 0x1000 in the first flag word, 64
// in the second (the words the collision filters read).
constexpr uint32_t player_entity_flags = 0x1002;
constexpr uint32_t player_entity_flags2 = 64;

constexpr int sound_tag = 10;
constexpr int looped_sound = 20;
constexpr int pager_flags = 32;
constexpr float jake_volume = 0.6f;
constexpr int hud_layer = 4;

// The drop batch of each wiper: area, reach beyond the pivot, floor share.
constexpr float drops_area = 60.0f;
constexpr float drops_reach = 0.5f;
constexpr float drops_floor = 0.05f;

// Takes the pointer by reference so that the member itself is cleared; a repeated call then drops
// no second reference.
void drop_window(c_item_t*& window) {
  if (window) eng::ci_dec_refs(window);
  window = nullptr;
}

// What a run's report shows of the drive, after the truck's own property.
const evalue_def_t drive_gear_def =
    evd<&car_player_e::drive_gear>("drive_gear", &car_truck_e::evalue_table).hidden();
const evalue_def_t drive_speed_def =
    evd<&car_player_e::drive_speed_kmh>("drive_speed_kmh", &drive_gear_def).hidden();
const evalue_def_t drive_position_def =
    evd<&car_player_e::drive_position>("drive_position", &drive_speed_def).hidden();
const evalue_def_t drive_ground_edge_def =
    evd<&car_player_e::drive_ground_edge>("drive_ground_edge", &drive_position_def).hidden();

}  // namespace

constinit const module_class_t car_player_class = module_class<car_player_e>("actors.car", 0);

// Each definition above names the one before it as its parent, ending at car_truck_e's table, so
// returning the last one exposes the whole chain. A property added at the end must be returned
// here instead.
const evalue_def_t* car_player_e::get_evalue_root() { return &drive_ground_edge_def; }

car_player_e::car_player_e() {
  // The first flag word keeps the bits the base constructors set and gains 0x1000 and 2. The
  // second word is replaced outright.
  entity_t::flags |= player_entity_flags;
  entity_t::flags2 = player_entity_flags2;
  camera_mode = camera_chase;
  for (quat_t& q : mirror_rotations) q.set({0.0f, 1.0f, 0.0f}, 180.0f);
  player = true;
  mass = player_mass;
}

// A truck destroyed without its level 0 still gives back what it holds.
car_player_e::~car_player_e() { release_held(); }

// Reached from destroy level 0 and from the destructor. Pointers released here are nulled, so the
// second run finds nothing left to delete or unreference.
void car_player_e::release_held() {
  delete_voice_sound();
  destroy_force_feedback();
  if (ticket_window) {
    // The window is taken out of the UI only while ui_wgroup still reports a group for it. The
    // truck's own reference is dropped in either case, and last, so the pointer stays usable for
    // the removal.
    if (ui_wgroup(ticket_window)) ui_wremove(ticket_window);
    eng::ci_dec_refs(ticket_window);
    ticket_window = nullptr;
  }
  release_sounds();
  release_player_sounds();
  for (screen_drops_t*& d : drops) {
    delete d;
    d = nullptr;
  }
  // The bridge removes the HUD windows with the session; the truck drops its own hold.
  drop_window(hud_window);
  drop_window(job_hud_window);
  if (trailer) eng::ci_dec_refs(trailer);
  trailer = nullptr;
}

// Links level -1, then 10, in front of the truck's own levels. The nodes are static because they
// point at each other and the caller receives a bare pointer.
const level_list_t* car_player_e::get_init_list() {
  static const level_list_t ten{10, car_truck_e::get_init_list()};
  static const level_list_t minus_one{-1, &ten};
  return &minus_one;
}

const level_list_t* car_player_e::get_destroy_list() {
  static const level_list_t zero{0, car_truck_e::get_destroy_list()};
  return &zero;
}

int car_player_e::init(int level) {
  // The base handles every level first, and a non-zero result ends the call before any of the
  // player's own work for that level.
  const int result = car_truck_e::init(level);
  if (result != 0) return result;
  if (level == -1) {
    // Only empty slots are filled, so running the level again does not leak a batch.
    for (screen_drops_t*& d : drops)
      if (!d) d = new screen_drops_t;
    if (physproc_t* p = physics()) phys_set_collide_callback(p, {collide_cb_by_group, nullptr});
  } else if (level == 10) {
    // The HUD must be open before show_mirror_views, which finds its views through hud_window.
    open_huds();
    apply_control_settings();
    load_collision_sounds();
    load_sounds();
    begin_startup_hold();
    // The details level serves directly as the mirror bit mask, so it must be stored before the
    // views are shown. Level 1 gives the centre mirror, 2 the two side mirrors, 3 all of them.
    mirror_bits = details_level();
    show_mirror_views();
    setup_voice_menu();
  }
  return 0;
}

void car_player_e::open_huds() {
  game_bridge_t* b = bridge();
  if (!b) {
    logger.error("no session: no HUD");
    return;
  }
  // Each window is requested only while none is held, so a second call neither opens a duplicate
  // nor takes an extra reference. A failed insert leaves null, and the next call tries again.
  if (!hud_window) {
    hud_window = b->insert_window("game1", "hud", hud_layer, "/ui/ghud.esc");
    if (hud_window) {
      eng::ci_inc_refs(hud_window);
      ui_wshow(hud_window, 0);
    }
  }
  if (!job_hud_window) {
    job_hud_window = b->insert_window("game2", "jobhud", hud_layer, "/ui/gjobhud.esc");
    if (job_hud_window) eng::ci_inc_refs(job_hud_window);
  }
}

void car_player_e::load_sounds() {
  struct sound_t {
    snd_t** sound;
    const char* path;
    int flags;
  };
  // Holds the address of each sound slot so that one loop can fill them all. The pager is left out
  // because show_message makes it on demand.
  const sound_t table[] = {
      {&sounds.cabin_rain[0], "/sounds/environment/am_inrain1.ogg", looped_sound},
      {&sounds.cabin_rain[1], "/sounds/environment/am_inrain2.ogg", looped_sound},
      {&sounds.outside_rain[0], "/sounds/environment/am_rain1.ogg", looped_sound},
      {&sounds.outside_rain[1], "/sounds/environment/am_rain2.ogg", looped_sound},
      {&sounds.parking_brake_set, "/sounds/truck/parkingbrake-set.ogg", 0},
      {&sounds.parking_brake_release, "/sounds/truck/parkingbrake-release.ogg", 0},
      {&sounds.reverse_signal, "/sounds/truck/reverse_signal.ogg", 0},
      {&sounds.trailer_attach, "/sounds/truck/tr_attach.ogg", 0},
      {&sounds.trailer_detach, "/sounds/truck/tr_detach.ogg", 0},
      {&sounds.jake_brake, "/sounds/truck/jake-brake-short.ogg", looped_sound},
      {&sounds.air_brake, "/sounds/truck/airbrake.ogg", 0},
      {&sounds.click, "/sounds/truck/click.ogg", 0},
      {&sounds.radar, "/sounds/truck/radar.ogg", 0}};
  for (const sound_t& s : table) {
    // The slot's old sound goes first; otherwise loading twice would lose the only pointer to it.
    truck_sound_delete(*s.sound);
    *s.sound = eng::snd_new(s.path, s.flags, sound_tag);
  }
  if (sounds.jake_brake) eng::snd_volume(sounds.jake_brake, jake_volume);
}

void car_player_e::release_player_sounds() {
  for (snd_t*& s : sounds.cabin_rain) truck_sound_delete(s);
  for (snd_t*& s : sounds.outside_rain) truck_sound_delete(s);
  // Must name every single sound of player_sounds_t, the pager included. A sound added to the
  // struct and to the load table needs an entry here too, or it outlives the truck.
  for (snd_t** s :
       {&sounds.parking_brake_set, &sounds.parking_brake_release, &sounds.reverse_signal,
        &sounds.trailer_attach, &sounds.trailer_detach, &sounds.jake_brake, &sounds.air_brake,
        &sounds.click, &sounds.radar, &sounds.pager})
    truck_sound_delete(*s);
}

// Gives null when there is no window, when the window has no object, or when the id is not found,
// so callers test the result before using it.
ui_view_t* car_player_e::hud_view(int id) {
  auto* window = hud_window ? static_cast<ui_group_t*>(hud_window->object) : nullptr;
  c_item_t* found = window ? find_component(window, id, true) : nullptr;
  return found ? static_cast<ui_view_t*>(found->object) : nullptr;
}

void car_player_e::show_mirror_views() {
  // Stays false when there is no session to ask, so the map then counts as closed.
  bool map_open = false;
  game_bridge_t* b = bridge();
  call_neighbour<game_ctrl_e>(b ? b->base_ctrl : nullptr, [&](game_ctrl_e& ctrl) {
    map_open = ctrl.view_range().state().map_shown != 0;
  });
  if (ui_view_t* v = hud_view(hud_view_centre_mirror)) v->show((mirror_bits & 1) != 0);
  if (ui_view_t* v = hud_view(hud_view_left_mirror)) v->show((mirror_bits & 2) != 0);
  // The right mirror also gives way to an open map. With mirror_bits at 2 and the map shown, only
  // the left mirror appears.
  if (ui_view_t* v = hud_view(hud_view_right_mirror)) v->show(!map_open && (mirror_bits & 2) != 0);
  if (ui_view_t* v = hud_view(hud_view_driver_panel)) v->show(false);
}

// Hiding is unconditional. Showing with mirror bit 1 clear leaves the view as it is, so the call
// cannot bring up a mirror the details level turned off.
void car_player_e::show_hud(bool show) {
  ui_view_t* view = hud_view(hud_view_right_mirror);
  if (!view) return;
  if (!show)
    view->show(false);
  else if (mirror_bits & 2)
    view->show(true);
}

// A null text clears the line. The sound does not depend on the window, so it plays even when no
// HUD is open.
void car_player_e::show_message(const char* text, bool sound) {
  if (hud_window)
    if (auto* hud = neighbour_as<hud_services_t>(ui_whandler(hud_window)))
      hud->set_message(text ? text : "");
  if (!sound) return;
  // One pager sound for the truck's life, replayed for each message.
  if (!sounds.pager) sounds.pager = eng::snd_new("/sounds/ui/pager.ogg", pager_flags, sound_tag);
  if (sounds.pager) eng::snd_play(sounds.pager);
}

void car_player_e::show_trailer_lost() {
  if (hud_window)
    if (auto* hud = neighbour_as<hud_services_t>(ui_whandler(hud_window))) hud->show_trailer_lost();
}

void car_player_e::destroy(int level) {
  if (level == 0) release_held();
  car_phys_e::destroy(level);
}

void car_player_e::build(const char* make_name,
                         const char (*accessories)[truck_accessory_name_input]) {
  car_truck_e::build(make_name, accessories);
  for (int i = 0; i < 2; ++i) {
    // The batches exist only after init level -1; a build without them skips this part.
    if (!drops[i]) continue;
    vec_t pivot{};
    mat_sq_t bone{};
    const int32_t b = interior.wiper_bones[i];
    // Moving the zero point through the bone's matrix gives the wiper's pivot. With a negative
    // bone index, no interior model or a failed lookup, the pivot stays at zero and the batch is
    // still set up.
    if (b >= 0 && interior_model && eng::qsm_bone_get_matrix(interior_model, b, &bone))
      pivot = mult_zero_matrix(bone);
    drops[i]->init(pivot, drops_area, drops_area, drops_reach, drops_floor, drops_per_wiper);
  }
  wiper_sweep = 0.0f;
}

void car_player_e::build_collision_geometry(int32_t coupled) {
  car_phys_e::build_collision_geometry(coupled);
  // Set after the base's build, because bind_geometry writes the default owner code and would
  // overwrite the player's if it ran later.
  owner.code = owner_code_player;
  // The boxes are geometries of their own, so each needs the item and the listener offset that
  // bind_geometry gives only to the main geometry.
  for (cd_geo_box_t* box : boxes) {
    if (!box) continue;
    box->owner_item = item;
    box->listener_offset = listener_offset();
  }
}

bool car_player_e::drop_to_ground(int32_t mode) {
  const bool landed = car_phys_e::drop_to_ground(mode);
  // The truck may now stand far from where it was. Filling every trail point with the new pose
  // keeps a later recovery from going back to the old place, and moving the track points keeps a
  // tyre track from being drawn across the gap. Both happen whatever the landing returned.
  if (const body_state_t* s = motion()) {
    for (int i = 0; i < truck_trail_points; ++i) {
      trail_positions[i] = s->position;
      trail_orientations[i] = s->orientation;
    }
    track_last_position = track_left = track_right = s->position;
  }
  return landed;
}

void car_player_e::set_pose(const vec_t& position, const quat_t& orientation) {
  car_phys_e::set_pose(position, orientation);
}

void car_player_e::pre_step() {
  if (traffic_step) {
    // The flag is cleared before the call, so further physics steps in the same frame leave the
    // traffic alone until it is raised again. It is used up even when no session exists.
    traffic_step = false;
    game_bridge_t* b = bridge();
    call_neighbour<traffic_vehicle_services_t>(b ? b->traffic : nullptr,
                                               [](traffic_vehicle_services_t& t) { t.update(); });
  }
  car_truck_e::pre_step();
}

// Without a motion state out keeps the caller's value, so the caller should set it beforehand.
void car_player_e::get_orientation(quat_t& out) {
  if (const body_state_t* s = motion()) out = s->orientation;
}

vec_t car_player_e::get_position() {
  vec_t p{};
  // The qualified call picks the base's overload with an output argument; p starts at zero in case
  // nothing is written to it.
  car_truck_e::get_position(p);
  return p;
}

void car_player_e::get_trailer_damage(float& out) {
  // Zeroed first, so a truck without a trailer reports no damage. The trailer's position and
  // orientation getters instead leave out untouched in that case.
  out = 0.0f;
  call_neighbour<car_phys_e>(trailer, [&](car_phys_e& t) { out = t.damage; });
}

void car_player_e::get_trailer_position(vec_t& out) {
  call_neighbour<car_phys_e>(trailer, [&](car_phys_e& t) {
    if (const body_state_t* s = t.motion()) out = s->position;
  });
}

void car_player_e::get_trailer_orientation(quat_t& out) {
  call_neighbour<car_phys_e>(trailer, [&](car_phys_e& t) {
    if (const body_state_t* s = t.motion()) out = s->orientation;
  });
}

// Only raises the flag and restarts its clock; no coupling happens in this call. Calling it again
// starts the wait from zero.
void car_player_e::begin_reattach() {
  reattach = true;
  reattach_time = 0.0f;
}
