// Bounding-volume tree builder (aabb_tree_t) and the box and segment query iterator
// (cd_bv_query_t).
#include "physics/bvtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"aabb_tree_t"};

using split_key_t = aabb_tree_t::split_key_t;

constexpr size_t record_alignment = 8;
// How many keys ahead the default leaves' writer fetches items.
constexpr uint32_t leaf_prefetch_items = 32;
constexpr size_t align_up(size_t n) { return (n + record_alignment - 1) & ~(record_alignment - 1); }
// Nesting deeper than this only comes from degenerate splits; such nodes are halved by count.
constexpr int max_split_depth = 256;
// A block larger than this only comes from a leaf-size callback gone wrong.
constexpr size_t max_block_size = size_t(1) << 30;

// The box and the centre sum of a run of items, grown item by item in the run's order. Of equal
// values (only +0 and -0 differ in bits) the box keeps the one it met first; NaN corners are
// passed over. The sum is added in double, item after item; so is the sum of the centres'
// squares, which lets a split choose its axis without another pass over the items.
struct run_box_t {
#if defined(__SSE2__)
  // Lanes: minimum x, y, z (lane 3 unused) and maximum x, y, z in lanes 1..3 (lane 0 unused),
  // loaded from the item's minimum at byte 16 and from byte 24. MINPS(new, old) answers
  // new < old ? new : old, which is std::min(old, new) exactly; MAXPS likewise.
  __m128 lo = _mm_set1_ps(cd_bounds_empty_min);
  __m128 hi = _mm_set1_ps(cd_bounds_empty_max);
  void add_box(const aabb_item_t& item) {
    lo = _mm_min_ps(_mm_loadu_ps(&item.min.x), lo);
    hi = _mm_max_ps(_mm_loadu_ps(&item.min.z), hi);
  }
  void get(vec_t& min, vec_t& max) const {
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    min = {l[0], l[1], l[2]};
    max = {h[1], h[2], h[3]};
  }
#else
  vec_t lo{cd_bounds_empty_min, cd_bounds_empty_min, cd_bounds_empty_min};
  vec_t hi{cd_bounds_empty_max, cd_bounds_empty_max, cd_bounds_empty_max};
  void add_box(const aabb_item_t& item) {
    lo = {std::min(lo.x, item.min.x), std::min(lo.y, item.min.y), std::min(lo.z, item.min.z)};
    hi = {std::max(hi.x, item.max.x), std::max(hi.y, item.max.y), std::max(hi.z, item.max.z)};
  }
  void get(vec_t& min, vec_t& max) const {
    min = lo;
    max = hi;
  }
#endif
#if defined(__SSE2__)
  // The sums of x and y in the lanes of one register (each lane adds as the scalar code would),
  // z apart.
  __m128d sum_xy = _mm_setzero_pd(), squares_xy = _mm_setzero_pd();
  double sum_z = 0.0, squares_z = 0.0;
  void add(const split_key_t& key, const aabb_item_t& item) {
    add_box(item);
    add_centre(key);
  }
  void add_centre(const split_key_t& key) {
    const __m128d c_xy = _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&key.centre.x))));
    sum_xy = _mm_add_pd(sum_xy, c_xy);
    squares_xy = _mm_add_pd(squares_xy, _mm_mul_pd(c_xy, c_xy));
    const double c_z = key.centre.z;
    sum_z += c_z;
    squares_z += c_z * c_z;
  }
  // The centre sums (three) and the sums of the centres' squares (three).
  void get_sums(double* out) const {
    _mm_storeu_pd(out, sum_xy);
    out[2] = sum_z;
    _mm_storeu_pd(out + 3, squares_xy);
    out[5] = squares_z;
  }
#else
  double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  void add(const split_key_t& key, const aabb_item_t& item) {
    add_box(item);
    add_centre(key);
  }
  void add_centre(const split_key_t& key) {
    const double c[3] = {key.centre.x, key.centre.y, key.centre.z};
    for (int a = 0; a < 3; ++a) {
      sum[a] += c[a];
      squares[a] += c[a] * c[a];
    }
  }
  void get_sums(double* out) const {
    for (int a = 0; a < 3; ++a) {
      out[a] = sum[a];
      out[3 + a] = squares[a];
    }
  }
#endif
};
static_assert(offsetof(aabb_item_t, min) == 16 && offsetof(aabb_item_t, max) == 28 &&
                  sizeof(aabb_item_t) == 40,
              "the item layout the box lanes load");

// The run of keys [first, end) of `keys`, whose items are in `items`.
void run_of(const split_key_t* keys, const aabb_item_t* items, uint32_t first, uint32_t end,
            run_box_t& run) {
  for (uint32_t i = first; i < end; ++i) run.add(keys[i], items[keys[i].place()]);
}

// The centre sums of the run of keys [first, end) of `keys`, and its count of wide items.
uint32_t centres_of(const split_key_t* keys, uint32_t first, uint32_t end, run_box_t& run) {
  uint32_t wide = 0;
  for (uint32_t i = first; i < end; ++i) {
    run.add_centre(keys[i]);
    wide += keys[i].wide();
  }
  return wide;
}

// The sums over the items of (centre - mean)^2 on each axis, added in item order (x and y in the
// two lanes of one register, each lane as the scalar code).
void variance_sums_in_order(const split_key_t* items, uint32_t n, const double* mean, double* out) {
#if defined(__SSE2__)
  const __m128d mean_xy = _mm_set_pd(mean[1], mean[0]);
  __m128d xy = _mm_setzero_pd();
  double z = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = items[i].centre;
    const __m128d d = _mm_sub_pd(
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.x)))),
        mean_xy);
    xy = _mm_add_pd(xy, _mm_mul_pd(d, d));
    const double dz = c.z - mean[2];
    z += dz * dz;
  }
  _mm_storeu_pd(out, xy);
  out[2] = z;
#else
  double var[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = items[i].centre;
    const double dx = c.x - mean[0], dy = c.y - mean[1], dz = c.z - mean[2];
    var[0] += dx * dx;
    var[1] += dy * dy;
    var[2] += dz * dz;
  }
  out[0] = var[0];
  out[1] = var[1];
  out[2] = var[2];
#endif
}

