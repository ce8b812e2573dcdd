// Drawn frames: a frame with a capture pending or a picture requested is drawn with OpenGL at its
// end and its picture is checked by colour at projected world points. Prototypes through their
// descriptors, draw records, model parts, sprites and lines show in their shader's look, depth
// tested, blended where asked and lit by the sun through their normals; other frames copy nothing.
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/containers.h"
#include "engine/light.h"
#include "engine/png.h"
#include "engine/qsm.h"
#include "engine/vprocess.h"
#include "engine/zml.h"
#include "files_fixture.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_glyphs.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/gfx_ui.h"
#include "host/engine/gfx_window.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"

extern "C" {
#define QFN(ret, name, args) ret name args;
#include "engine/qsm_functions.inc"
#undef QFN
}

namespace {

// The picture's background (0xAARRGGBB); gfx_swap_clear takes it red lowest.
constexpr uint32_t clear_colour = 0xFF101820;

// One triangle of a module-style mesh, reached through its packets' user pointer.
struct mesh_t {
  vec_t positions[4];
  vec_t normals[4];
  float uvs[8];
  uint16_t indices[6];
  int vertex_count;
  int index_count;
};
uint32_t white = 0xFFFFFFFFu;
mesh_t& mesh_of(r_packet_t* p) { return *static_cast<mesh_t*>(p->user); }
const void* positions_of(r_packet_t* p) { return mesh_of(p).positions; }
const void* normals_of(r_packet_t* p) { return mesh_of(p).normals; }
const void* uvs_of(r_packet_t* p) { return mesh_of(p).uvs; }
const void* colour_of(r_packet_t*) { return &white; }
const void* indices_of(r_packet_t* p) { return mesh_of(p).indices; }
int32_t vertices_of(r_packet_t* p) { return mesh_of(p).vertex_count; }
int32_t index_count_of(r_packet_t* p) { return mesh_of(p).index_count; }
const r_vpd_t vpd = [] {
  r_vpd_t d{};
  d.name = "picture_vpd";
  d.fields[r_slot_position] = {&r_format_float3, positions_of};
  d.fields[r_slot_normal] = {&r_format_float3, normals_of};
  d.fields[r_slot_colour] = {&r_format_shared_colour, colour_of};
  d.fields[r_slot_texture0] = {&r_format_float2, uvs_of};
  d.count = vertices_of;
  return d;
}();
const r_ipd_t ipd = {"picture_ipd", &r_format_index16, indices_of, index_count_of, {}};

// A second vertex stream with one colour (0xAABBGGRR) per vertex.
struct colours_t {
  uint32_t colours[3];
  int count;
};
const void* colours_of(r_packet_t* p) { return static_cast<colours_t*>(p->user)->colours; }
int32_t colour_count_of(r_packet_t* p) { return static_cast<colours_t*>(p->user)->count; }
const r_vpd_t geometry_vpd = [] {
  r_vpd_t d = vpd;
  d.name = "picture_geometry_vpd";
  d.fields[r_slot_colour] = {};
  return d;
}();
const r_vpd_t colours_vpd = [] {
  r_vpd_t d{};
  d.name = "picture_colours_vpd";
  d.fields[r_slot_colour] = {&r_format_colour, colours_of};
  d.count = colour_count_of;
  return d;
}();

// A triangle facing the camera (+z) at depth z: apex up, base below.
mesh_t triangle(float half_width, float z, vec_t normal = {0, 0, 1}) {
  mesh_t m{};
  m.positions[0] = {-half_width, -half_width, z};
  m.positions[1] = {half_width, -half_width, z};
  m.positions[2] = {0, half_width, z};
  for (vec_t& n : m.normals) n = normal;
  m.indices[0] = 0, m.indices[1] = 1, m.indices[2] = 2;
  m.vertex_count = 3;
  m.index_count = 3;
  return m;
}

// The bytes of a PNG file of RGBA texels, as the data tree would hold it.
std::string png_file(int width, int height, const std::vector<uint8_t>& texels) {
  static std::string bytes;
  bytes.clear();
  png_conv_struct_t conv{width, height, 1, 8, {}};
  const int written = png_compress(
      &conv,
      [](int, const void* d, int n) {
        bytes.append(static_cast<const char*>(d), static_cast<size_t>(n));
        return n;
      },
      0, texels.data());
  EXPECT_GE(written, 0);
  return bytes;
}

// 0xAARRGGBB channels within a tolerance.
::testing::AssertionResult close_colour(uint32_t got, uint32_t want, int tolerance = 2) {
  return host::close_colour(got, want, tolerance);
}

// A mesh whose arrays stay put while it is held, as a model's part: a quad of four vertices
// facing the camera at depth z (two triangles), one normal for all, its own vertex colours.
// Let go, it scribbles over its positions first: a picture that drew it afterwards would miss it.
struct held_mesh_t {
  vec_t positions[4];
  vec_t normals[4];
  float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  uint32_t colours[4];  // 0xAABBGGRR

  held_mesh_t(float half, float z, std::array<uint32_t, 4> abgr) {
    positions[0] = {-half, -half, z}, positions[1] = {half, -half, z};
    positions[2] = {-half, half, z}, positions[3] = {half, half, z};
    for (vec_t& n : normals) n = {0.0f, 0.6f, 0.8f};
    for (int i = 0; i < 4; ++i) colours[i] = abgr[static_cast<size_t>(i)];
  }
  ~held_mesh_t() {
    for (vec_t& p : positions) p = {1e6f, 1e6f, 1e6f};
  }
};

// The mesh as a submission has it; `held`: the copy may refer to its arrays.
host::mesh_source source_of(const std::shared_ptr<held_mesh_t>& m, bool held) {
  host::mesh_source mesh;
  mesh.vertex_count = 4;
  mesh.positions = m->positions;
  mesh.normals = m->normals;
  mesh.uvs = m->uvs;
  mesh.colours = m->colours;
  mesh.indices = m->indices;
  mesh.index_count = 6;
  if (held) mesh.owner = m;
  return mesh;
}

void capture_held(const std::shared_ptr<held_mesh_t>& m, bool held, const host::shader_look& look,
                  const void* lights = nullptr) {
  host::capture_mesh(source_of(m, held), look, 0xFFFFFFFFu, look.lit, false, lights,
                     [] { return std::string("held mesh"); });
}

// A light list as the world process keeps one: items whose memory holds an r_light_t.
struct light_list_t {
  vptrlist_t list;
  std::vector<c_item_t*> items;
  // A light from afar shining along `vector` (w 0), or placed at it (w 1); grey light.
  void add(const vec_t& vector, float w, float ambient, float diffuse) {
    c_item_t* item = mm_sys_get_new_anitem();
    auto* light = new (ci_alloc_mem_fix(item, sizeof(r_light_t))) r_light_t();
    for (int k = 0; k < 3; ++k) light->ambient[k] = ambient, light->diffuse[k] = diffuse;
    light->vector[0] = vector.x, light->vector[1] = vector.y, light->vector[2] = vector.z;
    light->vector[3] = w;
    list.insert(item);
    items.push_back(item);
  }
  ~light_list_t() {
    list.clear();
    for (c_item_t* item : items) ci_dec_refs(item);
  }
};

struct picture_test : files_fixture {
  std::vector<c_item_t*> shaders;

