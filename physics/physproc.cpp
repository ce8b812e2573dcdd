// The physics process: filing, query contexts, broad phase, box queries and the step.
#include "physics/physproc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/containers.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/material_db.h"
#include "engine/spatialhash.h"
#include "physics/geo_query.h"
#include "physics/phys_listener.h"
#include "physics/rigid_body.h"

namespace {
// Files geometries for spatial lookup, gathers the candidates of sweeps and rays, answers box
// queries and advances the rigid bodies by fixed steps. Bodies and bounded geometries go into the
// spatial hash, while unbounded ones sit in a separate list that each query walks in full. Queries
// run on a stack of contexts that hold the filter callback, the mover and the result lists, so
// push_query and pop_query must pair. A candidate passes the hash, the callback and then a sphere
// test. The step moves the bodies in priority order and refiles those that moved.
constexpr eng::log_t logger{"physproc_t"};

// The debug switch: its first character selects 'd', 't' or 'w'; anything else is quiet.
cvar_t p_verbose{"p_verbose", "", nullptr, 0, nullptr, nullptr};

uint64_t cycles() { return eng::tmr_get_cycles(); }
double cycles_ms(uint64_t c) { return eng::tmr_cycles_to_usec(c) * 0.001; }

// Whether the segment from -> to passes within r of c.
bool segment_near(const vec_t& from, const vec_t& to, const vec_t& c, float r) {
  const float r2 = r * r;
  const vec_t fc = from - c;
  const float from_dist = vec_len_sq(fc);
  if (from_dist <= r2) return true;
  const vec_t d = to - from;
  const float f = vec_dot(c - from, d);
  // The centre lies behind the start, so the start is the nearest point, and it has already failed
  // the test.
  if (f < 0.0f) return false;
  const float dd = vec_len_sq(d);
  // Also catches a segment of zero length, where f and dd are both 0, before the division below.
  if (f >= dd) return vec_len_sq(to - c) < r2;
  return from_dist - f * f / dd <= r2;
}

}  // namespace

// The filter push_query falls back to when no callback function is set: every geometry is an
// obstacle.
int physproc_collide_all(void*, cd_geo_t*, cd_geo_t*) { return phys_block; }

physproc_t::physproc_t() {
  hash_ = new spatialhash_t(200.0f, 8.0f, 4, 3.0f);
  materials_ = material_db_request();
  // A variable of that name that a script set before any physics existed (config.cfg) is not
  // this record: register it then too, so that the record links to the value set.
  if (eng::cvar_get(p_verbose.name) != &p_verbose) eng::cvar_register_variable(&p_verbose, 0);
  cd_stats_reset();
  // The bottom context stays on the stack for good, so context() has an entry to answer at depth
  // 0, outside any pushed query.
  auto base = std::make_unique<context_t>();
  base->callback = callback_;
  base->mover = nullptr;
  base->body = nullptr;
  base->step_length = 0.0f;
  base->step_angle = 0.0f;
  base->result = &base_result_;
  base->output = nullptr;
  base->user = 0;
  base->api = true;
  stack_.push_back(std::move(base));
}

// Only the hash is deleted. The lists hold plain pointers, so the geometries and bodies remain
// their owners' to destroy.
physproc_t::~physproc_t() {
  static_.clear();
  bodies_.clear();
  unbounded_.clear();
  delete hash_;
  if (materials_) material_db_release();
}

char physproc_t::verbose_mode() const {
  const char c = p_verbose.get()[0];
  return (c == 'd' || c == 't' || c == 'w') ? c : 0;
}

// ---- filing -----------------------------------------------------------------------------------

bool physproc_t::insert_geom(cd_geo_t* geo) {
  if (!geo) {
    logger.error("cannot insert a null geometry");
    return false;
  }
  // A geometry with a body is recognised by that body, since bodies_ stores bodies and not
  // geometries.
  const bool filed =
      std::find(static_.begin(), static_.end(), geo) != static_.end() ||
      std::find(unbounded_.begin(), unbounded_.end(), geo) != unbounded_.end() ||
      (geo->body && std::find(bodies_.begin(), bodies_.end(), geo->body) != bodies_.end());
  if (filed) {
    logger.error("geometry %p '%s' is already inserted", static_cast<void*>(geo), geo->name);
    return false;
  }
  const aabb_node_t* bounds = geo->get_bounds();
  const vec_t lo = bounds->box_lo();
  const vec_t hi = bounds->box_hi();
  const vec_t& p = geo->position();
  if (geo->body) {
    hash_->insert(p + lo, p + hi, geo);
    const uint16_t priority = geo->body->priority;
    // Keeps bodies_ in ascending priority, a new body going before its equals: adding priority 3
    // to 1, 3, 5 puts it second. The step processes bodies in this order.
    auto place = std::find_if(bodies_.begin(), bodies_.end(),
                              [&](const rigid_body_t* b) { return b->priority >= priority; });
    bodies_.insert(place, geo->body);
    return true;
  }
  // An inverted box marks a geometry without bounds. It stays out of the hash, and the queries
  // visit it through unbounded_.
  if (lo.x > hi.x) {
    unbounded_.insert(unbounded_.begin(), geo);
    return true;
  }
  hash_->insert(p + lo, p + hi, geo);
  static_.insert(static_.begin(), geo);
  return true;
}

