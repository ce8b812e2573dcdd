// Submission: packets and prototypes with module-style descriptors are resolved through their
// accessors when queued and recorded with counts, bounds, shader, colour, matrix and view;
// immediate draw records and sprites are checked and recorded; reference counts guard freeing.
#include <gtest/gtest.h>

#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

namespace {

// A module's mesh slot: sub-parts reached through the packet's user pointer and index.
struct sub_part {
  vec_t positions[4];
  vec_t normals[4];
  float texcoords[8];
  uint16_t indices[6];
  int vertex_count;
  int index_count;
};
// Both parts share this one origin, while the user index picks the part.
struct slot {
  sub_part parts[2];
  vec_t origin;
};
uint32_t light_colour = 0xFF3366CC;
// Each accessor adds one here and SetUp zeroes it, so a test can tell how many accessor calls its
// own draws caused.
int accessor_calls = 0;

// The cast and the index are unchecked: a packet that reaches an accessor must have been given a
// slot as its user pointer and 0 or 1 as its user index, which packets() does for both of its
// packets.
const sub_part& part_of(r_packet_t* p) { return static_cast<slot*>(p->user)->parts[p->user_index]; }
// The comma operator counts the call first and then yields the address. That address points into
// the fixture's mesh, not at a copy.
const void* positions(r_packet_t* p) { return ++accessor_calls, part_of(p).positions; }
const void* normals(r_packet_t* p) { return ++accessor_calls, part_of(p).normals; }
const void* texcoords(r_packet_t* p) { return ++accessor_calls, part_of(p).texcoords; }
// There is one colour for the whole packet rather than one per vertex, so the address of a single
// global value is enough.
const void* colour(r_packet_t*) { return ++accessor_calls, &light_colour; }
int32_t vertex_count(r_packet_t* p) { return ++accessor_calls, part_of(p).vertex_count; }
void origin(r_packet_t* p, float* out) {
  ++accessor_calls;
  const vec_t& o = static_cast<slot*>(p->user)->origin;
  out[0] = o.x, out[1] = o.y, out[2] = o.z;
}
const void* indices(r_packet_t* p) { return ++accessor_calls, part_of(p).indices; }
int32_t index_count(r_packet_t* p) { return ++accessor_calls, part_of(p).index_count; }

// The descriptors store the addresses of these formats, so they need to be objects that live as
// long as the descriptors do.
const uint32_t f3 = r_format_float3, f2 = r_format_float2, fc = r_format_shared_colour,
               fi = r_format_index16;
// Value initialisation leaves the slots that are not assigned here empty. The colour slot is
// optional so that tests can compare a packet that carries a colour with one that does not.
r_vpd_t make_vpd(bool with_colour) {
  r_vpd_t d{};
  d.name = "test_vpd_vertex";
  d.fields[r_slot_position] = {&f3, positions};
  d.fields[r_slot_normal] = {&f3, normals};
  d.fields[r_slot_texture0] = {&f2, texcoords};
  if (with_colour) d.fields[r_slot_colour] = {&fc, colour};
  d.count = vertex_count;
  d.extra = origin;
  return d;
}
const r_vpd_t plain_vpd = make_vpd(false);
const r_vpd_t colour_vpd = make_vpd(true);
const r_ipd_t ipd = {"test_ipd", &fi, indices, index_count, {}};

struct render_test : ::testing::Test {
  slot mesh{};
  c_item_t shader{};
  char shader_name[32] = "/shaders/road.shd";
  // The engine state and the records live outside the fixture, so they are reset before each test,
  // and again in TearDown so that nothing is left for the tests that follow.
  void SetUp() override {
    host::gfx_reset();
    host::gfx_record_reset();
    host::log_clear();
    accessor_calls = 0;
    shader.name = shader_name;
    // Part 1: a quad from (0,0,0) to (100,0,-200); part 0 stays empty.
    sub_part& q = mesh.parts[1];
    // The last corner is raised to y = 5, so the quad has a height and the upper y bound can be
    // told apart from zero.
    const vec_t corners[4] = {{0, 0, 0}, {100, 0, 0}, {0, 0, -200}, {100, 5, -200}};
    for (int i = 0; i < 4; ++i) q.positions[i] = corners[i], q.normals[i] = {0, 1, 0};
    // Two triangles share the edge between vertices 1 and 2. The highest index is 3, the last
    // valid one for four vertices.
    const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) q.indices[i] = tri[i];
    q.vertex_count = 4;
    q.index_count = 6;
    mesh.origin = {7, 8, 9};
  }
  void TearDown() override {
    host::gfx_reset();
    host::gfx_record_reset();
  }
  // The packets of a sub-part as a module builder makes them.
  std::pair<r_packet_t*, r_packet_t*> packets(int part, const r_vpd_t* vpd) {
    // A new packet starts with one reference, which belongs to the caller. Each test gives it back
    // through drop() or by its own release and free.
    r_packet_t* v = gfx_alloc_packet();
    r_packet_t* i = gfx_alloc_packet();
    v->set_user(&mesh, part), v->set_vdesc(vpd);
    i->set_user(&mesh, part), i->set_idesc(&ipd);
    return {v, i};
  }
  // Draws a sub-part as a module's draw does: one proto, queued, its reference dropped.
  int draw(r_packet_t* v, r_packet_t* i, c_item_t* shd) {
    // The prototype also starts with one reference. The queue result is kept first, because the
    // prototype is released and normally freed before this returns.
    r_proto_t* p = gfx_alloc_proto(1);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(p->set_vpacket(0, v));
    p->set_ipacket(i);
    p->set_shader(shd);
    p->set_user(0);
    int queued = gfx_queue_proto(p);
    if (p->release() == 0) {
      EXPECT_EQ(gfx_free_proto(p), 1);
    }
    return queued;
  }
  // release() returns the references that remain, so the packet is freed just when this was the
  // last one, and that free has to succeed.
  static void drop(r_packet_t* p) {
    if (p->release() == 0) {
      EXPECT_EQ(gfx_free_packet(p), 1);
    }
  }
};

