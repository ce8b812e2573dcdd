// Tree building and box and segment queries over a terrain-like mesh of about 100,000 triangles
// (physics/tests/terrain_soup.h), timed side by side in one run: physics/ ("current") against a
// copy of the code before the speed work (bench/bvtree/reference.*, "reference"), on the same
// triangles and the same queries. Each walks the tree its own builder made, in its own block
// layout, over the same items with the same settings. A query's time includes the geometry's calls
// (segment tests, primitive fetches), so the reference walks query the terrain through a copy of
// the geometry code of that time.
//
// Each benchmark alternates the two in batches of queries (in turn first) and times every batch,
// so that a busy machine slows both alike; its counters give the time per query of each and the
// rate (reference time / current time). A query benchmark also replays, alone, the calls each
// query makes of the geometry (its segment tests and primitive fetches): no walk of the tree can
// be faster than that, so reference time / geometry time bounds the rate any walk can reach. The
// wheel walk times the walks of the wheel rays alone (begin and end, no primitive asked), so that
// with the wheel rays it splits a query's time into the tree's part and the geometry's. At exit
// the program prints these over all its runs and whether both answered every query alike and
// built the same tree.
//
// Instructions per query: bench/bvtree_callgrind.sh runs the program under callgrind with a fixed
// iteration count (BVTREE_BENCH_ITERATIONS) and divides the inclusive count of each run_* function
// by its calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/bvtree/reference.h"
#include "physics/tests/terrain_soup.h"

namespace {

using reference_query_t = bvtree_reference::query_t;

struct segment_t {
  vec_t start, end;
};
struct box_t {
  vec_t min, max;
};

constexpr int query_count = 4096;
constexpr int batch = 64;  // queries of one implementation between two clock reads

// Wheel-like rays: from 50 cm above the ground to 50 to 150 cm below it, 1 to 2 m long.
std::vector<segment_t> wheel_rays() {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> pos(200.0f, terrain_soup::extent - 200.0f),
      len(100.0f, 200.0f);
  std::vector<segment_t> rays;
  for (int i = 0; i < query_count; ++i) {
    const float x = pos(rng), z = pos(rng);
    const float y = terrain_soup::height(x, z) + 50.0f;
    rays.push_back({{x, y, z}, {x, y - len(rng), z}});
  }
  return rays;
}

// The first batch of wheel rays over and over: the nodes and triangles they meet stay in the
// caches, so the times are those of the work alone; against the wheel rays' they show how much of a
// query waits on memory.
std::vector<segment_t> cached_wheel_rays() {
  const std::vector<segment_t> rays = wheel_rays();
  std::vector<segment_t> out;
  for (int i = 0; i < query_count; ++i) out.push_back(rays[i % batch]);
  return out;
}

// Sight lines: 50 m from 150 cm above the ground in any direction of the ground plane, rising or
// falling by up to 5 %.
std::vector<segment_t> sight_lines() {
  std::mt19937 rng(2345);
  std::uniform_real_distribution<float> pos(5200.0f, terrain_soup::extent - 5200.0f),
      angle(0.0f, 6.2831853f), slope(-0.05f, 0.05f);
  std::vector<segment_t> lines;
  for (int i = 0; i < query_count; ++i) {
    const float x = pos(rng), z = pos(rng), a = angle(rng);
    const vec_t start{x, terrain_soup::height(x, z) + 150.0f, z};
    lines.push_back({start, start + vec_t{std::cos(a), slope(rng), std::sin(a)} * 5000.0f});
  }
  return lines;
}

// Truck-sized boxes (4 x 3 x 8 m) standing on the ground at the wheel rays' starts.
std::vector<box_t> truck_boxes() {
  std::vector<box_t> boxes;
  for (const segment_t& ray : wheel_rays())
    boxes.push_back({ray.start - vec_t{200, 150, 400}, ray.start + vec_t{200, 150, 400}});
  return boxes;
}

// The geometry's own work in a query: the segment tests and primitive fetches it is asked for.
struct geo_call_t {
  bool segment;    // intersect_segment, else get_primitive
  uint32_t id;     // the primitive
  uint32_t flags;  // get_primitive's request flags
  vec_t origin, dir;
};

// A terrain that records the calls that a query makes of it.
struct bench_soup_t : tri_soup_geo_t {
  std::vector<geo_call_t>* record = nullptr;
  void get_primitive(cd_primitive_t* pri, bool resolve) override {
    if (record) record->push_back({false, pri->id, pri->flags, {}, {}});
    tri_soup_geo_t::get_primitive(pri, resolve);
  }
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t user) override {
    if (record) record->push_back({true, id, 0, o, d});
    return tri_soup_geo_t::intersect_segment(o, d, id, t, user);
  }
};