// The body is looked up through geo->body, so it must still be attached when its geometry is
// removed. Unbounded geometries were not put in the hash and need no removal there.
void physproc_t::remove_geom(cd_geo_t* geo) {
  auto s = std::find(static_.begin(), static_.end(), geo);
  if (geo && s != static_.end()) {
    static_.erase(s);
    hash_->remove(geo);
    return;
  }
  if (geo && geo->body) {
    auto b = std::find(bodies_.begin(), bodies_.end(), geo->body);
    if (b != bodies_.end()) {
      bodies_.erase(b);
      hash_->remove(geo);
      return;
    }
  }
  auto u = std::find(unbounded_.begin(), unbounded_.end(), geo);
  if (geo && u != unbounded_.end()) {
    unbounded_.erase(u);
    return;
  }
  logger.error("trying to remove geom not inserted into physproc (%p '%s')",
               static_cast<void*>(geo), "??");
}

// Refiles the geometry under the box around its bounding sphere: a centre at 10 with radius 2
// covers 8 to 12 on that axis. Queries look it up by this box, so it has to be called after the
// geometry moves.
void physproc_t::update_geom(cd_geo_t* geo) {
  if (!geo) return;
  const cd_sphere_t* sphere = geo->get_sphere();
  const vec_t c = sphere->centre + geo->position();
  const vec_t r{sphere->radius, sphere->radius, sphere->radius};
  hash_->update(geo, c - r, c + r);
}

// Copies the record. Contexts already pushed keep the callback they were given.
void physproc_t::set_collide_callback(const phys_collide_cb_t& record) { callback_ = record; }

// ---- query contexts ---------------------------------------------------------------------------

void physproc_t::push_query(cd_geo_t* mover, float step_length, float step_angle,
                            const phys_collide_cb_t* callback, cd_hit_list_t* output,
                            phys_query_result_t* result, int32_t user) {
  ++depth_;
  // Popped contexts stay in the stack and are reused with their scratch storage. Each is allocated
  // separately, so references to outer contexts stay valid when a nested query makes the stack
  // grow.
  if (static_cast<size_t>(depth_) >= stack_.size()) stack_.push_back(std::make_unique<context_t>());
  context_t& c = context();
  c.callback = callback ? *callback : callback_;
  // A record passed in with a null function therefore blocks everything; it does not fall back to
  // the process's callback.
  if (!c.callback.fn) c.callback = {physproc_collide_all, nullptr};
  c.mover = mover;
  c.body = mover ? mover->body : nullptr;
  c.step_length = step_length;
  c.step_angle = step_angle;
  c.result = result ? result : &base_result_;
  c.output = output;
  c.user = user;
  c.api = mover == api_mover_;
  // Only a result supplied by the caller is emptied; the shared base result is left as it is.
  if (result) {
    result->candidates.clear();
    result->constraints.clear();
    result->hits.clear();
  }
  if (output) output->clear();
  // Rays (no mover outside a move test) and the move test's own sweeps are API queries.
  if (c.api) ++api_queries_;
}

void physproc_t::pop_query() {
  if (depth_ == 0) {
    logger.error("query context stack underflow");
    return;
  }
  --depth_;
}

// ---- broad phase ------------------------------------------------------------------------------

void physproc_t::copy_hash_answer(const vec_t& min, const vec_t& max) {
  const spatialhash_result_t& found = hash_->query(min, max);
  std::vector<void*>& scratch = context().scratch;
  scratch.assign(found.items, found.items + found.count);
}

bool physproc_t::accepts(const cd_geo_t* geo) const {
  return !geo->body || (geo->body->state_flags & rigid_body_t::state_active);
}

