// The editor's cameras and key commands, HUD and help, pointer actions, pins, stamp brush,
// background map and bug positions, in an editor session on tavenor.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/editor_parts.h"
#include "editor/tests/edit_fixture.h"
#include "engine/ui_win.h"
#include "engine/zml.h"
#include "frame/game_proc.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

constexpr int scan_1 = 2, scan_r = 19, scan_c = 46, scan_f1 = 59, scan_esc = 1;

size_t count_lines(size_t from, host::channel level, const std::string& text) {
  size_t n = 0;
  const auto& lines = host::log_lines();
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].level == level && lines[i].text.find(text) != std::string::npos) ++n;
  return n;
}

class parts_session : public editor_session {
 protected:
  editor_camera_top_e* top() {
    return dynamic_cast<editor_camera_top_e*>(static_cast<entity_t*>(ctrl->top_camera->object));
  }
  editor_camera_free_e* free_camera() {
    return dynamic_cast<editor_camera_free_e*>(static_cast<entity_t*>(ctrl->free_camera->object));
  }
  // A key held for one frame, then released.
  void press(int scan) {
    h.key(scan, true);
    h.run_frames(1);
    h.key(scan, false);
    h.run_frames(1);
  }
  std::string hud_line(int line) {
    ui_editor_hud_t* hud = edit_session_hud();
    return hud ? hud->lines[line] : "<no hud>";
  }
};

TEST_F(parts_session, cameras_register_and_the_top_camera_is_current_with_the_hud) {
  ASSERT_NE(ctrl->top_camera, nullptr);
  ASSERT_NE(ctrl->free_camera, nullptr);
  EXPECT_EQ(ctrl->current_camera, ctrl->top_camera);
  EXPECT_STREQ(top()->get_class_name(), "editor.camera.top");
  EXPECT_STREQ(free_camera()->get_class_name(), "editor.camera.free");
  EXPECT_STREQ(top()->get_default_name(), "object_e");
  ASSERT_NE(edit_session_hud(), nullptr);
  EXPECT_EQ(hud_line(1), "Mode : None");
  EXPECT_EQ(hud_line(2), "Road");
  h.run_frames(1);
  EXPECT_NE(h.view_text("editorui_hud", "hud", 110).find("Mode : None"), std::string::npos);
}

TEST_F(parts_session, zoom_gives_the_height_and_the_view_distance_follows) {
  struct {
    float zoom, height;
  } const heights[] = {{0.1f, 2500.0f}, {0.0f, -25000.0f}, {1.0f, 250000.0f}};
  for (const auto& c : heights) {
    top()->zoom = c.zoom;
    top()->set_view({100.0f, 0.0f, 200.0f});
    EXPECT_NEAR(top()->position.y, c.height, 0.5f) << c.zoom;
    EXPECT_EQ(top()->position.x, 100.0f);
    EXPECT_TRUE(top()->view_dirty);
  }
  // Zooming out far raises the saved view's distance; back near the ground it returns to 8000.
  gfx_view_t view{};
  game_view_get(view);
  EXPECT_FLOAT_EQ(view.zfar, 252000.0f);
  top()->zoom = 0.1f;
  top()->set_view({});
  game_view_get(view);
  EXPECT_FLOAT_EQ(view.zfar, 8000.0f);

  struct {
    float h, d, want;
  } const distances[] = {{9000, 10000, 11000},
                         {9000, 20000, 20000},
                         {5000, 20000, 8000},
                         {5000, 7000, 7000},
                         {-25000, 20000, 8000}};
  for (const auto& c : distances) EXPECT_EQ(edit_view_distance_for(c.h, c.d), c.want) << c.h;
}

TEST_F(parts_session, holding_the_zoom_key_goes_from_zero_to_one_in_two_and_a_half_seconds) {
  top()->zoom = 0.0f;
  h.key(201, true);  // pgup
  h.run_frames(124);
  EXPECT_LT(top()->zoom, 1.0f);
  h.run_frames(2);
  EXPECT_EQ(top()->zoom, 1.0f);
  h.key(201, false);
  h.run_frames(1);
}