// The calls of a query replayed without the tree: what no walk can save.
__attribute__((noinline)) int run_geometry(tri_soup_geo_t& geo,
                                           const std::vector<geo_call_t>& calls) {
  int hits = 0;
  cd_primitive_t pri{};
  for (const geo_call_t& c : calls) {
    if (c.segment) {
      float t = 0.0f;
      hits += geo.intersect_segment(c.origin, c.dir, c.id, &t, 0) > 0;
    } else {
      pri.id = c.id;
      pri.flags = c.flags;
      geo.get_primitive(&pri, true);
    }
  }
  return hits;
}

// The tree settings of every build here, current and reference alike: no minimum extent, at most
// four triangles a leaf.
constexpr float min_extent = 0.0f;
constexpr int per_leaf = 4;

tri_soup_geo_t& terrain() {
  static tri_soup_geo_t* geo = [] {
    auto* g = new tri_soup_geo_t;
    terrain_soup::fill(*g);
    g->build(min_extent, per_leaf);
    return g;
  }();
  return *geo;
}

// The terrain's triangles with the tree and the geometry code of before the speed work.
bvtree_reference::geometry_t& reference_terrain() {
  static auto* geo = new bvtree_reference::geometry_t(terrain(), min_extent, per_leaf);
  return *geo;
}

// The same terrain, built the same way, for recording the calls of queries.
bench_soup_t& recording_terrain() {
  static bench_soup_t* geo = [] {
    auto* g = new bench_soup_t;
    terrain_soup::fill(*g);
    g->build(min_extent, per_leaf);
    return g;
  }();
  return *geo;
}

// ---- one query or build of each implementation; out of line so that callgrind counts them ----

template <class query_t>
__attribute__((noinline)) float run_segment(query_t& query, cd_geo_t& geo, const segment_t& s) {
  float best = 2.0f, t = 0.0f;
  cd_primitive_t pri{};
  if (query.begin_segment(&geo, s.start, s.end)) {
    while (query.next(&pri, &t))
      if (t < best) best = t;
  }
  query.end();
  return best;
}

template <class query_t>
__attribute__((noinline)) int run_box(query_t& query, cd_geo_t& geo, const box_t& b) {
  int found = 0;
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices;
  if (query.begin_box(&geo, b.min, b.max)) {
    while (query.next(&pri)) ++found;
  }
  query.end();
  return found;
}

// The current build into the soup, the reference build into a reference tree.
template <class query_t>
__attribute__((noinline)) void run_build(tri_soup_geo_t& geo, bvtree_reference::tree_t& tree) {
  if constexpr (std::is_same_v<query_t, cd_bv_query_t>)
    geo.build(min_extent, per_leaf);
  else
    tree.build(geo, min_extent, per_leaf);
}

// ---- answers ---------------------------------------------------------------------------------

// The hits of a segment query (id and t) or the primitives of a box query, in order.
template <class query_t>
std::vector<std::pair<uint32_t, float>> answers(query_t& query, cd_geo_t& geo, const segment_t& s) {
  std::vector<std::pair<uint32_t, float>> out;
  cd_primitive_t pri{};
  float t = 0;
  if (query.begin_segment(&geo, s.start, s.end))
    while (query.next(&pri, &t)) out.push_back({pri.id, t});
  query.end();
  return out;
}
template <class query_t>
std::vector<std::pair<uint32_t, float>> answers(query_t& query, cd_geo_t& geo, const box_t& b) {
  std::vector<std::pair<uint32_t, float>> out;
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices;
  if (query.begin_box(&geo, b.min, b.max))
    while (query.next(&pri)) out.push_back({pri.id, 0.0f});
  query.end();
  return out;
}

// The two trees alike: node by node the same shape, bounds and leaf ids (the block layouts may
// differ).
bool same_tree(const bvtree_reference::tree_t& a, const tri_soup_geo_t& b) {
  if (!a.root || !b.root) return false;
  std::vector<std::pair<const bvtree_reference::node_t*, const aabb_node_t*>> stack{
      {a.root, b.root}};
  while (!stack.empty()) {
    const auto [p, q] = stack.back();
    stack.pop_back();
    float q_min[cd_axes], q_max[cd_axes];
    q->get_bounds(q_min, q_max);
    if (std::memcmp(p->min, q_min, sizeof q_min) != 0 ||
        std::memcmp(p->max, q_max, sizeof q_max) != 0 || p->is_leaf() != q->is_leaf())
      return false;
    if (p->is_leaf()) {
      if (p->leaf_count() != q->leaf_count() ||
          std::memcmp(p->leaf_ids(), q->leaf_ids(), 4 * p->leaf_count()) != 0)
        return false;
    } else {
      stack.push_back({p->left, q->left_child()});
      stack.push_back({p->right, q->right_child()});
    }
  }
  return true;
}

