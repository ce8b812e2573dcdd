// The vehicles as the world's light shows them at 11:00, each seen from behind, from its right and
// from in front by a camera pinned 10 m off that side: the player's truck painted white, a box and a
// tank trailer, and the four AI car types (police car, sedan, van, lorry) in white as the traffic draws them on tavenor's first road.
// However the sun stands, the side a camera sees is lit, never a dark silhouette: of the pixels
// the vehicle covers (those that differ from the picture without it) many are well above black. VK_KEEP_PICTURES=1 keeps every
// picture under the build tree's "pictures" folder (vehicle_<name>_<side>.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "engine/eproc.h"
#include "engine/ui_win.h"
#include "frame/services/player_truck.h"
#include "host/engine/gfx_picture.h"
#include "host/testkit/picture_check.h"
#include "vehicles/car_phys.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {
namespace {

struct side_t {
  const char* name;
  vec_t away;  // from the vehicle's middle towards the camera; the vehicles face -z
  float yaw;
};
constexpr side_t sides[] = {{"behind", {0.0f, 0.0f, 1.0f}, 0.0f},
                            {"beside", {1.0f, 0.0f, 0.0f}, 90.0f},
                            {"front", {0.0f, 0.0f, -1.0f}, 180.0f}};

// The box around the vehicle in the picture (its corners projected); false when a corner lies
// outside the picture.
bool box_in(const host::frame_picture& p, const vec_t& middle, const vec_t& half, int box[4]) {
  box[0] = p.width, box[1] = p.height, box[2] = -1, box[3] = -1;
  for (int i = 0; i < 8; ++i) {
    const vec_t corner{middle.x + ((i & 1) ? half.x : -half.x),
                       middle.y + ((i & 2) ? half.y : -half.y),
                       middle.z + ((i & 4) ? half.z : -half.z)};
    int x = 0, y = 0;
    if (!p.project(corner, x, y)) return false;
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  }
  return true;
}

// The vehicle's own pixels are those of its box that differ from the picture without it; the
// share of them that are lit (their brightest channel at least 64 of 255, so that a dark red paint
// counts as lit), and their count.
float lit_share(const host::frame_picture& with, const std::vector<uint8_t>& without,
                const int box[4], int& count) {
  int lit = 0;
  count = 0;
  for (int y = box[1]; y <= box[3]; ++y)
    for (int x = box[0]; x <= box[2]; ++x) {
      const uint32_t c = with.pixel(x, y);
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(with.width) + x) * 4;
      const uint32_t bare = 0xFF000000u | static_cast<uint32_t>(without[i]) << 16 |
                            static_cast<uint32_t>(without[i + 1]) << 8 | without[i + 2];
      if (host::colour_distance(c, bare) <= 24) continue;
      ++count;
      lit += std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) >= 64 ? 1 : 0;
    }
  return count > 0 ? static_cast<float>(lit) / static_cast<float>(count) : 0.0f;
}

class vehicle_pictures : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // No traffic of its own: the cars are the test's; the world stands still while drawn.
    cvar_t* traffic_switch = eng::cvar_get("g_traffic");
    ASSERT_NE(traffic_switch, nullptr);
    ASSERT_TRUE(traffic_switch->set("0"));
    traffic = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(traffic, nullptr);
    traffic->reset();
    h.run_frames(2);
    // The loading screen stands over the world until the truck's start-up hold ends.
    for (int frame = 0; ui_get_splash() != nullptr && frame < 1000; ++frame) h.run_frames(1);
    ASSERT_EQ(ui_get_splash(), nullptr) << "the loading screen never closed";
    world->pausing_allowed = 1;
    world->set_paused(true, false);
    ASSERT_EQ(h.exec("g_set_time 11"), 1);
  }
  void TearDown() override {
    host::unpin_camera();
    if (cvar_t* traffic_switch = eng::cvar_get("g_traffic")) traffic_switch->set("1");
    vehicle_session::TearDown();
  }
  // Pictures of a vehicle from every side, with it and without it (`present` puts it into the
  // world or takes it out); each shows it lit.
  template <typename F>
  void expect_lit(const std::string& name, const vec_t& middle, const vec_t& half, F&& present) {
    for (const side_t& side : sides) {
      SCOPED_TRACE(name + " " + side.name);
      // 10 m off the vehicle's side (plus its half extent along the way out, and beside it its
      // half length, so that it fits the picture), 2.2 m up.
      const float out =
          1000.0f + side.away.x * (half.x + half.z) + side.away.z * side.away.z * half.z;
      host::pin_camera(middle + side.away * out + vec_t{0.0f, 220.0f - half.y, 0.0f}, -8.0f,
                       side.yaw, 0.0f);
      present(false);
      const host::frame_picture* p = h.render_frame();
      ASSERT_TRUE(p && p->drawn);
      const std::vector<uint8_t> without = p->rgba;
      present(true);
      p = h.render_frame();
      ASSERT_TRUE(p && p->drawn);
      host::keep_on_failure keep(p, "vehicle_" + name + "_" + side.name);
      int box[4];
      ASSERT_TRUE(box_in(*p, middle, half, box)) << "the vehicle is not in the picture";
      int count = 0;
      const float share = lit_share(*p, without, box, count);
      EXPECT_GT(count, 800) << "too little of the vehicle in the picture";
      // Glass, grille, frame and tyres are dark; the painted body and the lamps are not.
      EXPECT_GT(share, 0.3f) << "a dark silhouette";
    }
  }
  traffic_e* traffic = nullptr;
};

