// Loose sign boxes of the game controller in a tavenor session: parking, placement on the nearest
// of the segment server's signs, falling after a hit and freeing on release.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/eproc.h"
#include "frame/frame.h"
#include "physics/physics.h"
#include "road/game_ctrl/sign_bodies.h"
#include "road/segserver/seg_server.h"
#include "road/tests/tavenor_session.h"

namespace {

float dist(const vec_t& a, const vec_t& b) {
  const vec_t d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

float len(const vec_t& v) { return dist(v, {0.0f, 0.0f, 0.0f}); }

class sign_bodies_session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
    records = ctrl->signs().bodies().records();
    ASSERT_NE(records, nullptr);
    // The signs are chosen by their distance from the origin: the avatar (or the camera) is there.
    ctrl->camera_pos = {0.0f, 0.0f, 0.0f};
    c_item_t* avatar = current_bridge()->avatar;
    if (avatar && avatar->object) {
      if (auto* object = dynamic_cast<object_e*>(static_cast<entity_t*>(avatar->object)))
        object->placement.current_position = {0.0f, 0.0f, 0.0f};
    }
  }
  void TearDown() override { h.stop(); }

  // A one- or two-board sign of the segment server (the end of its sign list) at x along the x
  // axis, turned a quarter turn about y.
  seg_sign_instance_t* make_sign(float x, int boards, bool loose = true, float y = 0.0f) {
    seg_sign_instance_t* s = ctrl->server->add_sign_instance(0);
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    s->position = {x, y, 0.0f};
    s->rotation.set({0.0f, 1.0f, 0.0f}, 90.0f);
    s->flags = loose ? sign_flag_loose : 0;
    s->box_size[0] = s->box_size[1] = s->box_centre[0] = s->box_centre[1] = {};
    if (boards > 0)
      s->box_size[0] = {300.0f, 200.0f, 4.0f}, s->box_centre[0] = {100.0f, 50.0f, 0.0f};
    if (boards > 1) s->box_size[1] = {120.0f, 80.0f, 4.0f}, s->box_centre[1] = {0.0f, -50.0f, 0.0f};
    ctrl->sign_placed(*s);
    return s;
  }
  void set_now(double t) { ctrl->process->running_time = t; }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  sign_body_t* records = nullptr;
};

TEST_F(sign_bodies_session, SixteenParkedBoxesOwnedByTheController) {
  for (int i = 0; i < sign_body_count; ++i) {
    const sign_body_t& r = records[i];
    ASSERT_NE(r.box, nullptr);
    EXPECT_EQ(r.box->owner, &r.owner);
    EXPECT_EQ(r.owner.item, ctrl->item);
    EXPECT_EQ(r.owner.code, owner_code_sign);
    EXPECT_EQ(r.body.geo, r.box);
    EXPECT_EQ(r.body.stair_height, 10);
    EXPECT_FLOAT_EQ(r.body.mass, 800.0f);
    EXPECT_FLOAT_EQ(r.box->size().x, 500.0f);
    EXPECT_FLOAT_EQ(r.box->state.position.y, sign_park_height);
    EXPECT_EQ(r.instance, nullptr);
  }
}