// ---- side-by-side record ---------------------------------------------------------------------

struct side_by_side_t {
  struct row_t {
    double ns[3] = {0, 0, 0};  // reference, current, geometry alone: sums over all runs
    double runs[3] = {0, 0, 0};
  };
  std::map<std::string, row_t> rows;
  std::vector<std::string> order;
  std::vector<std::string> checked, mismatches;

  void add(const std::string& name, const double* ns, double runs) {
    if (!rows.count(name)) order.push_back(name);
    for (int i = 0; i < 3; ++i) {
      rows[name].ns[i] += ns[i];
      rows[name].runs[i] += runs;
    }
  }

  ~side_by_side_t() {
    if (order.empty()) return;
    std::printf("\nside by side over all runs (rate = reference time / current time)\n");
    for (const std::string& name : order) {
      const row_t& row = rows[name];
      const double ref = row.ns[0] / row.runs[0], cur = row.ns[1] / row.runs[1];
      const double geo = row.ns[2] / row.runs[2];
      std::printf("  %-12s reference %12.1f ns  current %12.1f ns  rate %.2fx", name.c_str(), ref,
                  cur, cur > 0 ? ref / cur : 0.0);
      if (geo > 0) std::printf("   (geometry alone %.1f ns: no walk beats %.2fx)", geo, ref / geo);
      std::printf("\n");
    }
    for (const std::string& m : checked) std::printf("answers alike: %s\n", m.c_str());
    for (const std::string& m : mismatches) std::printf("ANSWERS DIFFER: %s\n", m.c_str());
  }
};

side_by_side_t& table() {
  static side_by_side_t t;
  return t;
}

// Profiling runs (a fixed iteration count in BVTREE_BENCH_ITERATIONS, or one side alone in
// BVTREE_BENCH_ONLY=current or =reference) time only the two walks: no answer checks, no
// geometry replay.
bool profiling() {
  static const bool on =
      std::getenv("BVTREE_BENCH_ITERATIONS") != nullptr || std::getenv("BVTREE_BENCH_ONLY");
  return on;
}
bool skipped(bool current) {
  static const char* only = std::getenv("BVTREE_BENCH_ONLY");
  return only && std::strcmp(only, current ? "current" : "reference") != 0;
}

// Both implementations over every query of a set, once per program run. Skipped while the
// iterations are fixed, so that callgrind counts only the timed runs.
template <class shape_t>
void compare_once(const char* name, const std::vector<shape_t>& shapes) {
  static std::map<std::string, bool> done;
  if (profiling() || done[name]) return;
  done[name] = true;
  cd_bv_query_t current;
  reference_query_t reference;
  for (const shape_t& shape : shapes)
    if (answers(current, terrain(), shape) != answers(reference, reference_terrain(), shape)) {
      table().mismatches.push_back(name);
      return;
    }
  table().checked.push_back(std::string(name) + " (" + std::to_string(shapes.size()) + ")");
}

// ---- benchmarks --------------------------------------------------------------------------------

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
}

void report(benchmark::State& state, const char* name, const double* ns, double runs) {
  table().add(name, ns, runs);
  if (runs <= 0) return;
  state.counters["reference_ns"] = ns[0] / runs;
  state.counters["current_ns"] = ns[1] / runs;
  state.counters["rate"] = ns[1] > 0 ? ns[0] / ns[1] : 0.0;
  if (ns[2] > 0) state.counters["geometry_ns"] = ns[2] / runs;
}

