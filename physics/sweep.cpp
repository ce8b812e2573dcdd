// The sweep: a geometry advanced along a straight move and a slerped rotation in sub-steps, every
// pose tested against the broad phase's candidates, backing off to the last free pose.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/geo_query.h"
#include "physics/physproc.h"

namespace {
constexpr eng::log_t logger{"physproc_t"};

constexpr float pi = 3.14159265358979f;
constexpr int pair_capacity = 16;
// The finest resolution in the move parameter: a move longer than 1 km in one sweep is tested at
// 1/100,000 of its length instead of every centimetre, which bounds the work of a teleport.
constexpr float finest_resolution = 1e-5f;
// Primitives in one plane: normals this close in direction, planes this close (cm).
constexpr float coplanar_cosine = 0.9999f;
constexpr float coplanar_distance = 0.5f;
// Depth (cm) a move may add in a body it overlapped at its start: the measure's rounding.
constexpr float depth_tolerance = 0.01f;

bool quat_differs(const quat_t& a, const quat_t& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

// The rotation angle (radians) of a unit quaternion.
float quat_angle(const quat_t& q) {
  const float w = std::min(std::fabs(q.w), 1.0f);
  return 2.0f * std::acos(w);
}

// The mover's local box, grown by its corners turned by dq when the sweep rotates.
void swept_bounds(const aabb_node_t* bounds, bool rotating, const quat_t& dq, vec_t& local_min,
                  vec_t& local_max) {
  local_min = bounds->box_lo();
  local_max = bounds->box_hi();
  if (!rotating) return;
  const vec_t lo = local_min, hi = local_max;
  for (int i = 0; i < 8; ++i) {
    const vec_t corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    const vec_t r = quat_rotate(dq, corner);
    local_min = {std::min(local_min.x, r.x), std::min(local_min.y, r.y),
                 std::min(local_min.z, r.z)};
    local_max = {std::max(local_max.x, r.x), std::max(local_max.y, r.y),
                 std::max(local_max.z, r.z)};
  }
}

// Sub-steps of a sweep in the move parameter: the first advance and the resolution below which
// a blocked step is not halved further.
struct sweep_steps_t {
  float advance;
  float resolution;
};

// A move of `length` cm advances by the step length and is resolved to 1 cm; a turn of dq
// advances by the step angle (degrees) and is resolved to 1 cm at the rim of the geometry's
// bounding sphere.
sweep_steps_t sweep_steps(float length, bool rotating, const quat_t& dq, float step_length,
                          float step_angle, cd_geo_t* geo) {
  const bool translating = length > 1e-6f;
  float advance = translating ? std::min(step_length / length, 1.0f) : 1.0f;
  float resolution = translating ? std::min(1.0f / length, 1.0f) : 1.0f;
  if (rotating) {
    const float theta = quat_angle(dq);
    if (theta > 1e-6f) {
      advance = std::min(advance, step_angle * pi / 180.0f / theta);
      // The angle that moves the bounding sphere's rim by 1 cm; a sphere of radius 0.5 cm or less
      // cannot move its rim by 1 cm at all, so the whole turn is one resolution step.
      const float r = geo->get_sphere()->radius;
      const float rim = r > 0.5f ? 2.0f * std::asin(0.5f / r) : pi;
      resolution = std::min(resolution, rim / theta);
    }
  }
  resolution = std::max(resolution, finest_resolution);
  advance = std::max(advance, resolution);
  return {advance, resolution};
}

// A plane of a geometry that the mover already overlaps where the sweep starts, turned towards
// the mover's start (the way out of it), or without a plane the way away from the geometry.
struct start_contact_t {
  cd_geo_t* geo;
  bool has_plane;
  vec4_t plane;  // world frame, its normal the way out
};

// The primitive's plane in the world frame (false without one).
bool world_plane(cd_geo_t* geo, uint32_t id, vec4_t& plane) {
  cd_primitive_t pri{};
  pri.id = id;
  pri.flags = cd_pri_plane;
  geo->get_primitive(&pri, true);
  if (!(pri.flags & cd_pri_plane)) return false;
  plane = translate_plane(pri.plane, geo->position());
  return true;
}

// A body the mover overlaps at the start pose of a sweep (a wreck it was left inside, a car set
// down on it), with how deep the mover may reach into it: the depth at the start, lowered to the
// depth at each free pose the sweep reaches.
struct start_body_t {
  cd_geo_t* geo;
  float limit;    // cm
  float reached;  // cm, at the pose tested last
};

// What a mover overlaps at the start pose of a sweep. Static geometry (walls, ground, items: no
// body; a geometry built around the mover, a teleport into it) does not block a move that leaves
// it behind, so a body caught inside a wall can always be moved out of it, though never further
// in. A wall's face is one plane of several primitives: every primitive in that plane counts as
// overlapped from the start. Another body does not block a move (or a turn) that reaches no deeper
// into it: a body's faces give no way out as a wall's do (inside a box, the side faces stand
// across a move out through its end), so its depth is measured instead.
struct start_contacts_t {
  std::vector<start_contact_t> contacts;
  std::vector<start_body_t> bodies;

  start_body_t* body(const cd_geo_t* geo) {
    for (start_body_t& b : bodies)
      if (b.geo == geo) return &b;
    return nullptr;
  }
  // The pose tested last is free: no later pose may reach deeper than it.
  void settle() {
    for (start_body_t& b : bodies) b.limit = std::min(b.limit, b.reached);
  }

  void add(const phys_candidate_t& cand, const cd_contact_pair_t* pairs, int count,
           const vec_t& centre) {
    for (int i = 0; i < count; ++i) {
      start_contact_t c{cand.geo, false, {}};
      vec4_t plane;
      if (world_plane(cand.geo, pairs[i].candidate_id, plane)) {
        c.has_plane = true;
        const vec_t n{plane.x, plane.y, plane.z};
        c.plane = vec_dot(n, centre) + plane.w >= 0.0f
                      ? plane
                      : vec4_t{-plane.x, -plane.y, -plane.z, -plane.w};
      } else {
        const vec_t away = vec_normalise(centre - cand.geo->position());
        c.plane = {away.x, away.y, away.z, 0.0f};
      }
      contacts.push_back(c);
    }
  }
  // Whether the pair lies in what was overlapped at the start and the move leaves it.
  bool leaves(cd_geo_t* geo, uint32_t id, const vec_t& u) const {
    vec4_t plane{};
    const bool has_plane = world_plane(geo, id, plane);
    for (const start_contact_t& c : contacts) {
      if (c.geo != geo || c.has_plane != has_plane) continue;
      const vec_t out{c.plane.x, c.plane.y, c.plane.z};
      if (has_plane) {
        const float facing = vec_dot(out, {plane.x, plane.y, plane.z});
        const float offset = facing > 0.0f ? plane.w - c.plane.w : -plane.w - c.plane.w;
        if (std::fabs(facing) < coplanar_cosine || std::fabs(offset) > coplanar_distance) continue;
      }
      return vec_dot(u, out) > 0.0f;
    }
    return false;
  }
};

// Tests the poses of one sweep against the query's candidates.
struct sweep_probe_t {
  sweep_probe_t(cd_geo_t* g, phys_query_result_t& r, uint32_t f, phys_sweep_out_t* o,
                const vec_t& dir, bool moving, float finest, bool keep_going, int pair_count)
      : geo(g),
        result(r),
        flags(f),
        out(o),
        u(dir),
        translating(moving),
        resolution(finest),
        refine(keep_going),
        capacity(pair_count) {}

  cd_geo_t* geo;
  phys_query_result_t& result;
  uint32_t flags;
  phys_sweep_out_t* out;
  vec_t u;  // unit move direction, zero without a move
  bool translating;
  float resolution;
  bool refine;   // the caller wants the pose or the normal: a block does not end the sweep
  int capacity;  // contact pairs asked of each overlap test
  bool choice_armed = true;
  float choice_dot = 1.0f;
  cd_contact_pair_t pairs[pair_capacity];
  start_contacts_t* started_in = nullptr;
  vec_t from_position{0.0f, 0.0f, 0.0f};
  vec_t move{0.0f, 0.0f, 0.0f};  // the whole move, from_position to the sweep's end

  // Whether the mover at the pose reaches no deeper into a body it overlapped at the start.
  bool no_deeper(start_body_t& b, const phys_pose_t& pose, float t) {
    // The offset from the body is taken before the move is added, so that it keeps its precision
    // far from the origin.
    const vec_t offset = from_position - b.geo->position() + move * t;
    const float depth = cd_geo_penetration(geo, offset, pose.orientation, b.geo);
    if (depth < 0.0f) return false;
    b.reached = depth;
    return depth <= b.limit + depth_tolerance;
  }

  // The pose at move parameter t: blocked tells whether a blocking candidate overlaps it; answers
  // true when the sweep ends here (blocked and nothing to refine).
  bool test(const phys_pose_t& pose, float t, bool& blocked) {
    for (const phys_candidate_t& cand : result.candidates) {
      const bool blocks = cand.verdict == phys_block;
      if (!blocks && !(flags & phys_sweep_collect)) continue;
      start_body_t* started_body = started_in && blocks ? started_in->body(cand.geo) : nullptr;
      // The start's own overlaps need the pairs to be told apart.
      const int asked = started_in && blocks ? pair_capacity : capacity;
      const int found = cd_geo_overlap(geo, cand.geo, pose.position, asked, pairs);
      if (found <= 0) {
        if (started_body) started_body->reached = 0.0f;
        continue;
      }
      int count = asked > 0 ? found : 0;
      if (started_body) {
        // No deeper: it does not block and is no contact of the move.
        if (no_deeper(*started_body, pose, t)) continue;
        count = capacity > 0 ? count : 0;
      } else if (started_in && blocks) {
        // Pairs with a primitive the move leaves do not count; a candidate whose pairs all do
        // does not block.
        int kept = 0;
        for (int i = 0; i < count; ++i)
          if (!started_in->leaves(cand.geo, pairs[i].candidate_id, u)) pairs[kept++] = pairs[i];
        if (kept == 0 && count > 0) continue;
        count = capacity > 0 ? kept : 0;
      }
      if (blocks && (flags & phys_sweep_normal) && translating) choose_normal(cand, count);
      if (flags & phys_sweep_collect) collect(cand, count, pose, t, blocks);
      if (blocks) {
        blocked = true;
        if (!refine) return true;
      }
    }
    return false;
  }

  // The normal of the contact planes most against the move, kept over the poses of one advance.
  void choose_normal(const phys_candidate_t& cand, int count) {
    if (choice_armed) {
      choice_dot = 1.0f;  // the running choice starts from u
      choice_armed = false;
    }
    for (int i = 0; i < count; ++i) {
      cd_primitive_t pri{};
      pri.id = pairs[i].candidate_id;
      pri.flags = cd_pri_plane;
      cand.geo->get_primitive(&pri, true);
      if (!(pri.flags & cd_pri_plane)) continue;
      const vec_t n{pri.plane.x, pri.plane.y, pri.plane.z};
      const float dot = vec_dot(u, n);
      if (dot < choice_dot) {
        choice_dot = dot;
        out->normal = n;
      }
    }
  }

  void collect(const phys_candidate_t& cand, int count, const phys_pose_t& pose, float t,
               bool blocks) {
    for (int i = 0; i < count; ++i) {
      cd_hit_t hit;
      hit.mover = pairs[i].mover;
      hit.geo = cand.geo;
      hit.point = pose.position;
      hit.orientation = pose.orientation;
      hit.direction = u;
      hit.mover_id = pairs[i].mover_id;
      hit.hit_id = pairs[i].candidate_id;
      hit.key = t;
      hit.blocking = blocks ? 1 : 0;
      const bool nearest = blocks && i == count - 1;
      result.hits.insert(hit, nearest, nearest ? 1.5f * resolution : 0.0f);
    }
  }
};

// What blocking geometry the mover overlaps at the start pose (its orientation is the one applied
// to it): static primitives each with the way out of it (for a move only: a turn leaves none), and
// bodies each with the depth it reaches into them there. A body whose depth cannot be measured
// (no polyhedron) is left out and blocks as any other.
bool find_start_contacts(cd_geo_t* geo, const phys_query_result_t& result, const phys_pose_t& at,
                         bool translating, start_contacts_t& out) {
  cd_contact_pair_t pairs[pair_capacity];
  for (const phys_candidate_t& cand : result.candidates) {
    if (cand.verdict != phys_block) continue;
    if (cand.geo->body) {
      if (cd_geo_overlap(geo, cand.geo, at.position, 0, nullptr) <= 0) continue;
      const float depth =
          cd_geo_penetration(geo, at.position - cand.geo->position(), at.orientation, cand.geo);
      if (depth >= 0.0f) out.bodies.push_back({cand.geo, depth, depth});
      continue;
    }
    if (!translating) continue;
    const int found = cd_geo_overlap(geo, cand.geo, at.position, pair_capacity, pairs);
    if (found > 0) out.add(cand, pairs, found, at.position);
  }
  return !out.contacts.empty() || !out.bodies.empty();
}

}  // namespace

bool physproc_t::sweep(const phys_pose_t& from, const phys_pose_t& to, uint32_t flags,
                       phys_sweep_out_t* out) {
  const uint64_t start = eng::tmr_get_cycles();
  const uint64_t bld_before = profile().bld;
  context_t& c = context();
  cd_geo_t* geo = c.mover;
  phys_query_result_t& result = *c.result;
  if (flags & phys_sweep_collect) result.hits.clear();
  if (!out) flags &= ~(phys_sweep_pose | phys_sweep_normal);
  sweep_started_in_body_ = false;
  if (!geo) {
    logger.error("sweep without a mover");
    if (flags & phys_sweep_pose) out->pose = from;
    return false;
  }

  const vec_t d = to.position - from.position;
  quat_t dq = from.orientation.get_delta(to.orientation);
  dq.normalize();
  const bool rotating = !dq.is_zero();
  if (vec_len_sq(d) <= 1e-6f && !rotating) {
    if (flags & phys_sweep_pose) out->pose = from;
    return false;
  }

  const quat_t own = geo->orientation();
  bool applied = false;
  if (quat_differs(from.orientation, own)) {
    geo->apply_rotation(from.orientation);
    applied = true;
  }
  vec_t local_min, local_max;
  swept_bounds(geo->get_bounds(), rotating, dq, local_min, local_max);
  collect_sweep_candidates(from.position, to.position, local_min, local_max);

  const float length = std::sqrt(vec_len_sq(d));
  const bool translating = length > 1e-6f;
  const vec_t u = translating ? d * (1.0f / length) : vec_t{0.0f, 0.0f, 0.0f};
  if (flags & phys_sweep_pose) out->pose = from;
  if (flags & phys_sweep_normal) out->normal = -u;
  const sweep_steps_t steps = sweep_steps(length, rotating, dq, c.step_length, c.step_angle, geo);
  float advance = steps.advance;
  const float resolution = steps.resolution;

  const bool refine = (flags & (phys_sweep_pose | phys_sweep_normal)) != 0;
  const int capacity =
      (flags & (phys_sweep_collect | phys_sweep_pose | phys_sweep_normal)) ? pair_capacity : 0;
  sweep_probe_t probe(geo, result, flags, out, u, translating, resolution, refine, capacity);
  probe.from_position = from.position;
  probe.move = d;
  float last_free_t = 0.0f;
  phys_pose_t last_free = from;
  bool blocked_known = false;
  float blocked_t = 0.0f;
  bool blocked_result = false;

  // Advance while the poses are free; on a block halve the advance from the last free pose until
  // the resolution is reached.
  start_contacts_t started_in;
  bool start_checked = false;
  for (;;) {
    const float t = std::min(last_free_t + advance, 1.0f);
    const bool skip = blocked_known && std::fabs(t - blocked_t) <= resolution * 0.5f;
    bool blocked = skip;
    phys_pose_t pose{from.position + d * t, from.orientation};
    bool ended = false;
    if (!skip) {
      if (rotating) {
        pose.orientation = quat_t::slerp(from.orientation, to.orientation, t);
        geo->apply_rotation(pose.orientation);
        applied = true;
      }
      ended = probe.test(pose, t, blocked);
    }
    if (blocked && !start_checked && last_free_t <= 0.0f) {
      // Blocked before any progress: when the start itself overlaps, the sweep starts over and
      // lets the move leave what it overlaps there.
      start_checked = true;
      if (rotating) geo->apply_rotation(from.orientation);
      if (find_start_contacts(geo, result, from, translating, started_in)) {
        probe.started_in = &started_in;
        sweep_started_in_body_ = !started_in.bodies.empty();
        if (flags & phys_sweep_collect) result.hits.clear();
        advance = steps.advance;
        blocked_known = false;
        blocked_result = false;
        probe.choice_armed = true;
        if (flags & phys_sweep_normal) out->normal = -u;
        continue;
      }
    }
    if (ended) {
      blocked_result = true;
      break;
    }
    if (blocked) {
      if (!skip) blocked_t = t;
      blocked_known = true;
      blocked_result = true;
      if (t - last_free_t <= resolution) break;
      advance *= 0.5f;
      if (resolution * 1.0001f > advance) break;
      if (last_free_t >= 1.0f) break;
      probe.choice_armed = true;
      continue;
    }
    last_free_t = t;
    last_free = pose;
    started_in.settle();
    if (t >= 1.0f) break;
  }

  clear_candidates();
  if (applied) geo->apply_rotation(own);
  if (flags & phys_sweep_pose) out->pose = last_free;
  // Candidate gathering counts as bld; the rest of the sweep as det.
  const uint64_t elapsed = eng::tmr_get_cycles() - start;
  const uint64_t gathered = profile().bld - bld_before;
  profile().det += elapsed > gathered ? elapsed - gathered : 0;
  return blocked_result;
}
