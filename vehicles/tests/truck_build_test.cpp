// The truck build from a make's accessories: power and torque table, shaders from the shared
// folder, the level of detail of the wheels, the missing-bone messages and the police make's
// silence, the measures of the chassis, lights and their flares, the cockpit parts, the cabin's
// deformation records, and the refusals of bad lists and names. Makes are written into the
// test's data overlay; the data tree's "basic" make is built as the game builds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/qsm.h"
#include "frame/frame.h"
#include "host/testkit/test_support.h"
#include "vehicles/tests/truck_world.h"
#include "vehicles/truck_accessory.h"

namespace vehicle_test {
namespace {

using names_t = std::vector<std::string>;

struct bone_t {
  std::string name;
  vec_t at;
};

// A text model with one triangle per part and the bones given (parent -1: model space).
std::string model_text(const std::vector<std::string>& parts, const std::vector<bone_t>& bones) {
  std::string text = "qsm 1\n";
  for (const std::string& part : parts)
    text +=
        "part " + part + "\nv 0 0 0 0 1 0 0 0\nv 10 0 0 0 1 0 1 0\nv 0 0 10 0 1 0 0 1\nt 0 1 2\n";
  for (const bone_t& b : bones)
    text += "bone " + b.name + " -1 " + std::to_string(b.at.x) + " " + std::to_string(b.at.y) +
            " " + std::to_string(b.at.z) + "\n";
  return text;
}

int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text == text;
  return n;
}

bool log_has(const std::string& part) {
  for (const auto& line : host::log_lines())
    if (line.text.find(part) != std::string::npos) return true;
  return false;
}

class truck_build : public truck_world {
 protected:
  void SetUp() override {
    truck_world::SetUp();
    h.mount_home();
    details_before_ = details_level();
  }
  void TearDown() override {
    g_details_changed(nullptr, std::to_string(details_before_).c_str());
    truck_world::TearDown();
  }

  // "/makes/truck/<make>/acc/<accessory>/<file>" in the overlay.
  void write(const std::string& make, const std::string& accessory, const std::string& file,
             const std::string& text) {
    h.write_data("/makes/truck/" + make + "/acc/" + accessory + "/" + file, text);
  }
  // An accessory's definition: the lines inside its object "accessory".
  void accessory(const std::string& make, const std::string& name, const std::string& keys) {
    write(make, name, "!desc.def", "accessory {\n" + keys + "}\n");
  }

  // A truck of the test floor built from a make and a list of names.
  car_truck_e* build(const std::string& make, const names_t& names) {
    car_truck_e* t = add_truck({0.0f, 1000.0f, 0.0f});
    build_again(*t, make, names);
    return t;
  }
  static void build_again(car_truck_e& t, const std::string& make, const names_t& names) {
    char list[truck_accessory_count][truck_accessory_name_input] = {};
    for (size_t i = 0; i < names.size() && i < truck_accessory_count; ++i)
      std::strncpy(list[i], names[i].c_str(), truck_accessory_name_input);
    t.build(make.c_str(), list);
  }

  static int32_t part(qsm_t* model, const char* name) {
    return eng::qsm_part_find(eng::qsm_get_info(model), name);
  }
  // The shader a part of a model is drawn with.
  static std::string drawn_shader(qsm_t* model, const char* part_name) {
    host::qsm_draws_clear();
    eng::qsm_draw(model, 1, 0xffffffffu);
    for (const auto& d : host::qsm_draws())
      if (d.model == model && d.part_name == part_name) return d.shader;
    return "<not drawn>";
  }

