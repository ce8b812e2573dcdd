// Aux-segment meshes: an aux edge of the shipped map built into an aux slot through the
// controller's view pass and drawn; segment counts; refusals; freeing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frame/client_proc.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"
#include "road/render/aux_segment.h"
#include "road/tests/ctrl_fixture.h"
#include "road/tests/map_bytes.h"

namespace {

using namespace ctrl_test;

// Answers the controller's aux-slot calls with a real aux mesh cache; everything else is a no-op.
struct aux_services_t final : road_view_services_t {
  explicit aux_services_t(aux_segment_cache_t& cache) : aux(cache) {}
  bool build_segment(int32_t, int32_t) override { return false; }
  void release_segment(int32_t) override {}
  void set_segment_active(int32_t, bool) override {}
  void draw_segment(int32_t, const map_bounds_t&) override {}
  bool build_aux_segment(int32_t slot, int32_t edge) override { return aux.build(slot, edge); }
  void release_aux_segment(int32_t slot) override { aux.release(slot); }
  void draw_aux_segment(int32_t slot, const map_bounds_t& view) override { aux.draw(slot, view); }
  void advance_models(float) override {}
  void clear_instances() override {}
  void expire_free_items(const map_bounds_t&) override {}
  void show_free_item(int32_t) override {}
  void hide_free_item(int32_t) override {}
  void* add_mover(int32_t, int32_t) override { return nullptr; }
  void remove_mover(void*) override {}
  void set_mover_rotation(void*, const quat_t&) override {}
  void set_mover_position(void*, const vec_t&) override {}
  aux_segment_cache_t& aux;
};

class aux_meshes : public controller {
 protected:
  void SetUp() override {
    controller::SetUp();
    ASSERT_TRUE(ctrl->server->loaded());
    ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
    ASSERT_GE(ctrl->map.aux_edges.count, 1);
    cache = std::make_unique<aux_segment_cache_t>(*ctrl);
    ASSERT_EQ(cache->count(), game_aux_slots);
    aux = std::make_unique<aux_services_t>(*cache);
    ctrl->set_services(aux.get());
    host::render_reset();
  }
  void TearDown() override {
    if (ctrl) {
      ctrl->destroy(0);      // releases the held aux slots through the cache
      cache->release_all();  // and the slots a test built by hand
      EXPECT_EQ(host::live_packets(), 0);
      ctrl->set_services(&services);
    }
    cache.reset();
    controller::TearDown();
    host::render_reset();
  }
  const seg_mesh_part_t& fence() const { return ctrl->server->aux_models[0].part; }
  // The template's step length: its extent along z.
  float step() const {
    const seg_mesh_part_t& p = fence();
    float lo = p.positions[0].z, hi = lo;
    for (int i = 0; i < p.vertex_count; ++i)
      lo = std::fmin(lo, p.positions[i].z), hi = std::fmax(hi, p.positions[i].z);
    return hi - lo;
  }
  int32_t expected_vertices(int32_t segments) const {
    return fence().unique_count * (segments - 1) + fence().vertex_count;
  }

