// traffic_core_t: roads and lane lists, spawning and removal, the step.
#include "vehicles/traffic/traffic_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
// Every message from these methods goes out under the one tag "traffic".
constexpr eng::log_t logger{"traffic"};

constexpr uint8_t flag_off_lanes = 64;  // edge flag: the driver's truck past its route
// enter_road tests this bit first, so curve_flags of 24, with both blinker bits set, lights only
// the right side.
constexpr uint8_t flag_blinker_right = 8;
constexpr uint8_t flag_blinker_left = 16;
// At this rate a full turn takes 360 / 1.9108279, about 188.4 cm of road, which is a wheel some 60
// cm across.
constexpr float wheel_degrees_per_cm = 1.9108279f;

// Stays squared to save the root, so results may only be compared with limits that are squared
// too, such as traffic_spawn_far2.
float distance2(const vec_t& a, const vec_t& b) {
  const vec_t d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Gives the first index into heads and tails: 1 for cars driving forward, 0 for the others.
// Changing car.forward while a car is listed would make unlink_car look at the wrong row.
int32_t dir_of(const traffic_car_t& car) { return car.forward ? 1 : 0; }

}  // namespace

// -1 marks an empty list because 0 is a real slot, the driver's truck. A zeroed road would
// therefore claim slot 0 as head and tail of each lane, so a new road needs this call before use.
void traffic_road_t::clear_lists() {
  for (auto& row : heads) std::fill(std::begin(row), std::end(row), -1);
  for (auto& row : tails) std::fill(std::begin(row), std::end(row), -1);
}

// purge_released_road drops a road only when this holds, since cars still listed on it refer to it
// by index.
bool traffic_road_t::lists_empty() const {
  for (int d = 0; d < 2; ++d)
    for (int l = 0; l < traffic_lanes; ++l)
      if (heads[d][l] != -1 || tails[d][l] != -1) return false;
  return true;
}

// Only the address of the world is kept, so the world must outlive this object.
traffic_core_t::traffic_core_t(traffic_world_t& world) : world_(&world) {
  for (traffic_road_t& r : roads) r.clear_lists();
  // Slots 1 to 127 in that order, 127 on top; slot 0 never enters the stack.
  for (int32_t i = 1; i < traffic_slots; ++i) free_stack[free_top++] = i;
}

// The table is kept by pointer, not copied, so it must stay alive while traffic runs. A null table
// forces the count to 0, and the count is what the other methods test before they read types_.
void traffic_core_t::set_types(ai_car_type_t* types, int32_t count) {
  types_ = types;
  type_count_ = types ? count : 0;
}

// The clamp covers a draw of exactly 1: with count 5 that gives 5, which becomes 4. An empty range
// also returns 0, so callers must check for emptiness before using the result as an index.
int32_t traffic_core_t::pick(int32_t count) {
  if (count <= 0) return 0;
  const float r = world_->random();
  const auto i = static_cast<int32_t>(r * static_cast<float>(count));
  return std::clamp(i, 0, count - 1);
}

// Turns a car's lane into a list index and keeps it within the arrays. Linking and unlinking both
// go through here, so a car with too high a lane is looked up in the same list it was put in.
int32_t traffic_core_t::lane_index(float lane) const {
  const auto l = static_cast<int32_t>(lane);
  if (l >= traffic_lanes) {
    logger.error("lane %d has no lane list; the car is listed in lane %d", l, traffic_lanes - 1);
    return traffic_lanes - 1;
  }
  return std::max(l, 0);
}

// Recovers the slot from the car's place in the cars array; -1 means the car is not one of that
// array.
int32_t traffic_core_t::slot_of(const traffic_car_t& car) const {
  const std::ptrdiff_t i = &car - cars;
  return i >= 0 && i < traffic_slots ? static_cast<int32_t>(i) : -1;
}

bool traffic_core_t::in_play(int32_t slot) const {
  return std::find(active, active + active_count, slot) != active + active_count;
}

// The index returned holds only until purge_released_road drops a road below it and shifts the
// rest down. Keep the key, not the index, across steps.
int32_t traffic_core_t::find_road(int32_t key) const {
  for (int32_t i = 0; i < road_count; ++i)
    if (roads[i].key == key) return i;
  return -1;
}

// --- roads ----------------------------------------------------------------------------------

void traffic_core_t::register_road(int32_t key, int32_t segment, bool junction_group,
                                   int32_t first_curve) {
  // With traffic disabled nothing is recorded, and unregister_road skips its work on the same
  // test, so the reference counts stay balanced.
  if (!world_->enabled()) return;
  const int32_t i = find_road(key);
  if (i >= 0) {
    traffic_road_t& r = roads[i];
    // A road that was released but not yet purged comes back into use here, with its lane lists
    // and the cars on them intact.
    r.released = false;
    if (std::find(r.segments, r.segments + r.segment_count, segment) ==
        r.segments + r.segment_count) {
      if (r.segment_count < traffic_road_segments)
        r.segments[r.segment_count++] = segment;
      else
        logger.error("road %d lists %d segments; segment %d is not listed", key,
                     traffic_road_segments, segment);
    }
    r.junction_group = junction_group;
    r.first_curve = first_curve;
    // Each registration counts, even when the segment was already listed or did not fit.
    // unregister_road must be called as often before the road is released.
    ++r.references;
    return;
  }
  // A road turned away here has no entry, so a car that later enters by its key is removed by
  // enter_road.
  if (road_count >= traffic_road_capacity) {
    logger.error("%d roads are registered; road %d is not", traffic_road_capacity, key);
    return;
  }
  traffic_road_t& r = roads[road_count];
  r = traffic_road_t{};
  r.key = key;
  r.references = 1;
  r.segment_count = 1;
  r.segments[0] = segment;
  r.junction_group = junction_group;
  r.first_curve = first_curve;
  // Done only when the entry is created, for its first segment; further segments of the same road
  // add no light group. purge_released_road makes the matching removal.
  world_->add_light_group(segment);
  r.clear_lists();
  ++road_count;
}