// PgDn lowers the top camera towards the map and the wheel zooms in; neither takes it below 5 m
// over the ground, where the map is no longer seen.
TEST_F(parts_session, the_zoom_keys_keep_the_camera_above_the_ground) {
  for (const bool wheel : {false, true}) {
    SCOPED_TRACE(wheel ? "wheel" : "pgdn");
    top()->zoom = 0.1f;
    top()->set_view({});
    if (wheel)
      h.impulse(116, 1.0f);
    else
      h.key(209, true);  // pgdn
    h.run_frames(150);
    EXPECT_GE(top()->position.y, 500.0f - 0.5f);
    EXPECT_LT(top()->position.y, 2500.0f) << "it did come down";
    if (wheel)
      h.impulse(116, 0.0f);
    else
      h.key(209, false);
    h.run_frames(1);
  }
}

TEST_F(parts_session, ground_points_snap_to_the_grid) {
  struct {
    float in, out;
  } const cases[] = {
      {14.9f, 10.0f}, {15.0f, 20.0f}, {-14.9f, -10.0f}, {0.0f, 0.0f}, {104.0f, 100.0f}};
  for (const auto& c : cases) EXPECT_EQ(edit_snap(c.in), c.out) << c.in;
}

TEST_F(parts_session, key_commands_change_modes_and_item_types) {
  press(scan_1);  // type 1 already: the chain stays
  ctrl->chain_state = 1;
  ctrl->drag_index = 3;
  press(scan_1);
  EXPECT_EQ(ctrl->chain_state, 1);
  EXPECT_EQ(ctrl->drag_index, 3);

  struct {
    int32_t from, to;
  } const rotations[] = {{13, 11}, {2, 11}, {11, 12}, {12, 13}};
  for (const auto& c : rotations) {
    ctrl->set_mode(c.from);
    top()->repeat_timer = 0.0f;
    press(scan_r);
    EXPECT_EQ(ctrl->mode, c.to) << c.from;
  }
  ctrl->set_mode(2);
  press(scan_esc);
  EXPECT_EQ(ctrl->mode, 0);
  EXPECT_EQ(hud_line(1), "Mode : None");
}

TEST_F(parts_session, holding_c_switches_every_fifth_of_a_second_and_picks_stay_right) {
  h.run_frames(2);
  h.key(scan_c, true);
  std::vector<bool> top_current;
  for (int i = 0; i < 40; ++i) {
    h.run_frames(1);
    top_current.push_back(ctrl->current_camera == ctrl->top_camera);
  }
  h.key(scan_c, false);
  h.run_frames(2);
  int switches = 0;
  for (size_t i = 1; i < top_current.size(); ++i) switches += top_current[i] != top_current[i - 1];
  EXPECT_GE(switches, 3);
  EXPECT_LE(switches, 5);

  // Back on the top camera at a new place: the ground point under a still pointer is right at
  // once, without waiting for a draw.
  ctrl->select_camera(1);
  ctrl->move_current_camera({5000.0f, 99999.0f, -3000.0f});
  EXPECT_NEAR(top()->position.y, edit_zoom_height(top()->zoom), 0.5f) << "height from the zoom";
  vec_t centre{};
  top()->screen_to_ground(0.0f, 0.0f, centre, false);
  EXPECT_EQ(centre.x, 5000.0f);
  EXPECT_EQ(centre.z, -3000.0f);
}

TEST_F(parts_session, hud_lines_hint_and_readout) {
  ui_editor_hud_t* hud = edit_session_hud();
  ASSERT_NE(hud, nullptr);
  hud->set_hint("a \"quoted\" 'text' `here`");
  EXPECT_EQ(hud_line(3), "a quoted text here");
  h.run_frames(1);
  EXPECT_NE(h.view_text("editorui_hud", "hud", 130).find("a quoted text here"), std::string::npos);
  hud->show_cursor_pos({12.9f, -40.7f, -7.5f}, false);
  EXPECT_EQ(hud_line(0), "[12, -7]");
  hud->show_cursor_pos({12.9f, -40.7f, -7.5f}, true);
  EXPECT_EQ(hud_line(0), "Height : [-40]");
}

TEST_F(parts_session, help_closes_on_its_button_and_f1_makes_it_again) {
  press(scan_f1);
  ASSERT_NE(ui_wget("editorui_help", "help", 0), nullptr);
  ASSERT_TRUE(h.click_view("editorui_help", "help", 100));
  h.run_frames(2);
  EXPECT_EQ(ui_wget("editorui_help", "help", 0), nullptr);
  press(scan_f1);
  c_item_t* again = ui_wget("editorui_help", "help", 0);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(ui_wvisible(again));
}