TEST_F(render_test, QueuedProtoIsResolvedThroughItsDescriptors) {
  auto [v, i] = packets(1, &colour_vpd);
  gfx_begin_frame();
  gfx_push();
  // The translation has to be in place before the draw, since the record takes the matrix at
  // submission. The pop that follows does not change it.
  gfx_translate(1000, 0, 0);
  ASSERT_EQ(draw(v, i, &shader), 1);
  gfx_pop();
  gfx_end_frame();

  auto records = host::render_records(1, host::draw_kind::proto, "/shaders/road.shd");
  ASSERT_EQ(records.size(), 1u);
  const host::render_record& r = *records[0];
  EXPECT_EQ(r.descriptor, "test_vpd_vertex");
  EXPECT_EQ(r.vertex_count, 4);
  EXPECT_EQ(r.index_count, 6);
  // Four bits are set, one for each field that make_vpd fills when it is asked for a colour.
  EXPECT_EQ(r.slots, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 8));
  EXPECT_EQ(r.colour, 0xFF3366CCu);
  EXPECT_EQ(r.user, &mesh);
  EXPECT_EQ(r.user_index, 1);
  EXPECT_EQ(r.extra[0], 7.0f);
  EXPECT_EQ(r.extra[2], 9.0f);
  ASSERT_TRUE(r.has_bounds);
  // The local bounds come from the untransformed corners. The world bounds below add the
  // translation: 0 + 1000 = 1000 and 100 + 1000 = 1100.
  EXPECT_EQ(r.lo.x, 0.0f);
  EXPECT_EQ(r.hi.x, 100.0f);
  EXPECT_EQ(r.hi.y, 5.0f);
  EXPECT_EQ(r.lo.z, -200.0f);
  EXPECT_EQ(r.world_lo.x, 1000.0f) << "world bounds follow the model matrix";
  EXPECT_EQ(r.world_hi.x, 1100.0f);
  EXPECT_EQ(r.faults, 0);
  // Every accessor ran: four slots, the count, the origin, the indices and their count.
  EXPECT_EQ(accessor_calls, 8);

  // The test still owns both packets after the frame, whereas draw() has already freed its
  // prototype, so both live counts reach zero here.
  drop(v), drop(i);
  EXPECT_EQ(host::live_packets(), 0);
  EXPECT_EQ(host::live_protos(), 0);
}