// Drops one reference and, unless segment is -1, that segment too. The entry itself stays: cars
// may still be on its lists, so the road is only marked released and left for purge_released_road.
void traffic_core_t::unregister_road(int32_t key, int32_t segment) {
  if (!world_->enabled()) return;
  const int32_t i = find_road(key);
  if (i < 0) return;
  traffic_road_t& r = roads[i];
  if (segment != -1) {
    int32_t* end = r.segments + r.segment_count;
    int32_t* at = std::find(r.segments, end, segment);
    if (at != end) {
      std::copy(at + 1, end, at);
      --r.segment_count;
    }
  }
  if (--r.references <= 0) {
    r.references = 0;
    r.released = true;
  }
}

// Handles at most one released road a call. purge_position remembers where to go on, so a released
// road that still has cars is passed over by the next call instead of blocking the ones after it.
// Reaching the end starts the sweep again from 0.
void traffic_core_t::purge_released_road() {
  for (int32_t i = purge_position; i < road_count; ++i) {
    if (!roads[i].released) continue;
    purge_position = i + 1;
    if (!roads[i].lists_empty()) return;
    // The roads above i move down one place, so the cars on them must follow: with road 3 dropped,
    // a car on road 5 must now say 4. Without this, cars would unlink themselves from another
    // road's lists.
    for (int32_t a = 0; a < active_count; ++a) {
      traffic_car_t& car = cars[active[a]];
      if (car.road_index > i) --car.road_index;
    }
    // The first segment stays in its place when the last one is unregistered.
    if (roads[i].segments[0] >= 0) world_->remove_light_group(roads[i].segments[0]);
    std::copy(roads + i + 1, roads + road_count, roads + i);
    --road_count;
    // The place freed at the end still holds a copy of the last road, whose heads and tails would
    // name live cars.
    roads[road_count].clear_lists();
    return;
  }
  purge_position = 0;
}

// Takes the car off the front of its lane list; false means it must stay where it is. On success
// it is on no list and its road_index is -1, so enter_road has to follow before the sweep near the
// end of update, which takes such cars out of play.
bool traffic_core_t::leave_road(traffic_car_t& car) {
  const int32_t slot = slot_of(car);
  if (slot < 0) return true;  // not one of the traffic's cars: no list holds it back
  if (car.road_index < 0 || car.road_index >= road_count) return false;
  traffic_road_t& r = roads[car.road_index];
  const int32_t d = dir_of(car), l = lane_index(car.lane);
  // Only the head may leave. Taking a car from the middle would need its neighbours joined, which
  // is unlink_car's work.
  if (r.heads[d][l] != slot) return false;
  // Onto a junction only while no other car stands on, or drives across, the way there.
  if (junction_way_taken(slot)) return false;
  const int32_t behind = car.behind;
  r.heads[d][l] = behind;
  if (behind >= 0) cars[behind].ahead = -1;
  // The car was alone in its lane, so the list is now empty at both ends.
  if (r.tails[d][l] == slot) r.tails[d][l] = -1;
  --r.car_count;
  car.ahead = car.behind = -1;
  car.road_index = -1;
  return true;
}

// Puts the car at the tail of the lane list, the end where cars come onto a road. The car must
// already be off its old list, as leave_road leaves it, because its links are overwritten here.
void traffic_core_t::enter_road(traffic_car_t& car, int32_t key, int32_t lane, bool direction) {
  const int32_t slot = slot_of(car);
  if (slot < 0) return;
  // Makes the last speed pick look 3 seconds older, so step_car's next one comes sooner. That wait
  // is 2 * (1 + random) seconds: with a draw of 0.25 it is 2.5, and the pick is already due.
  car.speed_pick_time -= 3.0;
  const int32_t i = find_road(key);
  if (i < 0) {
    // The road is not registered. remove_car does not touch lane lists, which is enough here
    // because the car has left its old one.
    remove_car(slot, true);
    return;
  }
  traffic_road_t& r = roads[i];
  const int32_t d = direction ? 1 : 0, l = lane_index(static_cast<float>(lane));
  const int32_t tail = r.tails[d][l];
  car.ahead = tail;
  car.behind = -1;
  if (tail < 0)
    r.heads[d][l] = slot;
  else
    cars[tail].behind = slot;
  r.tails[d][l] = slot;
  car.road_index = i;
  car.lane = static_cast<float>(lane);
  car.forward = direction;
  car.next_semaphore = world_->find_next_semaphore(car);
  ++r.car_count;
  car.right_blinker = (car.curve_flags & flag_blinker_right) != 0;
  car.left_blinker = !car.right_blinker && (car.curve_flags & flag_blinker_left) != 0;
  car.target_speed = static_cast<float>(car.cruise_speed) + traffic_cruise_margin;
  choose_cruise_speed(slot);
}

