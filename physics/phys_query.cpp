// The physics query API and the process's ray cast.
#include "physics/phys_query.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/geo_query.h"

namespace {
// Runs ray casts and move tests as short-lived query contexts on a physics process, and forwards
// box queries and filing to it behind null checks. A trace or move test pushes a context with a
// local result, runs the cast or sweep, merges the local hits into one shared list, reads that
// list's last entry and pops the context. Arguments that are refused clear the shared list as
// well, so an earlier query's hit is not answered again.
constexpr eng::log_t logger{"physproc_t"};

// The module's shared result list: made when the module is loaded, destroyed at exit.
cd_hit_list_t& api_hits() {
  // Constructed on the first call and kept until exit, so a record answered from it stays readable
  // after the query's local result is gone.
  static cd_hit_list_t hits;
  return hits;
}

bool finite_vec(const vec_t& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite_pose(const phys_pose_t& p) {
  return finite_vec(p.position) && std::isfinite(p.orientation.x) &&
         std::isfinite(p.orientation.y) && std::isfinite(p.orientation.z) &&
         std::isfinite(p.orientation.w);
}

}  // namespace

const cd_hit_list_t& phys_api_hits() { return api_hits(); }

bool physproc_t::cast_ray(const vec_t& first, const vec_t& last, const uint16_t* exclusions,
                          int exclusion_count) {
  const uint64_t start = eng::tmr_get_cycles();
  const uint64_t bld_before = profile().bld;
  context_t& c = context();
  phys_query_result_t& result = *c.result;
  result.hits.clear();
  const vec_t s = last - first;
  const float length_sq = vec_len_sq(s);
  // A segment of 0.001 cm or less gives no usable direction. The hits are already cleared here, so
  // the caller finds an empty result.
  if (length_sq <= 1e-6f) return false;
  const vec_t direction = s * (1.0f / std::sqrt(length_sq));
  // Distances are compared squared. The slack keeps hits at the very end of the segment: a 100 cm
  // ray starts with a limit of 10005, about 100.02 cm.
  float accepted = length_sq + 5.0f;

  collect_ray_candidates(first, last);
  bool blocked = false;
  cd_hit_t best;
  for (const phys_candidate_t& cand : result.candidates) {
    cd_id_pair_t ids{};
    vec_t point{};
    if (!cd_geo_ray_first_hit(cand.geo, first, last, &ids, &point, exclusions, exclusion_count,
                              c.user))
      continue;
    const float dist = vec_len_sq(point - first);
    if (dist > accepted) continue;
    cd_hit_t hit;
    hit.geo = cand.geo;
    hit.point = point;
    hit.direction = direction;
    hit.mover_id = cd_no_primitive;
    hit.hit_id = ids.hit_id;
    hit.key = dist;
    // Only the nearest blocking hit is kept, and the limit drops to its distance so that later
    // candidates beyond it are skipped. Report-only hits go straight into the list and leave the
    // limit alone.
    if (cand.verdict == phys_block) {
      best = hit;
      blocked = true;
      accepted = dist;
    } else {
      result.hits.insert(hit, false, 0.0f);
    }
  }
  if (blocked) result.hits.insert(best, true, 0.1f);
  clear_candidates();
  const uint64_t elapsed = eng::tmr_get_cycles() - start;
  // Gathering candidates has already added its own time to bld, so it is taken out here: 1000
  // cycles with 300 of gathering add 700 to ray. The comparison below keeps the unsigned
  // difference from wrapping.
  const uint64_t gathered = profile().bld - bld_before;
  profile().ray += elapsed > gathered ? elapsed - gathered : 0;
  return blocked;
}

const cd_hit_t* phys_trace_ray(physproc_t* proc, const vec_t& first, const vec_t& last,
                               const phys_collide_cb_t* callback, const uint16_t* exclusions,
                               int exclusion_count, int32_t user) {
  cd_hit_list_t& hits = api_hits();
  if (!proc) {
    hits.clear();
    return nullptr;
  }
  if (!finite_vec(first) || !finite_vec(last)) {
    logger.error("a ray whose ends are not finite hits nothing");
    hits.clear();
    return nullptr;
  }
  phys_query_result_t result;
  // The context keeps a pointer to the local result, so it has to be popped before this function
  // returns.
  proc->push_query(nullptr, 0.0f, 0.0f, callback, &hits, &result, user);
  proc->cast_ray(first, last, exclusions, exclusion_count);
  hits.merge(result.hits);
  const cd_hit_t* answer = hits.last();
  proc->pop_query();
  return answer;
}

const cd_hit_t* phys_move_test(physproc_t* proc, const phys_pose_t& from, const phys_pose_t& to,
                               cd_geo_t* mover, float step_length, float step_angle,
                               const phys_collide_cb_t* callback, phys_pose_t* reached) {
  cd_hit_list_t& hits = api_hits();
  if (!proc || !mover) {
    hits.clear();
    if (reached) *reached = from;
    return nullptr;
  }
  if (!finite_pose(from) || !finite_pose(to)) {
    // A NaN pose handed back as the reached one would be taken for a place.
    logger.error(
        "a move test with a pose that is not finite; the mover stays where "
        "it is");
    hits.clear();
    if (reached)
      *reached =
          finite_pose(from) ? from : phys_pose_t{mover->state.position, mover->state.orientation};
    return nullptr;
  }
  // Must come before push_query, which compares the mover with this one to mark the context as an
  // API query.
  proc->set_api_mover(mover);
  phys_query_result_t result;
  proc->push_query(mover, step_length, step_angle, callback, &hits, &result, 0);
  phys_sweep_out_t out{};
  // Seeded with the start, so `reached` gets a valid pose even if the sweep writes none.
  out.pose = from;
  proc->sweep(from, to, phys_sweep_collect | phys_sweep_pose, &out);
  hits.merge(result.hits);
  if (reached) *reached = out.pose;
  const cd_hit_t* answer = hits.last();
  proc->pop_query();
  proc->set_api_mover(nullptr);
  return answer;
}

// A null process turns this call and the forwarding calls below into no-ops, answering false where
// there is an answer.
bool phys_query_box(physproc_t* proc, const vec_t& a, const vec_t& b, vptrlist_t* out,
                    const phys_collide_cb_t* callback) {
  return proc && proc->query_box(a, b, out, callback);
}

bool phys_insert_geom(physproc_t* proc, cd_geo_t* geo) { return proc && proc->insert_geom(geo); }

void phys_remove_geom(physproc_t* proc, cd_geo_t* geo) {
  if (proc) proc->remove_geom(geo);
}

void phys_update_geom(physproc_t* proc, cd_geo_t* geo) {
  if (proc) proc->update_geom(geo);
}

void phys_set_collide_callback(physproc_t* proc, const phys_collide_cb_t& record) {
  if (proc) proc->set_collide_callback(record);
}
