// The host's math: quaternions, 4x4 matrices, matrix pairs, planes and curves (libhostshared).
//
// Conventions, fixed once for every subsystem:
// - Units: centimetres; y is up, forward is -z, right is +x. Rotations are right-handed.
// - Angles: degrees wherever an angle triple or a single angle is passed (axial_t::rotate,
//   matrix_set_rotate, point_rotate, normal_rotate, cartes_2_ypr, quat_t::get_ypr, quat_t::set).
//   An angle triple holds, by axis, x = pitch (about x, positive lifts the nose), y = yaw (about y,
//   positive turns left as seen from above), z = roll (about z). The rotation of a triple applies
//   roll first, then pitch, then yaw, so the triple of cartes_2_ypr(d) turns forward (0, 0, -1)
//   into the direction of d.
// - Matrices (mat_sq_t) act on row vectors: p' = p * M, translation in row 3 (m[3][0..2]), so a
//   product a * b applies a first and then b. Memory order is m[row][column].
// - Planes are vec4_t (nx, ny, nz, d) with n . p + d = 0; helpers that build planes give unit n.
// - Quaternions are (x, y, z, w); q1 * q2 applies q2 first, then q1.
#pragma once
#include "math_types.h"

struct mat_sq_t {
  float m[4][4];

  static mat_sq_t identity();
  static mat_sq_t zero();
};
static_assert(sizeof(mat_sq_t) == 64, "mat_sq_t is sixteen floats");

struct quat_t {
  float x, y, z, w;

  static quat_t identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

  // Rotation by `degrees` about `axis` (need not be unit; a zero axis gives the identity).
  void set(const vec_t& axis, float degrees);
  // Rotation that turns forward (0, 0, -1) into the direction `dir` (yaw and pitch, no roll).
  void set_cartes(const vec_t& dir);
  // Rotation of an angle triple in degrees (see the banner).
  void set_ypr(const vec_t& angles);
  void normalize();
  // True when the quaternion is (close to) the identity rotation: |x|, |y|, |z| all <= 1e-6.
  bool is_zero() const;
  // Rotation matrix, its inverse (the transpose), or both.
  void get_matrix(mat_sq_t& out) const;
  void get_imatrix(mat_sq_t& out) const;
  void get_matrix_pair(mat_sq_t& out, mat_sq_t& out_inverse) const;
  // Angle triple in degrees (x pitch, y yaw, z roll) of this rotation.
  vec_t get_ypr() const;
  // The rotation d with d * (*this) == to: what still has to be turned to get from here to `to`.
  quat_t get_delta(const quat_t& to) const;
  quat_t conjugate() const { return {-x, -y, -z, w}; }
  // Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc.
  static quat_t slerp(const quat_t& a, const quat_t& b, float t);
};
static_assert(sizeof(quat_t) == 16, "quat_t is four floats");

quat_t operator*(const quat_t& a, const quat_t& b);
// A vector turned by the quaternion.
vec_t quat_rotate(const quat_t& q, const vec_t& v);
// q = rotation by `degrees` about `axis`; the same as q.set(axis, degrees).
void quat_set_axis_angle(quat_t& q, const vec_t& axis, float degrees);
// The rotation matrix of a unit quaternion (quat_t::get_matrix), the rest of the matrix the
// identity: the column-vector rotation stored transposed for row vectors. Inline, so that the
// host's engine library, which does not link the shared classes, turns quaternions the same way.
inline mat_sq_t quat_rotation_matrix(const quat_t& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  mat_sq_t r{};
  r.m[0][0] = 1.0f - 2.0f * (yy + zz);
  r.m[1][0] = 2.0f * (xy - wz);
  r.m[2][0] = 2.0f * (xz + wy);
  r.m[0][1] = 2.0f * (xy + wz);
  r.m[1][1] = 1.0f - 2.0f * (xx + zz);
  r.m[2][1] = 2.0f * (yz - wx);
  r.m[0][2] = 2.0f * (xz - wy);
  r.m[1][2] = 2.0f * (yz + wx);
  r.m[2][2] = 1.0f - 2.0f * (xx + yy);
  r.m[3][3] = 1.0f;
  return r;
}

// A transform and its inverse, kept together. The operations combine on the local side, as a
// matrix stack does: identity, translate(p), rotate(a) gives the transform that first rotates a
// point by a and then moves it to p. mult_i combines on the outer side (applied after).
struct axial_t {
  mat_sq_t m;    // local -> parent
  mat_sq_t inv;  // parent -> local

  void identity();
  void translate(const vec_t& v);
  void rotate(const vec_t& degrees);
  void qrotate(const quat_t& q);
  void scale(const vec_t& s);
  // Replaces the transform by the one whose local x, y, z axes are the given vectors (no
  // translation); the inverse is computed in general, so the axes need not be orthonormal.
  void set(const vec_t& axis_x, const vec_t& axis_y, const vec_t& axis_z);
  // Combines a transform given with its inverse: applied before the current one.
  void mult(const mat_sq_t& matrix, const mat_sq_t& inverse);
  // Combines a transform given with its inverse: applied after the current one.
  void mult_i(const mat_sq_t& matrix, const mat_sq_t& inverse);
};
static_assert(sizeof(axial_t) == 128, "axial_t is a matrix and its inverse");

