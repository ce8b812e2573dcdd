// What cd_bv_query_t must answer, worked out without walking the tree: every primitive of a tree is
// tested on its own, and the answers are put in the order the iterator yields them.
//
// The order comes from the tree's leaves: the iterator yields them right subtree first, each
// leaf's ids in leaf order. Which primitives come out does not use the tree:
// - a segment yields every primitive its segment test hits (a primitive that the segment meets
//   lies in a leaf whose box the segment meets; the leaves are widened by the builder);
// - a box yields every primitive whose bounds meet the box, and the lone primitive of a one-id
//   leaf whose bounds meet the box (its own bounds are not tested).
// To keep the work small, each test looks only at primitives binned on a grid over x and z near
// the query; a primitive's cell range covers its bounds and its leaf's, grown by a margin.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "physics/physics.h"

namespace bv_check {

struct segment_t {
  vec_t start, end;
};
struct box_t {
  vec_t min, max;
};
// One answer of a query: the primitive and, for segments, the hit parameter.
struct answer_t {
  uint32_t id;
  float t;
  bool operator==(const answer_t& o) const { return id == o.id && t == o.t; }
};

class brute_force_t {
 public:
  // Flattens the tree below `root` (the geometry's, in its query frame) and bins its primitives.
  brute_force_t(cd_geo_t& geo, const aabb_node_t* root) : geo_(geo) {
    flatten(root, nullptr);
    float lo[2] = {cd_bounds_empty_min, cd_bounds_empty_min};
    float hi[2] = {cd_bounds_empty_max, cd_bounds_empty_max};
    for (const prim_t& p : prims_)
      for (int k = 0; k < 2; ++k) {
        lo[k] = std::min(lo[k], p.cell_min[k]);
        hi[k] = std::max(hi[k], p.cell_max[k]);
      }
    for (int k = 0; k < 2; ++k) {
      origin_[k] = lo[k];
      cell_[k] = std::max((hi[k] - lo[k]) / grid, 1.0f);
    }
    cells_.resize(grid * grid);
    for (uint32_t i = 0; i < prims_.size(); ++i) {
      int c0[2], c1[2];
      cell_range(prims_[i].cell_min, prims_[i].cell_max, c0, c1);
      for (int x = c0[0]; x <= c1[0]; ++x)
        for (int z = c0[1]; z <= c1[1]; ++z) cells_[x * grid + z].push_back(i);
    }
    stamp_.assign(prims_.size(), 0);
  }

  size_t primitive_count() const { return prims_.size(); }
  size_t leaf_count() const { return leaves_.size(); }
  // False when a child's bounds leave its parent's (the box answers rely on nesting).
  bool nested() const { return nested_; }
  // False when an id sits in two leaves (answers are keyed by id).
  bool unique_ids() const { return unique_; }

  // Point boxes (geometry frame) that meet a one-id leaf's bounds but not its primitive's, where
  // the leaf is wider than its primitive: the iterator yields that primitive untested.
  std::vector<box_t> lone_leaf_boxes(size_t most) const {
    std::vector<box_t> out;
    for (const prim_t& prim : prims_) {
      const leaf_t& leaf = leaves_[prim.leaf];
      if (leaf.count != 1 || out.size() >= most) continue;
      const float* lmin = leaf.node->min;
      const float* lmax = leaf.node->max;
      const float cy = (prim.min[1] + prim.max[1]) * 0.5f, cz = (prim.min[2] + prim.max[2]) * 0.5f;
      const float cx = (prim.min[0] + prim.max[0]) * 0.5f;
      const vec_t tries[4] = {{(lmin[0] + prim.min[0]) * 0.5f, cy, cz},
                              {(lmax[0] + prim.max[0]) * 0.5f, cy, cz},
                              {cx, (lmin[1] + prim.min[1]) * 0.5f, cz},
                              {cx, (lmax[1] + prim.max[1]) * 0.5f, cz}};
      for (const vec_t& p : tries) {
        float bmin[cd_axes], bmax[cd_axes];
        cd_bounds_from_box(p, p, bmin, bmax);
        if (cd_bounds_overlap(bmin, bmax, lmin, lmax) &&
            !cd_bounds_overlap(bmin, bmax, prim.min, prim.max)) {
          out.push_back({p, p});
          break;
        }
      }
    }
    return out;
  }