TEST_F(parts_session, a_height_drag_steps_by_whole_tens_and_ends_on_release) {
  clear();
  const int32_t n = node({0.0f, 100.0f, 0.0f});
  hold_node(10, n);
  ctrl->raise_index = n;
  ctrl->raise_kind = 1;
  ctrl->last_pointer_y = 0.0f;
  struct {
    float y, height;
  } const steps[] = {{0.01f, 110.0f}, {0.0f, 100.0f}, {0.013f, 113.0f}};
  for (const auto& c : steps) {
    vec_t out{};
    ctrl->on_mouse_move(0.0f, c.y, out);
    EXPECT_FLOAT_EQ(node_at(n).position.y, c.height) << c.y;
    EXPECT_FLOAT_EQ(out.y, c.height);
  }
  ctrl->on_mouse_release(4);
  EXPECT_EQ(ctrl->drag_index, n) << "button 4 pans and keeps the drag";
  ctrl->on_mouse_release(2);
  EXPECT_EQ(ctrl->drag_index, -1);
}

TEST_F(parts_session, the_info_text_is_composed_once_per_hovered_node) {
  int32_t n = -1;
  for (int32_t i = 0; i < ctrl->map.nodes.count && n < 0; ++i)
    if (ctrl->valid_edge(node_at(i).forward_edge)) n = i;
  ASSERT_GE(n, 0);
  ctrl->hover_kind = 1;
  ctrl->hover_index = n;
  ctrl->hover_record = &node_at(n);
  ctrl->update_info_text();
  const std::string first = hud_line(3);
  EXPECT_NE(first.find(":" + std::to_string(node_at(n).forward_edge) + ", len:"), std::string::npos)
      << first;
  edit_session_hud()->set_hint("other");
  ctrl->update_info_text();
  EXPECT_EQ(hud_line(3), "other") << "the same hover does not compose again";
  ctrl->hover_record = nullptr;
  ctrl->update_info_text();
  EXPECT_EQ(hud_line(3), "");
  EXPECT_FALSE(ctrl->info_shown);
}

TEST_F(parts_session, panning_keeps_the_ground_point_under_the_pointer) {
  h.run_frames(2);
  h.mouse_to(600.0f, 450.0f);
  h.run_frames(1);
  vec_t before{};
  top()->screen_to_ground(0.5f, 0.5f, before, true);
  ctrl->on_mouse_press(4, 0);
  EXPECT_TRUE(ctrl->camera_drag);
  vec_t out{};
  ctrl->on_mouse_move(0.0f, 0.0f, out);
  vec_t after{};
  top()->screen_to_ground(0.0f, 0.0f, after, true);
  EXPECT_NEAR(after.x, before.x, 1.0f);
  EXPECT_NEAR(after.z, before.z, 1.0f);
  ctrl->on_mouse_release(4);
  EXPECT_FALSE(ctrl->camera_drag);
}

TEST_F(parts_session, pins_follow_the_camera_and_a_full_buffer_drops_with_a_warning) {
  top()->zoom = 0.3f;
  top()->set_view({});
  h.run_frames(3);
  EXPECT_GT(ctrl->pin_count, 0) << "node pins under the top camera";

  int32_t n = 0;
  ctrl->raise_index = n;
  ctrl->raise_kind = 1;
  ctrl->select_camera(2);
  ctrl->move_current_camera(node_at(n).position + vec_t{0.0f, 3000.0f, 3000.0f});
  h.run_frames(2);
  ctrl->raise_index = n;
  ctrl->raise_kind = 1;
  ctrl->build_pins();
  EXPECT_EQ(ctrl->pin_count, 1) << "only the height pin under the free camera";

  ctrl->select_camera(1);
  const size_t from = host::log_lines().size();
  const int32_t room = 32768 / static_cast<int32_t>(sizeof(zml_item_t));
  zml_item_t filler{};
  while (ctrl->pins->count() < room && ctrl->pins->insert(filler)) {
  }
  delete ctrl->pins;
  ctrl->pins = new zml_buffer_t(sizeof(zml_item_t) * 2);
  ctrl->build_pins();
  EXPECT_EQ(ctrl->pin_count, 2);
  EXPECT_GT(ctrl->pins_dropped, 0);
  EXPECT_EQ(count_lines(from, host::channel::warning, "ui_pins buffer overflow"),
            static_cast<size_t>(ctrl->pins_dropped));
}