 private:
  int details_before_ = 1;
};

TEST_F(truck_build, power_sums_to_at_most_100_and_sets_the_torque_curve) {
  accessory("t", "p60", "type = engine\npower = 60\n");
  accessory("t", "p70", "type = brakes\npower = 70\n");
  accessory("t", "p25", "type = horn\npower = 25\n");
  struct case_t {
    names_t names;
    bool police;
    float power;
    int records;
    uint16_t t30, t0;
  } cases[] = {{{}, false, 0.0f, 2, 125, 23},
               {{"", "", ""}, false, 0.0f, 2, 125, 23},
               {{"p60", "p70"}, false, 100.0f, 4, 1375, 1273},
               {{"p25"}, false, 25.0f, 3, 437, 336},
               {{"p25"}, true, 25.0f, 3, 1250, 1148}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.names.size() << " names, power " << c.power);
    car_truck_e* t = add_truck({0.0f, 1000.0f, 0.0f});
    t->police = c.police;
    build_again(*t, "t", c.names);
    EXPECT_FLOAT_EQ(t->engine_power, c.power);
    EXPECT_EQ(t->model_count, c.records);
    EXPECT_EQ(t->torque[30], c.t30);
    EXPECT_EQ(t->torque[0], c.t0);
    remove_truck(t);
  }
}

TEST_F(truck_build, shaders_come_from_the_shared_folder_and_failures_are_logged) {
  write("t", "shell", "box.qsm", model_text({"outer", "inner"}, {}));
  write("t", "shell", "own.shd", "shader {\n  colour = FF0000FF\n}\n");
  write("t", "shared", "common.shd", "shader {\n  colour = FF00FF00\n}\n");
  write("t", "shared", "box2.qsm", model_text({"outer"}, {}));
  accessory("t", "shell", "type = roof\nmodel = box.qsm\nshader = own.shd:common.shd\n");
  accessory("t", "lost", "type = roof\nmodel = box2.qsm\n");  // models have no shared folder
  host::log_clear();
  car_truck_e* t = build("t", {"shell", "lost", "nothing"});
  ASSERT_EQ(t->model_count, 4);
  ASSERT_NE(t->models[2], nullptr);
  qsm_t* shell = t->models[2]->model;
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(drawn_shader(shell, "outer"), "/makes/truck/t/acc/shell/own.shd");
  EXPECT_EQ(drawn_shader(shell, "inner"), "/makes/truck/t/acc/shared/common.shd");
  EXPECT_EQ(t->models[3] ? t->models[3]->model : nullptr, nullptr);
  EXPECT_EQ(log_count("Unable to load model /makes/truck/t/acc/lost/box2.qsm"), 1);
  EXPECT_EQ(log_count("Unable to load def /makes/truck/t/acc/nothing/!desc.def"), 1);
  EXPECT_STREQ(t->accessory_names[2], "shell");
  EXPECT_STREQ(t->make, "t");
  // Accessory models are lit by the lights of their truck's process.
  host::qsm_draws_clear();
  eng::qsm_draw(shell, 1, 0xffffffffu);
  ASSERT_FALSE(host::qsm_draws().empty());
  EXPECT_EQ(host::qsm_draws().front().lights, world.get_lights());
}

TEST_F(truck_build, the_details_level_hides_the_wheels_low_or_high_parts) {
  write("t", "wheels", "wheel.qsm", model_text({"low", "high0", "high1"}, {}));
  accessory("t", "wheels", "type = wheels\nfront_model = wheel.qsm\nrear_model = wheel.qsm\n");
  struct case_t {
    int details;
    bool low, high;
  } cases[] = {{0, true, false}, {1, true, false}, {2, false, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "g_details " << c.details);
    g_details_changed(nullptr, std::to_string(c.details).c_str());
    car_truck_e* t = build("t", {"wheels"});
    EXPECT_STREQ(t->accessory_names[0], "wheels");
    for (qsm_t* wheel : {t->front_wheel_model, t->rear_wheel_model}) {
      ASSERT_NE(wheel, nullptr);
      EXPECT_EQ(eng::qsm_part_get_visible(wheel, part(wheel, "low")), c.low);
      EXPECT_EQ(eng::qsm_part_get_visible(wheel, part(wheel, "high0")), c.high);
      EXPECT_EQ(eng::qsm_part_get_visible(wheel, part(wheel, "high1")), c.high);
    }
    remove_truck(t);
  }
}