  void SetUp() override {
    files_fixture::SetUp();
    host::cache_reset();
    host::gfx_reset();
    host::gfx_record_reset();
    host::qsm_reset();
    host::gfx_set_screen_size(160, 120);
    gfx_view_reset();       // the default view of the new screen size
    gfx_camera_identity();  // at the origin, looking along -z
    gfx_swap_clear(-1, host::abgr_to_argb(clear_colour));  // the swap is its own inverse
  }
  void TearDown() override {
    for (c_item_t* s : shaders) ci_dec_refs(s);
    host::unpin_camera();
    host::qsm_reset();
    host::gfx_reset();
    host::gfx_record_reset();
    host::cache_reset();
    files_fixture::TearDown();
  }

  // A shader item from its file text.
  c_item_t* shader(const std::string& name, const std::string& text) {
    put(data, name.substr(1), text);
    c_item_t* item = mm_precache(name.c_str());
    shaders.push_back(item);
    return item;
  }
  c_item_t* plain(const std::string& name, const char* colour) {
    return shader(name, std::string("shader {\n normals = 0\n colour = ") + colour + "\n}\n");
  }
  // A plain look of each colour, "/shaders/<colour>.shd".
  std::vector<c_item_t*> plain_looks(std::span<const char* const> colours) {
    std::vector<c_item_t*> looks;
    for (const char* c : colours) looks.push_back(plain(std::string("/shaders/") + c + ".shd", c));
    return looks;
  }

  // Draws a prototype of the mesh as a module's draw does.
  static void draw_proto(mesh_t& m, c_item_t* shd) {
    r_packet_t* v = gfx_alloc_packet();
    r_packet_t* i = gfx_alloc_packet();
    v->set_user(&m, 0), v->set_vdesc(&vpd);
    i->set_user(&m, 0), i->set_idesc(&ipd);
    r_proto_t* p = gfx_alloc_proto(1);
    p->set_vpacket(0, v);
    p->set_ipacket(i);
    p->set_shader(shd);
    gfx_queue_proto(p);
    for (r_packet_t* packet : {v, i})
      if (packet->release() == 0) gfx_free_packet(packet);
    if (p->release() == 0) gfx_free_proto(p);
  }

  // The same with its vertex colours in a second packet.
  static void draw_coloured_proto(mesh_t& m, colours_t& colours, c_item_t* shd) {
    r_packet_t* v = gfx_alloc_packet();
    r_packet_t* c = gfx_alloc_packet();
    r_packet_t* i = gfx_alloc_packet();
    v->set_user(&m, 0), v->set_vdesc(&geometry_vpd);
    c->set_user(&colours, 0), c->set_vdesc(&colours_vpd);
    i->set_user(&m, 0), i->set_idesc(&ipd);
    r_proto_t* p = gfx_alloc_proto(2);
    p->set_vpacket(0, v);
    p->set_vpacket(1, c);
    p->set_ipacket(i);
    p->set_shader(shd);
    gfx_queue_proto(p);
    for (r_packet_t* packet : {v, c, i})
      if (packet->release() == 0) gfx_free_packet(packet);
    if (p->release() == 0) gfx_free_proto(p);
  }

  // Runs a frame drawn for real around `draw` and answers its picture.
  template <typename F>
  const host::frame_picture& frame(F draw) {
    host::request_picture();
    gfx_begin_frame();
    draw();
    gfx_end_frame();
    const host::frame_picture* picture = host::last_picture();
    EXPECT_NE(picture, nullptr);
    EXPECT_TRUE(picture && picture->drawn) << "the renderer did not start";
    static host::frame_picture none;
    return picture ? *picture : none;
  }

  static uint32_t at(const host::frame_picture& p, const vec_t& world) {
    const auto colour = host::world_pixel(p, world);
    EXPECT_TRUE(colour.has_value()) << world.x << " " << world.y << " " << world.z;
    return colour.value_or(0);
  }
};

TEST_F(picture_test, a_triangle_fills_its_pixels_and_a_nearer_one_hides_it_in_either_order) {
  c_item_t* far_shader = plain("/shaders/far.shd", "FFC03020");
  c_item_t* near_shader = plain("/shaders/near.shd", "FF2060D0");
  for (const bool near_first : {false, true}) {
    SCOPED_TRACE(near_first ? "nearer drawn first" : "farther drawn first");
    mesh_t far_tri = triangle(300, -1000), near_tri = triangle(100, -500);
    const host::frame_picture& p = frame([&] {
      if (near_first) draw_proto(near_tri, near_shader);
      draw_proto(far_tri, far_shader);
      if (!near_first) draw_proto(near_tri, near_shader);
    });
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 120);
    EXPECT_EQ(at(p, {0, 0, -1000}), 0xFF2060D0u);    // both cover it: the nearer shows
    EXPECT_EQ(at(p, {0, 250, -1000}), 0xFFC03020u);  // only the farther one reaches up there
    EXPECT_EQ(at(p, {700, 0, -1000}), clear_colour);
    EXPECT_EQ(p.pixel(0, 0), clear_colour);
  }
}

TEST_F(picture_test, the_sun_lights_through_normals_whose_length_is_the_brightness) {
  c_item_t* lit = shader("/shaders/lit.shd", "shader {\n normals = 1\n colour = FFC8C8C8\n}\n");
  const struct {
    vec_t normal;
    float expected;  // share of the colour
  } cases[] = {
      {{0, -1, 0}, host::sun_ambient},         // turned away from the sun: ambient only
      {{0, -0.5f, 0}, host::sun_ambient / 2},  // half as bright
      {{0, 0, 0}, 0.0f},                       // no brightness at all
  };
  for (const auto& c : cases) {
    mesh_t tri = triangle(200, -600, c.normal);
    const host::frame_picture& p = frame([&] { draw_proto(tri, lit); });
    const auto grey = static_cast<uint32_t>(std::lround(0xC8 * c.expected));
    EXPECT_TRUE(close_colour(at(p, {0, 0, -600}), 0xFF000000u | grey * 0x010101u)) << c.normal.y;
  }
  // Facing the sun is brighter than being turned away.
  mesh_t up = triangle(200, -600, host::sun_towards), away = triangle(200, -600, {0, -1, 0});
  const uint32_t bright = at(frame([&] { draw_proto(up, lit); }), {0, 0, -600});
  const uint32_t dim = at(frame([&] { draw_proto(away, lit); }), {0, 0, -600});
  EXPECT_TRUE(close_colour(bright, 0xFFC8C8C8u));
  EXPECT_GT(bright & 0xFF, dim & 0xFF);
}

