// Winged-edge polyhedron: faces, edges with their Voronoi planes, vertices with their edge links.
#include "physics/polyhedron.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/vclip_local.h"

namespace {
// Builds the winged-edge record graph of a closed convex solid from index lists, then derives its
// planes. add_faces turns each face's corner list into edges through get_edge, which shares one
// record between the two faces meeting there and hangs it on both end vertices. compute_planes
// then checks the finished graph and fills in face planes first, edge planes second. Records point
// at one another and at the caller's vertex array, so they live in deques, whose elements keep
// their address as more are appended.
constexpr eng::log_t logger{"cd_polyhedron_t"};
}  // namespace

using namespace vclip_math;

cd_polyhedron_t::cd_polyhedron_t() = default;

cd_polyhedron_t::~cd_polyhedron_t() { clear(); }

void cd_polyhedron_t::clear() {
  for (auto& face : faces_) face.edges.clear();
  faces_.clear();
  edges_.clear();
  vertices_.clear();
  links_.clear();
  // These are raw pointers into vertices_, so they have to go with it; find_vertex would otherwise
  // return destroyed records.
  by_index_.clear();
  vertices_array_ = nullptr;
  ready_ = false;
  // Reset only here: once a badly wound face has been added, compute_planes keeps refusing until
  // the polyhedron is cleared and rebuilt.
  inconsistent_ = false;
}

// Creates vertex records on first use, one per array index. Two indices holding equal positions
// stay separate vertices, so faces using different ones do not share an edge there.
cd_poly_vertex_t* cd_polyhedron_t::find_vertex(int32_t index) {
  if (static_cast<size_t>(index) >= by_index_.size())
    by_index_.resize(static_cast<size_t>(index) + 1, nullptr);
  cd_poly_vertex_t*& slot = by_index_[static_cast<size_t>(index)];
  if (!slot) {
    cd_poly_vertex_t& vertex = vertices_.emplace_back();
    vertex.type = cd_feature_vertex;
    vertex.position = vertices_array_ + index;
    vertex.links = nullptr;
    vertex.link_count = 0;
    slot = &vertex;
  }
  return slot;
}

// For faces (0,1,2) and (0,2,3), the first creates edge 2-0 as its face B; the second asks for
// 0-2, matches it reversed and becomes face A.
cd_poly_edge_t* cd_polyhedron_t::get_edge(int32_t a, int32_t b, cd_poly_face_t* face) {
  cd_poly_vertex_t* va = find_vertex(a);
  cd_poly_vertex_t* vb = find_vertex(b);
  // Every edge between the two vertices is among the links of either of them.
  for (cd_poly_edge_link_t* link = va->links; link; link = link->next) {
    cd_poly_edge_t* edge = link->edge;
    if (edge->tail == va && edge->head == vb) {
      // Met again in its own direction: a face wound against its neighbours.
      if (edge->face_b) inconsistent_ = true;
      edge->face_b = face;
      return edge;
    }
    if (edge->tail == vb && edge->head == va) {
      if (edge->face_a) inconsistent_ = true;
      edge->face_a = face;
      return edge;
    }
  }
  cd_poly_edge_t& edge = edges_.emplace_back();
  edge = {};
  edge.type = cd_feature_edge;
  edge.tail = va;
  edge.head = vb;
  edge.face_a = nullptr;
  edge.face_b = face;
  // Links hold the address of a plane inside the edge record, so compute_planes can fill or
  // refresh the planes without touching the links.
  cd_poly_edge_link_t& tail_link = links_.emplace_back();
  tail_link = {&edge.tail_plane, &edge, va->links};
  va->links = &tail_link;
  ++va->link_count;
  cd_poly_edge_link_t& head_link = links_.emplace_back();
  head_link = {&edge.head_plane, &edge, vb->links};
  vb->links = &head_link;
  ++vb->link_count;
  return &edge;
}

bool cd_polyhedron_t::add_faces(const int32_t* indices, int per_face, int face_count) {
  if (!vertices_array_ || !indices || per_face < 3 || per_face > 0xffff || face_count < 0) {
    logger.error("error: cannot add %d faces of %d vertices (vertex array %s)", face_count,
                 per_face, vertices_array_ ? "set" : "missing");
    return false;
  }
  // All indices are checked before any record is made, so a refused call leaves the polyhedron as
  // it was.
  for (int i = 0; i < per_face * face_count; ++i) {
    if (indices[i] < 0) {
      logger.error("error: negative vertex index %d in face %d", indices[i], i / per_face);
      return false;
    }
  }
  ready_ = false;
  for (int k = 0; k < face_count; ++k) {
    const int32_t* face_indices = indices + k * per_face;
    cd_poly_face_t& face = faces_.emplace_back();
    face.type = cd_feature_face;
    face.vertex_count = static_cast<uint16_t>(per_face);
    face.plane = {0.0f, 0.0f, 0.0f, 0.0f};
    face.edges.reserve(static_cast<size_t>(per_face));
    for (int j = 0; j < per_face; ++j) {
      int32_t a = face_indices[j];
      int32_t b = face_indices[(j + 1) % per_face];
      cd_poly_edge_t* edge = get_edge(a, b, &face);
      // The face that created the edge (or meets it tail to head) is its face B.
      const vec4_t* side = edge->face_b == &face ? &edge->side_b : &edge->side_a;
      face.edges.push_back({side, edge, j});
    }
  }
  return true;
}

bool cd_polyhedron_t::compute_planes() {
  ready_ = false;
  if (faces_.empty()) {
    logger.error("error: no faces to compute planes for");
    return false;
  }
  if (inconsistent_) {
    logger.error(
        "error: faces are not wound consistently (an edge runs twice the same "
        "way)");
    return false;
  }
  for (const auto& edge : edges_) {
    if (!edge.face_a || !edge.face_b) {
      logger.error("error: edge %d-%d has only one face; the polyhedron is not closed",
                   vertex_index(edge.tail), vertex_index(edge.head));
      return false;
    }
  }
  for (auto& face : faces_) {
    int n = face.vertex_count;
    // Picks three corners spread around the face: 4 vertices give k = 1 and corners 0, 2, 1; 8
    // give k = 3 and corners 0, 6, 3. Taking 2k before k reverses the clockwise listing, for an
    // outward normal.
    int k = static_cast<int>(std::lround(n * 0.33333334f));
    // The vertex where the face's edge at this position starts: face B runs the edge from its
    // tail, face A from its head.
    auto corner = [&](int position) {
      const cd_poly_edge_t* edge = face.edges[static_cast<size_t>(position)].edge;
      return *(edge->face_b == &face ? edge->tail : edge->head)->position;
    };
    face.plane = plane_of_points(corner(0), corner(2 * k), corner(k));
  }
  // Needs the face planes finished above, and both face pointers, which the closedness check
  // guarantees.
  for (auto& edge : edges_) {
    const vec_t& tail = *edge.tail->position;
    const vec_t& head = *edge.head->position;
    edge.direction = head - tail;
    edge.unit = vec_normalise(edge.direction);
    edge.tail_plane = plane_through(tail, edge.unit);
    edge.head_plane = plane_through(head, -edge.unit);
    edge.side_a = plane_spanned(tail, edge.unit, plane_normal(edge.face_a->plane));
    // The factors swap against side A because face A runs the edge backwards, so each side plane
    // is oriented alike relative to its own face.
    edge.side_b = plane_spanned(tail, plane_normal(edge.face_b->plane), edge.unit);
  }
  ready_ = true;
  return true;
}