TEST_F(truck_build, missing_bones_are_reported_and_the_police_make_excuses_five) {
  const char* const excused[] = {"Smoke damage bone not found...", "sidecam bone not found",
                                 "roofcam bone not found"};
  const char* const interior[] = {"Interior Wiper bones not found!!!",
                                  "Steering wheel bone not found!!!",
                                  "RPM bone not found!!!",
                                  "MPH bone not found!!!",
                                  "Cruise Control bone not found!!!",
                                  "Brake bone not found!!!",
                                  "Fuel bone not found!!!",
                                  "No light and nolight shaders defined for interior!!"};
  for (const std::string make : {"basic_like", "police"}) {
    SCOPED_TRACE(make);
    // A base and a cabin without any bone, an interior with neither bones nor light shaders.
    accessory(make, "base", "type = base\nmodel = bare.qsm\n");
    write(make, "base", "bare.qsm", model_text({"body"}, {}));
    accessory(make, "cab", "type = cabin\nmodel = bare.qsm\n");
    write(make, "cab", "bare.qsm", model_text({"body"}, {}));
    accessory(make, "inside", "type = interior\nmodel = bare.qsm\n");
    write(make, "inside", "bare.qsm", model_text({"body"}, {}));
    host::log_clear();
    car_truck_e* t = build(make, {"base", "cab", "inside"});
    const bool police = make == "police";
    // The base's box bones are excused for the police; the cabin's report with the same texts.
    EXPECT_EQ(log_count("base bb0 bone not found"), police ? 1 : 2);
    EXPECT_EQ(log_count("base bb1 bone not found"), police ? 1 : 2);
    for (const char* text : excused) EXPECT_EQ(log_count(text), police ? 0 : 1) << text;
    for (const char* text : interior) EXPECT_EQ(log_count(text), 1) << text;
    // Missing points are zero, missing bones -1; a cabin without box bones is 10 high, 0 long.
    EXPECT_EQ(t->cabin.damage_smoke_point, (vec_t{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(t->interior.steering_bone, -1);
    EXPECT_EQ(t->cabin.wiper_bones[0], -1);
    EXPECT_FLOAT_EQ(t->cabin_height, 10.0f);
    EXPECT_FLOAT_EQ(t->cabin_length, 0.0f);
    EXPECT_EQ(t->deform_count, 0);
    remove_truck(t);
  }
}

// The measures of tools/datagen/trucks/<make>.json: wheel radius, the axles (z, track), the
// chassis ends and width, and the power, gears and tank of the default accessories. The build
// must find the chassis the generator made from them.
struct make_measures_t {
  const char* make;
  float wheel_radius;
  float front_z, front_track;
  float last_rear_z, rear_track;
  float chassis_front, chassis_rear, chassis_width;
  float power;
  int gears;
  float tank;
};

// The make's default accessories: "access%d" of its description's object "truck".
names_t default_accessories(const char* make) {
  names_t names;
  const std::string path = std::string("/makes/truck/") + make + "/description.def";
  c_item_t* item = eng::mm_precache(path.c_str());
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  const def_obj_t* truck = pool ? pool->find("truck") : nullptr;
  for (int i = 0; truck && i < truck_accessory_count; ++i) {
    const char* name = truck->get_value(("access" + std::to_string(i)).c_str());
    if (!*name) break;
    names.push_back(name);
  }
  if (pool) citem_release(item);
  if (item) eng::ci_dec_refs(item);
  return names;
}

TEST_F(truck_build, the_data_makes_have_the_measures_of_their_descriptions) {
  const make_measures_t makes[] = {
      {"basic", 50.0f, -250.0f, 210.0f, 700.0f, 190.0f, -380.0f, 800.0f, 250.0f, 45.0f, 5, 400.0f},
      {"hauler", 55.0f, -280.0f, 220.0f, 720.0f, 200.0f, -420.0f, 800.0f, 260.0f, 65.0f, 12,
       600.0f}};
  for (const make_measures_t& m : makes) {
    SCOPED_TRACE(m.make);
    const names_t names = default_accessories(m.make);
    ASSERT_FALSE(names.empty());
    car_truck_e* t = add_truck({0.0f, 1000.0f, 0.0f});
    host::log_clear();  // the floor's session has no smoke class: the truck's init logs that
    build_again(*t, m.make, names);
    for (const auto& line : host::log_lines())
      EXPECT_LT(line.level, host::channel::warning) << line.text;

    // The wheels rest on the ground and the models stand on it: the wheel bones lie 10.5 above
    // the hubs, the ride height is the resting height of the body.
    const float bone_y = m.wheel_radius + 10.5f;
    const float wheel_size = 53.0f - m.wheel_radius;
    EXPECT_FLOAT_EQ(t->ride_height, wheel_size + bone_y + 62.0f);
    EXPECT_FLOAT_EQ(t->ride_height, resting_height);
    EXPECT_FLOAT_EQ(t->box_width, m.front_track * 1.5f);
    EXPECT_FLOAT_EQ(t->rear_axle_z, m.last_rear_z);
    EXPECT_EQ(t->rear_wheel_count, 6);
    EXPECT_FLOAT_EQ(t->chassis_length, m.chassis_rear - m.chassis_front);
    EXPECT_FLOAT_EQ(t->chassis_width, m.chassis_width);
    EXPECT_FLOAT_EQ(t->chassis_centre.z, (m.chassis_rear + m.chassis_front) * 0.5f);
    EXPECT_FLOAT_EQ(t->shadow_width, m.front_track + 110.0f);
    const float dx = (m.front_track + m.rear_track) * 0.5f, dz = m.last_rear_z - m.front_z;
    EXPECT_NEAR(t->shadow_length, std::sqrt(dx * dx + dz * dz) + 170.0f, 1e-3f);

    EXPECT_FLOAT_EQ(t->engine_power, m.power);
    EXPECT_EQ(t->torque[30], static_cast<uint16_t>((m.power * 50.0f + 500.0f) * 0.25f));
    EXPECT_EQ(t->gear_count, m.gears);
    EXPECT_GT(t->current_ratio, 0.0f);
    EXPECT_GT(t->brake_force, 0.0f);
    EXPECT_FLOAT_EQ(t->tank, m.tank);
    // Every kind of accessory found its part: cabin with dents, cockpit, pipes, lamps, paint.
    EXPECT_GE(t->cabin_record, 2);
    EXPECT_EQ(t->deform_count, 8);
    EXPECT_TRUE(t->has_pipes);
    EXPECT_FALSE(t->single_pipe);
    EXPECT_NE(t->interior.wiper_bones[1], -1);
    EXPECT_NE(t->cabin.wiper_bones[1], -1);
    EXPECT_NE(t->cabin.paint_part, -1);
    EXPECT_NE(t->front_wheel_model, nullptr);
    int lamps = 0;
    for (int i = 2; i < t->model_count; ++i)
      if (t->models[i] && t->models[i]->light) lamps |= t->models[i]->light->subtype;
    EXPECT_EQ(lamps, car_light_head | car_light_brake | car_light_reverse | car_light_left |
                         car_light_right);
    remove_truck(t);
  }
}

// The police car's ten accessories in its fixed order: its beacons land on records 6 and 7, and
// the bones its make may lack are not missed.
TEST_F(truck_build, the_police_make_builds_quietly_with_its_beacons_at_records_6_and_7) {
  car_truck_e* t = add_truck({0.0f, 1000.0f, 0.0f});
  t->police = true;
  host::log_clear();
  build_again(*t, "police",
              {"wheels", "engine", "brakes", "cabin", "base", "transmission", "lblinker",
               "rblinker", "headl", "rearl"});
  for (const auto& line : host::log_lines())
    EXPECT_LT(line.level, host::channel::warning) << line.text;
  EXPECT_EQ(t->torque[30], 1250) << "the police's fixed peak";
  const uint8_t beacons[2] = {car_light_left, car_light_right};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(t->models[6 + i], nullptr);
    ASSERT_NE(t->models[6 + i]->light, nullptr);
    EXPECT_EQ(t->models[6 + i]->light->subtype, beacons[i]);
    EXPECT_EQ(t->models[6 + i]->light->count, 3);
  }
  EXPECT_EQ(t->rear_wheel_count, 2);
}

TEST_F(truck_build, lights_take_their_flares_subtype_and_directions_from_lists) {
  write("t", "shared", "flare.shd", "shader {\n  colour = FFFFFFFF\n}\n");
  struct case_t {
    const char* name;
    const char* keys;
    uint8_t subtype;
    int count;
    vec_t first, last;
    uint8_t first_directed, last_directed;
    vec_t first_direction;
  } cases[] = {
      {"brakes1",
       "subtype = brake\nflare_offset = 1 2 3 : 4 5 6 7\nflare_direction = 0 0 2 : 0 0 0 : 1 0 0\n",
       car_light_brake,
       2,
       {1, 2, 3},
       {4, 5, 6},
       1,
       1,
       {0, 0, 1}},
      {"head",
       "subtype = normal\nflare_offset = -5 1 0\n",
       car_light_head,
       1,
       {-5, 1, 0},
       {-5, 1, 0},
       0,
       0,
       {0, 0, 0}},
      {"left",
       "subtype = lblinker\nflare_offset = 1:2:3\nflare_direction = 0 3 0\n",
       car_light_left,
       3,
       {1, 0, 0},
       {3, 0, 0},
       1,
       0,
       {0, 1, 0}},
      {"odd",
       "subtype = Normal\nflare_offset = 0 0 0\n",
       0,
       1,
       {0, 0, 0},
       {0, 0, 0},
       0,
       0,
       {0, 0, 0}}};
  names_t names;
  for (const case_t& c : cases) {
    accessory(
        "t", c.name,
        std::string("type = lights_test\nflare_shader = flare.shd\nflare_scale = 2\n") + c.keys);
    names.push_back(c.name);
  }
  accessory("t", "dark", "type = lights\nflare_offset =\n");  // no flares: no record
  names.push_back("dark");
  car_truck_e* t = build("t", names);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const case_t& c = cases[i];
    SCOPED_TRACE(c.name);
    const car_model_record_t* r = t->models[2 + i];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->model, nullptr);
    ASSERT_NE(r->light, nullptr);
    const car_light_t& l = *r->light;
    EXPECT_EQ(l.subtype, c.subtype);
    ASSERT_EQ(l.count, c.count);
    EXPECT_EQ(l.offsets[0], c.first);
    EXPECT_EQ(l.offsets[c.count - 1], c.last);
    EXPECT_EQ(l.has_direction[0], c.first_directed);
    EXPECT_EQ(l.has_direction[c.count - 1], c.last_directed);
    EXPECT_EQ(l.directions[0], c.first_direction);
    EXPECT_FLOAT_EQ(l.scale, 2.0f);
    EXPECT_NE(l.shader, nullptr);
    EXPECT_EQ(l.sprite.colour, 0xffffffffu);
  }
  EXPECT_EQ(t->models[2 + std::size(cases)], nullptr);
  EXPECT_EQ(t->model_count, 2 + std::size(cases) + 1);
}