// Whether the sums of squares settle the axis: sum (c - mean)^2 is squares - 2 mean sum +
// n mean^2 in exact arithmetic, and the sums that went in (sum and squares of n terms, added in
// order) lie within n 2^-53 of their own exact values (sum: of the absolute values, at most
// sqrt(n squares)). So the value here lies within a bound of the sum in item order; where the
// axes' values lie further apart than both bounds (and a little more, so that dividing by the
// count cannot make them equal), both compare alike. The values are answered in `out`.
bool variance_sums_from_squares(uint32_t n, const double* mean, const double* sums, double* out) {
  const double nd = n;
  double bound[3];
  for (int a = 0; a < 3; ++a) {
    const double sum = sums[a], squares = sums[3 + a], m = mean[a];
    out[a] = squares - 2.0 * m * sum + nd * m * m;
    const double size =
        squares + 2.0 * std::fabs(m) * std::sqrt(nd * squares) + nd * m * m + std::fabs(out[a]);
    bound[a] = size * (8.0 * nd + 64.0) * 0x1p-53;
    if (!std::isfinite(out[a]) || !std::isfinite(bound[a])) return false;
  }
  const auto apart = [&](int a, int b) {
    return std::fabs(out[a] - out[b]) >
           bound[a] + bound[b] + std::max(std::fabs(out[a]), std::fabs(out[b])) * 0x1p-50;
  };
  if (!apart(0, 1)) return false;
  return apart(out[0] <= out[1] ? 1 : 0, 2);
}

// The centroid split over `n` items whose centres add up to `sum` (added in item order, which the
// caller may have done on the way): mean, variance per axis, the axis of the largest variance.
// With `squares` (the sums of the centres' squares, added in item order) the axis comes without
// a pass over the items where that is certain.
void split_centroid(const split_key_t* items, uint32_t n, int count, const double* sum,
                    const double* squares, float* out_value, int* out_axis) {
  const double div = count > 0 ? count : 1;
  const double mean[3] = {sum[0] / div, sum[1] / div, sum[2] / div};
  double var[3];
  double sums[6];
  if (squares) {
    for (int a = 0; a < 3; ++a) {
      sums[a] = sum[a];
      sums[3 + a] = squares[a];
    }
  }
  // Equal variances (a symmetric run) are never settled by the squares: they take the pass.
  if (!(squares && static_cast<uint32_t>(count) == n &&
        variance_sums_from_squares(n, mean, sums, var)))
    variance_sums_in_order(items, n, mean, var);
  for (double& v : var) v /= div;
  int axis = var[0] <= var[1] ? 1 : 0;  // y wins a tie with x
  if (var[axis] <= var[2]) axis = 2;    // z wins a tie with the winner
  *out_axis = axis;
  *out_value = static_cast<float>(mean[axis]);
}

// Writes the range [first, end) of `from` into the same range of `to`: the left items (centre on
// `axis` <= value) at the front, each in front of the one before it, the right ones behind them
// in their order; answers the left count. Read from the back, the left items come in their final
// order, so their centre sum and their count of wide items are grown on the way.
template <int axis>
uint32_t partition_on(const split_key_t* from, split_key_t* to, uint32_t first, uint32_t end,
                      float value, run_box_t& left, uint32_t& left_wide) {
  uint32_t front = first, back = end, wide = 0;
  for (uint32_t i = end; i-- > first;) {
    const split_key_t& key = from[i];
    const float c = axis == 0 ? key.centre.x : axis == 1 ? key.centre.y : key.centre.z;
    if (c <= value) {
      to[front++] = key;
      left.add_centre(key);
      wide += key.wide();
    } else {
      to[--back] = key;
    }
  }
  left_wide = wide;
  return front - first;
}

// ---- five-axis tests of the query ------------------------------------------------------------
//
// A node's bounds are ten floats f[0..9] (minimum, then maximum). A box test loads f[0..3],
// f[4..7] and f[6..9] and compares them with four lanes made once per query:
//   lanes 0: qmax0..qmax3        against f[0..3] (node minimum above the query maximum)
//   lanes 1: qmax4, +inf x 3     against f[4..7]
//   lanes 2: -inf, qmin0..qmin2  against f[4..7] (node maximum below the query minimum)
//   lanes 3: -inf x 2, qmin3, qmin4 against f[6..9]
// Ordered compares are false for NaN, as the scalar tests' are, and the infinities never count.

#if defined(__SSE2__)

struct lanes_t {
  __m128 a, b, c, d;
  explicit lanes_t(const float* qmin, const float* qmax) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    a = _mm_setr_ps(qmax[0], qmax[1], qmax[2], qmax[3]);
    b = _mm_setr_ps(qmax[4], inf, inf, inf);
    c = _mm_setr_ps(-inf, qmin[0], qmin[1], qmin[2]);
    d = _mm_setr_ps(-inf, -inf, qmin[3], qmin[4]);
  }
};

struct bounds_regs_t {
  __m128 lo, mid, hi;
  explicit bounds_regs_t(const float* f)
      : lo(_mm_loadu_ps(f)), mid(_mm_loadu_ps(f + 4)), hi(_mm_loadu_ps(f + 6)) {}
  // True when the bounds and the query's are apart on some axis.
  bool apart(const lanes_t& q) const {
    const __m128 above = _mm_or_ps(_mm_cmpgt_ps(lo, q.a), _mm_cmpgt_ps(mid, q.b));
    const __m128 below = _mm_or_ps(_mm_cmplt_ps(mid, q.c), _mm_cmplt_ps(hi, q.d));
    return _mm_movemask_ps(_mm_or_ps(above, below)) != 0;
  }
  // True when none of the x and z bounds (min0, min2, max0, max2) is NaN.
  bool xz_ordered() const {
    const __m128 xz = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_movemask_ps(_mm_cmpunord_ps(xz, xz)) == 0;
  }
};

#else

struct lanes_t {
  float min[cd_axes], max[cd_axes];
  explicit lanes_t(const float* qmin, const float* qmax) {
    std::memcpy(min, qmin, sizeof min);
    std::memcpy(max, qmax, sizeof max);
  }
};

struct bounds_regs_t {
  const float* f;
  explicit bounds_regs_t(const float* bounds) : f(bounds) {}
  bool apart(const lanes_t& q) const { return !cd_bounds_overlap(q.min, q.max, f, f + cd_axes); }
  bool xz_ordered() const {
    return !std::isnan(f[0]) && !std::isnan(f[2]) && !std::isnan(f[cd_axes]) &&
           !std::isnan(f[cd_axes + 2]);
  }
};

#endif

const float* bounds_of(const aabb_node_t* node) { return node->min; }
static_assert(offsetof(aabb_node_t, max) == offsetof(aabb_node_t, min) + cd_axes * sizeof(float),
              "a node's maximum follows its minimum");
static_assert(offsetof(cd_primitive_t, max) ==
                  offsetof(cd_primitive_t, min) + cd_axes * sizeof(float),
              "a primitive's maximum follows its minimum");

