// The physics process: the physics world of one session.
//
// It files every collision geometry of the session (in the host's spatial hash under a world box,
// or in the unbounded list when its bounds are empty), keeps the rigid bodies in ascending
// priority, advances them in fixed steps (a world process steps pieces of at most 0.02 s) and
// answers ray, sweep and box queries. Units: centimetres, seconds.
//
// Collide callbacks decide per pair whether a query treats geometry b as an obstacle: 0 ignore,
// 2 block, any other non-zero value report (hits recorded, nothing stopped). a is the moving
// geometry, null for rays and box queries.
//
// Queries nest through a stack of query contexts, so listeners may cast rays from inside a step.
// Geometries are inserted after their body is bound (the list is chosen at insertion) and removed
// before they are destroyed. Removing a geometry (or its body) from a listener during a step is
// safe: the step skips bodies that left the list.
//
// Single-threaded: everything runs on the host's one thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "physics/cd_geo.h"
#include "physics/geo_query.h"
#include "physics/hit_list.h"

class rigid_body_t;
class spatialhash_t;
class vptrlist_t;
struct material_db_t;

// Collide-callback answers.
constexpr int phys_ignore = 0;
constexpr int phys_report = 1;
constexpr int phys_block = 2;

using phys_collide_fn = int (*)(void* user, cd_geo_t* a, cd_geo_t* b);
struct phys_collide_cb_t {
  phys_collide_fn fn;
  void* user;
};
// Answers 2 (block) for every pair: the process's initial callback.
int physproc_collide_all(void* user, cd_geo_t* a, cd_geo_t* b);

// A pose: position (cm) and orientation.
struct phys_pose_t {
  vec_t position;
  quat_t orientation;
};
// What a sweep reached, and the contact normal it chose.
struct phys_sweep_out_t {
  phys_pose_t pose;
  vec_t normal;
};

// The record handed to phys_listener_t::on_impact: mode 0 passes the sweep's out record (pose
// reached and contact normal) in `sweep`; mode 1 passes the normal of the plane the velocities were
// projected on in `normal`; mode 2 passes no record.
struct phys_impact_record_t {
  const vec_t* normal;
  const phys_sweep_out_t* sweep;
};

// Sweep flags.
constexpr uint32_t phys_sweep_collect = 0x1;  // contacts into the query's hit list (emptied first)
constexpr uint32_t phys_sweep_pose = 0x4;     // write the pose reached
constexpr uint32_t phys_sweep_normal = 0x8;   // write the contact normal

struct phys_candidate_t {
  cd_geo_t* geo;
  int verdict;
};

constexpr uint8_t phys_constraint_plane = 1;
constexpr uint8_t phys_constraint_edge = 2;

// A constraint of the move solver: a plane to slide on, or the edge of two planes.
struct phys_constraint_t {
  vec_t normal;         // the plane's normal (the first plane of an edge)
  vec_t second_normal;  // edges only
  uint8_t kind;
  vec_t start;   // where the slide begins
  vec_t remain;  // the move left when the constraint was made
  vec_t linear_velocity;
  vec_t angular_velocity;
};

// One query's lists: its candidates, the move solver's constraints and the query's hits.
struct phys_query_result_t {
  std::vector<phys_candidate_t> candidates;
  std::vector<phys_constraint_t> constraints;
  cd_hit_list_t hits;
};

// Profile counters: cycle sums from the host timer.
struct phys_profile_t {
  uint64_t bld = 0;  // candidate gathering and clearing (and box queries)
  uint64_t det = 0;  // sweeps
  uint64_t ray = 0;  // ray casts
  uint64_t phy = 0;  // integration and force clearing
  uint64_t cb = 0;   // listener calls
};

class physproc_t {
 public:
  physproc_t();
  ~physproc_t();
  physproc_t(const physproc_t&) = delete;
  physproc_t& operator=(const physproc_t&) = delete;

  // Files a geometry: with a body into the hash and the body list (before the first body of equal
  // or greater priority); without one into the unbounded list when its bounds are empty, else into
  // the hash and the static list. False (with a log line) for null or a geometry already filed.
  bool insert_geom(cd_geo_t* geo);
  // Takes a geometry out again; one that was not filed is reported and nothing changes.
  void remove_geom(cd_geo_t* geo);
  // Re-files a moved geometry in the hash under its bounding sphere's box.
  void update_geom(cd_geo_t* geo);
  void set_collide_callback(const phys_collide_cb_t& record);
  const phys_collide_cb_t& collide_callback() const { return callback_; }

  // Query contexts. A null callback record means the process's own; the output list and the
  // result's hit list are emptied. Every push is paired with a pop.
  void push_query(cd_geo_t* mover, float step_length, float step_angle,
                  const phys_collide_cb_t* callback, cd_hit_list_t* output,
                  phys_query_result_t* result, int32_t user);
  void pop_query();

  // Broad phase for the current context: fills its candidate list.
  void collect_sweep_candidates(const vec_t& from, const vec_t& to, const vec_t& local_min,
                                const vec_t& local_max);
  void collect_ray_candidates(const vec_t& first, const vec_t& last);
  void clear_candidates();
  // Appends to `out` (not emptied) every geometry the callback accepts whose sphere's cube meets
  // the box of the two corners, and every accepted unbounded geometry. Answers whether this query
  // appended anything.
  bool query_box(const vec_t& a, const vec_t& b, vptrlist_t* out,
                 const phys_collide_cb_t* callback);

  // One fixed step of dt seconds over the active, non-resting bodies.
  void step(float dt);

