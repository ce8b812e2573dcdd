// Trucks assembled for UI views: the build rules, the shared class light, the truck button and
// the truck preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "host/qsm/qsm_host.h"
#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

// A part of three equal vertices: a bounding sphere of radius 0 at the point.
std::string point_part(const char* name, float x, float y, float z) {
  // Only the coordinates vary. The same vertex line goes in three times because the part's single
  // triangle needs three vertices, and equal ones leave the part without any extent that would
  // shift a measured centre.
  char v[96];
  std::snprintf(v, sizeof v, "v %g %g %g 0 1 0 0 0\n", x, y, z);
  return std::string("part ") + name + "\n" + v + v + v + "t 0 1 2\n";
}

// Writes a small make called test into the data overlay, from which the tests pick accessories by
// name. Slots are built either directly, with the fixture's own light, or through a button or
// preview.
class trucks : public ui_test::ui_fixture {
 protected:
  static constexpr const char* root = "/makes/truck/test";

  void SetUp() override {
    ui_fixture::SetUp();
    // The two parts at z -100 and 300 fix the base's centre. There is one front bone, wheel1, and
    // one rear bone, wheel2, with wheel0 left out on purpose for the count test. The shader file
    // exists only under acc/shared, which exercises the fallback.
    acc("base", "type = base\n  model = base.qsm\n  shader = frame.shd\n  offset = 0 0 0\n",
        "qsm 1\n" + point_part("front", 0, 50, -100) + point_part("back", 0, 50, 300) +
            "bone wheel1 -1 90 30 -60\nbone wheel2 -1 -90 30 200\n");
    write_data(std::string(root) + "/acc/shared/frame.shd", "shader { colour = FF404040 }\n");
    // The two shaders are joined by a colon: body.shd lies in the cabin's own folder and seat.shd
    // in acc/shared. The offset and the deform3 bone both enter the visor's position.
    acc("cabin",
        "type = cabin\n  model = cabin.qsm\n  shader = body.shd:seat.shd\n"
        "  offset = 0 100 -80\n",
        "qsm 1\n" + point_part("cabin", 0, 150, -80) + point_part("driver", 0, 120, -60) +
            "bone deform3 -1 0 200 -40\n");
    write_data(std::string(root) + "/acc/cabin/body.shd", "shader { colour = FFFFFFFF }\n");
    write_data(std::string(root) + "/acc/shared/seat.shd", "shader { colour = FF202020 }\n");
    acc("paint_red", "type = paint\n  shader = red.shd\n", "");
    write_data(std::string(root) + "/acc/paint_red/red.shd", "shader { colour = FF0000FF }\n");
    // With bone_offset = 3 the visor is placed relative to the cabin's deform3 bone, so its final
    // position depends on the cabin in the same list.
    acc("visor", "type = roof\n  model = visor.qsm\n  offset = 0 10 0\n  bone_offset = 3\n",
        "qsm 1\n" + point_part("visor", 0, 0, 0));
    // This accessory has a rear_model key and no model key, so the model argument stays empty and
    // the file is written separately below.
    acc("wheels_rear", "type = wheels\n  rear_model = rear.qsm\n  rear_shader = tyre.shd\n", "");
    write_data(std::string(root) + "/acc/wheels_rear/rear.qsm",
               "qsm 1\n" + point_part("high", 0, 0, 0) + point_part("low", 0, 0, 0));
    acc("INTERIOR", "type = interior\n  model = inside.qsm\n",
        "qsm 1\n" + point_part("i", 0, 0, 0));
    host::qsm_draws_clear();
  }