TEST_F(picture_test, draw_records_show_with_their_colours_and_blend_when_their_format_says) {
  c_item_t* white_shader = plain("/shaders/white.shd", "FFFFFFFF");
  const vec_t quad[4] = {
      {-200, -200, -600}, {200, -200, -600}, {-200, 200, -600}, {200, 200, -600}};
  const vec_t front[4] = {
      {-100, -100, -500}, {100, -100, -500}, {-100, 100, -500}, {100, 100, -500}};
  const float uvs[8] = {};
  const uint32_t red = 0xFF0000FFu;         // 0xAABBGGRR
  const uint32_t half_white = 0x80FFFFFFu;  // half transparent
  gfx_cache_t back{};
  back.format = r_cache_positions | r_cache_one_colour;
  back.shader = white_shader;
  back.vertex_count = 4;
  back.positions = quad;
  back.colours = &red;
  gfx_cache_t over = back;
  over.format = 393;  // positions, texture coordinates, one colour, blended
  over.positions = front;
  over.texcoords = uvs;
  over.colours = &half_white;
  const host::frame_picture& p = frame([&] {
    gfx_cache_data(&back);
    gfx_cache_data(&over);
  });
  EXPECT_EQ(at(p, {150, 150, -600}), 0xFFFF0000u);                 // the red quad alone
  EXPECT_TRUE(close_colour(at(p, {0, 0, -600}), 0xFFFF8080u, 3));  // half white over red
}

// A sky drawn around the camera, then a depth clear, then the world: the sky is nearer to the
// camera but hides nothing drawn after the clear. The sky is a fan around its first vertex; drawn
// as a list of triangles its last ones would be missing.
TEST_F(picture_test, a_depth_clear_puts_what_follows_over_a_fan_drawn_before_it) {
  c_item_t* white_shader = plain("/shaders/white.shd", "FFFFFFFF");
  c_item_t* green_shader = plain("/shaders/green.shd", "FF10A040");
  constexpr float to_radians = 3.14159265f / 180.0f;
  // A pentagon fan at 300 cm ahead: its centre, then the ring at 0, 72, ... 360 degrees.
  vec_t fan[7] = {{0, 0, -300}};
  for (int k = 0; k < 6; ++k) {
    const float a = static_cast<float>(k) * 72.0f * to_radians;
    fan[k + 1] = {150.0f * std::cos(a), 150.0f * std::sin(a), -300.0f};
  }
  const uint32_t colours[7] = {0xFFE0B080u, 0xFFE0B080u, 0xFFE0B080u, 0xFFE0B080u,
                               0xFFE0B080u, 0xFFE0B080u, 0xFFE0B080u};  // 0xAABBGGRR
  const float uvs[14] = {};
  gfx_cache_t sky{};
  sky.format = 13;  // positions, colours, texture coordinates
  sky.mode = r_cache_mode_fan;
  sky.shader = white_shader;
  sky.vertex_count = 7;
  sky.positions = fan;
  sky.colours = colours;
  sky.texcoords = uvs;

  const host::frame_picture& alone = frame([&] { gfx_cache_data(&sky); });
  // Between the fourth and fifth ring points (216 and 288 degrees), close to the centre: only
  // the fan's fourth triangle covers it.
  const float a = 252.0f * to_radians;
  EXPECT_EQ(at(alone, {30.0f * std::cos(a), 30.0f * std::sin(a), -300}), 0xFF80B0E0u);
  EXPECT_EQ(alone.pixel(0, 0), clear_colour) << "outside the fan";

  mesh_t far_tri = triangle(300, -1000);
  const host::frame_picture& p = frame([&] {
    gfx_cache_data(&sky);
    gfx_clear(2, 0);
    draw_proto(far_tri, green_shader);
  });
  EXPECT_EQ(at(p, {0, 0, -1000}), 0xFF10A040u) << "the world over the nearer sky";
  EXPECT_EQ(at(p, {-120, 0, -300}), 0xFF80B0E0u) << "the sky where the world is not";
}

TEST_F(picture_test, a_texture_in_the_data_tree_replaces_the_colour_a_missing_one_does_not) {
  // A 4 x 4 texture of one colour.
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i += 4)
    texels[i] = 0x18, texels[i + 1] = 0xB0, texels[i + 2] = 0x40, texels[i + 3] = 0xFF;
  put(data, "textures/green.png", png_file(4, 4, texels));
  put(data, "textures/broken.png", "not a png");
  const struct {
    const char* texture;
    uint32_t expected;
  } cases[] = {
      {"/textures/green.png", 0xFF18B040u},
      {"/textures/missing.png", 0xFF4050C0u},  // not in the data tree: the colour
      {"/textures/broken.png", 0xFF4050C0u},   // does not decode: the colour, logged
  };
  int n = 0;
  for (const auto& c : cases) {
    c_item_t* s = shader("/shaders/t" + std::to_string(n++) + ".shd",
                         std::string("shader {\n texture = ") + c.texture +
                             "\n normals = 0\n colour = FF4050C0\n}\n");
    mesh_t tri = triangle(200, -600);
    tri.uvs[2] = 1, tri.uvs[4] = 0.5f, tri.uvs[5] = 1;
    EXPECT_TRUE(close_colour(at(frame([&] { draw_proto(tri, s); }), {0, 0, -600}), c.expected))
        << c.texture;
  }
  EXPECT_TRUE(host::log_contains("texture /textures/broken.png does not decode"));
}

