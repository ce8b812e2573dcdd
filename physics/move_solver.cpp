// The move solver: brings a body from its current pose towards its integrated pose without
// passing through other geometries. Impacts go to the body's listener, small obstacles are stepped
// up, the rest of the move slides along contact planes and edges, the listener may cancel the
// move, and both sides of every contact are told at the end.
#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/phys_listener.h"
#include "physics/physproc.h"
#include "physics/rigid_body.h"

namespace {
// Moves one body per call by repeated sweeps towards its integrated pose. move_body drives the
// loop: the first blocked sweep goes to first_impact, which tries a step up or fills a queue of
// contact constraints; later ones go to later_impact, which drops the used constraint and may add
// edges; slide turns the front constraint into the next sweep. A solver_move_t carries poses, hits
// and the queue between them. finish_move writes the next state, reports the contacts and pops the
// query that move_body pushed.
constexpr eng::log_t logger{"physproc_t"};

bool same_normal(const vec_t& a, const vec_t& b) {
  return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f &&
         std::fabs(a.z - b.z) <= 1e-6f;
}

vec_t normal_of(const vec4_t& plane) { return {plane.x, plane.y, plane.z}; }

}  // namespace

vec_t phys_slide_plane_offset(const vec_t& r, const vec_t& n, float slope_limit) {
  vec_t remain = r;
  // On a slope steeper than the limit the remainder's own upward part is dropped before the
  // projection; gentler slopes, walls and overhangs are left as they are.
  if (n.y > 0.0f && n.y < slope_limit && remain.y > 0.0f) remain.y = 0.0f;
  // The factor above 1 leaves the target slightly off the plane: with normal (0, 1, 0), remainder
  // (3, -2, 0) becomes (3, 0.002, 0) instead of ending exactly on it.
  return remain - n * (1.001f * vec_dot(n, remain));
}

vec_t phys_slide_edge_offset(const vec_t& r, const vec_t& n, const vec_t& k) {
  const vec_t edge = vec_cross(n, k);
  const float edge_len_sq = vec_len_sq(edge);
  vec_t along{0.0f, 0.0f, 0.0f};
  // Nearly parallel normals give no usable edge, and the part along it stays zero. The edge's sign
  // and length cancel, as it is used twice and divided by its squared length.
  if (edge_len_sq > 1e-12f) along = edge * (vec_dot(r, edge) / edge_len_sq);
  const vec_t bisector = n + k;
  const float bisector_len = std::sqrt(vec_len_sq(bisector));
  // Shifts by 0.001 along the bisector, away from both planes: normals (1, 0, 0) and (0, 0, 1)
  // with remainder (-1, -2, -3) give about (0.0007, -2, 0.0007). Opposed normals have no bisector
  // and get no shift.
  if (bisector_len > 1e-6f) along += bisector * (0.001f / bisector_len);
  return along;
}

bool physproc_t::hit_plane(const cd_hit_t& hit, vec4_t& plane) {
  if (!hit.geo || hit.hit_id == cd_no_primitive) return false;
  cd_primitive_t pri{};
  pri.id = hit.hit_id;
  pri.flags = cd_pri_plane;
  hit.geo->get_primitive(&pri, true);
  if (!(pri.flags & cd_pri_plane)) return false;
  plane = translate_plane(pri.plane, hit.geo->position());
  return true;
}

// Runs the owner's listener and answers whether its velocities are to be taken. The pointers lead
// to the callers' copies, which are dropped on a false answer. A geometry without an owner or a
// listener answers false.
bool physproc_t::call_on_impact(cd_geo_t* geo, int mode, vec_t* linear, vec_t* angular,
                                void* record) {
  if (!geo->owner_item) return false;
  const uint64_t start = eng::tmr_get_cycles();
  bool take = false;
  if (phys_listener_t* listener = phys_listener_get(geo)) {
    take = listener->on_impact(mode, linear, angular, record);
    phys_listener_release(geo);
  }
  profile().cb += eng::tmr_get_cycles() - start;
  return take;
}

