// Records of the engine's submission path that the module fills or reads: packet descriptors
// (module-owned static records the renderer reads through their accessors), render packets and
// render prototypes (engine-owned, reference-counted), the immediate draw record of
// gfx_cache_data, the sprite record of gfx_sprite and the shader record of ".shd" items.
//
// Words that the engine's interface lays out as 32-bit values holding pointers are pointer-sized
// here; every size below is derived with sizeof, and the static_asserts state the 64-bit sizes.
// Positions are in centimetres, angles in degrees, colours packed 0xAABBGGRR (red lowest).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"

struct r_packet_t;

// --- element formats of descriptor slots -------------------------------------------------------
// The element code of one attribute: 0x01000306 three floats, 0x01000206 two floats, 0x11000401
// four bytes normalised (one colour per vertex), 0x21000401 one packed colour shared by every
// vertex, 0x01000103 one unsigned 16-bit index.
constexpr uint32_t r_format_float3 = 0x01000306;
constexpr uint32_t r_format_float2 = 0x01000206;
constexpr uint32_t r_format_colour = 0x11000401;
constexpr uint32_t r_format_shared_colour = 0x21000401;
constexpr uint32_t r_format_index16 = 0x01000103;

// Attribute slots of a vertex descriptor that the renderer understands.
enum r_vpd_slot : int32_t {
  r_slot_position = 0,
  r_slot_normal = 2,
  r_slot_colour = 3,
  r_slot_texture0 = 8,
  r_slot_texture1 = 9,
  r_vpd_slot_count = 16,
};

// Accessors take the packet and answer the array of the slot (or, for the shared colour, the
// address of the one colour), the element count, or write the descriptor's extra values (a vertex
// descriptor's origin (three floats) or bounding sphere (centre and radius, four floats)).
using r_array_fn = const void* (*)(r_packet_t* packet);
using r_count_fn = int32_t (*)(r_packet_t* packet);
using r_extra_fn = void (*)(r_packet_t* packet, float* out);

// One attribute slot: a pointer to its element format word and its accessor; unused slots are zero.
struct r_vpd_field_t {
  const uint32_t* format;
  r_array_fn get;
};

// Vertex descriptor: name, sixteen attribute slots, the vertex-count accessor, the extra accessor
// and four zero words. 64-bit: 8 + 16 x 16 + 8 + 8 + 4 x 8 = 312 bytes.
struct r_vpd_t {
  const char* name;
  r_vpd_field_t fields[r_vpd_slot_count];
  r_count_fn count;
  r_extra_fn extra;
  uintptr_t reserved[4];
};
static_assert(sizeof(r_vpd_t) == (1 + 2 * r_vpd_slot_count + 2 + 4) * sizeof(void*),
              "r_vpd_t: name, 16 slots of two words, two accessors, four zero words");

// Index descriptor: name, its format word, the indices accessor, the index-count accessor and
// four zero words. 64-bit: 8 x 8 = 64 bytes.
struct r_ipd_t {
  const char* name;
  const uint32_t* format;
  r_array_fn indices;
  r_count_fn count;
  uintptr_t reserved[4];
};
static_assert(sizeof(r_ipd_t) == 8 * sizeof(void*), "r_ipd_t is eight words");

// A render packet: one vertex or index stream of the module, reached through its descriptor.
// gfx_alloc_packet hands it out with one reference; the owner drops references with release()
// and gives it back with gfx_free_packet when release() answers 0. The renderer reads it only
// while a prototype that names it is queued, and keeps no reference afterwards.
struct r_packet_t {
  int32_t refs;
  int32_t user_index;    // the owner's sub-part index (read by its accessors)
  void* user;            // the owner's record (read by its accessors)
  const r_vpd_t* vdesc;  // set for vertex packets
  const r_ipd_t* idesc;  // set for index packets
  c_item_t* item;        // a resource item the accessors read through, or null

  void set_user(void* pointer, int32_t index) {
    user = pointer;
    user_index = index;
  }
  void set_vdesc(const r_vpd_t* descriptor) {
    vdesc = descriptor;
    idesc = nullptr;
  }
  void set_idesc(const r_ipd_t* descriptor) {
    idesc = descriptor;
    vdesc = nullptr;
  }
  void set_item(c_item_t* resource) { item = resource; }
  void add_ref() { ++refs; }
  // Drops one reference; answers the references left (0: hand it to gfx_free_packet).
  int32_t release() { return refs > 0 ? --refs : 0; }
};
static_assert(sizeof(r_packet_t) == 8 + 4 * sizeof(void*),
              "r_packet_t: two counts and four words (40 bytes on 64-bit)");

constexpr int32_t r_proto_max_vpackets = 4;

// A render prototype: up to four vertex packets, an index packet, the shader item, a light block
// for lightmapped geometry, the owner's user (flags) word and the drawing process's light list.
// gfx_alloc_proto(n) hands it out with one reference and n vertex slots; gfx_queue_proto draws it
// (the recorder resolves its packets at once); the owner then drops its reference and calls
// gfx_free_proto when release() answers 0. The prototype holds no references on its packets.
struct r_proto_t {
  int32_t refs;
  int32_t vpacket_count;  // usable vertex slots
  r_packet_t* vpackets[r_proto_max_vpackets];
  r_packet_t* ipacket;
  c_item_t* shader;
  void* lmap;          // light block of a lightmapped mesh, or null
  uintptr_t user;      // the owner's flags word
  const void* lights;  // the drawing process's light list, or null

