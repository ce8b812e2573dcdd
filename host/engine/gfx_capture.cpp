// Copies of a captured frame's submissions, shader looks, the sun, and the pictures of drawn
// frames (gfx_capture.h, gfx_picture.h).
#include "host/engine/gfx_capture.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/containers.h"
#include "engine/light.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/gfx_ui.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"

namespace host {
namespace {

struct capture_state {
  bool capturing = false;
  bool requested = false;         // a picture of the next frame (request_picture)
  bool window_requested = false;  // the next frame drawn into the window (request_window_frame)
  bool read_back = false;         // the frame under way gives a picture
  bool capture_pending = false;   // for the module's screen capture, which takes it at once
  picture_done_fn done;           // the requested picture goes there (request_picture_for)
  draw_list list;  // the frame's copies, and at its end the slot given out last when not committed
  bool open = false;       // the last item of the list is a slot given out, not committed
  int layer = 0;           // depth clears so far this frame
  bool overlay = false;    // copies are the UI's (gfx_ui.h)
  bool have_view = false;  // a perspective submission was copied this frame
  gfx_view_t view{};
  mat_sq_t camera{};
  frame_picture picture;
  bool have_picture = false;
  // The lights of the last draw of this frame that came with a light list: a lit draw without a
  // list of its own (a road arrow, a decal) is lit as the scene around it.
  scene_lights scene;
  scene_lights found;  // a draw's own list, read into memory that serves again
};

capture_state& state() {
  static capture_state s;
  return s;
}

struct look_state {
  shader_reader_fn reader = nullptr;
  std::unordered_map<std::string, shader_look> by_name;
};

look_state& looks() {
  static look_state s;
  return s;
}

mat_sq_t current_camera() {
  mat_sq_t m;
  std::memcpy(&m, gfx_camera_inverse(), sizeof m);
  return m;
}

uint8_t channel_of(uint32_t c, int shift) { return static_cast<uint8_t>(c >> shift); }

uint32_t pack(float a, float r, float g, float b) {
  auto byte = [](float v) {
    const float c = std::clamp(v, 0.0f, 255.0f);
    return static_cast<uint32_t>(c + 0.5f);
  };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

shader_look look_from_record(const r_shader_t& r) {
  shader_look look;
  look.texture = r.texture;
  look.colour = r.colour;
  look.lit = r.normals != 0;
  look.adds_light = r.blend == r_shader_blend_light;
  return look;
}

// The model matrix's linear part applied to a direction (row vectors).
vec_t turn(const mat_sq_t& m, const vec_t& n) {
  return {n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
          n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
          n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
}

}  // namespace

bool render_capturing() { return state().capturing; }

// --- looks -----------------------------------------------------------------------------------

uint32_t shader_hash_colour(const char* name) {
  // FNV-1a over the lower-case name; each channel lands in 48 .. 207.
  uint32_t h = 2166136261u;
  for (const char* p = name ? name : ""; *p; ++p) {
    h ^= static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(*p)));
    h *= 16777619u;
  }
  const uint32_t r = 48 + (h & 0xFF) * 160 / 256, g = 48 + ((h >> 8) & 0xFF) * 160 / 256,
                 b = 48 + ((h >> 16) & 0xFF) * 160 / 256;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void set_shader_reader(shader_reader_fn reader) { looks().reader = reader; }

shader_look look_of(const c_item_t* shader) {
  if (!shader) return {};
  if (const auto* record = static_cast<const r_shader_t*>(cache_loaded_object(shader, ".shd")))
    return look_from_record(*record);
  return look_of(std::string(shader->name ? shader->name : ""));
}

shader_look look_of(const std::string& path) {
  if (path.empty()) return {};
  if (c_item_t* item = cache_find(path.c_str()))
    if (const auto* record = static_cast<const r_shader_t*>(cache_loaded_object(item, ".shd")))
      return look_from_record(*record);
  auto& l = looks();
  auto found = l.by_name.find(path);
  if (found != l.by_name.end()) return found->second;
  shader_look look;
  r_shader_t record{};
  if (l.reader && l.reader(path.c_str(), record)) {
    look = look_from_record(record);
  } else {
    look.colour = shader_hash_colour(path.c_str());
    look.lit = true;
  }
  l.by_name.emplace(path, look);
  return look;
}

shader_look look_of_image(const char* src) {
  const size_t n = src ? std::strlen(src) : 0;
  if (n >= 4 && strcasecmp(src + n - 4, ".png") == 0) {
    shader_look look;
    look.texture = src;
    return look;
  }
  return look_of(std::string(src ? src : ""));
}

bool look_textured(const shader_look& look) {
  return !look.texture.empty() && texture_of(look.texture) != nullptr;
}

void render_looks_reset() {
  looks().by_name.clear();
  textures_reset();
  gl_forget_textures();
}

// --- colours and the sun ---------------------------------------------------------------------

uint32_t premultiplied(uint32_t c) {
  const uint32_t a = channel_of(c, 24);
  return 0xFF000000u | ((channel_of(c, 16) * a + 127) / 255) << 16 |
         ((channel_of(c, 8) * a + 127) / 255) << 8 | (channel_of(c, 0) * a + 127) / 255;
}

uint32_t modulate(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t product = channel_of(a, shift) * channel_of(b, shift);
    out |= ((product + 127) / 255) << shift;
  }
  return out;
}

uint32_t sun_lit(uint32_t colour, const vec_t& world_normal) {
  const float brightness = std::sqrt(vec_len_sq(world_normal));
  if (!(brightness > 0.0f) || !std::isfinite(brightness)) return colour & 0xFF000000u;
  const float sun_len = std::sqrt(vec_len_sq(sun_towards));
  const float facing = std::max(0.0f, vec_dot(world_normal, sun_towards) / (brightness * sun_len));
  const float light = std::min(1.0f, (sun_ambient + (1.0f - sun_ambient) * facing) * brightness);
  return pack(channel_of(colour, 24), channel_of(colour, 16) * light, channel_of(colour, 8) * light,
              channel_of(colour, 0) * light);
}

namespace {
// The lights of a list into `out`, whose memory serves again.
void lights_into(const void* list, scene_lights& out) {
  out.lights.clear();
  out.given = false;
  const auto* lights = static_cast<const vptrlist_t*>(list);
  if (!lights) return;
  // A list is walked no further than it can hold lights: a broken one ends the walk.
  int left = lights->count;
  for (const vptrlist_t::node_t* n = lights->head; n && left > 0; n = n->next, --left) {
    const auto* item = static_cast<const c_item_t*>(n->data);
    if (!item || !cache_contains(item) || !item->object) continue;
    const auto* r = static_cast<const r_light_t*>(item->object);
    scene_light l;
    l.vector = {r->vector[0], r->vector[1], r->vector[2]};
    l.positioned = r->vector[3] != 0.0f;
    l.ambient = {r->ambient[0], r->ambient[1], r->ambient[2]};
    l.diffuse = {r->diffuse[0], r->diffuse[1], r->diffuse[2]};
    const bool usable = std::isfinite(l.vector.x) && std::isfinite(l.vector.y) &&
                        std::isfinite(l.vector.z) && std::isfinite(vec_len_sq(l.ambient)) &&
                        std::isfinite(vec_len_sq(l.diffuse));
    if (usable) out.lights.push_back(l);
  }
  out.given = !out.lights.empty();
}
}  // namespace

scene_lights lights_of(const void* list) {
  scene_lights out;
  lights_into(list, out);
  return out;
}

uint32_t scene_lit(uint32_t colour, const vec_t& point, const vec_t& world_normal,
                   const scene_lights& lights) {
  if (!lights.given) return sun_lit(colour, world_normal);
  const float brightness = std::sqrt(vec_len_sq(world_normal));
  if (!(brightness > 0.0f) || !std::isfinite(brightness)) return colour & 0xFF000000u;
  const vec_t n = world_normal * (1.0f / brightness);
  vec_t light{};
  for (const scene_light& l : lights.lights) {
    const vec_t towards = l.positioned ? l.vector - point : l.vector;
    const float length = std::sqrt(vec_len_sq(towards));
    const float facing = length > 0.0f ? std::max(0.0f, vec_dot(n, towards) / length) : 0.0f;
    light = light + l.ambient + l.diffuse * facing;
  }
  const auto channel = [brightness](float v) { return std::clamp(v * brightness, 0.0f, 1.0f); };
  return pack(channel_of(colour, 24), channel_of(colour, 16) * channel(light.x),
              channel_of(colour, 8) * channel(light.y), channel_of(colour, 0) * channel(light.z));
}

void camera_axes(vec_t& right, vec_t& up, vec_t& position) {
  const float* p = gfx_camera_world();
  right = {p[0], p[1], p[2]};
  up = {p[4], p[5], p[6]};
  position = {p[12], p[13], p[14]};
}

// --- copies ----------------------------------------------------------------------------------

namespace {
// Works out an item's bounds (a perspective one's; `box` when known) and whether a vertex is
// fully transparent.
void finish_item(draw_item& item, const draw_list& list, const vec_t* box = nullptr) {
  bool empty = true;
  bool transparent = false;
  const bool bounded = !item.view.ortho;
  if (item.shared_positions && box) {
    const uint32_t* colours = list.colours.data() + item.first_vertex;
    for (uint32_t i = 0; i < item.vertex_count; ++i)
      transparent = transparent || (colours[i] >> 24) == 0;
    if (bounded && item.vertex_count > 0) {
      item.lo = box[0];
      item.hi = box[1];
      empty = false;
    }
  } else if (item.shared_positions) {
    const uint32_t* colours = list.colours.data() + item.first_vertex;
    for (uint32_t i = 0; i < item.vertex_count; ++i) {
      transparent = transparent || (colours[i] >> 24) == 0;
      if (bounded) grow_box(item.lo, item.hi, empty, item.shared_positions[i]);
    }
  } else {
    for (const draw_vertex& v : list.vertices_of(item)) {
      transparent = transparent || (v.colour >> 24) == 0;
      if (bounded) grow_box(item.lo, item.hi, empty, v.position);
    }
  }
  item.has_bounds = !empty;
  item.transparent_vertex = transparent;
}

// A slot given out and not committed goes, with what was added to it.
void drop_open_slot() {
  auto& s = state();
  if (!s.open) return;
  const draw_item& last = s.list.items.back();
  if (last.shared_positions)
    s.list.colours.resize(last.first_vertex);
  else
    s.list.vertices.resize(last.first_vertex);
  s.list.indices.resize(last.first_index);
  s.list.items.pop_back();
  s.open = false;
}
}  // namespace

void draw_list::clear() {
  items.clear();
  vertices.clear();
  indices.clear();
  colours.clear();
  kept.clear();
}

void draw_list::reserve_like(const draw_list& other) {
  items.reserve(other.items.size());
  vertices.reserve(other.vertices.size());
  indices.reserve(other.indices.size());
  colours.reserve(other.colours.size());
}

void draw_list::add(const draw_shape& shape) {
  draw_item& item = items.emplace_back(shape.item);
  item.first_vertex = static_cast<uint32_t>(vertices.size());
  item.vertex_count = static_cast<uint32_t>(shape.vertices.size());
  item.first_index = static_cast<uint32_t>(indices.size());
  item.index_count = static_cast<uint32_t>(shape.indices.size());
  vertices.insert(vertices.end(), shape.vertices.begin(), shape.vertices.end());
  indices.insert(indices.end(), shape.indices.begin(), shape.indices.end());
  finish_item(item, *this);
}

draw_shape shape_here() {
  draw_shape shape;
  shape.item.model = matrix_top();
  shape.item.camera = current_camera();
  shape.item.view = gfx_current_view();
  return shape;
}

draw_slot capture_slot() {
  auto& s = state();
  draw_list& list = s.list;
  drop_open_slot();
  s.open = true;
  draw_item& item = list.items.emplace_back();
  item.first_vertex = static_cast<uint32_t>(list.vertices.size());
  item.first_index = static_cast<uint32_t>(list.indices.size());
  item.model = matrix_top();
  item.camera = current_camera();
  item.view = gfx_current_view();
  return {item, list.vertices, list.indices};
}

namespace {
// Commits the open slot (capture_commit); `box`, when known, is the box of its positions.
void commit_slot(const vec_t* box) {
  auto& s = state();
  if (!s.capturing || !s.open) return;
  s.open = false;
  draw_list& list = s.list;
  draw_item& item = list.items.back();
  if (item.shared_positions) {
    item.vertex_count = static_cast<uint32_t>(list.colours.size()) - item.first_vertex;
  } else {
    item.vertex_count = static_cast<uint32_t>(list.vertices.size()) - item.first_vertex;
    item.index_count = static_cast<uint32_t>(list.indices.size()) - item.first_index;
  }
  // The picture's view and camera are the scene's, not those of a view the UI draws (a mirror).
  if (!item.view.ortho && !s.overlay) {
    s.have_view = true;
    s.view = item.view;
    s.camera = item.camera;
  }
  item.layer = s.layer;
  item.overlay = s.overlay;
  finish_item(item, list, box);
}
}  // namespace

void capture_commit() { commit_slot(nullptr); }

void capture_shape(const draw_shape& shape) {
  if (!state().capturing) return;
  draw_slot slot = capture_slot();
  const uint32_t first_vertex = slot.item.first_vertex, first_index = slot.item.first_index;
  slot.item = shape.item;
  slot.item.first_vertex = first_vertex;
  slot.item.first_index = first_index;
  slot.vertices.insert(slot.vertices.end(), shape.vertices.begin(), shape.vertices.end());
  slot.indices.insert(slot.indices.end(), shape.indices.begin(), shape.indices.end());
  capture_commit();
}

void capture_depth_clear() {
  if (state().capturing) ++state().layer;
}

const scene_lights& scene_lights_for(const void* list) {
  auto& s = state();
  lights_into(list, s.found);
  if (s.found.given) std::swap(s.scene, s.found);
  return s.scene;
}

void capture_mesh(const mesh_source& mesh, const shader_look& look, uint32_t tint, bool lit,
                  bool blend, const void* lights, const std::function<std::string()>& what) {
  if (!state().capturing) return;
  const int n = mesh.vertex_count;
  if (n <= 0 || !mesh.positions) return;
  if (mesh.indices) {
    if (mesh.index_count < 0) return;
    for (int i = 0; i < mesh.index_count; ++i)
      if (mesh.indices[i] >= n) {
        log(channel::error, "renderer: %s: index %d is beyond the %d vertices; not drawn",
            what().c_str(), mesh.indices[i], n);
        return;
      }
  }
  draw_slot slot = capture_slot();
  draw_item& item = slot.item;
  item.blend = blend || look.adds_light;
  item.adds_light = look.adds_light;
  // Lighting belongs to the scene: flat (orthographic) views draw their colours as they are.
  lit = lit && !item.view.ortho;
  static const scene_lights unlit;
  const scene_lights& light_set = lit ? scene_lights_for(lights) : unlit;
  // Where each vertex lies matters only to lights placed somewhere (not the sun's).
  const bool placed = std::any_of(light_set.lights.begin(), light_set.lights.end(),
                                  [](const scene_light& l) { return l.positioned; });
  const bool textured = look_textured(look);
  if (textured) item.texture = look.texture;
  const uint32_t base = modulate(textured ? 0xFFFFFFFFu : look.colour, tint);
  // A texture coordinate needs two floats; a narrower stride leaves them out.
  const float* uvs = mesh.uv_stride >= 2 ? mesh.uvs : nullptr;
  const int stride = mesh.uv_stride;
  // The light a vertex gets depends on its colour, its normal and (for lights placed somewhere)
  // its position alone: neighbours alike (the corners of a flat face) take the colour worked out
  // last.
  struct lit_vertex {
    bool valid = false;
    uint32_t colour = 0;
    vec_t normal{}, position{};
    uint32_t lit = 0;
  } last;
  const auto same = [](const vec_t& a, const vec_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  const vec_t ground{0.0f, 1.0f, 0.0f};
  auto colour_of = [&](int i) {
    uint32_t colour = base;
    if (mesh.colours)
      colour = modulate(colour, abgr_to_argb(mesh.one_colour ? mesh.colours[0] : mesh.colours[i]));
    if (lit) {
      // Without normals a lit draw is a mark lying on the ground (a road arrow, a label): lit
      // as ground facing up.
      const vec_t& normal = mesh.normals ? mesh.normals[i] : ground;
      const vec_t& position = mesh.positions[i];
      if (last.valid && last.colour == colour && same(last.normal, normal) &&
          (!placed || same(last.position, position))) {
        colour = last.lit;
      } else {
        last = {true, colour, normal, position, 0};
        const vec_t point = placed ? transform(item.model, position) : vec_t{};
        if (mesh.normals) {
          const vec_t world = turn(item.model, normal);
          const float world_len = std::sqrt(vec_len_sq(world));
          // The brightness is the normal's own length; the model matrix only turns it.
          const float scale = world_len > 0.0f ? std::sqrt(vec_len_sq(normal)) / world_len : 0.0f;
          colour = scene_lit(colour, point, world * scale, light_set);
        } else {
          colour = scene_lit(colour, point, ground, light_set);
        }
        last.lit = colour;
      }
    }
    // Light is added by its colour alone: the alpha goes into the colour.
    if (item.adds_light) colour = premultiplied(colour);
    return colour;
  };
  draw_list& list = state().list;
  if (mesh.owner && mesh.indices && uvs && stride == 2) {
    // Drawn where it lies: the colours alone are copied.
    item.shared_positions = mesh.positions;
    item.shared_uvs = uvs;
    item.shared_indices = mesh.indices;
    item.index_count = static_cast<uint32_t>(mesh.index_count);
    item.first_vertex = static_cast<uint32_t>(list.colours.size());
    if (list.kept.empty() || list.kept.back() != mesh.owner) list.kept.push_back(mesh.owner);
    for (int i = 0; i < n; ++i) list.colours.push_back(colour_of(i));
    commit_slot(mesh.box);
    return;
  }
  // Without indices a triangle list keeps whole triangles only.
  const bool whole = mesh.indices || mesh.fan || n == 4 || mesh.quads;
  const int kept = whole ? n : n - n % 3;
  for (int i = 0; i < kept; ++i) {
    const float u = uvs ? uvs[static_cast<size_t>(i) * stride] : 0.0f;
    const float v = uvs ? uvs[static_cast<size_t>(i) * stride + 1] : 0.0f;
    slot.vertices.push_back({mesh.positions[i], u, v, colour_of(i)});
  }
  if (mesh.indices) {
    slot.indices.insert(slot.indices.end(), mesh.indices, mesh.indices + mesh.index_count);
  } else if (mesh.fan) {
    for (int i = 2; i < n; ++i)
      slot.indices.insert(slot.indices.end(),
                          {0u, static_cast<uint32_t>(i - 1), static_cast<uint32_t>(i)});
  } else if (n == 4 || mesh.quads) {
    for (uint32_t q = 0; q + 4 <= static_cast<uint32_t>(n); q += 4)
      slot.indices.insert(slot.indices.end(), {q, q + 1, q + 2, q + 2, q + 1, q + 3});
  }
  capture_commit();
}

std::span<const draw_item> captured_items() {
  const draw_list& list = state().list;
  return {list.items.data(), list.items.size() - (state().open ? 1 : 0)};
}

const draw_list& captured_list() { return state().list; }

// --- frames and pictures -----------------------------------------------------------------------

void render_frame_begin(bool capture_pending) {
  auto& s = state();
  s.read_back = capture_pending || s.requested;
  s.capture_pending = capture_pending;
  s.capturing = s.read_back || s.window_requested;
  if (!s.capturing) return;
  // The copies of the last captured frame go; their memory stays for this frame's.
  s.list.clear();
  s.open = false;
  s.layer = 0;
  s.overlay = false;
  s.have_view = false;
  s.scene = scene_lights{};
}

void capture_overlay(bool on) { state().overlay = on; }
bool capturing_overlay() { return state().overlay; }

void render_frame_end(int frame, int width, int height, uint32_t clear) {
  auto& s = state();
  if (!s.capturing) return;
  drop_open_slot();
  s.capturing = false;
  s.requested = false;
  s.window_requested = false;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    log(channel::error, "renderer: a %dx%d screen cannot be drawn", width, height);
    s.have_picture = false;
    return;
  }
  const draw_target target{width, height, std::min(gfx_drawn_width(), 16384),
                           std::min(gfx_drawn_height(), 16384)};
  if (!s.read_back) {
    gl_draw(s.list, target, clear, nullptr);
    return;
  }
  picture_done_fn done = std::move(s.done);
  s.done = nullptr;
  frame_picture p;
  p.frame = frame;
  p.width = target.width;
  p.height = target.height;
  p.items = static_cast<int>(s.list.items.size());
  p.view = s.have_view ? s.view : gfx_current_view();
  p.camera = s.have_view ? s.camera : current_camera();
  if (gl_thread_running()) {
    // Drawn on the picture thread: a picture that only goes to `done` lets the frames go on
    // meanwhile; any other is waited for.
    // The frame's list goes to the thread; the list of a picture it drew before takes its place
    // (a new one gets room for as much as this frame's).
    const bool wait = !done || s.capture_pending;
    draw_list next = gl_spare_list();
    next.clear();
    next.reserve_like(s.list);
    std::swap(next, s.list);
    gl_draw_picture(std::move(next), target, clear, std::move(p), wait ? nullptr : std::move(done));
    if (!wait) return;
    if (gl_thread_wait(s.picture)) s.have_picture = true;
    s.list = gl_spare_list();  // this frame's, back from the thread
  } else {
    p.rgba = std::move(s.picture.rgba);  // its buffer serves again
    draw_picture(s.list, target, clear, p);
    s.picture = std::move(p);
    s.have_picture = true;
  }
  if (done) done(s.picture);
}

void draw_picture(const draw_list& list, const draw_target& target, uint32_t clear,
                  frame_picture& p) {
  p.drawn = gl_draw(list, target, clear, &p.rgba);
  if (p.drawn) return;
  p.rgba.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4, 0xFF);
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = channel_of(clear, 16);
    p.rgba[i + 1] = channel_of(clear, 8);
    p.rgba[i + 2] = channel_of(clear, 0);
  }
}