void physproc_t::collect_sweep_candidates(const vec_t& from, const vec_t& to,
                                          const vec_t& local_min, const vec_t& local_max) {
  const uint64_t start = cycles();
  context_t& c = context();
  // Covers the mover's box at both ends of the move and everything between them.
  copy_hash_answer(vec_min(from, to) + local_min, vec_max(from, to) + local_max);
  // Takes the larger reach on each axis, giving a sphere about the mover's position that holds its
  // box: from (-2,-1,0) to (1,1,2) the extent is (2,1,2) and the radius 3.
  const vec_t extent{std::max(std::fabs(local_min.x), std::fabs(local_max.x)),
                     std::max(std::fabs(local_min.y), std::fabs(local_max.y)),
                     std::max(std::fabs(local_min.z), std::fabs(local_max.z))};
  const float mover_radius = std::sqrt(vec_len_sq(extent));
  std::vector<phys_candidate_t>& out = c.result->candidates;
  for (void* object : c.scratch) {
    cd_geo_t* geo = static_cast<cd_geo_t*>(object);
    if (geo == c.mover || !accepts(geo)) continue;
    const int verdict = c.callback.fn(c.callback.user, c.mover, geo);
    if (!verdict) continue;
    const cd_sphere_t* sphere = geo->get_sphere();
    const vec_t centre = sphere->centre + geo->position();
    // The move is treated as a segment against a grown sphere: an obstacle of radius 5 and a mover
    // of radius 3 pass within 9, the last 1 being slack.
    if (segment_near(from, to, centre, sphere->radius + mover_radius + 1.0f))
      out.push_back({geo, verdict});
  }
  // No sphere test applies here, so the callback alone decides. The live list is walked, so a
  // callback must not insert or remove unbounded geometries.
  for (cd_geo_t* geo : unbounded_) {
    if (geo == c.mover) continue;
    const int verdict = c.callback.fn(c.callback.user, c.mover, geo);
    if (verdict) out.push_back({geo, verdict});
  }
  profile().bld += cycles() - start;
}

void physproc_t::collect_ray_candidates(const vec_t& first, const vec_t& last) {
  const uint64_t start = cycles();
  context_t& c = context();
  copy_hash_answer(vec_min(first, last), vec_max(first, last));
  std::vector<phys_candidate_t>& out = c.result->candidates;
  for (void* object : c.scratch) {
    cd_geo_t* geo = static_cast<cd_geo_t*>(object);
    if (!accepts(geo)) continue;
    // A ray has no mover, so callbacks must accept null as the first geometry.
    const int verdict = c.callback.fn(c.callback.user, nullptr, geo);
    if (!verdict) continue;
    const cd_sphere_t* sphere = geo->get_sphere();
    if (segment_near(first, last, sphere->centre + geo->position(), sphere->radius))
      out.push_back({geo, verdict});
  }
  for (cd_geo_t* geo : unbounded_) {
    const int verdict = c.callback.fn(c.callback.user, nullptr, geo);
    if (verdict) out.push_back({geo, verdict});
  }
  profile().bld += cycles() - start;
}

void physproc_t::clear_candidates() {
  const uint64_t start = cycles();
  context().result->candidates.clear();
  profile().bld += cycles() - start;
}

bool physproc_t::query_box(const vec_t& a, const vec_t& b, vptrlist_t* out,
                           const phys_collide_cb_t* callback) {
  const uint64_t start = cycles();
  // Unlike push_query, a record with a null function falls back to the process's callback here.
  const phys_collide_cb_t cb = callback && callback->fn ? *callback : callback_;
  const vec_t lo = vec_min(a, b), hi = vec_max(a, b);
  const spatialhash_result_t& found = hash_->query(lo, hi);
  // A local copy is used because no context is pushed: a box query made from inside a callback
  // must not overwrite the scratch list of the query around it.
  std::vector<void*> geoms(found.items, found.items + found.count);
  int appended = 0;
  const auto append = [&](cd_geo_t* geo) {
    // insert answers false for a geometry already in the list, so only new entries count. With a
    // null list the query answers false.
    if (out && out->insert(geo)) ++appended;
  };
  for (void* object : geoms) {
    cd_geo_t* geo = static_cast<cd_geo_t*>(object);
    if (!accepts(geo) || !cb.fn(cb.user, nullptr, geo)) continue;
    const cd_sphere_t* sphere = geo->get_sphere();
    const vec_t c = sphere->centre + geo->position();
    const float r = sphere->radius;
    // Tests the sphere's bounding box against the query box axis by axis; touching counts as
    // inside.
    if (c.x - r <= hi.x && c.x + r >= lo.x && c.y - r <= hi.y && c.y + r >= lo.y &&
        c.z - r <= hi.z && c.z + r >= lo.z)
      append(geo);
  }
  for (cd_geo_t* geo : unbounded_)
    if (cb.fn(cb.user, nullptr, geo)) append(geo);
  api_profile_.bld += cycles() - start;
  return appended > 0;
}