TEST_F(render_test, BadPacketsAreLoggedAndCountedNotRead) {
  struct {
    const char* what;
    int vertices;
    uint16_t bad_index;
    bool vdesc;
    const char* log;
  } cases[] = {
      {"index beyond the vertices", 4, 9, true, "index 9 is beyond the 4 vertices"},
      {"negative vertex count", -3, 0, true, "negative vertex count -3"},
      {"packet without descriptor", 4, 0, false, "has no vertex descriptor"},
  };
  for (const auto& c : cases) {
    // Without clearing both, an earlier case's message or record could satisfy the checks of this
    // one.
    host::log_clear();
    host::render_records_clear();
    // Both fields are written on each pass, so the damage of one case does not carry into the
    // next. Index 5 is the quad's last, normally 3; the value 9 lies beyond its 4 vertices.
    mesh.parts[1].vertex_count = c.vertices;
    mesh.parts[1].indices[5] = c.bad_index;
    auto [v, i] = packets(1, &plain_vpd);
    // packets() always sets a descriptor, so this case has to take it away afterwards.
    if (!c.vdesc) v->vdesc = nullptr;
    // A bad packet does not make queueing fail: the call still returns 1 and leaves one record,
    // and the problem shows in its fault count and in the log.
    EXPECT_EQ(draw(v, i, &shader), 1) << c.what;
    ASSERT_EQ(host::render_records().size(), 1u) << c.what;
    EXPECT_GT(host::render_records()[0].faults, 0) << c.what;
    EXPECT_TRUE(host::log_contains(c.log)) << c.what;
    drop(v), drop(i);
  }
}

TEST_F(render_test, ReferenceCountsGuardFreeing) {
  auto [v, i] = packets(1, &plain_vpd);
  // The count goes from 1 to 2, so the free is refused. The releases then return 1, 0 and 0 again,
  // and after that the free succeeds once.
  v->add_ref();
  EXPECT_EQ(gfx_free_packet(v), 0) << "a referenced packet stays";
  EXPECT_TRUE(host::log_contains("still has 2 references"));
  EXPECT_EQ(v->release(), 1);
  EXPECT_EQ(v->release(), 0);
  EXPECT_EQ(v->release(), 0) << "never below zero";
  EXPECT_EQ(gfx_free_packet(v), 1);
  EXPECT_EQ(gfx_free_packet(v), 0) << "a second free is refused";
  EXPECT_TRUE(host::log_contains("gfx_free_packet: not a live packet"));

  // A queued prototype that names a freed packet is refused at the packet, not read.
  host::log_clear();
  EXPECT_EQ(draw(v, i, &shader), 1);
  EXPECT_TRUE(host::log_contains("vertex packet is not a live packet"));
  // The draw is still recorded, but with no vertices, because the vertex packet could not be used.
  EXPECT_EQ(host::render_records().back().vertex_count, 0);
  // The vertex packet is already freed, so the index packet is the one left to drop.
  drop(i);

  EXPECT_EQ(gfx_alloc_proto(0), nullptr);
  EXPECT_EQ(gfx_alloc_proto(r_proto_max_vpackets + 1), nullptr);
  r_proto_t* p = gfx_alloc_proto(1);
  EXPECT_FALSE(p->set_vpacket(1, nullptr)) << "only the slots asked for";
  // The new prototype still holds its first reference, so freeing it is refused until the release
  // below.
  EXPECT_EQ(gfx_free_proto(p), 0);
  p->release();
  EXPECT_EQ(gfx_free_proto(p), 1);
  EXPECT_EQ(gfx_queue_proto(p), 0) << "a freed prototype is not queued";
}

TEST_F(render_test, LightProtosCarryTheLightAndItsValue) {
  auto [v, i] = packets(1, &plain_vpd);
  r_light_t light;
  r_proto_t* p = gfx_alloc_proto(1);
  p->set_vpacket(0, v), p->set_ipacket(i), p->set_shader(&shader);
  // The list is checked by address alone, so any object can stand for it.
  int lights_list = 0;
  p->set_lights(&lights_list);
  EXPECT_EQ(gfx_queue_light_proto(p, &light, 0.5f), 1);
  // A null light is refused and leaves no record, which is why the size below is still 1.
  EXPECT_EQ(gfx_queue_light_proto(p, nullptr, 0.5f), 0);
  ASSERT_EQ(host::render_records().size(), 1u);
  const host::render_record& r = host::render_records()[0];
  EXPECT_EQ(r.kind, host::draw_kind::light_proto);
  EXPECT_EQ(r.light, &light);
  EXPECT_EQ(r.light_value, 0.5f);
  EXPECT_EQ(r.lights, &lights_list);
  // plain_vpd has no colour field, so the record falls back to opaque white.
  EXPECT_EQ(r.colour, 0xFFFFFFFFu) << "without a colour slot";
  p->release(), gfx_free_proto(p);
  drop(v), drop(i);
}