  // An accessory folder: its definition and, when given, its model.
  void acc(const char* name, const std::string& keys, const std::string& model) {
    // The first key gets its indent here, so the keys start without one, and they must end with a
    // line break to keep the closing brace on a line of its own.
    write_data(std::string(root) + "/acc/" + name + "/!desc.def", "accessory {\n  " + keys + "}\n");
    if (model.empty()) return;
    // Names outside this chain get inside.qsm. An accessory with another model file therefore
    // passes an empty model and writes the file itself, as wheels_rear and lod do.
    const char* file = std::strcmp(name, "base") == 0    ? "base.qsm"
                       : std::strcmp(name, "cabin") == 0 ? "cabin.qsm"
                       : std::strcmp(name, "visor") == 0 ? "visor.qsm"
                                                         : "inside.qsm";
    write_data(std::string(root) + "/acc/" + name + "/" + file, model);
  }

  static void names(comp_accessory_names_t& out, std::initializer_list<const char*> list) {
    // Clears the whole table, as the parameter is a reference to the array and not a pointer;
    // entries after the list are then empty strings. The list must fit the table, since the index
    // is not checked.
    std::memset(out, 0, sizeof out);
    int i = 0;
    for (const char* n : list) std::snprintf(out[i++], comp_accessory_name_size, "%s", n);
  }

  // The draws of the last build's slot, by model file and part.
  struct drawn_t {
    std::string file, part, shader;
    vec_t at;
  };
  // Returns copies of what one draw of the slot recorded. The identity matrix is pushed so that no
  // earlier transform enters the recorded matrices. The host's own records stay in place
  // afterwards, and the full build test goes through them again to check the lights.
  static std::vector<drawn_t> draw_slot(const comp_vehicle_slot_t& slot) {
    host::qsm_draws_clear();
    eng::gfx_push_identity();
    comp_slot_draw(slot, 0xFF123456u);
    eng::gfx_pop();
    std::vector<drawn_t> out;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      out.push_back({d.file, d.part_name, d.shader, mult_zero_matrix(d.matrix)});
    return out;
  }
  // Counts drawn parts, not models: one base gives 2, for its front and back. The name may match
  // anywhere in the path.
  static int count_file(const std::vector<drawn_t>& d, const std::string& file) {
    return static_cast<int>(std::count_if(d.begin(), d.end(), [&](const drawn_t& x) {
      return x.file.find(file) != std::string::npos;
    }));
  }
  // Answers with the first part of that name, or a marker text that cannot equal a shader path, so
  // a hidden part can be checked for by the same comparison.
  static std::string shader_of(const std::vector<drawn_t>& d, const std::string& part) {
    for (const drawn_t& x : d)
      if (x.part == part) return x.shader;
    return "<not drawn>";
  }

  // The light and the flag that go into join and leave together. Tests that join also leave before
  // they end; those that look only at counts and paths build with a light that was never joined.
  comp_class_light_t light{{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}};
  bool joined = false;
};

TEST_F(trucks, paint_reaches_the_cabin_only_when_the_cabin_came_first) {
  // Accessories are handled in list order, and paint changes a cabin that is already there. With
  // paint first, the cabin arrives later and keeps its own body.shd.
  const struct {
    std::initializer_list<const char*> list;
    const char* cabin_shader;
  } rows[] = {
      {{"cabin", "paint_red"}, "/makes/truck/test/acc/paint_red/red.shd"},
      {{"paint_red", "cabin"}, "/makes/truck/test/acc/cabin/body.shd"},
  };
  comp_light_join(light, joined);
  for (const auto& r : rows) {
    comp_accessory_names_t list;
    names(list, r.list);
    comp_vehicle_slot_t slot;
    comp_slot_build(slot, light, "test", list, comp_build_t::full);
    const auto drawn = draw_slot(slot);
    EXPECT_EQ(shader_of(drawn, "cabin"), r.cabin_shader);
    EXPECT_EQ(shader_of(drawn, "driver"), "<not drawn>") << "the cabin hides its driver";
    comp_slot_release(slot);
  }
  comp_light_leave(light, joined);
}