TEST_F(truck_build, the_cabin_gives_dents_and_the_cockpit_keeps_its_parts_and_the_records_own) {
  const std::vector<bone_t> cabin_bones = {
      {"root_deform", {0, 100, 0}}, {"deform0", {0, 100, -50}},  {"deform1", {30, 140, 0}},
      {"bb0", {-100, -20, -80}},    {"bb1", {100, 180, 120}},    {"d", {0, 50, -90}},
      {"wiper0", {-40, 90, -80}},   {"sidecam", {-120, 150, 0}}, {"roofcam", {0, 220, 0}}};
  write("t", "cab", "cab.qsm", model_text({"cabin", "dl", "dr", "d"}, cabin_bones));
  accessory("t", "cab", "type = cabin\nmodel = cab.qsm\noffset = 0 100 -200\n");
  write("t", "inside", "in.qsm",
        model_text({"main", "glass", "seat", "sw", "visor", "nose", "spare"},
                   {{"sw", {0, 0, -50}}, {"wiper0", {-20, 0, -90}}, {"wiper1", {30, 0, -90}}}));
  accessory("t", "inside",
            "type = interior\nmodel = in.qsm\nlight_shader = a\nno_light_shader = b\n");
  write("t", "roof", "roof.qsm", model_text({"shell"}, {}));
  accessory("t", "roof",
            "type = roof\nmodel = roof.qsm\nbone_offset = 1\ninterior_p = visor:seat\n");
  car_truck_e* t = build("t", {"cab", "inside", "roof"});

  // Records from root_deform towards each deform bone, counted until the first missing one.
  ASSERT_EQ(t->deform_count, 2);
  EXPECT_EQ(t->deform[0].direction, (vec_t{0.0f, 0.0f, -1.0f}));
  EXPECT_VEC_NEAR(t->deform[1].direction, vec_t{0.6f, 0.8f, 0.0f}, 1e-6f);
  EXPECT_FLOAT_EQ(t->cabin_height, 200.0f);
  EXPECT_FLOAT_EQ(t->cabin_length, 200.0f);
  EXPECT_EQ(t->cabin.damage_smoke_point, (vec_t{0.0f, 150.0f, -290.0f}));
  EXPECT_EQ(t->cabin.roof_camera_point, (vec_t{0.0f, 320.0f, -200.0f}));
  EXPECT_EQ(t->cabin.wiper_bones[0], -1) << "one wiper bone alone is not kept";
  // The roof rides on deformation record 1's bone.
  ASSERT_NE(t->models[3], nullptr);
  EXPECT_EQ(t->models[3]->deform_bone, t->deform[1].bone);

  // Every interior part hidden but the cockpit's and those the records name.
  qsm_t* in = t->interior_model;
  ASSERT_NE(in, nullptr);
  for (const char* shown : {"main", "glass", "sw", "nose", "visor", "seat"})
    EXPECT_TRUE(eng::qsm_part_get_visible(in, part(in, shown))) << shown;
  EXPECT_FALSE(eng::qsm_part_get_visible(in, part(in, "spare")));
  EXPECT_NE(t->interior.wiper_bones[1], -1);
  EXPECT_STREQ(t->interior.light_shader, "a");
}