// Links slot directly in front of other. If other was the head, slot becomes the new head; the
// tail cannot change, since other stays behind it.
void traffic_core_t::link_before(int32_t slot, int32_t other, traffic_road_t& r, int32_t dir,
                                 int32_t lane) {
  traffic_car_t& car = cars[slot];
  car.behind = other;
  // Read before cars[other].ahead is overwritten below, or the link to the car in front would be
  // lost.
  car.ahead = cars[other].ahead;
  if (car.ahead >= 0)
    cars[car.ahead].behind = slot;
  else
    r.heads[dir][lane] = slot;
  cars[other].ahead = slot;
}

// The mirror of link_before: slot goes directly behind other and becomes the tail if other was the
// tail.
void traffic_core_t::link_after(int32_t slot, int32_t other, traffic_road_t& r, int32_t dir,
                                int32_t lane) {
  traffic_car_t& car = cars[slot];
  car.ahead = other;
  car.behind = cars[other].behind;
  if (car.behind >= 0)
    cars[car.behind].ahead = slot;
  else
    r.tails[dir][lane] = slot;
  cars[other].behind = slot;
}

// Finds the first car from the head on the given edge, which is the frontmost one there. The
// result only says whether the list is sound: true with found at -1 means no car on that edge,
// false means a bad slot or more steps than there are slots, so a loop.
bool traffic_core_t::find_list_neighbour(int32_t head, int32_t edge, int32_t& found) const {
  found = -1;
  int32_t steps = 0;
  for (int32_t c = head; c >= 0; c = cars[c].behind) {
    if (c >= traffic_slots || ++steps > traffic_slots) return false;
    if (cars[c].edge == edge) {
      found = c;
      return true;
    }
  }
  return true;
}

// Puts the car at its right place in a lane list, whose order runs from the front car to the rear.
// It looks for a listed car on the same edge first, then on edges further and further away. On a
// broken list or map it resets all traffic and returns false, after which no car is in play and
// the caller must not go on with this one.
bool traffic_core_t::link_ordered(int32_t slot, int32_t road, int32_t dir, int32_t lane) {
  traffic_road_t& r = roads[road];
  traffic_car_t& car = cars[slot];
  const int32_t head = r.heads[dir][lane];
  if (head < 0) {
    r.heads[dir][lane] = r.tails[dir][lane] = slot;
    car.ahead = car.behind = -1;
    // Only this branch writes road_index. In the others it is left to the caller: insert_car sets
    // it afterwards, and move_to_lane keeps the one the car had.
    car.road_index = road;
    return true;
  }
  const auto broken = [&] {
    logger.error("Unconsistent map - cycle detected!!");
    reset();
    return false;
  };
  int32_t same = -1;
  if (!find_list_neighbour(head, car.edge, same)) return broken();
  // On one edge the cars run from greater to smaller distance. With 900 and 400 listed, a car at
  // 600 passes over 900 and is linked before 400, giving 900, 600, 400. A car on another edge ends
  // the group, so the new car goes in front of that one.
  if (same >= 0) {
    int32_t steps = 0;
    for (int32_t c = same; c >= 0; c = cars[c].behind) {
      if (++steps > traffic_slots) return broken();
      if (cars[c].edge != car.edge || cars[c].distance <= car.distance) {
        link_before(slot, c, r, dir, lane);
        return true;
      }
    }
    // No car was found to go in front of, so the new one is the rearmost of the whole list.
    link_after(slot, r.tails[dir][lane], r, dir, lane);
    return true;
  }

  // Walk the edges ahead of the car and behind it until a car of the list is met.
  struct walk_t {
    int32_t edge, node;  // the edge reached and its node on the walk's far side
  };
  const int32_t start = car.edge;
  walk_t ahead{start, world_->edge_node(start, car.forward ? 1 : 0)};
  walk_t back{start, world_->edge_node(start, car.forward ? 0 : 1)};
  // Moves one edge along, away from the car. Edge -1 marks a finished walk, and further steps
  // leave it so. A walk ends at an edge of kind above 1, at a missing node, or where the next edge
  // is missing or has a negative kind.
  const auto step = [&](walk_t& w) {
    if (w.edge < 0) return;
    if (world_->edge_kind(w.edge) > 1 || w.node < 0) {
      w.edge = -1;
      return;
    }
    const int32_t next = world_->node_other_edge(w.node, w.edge);
    if (next < 0 || world_->edge_kind(next) < 0) {
      w.edge = -1;
      return;
    }
    const int32_t n0 = world_->edge_node(next, 0);
    // Take the end of the next edge that was not just crossed, or the walk would turn back on
    // itself.
    w.node = n0 == w.node ? world_->edge_node(next, 1) : n0;
    w.edge = next;
  };
  // Both walks advance one edge a round, so the first listed car met is among the nearest in
  // edges. The limit catches edges that lead round in a circle without meeting one.
  for (int32_t steps = 1;; ++steps) {
    if (steps > traffic_walk_limit) return broken();
    step(ahead);
    step(back);
    if (ahead.edge < 0 && back.edge < 0) {
      logger.error(
          "Unconsistent map - edge disconnection detected!! - traffic will not "
          "work!");
      reset();
      return false;
    }
    int32_t count = 0;
    for (int32_t c = head; c >= 0; c = cars[c].behind) {
      if (++count > traffic_slots) return broken();
      // This car is behind the new one. The scan starts at the head, so it is the frontmost on its
      // edge, and the new car belongs right in front of it.
      if (back.edge >= 0 && cars[c].edge == back.edge) {
        link_before(slot, c, r, dir, lane);
        return true;
      }
      if (ahead.edge >= 0 && cars[c].edge == ahead.edge) {
        // Cars on the edge ahead all stand in front of the new one, so go to the last of them and
        // link after it. Linking after the first would put the new car in the middle of that
        // group.
        int32_t last = c;
        while (cars[last].behind >= 0 && cars[cars[last].behind].edge == ahead.edge &&
               ++count <= traffic_slots)
          last = cars[last].behind;
        link_after(slot, last, r, dir, lane);
        return true;
      }
    }
  }
}