TEST_F(render_test, CacheRecordsAreCheckedAgainstTheirFormat) {
  const vec_t points[3] = {{0, 0, 0}, {10, 0, 0}, {0, 20, 0}};
  const float uv[6] = {};
  const uint32_t one = 0xFFFFFFFF;
  const uint16_t idx[3] = {0, 1, 2};
  gfx_cache_t c{};
  c.format = 393;  // positions, texture coordinates, one colour, blended
  c.shader = &shader;
  c.vertex_count = 3;
  c.positions = points, c.colours = &one, c.texcoords = uv;
  gfx_view_t raised{};
  gfx_view_get(&raised);
  // Moving the near plane makes this view differ from the current one. It is popped before the
  // record is read, so the check passes only if the record kept the view that was active at
  // submission.
  raised.znear += 0.5f;
  gfx_view_push(&raised);
  EXPECT_EQ(gfx_cache_data(&c), 1);
  gfx_view_pop();
  ASSERT_EQ(host::render_records().size(), 1u);
  const host::render_record& r = host::render_records()[0];
  EXPECT_EQ(r.kind, host::draw_kind::cache);
  EXPECT_EQ(r.format, 393u);
  EXPECT_EQ(r.vertex_count, 3);
  EXPECT_EQ(r.hi.y, 20.0f);
  EXPECT_EQ(r.view.znear, raised.znear) << "the view at submission";

  // The copy differs from the accepted record in one pointer, so the refusal can only come from
  // the missing texture coordinates.
  gfx_cache_t missing = c;
  missing.texcoords = nullptr;
  EXPECT_EQ(gfx_cache_data(&missing), 0);
  EXPECT_TRUE(host::log_contains("names texture coordinates but the record has none"));
  gfx_cache_t indexed = c;
  indexed.format = 0x12d;
  indexed.colours = &one;
  indexed.indices = idx;
  // A negative index count is refused, and the same record with a count of 3 is then accepted, so
  // the last record is the accepted one.
  indexed.index_count = -1;
  EXPECT_EQ(gfx_cache_data(&indexed), 0);
  indexed.index_count = 3;
  EXPECT_EQ(gfx_cache_data(&indexed), 1);
  EXPECT_EQ(host::render_records().back().index_count, 3);
  EXPECT_EQ(gfx_cache_data(nullptr), 0);
}

TEST_F(render_test, SpritesAreBoundByTheirOwnPositionsNotShiftedByTheOrigin) {
  gfx_sprite_t sprites[2] = {};
  sprites[0] = {{100, 200, 300}, 0xFF808080, 1.0f, 0.0f, {0, 0}, {1, 1}, 0};
  sprites[1] = {{110, 195, 300}, 0xFFFFFFFF, 1.0f, 0.0f, {0, 0}, {1, 1}, 0};
  const vec_t at{100, 200, 300};
  EXPECT_EQ(gfx_sprite(&shader, &at, 50.0f, 2, sprites, 1.2f, 1.2f, 0, -1.0f), 1);
  const host::render_record& r = host::render_records().back();
  EXPECT_EQ(r.kind, host::draw_kind::sprite);
  EXPECT_EQ(r.vertex_count, 2);
  EXPECT_EQ(r.colour, 0xFF808080u);
  // The lowest y is min(200, 195) = 195 and the highest x is max(100, 110) = 110. Adding the
  // origin to the positions would give 395 and 210 instead.
  EXPECT_EQ(r.lo.y, 195.0f);
  EXPECT_EQ(r.hi.x, 110.0f);
  // A count of 3 without an array of sprites is refused.
  EXPECT_EQ(gfx_sprite(&shader, &at, 50.0f, 3, nullptr, 1, 1, 0, -1), 0);
}

TEST_F(render_test, MatrixCallsComposeOnTheLocalSide) {
  gfx_push_identity();
  gfx_translate(10, 0, 0);
  gfx_rotate(0, 90, 0);  // yaw: forward (0, 0, -1) turns to (-1, 0, 0)
  // The later call acts on the point first: the yaw turns (0, 0, -1) to (-1, 0, 0), then the
  // translation gives x = 9. In the opposite order x would be -1.
  const vec_t p = host::transform(*gfx_world_matrix(), {0, 0, -1});
  EXPECT_NEAR(p.x, 9.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  // This replaces the top matrix without pushing another, so the single pop below still brings the
  // depth back to 0.
  gfx_identity();
  const quat_t half_turn{0, 1, 0, 0};  // 180 degrees about y
  gfx_qrotate(&half_turn);
  gfx_scale(2, 2, 2);
  // The scale gives (2, 0, 0) and the half turn then gives (-2, 0, 0).
  const vec_t q = host::transform(*gfx_world_matrix(), {1, 0, 0});
  EXPECT_NEAR(q.x, -2.0f, 1e-5f);
  gfx_pop();
  EXPECT_EQ(host::matrix_depth(), 0);
}

}  // namespace
