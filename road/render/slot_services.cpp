// The road view services of a controller over its render slots, aux slots and segment server.
#include "road/render/slot_services.h"

#include "engine/eproc.h"
#include "frame/client_proc.h"
#include "road/segserver/seg_server.h"

// Hands each call to the segment slots, the aux slots or the segment server. The controller is
// kept here and in both slot caches, so all three copies must name the same one.
road_slot_services_t::road_slot_services_t(base_ctrl_e& controller)
    : controller_(&controller), segments_(controller), aux_(controller) {}

// Has to reach both caches as well; one left out would go on using the controller's old address.
void road_slot_services_t::bind(base_ctrl_e& controller) {
  controller_ = &controller;
  segments_.bind(controller);
  aux_.bind(controller);
}

// Looked up afresh at each call, so a server loaded or replaced later is picked up. Until one is
// loaded this is null, and the services that need it do nothing.
seg_server_t* road_slot_services_t::server() const {
  seg_server_t* s = controller_->server;
  return s && s->loaded() ? s : nullptr;
}

// Null when the controller has no process or its process is not a client_proc_t.
client_proc_t* road_slot_services_t::drawing_proc() const {
  return dynamic_cast<client_proc_t*>(controller_->process);
}

bool road_slot_services_t::build_segment(int32_t slot, int32_t edge) {
  return segments_.build(slot, edge);
}

void road_slot_services_t::release_segment(int32_t slot) { segments_.release(slot); }

void road_slot_services_t::set_segment_active(int32_t slot, bool active) {
  segments_.set_active(slot, active);
}

void road_slot_services_t::draw_segment(int32_t slot, const map_bounds_t& view) {
  // Refreshed before every draw, because the cache keeps only a plain pointer that would go stale
  // if the controller's process changed.
  segments_.drawing_proc = drawing_proc();
  segments_.draw(slot, view);
}

bool road_slot_services_t::build_aux_segment(int32_t slot, int32_t aux_edge) {
  return aux_.build(slot, aux_edge);
}

void road_slot_services_t::release_aux_segment(int32_t slot) { aux_.release(slot); }

void road_slot_services_t::draw_aux_segment(int32_t slot, const map_bounds_t& view) {
  aux_.drawing_proc = drawing_proc();
  aux_.draw(slot, view);
}

void road_slot_services_t::release_all() {
  segments_.release_all();
  aux_.release_all();
}

// Without a loaded server the time step is dropped, not saved for later.
void road_slot_services_t::advance_models(float dt) {
  if (seg_server_t* s = server()) s->advance_models(dt);
}

void road_slot_services_t::clear_instances() {
  if (seg_server_t* s = server()) s->clear_instances();
}

// The items belong to the controller's map; the server is given the map's own array and count at
// each call.
void road_slot_services_t::expire_free_items(const map_bounds_t& view) {
  road_map_t& map = controller_->map;
  if (seg_server_t* s = server())
    s->expire_free_items(map.free_items.data, map.free_items.count, view, controller_->camera_pos);
}

void road_slot_services_t::show_free_item(int32_t index) {
  road_map_t& map = controller_->map;
  if (seg_server_t* s = server())
    s->show_free_item(map.free_items.data, map.free_items.count, index);
}

void road_slot_services_t::hide_free_item(int32_t index) {
  road_map_t& map = controller_->map;
  if (seg_server_t* s = server())
    s->hide_free_item(map.free_items.data, map.free_items.count, index);
}

// The handle is a seg_mover_instance_t behind a void pointer, null without a loaded server. The
// calls below cast it back unchecked, so they must be given only handles obtained here.
void* road_slot_services_t::add_mover(int32_t model, int32_t look) {
  seg_server_t* s = server();
  return s ? s->add_mover(model, look) : nullptr;
}

void road_slot_services_t::remove_mover(void* instance) {
  if (seg_server_t* s = server()) s->remove_mover(static_cast<seg_mover_instance_t*>(instance));
}

// Writes the instance directly, hence the null test, and works without a loaded server; the
// position goes through the server's place_mover instead.
void road_slot_services_t::set_mover_rotation(void* instance, const quat_t& rotation) {
  if (instance) static_cast<seg_mover_instance_t*>(instance)->rotation = rotation;
}

void road_slot_services_t::set_mover_position(void* instance, const vec_t& position) {
  if (seg_server_t* s = server())
    s->place_mover(static_cast<seg_mover_instance_t*>(instance), position);
}