// Prepares a slot and links it into a lane list. It does not touch the active list, the free stack
// or the road's car count; spawn_car sets those before it calls.
bool traffic_core_t::insert_car(int32_t edge, int32_t road, int32_t slot, int32_t lane,
                                bool direction) {
  if (slot < 0 || slot >= traffic_slots || road < 0 || road >= road_count) return false;
  traffic_car_t& car = cars[slot];
  init_car(slot);
  if (slot == 0) {
    // The hired driver's truck keeps the route window it was placed with.
    car.route = route_window;
    if (type_count_ > traffic_driver_type) car.type = traffic_driver_type;
  } else {
    car.route = nullptr;
  }
  car.edge = edge;
  car.forward = direction;
  // link_ordered can reset all traffic. Comparing the counter shows it, so that a car already
  // taken out of play is not given a road again.
  const uint32_t before = resets;
  if (!link_ordered(slot, road, direction ? 1 : 0, lane_index(static_cast<float>(lane))) ||
      resets != before)
    return false;
  car.road_index = road;
  car.lane = static_cast<float>(lane);
  car.next_semaphore = world_->find_next_semaphore(car);
  car.held_semaphore = -1;
  return true;
}

// Moves a car between the lanes of its road. car.lane must still hold the old lane at the call,
// since unlink_car uses it to find the list's head and tail, and it is not changed here.
bool traffic_core_t::move_to_lane(int32_t slot, int32_t lane) {
  if (slot < 0 || slot >= traffic_slots) return false;
  traffic_car_t& car = cars[slot];
  const int32_t road = car.road_index;
  if (road < 0 || road >= road_count) return false;
  unlink_car(slot);
  return link_ordered(slot, road, dir_of(car), lane_index(static_cast<float>(lane)));
}

// Takes the car out of its lane list from any place in it, and also frees its motor voice and its
// entry among the wrecks. It keeps road_index, which move_to_lane still needs.
void traffic_core_t::unlink_car(int32_t slot) {
  if (slot < 0 || slot >= traffic_slots) return;
  traffic_car_t& car = cars[slot];
  release_motor_voice(slot);
  // With the off-lanes bit set the car is treated as being on no list, so the heads, tails and
  // neighbours are left alone.
  if (!(car.curve_flags & flag_off_lanes) && car.road_index >= 0 && car.road_index < road_count) {
    traffic_road_t& r = roads[car.road_index];
    const int32_t d = dir_of(car), l = lane_index(car.lane);
    if (car.ahead >= 0)
      cars[car.ahead].behind = car.behind;
    else if (r.heads[d][l] == slot)
      r.heads[d][l] = car.behind;
    if (car.behind >= 0)
      cars[car.behind].ahead = car.ahead;
    else if (r.tails[d][l] == slot)
      r.tails[d][l] = car.ahead;
  }
  car.ahead = car.behind = -1;
  remove_wrecked(slot);
}

// Does not look for duplicates; wreck_car calls it only when the wreck flag is not yet set.
void traffic_core_t::add_wrecked(int32_t slot) {
  if (wrecked_count < traffic_slots) wrecked[wrecked_count++] = slot;
}

void traffic_core_t::remove_wrecked(int32_t slot) {
  int32_t* end = wrecked + wrecked_count;
  int32_t* at = std::find(wrecked, end, slot);
  if (at != end) {
    std::copy(at + 1, end, at);
    --wrecked_count;
  }
}

// Can be called again for a car that is already wrecked: the list entry and the loss of prestige
// happen once, but wreck_time starts anew and the body is woken, which puts off both its sleep and
// its clearing away.
void traffic_core_t::wreck_car(int32_t slot) {
  if (slot < 0 || slot >= traffic_slots) return;
  traffic_car_t& car = cars[slot];
  if (!(car.flags & traffic_car_wreck)) {
    add_wrecked(slot);
    if (slot == 0) world_->add_prestige(-10);
  }
  car.flags |= traffic_car_wreck;
  car.speed = 0.0f;
  car.left_blinker = car.right_blinker = true;
  car.lights = false;
  car.wreck_time = static_cast<float>(world_time);
  car.body_asleep = false;
  world_->wake_body(slot);
  // One car smokes at a time, and smoke_slot records which, so that remove_car can stop the smoke
  // along with it. About one wreck in ten gets it, never a police car.
  if (smoke_slot < 0 && details >= 1 && car.type != traffic_police_type &&
      world_->random() > 0.9f && world_->start_crash_smoke())
    smoke_slot = slot;
}

void traffic_core_t::release_motor_voice(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const int32_t v = car.motor_voice;
  if (v >= 0 && v < traffic_motor_voices) {
    if (voices[v].sound) eng::snd_stop(voices[v].sound);
    voices[v].slot = -1;
  }
  car.motor_voice = -1;
}

