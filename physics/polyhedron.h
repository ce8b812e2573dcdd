// Winged-edge description of a closed convex polyhedron for the V-Clip closest-feature walk.
//
// A polyhedron refers to a vertex array that stays its caller's (the box keeps its corners in
// it, the vehicles their own tables); faces index into that array and are listed clockwise as
// seen from outside the solid. Every feature record starts with its feature type, so a feature
// reference (cd_poly_feature_t*) can be dispatched on without knowing the record.
//
// Life: empty -> set_vertices -> add_faces (once or more) -> compute_planes -> read by V-Clip.
// compute_planes refuses (false, log line) a face set that is not closed and consistently
// wound; V-Clip refuses a polyhedron whose planes are not ready. Record addresses stay valid
// until clear(), so feature references kept between queries remain usable while the shape only
// has its planes recomputed.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/math_types.h"

enum : uint32_t { cd_feature_vertex = 1, cd_feature_edge = 2, cd_feature_face = 3 };

// Common head of every feature record.
struct cd_poly_feature_t {
  uint32_t type;
};

struct cd_poly_edge_t;
struct cd_poly_face_t;

// One incident edge of a vertex with the plane of that edge at this vertex (the edge's tail
// plane when the vertex is its tail, else its head plane). Links of a vertex form a chain,
// newest first.
struct cd_poly_edge_link_t {
  const vec4_t* plane;
  cd_poly_edge_t* edge;
  cd_poly_edge_link_t* next;
};

struct cd_poly_vertex_t : cd_poly_feature_t {
  const vec_t* position;  // inside the caller's vertex array
  cd_poly_edge_link_t* links;
  int32_t link_count;
};

// Planes hold a unit normal (x, y, z) and an offset (w): signed distance = n . p + w.
struct cd_poly_edge_t : cd_poly_feature_t {
  cd_poly_vertex_t* tail;
  cd_poly_vertex_t* head;
  cd_poly_face_t* face_a;  // the face in which the edge runs head to tail
  cd_poly_face_t* face_b;  // the face in which it runs tail to head (the one that created it)
  vec4_t tail_plane;       // through the tail, normal along the unit direction
  vec4_t head_plane;       // through the head, normal against it
  vec4_t side_a;           // through the tail, normal along unit direction x face A normal
  vec4_t side_b;           // through the tail, normal along face B normal x unit direction
  vec_t direction;         // head - tail
  vec_t unit;              // direction normalised (the direction itself when its length is 0)
};

// One edge of a face in face order, with that edge's side plane belonging to this face.
struct cd_poly_face_edge_t {
  const vec4_t* side_plane;
  cd_poly_edge_t* edge;
  int32_t position;
};

struct cd_poly_face_t : cd_poly_feature_t {
  uint16_t vertex_count;
  vec4_t plane;  // unit outward normal and offset
  std::vector<cd_poly_face_edge_t> edges;
};

class cd_polyhedron_t {
 public:
  cd_polyhedron_t();
  ~cd_polyhedron_t();
  cd_polyhedron_t(const cd_polyhedron_t&) = delete;
  cd_polyhedron_t& operator=(const cd_polyhedron_t&) = delete;

  // Removes every record and forgets the vertex array.
  void clear();
  // The array that the following faces index into.
  void set_vertices(const vec_t* array) { vertices_array_ = array; }
  const vec_t* get_vertices() const { return vertices_array_; }
  // Adds face_count faces of per_face vertices; face k uses indices[k * per_face ...]. Faces
  // with fewer than 3 vertices, negative indices or without a vertex array are refused with a
  // log line (nothing is added). Returns whether the faces were added.
  bool add_faces(const int32_t* indices, int per_face, int face_count);
  // Face and edge planes from the current vertex positions. Refuses (false, log line, the
  // polyhedron stays unusable for V-Clip) when an edge lacks one of its two faces or was met
  // twice in the same direction.
  bool compute_planes();
  // The edge from index a to index b for the given face (created when new), used by add_faces.
  cd_poly_edge_t* get_edge(int32_t a, int32_t b, cd_poly_face_t* face);

  // True after a successful compute_planes with at least one face and no change since.
  bool ready() const { return ready_; }
  const cd_poly_vertex_t* first_vertex() const {
    return vertices_.empty() ? nullptr : &vertices_.front();
  }
  const cd_poly_face_t* first_face() const { return faces_.empty() ? nullptr : &faces_.front(); }
  const std::deque<cd_poly_vertex_t>& vertices() const { return vertices_; }
  const std::deque<cd_poly_edge_t>& edges() const { return edges_; }
  const std::deque<cd_poly_face_t>& faces() const { return faces_; }
  // Index of a vertex record in the caller's array.
  int32_t vertex_index(const cd_poly_vertex_t* vertex) const {
    return static_cast<int32_t>(vertex->position - vertices_array_);
  }

 private:
  cd_poly_vertex_t* find_vertex(int32_t index);

  std::deque<cd_poly_vertex_t> vertices_;
  std::deque<cd_poly_edge_t> edges_;
  std::deque<cd_poly_face_t> faces_;
  std::deque<cd_poly_edge_link_t> links_;
  std::vector<cd_poly_vertex_t*> by_index_;  // vertex record of each array index, or null
  const vec_t* vertices_array_ = nullptr;
  bool ready_ = false;
  bool inconsistent_ = false;  // an edge was met twice in the same direction
};