TEST_F(trucks, the_full_build_centres_the_base_and_places_wheels_by_the_bones_found) {
  comp_light_join(light, joined);
  comp_accessory_names_t list;
  names(list, {"base", "cabin", "visor", "wheels_rear", "INTERIOR"});
  comp_vehicle_slot_t slot;
  comp_slot_build(slot, light, "test", list, comp_build_t::full);
  // The base's parts lie at z -100 and 300, so the offset is -(-100 + 300) / 2 = -100.
  EXPECT_FLOAT_EQ(slot.centre_offset.z, -100.0f) << "-(least + greatest) / 2 over the parts";
  EXPECT_EQ(slot.front_count, 1) << "wheel1 found, wheel0 missing";
  // The position of wheel1, (90, 30, -60), does not move down to index 0: the count and the index
  // of a found bone are separate.
  EXPECT_EQ(slot.front[0], (vec_t{0.0f, 0.0f, 0.0f})) << "drawn at the zero position";
  EXPECT_EQ(slot.rear_count, 1);
  // Slot entries keep the positions of the name list, so the cabin is 1 and the visor below is 2.
  EXPECT_EQ(slot.cabin_index, 1);
  // The visor's bone offset adds the cabin's offset and its deform position 3.
  EXPECT_EQ(slot.offsets[2], (vec_t{0.0f, 310.0f, -120.0f}));
  const auto drawn = draw_slot(slot);
  EXPECT_EQ(count_file(drawn, "inside.qsm"), 0) << "INTERIOR is never shown";
  // The base has one rear bone and the wheel model two parts, so a single draw means one wheel
  // with one part shown.
  EXPECT_EQ(count_file(drawn, "rear.qsm"), 1) << "rear wheels only, part low hidden";
  EXPECT_EQ(shader_of(drawn, "front"), "/makes/truck/test/acc/shared/frame.shd")
      << "a shader missing in the accessory folder comes from acc/shared";
  EXPECT_EQ(shader_of(drawn, "driver"), "<not drawn>");
  // These are still the records left by draw_slot above.
  for (const host::qsm_draw_record& d : host::qsm_draws())
    EXPECT_EQ(d.lights, &light.list) << "every model is lit through the class list";
  comp_slot_release(slot);
  // Releasing the slot must give back every model instance the build made, the hidden INTERIOR
  // included.
  EXPECT_EQ(host::qsm_live_instances(), 0);
  comp_light_leave(light, joined);
}

TEST_F(trucks, a_record_that_lists_its_base_again_takes_the_wheels_of_the_first_base) {
  // A damaged save can list the base more than once; every base would add its wheel bones to the
  // counts and the draw would read past the two front and four rear slots.
  comp_accessory_names_t list;
  names(list, {"base", "base", "wheels_rear", "base"});
  comp_vehicle_slot_t slot;
  for (comp_build_t mode : {comp_build_t::full, comp_build_t::button}) {
    // The second round builds into the slot without a release in between, so counts of 1 also show
    // that a build starts them afresh.
    comp_slot_build(slot, light, "test", list, mode);
    EXPECT_EQ(slot.front_count, 1);
    EXPECT_EQ(slot.rear_count, 1);
    EXPECT_EQ(slot.rear[0], (vec_t{-90.0f, 30.0f, 200.0f}));
    const auto drawn = draw_slot(slot);
    EXPECT_EQ(count_file(drawn, "rear.qsm"), 1) << "one rear wheel, as the base has one bone";
    // Three listed bases with two parts each make 6 draws; only their wheel bones are ignored
    // after the first.
    EXPECT_EQ(count_file(drawn, "base.qsm"), 6) << "each listed base still shows its model";
  }
  comp_slot_release(slot);
}

