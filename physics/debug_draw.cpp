// Collision debug drawing: recursive node drawing with depth colours, whole tree or around a point.
#include "physics/debug_draw.h"

#include <cmath>

#include "engine/engine_api.h"

// Draws a geometry's collision triangles as host lines by walking its bounds tree recursively.
// Both entry points fill one draw context and hand a drawing function to a shared helper, which
// pushes the query frame, picks the given node or the fetched root, and pops the frame afterwards.
// The whole-tree walk uses draw_node alone; the walk around a point prunes with its own recursion
// and passes the leaves it reaches to draw_node. The context goes by reference, so the colour
// counter runs on across the recursion.
const uint32_t cd_draw_colours[cd_draw_colour_count] = {0xff00008f, 0xff008f00, 0xff8f0000,
                                                        0xff8f8f00, 0xff008f8f, 0xff8f008f};

namespace {

constexpr float normal_length = 200.0f;
constexpr float third = 0.33333334f;

// One drawing call: its geometry, options and the colour counter.
struct draw_context_t {
  cd_geo_t* geo;
  // Depth is counted from the node the drawing starts at, which has depth 0.
  int target;
  bool boxes;
  bool normals;
  int counter;
};

void line(const vec_t& a, const vec_t& b, uint32_t colour) { eng::gfx_line_plain(&a, &b, colour); }

// Tests the sphere around the box: its radius runs from the centre to a corner, so that no part of
// the box lies outside it.
bool node_visible(const aabb_node_t* node) {
  const vec_t lo = node->box_lo();
  const vec_t hi = node->box_hi();
  const vec_t centre = (lo + hi) * 0.5f;
  return eng::gfx_sphere_visible(&centre, std::sqrt(vec_len_sq(hi - centre))) != 0;
}

void draw_box(const aabb_node_t* node, uint32_t colour) {
  float lo[cd_axes], hi[cd_axes];
  node->get_bounds(lo, hi);
  vec_t c[8];
  // Bits 0, 1 and 2 of the index pick the high bound on x, y and z: corner 5 is {hi[0], lo[1],
  // hi[2]}.
  for (int i = 0; i < 8; ++i)
    c[i] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
  // Corners differing in one bit are joined: 4 edges along each axis.
  for (int i = 0; i < 8; ++i)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) line(c[i], c[i | bit], colour);
}

void draw_node(draw_context_t& d, const aabb_node_t* node, uint32_t colour, int depth) {
  if (!node_visible(node)) return;
  if (d.boxes && depth == d.target) draw_box(node, colour);
  if (node->is_leaf()) {
    const uint32_t* ids = node->leaf_ids();
    for (uint16_t i = 0; i < node->leaf_count(); ++i) {
      cd_primitive_t pri{};
      pri.id = ids[i];
      pri.flags = cd_pri_vertices | cd_pri_plane;
      d.geo->get_primitive(&pri, true);
      if ((pri.flags & (cd_pri_vertices | cd_pri_plane)) != (cd_pri_vertices | cd_pri_plane) ||
          pri.vertex_count < 3)
        continue;
      const vec_t& a = *pri.vertices[0];
      const vec_t& b = *pri.vertices[1];
      const vec_t& c = *pri.vertices[2];
      line(a, b, colour);
      line(b, c, colour);
      line(c, a, colour);
      if (d.normals) {
        const vec_t centroid = (a + b + c) * third;
        line(centroid, centroid + vec_t{pri.plane.x, pri.plane.y, pri.plane.z} * normal_length,
             colour);
      }
    }
    return;
  }
  uint32_t left = colour, right = colour;
  // Two colours are taken per parent just above the target depth, and everything deeper inherits
  // them: the first such parent hands out entries 0 and 1, the next 2 and 3, the fourth 0 and 1
  // again. Parents that are not visible take none.
  if (depth == d.target - 1) {
    left = cd_draw_colours[d.counter];
    right = cd_draw_colours[(d.counter + 1) % cd_draw_colour_count];
    d.counter = (d.counter + 2) % cd_draw_colour_count;
  }
  draw_node(d, node->left_child(), left, depth + 1);
  draw_node(d, node->right_child(), right, depth + 1);
}

void draw_box_node(draw_context_t& d, const float* qmin, const float* qmax, const aabb_node_t* node,
                   int depth) {
  // A node that misses the cube ends its whole branch, so the descent relies on a parent's bounds
  // enclosing those of its children.
  if (!node_visible(node) || !node->overlaps(qmin, qmax)) return;
  if (!node->is_leaf()) {
    draw_box_node(d, qmin, qmax, node->left_child(), depth + 1);
    draw_box_node(d, qmin, qmax, node->right_child(), depth + 1);
    return;
  }
  draw_node(d, node, cd_draw_colours[d.counter], depth);
}

// Pushes the geometry's query frame (refreshed when it moved) and draws from the node or the root.
template <typename F>
void with_frame_and_tree(cd_geo_t* geo, const aabb_node_t* node, F&& draw) {
  if (geo->moved) {
    geo->update_query_frame();
    geo->moved = 0;
  }
  eng::gfx_push_mult(&geo->query_frame.m, &geo->query_frame.inv);
  if (node) {
    draw(node);
  } else {
    void* cookie = nullptr;
    if (const aabb_node_t* root = geo->get_tree(&cookie)) {
      draw(root);
      geo->release_tree(&cookie);
    }
  }
  eng::gfx_pop();
}

}  // namespace

void cd_geo_draw_tree(cd_geo_t* geo, const aabb_node_t* node, int target_depth, bool boxes,
                      bool normals) {
  if (!geo) return;
  draw_context_t d{geo, target_depth, boxes, normals, 0};
  with_frame_and_tree(geo, node,
                      [&](const aabb_node_t* from) { draw_node(d, from, cd_draw_colours[0], 0); });
}

void cd_geo_draw_tree_box(cd_geo_t* geo, const vec_t& centre, float half, const aabb_node_t* node,
                          int target_depth, bool boxes, bool normals) {
  if (!geo) return;
  float c[cd_axes], p[cd_axes], qmin[cd_axes], qmax[cd_axes];
  cd_point_axes(centre, c);
  cd_point_axes(geo->position(), p);
  for (int a = 0; a < cd_axes; ++a) {
    // The cube is brought into the geometry's frame by subtraction alone: centre 100, half 10 and
    // position 70 give 20 to 40 on that axis.
    qmin[a] = c[a] - half - p[a];
    qmax[a] = c[a] + half - p[a];
  }
  draw_context_t d{geo, target_depth, boxes, normals, 0};
  with_frame_and_tree(geo, node,
                      [&](const aabb_node_t* from) { draw_box_node(d, qmin, qmax, from, 0); });
}
