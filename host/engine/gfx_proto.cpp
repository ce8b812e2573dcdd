// Render packets and prototypes, queued drawing, immediate draw records, sprites and shader
// precaching. Each submission is resolved at once (every descriptor accessor is called, positions
// bound, indices checked against the vertex count) and recorded; in a captured frame it is also
// copied for drawing (gfx_capture.h).
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/engine/cache.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

namespace host {
namespace {

struct render_state {
  std::unordered_set<r_packet_t*> packets;
  std::unordered_set<r_proto_t*> protos;
  std::vector<render_record> records;
  int keep_frames = 0;  // 0: every record
  bool recording = true;
};

render_state& state() {
  static render_state s;
  return s;
}

void grow(render_record& r, const vec_t& p) {
  bool empty = !r.has_bounds;
  grow_box(r.lo, r.hi, empty, p);
  r.has_bounds = true;
}

// Bounds are worked out only for records that are kept.
void bound_points(render_record& r, const vec_t* points, int count) {
  if (!state().recording) return;
  for (int i = 0; i < count; ++i) grow(r, points[i]);
}

// World bounds of the model-frame box under the record's matrix.
void finish_bounds(render_record& r) {
  if (r.has_bounds) transform_box(r.matrix, r.lo, r.hi, r.world_lo, r.world_hi);
}

void append(render_record r) {
  if (state().recording) append_in_window(state().records, std::move(r), state().keep_frames);
}

render_record begin_record(draw_kind kind, c_item_t* shader) {
  render_record r;
  r.frame = gfx_frames().frames_begun;
  r.kind = kind;
  r.shader = shader;
  if (shader && shader->name) r.shader_name = shader->name;
  r.matrix = matrix_top();
  r.view = gfx_current_view();
  return r;
}

void fault(render_record& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void fault(render_record& r, const char* fmt, ...) {
  ++r.faults;
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  log(channel::error, "%s", text);
}

// Checks every index against the vertex count (one log line for the first bad one).
void check_indices(render_record& r, const char* call, const uint16_t* indices, int count,
                   int vertices) {
  for (int i = 0; i < count; ++i)
    if (indices[i] >= vertices) {
      fault(r, "%s: %s: index %d is beyond the %d vertices", call, r.shader_name.c_str(),
            indices[i], vertices);
      return;
    }
}

bool known_format(uint32_t f) {
  return f == r_format_float3 || f == r_format_float2 || f == r_format_colour ||
         f == r_format_shared_colour || f == r_format_index16;
}

// Resolves a vertex packet through its descriptor. Answers the vertex count (0 on a fault). The
// arrays found go into `mesh`: the first packet that has an attribute gives it, and a later packet
// only when it has at least the first packet's vertices.
int resolve_vertices(render_record& r, r_packet_t* packet, bool first, const char* call,
                     mesh_source& mesh) {
  if (!state().packets.count(packet)) {
    fault(r, "%s: %s: vertex packet is not a live packet", call, r.shader_name.c_str());
    return 0;
  }
  const r_vpd_t* d = packet->vdesc;
  if (!d) {
    fault(r, "%s: %s: vertex packet has no vertex descriptor", call, r.shader_name.c_str());
    return 0;
  }
  const char* name = d->name ? d->name : "(unnamed)";
  const int count = d->count ? d->count(packet) : 0;
  if (count < 0) {
    fault(r, "%s: descriptor %s answered a negative vertex count %d", call, name, count);
    return 0;
  }
  if (first) {
    r.descriptor = name;
    r.user = packet->user;
    r.user_index = packet->user_index;
  }
  mesh_source found;
  for (int slot = 0; slot < r_vpd_slot_count; ++slot) {
    const r_vpd_field_t& f = d->fields[slot];
    if (!f.format && !f.get) continue;
    if (!f.format || !f.get || !known_format(*f.format)) {
      fault(r, "%s: descriptor %s: slot %d has no accessor or an unknown format", call, name, slot);
      continue;
    }
    const void* data = f.get(packet);
    r.slots |= 1u << slot;
    if (!data) {
      if (count > 0) fault(r, "%s: descriptor %s: slot %d answered no data", call, name, slot);
      continue;
    }
    if (*f.format == r_format_shared_colour) {
      r.colour = *static_cast<const uint32_t*>(data);
      found.colours = static_cast<const uint32_t*>(data), found.one_colour = true;
    } else if (*f.format == r_format_colour && count > 0) {
      if (first) r.colour = *static_cast<const uint32_t*>(data);
      found.colours = static_cast<const uint32_t*>(data);
    } else if (slot == r_slot_position) {
      if (*f.format != r_format_float3) {
        fault(r, "%s: descriptor %s: positions are not three floats", call, name);
      } else {
        bound_points(r, static_cast<const vec_t*>(data), count);
        found.positions = static_cast<const vec_t*>(data);
      }
    } else if (slot == r_slot_normal && *f.format == r_format_float3) {
      found.normals = static_cast<const vec_t*>(data);
    } else if (slot == r_slot_texture0 && *f.format == r_format_float2) {
      found.uvs = static_cast<const float*>(data);
    }
  }
  if (first || count >= r.vertex_count) {
    if (!mesh.positions) mesh.positions = found.positions;
    if (!mesh.normals) mesh.normals = found.normals;
    if (!mesh.uvs) mesh.uvs = found.uvs;
    if (!mesh.colours) mesh.colours = found.colours, mesh.one_colour = found.one_colour;
  }
  if (d->extra && first) d->extra(packet, r.extra);
  return count;
}

int resolve_indices(render_record& r, r_packet_t* packet, int vertices, const char* call,
                    mesh_source& mesh) {
  if (!state().packets.count(packet)) {
    fault(r, "%s: %s: index packet is not a live packet", call, r.shader_name.c_str());
    return 0;
  }
  const r_ipd_t* d = packet->idesc;
  if (!d || !d->indices || !d->count || !d->format || *d->format != r_format_index16) {
    fault(r, "%s: %s: index packet has no usable index descriptor", call, r.shader_name.c_str());
    return 0;
  }
  const int count = d->count(packet);
  const void* data = d->indices(packet);
  if (count < 0 || (count > 0 && !data)) {
    fault(r, "%s: descriptor %s answered a bad index array (count %d)", call,
          d->name ? d->name : "(unnamed)", count);
    return 0;
  }
  check_indices(r, call, static_cast<const uint16_t*>(data), count, vertices);
  mesh.indices = static_cast<const uint16_t*>(data);
  mesh.index_count = count;
  return count;
}

int queue(r_proto_t* proto, draw_kind kind, r_light_t* light, float value, const char* call) {
  if (!proto || !state().protos.count(proto)) {
    log(channel::error, "%s: not a live render prototype", call);
    return 0;
  }
  render_record r = begin_record(kind, proto->shader);
  r.user_word = proto->user;
  r.lights = proto->lights;
  r.lmap = proto->lmap;
  r.light = light;
  r.light_value = value;
  bool first = true;
  mesh_source mesh;
  for (int i = 0; i < proto->vpacket_count; ++i) {
    if (!proto->vpackets[i]) continue;
    const int n = resolve_vertices(r, proto->vpackets[i], first, call, mesh);
    if (first) r.vertex_count = n;
    first = false;
  }
  if (first) fault(r, "%s: %s: prototype has no vertex packet", call, r.shader_name.c_str());
  if (proto->ipacket)
    r.index_count = resolve_indices(r, proto->ipacket, r.vertex_count, call, mesh);
  if (!proto->shader) fault(r, "%s: prototype without a shader", call);
  finish_bounds(r);
  // Light prototypes are extra lighting passes over geometry drawn already: not copied.
  if (kind == draw_kind::proto && render_capturing() && r.faults == 0) {
    mesh.vertex_count = r.vertex_count;
    const shader_look look = look_of(proto->shader);
    capture_mesh(mesh, look, 0xFFFFFFFFu, look.lit, false, proto->lights,
                 [&] { return std::string(call) + " " + r.shader_name; });
  }
  append(r);
  return 1;
}

// Gives a packet or prototype back. Refused (with a log line) for one that is not live or that
// still has references.
template <typename T>
int free_live(std::unordered_set<T*>& live, T* object, const char* call, const char* what) {
  if (!object || !live.count(object)) {
    log(channel::error, "%s: not a live %s", call, what);
    return 0;
  }
  if (object->refs > 0) {
    log(channel::error, "%s: %s still has %d references", call, what, object->refs);
    return 0;
  }
  live.erase(object);
  delete object;
  return 1;
}

}  // namespace

const std::vector<render_record>& render_records() { return state().records; }

std::vector<const render_record*> render_records(int frame, draw_kind kind, const char* shader) {
  std::vector<const render_record*> out;
  for (const render_record& r : state().records)
    if (r.frame == frame && r.kind == kind && (!shader || r.shader_name == shader))
      out.push_back(&r);
  return out;
}

void render_records_clear() { state().records.clear(); }
void render_records_keep_frames(int frames) {
  state().keep_frames = frames > 0 ? frames : 0;
  clears_keep_frames(frames);
}
void render_records_enable(bool on) {
  state().recording = on;
  if (!on) state().records.clear();
}
int live_packets() { return static_cast<int>(state().packets.size()); }
int live_protos() { return static_cast<int>(state().protos.size()); }

void render_reset() {
  for (r_packet_t* p : state().packets) delete p;
  for (r_proto_t* p : state().protos) delete p;
  state() = render_state{};
  camera_stack_reset();
}

}  // namespace host

using host::state;

extern "C" r_packet_t* gfx_alloc_packet(void) {
  auto* packet = new r_packet_t{};
  packet->refs = 1;
  state().packets.insert(packet);
  return packet;
}

extern "C" int gfx_free_packet(r_packet_t* packet) {
  return host::free_live(state().packets, packet, "gfx_free_packet", "packet");
}

extern "C" r_proto_t* gfx_alloc_proto(int vpacket_count) {
  if (vpacket_count < 1 || vpacket_count > r_proto_max_vpackets) {
    host::log(host::channel::error, "gfx_alloc_proto: %d vertex packets (1 .. %d)", vpacket_count,
              r_proto_max_vpackets);
    return nullptr;
  }
  auto* proto = new r_proto_t{};
  proto->refs = 1;
  proto->vpacket_count = vpacket_count;
  state().protos.insert(proto);
  return proto;
}

extern "C" int gfx_free_proto(r_proto_t* proto) {
  return host::free_live(state().protos, proto, "gfx_free_proto", "prototype");
}

extern "C" int gfx_queue_proto(r_proto_t* proto) {
  return host::queue(proto, host::draw_kind::proto, nullptr, 0.0f, "gfx_queue_proto");
}

extern "C" int gfx_queue_light_proto(r_proto_t* proto, r_light_t* light, float value) {
  if (!light) {
    host::log(host::channel::error, "gfx_queue_light_proto: no light");
    return 0;
  }
  return host::queue(proto, host::draw_kind::light_proto, light, value, "gfx_queue_light_proto");
}

// Refused with a log line when the record names an array it does not carry or has negative counts.
extern "C" int gfx_cache_data(const gfx_cache_t* c) {
  static const char* call = "gfx_cache_data";
  if (!c) {
    host::log(host::channel::error, "%s: no record", call);
    return 0;
  }
  host::render_record r = host::begin_record(host::draw_kind::cache, c->shader);
  r.format = c->format;
  r.mode = c->mode;
  r.lights = c->lights;
  if (c->mode & r_cache_mode_positioned) {
    r.extra[0] = c->position.x;
    r.extra[1] = c->position.y;
    r.extra[2] = c->position.z;
  }
  const bool indexed = (c->format & r_cache_indices) != 0;
  if (c->vertex_count < 0 || (indexed && c->index_count < 0)) {
    host::log(host::channel::error, "%s: negative counts %d / %d", call, c->vertex_count,
              c->index_count);
    return 0;
  }
  const int n = c->vertex_count;
  const struct {
    uint32_t bit;
    const void* data;
    const char* what;
  } arrays[] = {{r_cache_positions, c->positions, "positions"},
                {r_cache_normals, c->normals, "normals"},
                {r_cache_colours, c->colours, "colours"},
                {r_cache_one_colour, c->colours, "colour"},
                {r_cache_texcoords, c->texcoords, "texture coordinates"}};
  for (const auto& a : arrays)
    if ((c->format & a.bit) && n > 0 && !a.data) {
      host::log(host::channel::error, "%s: format 0x%x names %s but the record has none", call,
                c->format, a.what);
      return 0;
    }
  if (indexed && c->index_count > 0 && !c->indices) {
    host::log(host::channel::error, "%s: format 0x%x names indices but the record has none", call,
              c->format);
    return 0;
  }
  r.vertex_count = n;
  r.index_count = indexed ? c->index_count : 0;
  if (c->format & r_cache_positions) host::bound_points(r, c->positions, n);
  if ((c->format & (r_cache_colours | r_cache_one_colour)) && c->colours &&
      (n > 0 || (c->format & r_cache_one_colour)))
    r.colour = c->colours[0];
  if (indexed) host::check_indices(r, call, c->indices, r.index_count, n);
  host::finish_bounds(r);
  if (host::render_capturing() && r.faults == 0) {
    host::mesh_source mesh;
    mesh.vertex_count = (c->format & r_cache_positions) ? n : 0;
    mesh.positions = c->positions;
    if (c->format & r_cache_normals) mesh.normals = c->normals;
    if (c->format & (r_cache_colours | r_cache_one_colour)) {
      mesh.colours = c->colours;
      mesh.one_colour = (c->format & r_cache_one_colour) != 0;
    }
    if (c->format & r_cache_texcoords) {
      mesh.uvs = c->texcoords;
      mesh.uv_stride = c->tex_dim > 0 ? c->tex_dim : 2;
    }
    if (indexed) mesh.indices = c->indices, mesh.index_count = r.index_count;
    mesh.fan = (c->mode & r_cache_mode_fan) != 0;
    mesh.quads = (c->mode & r_cache_mode_quads) != 0;
    // A record is lit when its format says so or its shader is a lit one.
    const host::shader_look look = host::look_of(c->shader);
    host::capture_mesh(mesh, look, 0xFFFFFFFFu, (c->format & r_cache_lit) != 0 || look.lit,
                       (c->format & r_cache_blend) != 0, c->lights,
                       [&] { return std::string(call) + " " + r.shader_name; });
  }
  host::append(r);
  return 1;
}

namespace host {
namespace {

// The sprites as quads facing the camera, in world space: each centred on its position (under the
// model matrix), half as wide as its size (the batch's radius when it has none) times x_scale and
// half as high as that times y_scale, turned by its angle about the view direction, textured over
// its texture window (the whole texture when the window is empty), blended, in its colour.
// A glow (a sprite that adds light: a lamp, a flare) covers at least glow_min_pixels across its
// middle however far it is: the factor its half width grows by at `offset` from the eye.
constexpr float glow_min_pixels = 3.0f;
float glow_growth(const gfx_view_t& view, const vec_t& offset, float half_width) {
  if (view.ortho || !(half_width > 0.0f)) return 1.0f;
  float width = std::fabs(view.viewport[1] - view.viewport[0]);
  if (!(width > 0.0f)) width = static_cast<float>(gfx_screen_width());
  const float fov = (view.fov > 0.0f && view.fov < 179.0f) ? view.fov : 90.0f;
  constexpr float deg_to_rad = 3.14159265358979f / 180.0f;
  const float pixel = 2.0f * std::sqrt(vec_len_sq(offset)) * std::tan(fov * 0.5f * deg_to_rad) /
                      std::max(width, 1.0f);
  const float least = glow_min_pixels * pixel;
  return half_width < least ? least / half_width : 1.0f;
}

void capture_sprites(c_item_t* shader, float radius, int count, const gfx_sprite_t* sprites,
                     float x_scale, float y_scale) {
  draw_slot slot = capture_slot();
  draw_item& item = slot.item;
  const mat_sq_t model = item.model;
  item.model = identity_matrix();
  item.blend = true;
  const shader_look look = look_of(shader);
  item.adds_light = look.adds_light;
  const bool textured = look_textured(look);
  if (textured) item.texture = look.texture;
  const uint32_t base = textured ? 0xFFFFFFFFu : look.colour;
  vec_t right, up, eye;
  camera_axes(right, up, eye);
  constexpr float deg_to_rad = 3.14159265358979f / 180.0f;
  for (int i = 0; i < count; ++i) {
    const gfx_sprite_t& sp = sprites[i];
    const vec_t centre = transform(model, sp.position);
    const float c = std::cos(sp.angle * deg_to_rad), s = std::sin(sp.angle * deg_to_rad);
    const float size = sp.size > 0.0f ? sp.size : radius;
    const float grow =
        item.adds_light ? glow_growth(item.view, centre - eye, size * x_scale) : 1.0f;
    const vec_t along = (right * c + up * s) * (size * x_scale * grow);
    const vec_t across = (up * c - right * s) * (size * y_scale * grow);
    const bool window = sp.uv0[0] != sp.uv1[0] || sp.uv0[1] != sp.uv1[1];
    const float u0 = window ? sp.uv0[0] : 0.0f, v0 = window ? sp.uv0[1] : 0.0f;
    const float u1 = window ? sp.uv1[0] : 1.0f, v1 = window ? sp.uv1[1] : 1.0f;
    uint32_t colour = modulate(base, abgr_to_argb(sp.colour));
    // Light is added by its colour alone: the alpha goes into the colour.
    if (item.adds_light) colour = premultiplied(colour);
    const uint32_t first = slot.vertex_count();
    slot.vertices.push_back({centre - along + across, u0, v0, colour});
    slot.vertices.push_back({centre + along + across, u1, v0, colour});
    slot.vertices.push_back({centre - along - across, u0, v1, colour});
    slot.vertices.push_back({centre + along - across, u1, v1, colour});
    for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) slot.indices.push_back(first + k);
  }
  capture_commit();
}

}  // namespace
}  // namespace host