  // Segment from start to end in world space, as cd_bv_query_t::begin_segment takes it.
  std::vector<answer_t> segment(const segment_t& s, int32_t user = 0) {
    const vec_t pos = geo_.position();
    const vec_t start = s.start - pos, end = s.end - pos, dir = end - start;
    float smin[2] = {std::min(start.x, end.x), std::min(start.z, end.z)};
    float smax[2] = {std::max(start.x, end.x), std::max(start.z, end.z)};
    std::vector<std::pair<uint64_t, answer_t>> found;
    for (uint32_t i : candidates(smin, smax, &start, &end)) {
      float t = 0.0f;
      if (geo_.intersect_segment(start, dir, prims_[i].id, &t, user) > 0)
        found.push_back({prims_[i].order, {prims_[i].id, t}});
    }
    return sorted(found);
  }

  // Box with corners a and b in world space, as cd_bv_query_t::begin_box takes it.
  std::vector<answer_t> box(const box_t& b) {
    const vec_t lo{std::min(b.min.x, b.max.x), std::min(b.min.y, b.max.y),
                   std::min(b.min.z, b.max.z)};
    const vec_t hi{std::max(b.min.x, b.max.x), std::max(b.min.y, b.max.y),
                   std::max(b.min.z, b.max.z)};
    float qmin[cd_axes], qmax[cd_axes], p[cd_axes];
    cd_bounds_from_box(lo, hi, qmin, qmax);
    cd_point_axes(geo_.position(), p);
    for (int a = 0; a < cd_axes; ++a) {
      qmin[a] -= p[a];
      qmax[a] -= p[a];
    }
    const float xz_min[2] = {qmin[0], qmin[2]}, xz_max[2] = {qmax[0], qmax[2]};
    std::vector<std::pair<uint64_t, answer_t>> found;
    for (uint32_t i : candidates(xz_min, xz_max, nullptr, nullptr)) {
      const prim_t& prim = prims_[i];
      const leaf_t& leaf = leaves_[prim.leaf];
      if (!cd_bounds_overlap(qmin, qmax, leaf.node->min, leaf.node->max)) continue;
      if (leaf.count == 1 || cd_bounds_overlap(qmin, qmax, prim.min, prim.max))
        found.push_back({prim.order, {prim.id, 0.0f}});
    }
    return sorted(found);
  }

 private:
  static constexpr int grid = 128;
  static constexpr float margin = 2.0f;

  struct leaf_t {
    const aabb_node_t* node;
    uint16_t count;
  };
  struct prim_t {
    uint32_t id;
    uint32_t leaf;
    uint64_t order;  // leaf rank << 16 | index in the leaf
    float min[cd_axes], max[cd_axes];
    float cell_min[2], cell_max[2];
  };

  void flatten(const aabb_node_t* node, const aabb_node_t* parent) {
    if (parent)
      for (int a = 0; a < cd_axes; ++a)
        if (node->min[a] < parent->min[a] || node->max[a] > parent->max[a]) nested_ = false;
    if (!node->is_leaf()) {
      flatten(node->right, node);
      flatten(node->left, node);
      return;
    }
    const uint32_t rank = static_cast<uint32_t>(leaves_.size());
    leaves_.push_back({node, node->leaf_count()});
    for (uint16_t k = 0; k < node->leaf_count(); ++k) {
      prim_t p{};
      p.id = node->leaf_ids()[k];
      p.leaf = rank;
      p.order = (static_cast<uint64_t>(rank) << 16) | k;
      cd_primitive_t pri{};
      pri.id = p.id;
      pri.flags = cd_pri_bounds;
      geo_.get_primitive(&pri, true);
      std::copy(pri.min, pri.max + cd_axes, p.min);
      const int xz[2] = {0, 2};
      for (int k2 = 0; k2 < 2; ++k2) {
        const int a = xz[k2];
        p.cell_min[k2] = std::min(pri.min[a], node->min[a]) - margin;
        p.cell_max[k2] = std::max(pri.max[a], node->max[a]) + margin;
      }
      if (!ids_.emplace(p.id, static_cast<uint32_t>(prims_.size())).second) unique_ = false;
      prims_.push_back(p);
    }
  }

  void cell_range(const float* lo, const float* hi, int* c0, int* c1) const {
    for (int k = 0; k < 2; ++k) {
      auto clamp = [&](float v) {
        const float c = std::floor((v - origin_[k]) / cell_[k]);
        return c < 0 ? 0 : c >= grid ? grid - 1 : static_cast<int>(c);
      };
      c0[k] = clamp(lo[k]);
      c1[k] = clamp(hi[k]);
    }
  }