// ---- the step ---------------------------------------------------------------------------------

void physproc_t::step(float dt) {
  const uint64_t start = cycles();
  dt_ = dt;
  ++steps_;
  const char mode = verbose_mode();
  if (mode) cd_stats_get(&step_start_stats_);

  int processed = 0;
  // Walks a copy, so listeners may insert or remove bodies meanwhile. A body inserted during the
  // step waits for the next one.
  stepping_ = bodies_;
  for (rigid_body_t* body : stepping_) {
    // A listener may have taken a body out during this step.
    if (std::find(bodies_.begin(), bodies_.end(), body) == bodies_.end()) continue;
    if (!(body->state_flags & rigid_body_t::state_active) ||
        (body->state_flags & rigid_body_t::state_resting))
      continue;
    cd_geo_t* geo = body->geo;
    if (!geo) continue;
    ++processed;
    if (geo->owner_item) {
      const uint64_t t0 = cycles();
      if (phys_listener_t* listener = phys_listener_get(geo)) {
        // Runs before the integration, so forces applied in pre_step act in this same step.
        if (listener->flags & phys_listener_t::flag_pre_step) listener->pre_step();
        phys_listener_release(geo);
      }
      step_profile_.cb += cycles() - t0;
    }
    const uint64_t t1 = cycles();
    body->integrate(dt);
    // Cleared after each integration, so a force lasts one step unless it is applied again.
    body->clear_forces();
    step_profile_.phy += cycles() - t1;
    const bool moved = move_body(body);
    body->commit_state();
    // Comes after commit_state, so the hash is given the position the body ends the step with.
    if (moved) update_geom(geo);
  }
  stepping_.clear();
  // Leaves the counters alone, so API work done during idle steps adds up until a step that
  // processes a body.
  if (processed == 0) return;
  if (mode) report_step(processed, cycles() - start, mode);
  step_profile_ = {};
  api_profile_ = {};
  api_queries_ = 0;
  planes_made = 0;
  edges_made = 0;
  cd_stats_reset();
}

void physproc_t::report_step(int processed, uint64_t elapsed, char mode) {
  const phys_profile_t& s = step_profile_;
  const phys_profile_t& a = api_profile_;
  if (mode == 't')
    logger.message(
        "\\b++ physics proc[%3d] %4.1f ms  (bld:det/phy:cb) [%4.1f %4.1f/%4.1f %4.1f] ms, cache "
        "%.0f%% [%d]",
        processed, cycles_ms(elapsed), cycles_ms(s.bld), cycles_ms(s.det), cycles_ms(s.phy),
        cycles_ms(s.cb), 0.0, 0);
  else
    logger.message(
        "\\b++ physics proc[%3d]          (bld:det/phy:cb) [%4.1f %4.1f/%4.1f %4.1f] ms, cache "
        "%.0f%% [%d]",
        processed, cycles_ms(s.bld), cycles_ms(s.det), cycles_ms(s.phy), cycles_ms(s.cb), 0.0, 0);
  cd_stats_t now{};
  cd_stats_get(&now);
  // The statistics are reset at the end of a processed step, so the counts at the start of this
  // one belong to API queries. With 40 overlap calls then and 100 now, the step made 60 and the
  // API 40.
  const cd_stats_t& before = step_start_stats_;
  logger.message("\\b++ proc cdet(s)[%3d]%4d/%-4d (BV/primitive)",
                 static_cast<int>(now.overlap_calls - before.overlap_calls),
                 static_cast<int>(now.node_tests - before.node_tests),
                 static_cast<int>(now.primitive_tests - before.primitive_tests));
  logger.message("\\b++ physics API [%3d] %4.1f ms  (bld:det:ray)    [%4.1f %4.1f %4.1f] ms",
                 static_cast<int>(api_queries_), cycles_ms(a.bld + a.det + a.ray), cycles_ms(a.bld),
                 cycles_ms(a.det), cycles_ms(a.ray));
  logger.message("\\b++ API cdet(s) [%3d]%4d/%-4d (BV/primitive)",
                 static_cast<int>(before.overlap_calls), static_cast<int>(before.node_tests),
                 static_cast<int>(before.primitive_tests));
}

const char* physproc_t::indent() const {
  static const char blanks[] =
      "                                                                ";  // 64
  const int n = std::min(2 * solver_depth_, 64);
  // Points into the tail of the blanks, two per solver level: depth 3 skips 58 and leaves 6. From
  // depth 32 on the indent stays at 64.
  return blanks + (64 - n);
}
