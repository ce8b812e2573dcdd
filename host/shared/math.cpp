// The host's math: quaternions, matrices, matrix pairs, planes and curves. Conventions are stated
// once in engine/math.h (row vectors, degrees for angle triples, y up, forward -z).
#include "engine/math.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double deg_to_rad = 3.14159265358979323846 / 180.0;
constexpr double rad_to_deg = 180.0 / 3.14159265358979323846;

float to_rad(float degrees) { return static_cast<float>(degrees * deg_to_rad); }
float to_deg(double radians) { return static_cast<float>(radians * rad_to_deg); }

// Rotation about one axis by `degrees` (row-vector form).
mat_sq_t axis_rotation(int axis, float degrees) {
  mat_sq_t r = mat_sq_t::identity();
  const float a = to_rad(degrees);
  const float c = std::cos(a), s = std::sin(a);
  // Each case turns right-handed: +90 degrees takes +y to +z for axis 0, +z to +x for axis 1 and
  // +x to +y otherwise. The comments give the equations by coordinate; with row vectors, the
  // factor by which y feeds z' sits at m[1][2].
  switch (axis) {
    case 0:  // y' = c y - s z, z' = s y + c z
      r.m[1][1] = c;
      r.m[1][2] = s;
      r.m[2][1] = -s;
      r.m[2][2] = c;
      break;
    case 1:  // x' = c x + s z, z' = -s x + c z
      r.m[0][0] = c;
      r.m[0][2] = -s;
      r.m[2][0] = s;
      r.m[2][2] = c;
      break;
    default:  // x' = c x - s y, y' = s x + c y
      r.m[0][0] = c;
      r.m[0][1] = s;
      r.m[1][0] = -s;
      r.m[1][1] = c;
      break;
  }
  return r;
}

// Serves as a cheap inverse for pure rotations, whose rows are unit length and perpendicular. With
// scale or translation in the matrix the transpose is not the inverse.
mat_sq_t transpose(const mat_sq_t& a) {
  mat_sq_t t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = a.m[c][r];
  return t;
}

float length(const vec_t& v) { return std::sqrt(vec_len_sq(v)); }

}  // namespace

// ---- mat_sq_t --------------------------------------------------------------------------------

mat_sq_t mat_sq_t::identity() {
  mat_sq_t r = zero();
  r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
  return r;
}

mat_sq_t mat_sq_t::zero() {
  mat_sq_t r;
  for (auto& row : r.m)
    for (float& v : row) v = 0.0f;
  return r;
}

// With row vectors the product applies a first and b second, so swapping the arguments changes the
// order of the steps.
mat_sq_t mult_matrix_matrix_no(const mat_sq_t& a, const mat_sq_t& b) {
  mat_sq_t r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// The same order as mult_matrix_matrix_no, but the fourth column of both inputs is taken to be 0,
// 0, 0, 1 without being read. Use it only for affine matrices; a projection would lose its w
// terms.
mat_sq_t mult_matrix_matrix_lo(const mat_sq_t& a, const mat_sq_t& b) {
  mat_sq_t r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
      // Only row 3 has an implied fourth element of 1, so only it picks up b's translation.
      if (i == 3) r.m[i][j] += b.m[3][j];
    }
    r.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  return r;
}