extern "C" int gfx_sprite(c_item_t* shader, const vec_t* origin, float radius, int count,
                          const gfx_sprite_t* sprites, float x_scale, float y_scale, int flags,
                          float depth_bias) {
  (void)flags, (void)depth_bias;
  if (count < 0 || (count > 0 && !sprites)) {
    host::log(host::channel::error, "gfx_sprite: %d sprites without records", count);
    return 0;
  }
  host::render_record r = host::begin_record(host::draw_kind::sprite, shader);
  // The origin and radius bound the batch as a whole (where its sprites are); every sprite
  // stands at its own position in the current model frame.
  (void)origin;
  r.vertex_count = count;
  if (host::state().recording)
    for (int i = 0; i < count; ++i) host::grow(r, sprites[i].position);
  if (count > 0) r.colour = sprites[0].colour;
  host::finish_bounds(r);
  if (host::render_capturing() && count > 0)
    host::capture_sprites(shader, radius, count, sprites, x_scale, y_scale);
  host::append(r);
  return 1;
}

// Loads the shader item now (as a renderer uploads its texture) and counts the call on its record.
extern "C" int gfx_shader_precache(c_item_t* shader) {
  if (!shader) {
    host::log(host::channel::error, "gfx_shader_precache: no shader item");
    return 0;
  }
  const char* name = shader->name ? shader->name : "";
  const size_t len = std::strlen(name);
  if (len < 4 || strcasecmp(name + len - 4, ".shd") != 0) {
    host::log(host::channel::error, "gfx_shader_precache: %s is not a shader", name);
    return 0;
  }
  auto* record = static_cast<r_shader_t*>(host::cache_acquire(shader));
  if (!record) {
    host::log(host::channel::error, "gfx_shader_precache: shader %s does not load", name);
    return 0;
  }
  ++record->precached;
  host::cache_release(shader);
  return 1;
}

// Texel centres need no offset in this renderer's convention.
extern "C" float gfx_texel_offset(void) { return 0.0f; }