void physproc_t::notify_contacts(cd_geo_t* mover, const cd_hit_list_t& hits,
                                 const phys_collide_cb_t& callback) {
  if (!mover->owner_item || hits.empty()) return;
  const uint64_t start = eng::tmr_get_cycles();
  // The list is copied: a listener may run queries that reuse the solver's lists.
  const cd_hit_list_t contacts = hits;
  if (phys_listener_t* own = phys_listener_get(mover)) {
    for (const cd_hit_t& hit : contacts) {
      own->on_contact(&hit, 1);
      if (!hit.geo || !hit.geo->owner_item) continue;
      if (!callback.fn(callback.user, hit.geo, mover)) continue;
      if (phys_listener_t* other = phys_listener_get(hit.geo)) {
        other->on_contact(&hit, 0);
        phys_listener_release(hit.geo);
      }
    }
    phys_listener_release(mover);
  }
  profile().cb += eng::tmr_get_cycles() - start;
}

bool physproc_t::try_stair(rigid_body_t* body, const vec_t& remain, phys_pose_t& reached,
                           cd_hit_list_t& local, char mode) {
  const bool trace = mode == 'w';
  const vec_t h{remain.x, 0.0f, remain.z};
  const vec_t up{0.0f, static_cast<float>(body->stair_height), 0.0f};
  const quat_t& o = reached.orientation;
  const vec_t s1 = reached.position + up;
  const vec_t s2 = s1 + h;
  // With stair height 40 and remainder (30, -5, 0), relative to the reached position, s1 is (0,
  // 40, 0), s2 (30, 40, 0) and s3, one unit further, (31, 40, 0); the downward sweep runs from s2
  // to (30, -40, 0). The horizontal remainder must not be zero here; first_impact checks that
  // before calling.
  const vec_t s3 = s2 + h * (1.0f / std::sqrt(vec_len_sq(h)));
  if (trace) logger.message("%s  \\gstair: prepare", indent());
  if (sweep({s1, o}, {s3, o}, 0, nullptr)) {
    if (trace) logger.message("%s  \\gstair: fwd move failed", indent());
    return false;
  }
  phys_sweep_out_t down{};
  if (sweep({s2, o}, {s2 - up * 2.0f, o}, phys_sweep_pose | phys_sweep_normal, &down)) {
    // Merged before the slope test, so the contacts of a rejected landing stay in the move's list
    // too.
    local.merge(context().result->hits);
    if (down.normal.y < body->slope_limit) {
      if (trace) logger.message("%s  \\gstair: dwn move failed", indent());
      return false;
    }
    body_state_t& next = body->next;
    vec_t linear = project_vector(next.linear_velocity, down.normal);
    vec_t angular = project_vector2vector(next.angular_velocity, down.normal);
    const phys_impact_record_t record{&down.normal, nullptr};
    if (call_on_impact(body->geo, 1, &linear, &angular,
                       const_cast<phys_impact_record_t*>(&record))) {
      next.linear_velocity = linear;
      next.angular_velocity = angular;
    }
  }
  reached = down.pose;
  if (trace) logger.message("%s  \\gstair: success", indent());
  return true;
}

// The solver's state for one body's move.
struct physproc_t::solver_move_t {
  // Members are initialised in declaration order: from and target read current, and reached copies
  // from, so these must stay declared in that order.
  solver_move_t(rigid_body_t* b, const vec_t& whole_move, const quat_t& turn, char verbose)
      : body(b),
        geo(b->geo),
        current(*b->current),
        next(b->next),
        move(whole_move),
        mode(verbose),
        debug(verbose == 'd' || verbose == 'w'),
        stairs(b->stair_height > 0),
        sliding(b->slide != 0),
        from{current.position, current.orientation},
        target{current.position + whole_move, turn * current.orientation},
        reached(from) {
    const vec_t delta = next.position - current.position;
    const float delta_len = std::sqrt(vec_len_sq(delta));
    back = delta_len > 0.0f ? delta * (-1.0f / delta_len) : vec_t{0.0f, 0.0f, 0.0f};
  }