// The end points and direction of a segment in the geometry's frame.
struct segment_ends_t {
  float start[3], end[3], dir[3], inv_dir[3];
  segment_ends_t(const vec_t& s, const vec_t& e, const vec_t& d, const vec_t& inv) {
    for (int a = 0; a < 3; ++a) {
      start[a] = vec_axis(s, a);
      end[a] = vec_axis(e, a);
      dir[a] = vec_axis(d, a);
      inv_dir[a] = vec_axis(inv, a);
    }
  }
  // Whether the ends differ on an axis (NaN ends count as differing).
  bool moves(int axis) const { return !(start[axis] == end[axis]); }
};

#if defined(__SSE2__)

// Lanes x, y, z and 0 of a three-axis value.
__m128 xyz(const float* v) { return _mm_setr_ps(v[0], v[1], v[2], 0.0f); }
// The shuffle that puts lanes k[0]..k[3] of a value in lanes 0..3.
constexpr int lanes_mask(const int* k) { return _MM_SHUFFLE(k[3], k[2], k[1], k[0]); }
template <int mask>
__m128 shuffled(__m128 v) {
  return _mm_shuffle_ps(v, v, mask);
}

// Four face tests at once. For face f of axis a with the other axes o1 and o2 (x: y, z; z: x, y;
// y: x, z) the segment crosses it within the node when the ends lie on different sides of it
// (strict less-than on both) and the point at t = (f - start_a) * inv_dir_a lies within the node's
// range on o1 and o2, inclusive. Every lane computes exactly the scalar formula.
struct face_lanes_t {
  __m128 start_a, end_a, inv_a, start_1, dir_1, start_2, dir_2;
  face_lanes_t() = default;
  // Lane k tests axis faces_t::axis[k] with the other axes faces_t::o1[k] and faces_t::o2[k].
  template <class faces_t>
  static face_lanes_t of(const segment_ends_t& e) {
    const __m128 start = xyz(e.start), end = xyz(e.end), dir = xyz(e.dir), inv = xyz(e.inv_dir);
    face_lanes_t f;
    f.start_a = shuffled<lanes_mask(faces_t::axis)>(start);
    f.end_a = shuffled<lanes_mask(faces_t::axis)>(end);
    f.inv_a = shuffled<lanes_mask(faces_t::axis)>(inv);
    f.start_1 = shuffled<lanes_mask(faces_t::o1)>(start);
    f.dir_1 = shuffled<lanes_mask(faces_t::o1)>(dir);
    f.start_2 = shuffled<lanes_mask(faces_t::o2)>(start);
    f.dir_2 = shuffled<lanes_mask(faces_t::o2)>(dir);
    return f;
  }
  // Lanes set where the face in `face` is crossed inside [min_1, max_1] x [min_2, max_2].
  __m128 crossed(__m128 face, __m128 min_1, __m128 max_1, __m128 min_2, __m128 max_2) const {
    const __m128 sides = _mm_xor_ps(_mm_cmplt_ps(start_a, face), _mm_cmplt_ps(end_a, face));
    const __m128 t = _mm_mul_ps(_mm_sub_ps(face, start_a), inv_a);
    const __m128 p1 = _mm_add_ps(start_1, _mm_mul_ps(dir_1, t));
    const __m128 p2 = _mm_add_ps(start_2, _mm_mul_ps(dir_2, t));
    const __m128 in_1 = _mm_and_ps(_mm_cmple_ps(min_1, p1), _mm_cmple_ps(p1, max_1));
    const __m128 in_2 = _mm_and_ps(_mm_cmple_ps(min_2, p2), _mm_cmple_ps(p2, max_2));
    return _mm_and_ps(sides, _mm_and_ps(in_1, in_2));
  }
};

// Lanes r0, r1 of a and r2, r3 of b.
template <int r0, int r1, int r2, int r3>
__m128 pick(__m128 a, __m128 b) {
  return _mm_shuffle_ps(a, b, _MM_SHUFFLE(r3, r2, r1, r0));
}

// The faces of x and z (lanes: x maximum, z maximum, x minimum, z minimum) and of y (maximum
// twice, minimum twice), tested only along axes on which the segment moves.
struct segment_faces_t {
  struct xz_faces_t {
    static constexpr int axis[4] = {0, 2, 0, 2}, o1[4] = {1, 0, 1, 0}, o2[4] = {2, 1, 2, 1};
  };
  struct y_faces_t {
    static constexpr int axis[4] = {1, 1, 1, 1}, o1[4] = {0, 0, 0, 0}, o2[4] = {2, 2, 2, 2};
  };
  face_lanes_t xz, y;
  bool test_xz, test_y;
  explicit segment_faces_t(const segment_ends_t& e)
      : test_xz(e.moves(0) || e.moves(2)), test_y(e.moves(1)) {
    if (test_xz) xz = face_lanes_t::of<xz_faces_t>(e);
    if (test_y) y = face_lanes_t::of<y_faces_t>(e);
  }
  // regs.lo = min0..min3, regs.mid = min4, max0, max1, max2.
  bool crossed(const bounds_regs_t& regs) const {
    const __m128 lo = regs.lo, mid = regs.mid;
    __m128 hit = _mm_setzero_ps();
    if (test_xz) {
      hit = xz.crossed(pick<1, 3, 0, 2>(mid, lo), pick<1, 0, 1, 0>(lo, lo),
                       pick<2, 1, 2, 1>(mid, mid), pick<2, 1, 2, 1>(lo, lo),
                       pick<3, 2, 3, 2>(mid, mid));
      if (_mm_movemask_ps(hit) != 0) return true;
    }
    if (test_y)
      hit = _mm_or_ps(hit, y.crossed(pick<2, 2, 1, 1>(mid, lo), pick<0, 0, 0, 0>(lo, lo),
                                     pick<1, 1, 1, 1>(mid, mid), pick<2, 2, 2, 2>(lo, lo),
                                     pick<3, 3, 3, 3>(mid, mid)));
    return _mm_movemask_ps(hit) != 0;
  }
};

#else

struct segment_faces_t {
  segment_ends_t e;
  explicit segment_faces_t(const segment_ends_t& ends) : e(ends) {}
  bool crossed(const bounds_regs_t& regs) const {
    const float* min = regs.f;
    const float* max = regs.f + cd_axes;
    for (const int axis : {0, 2, 1}) {
      const int o1 = axis == 0 ? 1 : 0;
      const int o2 = axis == 2 ? 1 : 2;
      const float s_a = e.start[axis], e_a = e.end[axis];
      for (const float face : {max[axis], min[axis]}) {
        if ((s_a < face) == (e_a < face)) continue;
        const float t = (face - s_a) * e.inv_dir[axis];
        const float p1 = e.start[o1] + e.dir[o1] * t;
        const float p2 = e.start[o2] + e.dir[o2] * t;
        if (p1 >= min[o1] && p1 <= max[o1] && p2 >= min[o2] && p2 <= max[o2]) return true;
      }
    }
    return false;
  }
};

