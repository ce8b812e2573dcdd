// The drawing side of a captured frame, for the host's submission calls (gfx_proto.cpp,
// gfx_lines.cpp, the model library's draws, the 3-D windows of the shared library).
//
// A frame is captured when a screen capture is pending or a picture was requested
// (gfx_picture.h) at its gfx_begin_frame. While it runs, every submission is copied here at the
// moment it is made (its geometry, the model matrix, the view record and the camera; of a model's
// part, whose arrays stay put, only its lit colours and a hold on the arrays), and gfx_end_frame
// draws the copies (gfx_gl.cpp). Other frames copy nothing.
//
// Colours: the vertex colours of descriptors, draw records and sprites are packed 0xAABBGGRR
// (red lowest, render.h), and so is the clear colour of gfx_swap_clear; colours of lines, model
// draws, 3-D windows and shader records are 0xAARRGGBB. Everything here takes and keeps 0xAARRGGBB;
// `abgr_to_argb` converts.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/gfx.h"
#include "engine/math.h"
#include "engine/render.h"

namespace host {

// True between the gfx_begin_frame and gfx_end_frame of a captured frame.
bool render_capturing();

inline uint32_t abgr_to_argb(uint32_t c) {
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
// The same swap of red and blue, the other way.
inline uint32_t argb_to_abgr(uint32_t c) { return abgr_to_argb(c); }

// --- shader looks ----------------------------------------------------------------------------
// How a shader colours what it draws: its texture when that file is in the data tree (decoded
// when the frame is drawn), else its colour. `lit` is the record's normals flag (1: the sun lights
// the geometry through its normals; 0: the vertex colours light it).
struct shader_look {
  std::string texture;  // virtual path of the texture, "" for none
  uint32_t colour = 0xFFFFFFFFu;
  bool lit = false;
  bool adds_light = false;  // blend "light": drawn as light added to what lies under it
};
// The colour of a shader whose record names none: from a hash of its name (case ignored),
// opaque, neither very dark nor very bright.
uint32_t shader_hash_colour(const char* name);
// Reads a ".shd" file as the shader kind loads it (a missing file gives the fallback record);
// installed by the shared library, which owns the shader kind.
using shader_reader_fn = bool (*)(const char* path, r_shader_t& out);
void set_shader_reader(shader_reader_fn reader);
// The look of a shader item (null: no shader, white and unlit) or of a shader named by path ("":
// none). A loaded record is read as it is; otherwise the file is read once per name and kept until
// render_looks_reset.
shader_look look_of(const c_item_t* shader);
shader_look look_of(const std::string& path);
void render_looks_reset();
// The look of a markup image's source: a ".png" named directly is its own texture, anything else
// the look of the shader of that path.
shader_look look_of_image(const char* src);
// True when the look's texture is in the data tree and decodes (it then replaces the colour).
bool look_textured(const shader_look& look);

// --- copies --------------------------------------------------------------------------------------
// One copied vertex as the renderer draws it: position in the item's model frame, texture
// coordinate and the final colour (0xAARRGGBB, sun light already applied).
struct draw_vertex {
  vec_t position;
  float u, v;
  uint32_t colour;
};

enum class draw_primitive { triangles, lines };

// One copied submission. Its geometry lies in the arrays of the list that holds it (draw_list).
struct draw_item {
  draw_primitive primitive = draw_primitive::triangles;
  // Its vertices: `vertex_count` from `first_vertex` of the list's; its indices: `index_count`
  // from `first_index` of the list's, counted from its first vertex (none: the vertices in order).
  uint32_t first_vertex = 0, vertex_count = 0;
  uint32_t first_index = 0, index_count = 0;
  // Or, for a mesh drawn where it lies (shared: a model's part, whose arrays the list keeps): its
  // positions, texture coordinates (two floats a vertex) and 16-bit indices there, and its vertex
  // colours (0xAARRGGBB) from `first_vertex` of the list's colours.
  const vec_t* shared_positions = nullptr;
  const float* shared_uvs = nullptr;
  const uint16_t* shared_indices = nullptr;
  mat_sq_t model{};   // model frame -> world (row vectors)
  mat_sq_t camera{};  // world -> camera (the first matrix of gfx_camera_load)
  gfx_view_t view{};
  std::string texture;  // "" for none
  bool blend = false;
  // Blended as light: the colour (its alpha already in it) brightens what lies under it, dark
  // ground most, never past white (1 - (1 - under) x (1 - colour)).
  bool adds_light = false;
  // Depth clears (gfx_clear with bit 2) made before it this frame: what a depth clear comes
  // after (a sky drawn around the camera) is drawn first and hides nothing drawn after it.
  int layer = 0;
  // Copied while the UI drew its windows (gfx_ui.h): drawn after the scene, in submission order.
  bool overlay = false;
  // Worked out when the copy is added: the box of the positions (model frame) of a perspective
  // item, and whether a vertex colour is fully transparent (its pixels are left out).
  bool has_bounds = false;
  vec_t lo{}, hi{};
  bool transparent_vertex = false;
};

// A submission made on its own, with arrays of its own (the UI's markup, lines, 3-D windows,
// the renderer's warm-up); its item's ranges are not used.
struct draw_shape {
  draw_item item;
  std::vector<draw_vertex> vertices;
  std::vector<uint32_t> indices;  // counted from the first vertex; empty: the vertices in order
};

// The copies of a frame: the items and the arrays their geometry lies in. A frame's copies
// number some thousands of items and tens of thousands of vertices; in a few arrays they cost a
// few allocations a frame, and a list that served before none. A picture drawn on its thread
// holds its list until drawn, and the list holds what its shared meshes' arrays belong to until
// then (or until it is emptied).
struct draw_list {
  std::vector<draw_item> items;
  std::vector<draw_vertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> colours;                  // of the shared meshes' vertices
  std::vector<std::shared_ptr<const void>> kept;  // what the shared meshes' arrays belong to

  // Empties the list; its memory stays for the next frame.
  void clear();
  // Room for as much as `other` holds.
  void reserve_like(const draw_list& other);
  // Adds a shape as an item (the bounds and the transparent vertex worked out as for a copy).
  void add(const draw_shape& shape);
  // The copied vertices and indices of an item (none for a shared mesh).
  std::span<const draw_vertex> vertices_of(const draw_item& item) const {
    return {vertices.data() + item.first_vertex, item.vertex_count};
  }
  std::span<const uint32_t> indices_of(const draw_item& item) const {
    return {indices.data() + item.first_index, item.index_count};
  }
};

// A mesh as a submission call has it; the arrays are read during the call only.
struct mesh_source {
  int vertex_count = 0;
  const vec_t* positions = nullptr;
  const vec_t* normals = nullptr;  // may be null; its length is the brightness
  const float* uvs = nullptr;      // `uv_stride` floats a vertex, the first two used
  int uv_stride = 2;
  const uint32_t* colours = nullptr;  // 0xAABBGGRR, one per vertex, or one for all
  bool one_colour = false;
  const uint16_t* indices = nullptr;  // null: a triangle list (a strip for four vertices)
  int index_count = 0;
  bool fan = false;    // without indices: a fan of triangles around the first vertex
  bool quads = false;  // without indices: quads, each four vertices in strip order
  // Set when the positions, texture coordinates and indices stay as they are while it is held
  // (a model's part): a copy then refers to them and copies the colours only.
  std::shared_ptr<const void> owner;
  // The box of the positions (lowest and highest corner; grow_box over them in order), when the
  // caller keeps it: not worked out again.
  const vec_t* box = nullptr;
};

// Copies a mesh under the current model matrix, view and camera. Colours: the look's (or white
// under a texture) times `tint` (0xAARRGGBB) times the vertex colours, then, when `lit` and the
// view is a perspective one, the light of `lights` (scene_lights_for) through the normals, or as
// ground facing up without normals. An index past the vertices drops the whole mesh with a log
// line naming it by `what`.
void capture_mesh(const mesh_source& mesh, const shader_look& look, uint32_t tint, bool lit,
                  bool blend, const void* lights, const std::function<std::string()>& what);
// Adds a shape made on its own (model matrix, view and camera as given by the caller, or filled
// with the current ones by `shape_here`).
void capture_shape(const draw_shape& shape);
draw_shape shape_here();
// The item being copied and the frame's arrays its geometry goes into: its vertices are those
// added to `vertices` after capture_slot gave it out, its indices are added to `indices`,
// counted from its first vertex.
struct draw_slot {
  draw_item& item;
  std::vector<draw_vertex>& vertices;
  std::vector<uint32_t>& indices;
  // The item's vertices so far.
  uint32_t vertex_count() const {
    return static_cast<uint32_t>(vertices.size()) - item.first_vertex;
  }
};
// capture_slot gives the next item of the frame with the current model matrix, view and camera,
// nothing added yet; capture_commit adds it to the frame. A slot not committed is given out again
// (emptied) by the next capture_slot. Nothing outside a captured frame.
draw_slot capture_slot();
void capture_commit();
// A depth clear in the frame under way: the items after it go into the next layer.
void capture_depth_clear();

// The camera's placement axes in world space (camera to world rows): right, up, and position.
void camera_axes(vec_t& right, vec_t& up, vec_t& position);

// The fixed sun that lights a draw without a light list (the editor, a session without an
// environment): the direction towards it (world, normalised where used), and the share of light
// that does not depend on the normal.
constexpr vec_t sun_towards{0.4f, 1.0f, 0.45f};
constexpr float sun_ambient = 0.45f;
// A colour (0xAARRGGBB) lit by the sun through a normal given in world space whose length is its
// brightness; alpha is kept.
uint32_t sun_lit(uint32_t colour, const vec_t& world_normal);

// The lights of a draw, copied from its light list when the draw is copied: a host pointer list
// (vptrlist_t) of the items the world process made with add_light, each item's memory an
// r_light_t. A light whose vector has w = 0 shines along it from afar (the sun: the vector points
// towards it); any other w places it at the vector. Colours 0..1 (a lightning flash goes above 1).
struct scene_light {
  vec_t vector{};
  bool positioned = false;
  vec_t ambient{}, diffuse{};
};
struct scene_lights {
  std::vector<scene_light> lights;
  bool given = false;  // the draw had a list with at least one light
};
scene_lights lights_of(const void* list);
// The lights of a draw in the frame under way: its own list's, or, when it has none, those of
// the last draw of the frame that had one (none yet: the fixed sun). Good until the next call.
const scene_lights& scene_lights_for(const void* list);
// A colour (0xAARRGGBB) at a point (world) with a normal (world; its length the brightness) lit
// by the lights: the sum of their ambient colours and their diffuse colours by how much the
// normal faces each, channel by channel, limited to 0..1; alpha is kept. Without lights, the
// fixed sun.
uint32_t scene_lit(uint32_t colour, const vec_t& point, const vec_t& world_normal,
                   const scene_lights& lights);
// Component-wise product of two 0xAARRGGBB colours.
uint32_t modulate(uint32_t a, uint32_t b);
// The colour's red, green and blue times its alpha, opaque (the colour of added light).
uint32_t premultiplied(uint32_t colour);

// The copies of the frame under way (or of the last captured frame until the next one begins),
// and the list that holds them with their geometry.
std::span<const draw_item> captured_items();
const draw_list& captured_list();

}  // namespace host
