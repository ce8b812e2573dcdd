// Frustum culling against the current view record and camera (gfx_view.cpp). The camera matrix
// (the second matrix of gfx_camera_load) takes world points to camera space, where the camera
// looks along -z with y up. A perspective view is bounded by znear and zfar and by its field of
// view: `fov` is horizontal, the vertical half-angle follows from the aspect (the view's own, or
// the viewport's width over height). An orthographic view is bounded by its window rectangle
// in camera x and y and by znear and zfar. Host-internal (gfx_lines.cpp, gfx_render.cpp, tests).
#pragma once
#include "engine/gfx.h"
#include "engine/math.h"

namespace host {

// True when a sphere (world centre, radius in cm) meets the frustum of the view and camera.
bool frustum_sphere_visible(const gfx_view_t& view, const mat_sq_t& camera, const vec_t& centre,
                            float radius);
// True when an axis-aligned box (world minimum and maximum corners) meets the frustum: it is
// culled only when all eight corners lie outside one plane.
bool frustum_box_visible(const gfx_view_t& view, const mat_sq_t& camera, const vec_t& lo,
                         const vec_t& hi);
// The same with the current view and camera. Until a camera was loaded (gfx_camera_load since the
// last reset) nothing is culled: drawing without a camera, as unit tests of debug drawings do,
// sees every sphere and box.
bool gfx_camera_loaded();  // gfx_view.cpp
bool frustum_sphere_visible(const vec_t& centre, float radius);
bool frustum_box_visible(const vec_t& lo, const vec_t& hi);

}  // namespace host