#endif

// What a segment query tests a node with: the node is reached when the segment's bounds meet its
// bounds and either end lies inside it (both as one-point boxes), or the segment crosses one of its
// x, z or y faces within the range of the other two axes, or else some piece of the segment lies
// within all five of its slabs. The last test catches a segment that passes through the node by its
// diagonal faces alone, with both ends inside the node's x, y, z box but outside the node (a
// sideways ray across a thin diagonal strip, such as a road's railing, meets no box face).
//
// Which of the two first tests runs first changes nothing but the time: a segment short against the
// tree lies inside most nodes it meets, a long one crosses most of them.
struct segment_shape_t {
  lanes_t bounds, start_point, end_point;
  segment_faces_t faces;
  bool faces_first;
  float start5[cd_axes], step5[cd_axes];  // the five-axis values of the start, and end - start

  segment_shape_t(const float* qmin, const float* qmax, const float* s5, const float* e5,
                  const segment_ends_t& ends, const aabb_node_t* root)
      : bounds(qmin, qmax), start_point(s5, s5), end_point(e5, e5), faces(ends) {
    float reach = 0.0f, span = 0.0f;
    for (int a = 0; a < 3; ++a) {
      reach = std::max(reach, std::fabs(ends.dir[a]));
      span = std::max(span, root->max[a] - root->min[a]);
    }
    faces_first = reach * 16.0f > span;
    for (int a = 0; a < cd_axes; ++a) start5[a] = s5[a], step5[a] = e5[a] - s5[a];
  }

  // Forced inline, as the box test's: the walk then keeps the query's lanes in registers instead of
  // loading them again for every node.
  __attribute__((always_inline)) bool reaches(const aabb_node_t* node) const {
    const bounds_regs_t regs(bounds_of(node));
    if (regs.apart(bounds)) return false;
    if (faces_first) return faces.crossed(regs) || holds_an_end(regs) || passes_within(node);
    return holds_an_end(regs) || faces.crossed(regs) || passes_within(node);
  }
  bool holds_an_end(const bounds_regs_t& regs) const {
    return !regs.apart(start_point) || !regs.apart(end_point);
  }
  // The segment's parameters inside each slab, intersected: whether any remain. Only for finite
  // ends and ranges: a node with an inverted range, or bounds or ends that are no finite numbers,
  // keeps the answer of the other tests.
  bool passes_within(const aabb_node_t* node) const {
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < cd_axes; ++a) {
      const float s = start5[a], d = step5[a], lo = node->min[a], hi = node->max[a];
      if (!(std::isfinite(s) && std::isfinite(d) && std::isfinite(lo) && std::isfinite(hi) &&
            lo <= hi))
        return false;
      if (d == 0.0f) {
        if (s < lo || s > hi) return false;
        continue;
      }
      const float ta = (lo - s) / d, tb = (hi - s) / d;
      t0 = std::max(t0, std::min(ta, tb));
      t1 = std::min(t1, std::max(ta, tb));
      if (t0 > t1) return false;
    }
    return true;
  }
};

// What a box query tests a node with.
struct box_test_t {
  lanes_t bounds;
  box_test_t(const float* qmin, const float* qmax) : bounds(qmin, qmax) {}
  __attribute__((always_inline)) bool reaches(const aabb_node_t* node) const {
    return !bounds_regs_t(bounds_of(node)).apart(bounds);
  }
};

// What a segment that moves along y alone tests a node with: the answer of segment_shape_t, by
// less work. It takes segments whose ends are alike on x and z and whose x, y and z values are
// below 1e30 in size (wheel and drop rays), so that the diagonal axes' values are finite and alike
// at both ends too. Such a segment is its own bounds on x, z and the two diagonal axes, so where
// the bounds meet, an end lies inside the node unless it lies outside on y. Both ends outside on y
// while the bounds meet means that the node's y range lies between them (with a NaN y bound one
// end would be inside), so the segment crosses the node's minimum y face at a finite t, at the
// ends' own x and z: inside the node's x and z ranges exactly when none of those four bounds is
// NaN. So a node without NaN x and z bounds is reached when the bounds meet, and another one when
// an end lies inside it on y.
struct y_segment_test_t {
  lanes_t bounds;
  float start_y, end_y;

  // The bounds of the ends: the start's five-axis values, and on y the lower and the higher end
  // (cleared bounds grown by the start and then by the end give the same).
  static lanes_t bounds_of_ends(const vec_t& s, const vec_t& e) {
    float qmin[cd_axes], qmax[cd_axes];
    cd_point_axes(s, qmin);
    std::memcpy(qmax, qmin, sizeof qmax);
    qmin[1] = cd_bound_lower(s.y, e.y);
    qmax[1] = cd_bound_raise(s.y, e.y);
    return lanes_t(qmin, qmax);
  }
  y_segment_test_t(const vec_t& s, const vec_t& e)
      : bounds(bounds_of_ends(s, e)), start_y(s.y), end_y(e.y) {}

  static bool takes(const vec_t& s, const vec_t& e) {
    constexpr float limit = 1e30f;
    return s.x == e.x && s.z == e.z && std::fabs(s.x) < limit && std::fabs(s.z) < limit &&
           std::fabs(s.y) < limit && std::fabs(e.y) < limit;
  }

  __attribute__((always_inline)) bool reaches(const aabb_node_t* node) const {
    const bounds_regs_t regs(bounds_of(node));
    if (regs.apart(bounds)) return false;
    return regs.xz_ordered() || holds_an_end(node);
  }
  // For a node that the bounds meet: on every axis but y the ends' values are the bounds'.
  bool holds_an_end(const aabb_node_t* node) const {
    const float* f = bounds_of(node);
    const float min_y = f[1], max_y = f[cd_axes + 1];
    return !(min_y > start_y || max_y < start_y) || !(min_y > end_y || max_y < end_y);
  }
};

// A node record (56 bytes) lies on at most two cache lines, those of its first and its last byte;
// fetching both brings its child pointers and its bounds. A prefetch never faults, so an address
// may be a guess or a leaf's null child; it is worked out as a number, since adding to a null
// pointer is undefined.
inline void prefetch_node(uintptr_t at) {
  __builtin_prefetch(reinterpret_cast<const void*>(at));
  __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(aabb_node_t) - 1));
}