TEST_F(sign_bodies_session, BoardsTakeBoxesSizedPosedAndGroupedLikeTheSign) {
  std::vector<seg_sign_instance_t*> signs{make_sign(1000.0f, 1, true),
                                          make_sign(2000.0f, 2, false)};
  set_now(100.0);
  ctrl->signs().step();  // examines the first sign
  ASSERT_EQ(signs[0]->body, &records[0].body);
  EXPECT_EQ(signs[0]->box_number, 0);
  EXPECT_TRUE(signs[0]->flags & sign_flag_attached);
  EXPECT_EQ(records[0].instance, signs[0]);
  EXPECT_EQ(records[0].owner.code, owner_code_sign);
  // The board centre (100, 50, 0) turned a quarter about y lies at (0, 50, -100) from the sign.
  EXPECT_NEAR(records[0].position.x, 1000.0f, 0.01f);
  EXPECT_NEAR(records[0].position.y, 50.0f, 0.01f);
  EXPECT_NEAR(records[0].position.z, -100.0f, 0.01f);
  EXPECT_NEAR(records[0].box->state.position.z, -100.0f, 0.01f);
  EXPECT_FLOAT_EQ(records[0].box->size().x, 300.0f);
  EXPECT_NEAR(records[0].body.mass, 20.0f * len(signs[0]->box_size[0]), 0.01f);
  EXPECT_TRUE(records[0].body.state_flags & rigid_body_t::state_resting);

  ctrl->signs().step();  // the two-board sign takes the next two free boxes
  EXPECT_EQ(records[1].instance, signs[1]);
  EXPECT_EQ(records[2].instance, signs[1]);
  EXPECT_EQ(signs[1]->box_number, 2);
  EXPECT_EQ(records[1].owner.code, owner_code_sign_fixed);
  EXPECT_FLOAT_EQ(records[2].box->size().x, 120.0f);
  EXPECT_EQ(records[3].instance, nullptr);

  ctrl->signs().step();  // past the end: nothing examined, the cursor starts over next
  EXPECT_EQ(ctrl->signs().bodies().cursor(), nullptr);
  ctrl->signs().step();
  EXPECT_EQ(ctrl->signs().bodies().cursor(), signs[0]);
  EXPECT_EQ(records[3].instance, nullptr);  // an attached sign is not examined again
}

TEST_F(sign_bodies_session, SignWithoutBoardBoxesNeverGetsABox) {
  std::vector<seg_sign_instance_t*> signs{make_sign(1000.0f, 0)};
  signs[0]->box_size[0] = {0.5f, 0.5f, 0.0f};  // squared length below 1
  for (int i = 0; i < 4; ++i) ctrl->signs().step();
  EXPECT_EQ(signs[0]->body, nullptr);
  for (int i = 0; i < sign_body_count; ++i) EXPECT_EQ(records[i].instance, nullptr);
}

TEST_F(sign_bodies_session, OnlyANearerSignTakesABoxInUse) {
  std::vector<seg_sign_instance_t*> signs;
  for (int i = 0; i < sign_body_count; ++i) signs.push_back(make_sign(1000.0f + 100.0f * i, 1));
  signs.push_back(make_sign(50000.0f, 1));  // farther than all sixteen
  signs.push_back(make_sign(10.0f, 1));     // nearer than all
  for (int i = 0; i < sign_body_count + 1; ++i) ctrl->signs().step();
  EXPECT_EQ(signs[sign_body_count]->body, nullptr);
  for (int i = 0; i < sign_body_count; ++i) EXPECT_EQ(records[i].instance, signs[i]);

  ctrl->signs().step();  // the nearest sign takes the first record whose sign is farther
  EXPECT_EQ(records[0].instance, signs.back());
  EXPECT_EQ(signs.back()->box_number, 0);
  EXPECT_EQ(signs[0]->body, nullptr);
  EXPECT_EQ(signs[0]->box_number, -1);
  EXPECT_FALSE(signs[0]->flags & sign_flag_attached);
}