// Voices are shared out by motor kind: voice 0 for kind 2, voices 1 and 2 for kind 1, the rest for
// kind 0. When the kind's voices are all taken the car stays silent, and step_car asks again on
// later steps while the car is at high detail.
void traffic_core_t::assign_motor_voice(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.type >= type_count_) return;
  int32_t first = 0, last = -1;  // the voices of the type's motor kind
  switch (types_[car.type].motor_kind) {
    case 0:
      first = 3, last = traffic_motor_voices - 1;
      break;
    case 1:
      first = 1, last = 2;
      break;
    case 2:
      first = last = 0;
      break;
    default:
      return;  // no voice of that kind: silent
  }
  for (int32_t v = first; v <= last; ++v) {
    if (voices[v].slot >= 0) continue;
    voices[v].slot = slot;
    car.motor_voice = v;
    if (voices[v].sound) eng::snd_play(voices[v].sound);
    return;
  }
}

void traffic_core_t::update_motor_voice(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const int32_t v = car.motor_voice;
  if (v < 0 || v >= traffic_motor_voices) return;
  snd_t* sound = voices[v].sound;
  if (sound) eng::snd_position(sound, &car.position);
  // The camera distances are stored squared, hence the roots. A car that came from 1000 to 990 has
  // an approach of 10 and a pitch of 1.2; one moving away drops below 1.
  const float approach = std::sqrt(car.previous_camera_distance) - std::sqrt(car.camera_distance);
  const float pitch = std::clamp(approach * 20.0f * 0.001f + 1.0f, 0.5f, 2.0f);
  // The rate is sent only on a change of 1% or more. init_car leaves motor_pitch at 0, which makes
  // the ratio 0, so a new car's first pitch is sent at once.
  if (std::fabs(car.motor_pitch / pitch - 1.0f) >= 0.01f) {
    car.motor_pitch = pitch;
    if (sound) eng::snd_rate(sound, pitch);
  }
}

// --- cars -----------------------------------------------------------------------------------

bool traffic_core_t::spawn_car() {
  if (free_top <= 0) return true;
  if (road_count <= 0) return false;
  const int32_t road = pick(road_count);
  traffic_road_t& r = roads[road];
  if (r.segment_count <= 0 || r.segments[0] == -1) return false;
  const int32_t edge = r.segments[pick(r.segment_count)];
  const bool direction = world_->random() > 0.5f;
  uint8_t type = 0;
  if (!choose_car_type(edge, type)) return false;
  // The slot is only looked at here and popped once the spot has proved free, so the early returns
  // below leave the free stack as it was.
  const int32_t slot = free_stack[free_top - 1];
  traffic_car_t& car = cars[slot];
  car.type = type;
  const int32_t lanes = world_->lane_count(edge, direction);
  // Types with speed below 20 take the highest lane number. Others draw one: with 2 lanes and a
  // draw of 0.7, 0.7 * 2 + 1 = 2.4 gives lane 2. A draw of 1 would give 3, which the clamp brings
  // back to 2.
  int32_t lane = lanes;
  if (types_[type].speed >= 20)
    lane = std::clamp(static_cast<int32_t>(world_->random() * static_cast<float>(lanes) + 1.0f), 1,
                      std::max(lanes, 1));
  if (r.junction_group) return false;
  if (!world_->place_car(car, edge, direction, world_->random(), 600.0f, static_cast<float>(lane),
                         r.first_curve))
    return false;
  bool single = false;
  if (!is_spawn_spot_free(slot, single)) return single;
  --free_top;
  // The slot must be in the active list before insert_car runs: if the linking resets traffic,
  // reset finds the car there and returns its slot to the stack.
  active[active_count++] = slot;
  car.road_index = car.spawn_road = road;
  car.driver_state = 1;
  car.speed_pick_time = world_time;
  car.lane = static_cast<float>(lane);
  ++r.car_count;
  if (!insert_car(edge, road, slot, lane, direction)) return true;
  if (car.type == traffic_police_type && lanes == 1 && type_count_ > traffic_fast_type)
    car.type = traffic_fast_type;
  return true;
}

// A spot must lie in a ring round the camera, neither too far nor too near, and clear of other
// cars. The near limit is a different one during a burst. single_lane is set only after the
// distance tests pass, so the caller must start it at false.
bool traffic_core_t::is_spawn_spot_free(int32_t slot, bool& single_lane) {
  const traffic_car_t& car = cars[slot];
  const float d2 = distance2(car.position, camera);
  if (d2 > traffic_spawn_far2) return false;
  if (d2 < (burst ? traffic_spawn_near_burst2 : traffic_spawn_near2)) return false;
  float k = 1.0f;
  if (world_->lane_count(car.edge, car.forward) == 1) {
    k = traffic_single_lane_spacing;
    single_lane = true;
  }
  const auto lane = static_cast<int32_t>(car.lane);
  // Cars are compared by lane number and direction whatever road they are on, so a near car on a
  // neighbouring road can also block the spot.
  for (int32_t a = 0; a < active_count; ++a) {
    const traffic_car_t& other = cars[active[a]];
    if (active[a] == slot || static_cast<int32_t>(other.lane) != lane ||
        other.forward != car.forward)
      continue;
    if (distance2(other.position, car.position) < k * traffic_spawn_spacing2) return false;
  }
  return true;
}