// Mip levels: each texel the rounded mean of the 2 x 2 above it, an odd last row or column left
// out, alpha-only textures by their one channel, nothing below one texel or from a short buffer.
TEST(mip_levels, halve_the_texture_by_the_mean_of_each_two_by_two) {
  host::texture_image rgba{4, 2, {}, 4};
  for (int i = 0; i < 8; ++i)  // texel i: red 10 i, green 255 at the left pair, alpha 200
    rgba.rgba.insert(rgba.rgba.end(), {uint8_t(10 * i), uint8_t(i % 4 < 2 ? 255 : 0), 7, 200});
  host::texture_image odd{3, 3, {}, 1};
  odd.rgba = {10, 20, 99, 30, 41, 99, 99, 99, 99};
  host::texture_image column{1, 4, {0, 100, 200, 255}, 1};
  host::texture_image short_buffer{4, 4, std::vector<uint8_t>(10), 4};
  const struct {
    const char* what;
    host::texture_image image;
    int width, height;
    std::vector<uint8_t> texels;
  } cases[] = {
      {"rgba 4 x 2", rgba, 2, 1, {25, 255, 7, 200, 45, 0, 7, 200}},
      {"odd 3 x 3", odd, 1, 1, {25}},  // (10 + 20 + 30 + 41 + 2) / 4
      {"alpha 1 x 4", column, 1, 2, {50, 228}},
      {"one texel", host::texture_image{1, 1, {1, 2, 3, 4}, 4}, 0, 0, {}},
      {"a buffer short of its size", short_buffer, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const host::texture_image level = host::mip_level(c.image);
    EXPECT_EQ(level.width, c.width) << c.what;
    EXPECT_EQ(level.height, c.height) << c.what;
    EXPECT_EQ(level.rgba, c.texels) << c.what;
    if (c.width > 0) {
      EXPECT_EQ(level.channels, c.image.channels) << c.what;
    }
  }
  // A whole chain ends at one texel: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
  host::texture_image level{8, 2, std::vector<uint8_t>(64, 9), 4};
  int levels = 0;
  for (level = host::mip_level(level); level.width > 0; level = host::mip_level(level)) ++levels;
  EXPECT_EQ(levels, 3);
}

TEST_F(picture_test, a_model_part_shows_under_its_matrix_in_its_shader_and_colour) {
  put(data, "models/plate.qsm",
      "qsm 1\npart plate\n"
      "v -100 -100 0 0 0 1 0 0\nv 100 -100 0 0 0 1 1 0\nv -100 100 0 0 0 1 0 1\n"
      "v 100 100 0 0 0 1 1 1\nt 0 1 2\nt 2 1 3\n");
  plain("/shaders/plate.shd", "FFFF8040");
  qsm_t* model = qsm_alloc("/models/plate.qsm", 0, 0, 16);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(qsm_set_shader(model, 0, "/shaders/plate.shd"));
  const host::frame_picture& p = frame([&] {
    gfx_push();
    gfx_translate(300, 0, -800);
    qsm_draw(model, 0, 0xFF00FFFFu);  // tinted cyan: red drops out
    gfx_pop();
  });
  EXPECT_EQ(at(p, {300, 0, -800}), 0xFF008040u);
  EXPECT_EQ(at(p, {0, 0, -800}), clear_colour);  // not at the origin: the matrix moved it
  // Drawn where it lies, with the box the part keeps.
  ASSERT_EQ(host::captured_items().size(), 1u);
  const host::draw_item& item = host::captured_items()[0];
  EXPECT_NE(item.shared_positions, nullptr);
  EXPECT_TRUE(item.has_bounds);
  EXPECT_VEC_NEAR(item.lo, {-100, -100, 0}, 0.0f);
  EXPECT_VEC_NEAR(item.hi, {100, 100, 0}, 0.0f);
  qsm_free(model);
}

TEST_F(picture_test, sprites_face_the_camera_and_lines_show_in_their_colour) {
  // Looking along -x: a quad in the world's x-y plane would be seen edge-on.
  host::pin_camera({0, 0, 0}, 0, 90, 0);
  gfx_sprite_t sprite{};
  sprite.position = {-1000, 0, 0};
  sprite.colour = 0xFF0000FFu;  // 0xAABBGGRR red
  sprite.size = 50;
  const vec_t origin{-1000, 0, 0};
  const vec_t a{-1000, -100, -150}, b{-1000, -100, 150};
  const host::frame_picture& p = frame([&] {
    gfx_sprite(nullptr, &origin, 50, 1, &sprite, 1, 1, 0, 0);
    gfx_line_plain(&a, &b, 0xFF00FF00u);
  });
  EXPECT_EQ(at(p, {-1000, 0, 0}), 0xFFFF0000u);
  EXPECT_EQ(at(p, {-1000, 0, 40}), 0xFFFF0000u);  // across the view: the quad's width
  EXPECT_EQ(at(p, {-1000, 0, 70}), clear_colour);
  int x = 0, y = 0;
  ASSERT_TRUE(p.project({-1000, -100, 0}, x, y));
  bool green = false;  // the one-pixel line lies on this row or a neighbour
  for (int dy = -1; dy <= 1; ++dy) green = green || p.pixel(x, y + dy) == 0xFF00FF00u;
  EXPECT_TRUE(green);
}

TEST_F(picture_test, a_mesh_with_an_index_past_its_vertices_is_not_drawn) {
  c_item_t* s = plain("/shaders/bad.shd", "FFFFFFFF");
  mesh_t tri = triangle(200, -600);
  tri.indices[2] = 7;
  const host::frame_picture& p = frame([&] { draw_proto(tri, s); });
  EXPECT_EQ(at(p, {0, 0, -600}), clear_colour);
  EXPECT_TRUE(host::log_contains("index 7 is beyond the 3 vertices"));
  EXPECT_EQ(host::captured_items().size(), 0u);
}

// Each vertex of a lit mesh takes the light of its own colour, normal and (under a light placed
// somewhere) position, whether the mesh is copied or drawn where it lies: neighbours alike share
// their light, neighbours that differ in any of these do not.
TEST_F(picture_test, each_vertex_of_a_lit_mesh_takes_its_own_light_copied_or_held) {
  host::shader_look look;
  look.colour = 0xFFC8B4A0u;
  look.lit = true;
  // Vertices 0, 1 and 3 alike but for where they lie; vertex 2 of another colour.
  const auto mesh = std::make_shared<held_mesh_t>(
      100.0f, -600.0f, std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF4080FFu, 0xFFFFFFFFu});
  light_list_t none, from_afar, placed;
  from_afar.add({0.3f, 1.0f, 0.5f}, 0.0f, 0.2f, 0.7f);
  placed.add({-100.0f, -100.0f, -550.0f}, 1.0f, 0.1f, 0.8f);  // just in front of vertex 0
  const struct {
    const char* name;
    const void* lights;
    bool placed;
  } cases[] = {{"the fixed sun", nullptr, false},
               {"a light from afar", &from_afar.list, false},
               {"a light placed by vertex 0", &placed.list, true}};
  for (const auto& c : cases)
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", copied"));
      frame([&] {
        gfx_push();
        gfx_translate(30, -20, 0);
        capture_held(mesh, held, look, c.lights);
        gfx_pop();
      });
      ASSERT_EQ(host::captured_items().size(), 1u);
      const host::draw_item& item = host::captured_items()[0];
      const host::draw_list& list = host::captured_list();
      EXPECT_EQ(item.shared_positions != nullptr, held);
      ASSERT_EQ(item.vertex_count, 4u);
      const host::scene_lights lights = host::lights_of(c.lights);
      uint32_t got[4];
      for (int i = 0; i < 4; ++i) {
        got[i] = held ? list.colours[item.first_vertex + i] : list.vertices_of(item)[i].colour;
        const uint32_t own = host::modulate(look.colour, host::abgr_to_argb(mesh->colours[i]));
        const vec_t point = host::transform(item.model, mesh->positions[i]);
        EXPECT_EQ(got[i], host::scene_lit(own, point, mesh->normals[i], lights)) << "vertex " << i;
      }
      EXPECT_NE(got[2], got[0]);
      EXPECT_EQ(got[1] != got[0], c.placed);
      EXPECT_EQ(got[3] != got[0], c.placed);
    }
}