// The builder writes a right child right behind its parent: start fetching where that child would
// be, before the parent has been read. A guess that misses costs nothing but the fetch.
inline void prefetch_right_child(const aabb_node_t* node) {
  prefetch_node(reinterpret_cast<uintptr_t>(node) + align_up(sizeof(aabb_node_t)));
}

// A left child lies wherever its parent's left pointer says (null below a leaf): fetching it is
// started as soon as that pointer has arrived, one level before the walk may need it.
inline void prefetch_left_child(const aabb_node_t* node) {
  prefetch_node(reinterpret_cast<uintptr_t>(node->left));
}

// Stack of a walk; deeper trees continue the walk of the right subtree in a nested call.
constexpr int walk_depth = 64;

}  // namespace

size_t aabb_tree_leaf_size(const aabb_build_node_t* node, void*) {
  return node->count > 0 ? sizeof(aabb_node_t) : 0;
}

bool aabb_tree_split_centroid(float* out_value, int* out_axis, int count, const vec_t&,
                              const vec_t&, void*, aabb_tree_t* builder) {
  const uint32_t n = builder->current_count();
  const split_key_t* keys = builder->current_keys_ + builder->current_first_;
  run_box_t run;
  centres_of(keys, 0, n, run);
  double sums[6];
  run.get_sums(sums);
  split_centroid(keys, n, count, sums, sums + 3, out_value, out_axis);
  return true;
}

// ---- builder ---------------------------------------------------------------------------------

aabb_tree_t::aabb_tree_t(int item_block_count, int node_block_count)
    : item_block_(item_block_count < 1 ? 1 : item_block_count),
      node_block_(node_block_count < 1 ? 1 : node_block_count) {}

aabb_tree_t::~aabb_tree_t() { free_lists(); }

void aabb_tree_t::reset_lists() {
  // The lists keep their room for the next build: a builder that builds many trees (a road
  // geometry's part trees) then neither allocates nor touches fresh pages for each. The build
  // nodes of several blocks become one block as large as all of them.
  items_.clear();
  current_keys_ = nullptr;
  if (node_blocks_.size() > 1) {
    for (aabb_build_node_t* block : node_blocks_) delete[] block;
    node_blocks_.clear();
    node_blocks_.push_back(new aabb_build_node_t[nodes_total_]);
    nodes_room_ = nodes_total_;
  }
  nodes_used_ = 0;
  current_first_ = current_end_ = 0;
}

void aabb_tree_t::free_lists() {
  reset_lists();
  items_.shrink_to_fit();
  keys_.reset();
  other_.reset();
  key_room_ = 0;
  for (aabb_build_node_t* block : node_blocks_) delete[] block;
  node_blocks_.clear();
  nodes_used_ = nodes_room_ = nodes_total_ = 0;
}

void aabb_tree_t::begin(void* user, float min_extent, int max_per_leaf, aabb_leaf_writer_fn writer,
                        aabb_leaf_size_fn leaf_size, aabb_split_fn split) {
  reset_lists();
  user_ = user;
  min_extent_ = min_extent < 0.0f ? 0.0f : min_extent;
  max_per_leaf_ = max_per_leaf < 1 ? 1 : std::min<uint32_t>(max_per_leaf, aabb_leaf_max_items);
  writer_ = writer;
  leaf_size_ = leaf_size;
  split_ = split ? split : aabb_tree_split_centroid;
  block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
  state_ = collecting;
}

void aabb_tree_t::reserve_items(size_t count) {
  if (state_ == collecting && count > items_.capacity()) items_.reserve(count);
}

void aabb_tree_t::grow_items() {
  // Grows by whole blocks of records, at least doubling so that adding stays linear.
  items_.reserve(items_.size() + std::max(item_block_, items_.size()));
}

aabb_build_node_t* aabb_tree_t::make_node(uint32_t first, uint32_t end, const vec_t& min,
                                          const vec_t& max) {
  if (nodes_used_ == nodes_room_) {
    // Whole growth steps, at least as many records as there are, so that the blocks stay few.
    nodes_room_ = std::max(node_block_, nodes_total_);
    node_blocks_.push_back(new aabb_build_node_t[nodes_room_]);
    nodes_total_ += nodes_room_;
    nodes_used_ = 0;
  }
  aabb_build_node_t* node = &node_blocks_.back()[nodes_used_++];
  *node = {end - first, nullptr, nullptr, min, max, first, end, 0, 0};
  return node;
}

aabb_build_node_t* aabb_tree_t::split_node(uint32_t first, uint32_t end, bool forced, int depth,
                                           const double* sums, uint32_t wide_items, bool in_other) {
  const uint32_t count = end - first;
  // The run's box, worked out only where it is asked for: when no item of the run is wide on its
  // own (a wide item makes the run wide, see build), and for a split callback of the caller's.
  vec_t min{cd_bounds_empty_min, cd_bounds_empty_min, cd_bounds_empty_min};
  vec_t max{cd_bounds_empty_max, cd_bounds_empty_max, cd_bounds_empty_max};
  bool have_box = false;
  const auto box = [&] {
    if (have_box) return;
    run_box_t run;
    run_of(list(in_other), items_.data(), first, end, run);
    run.get(min, max);
    have_box = true;
  };
  bool wanted = !forced && count > max_per_leaf_;
  if (wanted && wide_items == 0) {
    box();
    const vec_t extent = max - min;
    wanted = extent.x > min_extent_ || extent.y > min_extent_ || extent.z > min_extent_;
  }
  const bool split = wanted && depth < max_split_depth;
  // A leaf counts its items in 16 bits: a longer run is split by count whatever the other rules
  // say. Past the depth limit a node that should split is halved by count, which bounds the depth.
  const bool must_split = count > aabb_leaf_max_items || wanted;
  if (!split && !must_split) {
    // Leaves are written from the key list.
    if (in_other)
      std::memcpy(static_cast<void*>(keys_.get() + first), other_.get() + first,
                  count * sizeof(split_key_t));
    return make_leaf(first, end, min, max);
  }

  uint32_t left_count = 0, left_wide = 0;
  run_box_t left, right;
  if (split) {
    float value = 0.0f;
    int axis = 0;
    current_keys_ = list(in_other);
    current_first_ = first;
    current_end_ = end;
    bool ok = true;
    if (split_ == aabb_tree_split_centroid && sums) {
      split_centroid(current_keys_ + first, count, static_cast<int>(count), sums, sums + 3, &value,
                     &axis);
    } else {
      box();
      ok = split_(&value, &axis, static_cast<int>(count), min, max, user_, this);
    }
    if (!ok || axis < 0 || axis > 2)
      return split_node(first, end, true, depth, nullptr, wide_items, in_other);
    // The range moves to the other list.
    const split_key_t* from = list(in_other);
    in_other = !in_other;
    split_key_t* to = list(in_other);
    switch (axis) {
      case 0:
        left_count = partition_on<0>(from, to, first, end, value, left, left_wide);
        break;
      case 1:
        left_count = partition_on<1>(from, to, first, end, value, left, left_wide);
        break;
      default:
        left_count = partition_on<2>(from, to, first, end, value, left, left_wide);
        break;
    }
    if (left_count != 0 && left_count != count) centres_of(to, first + left_count, end, right);
  }
  // No item or every item on one side: halve the range in its current order.
  const bool halved = left_count == 0 || left_count == count;
  if (halved) {
    left_count = count / 2;
    left = right = run_box_t();
    left_wide = centres_of(list(in_other), first, first + left_count, left);
    centres_of(list(in_other), first + left_count, end, right);
  }

  const uint32_t mid = first + left_count;
  aabb_build_node_t* node = make_node(first, end, min, max);
  double left_sums[6], right_sums[6];
  left.get_sums(left_sums);
  right.get_sums(right_sums);
  // The right side first: build nodes then lie in the order the writer visits them.
  node->right =
      split_node(mid, end, forced, depth + 1, right_sums, wide_items - left_wide, in_other);
  node->left = split_node(first, mid, forced, depth + 1, left_sums, left_wide, in_other);
  const size_t space = align_up(sizeof(aabb_node_t)) + node->left->space + node->right->space;
  node->space = std::min(space, max_block_size + 1);
  return node;
}