// Clears what the slot's previous car left behind. Type, position and links are not touched, so
// spawn_car can set the type and place the car before this runs.
void traffic_core_t::init_car(int32_t slot) {
  traffic_car_t& car = cars[slot];
  choose_cruise_speed(slot);
  car.held_semaphore = -1;
  car.wheel_angle = 0.0f;
  car.flags &= static_cast<uint8_t>(~(traffic_car_body | traffic_car_wreck | traffic_car_braking));
  car.steer_angle = car.body_pitch = 0.0f;
  car.lights = night;
  car.left_blinker = car.right_blinker = false;
  car.honked = false;
  if (colour_count > 0 && colours) {
    const float r = world_->random();
    // Rounds to the nearest entry: with 5 colours and a draw of 0.6, 0.6 * 4 = 2.4 gives entry 2.
    const auto i = static_cast<int32_t>(std::nearbyint(r * static_cast<float>(colour_count - 1)));
    car.colour = colours[std::clamp(i, 0, colour_count - 1)];
  } else {
    car.colour = 0xFFFFFFFFu;  // no colour table: white
  }
  car.horn_phase = world_->random();
  car.body_asleep = false;
  car.held_semaphore_distance = car.next_semaphore_distance = 0.0f;
  car.curve_flags = 0;
  car.beacons = world_->random() < 0.1f ? 1 : 0;
  // A new car counts as having just changed lanes, so choose_cruise_speed ties it to the player's
  // speed for its first 5 seconds.
  car.lane_change_stamp = static_cast<float>(world_time);
  car.lane_change = false;
  car.motor_voice = -1;
  car.motor_pitch = 0.0f;
}

// Ends a car's time in play: body, smoke, semaphore, active entry and slot. It leaves the lane
// lists alone, so a listed car must go through take_out_of_play. Returns the place the car had in
// the active list, or -1 if it was not there.
int32_t traffic_core_t::remove_car(int32_t slot, bool release_semaphore) {
  if (slot < 0 || slot >= traffic_slots) return -1;
  traffic_car_t& car = cars[slot];
  if (car.flags & traffic_car_body) world_->release_body(slot);
  car.flags &= static_cast<uint8_t>(~traffic_car_body);
  if (smoke_slot == slot) {
    world_->stop_crash_smoke();
    smoke_slot = -1;
  }
  if (slot == 0) {
    world_->release_driver_trailer();
    if (driver_out) {
      driver_out = false;
      world_->driver_left(driver);
    }
  }
  if (release_semaphore && car.held_semaphore >= 0) {
    world_->release_semaphore(car.held_semaphore);
    car.held_semaphore = -1;
  }
  int32_t* end = active + active_count;
  int32_t* at = std::find(active, end, slot);
  if (at == end) return -1;  // not in play: never pushed twice
  const auto place = static_cast<int32_t>(at - active);
  // The later entries move down one place, so a loop over active that removes cars has to run
  // backwards, as the one in update does.
  std::copy(at + 1, end, at);
  --active_count;
  // Slot 0 is kept for the driver's truck; on the free stack it could be handed to an ordinary
  // car.
  if (slot != 0 && free_top < traffic_slots) free_stack[free_top++] = slot;
  return place;
}

// The order matters: unlink_car needs road_index, lane and direction to find the list, so the road
// is cleared last.
void traffic_core_t::take_out_of_play(int32_t slot) {
  unlink_car(slot);
  remove_car(slot, true);
  cars[slot].road_index = -1;
}

// Picks a new cruising speed: 100 times the type's speed plus up to 100 at random, capped by the
// limit. Speed 22 with a draw of 0.4 gives 2240, or 2000 where that is the limit. The rules
// further down override the cap.
void traffic_core_t::choose_cruise_speed(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.flags & traffic_car_wreck) {
    car.cruise_speed = 0;
    return;
  }
  const auto limit = static_cast<uint16_t>(world_->speed_limit(car));
  const uint8_t speed = car.type < type_count_ ? types_[car.type].speed : 0;
  const int32_t cruise =
      static_cast<int32_t>(100.0f * world_->random()) + 100 * static_cast<int32_t>(speed);
  car.cruise_speed = std::min(cruise, static_cast<int32_t>(limit));
  if (speed < 20 && static_cast<int32_t>(car.lane) == 1 &&
      world_->lane_count(car.edge, car.forward) >= 2)
    overtake(slot);
  if (car.speed > 10.0f && world_->random() > 0.9f) {
    // Draws a sideways offset between -70 and 70, negative to the left. Only the left side is then
    // narrowed: if 40 is left between the car's side and the gap, -55 becomes -40 while 55 stays.
    car.wanted_offset = (2.0f * world_->random() - 1.0f) * 70.0f;
    // Towards the lane on its left (the centre line from the first lane) a car drifts only as far
    // as keeps its side that gap inside its own lane: at 70 cm a lorry's side stood over the centre
    // line, where the lorries and turning cars of the other lane ran into it.
    const float half_width = car.type < type_count_ ? types_[car.type].box_size.x * 0.5f : 0.0f;
    const float left_most =
        std::clamp(traffic_lane_half - half_width - traffic_centre_line_gap, 0.0f, 70.0f);
    car.wanted_offset = std::max(car.wanted_offset, -left_most);
  }
  if (slot == 0) car.cruise_speed = 300;
  // For 5 seconds after a lane change the car keeps up with the player. enter_road sets the target
  // to cruise plus traffic_cruise_margin, so this floor comes to 50 above the player's speed. It
  // comes last and can exceed both the limit and the 300 of slot 0.
  if (world_time - car.lane_change_stamp < 5.0)
    car.cruise_speed = std::max(car.cruise_speed,
                                static_cast<int32_t>(player_speed - traffic_cruise_margin + 50.0f));
}