// A mesh drawn where it lies gives the picture its copy gives: its positions, texture coordinates
// and indices from its own arrays, its colours from the list (the second mesh's after the
// first's).
TEST_F(picture_test, meshes_drawn_where_they_lie_give_the_picture_of_their_copies) {
  std::vector<uint8_t> texels = {0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x40, 0x40, 0xFF,
                                 0x80, 0x80, 0x80, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF};
  put(data, "textures/checks.png", png_file(2, 2, texels));
  host::shader_look textured = host::look_of(shader(
      "/shaders/checks.shd", "shader {\n texture = /textures/checks.png\n normals = 1\n}\n"));
  ASSERT_TRUE(host::look_textured(textured));
  host::shader_look plain_lit;
  plain_lit.colour = 0xFFE0E0E0u;
  plain_lit.lit = true;
  const auto left = std::make_shared<held_mesh_t>(
      150.0f, -900.0f, std::array<uint32_t, 4>{0xFF2040FFu, 0xFF20FF40u, 0xFFFF4020u, 0xFFFFFFFFu});
  const auto right = std::make_shared<held_mesh_t>(
      120.0f, -700.0f, std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFF808080u, 0xFF00FFFFu, 0xFFFF00FFu});
  auto draw = [&](bool held) {
    return frame([&] {
      gfx_push();
      gfx_translate(-200, 0, 0);
      capture_held(left, held, textured);
      gfx_translate(400, 0, 0);
      capture_held(right, held, plain_lit);
      gfx_pop();
    });
  };
  const std::vector<uint8_t> copied = draw(false).rgba;
  const host::frame_picture& p = draw(true);
  ASSERT_EQ(host::captured_items().size(), 2u);
  EXPECT_EQ(host::captured_items()[1].shared_positions, right->positions);
  EXPECT_EQ(host::captured_items()[1].first_vertex, 4u);
  EXPECT_NE(at(p, {-200, 0, -900}), clear_colour);
  EXPECT_NE(at(p, {200, 0, -700}), clear_colour);
  EXPECT_TRUE(p.rgba == copied);
}

TEST_F(picture_test, a_second_vertex_packet_gives_colours_only_when_it_covers_every_vertex) {
  c_item_t* s = plain("/shaders/tinted.shd", "FFFFFFFF");
  for (const int count : {3, 1}) {
    mesh_t tri = triangle(200, -600);
    colours_t stream{{0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u}, count};  // green
    const host::frame_picture& p = frame([&] { draw_coloured_proto(tri, stream, s); });
    EXPECT_EQ(at(p, {0, 0, -600}), count == 3 ? 0xFF00FF00u : 0xFFFFFFFFu) << count;
  }
}

TEST_F(picture_test, only_frames_that_will_be_captured_are_copied_and_drawn) {
  c_item_t* s = plain("/shaders/w.shd", "FFFFFFFF");
  mesh_t tri = triangle(200, -600);
  gfx_begin_frame();
  draw_proto(tri, s);
  gfx_end_frame();
  EXPECT_TRUE(host::captured_items().empty());
  EXPECT_EQ(host::last_picture(), nullptr);

  // A capture pending when the frame begins is served at its end.
  static int served;
  served = 0;
  gfx_screen_capture([](gfx_image_t*) { ++served; });
  gfx_begin_frame();
  draw_proto(tri, s);
  gfx_end_frame();
  EXPECT_EQ(host::captured_items().size(), 1u);
  EXPECT_EQ(gfx_try_capture(), 1);
  EXPECT_EQ(served, 1);

  // One asked for while an undrawn frame runs waits for the next frame.
  gfx_begin_frame();
  gfx_screen_capture([](gfx_image_t*) { ++served; });
  draw_proto(tri, s);
  gfx_end_frame();
  EXPECT_EQ(gfx_try_capture(), 0);
  gfx_begin_frame();
  gfx_end_frame();
  EXPECT_EQ(gfx_try_capture(), 1);
  EXPECT_EQ(served, 2);
}

// What the pictures' `done` saw, on the picture threads: the frame, the thread, the colour at
// the triangle's centre.
struct seen_picture_t {
  int frame;
  std::thread::id by;
  uint32_t colour;
};
std::mutex seen_mutex;
std::vector<seen_picture_t> seen_pictures;
void record_picture(const host::frame_picture& p) {
  std::lock_guard lock(seen_mutex);
  seen_pictures.push_back(
      {p.frame, std::this_thread::get_id(), host::world_pixel(p, {0, 0, -600}).value_or(0)});
}

// On their own threads each picture reaches its `done` in the frames' order with its own frame's
// pixels, and one waited for in between (a screen capture, the last picture) is had at once,
// after those before it.
TEST_F(picture_test, pictures_drawn_on_their_thread_reach_done_in_order_with_their_own_frame) {
  host::renderer_start_on_thread();
  const char* colours[] = {"FFC03020", "FF2060D0", "FF20C040", "FFD0D020", "FF8020A0", "FF30B0B0"};
  const std::vector<c_item_t*> looks = plain_looks(colours);
  mesh_t tri = triangle(300, -600);
  seen_pictures.clear();
  static int captured;
  captured = 0;
  std::vector<uint32_t> wanted;
  for (size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(colours[i]);
    const uint32_t colour = static_cast<uint32_t>(std::strtoul(colours[i], nullptr, 16));
    if (i == 2) {
      // A screen capture takes its frame at once.
      gfx_screen_capture([](gfx_image_t*) { ++captured; });
      gfx_begin_frame();
      draw_proto(tri, looks[i]);
      gfx_end_frame();
      EXPECT_EQ(gfx_try_capture(), 1);
      EXPECT_EQ(captured, 1);
      continue;
    }
    if (i == 4) {
      // A picture without `done` is the last picture at once, the ones before it done.
      EXPECT_EQ(at(frame([&] { draw_proto(tri, looks[i]); }), {0, 0, -600}), colour);
      std::lock_guard lock(seen_mutex);
      EXPECT_EQ(seen_pictures.size(), wanted.size());
      continue;
    }
    host::request_picture_for(record_picture);
    gfx_begin_frame();
    draw_proto(tri, looks[i]);
    gfx_end_frame();
    wanted.push_back(colour);
    gfx_begin_frame();  // a frame between that nobody draws
    gfx_end_frame();
  }
  const host::frame_picture* last = host::last_picture();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(host::world_pixel(*last, {0, 0, -600}), wanted.back());
  host::renderer_stop_thread();
  ASSERT_EQ(seen_pictures.size(), wanted.size());
  for (size_t i = 0; i < seen_pictures.size(); ++i) {
    EXPECT_EQ(seen_pictures[i].colour, wanted[i]) << "picture " << i;
    if (i > 0) {
      EXPECT_GT(seen_pictures[i].frame, seen_pictures[i - 1].frame);
    }
  }
}

