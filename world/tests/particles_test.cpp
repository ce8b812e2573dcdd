// Particle pool and car smoke: emission by whole rates, packed live records, the fades and the
// freeze three seconds after switching off.
#include <gtest/gtest.h>

#include <vector>

#include "engine/eproc.h"
#include "frame/services/car_smoke.h"
#include "frame/services/neighbour.h"
#include "host/engine/gfx_render.h"
#include "host/testkit/testkit.h"
#include "world/particles.h"

namespace {

// A smoke initialised at level 0 in a process whose frame time the test sets.
struct smoke_fixture : ::testing::Test {
  void SetUp() override {
    host::render_reset();
    smoke.process = &process;
    smoke.set_position({100.0f, 50.0f, -20.0f});
    ASSERT_EQ(smoke.init(0), 0);
  }
  void TearDown() override {
    smoke.destroy(0);
    host::render_reset();
    h.expect_no_unimplemented_calls();
  }
  // One handler pass of dt seconds.
  void frame(double dt) {
    process.frame_time = dt;
    smoke.handler();
  }
  // Whether a draw of the smoke reaches the renderer.
  bool draws() {
    const size_t before = host::render_records().size();
    smoke.draw();
    return host::render_records().size() > before;
  }

  host::test_host h;
  entity_proc_t process;
  car_smoke_e smoke;
};

struct emission_case {
  std::vector<double> frames;
  int puffs;
  float left;
};

class smoke_emission : public smoke_fixture, public ::testing::WithParamInterface<emission_case> {};

TEST_P(smoke_emission, counts_the_whole_rates_the_accumulator_exceeds) {
  smoke.set_active(true);
  for (double dt : GetParam().frames) frame(dt);
  EXPECT_EQ(smoke.live(), GetParam().puffs);
  EXPECT_NEAR(smoke.accumulator, GetParam().left, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    rate_0_4, smoke_emission,
    ::testing::Values(emission_case{{1.0}, 2, 0.2f},         // 2.5 rates: two puffs
                      emission_case{{0.4}, 0, 0.4f},         // exactly one rate: none yet
                      emission_case{{0.4, 0.02}, 1, 0.02f},  // ... until it is exceeded
                      emission_case{{0.3, 0.3, 0.3}, 2, 0.1f}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(smoke_fixture, a_switched_off_smoke_emits_nothing_and_a_full_pool_skips_puffs) {
  frame(1.0);
  EXPECT_EQ(smoke.live(), 0);
  smoke.destroy(0);
  smoke.max_particles = 2;
  ASSERT_EQ(smoke.init(0), 0);
  smoke.set_active(true);
  frame(2.0);  // five rates, room for two
  EXPECT_EQ(smoke.live(), 2);
  EXPECT_NEAR(smoke.accumulator, 0.0f, 1e-5f);  // the skipped puffs still count down
}

// A rate from a damaged definition so small that a frame holds more rates than an int: the frame
// ends with a full pool and no whole rate left over.
TEST_F(smoke_fixture, a_tiny_rate_fills_the_pool_in_one_frame_and_spends_its_rates) {
  for (const float rate : {1e-30f, 1e-9f}) {
    SCOPED_TRACE(rate);
    smoke.destroy(0);
    ASSERT_EQ(smoke.init(0), 0);
    smoke.smoke_rate = rate;
    smoke.set_active(true);
    frame(0.02);
    EXPECT_EQ(smoke.live(), smoke.max_particles);
    EXPECT_NEAR(smoke.accumulator, 0.0f, rate) << "less than a rate left";
    frame(0.02);
    EXPECT_EQ(smoke.live(), smoke.max_particles);
  }
}

TEST_F(smoke_fixture, freeing_a_middle_particle_moves_the_last_record_into_its_place) {
  particle_node_t* a = smoke.alloc_particle();
  particle_node_t* b = smoke.alloc_particle();
  particle_node_t* c = smoke.alloc_particle();
  ASSERT_TRUE(a && b && c);
  const particle_node_t* nodes[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    nodes[i]->record->position = {static_cast<float>(i), 0.0f, 0.0f};
    const_cast<particle_node_t*>(nodes[i])->energy = 100.0f;  // fading out
  }
  EXPECT_EQ(a->record, &smoke.records[0]);
  EXPECT_EQ(c->record, &smoke.records[2]);

  smoke.free_particle(b);
  EXPECT_EQ(smoke.live(), 2);
  EXPECT_EQ(c->record, &smoke.records[1]);  // the last record moved into b's place
  EXPECT_EQ(smoke.records[1].position.x, 2.0f);
  EXPECT_EQ(smoke.records[0].position.x, 0.0f);

  // The moved particle keeps updating: it rises with the others.
  smoke.set_active(true);
  frame(0.1);
  EXPECT_NEAR(c->record->position.y, 0.1f * 0.2f * 100.0f, 1e-4f);
  EXPECT_NEAR(a->record->position.y, 0.1f * 0.2f * 100.0f, 1e-4f);
  // The freed node is taken first again, with the record behind the live ones.
  particle_node_t* again = smoke.alloc_particle();
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->record, &smoke.records[2]);
  EXPECT_EQ(smoke.live(), 3);
}

TEST_F(smoke_fixture, a_new_puff_fades_in_the_same_frame_then_fades_out_and_goes) {
  smoke.set_active(true);
  frame(0.5);  // one puff, updated by the same pass
  ASSERT_EQ(smoke.live(), 1);
  const particle_node_t* puff = smoke.live_head();
  // -255 + 0.5 x 150 = -180: alpha 75, white; the initial colour never shows.
  EXPECT_EQ(smoke.records[0].colour, 0x4BFFFFFFu);
  EXPECT_NEAR(puff->energy, -180.0f, 1e-3f);
  EXPECT_NEAR(smoke.records[0].size, 3.0f + 0.5f * 0.1f, 1e-5f);

  smoke.set_active(false);  // no further puffs; this one goes on
  frame(1.3);               // -180 + 195 reaches 0: full energy, colour kept this frame
  EXPECT_EQ(puff->energy, 255.0f);
  EXPECT_EQ(smoke.records[0].colour, 0x4BFFFFFFu);
  frame(1.0);  // 255 - 90 = 165
  EXPECT_EQ(smoke.records[0].colour, 0xA5FFFFFFu);
  smoke.set_active(true);  // keeps it drawing and updating
  smoke.set_active(false);
  frame(2.0);  // below 0: stops at 0, alpha 0
  EXPECT_EQ(puff->energy, 0.0f);
  EXPECT_EQ(smoke.records[0].colour, 0x00FFFFFFu);
  frame(0.01);  // freed on the next update
  EXPECT_EQ(smoke.live(), 0);
}

TEST_F(smoke_fixture, switched_off_puffs_freeze_after_three_seconds_until_switched_on) {
  smoke.fade_out_speed = 10.0f;  // the puff outlives the test
  smoke.set_active(true);
  frame(0.5);
  ASSERT_EQ(smoke.live(), 1);
  EXPECT_TRUE(draws());

  // Off and on again within three seconds: still drawn and updated throughout.
  smoke.set_active(false);
  frame(2.9);
  EXPECT_TRUE(draws());
  smoke.set_active(true);
  frame(0.01);
  EXPECT_TRUE(draws());

  // Off for more than three seconds: frozen and hidden.
  smoke.set_active(false);
  frame(3.0);
  frame(0.01);  // the timer passed 3 s
  const float y = smoke.records[0].position.y;
  const int live = smoke.live();
  frame(1.0);
  EXPECT_EQ(smoke.records[0].position.y, y);
  EXPECT_EQ(smoke.live(), live);
  EXPECT_FALSE(draws());
  smoke.set_active(true);
  EXPECT_TRUE(draws());
}

TEST_F(smoke_fixture, the_batch_is_drawn_from_the_smoke_position_with_its_shader) {
  smoke.set_active(true);
  frame(1.0);
  ASSERT_TRUE(draws());
  const host::render_record& r = host::render_records().back();
  EXPECT_EQ(r.kind, host::draw_kind::sprite);
  EXPECT_EQ(r.vertex_count, 2);
  EXPECT_EQ(r.shader_name, "specials/notfound.shd");
  // Records hold world positions around the smoke: within the jitter and the rise.
  EXPECT_NEAR(r.lo.x, 100.0f, 15.0f);
  EXPECT_NEAR(r.hi.z, -20.0f, 17.0f);
}

TEST(particles, without_a_pool_no_particle_is_taken) {
  host::test_host h;
  car_smoke_e smoke;
  smoke.max_particles = 0;
  ASSERT_EQ(smoke.init(0), 0);
  EXPECT_EQ(smoke.alloc_particle(), nullptr);
  smoke.free_particle(nullptr);
  EXPECT_EQ(smoke.live(), 0);
  smoke.destroy(0);
}

}  // namespace

namespace {

TEST(particles, the_registered_smoke_offers_the_vehicles_its_switch_and_position) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  entity_t* entity = entity_create("particle.car_smoke");
  ASSERT_NE(entity, nullptr);
  auto* smoke = neighbour_as<car_smoke_services_t>(entity);
  ASSERT_NE(smoke, nullptr);
  smoke->set_position({1.0f, 2.0f, 3.0f});
  smoke->set_active(true);
  auto* real = dynamic_cast<car_smoke_e*>(entity);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->placement.current_position, (vec_t{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(real->active, 1);
  EXPECT_STREQ(real->get_class_name(), "particle.car_smoke");
  EXPECT_EQ(real->flags & 0x400000u, 0x400000u);
  EXPECT_FLOAT_EQ(real->placement.extra[0], 255.0f);  // the batch radius
  entity_free(entity);
}

}  // namespace