  // Primitives binned in the cells that the range lo..hi (x, z) meets; with a segment's ends,
  // only cells near its line over the ground.
  std::vector<uint32_t> candidates(const float* lo, const float* hi, const vec_t* a,
                                   const vec_t* b) {
    ++round_;
    std::vector<uint32_t> out;
    int c0[2], c1[2];
    cell_range(lo, hi, c0, c1);
    for (int x = c0[0]; x <= c1[0]; ++x)
      for (int z = c0[1]; z <= c1[1]; ++z) {
        if (a && !near_line(x, z, *a, *b)) continue;
        for (uint32_t i : cells_[x * grid + z])
          if (stamp_[i] != round_) {
            stamp_[i] = round_;
            out.push_back(i);
          }
      }
    return out;
  }

  // Whether the cell lies within a cell's diagonal of the segment's line over x and z.
  bool near_line(int x, int z, const vec_t& a, const vec_t& b) const {
    const double cx = origin_[0] + (x + 0.5) * cell_[0], cz = origin_[1] + (z + 0.5) * cell_[1];
    const double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
    const double len = std::sqrt(dx * dx + dz * dz);
    const double reach = std::sqrt(double(cell_[0]) * cell_[0] + double(cell_[1]) * cell_[1]);
    if (len < 1e-3) return true;
    const double across = std::fabs((cx - a.x) * dz - (cz - a.z) * dx) / len;
    return across <= reach;
  }