TEST_F(trucks, names_that_are_no_plain_names_or_too_long_are_left_out) {
  comp_accessory_names_t list;
  names(list, {"../base", "cabin"});
  comp_vehicle_slot_t slot;
  comp_slot_build(slot, light, "test", list, comp_build_t::full);
  // A rejected name leaves a gap at its own index and does not move the cabin down from 1.
  EXPECT_EQ(slot.models[0], nullptr);
  EXPECT_NE(slot.models[1], nullptr);
  comp_slot_release(slot);
  names(list, {"cabin"});
  // A make that is no plain name spoils every path below it, so even the good cabin entry stays
  // empty.
  comp_slot_build(slot, light, "te/st", list, comp_build_t::full);
  EXPECT_EQ(slot.models[0], nullptr);
  char path[comp_path_size];
  const std::string long_file(120, 'x');
  // A path that does not fit gives false and an empty string; a cut one could name a different
  // file.
  EXPECT_FALSE(comp_accessory_path(path, "truck", "test", "cabin", long_file.c_str()));
  EXPECT_STREQ(path, "") << "never cut";
  EXPECT_TRUE(comp_accessory_path(path, "truck", "test", "cabin", "body.shd"));
}

TEST_F(trucks, truck_buttons_share_one_light_that_the_last_one_frees) {
  c_item_t* window = open(
      "view \"ui.comp.truckbutton\" { id = 1 rect = 0 100 100 0 }\n"
      "view \"ui.comp.truckbutton\" { id = 2 rect = 100 200 100 0 }");
  ASSERT_NE(window, nullptr);
  auto* a = view<ui_truckbutton_t>(window, 1);
  auto* b = view<ui_truckbutton_t>(window, 2);
  ASSERT_TRUE(a && b);
  comp_class_light_t& shared = ui_truckbutton_t::class_light();
  // The light belongs to the class, so a count of 2 relies on no button from an earlier test still
  // being joined.
  EXPECT_EQ(shared.live, 2);
  ASSERT_NE(shared.light, nullptr);
  // Two buttons are live but the list holds one light, because the second only joined what the
  // first had made.
  EXPECT_EQ(shared.list.count, 1);
  const auto* record = static_cast<const r_light_t*>(shared.light->object);
  EXPECT_FLOAT_EQ(record->ambient[0], 1.0f);
  EXPECT_FLOAT_EQ(record->specular[0], 0.0f);
  EXPECT_FLOAT_EQ(record->vector[1], 1.0f);
  a->destroy(0);
  EXPECT_EQ(shared.live, 1);
  EXPECT_NE(shared.light, nullptr) << "the other button stays lit";
  ui_wremove(window);
  // The count goes from 1 to 0 and not below, so the button destroyed by hand is not counted off a
  // second time.
  EXPECT_EQ(shared.live, 0);
  EXPECT_EQ(shared.light, nullptr);
  EXPECT_EQ(shared.list.count, 0);
}

TEST_F(trucks, a_truck_button_prefers_the_low_detail_model_and_paints_its_cabin) {
  // The low-detail model is an ordinary accessory folder named lod. Its model is written
  // separately because acc would store it as inside.qsm.
  acc("lod", "model = lod.qsm\n  shader = lod.shd\n", "");
  write_data(std::string(root) + "/acc/lod/lod.qsm",
             "qsm 1\n" + point_part("cabin", 0, 0, -200) + point_part("tail", 0, 0, 600));
  c_item_t* window = open("view \"ui.comp.truckbutton\" { id = 1 rect = 0 100 100 0 }");
  auto* button = view<ui_truckbutton_t>(window, 1);
  ASSERT_NE(button, nullptr);
  comp_accessory_names_t list;
  names(list, {"base", "cabin", "paint_red", "wheels_rear"});
  button->set_truck("test", list);
  EXPECT_TRUE(button->lod_mode);
  // Measured on the low-detail model, -(-200 + 600) / 2 = -200; the base would have given -100.
  EXPECT_FLOAT_EQ(button->slot.centre_offset.z, -200.0f);
  // The alpha byte is forced to FF, whatever the caller passes.
  EXPECT_EQ(button->set_color(0x00FF0000u), 0xFFFF0000u);
  host::qsm_draws_clear();
  frame();
  std::set<std::string> files;
  for (const host::qsm_draw_record& d : host::qsm_draws()) {
    files.insert(d.file);
    EXPECT_EQ(d.colour, 0xFFFF0000u);
    if (d.part_name == "cabin") {
      EXPECT_EQ(d.shader, "/makes/truck/test/acc/paint_red/red.shd");
    }
  }
  // The listed base, cabin and wheels must not appear beside the low-detail model; of the list
  // only the paint has an effect.
  EXPECT_EQ(files, std::set<std::string>{"/makes/truck/test/acc/lod/lod.qsm"});

  // Without a low-detail model the accessories are drawn, and paint is not applied.
  button->set_truck("other_make_without_files", list);
  EXPECT_FALSE(button->lod_mode);
  ui_wremove(window);
}