  std::unique_ptr<aux_segment_cache_t> cache;
  std::unique_ptr<aux_services_t> aux;
};

TEST_F(aux_meshes, the_fence_of_the_map_is_built_into_a_slot_and_drawn_along_its_nodes) {
  const map_aux_edge_t& e = ctrl->map.aux_edges[0];
  ASSERT_EQ(e.model, 0);
  ASSERT_GT(step(), 0.0f);
  ctrl->draw_map(everywhere());

  ASSERT_GE(e.aux_slot, 0);
  const aux_segment_visual_t& s = *cache->slot(e.aux_slot);
  const int32_t h = static_cast<int32_t>(std::ceil(e.length / step()));
  ASSERT_GT(h, 2);
  ASSERT_LT(fence().unique_count, fence().vertex_count) << "the fence shares its start vertices";
  EXPECT_EQ(s.aux_edge, 0);
  EXPECT_EQ(s.vertex_count, expected_vertices(h));
  EXPECT_EQ(s.index_count, fence().index_count * h);
  EXPECT_LT(32 * s.vertex_count + 2 * s.index_count, 65536);
  for (int32_t k = 0; k < s.index_count; ++k) ASSERT_LT(s.indices[k], s.vertex_count) << k;

  const auto drawn = host::render_records(
      host::render_records().empty() ? 0 : host::render_records()[0].frame, host::draw_kind::proto);
  ASSERT_EQ(drawn.size(), 1u);
  const host::render_record& r = *drawn[0];
  EXPECT_EQ(r.faults, 0);
  EXPECT_EQ(r.descriptor, "aux_segment_vpd_vertex");
  EXPECT_EQ(r.shader_name, "/shaders/aux/fence.shd");
  EXPECT_EQ(r.vertex_count, s.vertex_count);
  EXPECT_EQ(r.index_count, s.index_count);
  // The fence shader is lit through normals: positions, normals and texture coordinates only.
  EXPECT_EQ(r.slots, (1u << r_slot_position) | (1u << r_slot_normal) | (1u << r_slot_texture0));
  EXPECT_EQ(r.user, &s);
  EXPECT_EQ(r.user_word, 0u);

  // The aux nodes stand at x = -800, z = -2000 and -8000 with the direction -z: the strip runs
  // between them, beside the line by the template's width.
  const map_aux_node_t& a = ctrl->map.aux_nodes[e.node[0]];
  const map_aux_node_t& b = ctrl->map.aux_nodes[e.node[1]];
  ASSERT_TRUE(r.has_bounds);
  EXPECT_NEAR(r.lo.z, std::fmin(a.position.z, b.position.z), 1.0f);
  EXPECT_NEAR(r.hi.z, std::fmax(a.position.z, b.position.z), 1.0f);
  float width = 0.0f, low = 1e30f, high = -1e30f;
  for (int i = 0; i < fence().vertex_count; ++i) {
    width = std::fmax(width, std::fabs(fence().positions[i].x));
    low = std::fmin(low, fence().positions[i].y);
    high = std::fmax(high, fence().positions[i].y);
  }
  EXPECT_GE(r.lo.x, a.position.x - width - 0.01f);
  EXPECT_LE(r.hi.x, a.position.x + width + 0.01f);
  EXPECT_NEAR(r.lo.y, a.position.y + low, 0.01f);
  EXPECT_NEAR(r.hi.y, a.position.y + high, 0.01f);
  EXPECT_FLOAT_EQ(s.origin.z, (a.position.z + b.position.z) * 0.5f);

  // The bounds the editor stores agree with what was drawn.
  map_bounds_t grown;
  EXPECT_EQ(s.update_bounds(grown), s.vertex_count);
  EXPECT_FLOAT_EQ(grown.min[2], r.lo.z);
  EXPECT_FLOAT_EQ(grown.max[0], r.hi.x);

  // On this straight edge the curve runs evenly: each segment is the template stretched to L / h,
  // so the strip's area is the template's scaled by L / S; a wrong link leaves holes or folds.
  const auto area = [](const vec_t* pos, const uint16_t* idx, int32_t n) {
    double sum = 0.0;
    for (int32_t k = 0; k + 2 < n; k += 3) {
      const vec_t c = vec_cross(pos[idx[k + 1]] - pos[idx[k]], pos[idx[k + 2]] - pos[idx[k]]);
      sum += 0.5 * std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
    }
    return sum;
  };
  // The shipped fence is a level strip; give its far side a height so that the
  // strip has area in every plane.
  seg_mesh_part_t& tpl = ctrl->server->aux_models[0].part;
  for (int i = 0; i < tpl.vertex_count; ++i)
    if (tpl.uvs[2 * i] > 0.5f) tpl.positions[i] += vec_t{50.0f, 200.0f, 0.0f};
  ASSERT_TRUE(cache->slot(e.aux_slot)->build(*ctrl, 0));
  const double one = area(tpl.positions, tpl.indices, tpl.index_count);
  ASSERT_GT(one, 0.0);
  // The straight fence covers the distance between its nodes (its stored length is the editor's
  // measure, which starts at 1).
  EXPECT_NEAR(area(s.positions, s.indices, s.index_count),
              one * vec_dist(a.position, b.position) / step(), one * 1e-3);

  // Clearing the map releases the slot: the block and both packets go back.
  ctrl->clear_map();
  EXPECT_EQ(s.aux_edge, -1);
  EXPECT_EQ(s.block, nullptr);
  EXPECT_EQ(host::live_packets(), 0);
  EXPECT_EQ(host::live_protos(), 0);
}

TEST_F(aux_meshes, one_segment_a_step_length_rounded_up) {
  const struct {
    float steps;
    int32_t segments;
  } cases[] = {{3.0f, 3}, {3.01f, 4}, {0.5f, 1}, {1.0f, 1}};
  aux_segment_visual_t& s = *cache->slot(0);
  for (const auto& c : cases) {
    ctrl->map.aux_edges[0].length = c.steps * step();
    ASSERT_TRUE(s.build(*ctrl, 0)) << c.steps;
    EXPECT_EQ(s.index_count, fence().index_count * c.segments) << c.steps;
    EXPECT_EQ(s.vertex_count, expected_vertices(c.segments)) << c.steps;
    // Texture coordinates run on by one along each segment.
    float v_hi = -1e9f;
    for (int32_t i = 0; i < s.vertex_count; ++i) v_hi = std::fmax(v_hi, s.uvs[2 * i + 1]);
    float t_hi = -1e9f;
    for (int32_t i = 0; i < fence().vertex_count; ++i)
      t_hi = std::fmax(t_hi, fence().uvs[2 * i + 1]);
    EXPECT_FLOAT_EQ(v_hi, t_hi + static_cast<float>(c.segments - 1)) << c.steps;
    EXPECT_EQ(host::live_packets(), 2) << "a rebuild frees the previous mesh first";
  }
  s.release(*ctrl);
  EXPECT_EQ(host::live_packets(), 0);
  s.release(*ctrl);  // a free slot: nothing changes
  EXPECT_EQ(s.aux_edge, -1);
  EXPECT_EQ(s.block, nullptr);
}

TEST_F(aux_meshes, refused_edges_build_nothing_and_bad_records_are_logged) {
  aux_segment_visual_t& s = *cache->slot(0);
  map_aux_edge_t& e = ctrl->map.aux_edges[0];
  const map_aux_edge_t kept = e;
  const struct {
    const char* what;
    void (*spoil)(map_aux_edge_t&, float step);
    bool logged;
  } cases[] = {
      {"model -1", [](map_aux_edge_t& x, float) { x.model = -1; }, false},
      {"too long for one block", [](map_aux_edge_t& x, float st) { x.length = st * 5000.0f; },
       false},
      {"absurd length", [](map_aux_edge_t& x, float) { x.length = 3.0e38f; }, false},
      {"model not loaded", [](map_aux_edge_t& x, float) { x.model = 7; }, true},
      {"node outside the map", [](map_aux_edge_t& x, float) { x.node[1] = 99; }, true},
      {"zero length", [](map_aux_edge_t& x, float) { x.length = 0.0f; }, true},
      {"not a number", [](map_aux_edge_t& x, float) { x.length = std::nanf(""); }, true},
  };
  for (const auto& c : cases) {
    e = kept;
    c.spoil(e, step());
    host::log_clear();
    EXPECT_FALSE(s.build(*ctrl, 0)) << c.what;
    EXPECT_EQ(s.block, nullptr) << c.what;
    EXPECT_EQ(s.aux_edge, -1) << c.what;
    EXPECT_EQ(host::live_packets(), 0) << c.what;
    EXPECT_EQ(!host::log_lines().empty(), c.logged) << c.what;
  }
  e = kept;
  // A template without extent along the curve (or a broken link) is refused with a log line.
  seg_mesh_part_t& tpl = ctrl->server->aux_models[0].part;
  const seg_mesh_part_t saved = tpl;
  std::vector<vec_t> flat(tpl.positions, tpl.positions + tpl.vertex_count);
  for (vec_t& p : flat) p.z = 0.0f;
  std::vector<int32_t> broken(tpl.seams, tpl.seams + tpl.vertex_count);
  broken[0] = tpl.vertex_count + 3;
  for (int variant = 0; variant < 2; ++variant) {
    tpl = saved;
    if (variant == 0)
      tpl.positions = flat.data();
    else
      tpl.seams = broken.data();
    host::log_clear();
    EXPECT_FALSE(s.build(*ctrl, 0)) << variant;
    EXPECT_FALSE(host::log_lines().empty()) << variant;
    EXPECT_EQ(host::live_packets(), 0) << variant;
  }
  tpl = saved;
  EXPECT_FALSE(s.build(*ctrl, 5)) << "an aux edge past the map";
  EXPECT_FALSE(cache->build(game_aux_slots, 0)) << "a slot past the cache";

  // A shader index outside the list draws with the spare shader.
  e.shader = 40;
  host::log_clear();
  ASSERT_TRUE(s.build(*ctrl, 0));
  EXPECT_EQ(s.shader, ctrl->server->aux_shaders[-1]);
  EXPECT_FALSE(host::log_lines().empty());
  s.draw(everywhere(), nullptr);
  ASSERT_EQ(host::render_records().size(), 1u);
  EXPECT_EQ(host::render_records()[0].faults, 0);
  s.release(*ctrl);
  // Drawing a free slot queues nothing.
  s.draw(everywhere(), nullptr);
  EXPECT_EQ(host::render_records().size(), 1u);
}

TEST_F(aux_meshes, shaders_without_normals_take_the_shared_light_colour_and_the_origin) {
  ctrl->server->aux_flags[0] = 0;
  env_light_colour = 0xFF102030u;
  aux_segment_visual_t& s = *cache->slot(3);
  ASSERT_TRUE(s.build(*ctrl, 0));
  // The prototype carries the drawing process's light list.
  client_proc_t proc;
  cache->drawing_proc = &proc;
  cache->draw(3, everywhere());
  cache->drawing_proc = nullptr;
  ASSERT_EQ(host::render_records().size(), 1u);
  const host::render_record& r = host::render_records()[0];
  EXPECT_EQ(r.faults, 0);
  EXPECT_EQ(r.descriptor, "aux_segment_vpd_vertex");
  EXPECT_EQ(r.slots, (1u << r_slot_position) | (1u << r_slot_normal) | (1u << r_slot_texture0) |
                         (1u << r_slot_colour));
  EXPECT_EQ(r.colour, 0xFF102030u);
  EXPECT_FLOAT_EQ(r.extra[2], s.origin.z);
  EXPECT_EQ(r.lights, proc.get_lights());
  EXPECT_EQ(host::live_protos(), 0);
  env_light_colour = 0xFFFFFFFFu;
  ctrl->server->aux_flags[0] = 1;
}

}  // namespace