TEST_F(truck_build, a_rebuild_keeps_the_pose_and_the_cabins_dents) {
  const std::vector<bone_t> bones = {{"root_deform", {0, 0, 0}}, {"deform0", {0, 0, -10}}};
  write("t", "cab", "cab.qsm", model_text({"cabin"}, bones));
  accessory("t", "cab", "type = cabin\nmodel = cab.qsm\n");
  car_truck_e* t = build("t", {"cab"});
  quat_t turned;
  turned.set({0.0f, 1.0f, 0.0f}, 30.0f);
  t->set_pose({100.0f, 900.0f, -50.0f}, turned);
  t->deform[0].amount = 0.5f;
  build_again(*t, "t", {"cab"});
  EXPECT_EQ(t->geometry->position(), (vec_t{100.0f, 900.0f, -50.0f}));
  EXPECT_NEAR(t->geometry->orientation().y, turned.y, 1e-6f);
  EXPECT_FLOAT_EQ(t->deform[0].amount, 0.5f) << "a new build keeps the dents";
  EXPECT_TRUE(t->geometry_filed());
}

// A rebuild with a cabin of fewer dent bones leaves no record past the new count on a bone:
// loading or denting such a record moves nothing of the new cabin.
TEST_F(truck_build, a_rebuild_with_fewer_dent_bones_clears_the_records_past_them) {
  write("t", "cab3", "cab3.qsm",
        model_text({"cabin"}, {{"root_deform", {0, 0, 0}},
                               {"deform0", {0, 0, -10}},
                               {"deform1", {10, 0, 0}},
                               {"deform2", {-10, 0, 0}}}));
  accessory("t", "cab3", "type = cabin\nmodel = cab3.qsm\n");
  write("t", "cab1", "cab1.qsm",
        model_text({"cabin"}, {{"root_deform", {0, 0, 0}},
                               {"deform0", {0, 0, -10}},
                               {"visor", {0, 40, 0}},
                               {"mirror", {0, 50, 0}}}));
  accessory("t", "cab1", "type = cabin\nmodel = cab1.qsm\n");
  car_truck_e* t = build("t", {"cab3"});
  ASSERT_EQ(t->deform_count, 3);
  EXPECT_NE(t->deform[2].bone, -1);
  build_again(*t, "t", {"cab1"});
  ASSERT_EQ(t->deform_count, 1);
  for (int r = 1; r < car_deform_max; ++r) {
    EXPECT_EQ(t->deform[r].bone, -1) << r;
    EXPECT_EQ(t->deform[r].direction, (vec_t{0.0f, 0.0f, 0.0f})) << r;
  }
  // A dent on a cleared record moves no bone of the new cabin (its old bone, the fourth, is the
  // new cabin's mirror).
  qsm_t* cabin = t->cabin_model();
  ASSERT_NE(cabin, nullptr);
  mat_sq_t before{}, after{};
  ASSERT_TRUE(eng::qsm_bone_get_matrix(cabin, 3, &before));
  t->deform[2].amount = 1.0f;
  t->apply_dent(2);
  ASSERT_TRUE(eng::qsm_bone_get_matrix(cabin, 3, &after));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the mirror bone stays";
}