// Returns false for a singular matrix, and out then holds the identity, so it is written on both
// paths. The input is copied into w before out is touched, so both may be the same object.
bool matrix_invert(const mat_sq_t& a, mat_sq_t& out) {
  // Gauss-Jordan elimination with partial pivoting, in double precision.
  double w[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The left half of w starts as the matrix and the right half as the identity. The row steps
      // that turn the left half into the identity turn the right half into the inverse.
      w[r][c] = a.m[r][c];
      w[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    // Taking the largest remaining entry avoids dividing by zero or a tiny number. A matrix with 0
    // at m[0][0] can still be invertible once its rows are swapped.
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(w[r][col]) > std::fabs(w[pivot][col])) pivot = r;
    if (std::fabs(w[pivot][col]) < 1e-30) {
      out = mat_sq_t::identity();
      return false;
    }
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(w[pivot][c], w[col][c]);
    const double inv = 1.0 / w[col][col];
    for (int c = 0; c < 8; ++c) w[col][c] *= inv;
    // Clears the column above the pivot as well as below, so no back substitution is needed
    // afterwards.
    for (int r = 0; r < 4; ++r) {
      if (r == col || w[r][col] == 0.0) continue;
      const double f = w[r][col];
      for (int c = 0; c < 8; ++c) w[r][c] -= f * w[col][c];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(w[r][c + 4]);
  return true;
}

// The leftmost factor acts first on a row vector. quat_t::set_ypr builds the same turn, so the two
// orders have to be changed together.
mat_sq_t matrix_set_rotate(const vec_t& degrees) {
  // Roll (z) first, then pitch (x), then yaw (y).
  return mult_matrix_matrix_no(
      mult_matrix_matrix_no(axis_rotation(2, degrees.z), axis_rotation(0, degrees.x)),
      axis_rotation(1, degrees.y));
}

// The matrix is a pure rotation, so its transpose is the inverse and no elimination is needed.
void matrix_pair_set_rotate(const vec_t& degrees, mat_sq_t& out, mat_sq_t& out_inverse) {
  out = matrix_set_rotate(degrees);
  out_inverse = transpose(out);
}

mat_sq_t matrix_set_quat(const quat_t& q) {
  mat_sq_t r;
  q.get_matrix(r);
  return r;
}

// The offset goes in row 3, because a row vector's implied fourth coordinate of 1 multiplies that
// row.
mat_sq_t matrix_set_translate(const vec_t& v) {
  mat_sq_t r = mat_sq_t::identity();
  r.m[3][0] = v.x;
  r.m[3][1] = v.y;
  r.m[3][2] = v.z;
  return r;
}

// Mirrors in the plane n . p + offset = 0; n need not have unit length, and a zero n gives the
// identity. With n = (0, 2, 0) and offset -2 the plane is y = 1: k is 0.5, m[1][1] becomes -1 and
// m[3][1] becomes 2, so y = 3 goes to -1.
mat_sq_t matrix_set_mirror(const vec_t& n, float offset) {
  mat_sq_t r = mat_sq_t::identity();
  const float nn = vec_len_sq(n);
  if (nn <= 0.0f) return r;
  // p' = p - 2 (n . p + offset) n / (n . n)
  const float k = 2.0f / nn;
  const float nv[3] = {n.x, n.y, n.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] -= k * nv[i] * nv[j];
  for (int j = 0; j < 3; ++j) r.m[3][j] = -k * offset * nv[j];
  return r;
}

vec_t mult_point_matrix(const mat_sq_t& m, const vec_t& p) {
  vec_t r{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
  const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  // Affine matrices give w = 1 and skip the division. A w of 0 has no finite image, so the
  // undivided coordinates are returned.
  if (w != 0.0f && w != 1.0f) r *= 1.0f / w;
  return r;
}

// Applies the linear part alone, so translation has no effect, and the result keeps any scale in
// the matrix. Plane normals go through the inverse in transform_plane instead.
vec_t mult_normal_matrix(const mat_sq_t& m, const vec_t& v) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// The image of the origin: row 3, with no division by w.
vec_t mult_zero_matrix(const mat_sq_t& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// Strides are in bytes, so the vectors may sit inside larger records. Unlike mult_point_matrix
// there is no division by w, so the matrix has to be affine.
void mult_point_matrix_fast(const mat_sq_t& m, const vec_t* src, vec_t* dst, int count,
                            int src_stride, int dst_stride) {
  const char* s = reinterpret_cast<const char*>(src);
  char* d = reinterpret_cast<char*>(dst);
  for (int i = 0; i < count; ++i, s += src_stride, d += dst_stride) {
    // The vector is read whole before the result is stored, so src and dst may be the same array
    // when the strides are equal.
    const vec_t p = *reinterpret_cast<const vec_t*>(s);
    *reinterpret_cast<vec_t*>(d) = mult_normal_matrix(m, p) + mult_zero_matrix(m);
  }
}

// Strides are in bytes here too, and translation is ignored as in mult_normal_matrix.
void mult_normal_matrix_fast(const mat_sq_t& m, const vec_t* src, vec_t* dst, int count,
                             int src_stride, int dst_stride) {
  const char* s = reinterpret_cast<const char*>(src);
  char* d = reinterpret_cast<char*>(dst);
  for (int i = 0; i < count; ++i, s += src_stride, d += dst_stride) {
    const vec_t v = *reinterpret_cast<const vec_t*>(s);
    *reinterpret_cast<vec_t*>(d) = mult_normal_matrix(m, v);
  }
}

vec_t normal_rotate(const vec_t& v, const vec_t& degrees) {
  return mult_normal_matrix(matrix_set_rotate(degrees), v);
}
vec_t normal_rotate(const vec_t& v, const quat_t& q) { return quat_rotate(q, v); }
// Turns the point about the origin; to turn it about another centre, subtract the centre first and
// add it back afterwards.
vec_t point_rotate(const vec_t& p, const vec_t& degrees) {
  return mult_normal_matrix(matrix_set_rotate(degrees), p);
}

// Gives the pitch (x) and yaw (y) that turn forward, -z, towards d, with roll 0. The length of d
// does not matter, since atan2 depends on ratios. For d = (-1, 0, 0) yaw is atan2(1, 0), 90
// degrees, and pitch is 0.
vec_t cartes_2_ypr(const vec_t& d) {
  const double h = std::sqrt(double(d.x) * d.x + double(d.z) * d.z);
  if (h == 0.0 && d.y == 0.0f) return {0.0f, 0.0f, 0.0f};
  // A vertical direction has no yaw of its own, so 0 is chosen. Without the test, atan2 would
  // receive two negative zeros and answer -180.
  const float yaw = h == 0.0 ? 0.0f : to_deg(std::atan2(-double(d.x), -double(d.z)));
  const float pitch = to_deg(std::atan2(double(d.y), h));
  return {pitch, yaw, 0.0f};
}

// ---- quat_t ----------------------------------------------------------------------------------

void quat_t::set(const vec_t& axis, float degrees) {
  const float len = length(axis);
  if (len <= 0.0f) {
    *this = identity();
    return;
  }
  const double half = degrees * deg_to_rad * 0.5;
  // Dividing by the axis length here lets callers pass an axis of any length. For axis (0, 2, 0)
  // and 90 degrees s is 0.7071 / 2, so y and w both come out as 0.7071.
  const float s = static_cast<float>(std::sin(half)) / len;
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = static_cast<float>(std::cos(half));
}

void quat_set_axis_angle(quat_t& q, const vec_t& axis, float degrees) { q.set(axis, degrees); }

// The right factor of a quaternion product acts first, so this is roll, then pitch, then yaw, as
// in matrix_set_rotate. The angles sit in x for pitch, y for yaw and z for roll.
void quat_t::set_ypr(const vec_t& angles) {
  quat_t yaw, pitch, roll;
  yaw.set({0, 1, 0}, angles.y);
  pitch.set({1, 0, 0}, angles.x);
  roll.set({0, 0, 1}, angles.z);
  *this = yaw * (pitch * roll);
}

void quat_t::set_cartes(const vec_t& dir) { set_ypr(cartes_2_ypr(dir)); }

void quat_t::normalize() {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  // A zero quaternion has no direction to keep, so it becomes the identity instead of dividing by
  // zero.
  if (n <= 0.0f) {
    *this = identity();
    return;
  }
  const float inv = 1.0f / n;
  x *= inv;
  y *= inv;
  z *= inv;
  w *= inv;
}

// Tests the vector part only. It is true for no rotation whether w is 1 or -1, as both stand for
// the same turn.
bool quat_t::is_zero() const {
  return std::fabs(x) <= 1e-6f && std::fabs(y) <= 1e-6f && std::fabs(z) <= 1e-6f;
}

void quat_t::get_matrix(mat_sq_t& r) const { r = quat_rotation_matrix(*this); }

// The conjugate is the inverse rotation only for a unit quaternion.
void quat_t::get_imatrix(mat_sq_t& out) const { conjugate().get_matrix(out); }

void quat_t::get_matrix_pair(mat_sq_t& out, mat_sq_t& out_inverse) const {
  get_matrix(out);
  out_inverse = transpose(out);
}

vec_t quat_t::get_ypr() const {
  // The rotation's image of forward gives yaw and pitch; roll is what the image of up still needs.
  const vec_t f = quat_rotate(*this, {0, 0, -1});
  // Roll is still 0 here. When forward is exactly vertical, cartes_2_ypr gives yaw 0 and the roll
  // computed below takes up the whole remaining turn.
  vec_t ypr = cartes_2_ypr(f);
  quat_t without_roll;
  without_roll.set_ypr({ypr.x, ypr.y, 0.0f});
  // Up of this rotation, brought back into the frame of the roll-free rotation.
  const vec_t up = quat_rotate(without_roll.conjugate(), quat_rotate(*this, {0, 1, 0}));
  // A roll of r takes up to (-sin r, cos r, 0), so negating x and dividing by y inside atan2
  // recovers r with its sign.
  ypr.z = to_deg(std::atan2(-double(up.x), double(up.y)));
  return ypr;
}

// The delta acts after this rotation: delta * this gives `to`, provided this quaternion has unit
// length.
quat_t quat_t::get_delta(const quat_t& to) const { return to * conjugate(); }

// Expects unit quaternions, with t running from 0 at a to 1 at b_in.
quat_t quat_t::slerp(const quat_t& a, const quat_t& b_in, float t) {
  quat_t b = b_in;
  double cosom = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
  // q and -q are the same rotation. Negating b when the dot product is negative makes the blend
  // take the shorter way round.
  if (cosom < 0.0) {
    cosom = -cosom;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  double k0 = 1.0 - t, k1 = t;
  // Nearly equal inputs keep the linear weights, because sinom would be close to zero as a
  // divisor. It also keeps a dot product rounded above 1 away from acos. Halfway through a 90
  // degree turn omega is 45 degrees and both weights are 0.3827 / 0.7071 = 0.5412.
  if (cosom < 0.9999) {
    const double omega = std::acos(cosom);
    const double sinom = std::sin(omega);
    k0 = std::sin((1.0 - t) * omega) / sinom;
    k1 = std::sin(t * omega) / sinom;
  }
  quat_t r{static_cast<float>(k0 * a.x + k1 * b.x), static_cast<float>(k0 * a.y + k1 * b.y),
           static_cast<float>(k0 * a.z + k1 * b.z), static_cast<float>(k0 * a.w + k1 * b.w)};
  // The linear weights give a result slightly shorter than one, so the length is restored here.
  r.normalize();
  return r;
}

// The product turns by b first and then by a, the reverse of the matrix product's reading order.
quat_t operator*(const quat_t& a, const quat_t& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expects a unit quaternion; another length would distort the vector instead of only turning it.
vec_t quat_rotate(const quat_t& q, const vec_t& v) {
  // v + 2 w (u x v) + 2 u x (u x v), u the vector part.
  const vec_t u{q.x, q.y, q.z};
  // The factor 2 is folded into t, so both remaining terms share it.
  const vec_t t = vec_cross(u, v) * 2.0f;
  return v + t * q.w + vec_cross(u, t);
}

// ---- axial_t ---------------------------------------------------------------------------------

void axial_t::identity() {
  // m and inv are kept as a pair: each operation updates both, so the inverse is at hand without
  // an elimination.
  m = mat_sq_t::identity();
  inv = mat_sq_t::identity();
}

// Puts the new step before the ones already held, so it works in the local frame. The inverse of a
// product is the product of the inverses in reverse order, hence the new inverse goes on the
// right. The caller must pass a matching pair.
void axial_t::mult(const mat_sq_t& matrix, const mat_sq_t& inverse) {
  m = mult_matrix_matrix_no(matrix, m);
  inv = mult_matrix_matrix_no(inv, inverse);
}

// Puts the new step after the ones already held, so it works in the outer frame; both
// multiplication orders are swapped together.
void axial_t::mult_i(const mat_sq_t& matrix, const mat_sq_t& inverse) {
  m = mult_matrix_matrix_no(m, matrix);
  inv = mult_matrix_matrix_no(inverse, inv);
}

void axial_t::translate(const vec_t& v) { mult(matrix_set_translate(v), matrix_set_translate(-v)); }

void axial_t::rotate(const vec_t& degrees) {
  mat_sq_t r, ri;
  matrix_pair_set_rotate(degrees, r, ri);
  mult(r, ri);
}

void axial_t::qrotate(const quat_t& q) {
  mat_sq_t r, ri;
  q.get_matrix_pair(r, ri);
  mult(r, ri);
}

void axial_t::scale(const vec_t& s) {
  mat_sq_t a = mat_sq_t::identity(), b = mat_sq_t::identity();
  const float sv[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i) {
    a.m[i][i] = sv[i];
    // A zero scale flattens the axis and has no inverse. The entry becomes 0 to avoid an infinity,
    // and inv then no longer undoes m along that axis.
    b.m[i][i] = sv[i] != 0.0f ? 1.0f / sv[i] : 0.0f;
  }
  mult(a, b);
}

// The rows are the images of the x, y and z axes. Any earlier transform, translation included, is
// discarded.
void axial_t::set(const vec_t& ax, const vec_t& ay, const vec_t& az) {
  m = mat_sq_t::identity();
  const vec_t rows[3] = {ax, ay, az};
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = rows[i].x;
    m.m[i][1] = rows[i].y;
    m.m[i][2] = rows[i].z;
  }
  // The axes may be skewed or scaled, so the transpose will not do. If they are linearly
  // dependent, inv becomes the identity.
  matrix_invert(m, inv);
}

// ---- planes ----------------------------------------------------------------------------------

namespace {

// The inverse of an affine matrix's linear part (its upper 3 x 3) through its cofactors, in double
// precision as matrix_invert works: a box turns its six planes every time its body turns, and a
// whole 4 x 4 elimination for each plane costs several times this. Only the upper 3 x 3 of `out`
// is written; a singular part gives the identity there, as matrix_invert does.
void invert_linear_part(const mat_sq_t& m, mat_sq_t& out) {
  const double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
  const double d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
  const double g = m.m[2][0], h = m.m[2][1], k = m.m[2][2];
  // These are the signed cofactors of the first row. They give the determinant and, once divided
  // by it, the first column of the inverse. For a diagonal of 2, 4, 5 c00 is 20 and det 40, so the
  // first entry is 0.5.
  const double c00 = e * k - f * h, c01 = f * g - d * k, c02 = d * h - e * g;
  const double det = a * c00 + b * c01 + c * c02;
  if (std::fabs(det) < 1e-30) {
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) out.m[r][col] = r == col ? 1.0f : 0.0f;
    return;
  }
  const double s = 1.0 / det;
  const double inv[3][3] = {{c00 * s, (c * h - b * k) * s, (b * f - c * e) * s},
                            {c01 * s, (a * k - c * g) * s, (c * d - a * f) * s},
                            {c02 * s, (b * g - a * h) * s, (a * e - b * d) * s}};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) out.m[r][col] = static_cast<float>(inv[r][col]);
}

}  // namespace

namespace {

// The inverse that transform_plane last worked out, with the matrix it came from (bit for bit).
// A box turns its six planes through one matrix, at every step of a turning body's sweep: the
// five after the first reuse the first one's inverse, the same bits as working it out again.
struct plane_inverse_t {
  mat_sq_t m{}, inv{};
  // Keeps the cache from matching before a matrix has been stored.
  bool valid = false;
};

const mat_sq_t& inverse_for_planes(const mat_sq_t& m) {
  // Each thread has its own entry, so no lock is needed. The returned reference points into it,
  // and the next call on the same thread with another matrix overwrites it.
  thread_local plane_inverse_t last;
  // The comparison is on bits, so 0 and -0 count as different; that costs a recomputation and
  // nothing else.
  if (last.valid && std::memcmp(&last.m, &m, sizeof m) == 0) return last.inv;
  // For an affine matrix only the upper 3 x 3 of last.inv is refreshed, and the remaining entries
  // may belong to an earlier matrix. Callers may read just the upper 3 x 3, as transform_plane
  // does.
  if (m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f)
    invert_linear_part(m, last.inv);
  else
    matrix_invert(m, last.inv);
  last.m = m;
  last.valid = true;
  return last.inv;
}

}  // namespace

vec4_t transform_plane(const mat_sq_t& m, const vec4_t& plane) {
  // A point p' = p M lies on the new plane when p lies on the old one: the normal goes through
  // the inverse transpose of the linear part; the offset follows from one transformed point.
  const mat_sq_t& inv = inverse_for_planes(m);
  const vec_t n{plane.x, plane.y, plane.z};
  // With p' = p L + t: n' = L^-1 n (n as a column).
  vec_t n2{inv.m[0][0] * n.x + inv.m[0][1] * n.y + inv.m[0][2] * n.z,
           inv.m[1][0] * n.x + inv.m[1][1] * n.y + inv.m[1][2] * n.z,
           inv.m[2][0] * n.x + inv.m[2][1] * n.y + inv.m[2][2] * n.z};
  const float nn = vec_len_sq(n);
  // The point of the old plane nearest the origin; dividing by nn allows a normal that is not unit
  // length. Plane (0, 1, 0, -2) gives (0, 2, 0); a uniform scale of 2 moves that to (0, 4, 0), and
  // the result is (0, 1, 0, -4).
  const vec_t on_plane = nn > 0.0f ? n * (-plane.w / nn) : vec_t{0, 0, 0};
  const vec_t p2 = mult_point_matrix(m, on_plane);
  const float len = length(n2);
  // The normal must be unit length before the return line takes the offset from it, or the two
  // would be on different scales.
  if (len > 0.0f) n2 *= 1.0f / len;
  return {n2.x, n2.y, n2.z, -vec_dot(n2, p2)};
}

// The normal stays and only the offset changes: (0, 1, 0, -2) moved by (0, 3, 0) becomes (0, 1, 0,
// -5), the plane y = 5.
vec4_t translate_plane(const vec4_t& plane, const vec_t& offset) {
  return {plane.x, plane.y, plane.z,
          plane.w - (plane.x * offset.x + plane.y * offset.y + plane.z * offset.z)};
}

// The normal follows the right-hand rule, so swapping b and c flips it. Points on one line give a
// zero vector.
vec_t points_compute_normal(const vec_t& a, const vec_t& b, const vec_t& c) {
  const vec_t n = vec_cross(b - a, c - a);
  const float len = length(n);
  return len > 0.0f ? n * (1.0f / len) : vec_t{0, 0, 0};
}

// A point exactly on the plane counts as being on the positive side.
bool point_right(const vec_t& point, const float* plane) {
  return plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3] >= 0.0f;
}

bool points_compute_equation(vec4_t& plane, const vec_t& a, const vec_t& b, const vec_t& c,
                             float tolerance) {
  const vec_t n = vec_cross(b - a, c - a);
  const float len = length(n);
  // len is twice the triangle's area, and tolerance is compared with that. The negated comparison
  // also rejects NaN, and the second test covers a negative tolerance.
  if (!(len > tolerance) || len <= 0.0f) {
    plane = {0, 0, 0, 0};
    return false;
  }
  const vec_t u = n * (1.0f / len);
  plane = {u.x, u.y, u.z, -vec_dot(u, a)};
  return true;
}

// The normal is taken as given; the offset is a true distance only if it has unit length.
vec4_t construct_equation(const vec_t& point, const vec_t& normal) {
  return {normal.x, normal.y, normal.z, -vec_dot(normal, point)};
}

vec4_t compute_equation(const vec_t& point, const vec_t& u, const vec_t& v) {
  const vec_t n = vec_cross(u, v);
  const float len = length(n);
  // Parallel or zero u and v span no plane, which is reported as four zeros.
  if (len <= 0.0f) return {0, 0, 0, 0};
  return construct_equation(point, n * (1.0f / len));
}

// Picks the axis to drop when flattening to 2D: the normal's largest component, so that the
// flattened shape keeps the most area. Ties keep the earlier axis. For n = (0.1, -0.9, 0.3) it
// returns 1, with axis0 = 0 and axis1 = 2.
int axis_importance(const vec_t& n, int& axis0, int& axis1) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  int drop = 0;
  if (ay > ax) drop = 1;
  if (az > (drop == 0 ? ax : ay)) drop = 2;
  axis0 = drop == 0 ? 1 : 0;
  axis1 = drop == 2 ? 1 : 2;
  return drop;
}

bool point_inside_triangle(const vec_t& p, const vec_t& a, const vec_t& b, const vec_t& c, int i0,
                           int i1) {
  const float px = vec_axis(p, i0), py = vec_axis(p, i1);
  const float v[3][2] = {{vec_axis(a, i0), vec_axis(a, i1)},
                         {vec_axis(b, i0), vec_axis(b, i1)},
                         {vec_axis(c, i0), vec_axis(c, i1)}};
  bool neg = false, pos = false;
  for (int e = 0; e < 3; ++e) {
    const float* s = v[e];
    const float* t = v[(e + 1) % 3];
    // The sign tells which side of the edge the point lies on.
    const float side = (t[0] - s[0]) * (py - s[1]) - (t[1] - s[1]) * (px - s[0]);
    if (side < 0.0f) neg = true;
    if (side > 0.0f) pos = true;
  }
  // Inside means no two edges disagree. Either winding passes, which matters because flattening
  // can reverse it, and points on an edge count as inside.
  return !(neg && pos);
}

// Removes the part of v along n, which need not be unit length; a zero n returns v unchanged.
vec_t project_vector(const vec_t& v, const vec_t& n) {
  const float nn = vec_len_sq(n);
  return nn > 0.0f ? v - n * (vec_dot(v, n) / nn) : v;
}

// Keeps only the part of v along d: (3, 4, 0) onto (2, 0, 0) is d * 6 / 4 = (3, 0, 0).
vec_t project_vector2vector(const vec_t& v, const vec_t& d) {
  const float dd = vec_len_sq(d);
  return dd > 0.0f ? d * (vec_dot(v, d) / dd) : vec_t{0, 0, 0};
}

// ---- curves ----------------------------------------------------------------------------------

void smooth_curve(const vec_t& pa, const vec_t& ca, const vec_t& pb, const vec_t& cb, float t,
                  vec_t& out_point, vec_t& out_tangent) {
  // The two vectors become the inner control points of a cubic Bezier curve. cb is subtracted so
  // that both vectors point along the direction of travel.
  const vec_t p1 = pa + ca;
  const vec_t p2 = pb - cb;
  const float s = 1.0f - t;
  const float b0 = s * s * s, b1 = 3.0f * s * s * t, b2 = 3.0f * s * t * t, b3 = t * t * t;
  out_point = pa * b0 + p1 * b1 + p2 * b2 + pb * b3;
  // The derivative by t, not normalised: 3 * ca at t = 0 and 3 * cb at t = 1. It reads pa and pb
  // after out_point is written, so out_point must not refer to either.
  out_tangent =
      (p1 - pa) * (3.0f * s * s) + (p2 - p1) * (6.0f * s * t) + (pb - p2) * (3.0f * t * t);
}