// A leaf with the space it takes in the block (above max_block_size when too large).
aabb_build_node_t* aabb_tree_t::make_leaf(uint32_t first, uint32_t end, const vec_t& min,
                                          const vec_t& max) {
  aabb_build_node_t* leaf = make_node(first, end, min, max);
  const size_t size = leaf_size_ ? leaf_size_(leaf, user_) : aabb_leaf_size(leaf->count);
  leaf->leaf_size = size;
  leaf->space = size > max_block_size ? max_block_size + 1 : align_up(size);
  return leaf;
}

void* aabb_tree_t::reserve(size_t bytes) {
  if (state_ != writing || !cursor_ || bytes > static_cast<size_t>(leaf_end_ - cursor_))
    return nullptr;
  void* at = cursor_;
  cursor_ += bytes;
  return at;
}

aabb_node_t* aabb_tree_t::write_default_leaf(const aabb_build_node_t* node) {
  auto* leaf = static_cast<aabb_node_t*>(reserve(aabb_leaf_size(node->count)));
  leaf->left = leaf->right = nullptr;
  const uint16_t count = static_cast<uint16_t>(node->count);
  std::memcpy(reinterpret_cast<char*>(leaf) + aabb_leaf_count_offset, &count, sizeof count);
  std::memset(reinterpret_cast<char*>(leaf) + aabb_leaf_count_offset + sizeof count, 0,
              aabb_leaf_ids_offset - aabb_leaf_count_offset - sizeof count);
  uint32_t* ids = leaf->leaf_ids();
#if defined(__SSE2__)
  // Lane by lane what the scalar code below does: MINPS(v, m) is v < m ? v : m, the bound's own
  // rule, and std::min(a, b) is MINPS(b, a). The diagonal lanes: minimum 3, maximum 3,
  // minimum 4, maximum 4 (a - b is a + -b exactly).
  const __m128 half = _mm_set1_ps(0.5f);
  __m128 lo3 = _mm_set1_ps(cd_bounds_empty_min), hi3 = _mm_set1_ps(cd_bounds_empty_max);
  __m128 dlo = lo3, dhi = hi3;
  for (uint32_t i = 0; i < node->count; ++i) {
    const aabb_item_t& item = items_[keys_[node->first + i].place()];
    ids[i] = item.id;
    const __m128 a = _mm_loadu_ps(&item.min.x);                      // min x, y, z, max x
    const __m128 b = _mm_loadu_ps(&item.min.z);                      // min z, max x, y, z
    const __m128 c = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 2, 1));  // max x, y, z
    const __m128 lo = _mm_min_ps(c, a), hi = _mm_max_ps(c, a);
    const __m128 x = _mm_unpacklo_ps(lo, hi);                         // lo.x hi.x lo.y hi.y
    const __m128 z = _mm_unpackhi_ps(lo, hi);                         // lo.z hi.z . .
    const __m128 p = _mm_movelh_ps(x, x);                             // lo.x hi.x lo.x hi.x
    const __m128 zz = _mm_shuffle_ps(z, z, _MM_SHUFFLE(0, 1, 1, 0));  // lo.z hi.z hi.z lo.z
    const __m128 q = _mm_xor_ps(zz, _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f));
    const __m128 diag = _mm_mul_ps(_mm_add_ps(p, q), half);
    lo3 = _mm_min_ps(lo, lo3);
    hi3 = _mm_max_ps(hi, hi3);
    dlo = _mm_min_ps(diag, dlo);
    dhi = _mm_max_ps(diag, dhi);
  }
  alignas(16) float l3[4], h3[4], dl[4], dh[4];
  _mm_store_ps(l3, lo3);
  _mm_store_ps(h3, hi3);
  _mm_store_ps(dl, dlo);
  _mm_store_ps(dh, dhi);
  const float min[cd_axes] = {l3[0], l3[1], l3[2], dl[0], dl[2]};
  const float max[cd_axes] = {h3[0], h3[1], h3[2], dh[1], dh[3]};
#else
  // The bounds grow in locals (registers), not in the leaf, whose stores each item would wait on.
  float min[cd_axes], max[cd_axes];
  cd_bounds_clear(min, max);
  for (uint32_t i = 0; i < node->count; ++i) {
    const aabb_item_t& item = items_[keys_[node->first + i].place()];
    ids[i] = item.id;
    const vec_t lo{std::min(item.min.x, item.max.x), std::min(item.min.y, item.max.y),
                   std::min(item.min.z, item.max.z)};
    const vec_t hi{std::max(item.min.x, item.max.x), std::max(item.min.y, item.max.y),
                   std::max(item.min.z, item.max.z)};
    float bmin[cd_axes], bmax[cd_axes];
    cd_bounds_from_box(lo, hi, bmin, bmax);
    cd_bounds_unite(min, max, bmin, bmax);
  }