  rigid_body_t* body;
  cd_geo_t* geo;
  const body_state_t& current;
  body_state_t& next;
  vec_t move;  // the whole move, delta and the body's own offset
  vec_t back;  // unit vector against the integrated move, zero when there is none
  char mode;   // verbose mode
  bool debug;
  bool stairs;
  bool sliding;
  phys_pose_t from;
  phys_pose_t target;
  phys_pose_t reached;
  phys_sweep_out_t out{};
  cd_hit_list_t local;
  phys_query_result_t result;
  phys_collide_cb_t callback{};
  bool impacted = false;
  bool inside = false;  // the first sweep started inside another body
  int tries = 0;
  // Offers the velocities to the listener for an impact of `mode`; takes them when it answers so.
  void offer(physproc_t& proc, int impact_mode, vec_t linear, vec_t angular, void* record) {
    if (proc.call_on_impact(geo, impact_mode, &linear, &angular, record)) {
      next.linear_velocity = linear;
      next.angular_velocity = angular;
    }
  }
};

bool physproc_t::keep_pose(rigid_body_t* body, vec_t& move, quat_t& turn) {
  const body_state_t& current = *body->current;
  body_state_t& next = body->next;
  const vec_t delta = next.position - current.position;
  move = delta + body->move_delta;
  turn = current.orientation.get_delta(next.orientation) * body->rotation_delta;
  turn.normalize();
  // A quaternion and its negative are the same turn; a w of -0.9 becomes 0.9, the shorter way
  // round.
  if (turn.w < 0.0f) turn = {-turn.x, -turn.y, -turn.z, -turn.w};
  const bool finite = std::isfinite(move.x) && std::isfinite(move.y) && std::isfinite(move.z) &&
                      std::isfinite(turn.x) && std::isfinite(turn.y) && std::isfinite(turn.z) &&
                      std::isfinite(turn.w);
  if (!finite) {
    logger.error("body %p has a move that is not finite; it stops in place",
                 static_cast<void*>(body));
    // The velocities that led there would become current and freeze the body for good.
    next.linear_velocity = {0.0f, 0.0f, 0.0f};
    next.angular_velocity = {0.0f, 0.0f, 0.0f};
    body->move_delta = {0.0f, 0.0f, 0.0f};
    body->rotation_delta = {0.0f, 0.0f, 0.0f, 1.0f};
  }
  // The limit is on the squared length, so it means 0.001 in length. Both parts must be small: a
  // move of 0.0005 with a turn still goes to the sweep.
  if (finite && !(vec_len_sq(move) <= 1e-6f && turn.is_zero())) return false;
  // Too small to sweep (or unusable): the next pose is the current one, exactly.
  next.position = current.position;
  next.orientation = current.orientation;
  next.rotation = current.rotation;
  next.inverse_rotation = current.inverse_rotation;
  next.world_inertia = current.world_inertia;
  next.world_inverse_inertia = current.world_inverse_inertia;
  return true;
}