namespace {

using namespace ctrl_test;

// Normals turn with the strip: on a bend the template's side normal stays level and points the
// way the template's +x side was laid.
TEST_F(aux_meshes, lit_normals_follow_the_side_of_the_strip_round_a_bend) {
  // A side panel: the template's +x side (u 1) laid 50 beyond its u 0 side, facing +x.
  seg_mesh_part_t& tpl = ctrl->server->aux_models[0].part;
  for (int i = 0; i < tpl.vertex_count; ++i) {
    tpl.positions[i].x = tpl.uvs[2 * i] > 0.5f ? 50.0f : 0.0f;
    tpl.normals[i] = {1.0f, 0.0f, 0.0f};
  }
  map_aux_edge_t& e = ctrl->map.aux_edges[0];
  map_aux_node_t& b = ctrl->map.aux_nodes[e.node[1]];
  const map_aux_node_t& a = ctrl->map.aux_nodes[e.node[0]];
  b.position = a.position + vec_t{-3000.0f, 0.0f, -3000.0f};
  b.direction = {-1.0f, 0.0f, 0.0f};
  e.length = 4712.0f;
  aux_segment_visual_t& s = *cache->slot(1);
  ASSERT_TRUE(s.build(*ctrl, 0));
  const int32_t f = tpl.vertex_count, added = tpl.unique_count;
  const int32_t segments = static_cast<int32_t>(std::ceil(e.length / step()));
  ASSERT_EQ(s.vertex_count, added * (segments - 1) + f);
  // Segment 0 holds the template as is; each further one its two far vertices (u 0, then u 1).
  const auto check_pair = [&](int32_t left, int32_t right) {
    const vec_t side = s.positions[right] - s.positions[left];
    const float len = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    ASSERT_NEAR(len, 50.0f, 0.01f) << left;
    for (int32_t v : {left, right}) {
      const vec_t& n = s.normals[v];
      EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f) << v;
      EXPECT_NEAR(n.y, 0.0f, 1e-4f) << v;
      EXPECT_GT((n.x * side.x + n.z * side.z) / len, 0.98f) << v;
    }
  };
  check_pair(0, 1);
  for (int32_t i = 1; i < segments; ++i) check_pair(f + (i - 1) * added, f + (i - 1) * added + 1);
  // The strip ends at the far node.
  const vec_t end = s.positions[s.vertex_count - 2];
  EXPECT_NEAR(end.x, b.position.x, 0.1f);
  EXPECT_NEAR(end.z, b.position.z, 0.1f);
}

}  // namespace