#endif
  for (int a = 0; a < cd_axes; ++a) {
    leaf->min[a] = min[a] - 1.0f;
    leaf->max[a] = max[a] + 1.0f;
  }
  return leaf;
}

aabb_node_t* aabb_tree_t::write(const aabb_build_node_t* node) {
  if (write_failed_) return nullptr;
  char* start = cursor_;
  if (node->left) {
    leaf_end_ = start + sizeof(aabb_node_t);
    auto* inner = static_cast<aabb_node_t*>(reserve(sizeof(aabb_node_t)));
    cursor_ = start + align_up(sizeof(aabb_node_t));
    aabb_node_t* right = write(node->right);
    aabb_node_t* left = write(node->left);
    if (!right || !left) return nullptr;
    inner->left = left;
    inner->right = right;
    for (int a = 0; a < cd_axes; ++a) {
      inner->min[a] = std::min(left->min[a], right->min[a]);
      inner->max[a] = std::max(left->max[a], right->max[a]);
    }
    return inner;
  }
  const size_t size = node->leaf_size;
  if (size > static_cast<size_t>(block_end_ - start) ||
      (!writer_ && size < aabb_leaf_size(node->count))) {
    logger.error("leaf size %zu does not fit a leaf of %u items", size, node->count);
    write_failed_ = true;
    return nullptr;
  }
  leaf_end_ = start + size;
  aabb_node_t* leaf;
  if (writer_) {
    current_first_ = node->first;
    current_end_ = node->end;
    leaf = writer_(node, user_, this);
    // A writer may write nothing and answer a node of another block (a subtree); what it writes
    // starts at its space and stays inside the size it reported (reserve enforces the latter).
    const bool wrote = cursor_ != start;
    if (!leaf || (wrote && reinterpret_cast<char*>(leaf) != start)) {
      logger.error("leaf writer answered %s after using %td of %zu bytes",
                   leaf ? "a misplaced leaf" : "no leaf", cursor_ - start, size);
      write_failed_ = true;
      return nullptr;
    }
  } else {
    // Leaves are written from the highest keys down (right subtrees first): fetch the items of the
    // leaves a few places on while this one is written.
    const uint32_t ahead =
        node->first > leaf_prefetch_items ? node->first - leaf_prefetch_items : 0;
    for (uint32_t k = ahead; k < ahead + node->count && k < node->first; ++k) {
      const aabb_item_t& item = items_[keys_[k].place()];
      __builtin_prefetch(&item.id);
      __builtin_prefetch(&item.max.z);
    }
    leaf = write_default_leaf(node);
  }
  cursor_ = start + align_up(size);
  return leaf;
}

aabb_node_t* aabb_tree_t::build(size_t* out_size, void** out_block) {
  if (out_size) *out_size = 0;
  if (out_block) *out_block = nullptr;
  if (items_.empty() || items_.size() > split_key_t::place_mask) {
    if (!items_.empty()) logger.error("%zu items are more than a tree holds", items_.size());
    reset_lists();
    state_ = idle;
    return nullptr;
  }
  state_ = splitting;
  const uint32_t n = static_cast<uint32_t>(items_.size());
  if (n > key_room_) {
    keys_.reset(new split_key_t[n]);
    other_.reset(new split_key_t[n]);
    key_room_ = n;
  }
  // An item whose own box is wider than the minimum extent on some axis makes every run that holds
  // it wide too: a run's box reaches at least as far as each of its items' corners that are
  // numbers, and a difference of floats does not shrink when its terms move apart. So a run with
  // such an item needs no box of its own to be split; the keys mark these items.
  uint32_t wide_items = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const aabb_item_t& item = items_[i];
    const vec_t extent = item.max - item.min;
    const bool wide = extent.x > min_extent_ || extent.y > min_extent_ || extent.z > min_extent_;
    keys_[i] = {item.centre, i | (wide ? split_key_t::wide_mark : 0u)};
    wide_items += wide;
  }
  run_box_t all;
  centres_of(keys_.get(), 0, n, all);
  double sums[6];
  all.get_sums(sums);
  const aabb_build_node_t* root = split_node(0, n, false, 0, sums, wide_items, false);
  current_keys_ = keys_.get();

  const size_t size = root->space;
  block_ = size <= max_block_size ? static_cast<char*>(eng::mem_sys_alloc(size)) : nullptr;
  if (!block_) {
    logger.error("cannot allocate a tree block of %zu bytes", size);
    reset_lists();
    state_ = idle;
    return nullptr;
  }
  cursor_ = block_;
  block_end_ = block_ + size;
  write_failed_ = false;
  state_ = writing;
  aabb_node_t* written = write(root);
  const bool complete = written && !write_failed_ && cursor_ == block_end_;
  reset_lists();
  state_ = idle;
  if (!complete) {
    eng::mem_sys_free(block_);
    block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
    return nullptr;
  }
  if (out_size) *out_size = size;
  if (out_block) *out_block = block_;
  block_ = cursor_ = block_end_ = leaf_end_ = nullptr;
  return written;
}

// ---- query -----------------------------------------------------------------------------------

cd_bv_query_t::~cd_bv_query_t() {
  if (active_) end();
}

void cd_bv_query_t::prefetch_leaf(int i) {
  if (i >= leaf_count_) return;
  const aabb_node_t* leaf = leaf_at(i);
  geo_->prefetch_primitives(leaf->leaf_ids(), leaf->leaf_count());
}

void cd_bv_query_t::push_more(const aabb_node_t* leaf) {
  more_.push_back(leaf);
  ++leaf_count_;
}

// Collects the accepted leaves below `root`, right subtree first (the block's order). Both
// children of an accepted inner node are tested together, so that their loads overlap; an
// accepted left child waits on the stack while its own children are fetched into the cache.
template <class test_t>
void cd_bv_query_t::collect(const aabb_node_t* root, const test_t& test) {
  if (!test.reaches(root)) return;
  const aabb_node_t* stack[walk_depth];
  int depth = 0;
  const aabb_node_t* node = root;
  for (;;) {
    if (node->is_leaf()) {
      // The first leaves' primitives are fetched while the walk goes on; the rest as the tests
      // of the leaves before them run (next).
      if (leaf_count_ < prefetch_ahead)
        geo_->prefetch_primitives(node->leaf_ids(), node->leaf_count());
      push_leaf(node);
    } else {
      const aabb_node_t* left = node->left;
      const aabb_node_t* right = node->right;
      prefetch_right_child(left);
      prefetch_right_child(right);
      prefetch_left_child(right);
      prefetch_left_child(left);
      const bool take_right = test.reaches(right);
      const bool take_left = test.reaches(left);
      if (take_right) {
        if (take_left) {
          if (depth == walk_depth) {
            collect(right, test);
            node = left;
            continue;
          }
          if (!left->is_leaf()) {
            __builtin_prefetch(left->left);
            __builtin_prefetch(left->right);
          }
          stack[depth++] = left;
        }
        node = right;
        continue;
      }
      if (take_left) {
        node = left;
        continue;
      }
    }
    if (depth == 0) return;
    node = stack[--depth];
  }
}