TEST_F(parts_session, the_background_map_follows_its_four_variables) {
  h.cvar("g_bsizex", "1000");
  h.cvar("g_bsizey", "500");
  h.cvar("g_boffx", "0");
  h.cvar("g_boffy", "100");
  ctrl->build_bg_map();
  float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
  for (const vec_t& p : ctrl->bg_points) {
    min_x = std::fmin(min_x, p.x);
    max_x = std::fmax(max_x, p.x);
    min_z = std::fmin(min_z, p.z);
    max_z = std::fmax(max_z, p.z);
  }
  EXPECT_EQ(min_x, -500.0f);
  EXPECT_EQ(max_x, 500.0f);
  EXPECT_EQ(min_z, -150.0f);
  EXPECT_EQ(max_z, 350.0f);
  EXPECT_EQ(ctrl->bg_map_mesh.vertex_count, 81);
  EXPECT_EQ(ctrl->bg_map_mesh.index_count, 384);
  EXPECT_EQ(ctrl->bg_indices[0], 9);
  EXPECT_EQ(ctrl->bg_indices[5], 1);
  EXPECT_NE(ctrl->bg_map_mesh.shader, nullptr);
}

TEST_F(parts_session, bug_positions_move_the_camera_and_skip_bad_lines) {
  h.mount_home();
  h.write_data("/bugs.txt",
               " wrong sign ; [road] ;1200;0;-3400\n"
               " a; broken ; [road] ;1;2;3\n"
               " <b>bold</b> fork ; [map] ;-500;10;700\n");
  ctrl->goto_next_bug();
  EXPECT_EQ(top()->position.x, 1200.0f);
  EXPECT_EQ(top()->position.z, -3400.0f);
  EXPECT_EQ(hud_line(3), "<VERBATIM>wrong sign</VERBATIM>");
  ctrl->goto_next_bug();  // six fields: skipped but counted
  EXPECT_EQ(top()->position.x, 1200.0f);
  EXPECT_EQ(ctrl->bug_index, 2);
  ctrl->goto_next_bug();
  EXPECT_EQ(top()->position.x, -500.0f);
  EXPECT_EQ(hud_line(3), "<VERBATIM><b>bold</b> fork</VERBATIM>");
  ctrl->goto_next_bug();  // wraps to the first
  EXPECT_EQ(top()->position.x, 1200.0f);
  EXPECT_EQ(ctrl->bug_index, 1);
}

// The bug report's own lines (editor/tests/data/bugs.txt, as the report window appends them,
// with CR LF): the camera goes to each position and the hint shows the description as text; a
// description with a ';' makes six fields and is skipped but counted; a description of some 1700
// characters still leaves its position readable; the walk wraps to the first line.
TEST_F(parts_session, the_bug_report_fixture_is_walked_line_by_line) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/editor/tests/data/bugs.txt", std::ios::binary);
  ASSERT_TRUE(in) << "the fixture";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  h.mount_home();
  h.write_data("/bugs.txt", text);
  const struct {
    float x, z;
    const char* hint_start;  // null: the line is skipped, the camera stays
  } steps[] = {
      {1200.0f, -3400.0f, "<VERBATIM>sign points the wrong way</VERBATIM>"},
      {1200.0f, -3400.0f, nullptr},
      {-7000.0f, -21000.0f, "<VERBATIM>the railing ends in mid air the railing"},
      {14000.0f, -1000.0f, "<VERBATIM><font @@__fnt_big@@>big</font> text</VERBATIM>"},
      {1200.0f, -3400.0f, "<VERBATIM>sign points the wrong way</VERBATIM>"},
  };
  int step = 0;
  for (const auto& s : steps) {
    const std::string before = hud_line(3);
    ctrl->goto_next_bug();
    EXPECT_EQ(top()->position.x, s.x) << "line " << step;
    EXPECT_EQ(top()->position.z, s.z) << "line " << step;
    if (s.hint_start)
      EXPECT_EQ(hud_line(3).rfind(s.hint_start, 0), 0u) << "line " << step << ": " << hud_line(3);
    else
      EXPECT_EQ(hud_line(3), before) << "line " << step;
    ++step;
  }
  EXPECT_EQ(ctrl->bug_index, 1) << "wrapped";
}