// Two picture threads: while the first picture's `done` holds its thread, the next picture can
// only be drawn by the other. The pictures still reach `done` in the frames' order, none is lost
// when the threads end with pictures pending, and each has the bytes the first context draws for
// its frame on the main thread afterwards (textures handed over to both threads included).
TEST_F(picture_test, two_picture_threads_keep_the_order_lose_none_and_draw_what_one_context_draws) {
  host::renderer_start_on_thread(2);
  if (!host::gl_thread_running()) GTEST_SKIP() << "the renderer started earlier in this process";
  if (host::rasteriser_threads() == 0) GTEST_SKIP() << "one processor: one picture thread";
  host::pictures_drawn();  // both contexts up
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i += 4)
    texels[i] = 0x18, texels[i + 1] = 0xB0, texels[i + 2] = 0x40, texels[i + 3] = 0xFF;
  put(data, "textures/green.png", png_file(4, 4, texels));
  const std::vector<c_item_t*> looks = {
      plain("/shaders/red.shd", "FFC03020"),
      shader("/shaders/green.shd",
             "shader {\n texture = /textures/green.png\n normals = 0\n colour = FF4050C0\n}\n"),
      plain("/shaders/blue.shd", "FF2060D0"),
  };
  constexpr int pictures = 16;
  // Every picture unlike the others: its look and the triangle's size.
  std::vector<mesh_t> meshes;
  for (int n = 0; n < pictures; ++n) {
    meshes.push_back(triangle(100.0f + 15.0f * n, -600));
    meshes.back().uvs[2] = 1, meshes.back().uvs[4] = 0.5f, meshes.back().uvs[5] = 1;
  }
  auto draw_nth = [&](int n) { draw_proto(meshes[n], looks[n % looks.size()]); };

  struct seen_t {
    int frame;
    std::thread::id by;
    std::vector<uint8_t> rgba;
  };
  static std::mutex mutex;
  static std::condition_variable opened;
  static bool open;
  static int calls;
  static std::vector<seen_t> seen;  // filled on the picture threads
  open = false;
  calls = 0;
  seen.clear();
  auto record = [](const host::frame_picture& p) {
    std::unique_lock lock(mutex);
    // The first call holds its thread until every picture was asked for. Bounded: a second
    // thread that never draws fails the test below instead of hanging it.
    if (++calls == 1) opened.wait_for(lock, std::chrono::seconds(20), [] { return open; });
    seen.push_back({p.frame, std::this_thread::get_id(), p.rgba});
  };
  for (int n = 0; n < pictures; ++n) {
    host::request_picture_for(record);
    gfx_begin_frame();
    draw_nth(n);
    gfx_end_frame();
    gfx_begin_frame();  // a frame between that nobody draws
    gfx_end_frame();
  }
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  host::gl_thread_stop();  // most pictures still to draw

  ASSERT_EQ(seen.size(), static_cast<size_t>(pictures));
  EXPECT_NE(seen[0].by, seen[1].by) << "the second picture was not drawn by the other thread";
  for (int n = 1; n < pictures; ++n) EXPECT_GT(seen[n].frame, seen[n - 1].frame) << n;
  for (int n = 0; n < pictures; ++n) {
    const host::frame_picture& alone = frame([&] { draw_nth(n); });
    EXPECT_TRUE(alone.rgba == seen[n].rgba) << "picture " << n;
  }
  EXPECT_EQ(at(frame([&] { draw_nth(1); }), {0, 0, -600}), 0xFF18B040u) << "the texture";
}

// A driver that refuses the second context leaves the first thread to draw every picture, in
// order, and says so; a wait for the threads returns, and they end with pictures pending.
TEST_F(picture_test, without_a_second_context_the_first_thread_draws_every_picture_in_order) {
  host::gl_refuse_second_context(true);  // until the threads end: the second asks late
  host::renderer_start_on_thread(2);
  if (!host::gl_thread_running()) {
    host::gl_refuse_second_context(false);
    GTEST_SKIP() << "the renderer started earlier in this process";
  }
  const char* colours[] = {"FFC03020", "FF2060D0", "FF20C040"};
  const std::vector<c_item_t*> looks = plain_looks(colours);
  mesh_t tri = triangle(300, -600);
  seen_pictures.clear();
  constexpr int pictures = 9;
  for (int n = 0; n < pictures; ++n) {
    host::request_picture_for(record_picture);
    gfx_begin_frame();
    draw_proto(tri, looks[n % looks.size()]);
    gfx_end_frame();
    if (n == pictures / 2) host::pictures_drawn();  // a wait for both threads returns
  }
  host::gl_thread_stop();
  host::gl_refuse_second_context(false);
  EXPECT_TRUE(host::log_contains("renderer: no second context (refused"));
  ASSERT_EQ(seen_pictures.size(), static_cast<size_t>(pictures));
  for (int n = 0; n < pictures; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(seen_pictures[n].colour, std::strtoul(colours[n % looks.size()], nullptr, 16));
    EXPECT_EQ(seen_pictures[n].by, seen_pictures[0].by);
    if (n > 0) {
      EXPECT_GT(seen_pictures[n].frame, seen_pictures[n - 1].frame);
    }
  }
}

// A picture drawn on its thread after the frame holds what a mesh drawn where it lies belongs to
// until it is drawn (the caller let go of it meanwhile), then lets it go.
TEST_F(picture_test, a_mesh_drawn_where_it_lies_is_held_until_its_picture_is_drawn) {
  host::renderer_start_on_thread(1);
  if (!host::gl_thread_running()) GTEST_SKIP() << "the renderer started earlier in this process";
  static std::mutex mutex;
  static std::condition_variable opened;
  static bool open;
  static std::vector<uint32_t> seen;  // at the mesh's centre, on the picture thread
  open = false;
  seen.clear();
  auto record = [](const host::frame_picture& p) {
    std::unique_lock lock(mutex);
    // The first picture holds the thread until the mesh of the second was let go. Bounded: a
    // thread that never draws fails the test below instead of hanging it.
    if (seen.empty()) opened.wait_for(lock, std::chrono::seconds(20), [] { return open; });
    seen.push_back(host::world_pixel(p, {0, 0, -600}).value_or(0));
  };
  host::shader_look look;
  look.colour = 0xFF30A0C0u;
  auto mesh = std::make_shared<held_mesh_t>(
      200.0f, -600.0f, std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  const std::weak_ptr<held_mesh_t> watch = mesh;
  for (const bool with_mesh : {false, true}) {
    host::request_picture_for(record);
    gfx_begin_frame();
    if (with_mesh) capture_held(mesh, true, look);
    gfx_end_frame();
  }
  mesh.reset();
  EXPECT_FALSE(watch.expired()) << "the picture to draw holds it";
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  host::pictures_drawn();
  EXPECT_TRUE(watch.expired()) << "drawn, it is let go";
  host::renderer_stop_thread();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], clear_colour);
  EXPECT_EQ(seen[1], look.colour);
}