TEST_F(trucks, without_low_detail_a_truck_button_shows_the_accessories_unpainted) {
  c_item_t* window = open("view \"ui.comp.truckbutton\" { id = 1 rect = 0 100 100 0 }");
  auto* button = view<ui_truckbutton_t>(window, 1);
  ASSERT_NE(button, nullptr);
  comp_accessory_names_t list;
  // The cabin stands before the paint, the order in which the full build would repaint it, so the
  // plain body.shd below comes from the build mode and not from the order.
  names(list, {"cabin", "paint_red", "base"});
  button->set_truck("test", list);
  EXPECT_FALSE(button->lod_mode);
  const auto drawn = draw_slot(button->slot);
  EXPECT_EQ(shader_of(drawn, "cabin"), "/makes/truck/test/acc/cabin/body.shd");
  EXPECT_EQ(count_file(drawn, "base.qsm"), 2);
  EXPECT_EQ(button->slot.cabin_index, -1) << "no cabin bookkeeping in a button";
  ui_wremove(window);
}

TEST_F(trucks, a_pressed_truck_button_shifts_its_truck_until_the_first_draw_after_release) {
  c_item_t* window =
      open("view \"ui.comp.truckbutton\" { id = 1 rect = 0 100 100 0 button_type = \"check\" }");
  auto* button = view<ui_truckbutton_t>(window, 1);
  ASSERT_NE(button, nullptr);
  // A check button stays down after one click, so the pressed state can be watched over a whole
  // frame.
  button->click();
  EXPECT_TRUE(button->pressed_look);
  EXPECT_EQ(button->camera_offset, (vec_t{-110.0f, -95.0f, -725.0f}));
  frame();
  EXPECT_EQ(button->camera_offset, (vec_t{-110.0f, -95.0f, -725.0f})) << "still pressed";
  button->click();
  // The pressed look ends in this frame's draw, which also takes back the shift of 5 to the right
  // and 5 down.
  frame();
  EXPECT_FALSE(button->pressed_look);
  EXPECT_EQ(button->camera_offset, (vec_t{-115.0f, -90.0f, -725.0f}));
  ui_wremove(window);
}

// Adds a window with one truck preview to the test make. The view spans x 200 to 600 and y 100 to
// 500, so drags that start at (300, 300) begin inside it.
class preview : public trucks {
 protected:
  void SetUp() override {
    trucks::SetUp();
    window = open("view \"ui.comp.make\" { id = 3 rect = 200 600 500 100 }");
    ASSERT_NE(window, nullptr);
    p = view<ui_make_t>(window, 3);
    ASSERT_NE(p, nullptr);
  }
  // Each call also runs one frame, so automatic rotation, when it is on, moves the truck a little
  // with every mouse step.
  void mouse(float x, float y, uint32_t buttons) {
    host::ui_post_mouse(x, y, buttons);
    frame();
  }
  c_item_t* window = nullptr;
  ui_make_t* p = nullptr;
};

TEST_F(preview, it_turns_ten_degrees_a_second_by_itself) {
  EXPECT_FLOAT_EQ(p->yaw, 90.0f);
  // Fifty frames of 0.02 s make one second, hence 10 degrees; the tolerance allows for the
  // rounding of fifty small steps.
  frames(50);
  EXPECT_NEAR(p->yaw, 100.0f, 1e-3f);
  EXPECT_EQ(p->set_color(0x00336699u), 0xFF336699u);
}

