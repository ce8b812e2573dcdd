// Loose physics boxes of the road signs.
#include "road/game_ctrl/sign_bodies.h"

#include <cmath>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/physics.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};

// Starting size and mass only; attach gives the box the measures of the board it stands for.
const vec_t full_box_size{500.0f, 400.0f, 5.0f};
constexpr float full_box_mass = 800.0f;
constexpr float board_mass_per_cm = 20.0f;

// Shortens the vector to the limit and keeps its direction: (30, 40, 0) with limit 25 is halved to
// (15, 20, 0). A zero vector never reaches the division.
void clamp_length(vec_t& v, float limit) {
  const float sq = vec_len_sq(v);
  if (sq > limit * limit) v = v * (limit / std::sqrt(sq));
}

// Compares addresses and never reads through `sign`, so it may be asked about an instance that no
// longer exists.
bool in_list(const seg_sign_instance_t* list, const seg_sign_instance_t* sign) {
  for (const seg_sign_instance_t* s = list; s; s = s->next)
    if (s == sign) return true;
  return false;
}

// Puts the record's box at `position` with the body's next state alike.
void place(sign_body_t& record, const vec_t& position) {
  record.position = position;
  record.box->state.position = position;
  record.body.next.position = position;
  record.box->moved = 1;
}

void stop(sign_body_t& record) {
  record.box->state.linear_velocity = {0.0f, 0.0f, 0.0f};
  record.box->state.angular_velocity = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// There is no physics to pass here, so boxes inserted into one have to be taken out by an earlier
// destroy with that physics.
sign_bodies_t::~sign_bodies_t() { destroy(nullptr); }

bool sign_bodies_t::create(c_item_t* owner, c_item_t* listener, int32_t listener_offset,
                           physproc_t* physics) {
  // A repeated create starts from nothing; the old boxes leave the physics given here.
  destroy(physics);
  records_ = new (std::nothrow) sign_body_t[sign_body_count];
  if (!records_) {
    logger.error("no memory for the sign bodies");
    return false;
  }
  for (int i = 0; i < sign_body_count; ++i) {
    sign_body_t& r = records_[i];
    r.box = new (std::nothrow) cd_geo_box_t(full_box_size, nullptr, -1, -1);
    if (!r.box) {
      logger.error("no memory for sign body %d", i);
      // Also cleans up a half-built set, as destroy passes over records that have no box yet.
      destroy(physics);
      return false;
    }
    r.body.stair_height = 10;
    r.body.step_length = 1.0f;
    r.owner = {owner, owner_code_sign};
    // The box points into its own record, so the record array must stay at its address as long as
    // the boxes live.
    r.box->owner = &r.owner;
    r.box->owner_item = listener;
    r.box->listener_offset = listener ? listener_offset : 0;
    r.body.set_box_mass(full_box_size, full_box_mass);
    r.body.attach_geom(r.box);
    r.instance = nullptr;
    if (physics) phys_insert_geom(physics, r.box);
    place(r, {0.0f, sign_park_height, 0.0f});
  }
  cursor_ = nullptr;
  return true;
}

void sign_bodies_t::destroy(physproc_t* physics) {
  if (!records_) return;
  for (int i = 0; i < sign_body_count; ++i) {
    sign_body_t& r = records_[i];
    if (!r.box) continue;
    // The box leaves the physics and then its body before it is deleted, so neither is left
    // pointing at freed memory.
    if (physics) phys_remove_geom(physics, r.box);
    // The sign instances may already be gone with the segment server: they are not touched.
    r.instance = nullptr;
    r.body.attach_geom(nullptr);
    delete r.box;
    r.box = nullptr;
  }
  delete[] records_;
  records_ = nullptr;
  cursor_ = nullptr;
}

void sign_bodies_t::debug_draw() {
  if (!records_) return;
  for (int i = 0; i < sign_body_count; ++i)
    if (records_[i].box) cd_geo_draw_tree(records_[i].box, nullptr, -1, false, false);
}

// Only the item pointer changes; each record's owner code and hit time stay.
void sign_bodies_t::set_owner(c_item_t* owner) {
  if (!records_) return;
  for (int i = 0; i < sign_body_count; ++i) records_[i].owner.item = owner;
}

// Resets the instance's fields without searching the records; freeing a record that still refers
// to the instance is the work of released.
void sign_bodies_t::placed(seg_sign_instance_t& instance) {
  instance.flags &= static_cast<uint8_t>(~sign_flag_attached);
  instance.body = nullptr;
  instance.box_number = -1;
}

void sign_bodies_t::released(seg_sign_instance_t& instance) {
  instance.flags &= static_cast<uint8_t>(~sign_flag_attached);
  // Read before the pointer is cleared: it decides whether the records need searching at all.
  const bool had_body = instance.body != nullptr;
  instance.body = nullptr;
  instance.box_number = -1;
  // The cursor must not outlive the instance; with null the next step begins at the head of the
  // list.
  if (cursor_ == &instance) cursor_ = nullptr;
  if (!had_body || !records_) return;
  // Both boards of a two-board sign hold a record; each is freed so none keeps the instance.
  for (int i = 0; i < sign_body_count; ++i) {
    sign_body_t& r = records_[i];
    if (r.instance != &instance) continue;
    place(r, {0.0f, sign_park_height, 0.0f});
    stop(r);
    r.body.state_flags |= rigid_body_t::state_resting;
    r.instance = nullptr;
  }
}

// Moves the attached boxes, then offers boxes to a single sign, the one at the cursor. The cursor
// goes one sign further per call and spends one call on null at the end, so a list of 3 signs is
// covered in 4 calls.
void sign_bodies_t::step(seg_sign_instance_t* list, double now, const vec_t& truck,
                         physproc_t* physics) {
  if (!records_) return;
  // A cursor the list no longer holds (cleared without a release) starts the pass again.
  cursor_ = cursor_ && in_list(list, cursor_) ? cursor_->next : list;

  for (int i = 0; i < sign_body_count; ++i) {
    sign_body_t& r = records_[i];
    if (!r.instance) continue;
    // A board moves only for sign_fall_time after its last recorded hit. Later its velocities are
    // zeroed on each step and it gets no gravity, so it stays where it fell.
    if (now - static_cast<double>(r.owner.hit_time) > static_cast<double>(sign_fall_time)) {
      stop(r);
      continue;
    }
    // Force is mass times gravity, so heavy and light boards fall with the same acceleration.
    r.body.add_force({0.0f, r.body.mass * sign_gravity, 0.0f}, nullptr);
    clamp_length(r.box->state.linear_velocity, sign_max_speed);
    clamp_length(r.box->state.angular_velocity, sign_max_spin);
  }

  seg_sign_instance_t* sign = cursor_;
  // A first board shorter than one unit counts as no board, and a sign that already has its box is
  // left alone.
  if (!sign || (sign->flags & sign_flag_attached) || vec_len_sq(sign->box_size[0]) < 1.0f) return;
  const int boards = vec_len_sq(sign->box_size[1]) > 1.0f ? 2 : 1;
  // Squared distances are enough, as they are only compared with each other.
  const float sign_distance = vec_len_sq(sign->position - truck);
  int board = 0;
  for (int i = 0; i < sign_body_count && board < boards; ++i) {
    const sign_body_t& r = records_[i];
    // Takes a record that is free or whose box is farther from the truck than the sign. At
    // distance 30 (900 squared) the sign takes over a box at 50 (2500) but not one at 20 (400).
    // The first match in index order wins, not the farthest box, and at equal distance the old
    // sign keeps it.
    if (r.instance && !(sign_distance < vec_len_sq(r.position - truck))) continue;
    attach(i, *sign, board, list, physics);
    ++board;
  }
}

void sign_bodies_t::attach(int index, seg_sign_instance_t& sign, int board,
                           seg_sign_instance_t* list, physproc_t* physics) {
  sign_body_t& r = records_[index];
  // The former sign may have left the list, so it is looked up before anything is written to it.
  if (r.instance && in_list(list, r.instance)) {
    r.instance->flags &= static_cast<uint8_t>(~sign_flag_attached);
    r.instance->body = nullptr;
    r.instance->box_number = -1;
  }
  // The board's centre is given in the sign's own axes, so it is rotated before the sign's
  // position is added.
  place(r, sign.position + quat_rotate(sign.rotation, sign.box_centre[board]));
  r.box->state.orientation = sign.rotation;
  r.box->state.update_matrices();
  // The next state gets the same orientation, as place did for the position, so the two states
  // agree.
  r.body.next.orientation = r.box->state.orientation;
  r.body.next.update_matrices();

  r.instance = &sign;
  sign.flags |= sign_flag_attached;
  sign.body = &r.body;
  // For a two-board sign the second board overwrites body and box number, so they name the last
  // record attached; released therefore searches by instance.
  sign.box_number = index;

  stop(r);
  r.body.state_flags |= rigid_body_t::state_resting;
  const vec_t& size = sign.box_size[board];
  r.box->set_size(size, nullptr, -1, -1);
  // Mass follows the length of the size vector, not the volume: a size of (120, 50, 0) has length
  // 130 and weighs 2600.
  r.body.set_mass(board_mass_per_cm * vec_len(size));
  r.owner.code = (sign.flags & sign_flag_loose) ? owner_code_sign : owner_code_sign_fixed;
  // The physics is told only after the position and the new size are set.
  if (physics) phys_update_geom(physics, r.box);
  r.box->apply_rotation(r.box->state.orientation);
}

// ---- the controller's component ---------------------------------------------------------------

void sign_ctrl_t::bind(sign_services_t& services) {
  services_ = &services;
  // The records hold the owner's address themselves, so they are updated together with the
  // services pointer.
  bodies_.set_owner(services.owner_item());
}

void sign_ctrl_t::create() {
  // The boxes report their contacts to the traffic's listener; no traffic, no listener.
  int32_t offset = 0;
  c_item_t* listener = services_->contact_listener(offset);
  bodies_.create(services_->owner_item(), listener, offset, services_->session_physics());
}

// List, time, truck position and physics are asked for anew on each call, so nothing is kept here
// that could go stale between steps.
void sign_ctrl_t::step() {
  bodies_.step(services_->sign_list(), services_->world_time(), services_->truck_position(),
               services_->session_physics());
}