TEST_F(vehicle_pictures, the_truck_and_the_cars_are_lit_from_every_side) {
  auto* truck = slot_as<car_phys_e>(bridge->avatar);
  ASSERT_NE(truck, nullptr);
  auto* services = dynamic_cast<player_truck_services_t*>(truck);
  ASSERT_NE(services, nullptr);
  services->set_color(0xFFFFFFu);
  vec_t truck_at{};
  quat_t truck_turn{};
  services->get_position(truck_at);
  services->get_orientation(truck_turn);
  // The cab and the frame: 2.5 m wide, from the ground to the cab's roof, the cab's 2.2 m.
  expect_lit(
      "truck", {truck_at.x, 180.0f, truck_at.z - 280.0f}, {125.0f, 180.0f, 110.0f}, [&](bool in) {
        services->set_pose(in ? truck_at : truck_at + vec_t{0.0f, -100000.0f, 0.0f}, truck_turn);
      });

  // Trailers of both makes, uncoupled, their hook towards -z.
  const char* makes[] = {"box", "tanker"};
  for (int k = 0; k < 2; ++k) {
    c_item_t* block = world->spawn_entity("/scripts/game/trailer.esc");
    ASSERT_TRUE(block && world->init_eblock(block));
    auto* trailer =
        dynamic_cast<car_trailor_e*>(static_cast<entity_t*>(eblock_entity(block, 0)->object));
    ASSERT_NE(trailer, nullptr);
    const vec_t at{0.0f, 200.0f, -20000.0f - 4000.0f * k};
    trailer->setup_job(makes[k], 0, 0.0f, 1.0f, at, quat_t::identity(), -1, -1, -1, {}, 2);
    // Set down, and seen at once (the held world would not run its fade-in).
    trailer->paint_alpha = 255.0f;
    trailer->fade_state = 0;
    vec_t placed{};
    trailer->get_position(placed);
    // The body: 2.5 m wide, 2.8 m high over its floor 1.1 m up, from the hook 10 m ahead of
    // its position to 7 m behind it.
    expect_lit(std::string("trailer_") + makes[k], {placed.x, 250.0f, placed.z - 150.0f},
               {125.0f, 250.0f, 850.0f}, [&](bool in) {
                 trailer->set_pose(in ? placed : placed + vec_t{0.0f, -100000.0f, 0.0f},
                                   quat_t::identity());
               });
  }

  traffic_core_t* core = traffic->core();
  ASSERT_NE(core, nullptr);
  const char* names[] = {"police", "sedan", "van", "lorry"};
  ASSERT_GE(core->type_count(), 4);
  for (uint8_t type = 0; type < 4; ++type) {
    const int32_t slot = 20 + type;
    traffic_car_t& car = core->cars[slot];
    car = traffic_car_t{};
    car.type = type;
    car.edge = 0;  // tavenor's first road, built under the truck's start
    car.position = {0.0f, 0.0f, -4000.0f - 2500.0f * type};
    car.direction = car.previous_direction = {0.0f, 0.0f, -1.0f};
    car.colour = 0xFFE8E8E8u;
    const ai_car_type_t& t = core->types()[type];
    const vec_t half{t.width * 0.5f, t.half_height, t.length * 0.5f};
    expect_lit(names[type], car.position + vec_t{0.0f, 30.0f + half.y, 0.0f}, half, [&](bool in) {
      core->active_count = in ? 1 : 0;
      core->active[0] = slot;
    });
  }
}

}  // namespace
}  // namespace vehicle_test