  // False (nothing set) for a slot outside the prototype's vertex slots.
  bool set_vpacket(int32_t slot, r_packet_t* packet) {
    if (slot < 0 || slot >= vpacket_count) return false;
    vpackets[slot] = packet;
    return true;
  }
  void set_ipacket(r_packet_t* packet) { ipacket = packet; }
  void set_shader(c_item_t* item) { shader = item; }
  void set_lmap(void* light_block) { lmap = light_block; }
  void set_user(uintptr_t word) { user = word; }
  void set_lights(const void* list) { lights = list; }
  void add_ref() { ++refs; }
  int32_t release() { return refs > 0 ? --refs : 0; }
};
static_assert(sizeof(r_proto_t) == 8 + 9 * sizeof(void*),
              "r_proto_t: two counts and nine words (80 bytes on 64-bit)");

// --- immediate draw records (gfx_cache_data) -----------------------------------------------------
// Bits of the record's format code: which arrays it carries and how it is drawn.
constexpr uint32_t r_cache_positions = 0x001;
constexpr uint32_t r_cache_normals = 0x002;  // the further per-vertex array
constexpr uint32_t r_cache_colours = 0x004;  // one colour per vertex
constexpr uint32_t r_cache_texcoords = 0x008;
constexpr uint32_t r_cache_indices = 0x020;
constexpr uint32_t r_cache_lit = 0x040;         // lit by the light list
constexpr uint32_t r_cache_one_colour = 0x080;  // `colours` points at one colour for every vertex
constexpr uint32_t r_cache_blend = 0x100;       // blended over what is drawn

// Bits of the record's mode word.
constexpr uint32_t r_cache_mode_positioned = 0x1;  // `position` says where the record lies
constexpr uint32_t r_cache_mode_fan = 0x2;         // without indices: a fan around the first vertex
constexpr uint32_t r_cache_mode_quads = 0x4;  // without indices: quads, each four vertices a strip

// A draw record handed to gfx_cache_data, drawn once in the current view under the current model
// matrix. Arrays the format code does not name are ignored. Without indices the vertices form a
// list of triangles (a strip of four for four vertices), a fan with r_cache_mode_fan, or quads of
// four vertices each (in strip order) with r_cache_mode_quads. With
// r_cache_mode_positioned the record carries the point it lies at (the renderer's sort key, in the
// current model frame; the vertices are not moved by it). 64-bit: 24 + 7 x 8 + 12 = 92 bytes, 96
// with the padding.
struct gfx_cache_t {
  uint32_t format;  // r_cache_* bits
  uint32_t mode;    // second flag word (mode value), recorded as given
  int32_t tex_dim;  // texture-coordinate dimension, 2 when 0
  int32_t vertex_count;
  int32_t index_count;
  int32_t reserved;
  c_item_t* shader;
  const vec_t* positions;
  const vec_t* normals;
  const uint32_t* colours;
  const float* texcoords;
  const uint16_t* indices;
  const void* lights;
  vec_t position;
};
static_assert(offsetof(gfx_cache_t, position) == 24 + 7 * sizeof(void*),
              "gfx_cache_t: six words, seven pointers, then the position");

// One sprite of a gfx_sprite batch: position (in the current model frame; the batch's origin and
// radius only say where the batch lies), packed colour, size, rotation in degrees, two pairs of
// floats (texture window start and end) and a spare word.
struct gfx_sprite_t {
  vec_t position;
  uint32_t colour;
  float size;
  float angle;
  float uv0[2];
  float uv1[2];
  uint32_t spare;
};
static_assert(sizeof(gfx_sprite_t) == 44, "gfx_sprite_t is eleven 32-bit words");

// --- shader items ------------------------------------------------------------------------------
// The object of a ".shd" item:
//   `shader { texture = <path> normals = 1 width = 64 height = 64 colour = FF808080 blend = light }`.
// A name that does not resolve is loaded from "/specials/notfound.shd" with `fallback` set.
// The renderer draws with the texture when that file is in the data tree, else with the colour.
struct r_shader_t {
  char name[128];     // the item's resource name
  char texture[128];  // texture path as written, empty for none
  int32_t normals;    // 1: lit through vertex normals; 0: takes vertex colours
  int32_t width;      // texels, 0 without a texture
  int32_t height;
  int32_t fallback;   // 1 when this is the fallback record of a missing shader
  int32_t precached;  // gfx_shader_precache calls that reached it
  uint32_t colour;    // 0xAARRGGBB: the file's `colour`, else one made from the file's name
  int32_t blend;      // r_shader_blend_*: how a blended draw meets what lies under it
};
static_assert(sizeof(r_shader_t) == 256 + 7 * 4, "r_shader_t is two names and seven words");

// A shader's `blend`: "alpha" (the default) covers by the colour's alpha; "light" adds the colour as
// light to what lies under it (a pool of headlight or a street lamp on the road), brightening dark
// ground most and never past white.
constexpr int32_t r_shader_blend_alpha = 0;
constexpr int32_t r_shader_blend_light = 1;