TEST_F(picture_test, a_pinned_camera_is_loaded_in_place_of_the_modules_and_sees_far) {
  host::pin_camera({100, 30000, -200}, -90, 0, 0);  // 300 m up, looking down
  gfx_view_t near_sighted = host::gfx_current_view();
  near_sighted.zfar = 5000;
  gfx_view_push(&near_sighted);
  EXPECT_EQ(host::gfx_current_view().zfar, host::pinned_far_plane);
  const mat_sq_t id = host::identity_matrix();
  gfx_camera_load(&id, &id);  // what the module loads does not count
  vec_t eye{};
  gfx_get_camera(&eye);
  EXPECT_EQ(eye.x, 100);
  EXPECT_EQ(eye.y, 30000);
  EXPECT_EQ(eye.z, -200);
  const vec_t below{100, 0, -200};
  EXPECT_EQ(gfx_sphere_visible(&below, 10), 1);  // 300 m away, inside the raised far plane

  c_item_t* ground = plain("/shaders/ground.shd", "FF30A040");
  const vec_t quad[4] = {{-900, 0, 800}, {1100, 0, 800}, {-900, 0, -1200}, {1100, 0, -1200}};
  gfx_cache_t record{};
  record.format = r_cache_positions;
  record.shader = ground;
  record.vertex_count = 4;
  record.positions = quad;
  const host::frame_picture& p = frame([&] { gfx_cache_data(&record); });
  EXPECT_EQ(at(p, below), 0xFF30A040u);
  EXPECT_EQ(p.pixel(p.width / 2, p.height / 2), 0xFF30A040u);  // straight below the camera
  gfx_view_pop();
}

// A process that draws one triangle each frame, as a game's drawing process does.
struct drawing_proc_t : vprocess_t {
  c_item_t* shader = nullptr;
  mesh_t tri = triangle(200, -600);
  void handler() override {
    gfx_begin_frame();
    picture_test::draw_proto(tri, shader);
    gfx_end_frame();
  }
};

TEST_F(picture_test, the_test_kit_renders_a_frame_and_reads_the_pixel_of_a_world_point) {
  host::test_host h;
  host::set_data_dir(data);
  auto* proc = new drawing_proc_t;
  proc->shader = plain("/shaders/kit.shd", "FF7050A0");
  process_add(proc, 0, -1, 0);
  h.run_frames(1);
  EXPECT_EQ(host::last_picture(), nullptr);  // an ordinary frame is not drawn
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host::world_pixel(*p, {0, 0, -600}), 0xFF7050A0u);
  EXPECT_EQ(host::world_pixel(*p, {0, 0, 600}), std::nullopt);  // behind the camera
  proc->shutdown();
  h.run_frames(1);
}

// --- the UI's overlay --------------------------------------------------------------------------

// Lays markup out in reference units over the whole reference screen (800 x 600, y up).
void lay_out(zml_buffer_t& buffer, const char* markup, ui_rect_t bounds = {0, 800, 600, 0}) {
  zml_set_bounds(bounds, 1);
  zml_render(markup);
  zml_buffer_get(&buffer, false);
}

ui_rect_t bounds_of(const zml_buffer_t& b) {
  ui_rect_t r{};
  b.get_bounds(r);
  return r;
}

TEST_F(picture_test, markup_text_draws_glyphs_in_its_colour_and_leaves_clipped_lines_out) {
  host::gfx_set_screen_size(320, 240);
  zml_buffer_t text, clipped;
  lay_out(text, "<color value=FFFF4040>Ab Cd3</color>");
  // Two lines in bounds one line high (lines of 45 units at this size): the second is clipped.
  lay_out(clipped, "<color value=FF40FF40>upper<br>lower</color>", {0, 300, 300, 250});
  ASSERT_EQ(clipped.count(), 10);
  const host::frame_picture& p = frame([&] {
    zml_buffer_flush(&text, 100.0f, -200.0f);
    zml_buffer_flush(&clipped, 0.0f, 0.0f);
  });
  host::keep_on_failure keep(&p, "markup_text");
  ui_rect_t at = bounds_of(text);
  at.left += 100.0f, at.right += 100.0f, at.top -= 200.0f, at.bottom -= 200.0f;
  EXPECT_TRUE(host::text_drawn(p, at, "Ab Cd3", 0));
  // The glyphs' pixels are the text's colour where they cover whole pixels.
  const host::pixel_rect r = host::picture_rect(p, at);
  int red = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) red += close_colour(p.pixel(x, y), 0xFFFF4040u, 8) ? 1 : 0;
  EXPECT_GT(red, 10);
  ui_rect_t shown = bounds_of(clipped), hidden = shown;
  shown.bottom = 250.0f;
  hidden.top = 250.0f;
  EXPECT_TRUE(host::text_drawn(p, shown, "upper", 0));
  EXPECT_EQ(host::scan_text(p, host::picture_rect(p, hidden)).text_pixels, 0)
      << "the clipped line is drawn";
}

TEST_F(picture_test, markup_images_blend_their_look_and_colour_over_the_scene_the_ui_covers) {
  plain("/shaders/ui/plain.shd", "FFFFFFFF");
  plain("/shaders/ui/tinted.shd", "FF00FF00");
  c_item_t* far_shader = plain("/shaders/far.shd", "FFC03020");
  mesh_t tri = triangle(3000, -1000);
  zml_buffer_t panel;
  // Half-transparent red on the left half of the screen; the tinted look times white on the
  // right half (image sizes are screen pixels).
  lay_out(panel,
          "<img src=/shaders/ui/plain.shd width=80 height=100 color=80FF0000>"
          "<img src=/shaders/ui/tinted.shd width=80 height=100 color=FFFFFFFF>");
  ASSERT_EQ(panel.count(), 2);
  const host::frame_picture& p = frame([&] {
    // The UI's windows come after the scene and cover what the scene submits after them.
    host::capture_overlay(true);
    zml_buffer_flush(&panel, 0.0f, 0.0f);
    host::capture_overlay(false);
    draw_proto(tri, far_shader);
  });
  host::keep_on_failure keep(&p, "markup_images");
  EXPECT_TRUE(close_colour(p.pixel(40, 60), 0xFFE0180Fu, 3)) << std::hex << p.pixel(40, 60);
  EXPECT_TRUE(close_colour(p.pixel(120, 60), 0xFF00FF00u, 2)) << std::hex << p.pixel(120, 60);
  EXPECT_TRUE(close_colour(p.pixel(40, 110), 0xFFC03020u, 1)) << "the scene below the images";
}

// The UI's flat items go over everything drawn before them; a 3-D item of the UI drawn after one,
// with no depth clear between (the same view), is depth-tested against the 3-D items before it
// alone: the flat item leaves no depth behind.
TEST_F(picture_test, a_3d_item_of_the_ui_after_a_flat_one_is_hidden_only_by_3d_items) {
  plain("/shaders/ui/tinted.shd", "FF00FF00");
  c_item_t* far_shader = plain("/shaders/far.shd", "FFC03020");
  c_item_t* near_shader = plain("/shaders/near.shd", "FF2040C0");
  mesh_t far_tri = triangle(3000, -1000), near_tri = triangle(300, -600);
  zml_buffer_t panel;
  lay_out(panel, "<img src=/shaders/ui/tinted.shd width=80 height=100 color=FFFFFFFF>");
  for (const bool flat_between : {true, false}) {
    SCOPED_TRACE(flat_between ? "a flat item between" : "no flat item");
    const host::frame_picture& p = frame([&] {
      host::capture_overlay(true);
      draw_proto(far_tri, far_shader);
      if (flat_between) zml_buffer_flush(&panel, 0.0f, 0.0f);
      draw_proto(near_tri, near_shader);
      host::capture_overlay(false);
    });
    host::keep_on_failure keep(&p, "flat_between_3d");
    EXPECT_EQ(host::world_pixel(p, {-100, 0, -600}), 0xFF2040C0u) << "the near item over the panel";
    EXPECT_EQ(p.pixel(10, 10), flat_between ? 0xFF00FF00u : 0xFFC03020u);
    EXPECT_EQ(p.pixel(150, 110), 0xFFC03020u) << "the far item beside the panel";
  }
}