// Batch i of the reference and batch i + half of the current run in turn, so that neither finds
// the other's nodes in the cache; the one that goes first alternates. A third turn replays the
// geometry's calls of batch i + a quarter alone.
template <class shape_t, class run_fn>
void side_by_side(benchmark::State& state, const char* name, const std::vector<shape_t>& shapes,
                  run_fn run) {
  compare_once(name, shapes);
  reference_query_t reference;
  cd_bv_query_t current;
  std::vector<std::vector<geo_call_t>> calls(shapes.size());
  bool replay = false;  // whether the queries ask anything of the geometry
  for (size_t k = 0; k < shapes.size() && !profiling(); ++k) {
    recording_terrain().record = &calls[k];
    run(current, recording_terrain(), shapes[k]);
    recording_terrain().record = nullptr;
    replay = replay || !calls[k].empty();
  }
  const size_t batches = shapes.size() / batch;
  const size_t offset[3] = {0, batches / 2, batches / 4};
  double ns[3] = {0, 0, 0};
  int64_t found = 0;
  size_t i = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 3; ++turn) {
      const int side = turn == 2 ? 2 : (turn ^ i) & 1;  // 0 reference, 1 current, 2 geometry
      if (side < 2 ? skipped(side == 1) : !replay) continue;
      const size_t first = ((i + offset[side]) % batches) * batch;
      const auto start = clock_type::now();
      for (size_t k = first; k < first + batch; ++k)
        found += side == 0   ? run(reference, reference_terrain(), shapes[k])
                 : side == 1 ? run(current, terrain(), shapes[k])
                             : run_geometry(terrain(), calls[k]);
      ns[side] += since(start);
    }
    ++i;
  }
  benchmark::DoNotOptimize(found);
  report(state, name, ns, static_cast<double>(state.iterations()) * batch);
  state.SetItemsProcessed(state.iterations() * batch * 2);
}

// Whether a segment hit anything, and how many primitives a box found.
auto segment_hits = [](auto& query, cd_geo_t& geo, const segment_t& s) {
  return run_segment(query, geo, s) <= 1.0f;
};
auto box_finds = [](auto& query, cd_geo_t& geo, const box_t& b) { return run_box(query, geo, b); };

void BM_wheel_rays(benchmark::State& state) {
  side_by_side(state, "wheel rays", wheel_rays(), segment_hits);
}
// The walk of a wheel ray alone: begin (which finds the leaves) and end, no primitive asked of the
// geometry. Against the wheel rays' times it splits a query into the tree's part and the
// geometry's.
auto walk_only = [](auto& query, cd_geo_t& geo, const segment_t& s) {
  const bool found = query.begin_segment(&geo, s.start, s.end);
  query.end();
  return found;
};
void BM_wheel_walk(benchmark::State& state) {
  side_by_side(state, "wheel walk", wheel_rays(), walk_only);
}
void BM_wheel_rays_cached(benchmark::State& state) {
  side_by_side(state, "wheel cached", cached_wheel_rays(), segment_hits);
}
void BM_sight_lines(benchmark::State& state) {
  side_by_side(state, "sight lines", sight_lines(), segment_hits);
}
void BM_truck_boxes(benchmark::State& state) {
  side_by_side(state, "truck boxes", truck_boxes(), box_finds);
}

void BM_build(benchmark::State& state) {
  tri_soup_geo_t current;
  terrain_soup::fill(current);
  bvtree_reference::tree_t reference;
  double ns[3] = {0, 0, 0};  // reference, current (no geometry-alone side for builds)
  size_t i = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool use_current = (turn ^ i) & 1;
      if (skipped(use_current)) continue;
      const auto start = clock_type::now();
      if (use_current)
        run_build<cd_bv_query_t>(current, reference);
      else
        run_build<reference_query_t>(current, reference);
      ns[use_current] += since(start);
    }
    ++i;
  }
  static bool block_checked = false;
  if (!block_checked && !profiling()) {
    block_checked = true;
    if (same_tree(reference, current))
      table().checked.push_back("tree");
    else
      table().mismatches.push_back("tree");
  }
  report(state, "build", ns, static_cast<double>(state.iterations()));
  state.counters["triangles"] = static_cast<double>(current.indices.size() / 3);
  state.counters["block_bytes"] = static_cast<double>(current.block_size);
  state.counters["reference_block_bytes"] = static_cast<double>(reference.size);
}

// BVTREE_BENCH_ITERATIONS fixes the iterations (for callgrind).
const bool registered = [] {
#if defined(__GLIBC__)
  // Freed memory stays with the process, as in a game that keeps building trees: otherwise the
  // allocator hands the two builders, which run in turn, fresh or reused pages by the order of
  // their frees, and page faults decide the build times.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  const char* fixed = std::getenv("BVTREE_BENCH_ITERATIONS");
  const long iterations = fixed ? std::strtol(fixed, nullptr, 10) : 0;
  for (auto* run : {benchmark::RegisterBenchmark("wheel_rays", BM_wheel_rays),
                    benchmark::RegisterBenchmark("wheel_rays_cached", BM_wheel_rays_cached),
                    benchmark::RegisterBenchmark("wheel_walk", BM_wheel_walk),
                    benchmark::RegisterBenchmark("sight_lines", BM_sight_lines),
                    benchmark::RegisterBenchmark("truck_boxes", BM_truck_boxes),
                    benchmark::RegisterBenchmark("build", BM_build)->Unit(benchmark::kMillisecond)})
    if (iterations > 0) run->Iterations(iterations);
  return true;
}();

}  // namespace