bool cd_bv_query_t::begin_box(cd_geo_t* geo, const vec_t& a, const vec_t& b, aabb_node_t* start) {
  if (active_) end();
  geo_ = geo;
  mode_ = mode_box;
  active_ = true;
  stop_ = false;
  const vec_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const vec_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  const vec_t pos = geo->position();
  float p[cd_axes];
  cd_point_axes(pos, p);
  cd_bounds_from_box(lo, hi, min_, max_);
  for (int i = 0; i < cd_axes; ++i) {
    min_[i] -= p[i];
    max_[i] -= p[i];
  }
  if (!start) {
    start = geo->get_tree_for_box(&cookie_, lo - pos, hi - pos);
    if (!start) return false;
    tree_obtained_ = true;
  }
  collect(start, box_test_t(min_, max_));
  current_ = 0;
  index_ = 0;
  return leaf_count_ > 0;
}

bool cd_bv_query_t::begin_segment(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                                  aabb_node_t* start_node, int32_t user) {
  if (active_) this->end();
  geo_ = geo;
  mode_ = mode_segment;
  active_ = true;
  stop_ = false;
  user_ = user;
  const vec_t pos = geo->position();
  start_ = start - pos;
  const vec_t to = end - pos;
  dir_ = to - start_;
  if (!start_node) {
    const vec_t lo{std::min(start_.x, to.x), std::min(start_.y, to.y), std::min(start_.z, to.z)};
    const vec_t hi{std::max(start_.x, to.x), std::max(start_.y, to.y), std::max(start_.z, to.z)};
    start_node = geo->get_tree_for_box(&cookie_, lo, hi);
    if (!start_node) return false;
    tree_obtained_ = true;
  }
  if (y_segment_test_t::takes(start_, to)) {
    collect(start_node, y_segment_test_t(start_, to));
  } else {
    // The five-axis values of the ends and their bounds: cleared bounds grown by the start, then
    // by the end.
    float s5[cd_axes], e5[cd_axes], qmin[cd_axes], qmax[cd_axes];
    cd_point_axes(start_, s5);
    cd_point_axes(to, e5);
    for (int a = 0; a < cd_axes; ++a) {
      qmin[a] = cd_bound_lower(cd_bound_lower(cd_bounds_empty_min, s5[a]), e5[a]);
      qmax[a] = cd_bound_raise(cd_bound_raise(cd_bounds_empty_max, s5[a]), e5[a]);
    }
    vec_t inv_dir;
    for (int a = 0; a < 3; ++a) {
      // Both selects, no branch: which axes a segment moves on differs from query to query.
      const float d = vec_axis(dir_, a);
      const bool moves = d > 0.00001f || d < -0.00001f;
      const float inverse = 1.0f / (moves ? d : 1.0f);
      vec_axis(inv_dir, a) = moves ? inverse : 0.0f;
    }
    collect(start_node, segment_shape_t(qmin, qmax, s5, e5,
                                        segment_ends_t(start_, to, dir_, inv_dir), start_node));
  }
  current_ = 0;
  index_ = 0;
  return leaf_count_ > 0;
}

inline bool cd_bv_query_t::next_box(cd_primitive_t* pri) {
  const uint32_t wanted = pri->flags;
  for (; current_ < leaf_count_; ++current_, index_ = 0) {
    if (index_ == 0) prefetch_leaf(current_ + prefetch_ahead);
    const aabb_node_t* leaf = leaf_at(current_);
    const uint16_t count = leaf->leaf_count();
    const uint32_t* ids = leaf->leaf_ids();
    while (index_ < count) {
      pri->id = ids[index_++];
      if (count < 2) {
        // A lone primitive passed with its leaf's bounds.
        pri->flags = wanted;
        geo_->get_primitive(pri, true);
        return true;
      }
      pri->flags = wanted | cd_pri_bounds;
      geo_->get_primitive(pri, true);
      // Compared float by float: get_primitive has just stored them one by one, and a wider load
      // would wait for those stores.
      if (cd_bounds_overlap(min_, max_, pri->min, pri->max)) return true;
    }
  }
  return false;
}

inline bool cd_bv_query_t::next_segment(cd_primitive_t* pri, float* t) {
  if (stop_) return false;
  const uint32_t wanted = pri->flags;
  for (; current_ < leaf_count_; ++current_, index_ = 0) {
    if (index_ == 0) prefetch_leaf(current_ + prefetch_ahead);
    const aabb_node_t* leaf = leaf_at(current_);
    const uint16_t count = leaf->leaf_count();
    const uint32_t* ids = leaf->leaf_ids();
    while (index_ < count) {
      const uint32_t id = ids[index_++];
      float param = 0.0f;
      const int32_t result = geo_->intersect_segment(start_, dir_, id, &param, user_);
      if (result == cd_seg_abort) {
        stop_ = true;
        return false;
      }
      if (result > 0) {
        pri->id = id;
        pri->flags = wanted;
        geo_->get_primitive(pri, true);
        if (result == cd_seg_hit_stop) stop_ = true;
        if (t) *t = param;
        return true;
      }
    }
  }
  return false;
}

bool cd_bv_query_t::next(cd_primitive_t* pri, float* t) {
  if (!active_ || !geo_) return false;
  return mode_ == mode_box ? next_box(pri) : next_segment(pri, t);
}

void cd_bv_query_t::end() {
  if (tree_obtained_ && geo_) geo_->release_tree(&cookie_);
  tree_obtained_ = false;
  cookie_ = nullptr;
  active_ = false;
  leaf_count_ = 0;
  more_.clear();
  current_ = 0;
  index_ = 0;
}

aabb_node_t* aabb_tree_leaf_subtree(const aabb_build_node_t*, void* table, aabb_tree_t* builder) {
  const auto* parts = static_cast<const aabb_subtree_table_t*>(table);
  if (!parts || builder->current_count() == 0) return nullptr;
  const uint32_t id = builder->current_item(0).id;
  return id < parts->count ? parts->trees[id] : nullptr;
}