// Lists the build cannot follow are refused or skipped with a log line, never half done.
TEST_F(truck_build, bad_lists_and_names_are_refused_with_a_log_line) {
  accessory("t", "plain", "type = horn\n");
  accessory("t", "a_name_of_exactly_twenty_eight", "type = horn\n");
  accessory("t", "pipes", "type = pipes\n");
  accessory("t", "cab", "type = cabin\n");
  accessory("t", "paint", "type = paint\nshader = red.shd\nshader_int = blue.shd\n");
  host::log_clear();
  car_truck_e* t = build("t", {"../t/acc/plain", "plain", "a_name_of_exactly_twenty_eight", "paint",
                               "pipes", "cab", "."});
  EXPECT_TRUE(log_has("accessory name \"../t/acc/plain\" refused"));
  EXPECT_TRUE(log_has("accessory name \".\" refused"));
  EXPECT_STREQ(t->accessory_names[3], "a_name_of_exactly_t") << "19 characters kept";
  EXPECT_TRUE(log_has("\"a_name_of_exactly_twenty_eight\" kept as its first 19 characters"));
  EXPECT_TRUE(log_has("paint paint before a cabin"));
  EXPECT_TRUE(log_has("paint paint before an interior"));
  EXPECT_TRUE(log_has("pipes accessory without a model"));
  EXPECT_TRUE(log_has("cabin accessory cab without a model"));
  EXPECT_FALSE(t->has_pipes);
  EXPECT_EQ(t->cabin_record, -1);
  EXPECT_EQ(t->model_count, 2 + 5);

  // A make that is no plain name loads nothing.
  host::log_clear();
  build_again(*t, "../basic", {"plain"});
  EXPECT_TRUE(log_has("make name \"../basic\" refused"));
  EXPECT_EQ(t->model_count, 2);

  // Sixty-two accessories fill the 64 records; the next ones are refused.
  names_t many(truck_accessory_count, "plain");
  host::log_clear();
  build_again(*t, "t", many);
  EXPECT_EQ(t->model_count, car_model_max);
  int refused = 0;
  for (const auto& line : host::log_lines())
    refused += line.text.find("all 64 model records are taken") != std::string::npos;
  EXPECT_EQ(refused, truck_accessory_count - (car_model_max - 2));
}

}  // namespace
}  // namespace vehicle_test