TEST_F(parts_session, a_bug_description_holding_the_verbatim_end_is_still_shown_as_typed) {
  h.mount_home();
  const std::string description = "a </VERBATIM><font @@__fnt_big@@>b</Verbatim> c";
  h.write_data("/bugs.txt", " " + description + " ; [15/12/2026  06:12] ;1200;0;-3400\r\n");
  ctrl->goto_next_bug();
  EXPECT_EQ(top()->position.x, 1200.0f);
  h.run_frames(1);
  const std::string shown = h.view_text("editorui_hud", "hud", 130);
  EXPECT_NE(shown.find(description), std::string::npos) << shown;
}

TEST_F(parts_session, stamps_need_room_and_their_own_shader) {
  clear();
  const int32_t e = road(node({0, 0, 0}), node({0, 0, -10000}));
  ctrl->stamp_edge = e;
  ASSERT_GT(ctrl->server->brush_count, 0);
  // A 3 x 3 brush.
  ctrl->server->brushes[0].width = 3;
  ctrl->server->brushes[0].height = 3;
  ctrl->brush_template = 0;
  ctrl->brush_shader = 7;
  auto paint = [&](int32_t x, int32_t y) {
    ctrl->stamp_x = x;
    ctrl->stamp_y = y;
    ctrl->set_stamp(false);
  };
  const size_t from = host::log_lines().size();
  paint(12, 3);
  paint(10, 2);
  EXPECT_EQ(count_lines(from, host::channel::error, "Stamps are too close !"), 1u);
  paint(12, -3);
  const map_stamp_t* group = &ctrl->map.stamps[edge(e).stamp_group];
  EXPECT_EQ(group[1].x, 12);
  EXPECT_EQ(group[1].y, -3);

  ctrl->brush_shader = edge(e).fields[map_field_right_base_shader];
  paint(40, 3);
  EXPECT_EQ(count_lines(from, host::channel::error, "This stamp has same shader as background !"),
            1u);

  ctrl->brush_shader = 7;
  paint(40, 3);
  paint(80, 3);   // slot 4
  paint(120, 3);  // all four used: slot 4 is replaced after its room check
  group = &ctrl->map.stamps[edge(e).stamp_group];
  EXPECT_EQ(group[3].x, 120);
  EXPECT_EQ(count_lines(from, host::channel::message, "replaced"), 1u);
}