// Draws types until one suits the time of day and the place. Outside a happy hour it goes round
// the table from a random start; during one, draws below 0.3 take the happy type and the rest pick
// freely.
bool traffic_core_t::choose_car_type(int32_t edge, uint8_t& type) {
  const int32_t count = type_count_;
  if (count <= 0) return false;
  // happy_type may date from an earlier, longer table, so an index past the present one counts as
  // no happy hour.
  const uint8_t h = happy_type < count ? happy_type : traffic_no_happy_hour;
  int32_t t = pick(count);
  int32_t tries = 0;
  while (tries < count) {
    const float p = world_->random();
    if (h == traffic_no_happy_hour)
      t = t + 1 == count ? 0 : t + 1;
    else
      t = p < 0.3f ? h : pick(count);
    ++tries;
    const ai_car_type_t& ty = types_[t];
    // The same draw p serves both tests, so a type needs both probabilities at or above it: with p
    // at 0.4, a type with 0.5 for the day and 0.3 for the city is turned down in a city.
    if (p > (night ? ty.night_prob : ty.day_prob)) continue;
    if (p <= (world_->is_city_road(edge) ? ty.city_prob : ty.outback_prob)) break;
  }
  if (tries >= 10) return false;
  type = static_cast<uint8_t>(t);
  return true;
}

// --- the step -------------------------------------------------------------------------------

void traffic_core_t::choose_happy_type() {
  happy_type = traffic_no_happy_hour;
  for (int32_t i = 0; i < type_count_; ++i)
    if (types_[i].happy_hour == current_hour) {
      happy_type = static_cast<uint8_t>(i);
      return;
    }
}

// Runs one car for one step. True means it was taken out of play, and its links and road are then
// gone, so the caller must not go on from it.
bool traffic_core_t::step_car(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const bool wreck = (car.flags & traffic_car_wreck) != 0;
  if (slot == 0) driver_met = true;
  // Motor voices follow the detail level the draw gives the car.
  if (car.motor_voice >= 0) update_motor_voice(slot);
  if (car.detail_level < 2 || wreck) {
    if (car.motor_voice >= 0) release_motor_voice(slot);
  } else if (car.motor_voice < 0) {
    assign_motor_voice(slot);
  }
  // While the car is too fast the pick time is renewed on each step, so no new cruise speed is
  // chosen. The braking flag goes out only with the next pick, and so stays on for at least 2
  // seconds after the car has slowed.
  if (car.speed > car.target_speed) {
    car.flags |= traffic_car_braking;
    car.speed_pick_time = world_time;
  }
  car.lights = night;
  if (world_->has_geometry(slot)) world_->limit_body_velocity(slot);

  const float d2 = distance2(car.position, camera);
  // A wreck leaves play far from the camera, and once it is half a minute old where no one sees
  // it (cleared away): one left in a junction near a player who stays about would hold the cars
  // queued at it, and the queues the ways round, for good.
  if (wreck && slot != 0 &&
      (d2 > traffic_remove_wreck2 ||
       (!car.drawn && world_time - car.wreck_time > traffic_wreck_cleared))) {
    take_out_of_play(slot);
    return true;
  }
  if (pending_offence != -1 && car.type == traffic_police_type && d2 < traffic_ticket_near2)
    settle_offence(slot);
  // The driver's truck has a removal distance of its own, and this applies to it as a wreck too,
  // since the wreck rule above leaves slot 0 out.
  if (slot == 0 && d2 > traffic_remove_driver2) {
    take_out_of_play(slot);
    return true;
  }
  if (slot != 0 && d2 > traffic_remove_far2) {
    take_out_of_play(slot);
    return true;
  }
  // A car at the end of its road stands there, and leaves play once no one sees it or another car
  // comes up behind it (a queue there would wait for good).
  if (!wreck && car.road_end &&
      (!car.drawn || (car.behind >= 0 &&
                      distance2(cars[car.behind].position, car.position) < traffic_queue_near2))) {
    take_out_of_play(slot);
    return true;
  }
  if (!wreck) {
    if (car.road_end) {
      // It goes no further: it waits for no semaphore and holds none for others.
      car.speed = car.target_speed = 0.0f;
      release_held(slot);
      car.next_semaphore = -1;
    } else {
      drive_car(slot);
      world_->advance_car(car, step_time);
    }
    if (car.flags & traffic_car_body) world_->drive_body(slot);
  } else {
    if (!car.body_asleep && world_time - car.wreck_time > traffic_wreck_sleep) {
      car.body_asleep = true;
      world_->sleep_body(slot);
    }
    world_->follow_body(slot);
  }
  if (slot == 0 && driver_out && !car.honked &&
      distance2(car.position, player_points[0]) < traffic_driver_horn2 &&
      world_->random() > 0.95f && world_->play_horn(0, 0))
    car.honked = true;
  // A body exists only near the camera. A wreck keeps the one it has out to a greater distance,
  // but does not get a new one there.
  if (d2 >= traffic_body_near2) {
    if ((car.flags & traffic_car_body) && !(wreck && d2 < traffic_body_wreck_far2)) {
      car.flags &= static_cast<uint8_t>(~traffic_car_body);
      world_->release_body(slot);
    }
  } else if (!(car.flags & traffic_car_body) && world_->create_body(slot)) {
    car.flags |= traffic_car_body;
  }
  // The angle wraps at 720, two full turns. At speed 1000 a step of 0.05 s adds 50 * 1.9108279,
  // about 95.5 degrees.
  car.wheel_angle =
      std::fmod(car.wheel_angle + step_time * car.speed * wheel_degrees_per_cm, 720.0f);
  if (world_time - car.speed_pick_time > 2.0 * (1.0 + world_->random())) {
    if (car.speed <= car.target_speed) car.flags &= static_cast<uint8_t>(~traffic_car_braking);
    choose_cruise_speed(slot);
    car.speed_pick_time = world_time;
  }
  return false;
}