// Matrix builders.
mat_sq_t matrix_set_rotate(const vec_t& degrees);
void matrix_pair_set_rotate(const vec_t& degrees, mat_sq_t& out, mat_sq_t& out_inverse);
mat_sq_t matrix_set_quat(const quat_t& q);
mat_sq_t matrix_set_translate(const vec_t& v);
// Reflection in the plane n . p + offset = 0 (n need not be unit; a zero n gives the identity).
mat_sq_t matrix_set_mirror(const vec_t& normal, float offset = 0.0f);
// General inverse; false (and out = identity) for a singular matrix.
bool matrix_invert(const mat_sq_t& a, mat_sq_t& out);

// Products: a * b applies a first, then b. _no is the full 4x4 product; _lo is the product of two
// affine matrices (last columns taken as (0, 0, 0, 1)) and gives the same result for them.
mat_sq_t mult_matrix_matrix_no(const mat_sq_t& a, const mat_sq_t& b);
mat_sq_t mult_matrix_matrix_lo(const mat_sq_t& a, const mat_sq_t& b);

// A point through the full matrix (divided by w when w is neither 0 nor 1).
vec_t mult_point_matrix(const mat_sq_t& m, const vec_t& p);
// A direction through the linear part only (no translation, no normalisation).
vec_t mult_normal_matrix(const mat_sq_t& m, const vec_t& v);
// The image of the origin (the translation row).
vec_t mult_zero_matrix(const mat_sq_t& m);
// Arrays: `count` points (normals) through the affine part of m. Strides are in bytes (a plain
// vec_t array has 12); src and dst may be the same array.
void mult_point_matrix_fast(const mat_sq_t& m, const vec_t* src, vec_t* dst, int count,
                            int src_stride = 12, int dst_stride = 12);
void mult_normal_matrix_fast(const mat_sq_t& m, const vec_t* src, vec_t* dst, int count,
                             int src_stride = 12, int dst_stride = 12);

// A vector turned by an angle triple in degrees, or by a quaternion. point_rotate is the same
// rotation applied to a point about the origin.
vec_t normal_rotate(const vec_t& v, const vec_t& degrees);
vec_t normal_rotate(const vec_t& v, const quat_t& q);
vec_t point_rotate(const vec_t& p, const vec_t& degrees);

// Angle triple in degrees (x pitch, y yaw, z roll = 0) of a direction; (0, 0, 0) for a zero
// vector and for forward (0, 0, -1).
vec_t cartes_2_ypr(const vec_t& dir);

// Planes.
// The plane of a transformed by an affine matrix (points transform as p * m); the normal stays
// unit.
vec4_t transform_plane(const mat_sq_t& m, const vec4_t& plane);
// Whether a point lies on the front side of the plane (a, b, c, d) or on it: a x + b y + c z + d
// >= 0.
bool point_right(const vec_t& point, const float* plane);
// The plane moved by `offset`.
vec4_t translate_plane(const vec4_t& plane, const vec_t& offset);
// Plane through a, b, c with unit normal (b - a) x (c - a): for points listed counter-clockwise as
// seen from the front, the normal faces the front. False (plane = 0) when the normal's length is
// <= tolerance (a degenerate triangle).
bool points_compute_equation(vec4_t& plane, const vec_t& a, const vec_t& b, const vec_t& c,
                             float tolerance = 0.0f);
// The unit normal (b - a) x (c - a), or zero for a degenerate triangle.
vec_t points_compute_normal(const vec_t& a, const vec_t& b, const vec_t& c);
// Plane through `point` with the given normal, used as given (pass a unit normal for a unit plane).
vec4_t construct_equation(const vec_t& point, const vec_t& normal);
// Plane through `point` with the unit normal of u x v (zero plane when u x v is zero).
vec4_t compute_equation(const vec_t& point, const vec_t& u, const vec_t& v);
// The two axes to keep when projecting onto the plane of `normal`: the dominant axis (largest
// absolute component; ties go to the earlier axis) is dropped. Returns the dropped axis; axis0 <
// axis1 are the kept ones.
int axis_importance(const vec_t& normal, int& axis0, int& axis1);
// Whether p lies inside triangle a, b, c (either winding, edges included) in the plane of the two
// given axes (0 x, 1 y, 2 z).
bool point_inside_triangle(const vec_t& p, const vec_t& a, const vec_t& b, const vec_t& c,
                           int axis0, int axis1);

// Projections: v without its part along the plane normal n; v's part along the direction d.
vec_t project_vector(const vec_t& v, const vec_t& n);
vec_t project_vector2vector(const vec_t& v, const vec_t& d);

// Cubic Bezier through pa, pa + ca, pb - cb, pb at t in [0, 1]: the point and its derivative
// (d point / dt; at t = 0 it is 3 ca, at t = 1 it is 3 cb). Callers that hold node directions pass
// them scaled by a third of the length between the nodes.
void smooth_curve(const vec_t& pa, const vec_t& ca, const vec_t& pb, const vec_t& cb, float t,
                  vec_t& out_point, vec_t& out_tangent);