TEST_F(sign_bodies_session, HitBoxFallsForFiveSecondsThenStopsInMidAir) {
  std::vector<seg_sign_instance_t*> signs{make_sign(1000.0f, 1, true, 100000.0f)};
  set_now(100.0);
  ctrl->signs().step();
  sign_body_t& r = records[0];
  ASSERT_EQ(r.instance, signs[0]);
  physproc_t* physics = ctrl->physics();
  ASSERT_NE(physics, nullptr);

  // A vehicle's hit: the time after the owner record, the body woken.
  r.owner.hit_time = 100.0f;
  r.body.state_flags &= ~rigid_body_t::state_resting;
  r.box->state.linear_velocity = {0.0f, 0.0f, -5000.0f};
  r.box->state.angular_velocity = {30.0f, 0.0f, 40.0f};
  const float start_y = r.box->state.position.y;
  for (int i = 0; i < 25; ++i) {
    set_now(100.0 + 0.02 * i);
    ctrl->signs().step();
    if (i == 0) {
      EXPECT_NEAR(len(r.box->state.linear_velocity), sign_max_speed, 0.1f);
      EXPECT_NEAR(len(r.box->state.angular_velocity), sign_max_spin, 0.01f);
    }
    physics->step(0.02f);
  }
  EXPECT_LT(r.box->state.position.y, start_y - 1.0f);
  EXPECT_LT(r.box->state.linear_velocity.y, 0.0f);

  set_now(105.5);
  ctrl->signs().step();
  EXPECT_EQ(len(r.box->state.linear_velocity), 0.0f);
  EXPECT_EQ(len(r.box->state.angular_velocity), 0.0f);
  const float stopped_y = r.box->state.position.y;
  for (int i = 0; i < 10; ++i) {
    ctrl->signs().step();
    physics->step(0.02f);
  }
  EXPECT_NEAR(r.box->state.position.y, stopped_y, 0.01f);
  EXPECT_GT(stopped_y, 90000.0f);  // still in the air
}

TEST_F(sign_bodies_session, ReleasedSignFreesEveryBoxAndTheNextSignTakesTheFirst) {
  std::vector<seg_sign_instance_t*> signs{make_sign(1000.0f, 2), make_sign(3000.0f, 1)};
  ctrl->signs().step();
  ASSERT_EQ(records[0].instance, signs[0]);
  ASSERT_EQ(records[1].instance, signs[0]);

  // The render slot lets the controller know, then the segment server removes the sign.
  ctrl->sign_released(*signs[0]);
  EXPECT_EQ(signs[0]->body, nullptr);
  EXPECT_FALSE(signs[0]->flags & sign_flag_attached);
  ctrl->server->remove_sign_instance(signs[0]);
  for (int i : {0, 1}) {
    EXPECT_EQ(records[i].instance, nullptr);
    // Parked off-world as at creation, not left as a collider at the world origin.
    EXPECT_EQ(records[i].box->state.position, (vec_t{0.0f, sign_park_height, 0.0f}));
    EXPECT_EQ(records[i].body.next.position, records[i].box->state.position);
    EXPECT_TRUE(records[i].body.state_flags & rigid_body_t::state_resting);
  }
  ctrl->signs().step();
  ctrl->signs().step();
  EXPECT_EQ(signs[1]->box_number, 0);
}

// Through the session's own frames: the handler places the box, the world's physics lets it fall
// after a hit, and the collision debug view draws the boxes.
TEST_F(sign_bodies_session, SessionFramesPlaceAndDropAHitBox) {
  std::vector<seg_sign_instance_t*> signs{make_sign(1000.0f, 1, true, 100000.0f)};
  h.cvar("g_colbox", "1");
  h.run_frames(2);
  ASSERT_EQ(records[0].instance, signs[0]);
  sign_body_t& r = records[0];
  r.owner.hit_time = static_cast<float>(ctrl->process->running_time);
  r.body.state_flags &= ~rigid_body_t::state_resting;
  const float start_y = r.box->state.position.y;
  h.run_frames(10);
  EXPECT_LT(r.box->state.position.y, start_y - 1.0f);
  EXPECT_EQ(records[0].instance, signs[0]);
}

TEST_F(sign_bodies_session, MovedControllerKeepsItsBoxesOwned) {
  ctrl->mem_move(0);
  for (int i = 0; i < sign_body_count; ++i) {
    EXPECT_EQ(records[i].box->owner, &records[i].owner);
    EXPECT_EQ(records[i].owner.item, ctrl->item);
  }
}

}  // namespace