bool physproc_t::first_impact(solver_move_t& m) {
  m.impacted = true;
  const phys_impact_record_t record{nullptr, &m.out};
  m.offer(*this, 0, m.next.linear_velocity, m.next.angular_velocity,
          const_cast<phys_impact_record_t*>(&record));
  phys_sweep_out_t turned{}, moved{};
  // The turn and the move are retried one after the other, so that an obstacle to one does not
  // also stop the other at the same point.
  sweep(m.reached, {m.reached.position, m.target.orientation}, phys_sweep_pose, &turned);
  sweep(turned.pose, {m.target.position, turned.pose.orientation}, phys_sweep_pose, &moved);
  m.reached = moved.pose;
  const vec_t remain = m.target.position - m.reached.position;
  if (m.debug) {
    const cd_hit_t* last = m.result.hits.last();
    const int priority = last && last->geo && last->geo->body ? last->geo->body->priority : -1;
    logger.message(
        "%s  \\g!impact into \\r'%s'[%d]\\g mov <%.02f %.02f %.02f> remain <%.02f %.02f %.02f>",
        indent(), "??", priority, m.move.x, m.move.y, m.move.z, remain.x, remain.y, remain.z);
  }
  m.from = m.reached;
  m.target.orientation = m.reached.orientation;
  // No step up while the integrated move rises, when the body began inside another, or when almost
  // no horizontal remainder is left; the last also keeps try_stair from dividing by zero.
  if (m.stairs && !m.inside && m.back.y >= 0.0f &&
      remain.x * remain.x + remain.z * remain.z > 1e-6f &&
      try_stair(m.body, remain, m.reached, m.local, m.mode))
    return true;
  // A plane constraint for each blocking contact (newest first) that the rest of the move runs
  // into, one per normal.
  std::vector<phys_constraint_t>& constraints = m.result.constraints;
  constraints.clear();
  for (int i = m.result.hits.count() - 1; i >= 0 && m.result.hits.at(i).blocking; --i) {
    vec4_t plane;
    if (!hit_plane(m.result.hits.at(i), plane)) continue;
    const vec_t n = normal_of(plane);
    if (vec_dot(remain, n) > 0.0f) continue;
    bool listed = false;
    for (const phys_constraint_t& c : constraints) listed = listed || same_normal(c.normal, n);
    if (listed) continue;
    constraints.push_back({n,
                           {0.0f, 0.0f, 0.0f},
                           phys_constraint_plane,
                           m.from.position,
                           remain,
                           m.next.linear_velocity,
                           m.next.angular_velocity});
    ++planes_made;
  }
  return false;
}

// Works on the constraint just slid along, the front of the queue. With planes A and B queued and
// A's slide stopped by a new plane K, the edge of A and K goes to the end, A is dropped, and B is
// tried next.
void physproc_t::later_impact(solver_move_t& m) {
  m.from = m.reached;
  const vec_t remain = m.target.position - m.reached.position;
  std::vector<phys_constraint_t>& constraints = m.result.constraints;
  // Sliding along a plane into another: an edge constraint along both.
  if (!constraints.empty() && constraints.front().kind == phys_constraint_plane) {
    // Copied, since push_back below can move the vector's storage and leave a reference dangling.
    const vec_t n = constraints.front().normal;
    for (int i = m.result.hits.count() - 1; i >= 0; --i) {
      const cd_hit_t& hit = m.result.hits.at(i);
      if (!hit.blocking || hit.hit_id == cd_no_primitive) break;
      vec4_t plane;
      if (!hit_plane(hit, plane)) continue;
      const vec_t k = normal_of(plane);
      // Also skips planes within about 1.1 degrees of parallel to the first, facing the same way
      // or opposed, as they span no usable edge.
      if (vec_dot(remain, k) > 0.0f || std::fabs(vec_dot(k, n)) > 0.9998f) continue;
      constraints.push_back({n, k, phys_constraint_edge, m.from.position, remain,
                             m.next.linear_velocity, m.next.angular_velocity});
      ++edges_made;
    }
  }
  if (!constraints.empty()) constraints.erase(constraints.begin());
}

void physproc_t::slide(solver_move_t& m) {
  const phys_constraint_t c = m.result.constraints.front();
  // Each slide starts from its constraint's recorded point and velocities, not from where the last
  // attempt ended, so that one failed slide does not affect the next.
  m.from = {c.start, m.reached.orientation};
  vec_t offset, p;
  if (c.kind == phys_constraint_plane) {
    offset = phys_slide_plane_offset(c.remain, c.normal, m.body->slope_limit);
    p = c.normal;
  } else {
    offset = phys_slide_edge_offset(c.remain, c.normal, c.second_normal);
    // Only the second plane is projected out here: the stored velocities were read after the offer
    // for the first, and already hold its projection if the listener took it.
    p = c.second_normal;
  }
  m.target = {m.from.position + offset, m.reached.orientation};
  m.next.linear_velocity = c.linear_velocity;
  m.next.angular_velocity = c.angular_velocity;
  const phys_impact_record_t record{&p, nullptr};
  m.offer(*this, 1, project_vector(m.next.linear_velocity, p),
          project_vector2vector(m.next.angular_velocity, p),
          const_cast<phys_impact_record_t*>(&record));
}