  // Advances the current mover from `from` towards `to` in sub-steps; answers whether it was
  // blocked. Flags: phys_sweep_collect, phys_sweep_pose, phys_sweep_normal.
  bool sweep(const phys_pose_t& from, const phys_pose_t& to, uint32_t flags, phys_sweep_out_t* out);
  // Whether the last sweep started inside another body (which then held only the moves and turns
  // that would have reached deeper into it).
  bool sweep_started_in_body() const { return sweep_started_in_body_; }
  // The move solver for one body; answers whether the body moved. A body that starts inside
  // another does not step up: the stair's lift is no sweep, and would set it on top of the other.
  bool move_body(rigid_body_t* body);
  // Ray from first to last in the current context; answers whether a blocking hit was found.
  bool cast_ray(const vec_t& first, const vec_t& last, const uint16_t* exclusions,
                int exclusion_count);

  // The geometry being moved by the current phys_move_test (null outside one).
  void set_api_mover(cd_geo_t* geo) { api_mover_ = geo; }

  // Read by tests and reports.
  const std::vector<rigid_body_t*>& bodies() const { return bodies_; }
  const std::vector<cd_geo_t*>& static_geoms() const { return static_; }
  const std::vector<cd_geo_t*>& unbounded_geoms() const { return unbounded_; }
  const phys_profile_t& step_profile() const { return step_profile_; }
  const phys_profile_t& api_profile() const { return api_profile_; }
  uint32_t step_count() const { return steps_; }
  uint32_t api_queries() const { return api_queries_; }
  float last_dt() const { return dt_; }
  // Sweeps one body's move may take in a step; a move still blocked then keeps the pose reached.
  // A guard of this solver's own: each blocked sweep adds a constraint and tries again, and
  // nothing else bounds the loop when the constraints keep turning the move (a body wedged
  // between planes that meet at a sharp angle).
  int max_move_tries = 32;
  // Constraints the move solver made since the last report, by kind (plane, edge).
  uint32_t planes_made = 0;
  uint32_t edges_made = 0;

  struct context_t {
    phys_collide_cb_t callback;
    cd_geo_t* mover;
    rigid_body_t* body;
    float step_length;
    float step_angle;
    phys_query_result_t* result;
    cd_hit_list_t* output;
    int32_t user;
    bool api;
    std::vector<void*> scratch;  // the hash's answer, copied before callbacks run
  };
  context_t& context() { return *stack_[static_cast<size_t>(depth_)]; }
  // Debug mode from p_verbose: 'd', 't', 'w' or 0 (quiet).
  char verbose_mode() const;

 private:
  phys_profile_t& profile() { return context().api ? api_profile_ : step_profile_; }
  void copy_hash_answer(const vec_t& min, const vec_t& max);
  bool accepts(const cd_geo_t* geo) const;
  void report_step(int processed, uint64_t elapsed, char mode);
  // The indent of the move solver's debug lines.
  const char* indent() const;
  // Listener calls of the move solver, timed as cb.
  void notify_contacts(cd_geo_t* mover, const cd_hit_list_t& hits,
                       const phys_collide_cb_t& callback);
  bool call_on_impact(cd_geo_t* geo, int mode, vec_t* linear, vec_t* angular, void* record);
  // The stair step of the move solver; true when the body stepped up (reached is then the landing).
  bool try_stair(rigid_body_t* body, const vec_t& remain, phys_pose_t& reached,
                 cd_hit_list_t& local, char mode);
  // World plane of a hit's primitive; false when the geometry has none for it.
  static bool hit_plane(const cd_hit_t& hit, vec4_t& plane);
  // Phases of the move solver (physics/move_solver.cpp). keep_pose works out the move and the
  // turn and, when they are too small or not finite, keeps the current pose (answering true; a
  // move that is not finite also stops the body: its next velocities and pending deltas zeroed);
  // first_impact answers true when the stair step ended the move.
  struct solver_move_t;
  bool keep_pose(rigid_body_t* body, vec_t& move, quat_t& turn);
  bool first_impact(solver_move_t& m);
  void later_impact(solver_move_t& m);
  void slide(solver_move_t& m);
  bool finish_move(solver_move_t& m);

  phys_collide_cb_t callback_{physproc_collide_all, nullptr};
  spatialhash_t* hash_ = nullptr;
  material_db_t* materials_ = nullptr;
  std::vector<cd_geo_t*> static_;
  std::vector<rigid_body_t*> bodies_;
  std::vector<cd_geo_t*> unbounded_;
  std::vector<rigid_body_t*> stepping_;  // snapshot of the body list during a step
  // Context 0 is the process's base context; contexts above it are pushed queries. Contexts stay
  // where they are while deeper ones are pushed (callbacks may query), and the stack never
  // shrinks, so the scratch buffers keep their capacity.
  std::vector<std::unique_ptr<context_t>> stack_;
  int depth_ = 0;
  phys_query_result_t base_result_;
  cd_geo_t* api_mover_ = nullptr;
  phys_profile_t step_profile_;
  phys_profile_t api_profile_;
  uint32_t api_queries_ = 0;
  uint32_t steps_ = 0;
  float dt_ = 0.0f;
  int solver_depth_ = 0;
  bool sweep_started_in_body_ = false;
  cd_stats_t step_start_stats_{};  // what the queries between steps counted
};

// Move offsets of the solver's slides, for a remainder r:
// along a plane of normal n: r - 1.001 (n . r) n, after lowering r.y to at most 0 when
// 0 < n.y < slope_limit (a plane too steep to climb);
vec_t phys_slide_plane_offset(const vec_t& r, const vec_t& n, float slope_limit);
// along the edge of planes n and k: r projected onto n x k, plus 0.001 x the unit of n + k.
vec_t phys_slide_edge_offset(const vec_t& r, const vec_t& n, const vec_t& k);