// Runs one step: first the values of the frame that the other methods read from members, then
// every listed car, then strays, spawning and road upkeep. Roads are purged only after the cars
// have been stepped, so road indexes hold throughout the loops.
void traffic_core_t::update(const traffic_frame_t& frame) {
  if (!world_->enabled()) return;
  const float dt = frame.dt;
  if (burst) {
    burst_timer += dt;
    if (burst_timer > traffic_burst_time) burst = false;
  }
  update_driver(dt);
  beacon_angle += 360.0f * dt;
  if (beacon_angle > 360.0f) beacon_angle -= 360.0f;
  night = frame.night;
  player_mph = frame.player_mph;
  player_speed = frame.player_speed;
  details = frame.details;

  // Seconds of the week to hour of the day: 100000 / 3600 is 27, and 27 % 24 gives 3.
  const auto hour =
      static_cast<uint8_t>(static_cast<int32_t>(std::lround(frame.week_time)) / 3600 % 24);
  if (hour != current_hour) {
    current_hour = hour;
    if (hour != 0) choose_happy_type();
  }
  world_time = frame.now;
  step_time = dt;
  horn_timer += dt;
  if (horn_timer > 4.0f) horn_timer = 0.0f;

  // A reset in the middle of the step empties the lists being walked. The loops below compare the
  // counter with this copy and stop when it has changed.
  const uint32_t before = resets;
  driver_met = false;
  for (int32_t road = 0; road < road_count && resets == before; ++road)
    for (int32_t lane = 0; lane < traffic_lanes; ++lane)
      for (int32_t d = 0; d < 2 && resets == before; ++d) {
        int32_t steps = 0;
        for (int32_t c = roads[road].heads[d][lane]; c >= 0 && ++steps <= traffic_slots;) {
          // Read before the step, because the car may change lists or leave play during it and its
          // own link then no longer leads on along this lane.
          const int32_t next = cars[c].behind;
          if (step_car(c) || resets != before) break;
          c = next;
        }
      }

  if (resets == before) driver_off_lanes();
  // A car on no lane list is never stepped and would stay in play for good.
  for (int32_t a = active_count - 1; a >= 0 && resets == before; --a)
    if (active[a] != 0 && cars[active[a]].road_index < 0) take_out_of_play(active[a]);

  // At night the wait between spawns is 30 times as long. During a burst the timer is ignored and
  // a spawn is tried on each step.
  const float interval = traffic_spawn_interval * (night ? 30.0f : 1.0f);
  if (burst || spawn_timer > interval) {
    if (spawn_car()) spawn_timer = 0.0f;
  }

  // With no police present, about one step in a hundred looks for a place for them on a random
  // segment.
  if (!frame.police_present && frame.details >= 1 && road_count > 0 && world_->random() > 0.99f) {
    const traffic_road_t& r = roads[pick(road_count)];
    if (r.segment_count > 0 && r.segments[0] != -1) {
      const int32_t edge = r.segments[pick(r.segment_count)];
      vec_t position;
      quat_t orientation;
      bool railing = false;
      if (world_->police_spot(edge, camera, position, orientation, railing))
        world_->spawn_police(position, orientation, railing);
    }
  }

  purge_timer += dt;
  if (purge_timer > 1.0f) {
    purge_released_road();
    purge_timer = 0.0f;
  }
  blink_timer += dt;
  spawn_timer += dt;
  if (blink_timer > 1.0f) blink_timer = 0.0f;
}

// Empties the roads and starts a burst to fill them again. link_ordered calls it in the middle of
// its work, so its callers must check resets or the returned false before using a car further.
void traffic_core_t::reset() {
  burst = true;
  burst_timer = 0.0f;
  ++resets;
  logger.message("Reseting traffic");
  while (active_count > 0) take_out_of_play(active[0]);
  hit_counter = 0;
  wrecked_count = 0;
}

// Reached from step_car when a police car comes near with an offence pending. Clearing
// pending_offence makes sure that one offence gives one ticket.
void traffic_core_t::settle_offence(int32_t slot) {
  smoke_slot = -1;
  world_->stop_crash_smoke();
  world_->show_ticket(static_cast<uint8_t>(pending_offence));
  cars[slot].beacons |= 1;
  pending_offence = -1;
}

// Grades how full the slots are. Of 128 slots, 89 in use is under 0.7 and gives 0, 90 to 115 give
// 1, and from 116 the share is over 0.9 and gives 2.
int32_t traffic_core_t::get_density() const {
  const float share = static_cast<float>(active_count) / static_cast<float>(traffic_slots);
  if (share < 0.7f) return 0;
  return share <= 0.9f ? 1 : 2;
}