void request_picture(bool wanted) {
  state().requested = wanted;
  if (!wanted) state().done = nullptr;
}
void request_picture_for(picture_done_fn done) {
  state().requested = true;
  state().done = std::move(done);
}
void renderer_start_on_thread(int threads) { gl_thread_start(threads); }
void renderer_stop_thread() {
  pictures_drawn();
  gl_thread_stop();
}
void pictures_drawn() {
  auto& s = state();
  if (gl_thread_wait(s.picture)) s.have_picture = true;
}
void request_window_frame() { state().window_requested = true; }
bool picture_requested() { return state().requested; }
const frame_picture* last_picture() {
  pictures_drawn();
  return state().have_picture ? &state().picture : nullptr;
}
bool renderer_ready() { return gl_ready(); }

void pictures_reset() {
  auto& s = state();
  pictures_drawn();
  s.capturing = s.requested = s.window_requested = s.have_picture = s.have_view = false;
  s.done = nullptr;
  s.list = draw_list{};
  s.open = false;
  s.picture = frame_picture{};
}

uint32_t frame_picture::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  if (i + 3 >= rgba.size()) return 0;
  return static_cast<uint32_t>(rgba[i + 3]) << 24 | static_cast<uint32_t>(rgba[i]) << 16 |
         static_cast<uint32_t>(rgba[i + 1]) << 8 | rgba[i + 2];
}

bool frame_picture::project(const vec_t& world, int& x, int& y) const {
  const vec_t c = transform(camera, world);
  const mat_sq_t p = view_projection(view);
  float clip[4];
  for (int j = 0; j < 4; ++j)
    clip[j] = c.x * p.m[0][j] + c.y * p.m[1][j] + c.z * p.m[2][j] + p.m[3][j];
  if (!(clip[3] > 0.0f)) return false;
  const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
  if (!(std::fabs(nx) <= 1.0f && std::fabs(ny) <= 1.0f)) return false;
  float l = view.viewport[0], r = view.viewport[1], t = view.viewport[2], b = view.viewport[3];
  if (!(r > l && t > b))
    l = 0, r = static_cast<float>(width), t = static_cast<float>(height), b = 0;
  const float wx = l + (nx + 1.0f) * 0.5f * (r - l);
  const float wy = b + (ny + 1.0f) * 0.5f * (t - b);
  x = static_cast<int>(std::floor(wx));
  y = height - 1 - static_cast<int>(std::floor(wy));
  return x >= 0 && y >= 0 && x < width && y < height;
}

}  // namespace host
