// The sweep: a geometry advanced along a straight move and a slerped rotation in sub-steps, every
// pose tested against the broad phase's candidates, backing off to the last free pose.
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "physics/geo_query.h"
#include "physics/physproc.h"

namespace {

constexpr float pi = 3.14159265358979f;
constexpr int pair_capacity = 16;
// The finest resolution in the move parameter: a move longer than 1 km in one sweep is tested at
// 1/100,000 of its length instead of every centimetre, which bounds the work of a teleport.
constexpr float finest_resolution = 1e-5f;

bool quat_differs(const quat_t& a, const quat_t& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

// The rotation angle (radians) of a unit quaternion.
float quat_angle(const quat_t& q) {
  const float w = std::min(std::fabs(q.w), 1.0f);
  return 2.0f * std::acos(w);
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
  if (!geo) {
    eng::error("<physproc_t> sweep without a mover");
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

  const aabb_node_t* bounds = geo->get_bounds();
  vec_t local_min{bounds->min[0], bounds->min[1], bounds->min[2]};
  vec_t local_max{bounds->max[0], bounds->max[1], bounds->max[2]};
  if (rotating) {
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
  collect_sweep_candidates(from.position, to.position, local_min, local_max);

  const float length = std::sqrt(vec_len_sq(d));
  const bool translating = length > 1e-6f;
  const vec_t u = translating ? d * (1.0f / length) : vec_t{0.0f, 0.0f, 0.0f};
  if (flags & phys_sweep_pose) out->pose = from;
  if (flags & phys_sweep_normal) out->normal = -u;

  float advance = translating ? std::min(c.step_length / length, 1.0f) : 1.0f;
  float resolution = translating ? std::min(1.0f / length, 1.0f) : 1.0f;
  if (rotating) {
    const float theta = quat_angle(dq);
    if (theta > 1e-6f) {
      advance = std::min(advance, c.step_angle * pi / 180.0f / theta);
      // The angle that moves the bounding sphere's rim by 1 cm; a sphere of radius 0.5 cm or less
      // cannot move its rim by 1 cm at all, so the whole turn is one resolution step.
      const float r = geo->get_sphere()->radius;
      const float rim = r > 0.5f ? 2.0f * std::asin(0.5f / r) : pi;
      resolution = std::min(resolution, rim / theta);
    }
  }
  resolution = std::max(resolution, finest_resolution);
  advance = std::max(advance, resolution);

  const bool refine = (flags & (phys_sweep_pose | phys_sweep_normal)) != 0;
  const int capacity =
      (flags & (phys_sweep_collect | phys_sweep_pose | phys_sweep_normal)) ? pair_capacity : 0;
  cd_contact_pair_t pairs[pair_capacity];
  float last_free_t = 0.0f;
  phys_pose_t last_free = from;
  bool blocked_known = false;
  float blocked_t = 0.0f;
  bool blocked_result = false;
  bool choice_armed = true;
  float choice_dot = 1.0f;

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
      for (const phys_candidate_t& cand : result.candidates) {
        const bool blocks = cand.verdict == phys_block;
        if (!blocks && !(flags & phys_sweep_collect)) continue;
        const int found = cd_geo_overlap(geo, cand.geo, pose.position, capacity, pairs);
        if (found <= 0) continue;
        const int count = capacity > 0 ? found : 0;
        if (blocks && (flags & phys_sweep_normal) && translating) {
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
        if (flags & phys_sweep_collect) {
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
        if (blocks) {
          blocked = true;
          if (!refine) {
            ended = true;
            break;
          }
        }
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
      choice_armed = true;
      continue;
    }
    last_free_t = t;
    last_free = pose;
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