  static std::vector<answer_t> sorted(std::vector<std::pair<uint64_t, answer_t>>& found) {
    std::sort(found.begin(), found.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<answer_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }

  cd_geo_t& geo_;
  std::vector<leaf_t> leaves_;
  std::vector<prim_t> prims_;
  std::unordered_map<uint32_t, uint32_t> ids_;
  std::vector<std::vector<uint32_t>> cells_;
  std::vector<uint32_t> stamp_;
  uint32_t round_ = 0;
  float origin_[2] = {0, 0}, cell_[2] = {1, 1};
  bool nested_ = true;
  bool unique_ = true;
};

// The iterator's answers, in the order it yields them.
inline std::vector<answer_t> query_segment(cd_geo_t& geo, const segment_t& s,
                                           aabb_node_t* root = nullptr, int32_t user = 0) {
  std::vector<answer_t> out;
  cd_bv_query_t q;
  cd_primitive_t pri{};
  float t = 0.0f;
  if (q.begin_segment(&geo, s.start, s.end, root, user))
    while (q.next(&pri, &t)) out.push_back({pri.id, t});
  q.end();
  return out;
}
inline std::vector<answer_t> query_box(cd_geo_t& geo, const box_t& b, aabb_node_t* root = nullptr) {
  std::vector<answer_t> out;
  cd_bv_query_t q;
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices;
  if (q.begin_box(&geo, b.min, b.max, root))
    while (q.next(&pri)) out.push_back({pri.id, 0.0f});
  q.end();
  return out;
}

// ---- random queries --------------------------------------------------------------------------

// Where queries go: a ground region, heights around the ground, and the spacing of the lattice on
// which the data's vertices lie (0: none).
struct region_t {
  float x0, x1, z0, z1;
  float below, above;  // how far queries reach under and over the ground
  float lattice;
  std::function<float(float, float)> ground;
};

// Wheel rays (40 %), 50 m sight lines (25 %), segments of any direction and length up to 30 m
// (20 %), and edge cases (15 %): no length, along one axis, on the vertex lattice, with direction
// parts too small to invert, from a vertex of `points`.
inline std::vector<segment_t> random_segments(int n, uint32_t seed, const region_t& r,
                                              const std::vector<vec_t>& points) {
  std::mt19937 rng(seed);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  auto snap = [&](float v) { return r.lattice > 0 ? std::round(v / r.lattice) * r.lattice : v; };
  std::vector<segment_t> out;
  while (static_cast<int>(out.size()) < n) {
    const float x = uniform(r.x0, r.x1), z = uniform(r.z0, r.z1);
    const float g = r.ground(x, z);
    const int kind = pick(100);
    if (kind < 40) {
      const float top = g + uniform(10.0f, 100.0f);
      out.push_back({{x, top, z}, {x, top - uniform(100.0f, 200.0f), z}});
    } else if (kind < 65) {
      const float a = uniform(0.0f, 6.2831853f);
      const vec_t s{x, g + 150.0f, z};
      out.push_back({s, s + vec_t{std::cos(a), uniform(-0.05f, 0.05f), std::sin(a)} * 5000.0f});
    } else if (kind < 85) {
      const vec_t s{x, g + uniform(-r.below, r.above), z};
      const vec_t d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      out.push_back({s, s + d * uniform(0.0f, 3000.0f)});
    } else {
      const vec_t s{x, g + uniform(-50.0f, 50.0f), z};
      switch (pick(6)) {
        case 0:  // no length
          out.push_back({s, s});
          break;
        case 1:  // along x or z at ground height
          out.push_back({s, pick(2) ? s + vec_t{uniform(-3000, 3000), 0, 0}
                                    : s + vec_t{0, 0, uniform(-3000, 3000)}});
          break;
        case 2: {  // on lattice lines, vertical or along the other axis
          const vec_t on{snap(x), s.y, pick(2) ? snap(z) : z};
          out.push_back(
              {on, pick(2) ? on + vec_t{0, -200, 0} : on + vec_t{0, 0, uniform(-800, 800)}});
          break;
        }
        case 3: {  // parts below the inversion threshold
          const vec_t d{pick(2) ? 4e-6f : uniform(-500, 500), uniform(-300, -50),
                        pick(2) ? -7e-6f : uniform(-500, 500)};
          out.push_back({s, s + d});
          break;
        }
        case 4:  // from a vertex
          if (!points.empty()) {
            const vec_t p = points[pick(static_cast<int>(points.size()))];
            out.push_back(
                {p, p + vec_t{uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)}});
          }
          break;
        default:  // ends swapped: from below the ground up
          out.push_back({s - vec_t{0, 150, 0}, s + vec_t{0, 50, 0}});
          break;
      }
    }
  }
  return out;
}

// Truck boxes on the ground (50 %), boxes of any size up to 20 m (40 %), flat or point boxes
// (10 %); corners in any order.
inline std::vector<box_t> random_boxes(int n, uint32_t seed, const region_t& r) {
  std::mt19937 rng(seed);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  std::vector<box_t> out;
  for (int i = 0; i < n; ++i) {
    const float x = uniform(r.x0, r.x1), z = uniform(r.z0, r.z1);
    const vec_t c{x, r.ground(x, z) + uniform(-r.below, r.above) * 0.25f, z};
    const int kind = i % 10;
    vec_t half;
    if (kind < 5)
      half = {200, 150, 400};
    else if (kind < 9)
      half = {uniform(0, 1000), uniform(0, 1000), uniform(0, 1000)};
    else
      half = {uniform(0, 300) * (i % 2), 0, uniform(0, 300) * (i % 3 == 0)};
    if (i % 2)
      out.push_back({c + half, c - half});
    else
      out.push_back({c - half, c + half});
  }
  return out;
}

// Every query through the iterator (from `root`, or the geometry's own tree when null) against the
// brute force: the same primitives in the same order, the same hit parameters. Counts the queries
// that found something, so that a test can see it was not vacuous.
struct outcome_t {
  int segments_hit = 0, boxes_found = 0, mismatches = 0;
};

inline outcome_t compare(brute_force_t& brute, cd_geo_t& geo, aabb_node_t* root,
                         const std::vector<segment_t>& segments, const std::vector<box_t>& boxes) {
  outcome_t o;
  auto report = [&](const char* what, const vec_t& a, const vec_t& b, size_t got, size_t want) {
    if (++o.mismatches <= 5)
      ADD_FAILURE() << what << " (" << a.x << ", " << a.y << ", " << a.z << ") - (" << b.x << ", "
                    << b.y << ", " << b.z << "): iterator " << got << " answers, brute force "
                    << want;
  };
  for (const segment_t& s : segments) {
    const std::vector<answer_t> want = brute.segment(s);
    const std::vector<answer_t> got = query_segment(geo, s, root);
    if (got != want) report("segment", s.start, s.end, got.size(), want.size());
    o.segments_hit += !want.empty();
  }
  for (const box_t& b : boxes) {
    const std::vector<answer_t> want = brute.box(b);
    const std::vector<answer_t> got = query_box(geo, b, root);
    if (got != want) report("box", b.min, b.max, got.size(), want.size());
    o.boxes_found += !want.empty();
  }
  return o;
}

}  // namespace bv_check