// Where a texture has holes (fully transparent texels) or a vertex is fully transparent, what lies
// behind shows through, whichever of the two is drawn first; an opaque texture hides it.
TEST_F(picture_test, holes_in_textures_and_transparent_vertices_show_what_lies_behind) {
  // 4 x 4 texels: the left half fully transparent, the right half opaque green.
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    const bool hole = i % 4 < 2;
    texels[i * 4 + 1] = 0xB0, texels[i * 4 + 3] = hole ? 0 : 0xFF;
  }
  put(data, "textures/holes.png", png_file(4, 4, texels));
  c_item_t* holes =
      shader("/shaders/holes.shd", "shader {\n texture = /textures/holes.png\n normals = 0\n}\n");
  c_item_t* far_shader = plain("/shaders/far.shd", "FFC03020");
  c_item_t* near_shader = plain("/shaders/near.shd", "FF2040C0");
  const struct {
    const char* what;
    float u;              // where the near triangle samples the texture (no texture: -1)
    uint32_t near_alpha;  // its vertices' alpha
    bool shows_behind;
  } cases[] = {
      {"a hole", 0.125f, 0xFF, true},
      {"opaque texels", 0.875f, 0xFF, false},
      {"transparent vertices", -1.0f, 0x00, true},
      {"opaque vertices", -1.0f, 0xFF, false},
  };
  for (const auto& c : cases) {
    for (const bool near_first : {true, false}) {
      mesh_t near_tri = triangle(300, -600), far_tri = triangle(3000, -1000);
      for (int k = 0; k < 3; ++k) near_tri.uvs[2 * k] = c.u, near_tri.uvs[2 * k + 1] = 0.5f;
      colours_t colours{{c.near_alpha << 24 | 0xFFFFFF, c.near_alpha << 24 | 0xFFFFFF,
                         c.near_alpha << 24 | 0xFFFFFF},
                        3};
      auto draw_near = [&] {
        if (c.u >= 0.0f)
          draw_proto(near_tri, holes);
        else
          draw_coloured_proto(near_tri, colours, near_shader);
      };
      const host::frame_picture& p = frame([&] {
        if (near_first) draw_near();
        draw_proto(far_tri, far_shader);
        if (!near_first) draw_near();
      });
      const uint32_t expected =
          c.shows_behind ? 0xFFC03020u : (c.u >= 0.0f ? 0xFF00B000u : 0xFF2040C0u);
      EXPECT_TRUE(close_colour(at(p, {0, 0, -600}), expected, 3))
          << c.what << (near_first ? ", near first" : ", far first") << ": " << std::hex
          << at(p, {0, 0, -600});
    }
  }
}

// A picture drawn larger than the screen the frame was laid out on, and of another shape: the
// scene's perspective view covers all of it, the UI keeps its aspect, scaled to the picture's
// height and centred, its text drawn for the larger pixels.
TEST_F(picture_test, a_wider_picture_shows_the_scene_across_it_and_the_ui_centred) {
  plain("/shaders/ui/tinted.shd", "FF00FF00");
  c_item_t* far_shader = plain("/shaders/far.shd", "FFC03020");
  mesh_t tri = triangle(30000, -1000);
  zml_buffer_t panel;
  lay_out(panel, "<img src=/shaders/ui/tinted.shd width=160 height=120 color=FFFFFFFF>");
  host::gfx_set_drawn_size(480, 240);
  const host::frame_picture& p = frame([&] {
    draw_proto(tri, far_shader);
    host::capture_overlay(true);
    zml_buffer_flush(&panel, 0.0f, 0.0f);
    host::capture_overlay(false);
  });
  host::gfx_set_drawn_size(0, 0);
  host::keep_on_failure keep(&p, "wider_picture");
  ASSERT_EQ(p.width, 480);
  ASSERT_EQ(p.height, 240);
  // The UI's 160 x 120 doubled to 320 x 240, in columns 80 to 399.
  for (const auto& [x, y, colour] : {std::tuple{10, 120, 0xFFC03020u},
                                     {78, 5, 0xFFC03020u},
                                     {82, 5, 0xFF00FF00u},
                                     {240, 120, 0xFF00FF00u},
                                     {397, 235, 0xFF00FF00u},
                                     {402, 120, 0xFFC03020u},
                                     {470, 230, 0xFFC03020u}})
    EXPECT_TRUE(close_colour(p.pixel(x, y), colour, 1))
        << x << ", " << y << ": " << std::hex << p.pixel(x, y);
}

TEST_F(picture_test, the_pointer_is_a_white_arrow_outlined_in_black_with_its_tip_at_the_pointer) {
  const host::frame_picture& p = frame([] {
    host::capture_overlay(true);
    host::capture_pointer(400.0f, 300.0f, 800.0f, 600.0f);
    host::capture_overlay(false);
  });
  // 160 x 120 pixels: the pointer at (80, 60) from the top.
  EXPECT_EQ(p.pixel(82, 67), 0xFFFFFFFFu);
  EXPECT_EQ(p.pixel(79, 66), 0xFF000000u) << "the outline left of the body";
  EXPECT_EQ(p.pixel(70, 70), clear_colour);
  EXPECT_EQ(p.pixel(82, 55), clear_colour) << "nothing above the tip";
}

TEST_F(picture_test, every_printable_character_has_a_glyph_inside_its_cell) {
  if (!host::glyphs_from_font(zml_face_regular) || !host::glyphs_from_font(zml_face_bold))
    GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  const struct {
    int w, h, face;
  } cells[] = {{6, 10, zml_face_regular},
               {8, 14, zml_face_regular},
               {13, 24, zml_face_regular},
               {8, 14, zml_face_bold},
               {13, 24, zml_face_bold}};
  for (const auto& c : cells) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " face " +
                 std::to_string(c.face));
    const host::texture_image* atlas = host::texture_of(host::glyph_atlas(c.w, c.h, c.face));
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->width, c.w * host::glyph_columns);
    for (int code = 33; code < 256; ++code) {
      if (code >= 127 && code < 161) continue;  // controls have no glyph
      const int cell = code - host::glyph_first;
      const int left = cell % host::glyph_columns * c.w, top = cell / host::glyph_columns * c.h;
      int ink = 0, last_column = 0;
      for (int y = top; y < top + c.h; ++y)
        for (int x = left; x < left + c.w; ++x) {
          const int alpha = atlas->alpha(x, y);
          ink += alpha > 0;
          if (x == left + c.w - 1) last_column += alpha;
        }
      EXPECT_GT(ink, 0) << "character " << code;
      EXPECT_EQ(last_column, 0) << "character " << code << " reaches its neighbour";
    }
  }
}

}  // namespace