TEST_F(preview, a_drag_with_the_first_button_turns_it_while_automatic_rotation_is_off) {
  p->auto_rotate = false;
  // The pointer first arrives with no button down, so that the next call is a fresh press.
  mouse(300.0f, 300.0f, 0);
  mouse(300.0f, 300.0f, ui_mouse_left);
  EXPECT_EQ(p->drag_buttons, 1);
  EXPECT_EQ(ui_find_window(p)->captured, p);
  mouse(340.0f, 310.0f, ui_mouse_left);
  EXPECT_FLOAT_EQ(p->yaw, 130.0f) << "one degree per unit";
  // A second button stops the turning until it goes up again.
  mouse(340.0f, 310.0f, ui_mouse_left | ui_mouse_right);
  mouse(360.0f, 310.0f, ui_mouse_left | ui_mouse_right);
  EXPECT_FLOAT_EQ(p->yaw, 130.0f);
  mouse(360.0f, 310.0f, ui_mouse_left);
  mouse(370.0f, 310.0f, ui_mouse_left);
  // The travel made under two buttons is not lost: the yaw catches up with the whole way from the
  // press at 300 to 370, 90 + 70 = 160, and not just the last 10 units.
  EXPECT_FLOAT_EQ(p->yaw, 160.0f);
  mouse(370.0f, 310.0f, 0);
  EXPECT_EQ(p->drag_buttons, 0);
  // The capture is held until the last button is up, and goes together with the button state.
  EXPECT_EQ(ui_find_window(p)->captured, nullptr);
}

TEST_F(preview, with_automatic_rotation_a_drag_captures_but_does_not_turn) {
  mouse(300.0f, 300.0f, 0);
  mouse(300.0f, 300.0f, ui_mouse_left);
  EXPECT_EQ(ui_find_window(p)->captured, p);
  const float before = p->yaw;
  mouse(400.0f, 300.0f, ui_mouse_left);
  // One frame of 0.02 s at 10 degrees a second is 0.2; the drag of 100 units would have added 100
  // degrees.
  EXPECT_NEAR(p->yaw, before + 0.2f, 1e-3f) << "only the automatic turn";
  // Hidden in the middle of the drag: the capture goes.
  p->show(false);
  // The checks follow a frame, after which both the capture and the button state must be gone.
  frame();
  EXPECT_EQ(ui_find_window(p)->captured, nullptr);
  EXPECT_EQ(p->drag_buttons, 0);
}

TEST_F(preview, the_full_build_draws_accessories_in_its_colour_and_wheels_white) {
  comp_accessory_names_t list;
  names(list, {"base", "cabin", "wheels_rear"});
  p->set_truck("test", list);
  // The colour is set after the build and still reaches the models, so no rebuild is needed to
  // recolour a truck.
  p->set_color(0x00112233u);
  host::qsm_draws_clear();
  frame();
  int wheels = 0, others = 0;
  for (const host::qsm_draw_record& d : host::qsm_draws()) {
    if (d.file.find("rear.qsm") != std::string::npos) {
      EXPECT_EQ(d.colour, 0xFFFFFFFFu);
      ++wheels;
    } else {
      EXPECT_EQ(d.colour, 0xFF112233u);
      ++others;
    }
  }
  // The single rear wheel keeps white because paint colours must not tint tyres; the driver is
  // missing from the 3 others as the cabin hides it.
  EXPECT_EQ(wheels, 1);
  EXPECT_EQ(others, 3);  // base front and back, cabin
  // The list is still full, so it is the empty make alone that clears the view, including the
  // truck built before.
  p->set_truck("", list);
  host::qsm_draws_clear();
  frame();
  EXPECT_TRUE(host::qsm_draws().empty()) << "an empty make draws nothing";
}

}  // namespace