// The ground cells beside a built road: one step of the built segment along the road, 400 wide
// sideways from 100 beyond the road model's sides, numbered 1, 2, ... on the right and -1, -2,
// ... on the left; 8 quads on a side give cells 1 to 7. The edge's stamps get the quads of their
// cells on the way.
TEST_F(parts_session, stamp_cells_follow_the_built_steps_and_the_quads_of_each_side) {
  clear();
  const int32_t a = node({0, 0, 0}), b = node({0, 0, -10000});
  node_at(a).direction = node_at(b).direction = {0, 0, -1};
  const int32_t e = road(a, b);
  edge(e).length = 10000.0f;
  edge(e).fields[map_field_right_quads] = 8;
  edge(e).fields[map_field_left_quads] = 8;
  edge(e).stamp_group = ctrl->new_stamp_group();
  ASSERT_GE(edge(e).stamp_group, 0);
  map_stamp_t* group = &ctrl->map.stamps[edge(e).stamp_group];
  for (int i = 0; i < 4; ++i) group[i] = map_stamp_t{};
  group[1] = map_stamp_t{0, 7, 1, -3};
  ASSERT_TRUE(ctrl->slot_services()->build_segment(0, e));
  const segment_visual_t* built = ctrl->slot_services()->segments().slot(0);
  ASSERT_NE(built, nullptr);
  const int32_t n = built->section_count;
  ASSERT_GE(n, 3);
  const seg_road_def_t& model = ctrl->server->roads[edge(e).model];
  const float step = 10000.0f / static_cast<float>(n);
  // The middle of cell c (signed) in step k; the road runs towards -z, so its right is +x.
  auto middle = [&](int32_t k, int32_t c) {
    const float across = 100.0f + 400.0f * static_cast<float>(std::abs(c) - 1) + 200.0f;
    const float x = c > 0 ? model.right_x + across : model.left_x - across;
    return vec_t{x, 0.0f, -step * (static_cast<float>(k) + 0.5f)};
  };
  const struct {
    int32_t k, c;
    bool hit;
  } cases[] = {{0, 1, true},  {0, 7, true},   {0, 8, false},   {2, -1, true},
               {2, -7, true}, {2, -8, false}, {n - 1, 4, true}};
  for (const auto& c : cases) {
    ctrl->cursor = middle(c.k, c.c);
    int32_t x = -99, y = -99;
    EXPECT_EQ(ctrl->hit_stamp_cell(e, 0, x, y), c.hit) << c.k << " " << c.c;
    if (!c.hit) continue;
    EXPECT_EQ(x, c.k) << c.c;
    EXPECT_EQ(y, c.c) << c.k;
    for (const vec_t& corner : ctrl->stamp_quad) {
      EXPECT_LE(std::fabs(corner.x - ctrl->cursor.x), 200.0f + 1e-2f);
      EXPECT_LE(std::fabs(corner.z - ctrl->cursor.z), step * 0.5f + 1e-2f);
    }
  }
  // The walk passed step 1's cell -3: its stamp is marked there; the empty slots are not.
  ctrl->cursor = middle(2, 1);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(ctrl->hit_stamp_cell(e, 0, x, y));
  EXPECT_TRUE(ctrl->stamp_mark_shown[1]);
  EXPECT_FALSE(ctrl->stamp_mark_shown[0]);
  const vec_t want = middle(1, -3);
  float cx = 0.0f, cz = 0.0f;
  for (const vec_t& corner : ctrl->stamp_mark_quads[1])
    cx += corner.x / 4.0f, cz += corner.z / 4.0f;
  EXPECT_NEAR(cx, want.x, 1.0f);
  EXPECT_NEAR(cz, want.z, 1.0f);
  // Through the slot the controller holds for the edge, as the brush mode finds it (the edge's
  // slab as the rebuild measures it: the whole road with its ground).
  ctrl->visual_slots[0].item = e;
  map_bounds_t& slab = edge(e).bounds;
  const float lo[3] = {-5000.0f, -1000.0f, -10000.0f}, hi[3] = {5000.0f, 1000.0f, 0.0f};
  for (int k = 0; k < 3; ++k) slab.min[k] = lo[k], slab.max[k] = hi[k];
  slab.min[3] = (lo[0] + lo[2]) * 0.5f, slab.max[3] = (hi[0] + hi[2]) * 0.5f;
  slab.min[4] = (lo[0] - hi[2]) * 0.5f, slab.max[4] = (hi[0] - lo[2]) * 0.5f;
  ctrl->cursor = middle(1, 2);
  ctrl->find_stamp_cell();
  EXPECT_TRUE(ctrl->stamp_hit);
  EXPECT_EQ(ctrl->stamp_edge, e);
  EXPECT_EQ(ctrl->stamp_x, 1);
  EXPECT_EQ(ctrl->stamp_y, 2);
}

// New Item with a junction type: the template's model is built at the cursor into the preview
// slot (its nodes stand on the node array's hidden record), bound to no edge, and drawn.
TEST_F(parts_session, the_creation_preview_builds_the_junction_model_at_the_cursor) {
  const size_t from = host::log_lines().size();
  for (const int32_t type : {map_edge_fork, map_edge_cross, map_edge_prefab}) {
    ctrl->item_type = type;
    ctrl->cursor = {3000.0f, 0.0f, -5000.0f};
    ctrl->draw_creation_preview();
    const segment_visual_t& preview = ctrl->preview_segment;
    EXPECT_NE(preview.pieces, nullptr) << type;
    EXPECT_EQ(preview.edge_index, -1) << type;
    int32_t vertices = 0;
    for (int32_t i = 0; preview.subparts && i < preview.piece_count * preview.subpart_count; ++i)
      vertices += preview.subparts[i].vertex_count;
    EXPECT_GT(vertices, 0) << type;
    EXPECT_EQ(ctrl->map.nodes.data[-1].position.x, 3000.0f);
    EXPECT_NEAR(preview.origin.x, 3000.0f, 0.01f) << type;
  }
  EXPECT_EQ(count_lines(from, host::channel::error, ""), 0u);
  // A road keeps its markers only: nothing is built for it.
  ctrl->item_type = map_edge_road;
  ctrl->cursor = {-3000.0f, 0.0f, -5000.0f};
  ctrl->draw_creation_preview();
  EXPECT_NEAR(ctrl->preview_segment.origin.x, 3000.0f, 0.01f);
}

}  // namespace