bool physproc_t::finish_move(solver_move_t& m) {
  const vec_t final_move = m.reached.position - m.current.position;
  quat_t final_turn = m.current.orientation.get_delta(m.reached.orientation);
  final_turn.normalize();
  bool clipped = false;
  if (m.geo->owner_item) {
    const uint64_t start = eng::tmr_get_cycles();
    if (phys_listener_t* listener = phys_listener_get(m.geo)) {
      // The listener sees the final move and turn and may cancel them; then the pose goes back to
      // the current one and no contacts are reported.
      clipped = listener->user_clip(&final_move, &final_turn);
      phys_listener_release(m.geo);
    }
    profile().cb += eng::tmr_get_cycles() - start;
  }
  bool moved_body;
  if (clipped) {
    m.next.position = m.current.position;
    m.next.orientation = m.current.orientation;
    moved_body = false;
  } else {
    m.next.position = m.reached.position;
    // A turn that counts as zero keeps the current orientation exactly, so rounding does not build
    // up over moves.
    m.next.orientation = final_turn.is_zero() ? m.current.orientation : m.reached.orientation;
    moved_body = true;
    notify_contacts(m.geo, m.local, m.callback);
  }
  m.next.update_matrices();
  pop_query();
  if (m.debug) {
    const vec_t ypr = final_turn.get_ypr();
    logger.message(
        "%s <\\r'%s'[%d]\\w rdel <%.02f %0.02f %0.02f> mdel <%.02f %.02f %.02f> user clip %s tries "
        "%d",
        indent(), "??", m.body->priority, ypr.y, ypr.x, ypr.z, final_move.x, final_move.y,
        final_move.z, clipped ? "TRUE" : "FALSE", m.tries);
    --solver_depth_;
  }
  return moved_body;
}

// Answers whether the body took a new pose: false without a geometry or a current state, when
// there is nothing to sweep, and when the listener cancelled. A blocked body answers true even if
// it came no further.
bool physproc_t::move_body(rigid_body_t* body) {
  cd_geo_t* geo = body->geo;
  if (!geo || !body->current) return false;
  vec_t move;
  quat_t turn;
  if (keep_pose(body, move, turn)) return false;

  solver_move_t m(body, move, turn, verbose_mode());
  if (m.debug) {
    ++solver_depth_;
    const vec_t ypr = turn.get_ypr();
    logger.message("%s >\\r'%s'[%d]\\w rdel <%.02f %.02f %.02f> mdel <%.02f %.02f %.02f>", indent(),
                   "??", body->priority, ypr.y, ypr.x, ypr.z, move.x, move.y, move.z);
  }

  push_query(geo, body->step_length, body->step_angle, nullptr, &m.local, &m.result, 0);
  m.callback = context().callback;
  std::vector<phys_constraint_t>& constraints = m.result.constraints;
  for (;;) {
    // Edges can keep joining the queue, so it may not run empty by itself; at the limit the body
    // stays at the pose last reached.
    if (m.tries >= max_move_tries) {
      logger.message("move of body %p stopped after %d tries", static_cast<void*>(body), m.tries);
      break;
    }
    ++m.tries;
    const bool blocked = sweep(m.from, m.target, m.tries == 1 ? 13 : 5, &m.out);
    if (m.tries == 1) m.inside = sweep_started_in_body();
    m.local.merge(m.result.hits);
    m.reached = m.out.pose;
    if (!blocked) {
      // The queued constraints are alternatives, not further legs: one slide that runs free ends
      // the move.
      if (m.sliding) constraints.clear();
      break;
    }
    if (!m.impacted) {
      if (first_impact(m)) break;
    } else {
      later_impact(m);
    }
    if (!m.sliding) break;
    if (constraints.empty()) {
      // Nothing is left to slide along: a full stop is offered, which takes effect only if the
      // listener accepts it.
      m.offer(*this, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, nullptr);
      break;
    }
    slide(m);
  }
  return finish_move(m);
}
