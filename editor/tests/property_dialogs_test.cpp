// The property dialogs over the records of an editor session on tavenor: what each dialog shows,
// what OK writes back, and the notifications that change the map at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "editor/dialogs/dispatch.h"
#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

// Runs the property dialogs against scripted input and compares the records afterwards. A test
// first queues a script with h.dialogs.expect, giving the dialog's number, and then calls run,
// which opens the dialog and plays the script; an inspect step sees the controls as they are at
// that point of it. Pressing 1 is OK and makes run return 1, pressing 2 is Cancel and makes it
// return 0. The map is cleared and holds two roads, a to b to c, and TearDown fails a test whose
// dialogs reported problems.
class property_dialogs : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
    a = node({0, 0, 0});
    b = node({3000, 0, 4000});
    c = node({3000, 0, 9000});
    first = road(a, b);
    second = road(b, c);
  }
  void TearDown() override {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list. EXPECT instead of ASSERT lets the base TearDown still run.
    EXPECT_TRUE(h.dialogs.problems().empty()) << h.dialogs.problems().front();
    editor_session::TearDown();
  }
  // Record and code together pick the dialog: a cross opens 103 for code -1 and 104 for code 0, a
  // road opens 100 for code 0. The sign tests pass the sign's index + 1 as initial, or 0 to select
  // none.
  int32_t run(void* record, int32_t code, int32_t initial = 0) {
    return run_properties(record, ctrl, code, initial);
  }
  seg_server_t& server() { return *ctrl->server; }

  int32_t a = -1, b = -1, c = -1, first = -1, second = -1;
};

using state = win32::dialog_state;

// ---------------------------------------------------------------------------------------------
// Road edges.

TEST_F(property_dialogs, RoadRadiosShowAndRebuildEachFlagPair) {
  struct case_t {
    uint32_t flags;
    int checked[4];  // the checked radio of the left noise, right noise, left and right transition
  };
  // In the left noise group 0x20 checks 1090, 0x10 checks 1091 and no bit checks 1092. The other
  // groups work alike: 0x100 checks 1094, 0x2000 checks 1096 and 0x10000 checks 1100.
  const case_t cases[] = {
      {0, {1092, 1095, 1098, 1101}},  // 100% and 16 on both sides
      {0x20 | 0x100 | 0x2000 | 0x10000, {1090, 1094, 1096, 1100}},
      {0x30 | 0x300, {1091, 1094, 1098, 1101}},  // both bits show the middle radio
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(k.flags);
    edge(first).fields[map_field_flags] = static_cast<int32_t>(k.flags | map_edge_terrain_only);
    h.dialogs.expect(100)
        .inspect([&](const state& s) {
          for (int id : k.checked) EXPECT_EQ(s.control(id)->check, 1) << id;
          EXPECT_EQ(s.control(1130)->check, 1);
          EXPECT_FALSE(s.control(1020)->enabled) << "terrain only disables the road controls";
          EXPECT_TRUE(s.control(1025)->enabled) << "the right side's terrain stays usable";
        })
        .press(1);
    ASSERT_EQ(run(&edge(first), 0), 1);
    // OK rebuilds a pair from its checked radio, so a pair with both bits set comes back with the
    // lower one alone: 0x330 becomes 0x110.
    const uint32_t want = k.flags == (0x30 | 0x300) ? 0x10 | 0x100 : k.flags;
    EXPECT_EQ(static_cast<uint32_t>(edge(first).fields[map_field_flags]),
              want | map_edge_terrain_only);
  }
  // Checking other radios rebuilds the pairs.
  edge(first).fields[map_field_flags] = 0;
  // The three radios give 0x20, 0x100 and 0x1000; the right transition is not touched and stays
  // without a bit.
  h.dialogs.expect(100).check(1090, true).check(1094, true).check(1097, true).press(1);
  ASSERT_EQ(run(&edge(first), 0), 1);
  EXPECT_EQ(static_cast<uint32_t>(edge(first).fields[map_field_flags]), 0x20u | 0x100u | 0x1000u);
}

TEST_F(property_dialogs, RoadQuadCountsStayWithinTheMeshLimits) {
  struct case_t {
    const char* text;
    int32_t want;
  };
  // The order matters: "x" is no number and keeps the stored count, which is 12 because the case
  // before wrote it. 40 is cut to 31 and -3 is lifted to 0.
  for (const case_t& k : {case_t{"40", 31}, case_t{"-3", 0}, case_t{"12", 12}, case_t{"x", 12}}) {
    SCOPED_TRACE(k.text);
    h.dialogs.expect(100).set_text(1000, k.text).set_text(1002, k.text).press(1);
    ASSERT_EQ(run(&edge(first), 0), 1);
    EXPECT_EQ(edge(first).fields[map_field_left_quads], k.want);
    EXPECT_EQ(edge(first).fields[map_field_right_quads], k.want);
  }
}

TEST_F(property_dialogs, RoadCentreShaderOnlyForModelsOfTwoParts) {
  ASSERT_GE(server().road_count, 1);
  // Model 0 ties the edge to roads[0], whose part count is changed below.
  edge(first).model = 0;
  edge(first).fields[map_field_centre] = 0;
  for (int parts : {1, 2}) {
    SCOPED_TRACE(parts);
    server().roads[0].render_part_count = parts;
    edge(first).fields[map_field_centre] = 77;  // no such shader: an apply of 1032 would clear it
    h.dialogs.expect(100)
        .inspect([&](const state& s) { EXPECT_EQ(s.control(1032)->enabled, parts >= 2); })
        .press(1);
    ASSERT_EQ(run(&edge(first), 0), 1);
    EXPECT_EQ(edge(first).fields[map_field_centre], 77) << "nothing selected keeps the value";
  }
  server().roads[0].render_part_count = 2;
  // Unlike 77, shader 0 has an entry in the list, so it is selected on opening and OK writes the
  // same value back.
  edge(first).fields[map_field_centre] = 0;
  h.dialogs.expect(100)
      .inspect([](const state& s) { EXPECT_EQ(s.control(1032)->selected_data(), 0); })
      .press(1);
  ASSERT_EQ(run(&edge(first), 0), 1);
  EXPECT_EQ(edge(first).fields[map_field_centre], 0);
}

TEST_F(property_dialogs, RoadInfoLineAndTheStampsButton) {
  // Lengths are stored in hundredths of a metre, so 12345 is shown as 123.45 m.
  edge(first).length = 12345.0f;
  edge(first).noise_row = 7;
  edge(first).road_number = 100002;
  node_at(a).road_name = server().road_prop_count > 0 ? 0 : -1;
  char name[8] = "";
  if (node_at(a).road_name == 0)
    std::snprintf(name, sizeof name, "%s", server().road_props[0].name);
  char want[200];
  std::snprintf(want, sizeof want,
                "Edge index : %d     noise : 7     ai : 100002     name : %d (%s)   length : "
                "123.45 m",
                first, node_at(a).road_name, name);
  // Without a stamp group, button 1051 answers with a message box instead of opening dialog 109.
  edge(first).stamp_group = -1;
  h.dialogs.expect(100)
      .inspect([&](const state& s) { EXPECT_EQ(s.control(900)->text, want); })
      .press(1051)
      .press(2);
  EXPECT_EQ(run(&edge(first), 0), 0);
  ASSERT_FALSE(h.dialogs.message_boxes().empty());
  EXPECT_EQ(h.dialogs.message_boxes().back().caption, "Road edge");
  EXPECT_EQ(h.dialogs.message_boxes().back().text, "No stamps used on this edge.");
  EXPECT_EQ(h.dialogs.last(109), nullptr) << "no stamps dialog";
}

// ---------------------------------------------------------------------------------------------
// Junctions and city roads.

TEST_F(property_dialogs, ACrossOfThreeNodesOffersThreeOriginsAndNoFourthLight) {
  ASSERT_GE(server().cross_count, 1);
  // Has to be set before the dialogs open: three nodes give the origins 0 to 2 and leave the
  // fourth light's control 1025 disabled.
  server().crosses[0].node_count = 3;
  const int32_t x = junction(map_edge_cross, {c, node({0, 0, 20000}), node({500, 0, 20000})});
  h.dialogs.expect(103)
      .inspect([](const state& s) {
        EXPECT_EQ(s.control(1022)->entry_texts(), (std::vector<std::string>{"0", "1", "2"}));
      })
      .press(2);
  EXPECT_EQ(run(&edge(x), -1), 0);
  h.dialogs.expect(104)
      .inspect([](const state& s) {
        EXPECT_FALSE(s.control(1025)->enabled);
        EXPECT_TRUE(s.control(1024)->enabled);
      })
      .check(1130, true)
      .press(1);
  EXPECT_EQ(run(&edge(x), 0), 1);
  EXPECT_EQ(edge(x).fields[map_field_use_lights], 1);
}

TEST_F(property_dialogs, ForkShipperNoneIsMinusOne) {
  const int32_t f = junction(map_edge_fork, {c, node({0, 0, 20000}), node({500, 0, 20000})});
  // Starts from a shipper where there is one, so that the -1 read at the end comes from choosing
  // "---".
  edge(f).fields[map_field_shipper] = server().trader_count > 0 ? 0 : -1;
  h.dialogs.expect(105)
      .inspect([](const state& s) { EXPECT_EQ(s.control(1022)->entry_texts().back(), "---"); })
      .select_value(1022, -1)
      .press(1);
  EXPECT_EQ(run(&edge(f), 0), 1);
  EXPECT_EQ(edge(f).fields[map_field_shipper], -1);
}

TEST_F(property_dialogs, ACityBlockCheckActsAtOnceAndSurvivesCancel) {
  const int32_t d = node({0, 0, 30000});
  const int32_t e = node({6000, 0, 30000});
  const int32_t city = plain(map_edge_city_road, d, e);
  // -1 stands for no block. Checking 1130 creates one while the dialog is still open, which is why
  // the second inspect already finds its controls enabled.
  ASSERT_EQ(edge(city).fields[map_field_left_block], -1);
  h.dialogs.expect(107)
      .inspect([](const state& s) { EXPECT_FALSE(s.control(1022)->enabled); })
      .check(1130, true)
      .inspect([](const state& s) {
        EXPECT_TRUE(s.control(1022)->enabled);
        EXPECT_TRUE(s.control(1000)->enabled);
      })
      .press(2);
  EXPECT_EQ(run(&edge(city), 0), 0);
  EXPECT_NE(edge(city).fields[map_field_left_block], -1) << "the block stays after Cancel";
}

TEST_F(property_dialogs, AxisAlignMovesTheSecondNodeOntoTheLongerAxis) {
  const int32_t d = node({0, 0, 30000});
  // The nodes lie 300 apart in x and 6000 in z, so z is the longer axis and the second node's x is
  // pulled to 0. The button writes this at once, ahead of the Cancel.
  const int32_t e = node({300, 0, 36000});
  const int32_t city = plain(map_edge_city_road, d, e);
  h.dialogs.expect(107).press(1050).press(2);
  EXPECT_EQ(run(&edge(city), 0), 0);
  EXPECT_FLOAT_EQ(node_at(e).position.x, 0.0f);
  EXPECT_FLOAT_EQ(node_at(e).position.z, 36000.0f);
  // Aligned now: the button is disabled.
  h.dialogs.expect(107)
      .inspect([](const state& s) { EXPECT_FALSE(s.control(1050)->enabled); })
      .press(2);
  EXPECT_EQ(run(&edge(city), 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Nodes, signs, stamps, items.

TEST_F(property_dialogs, ANodeBetweenTwoRoadsHasItsCrossControlsDisabled) {
  // 0x30 holds direction 3, which control 1021 shows although it is disabled.
  node_at(b).flags = 0xFF000032u;
  h.dialogs.expect(102)
      .inspect([&](const state& s) {
        for (int id = 1020; id <= 1023; ++id) EXPECT_FALSE(s.control(id)->enabled) << id;
        EXPECT_EQ(s.control(1000)->text, "3000");
        EXPECT_EQ(s.control(1006)->text, "Road");
        EXPECT_EQ(s.control(1021)->selected_data(), 3);
      })
      .set_text(1001, "250.5")
      .press(1);
  EXPECT_EQ(run(&node_at(b), 1), 1);
  EXPECT_EQ(node_at(b).flags, 0xFF000032u) << "disabled controls are read back unchanged";
  // The new height proves that OK was applied, so the unchanged flags are not just the result of a
  // skipped write.
  EXPECT_FLOAT_EQ(node_at(b).position.y, 250.5f);
}

TEST_F(property_dialogs, ANodeAtACrossAppliesItsDirectionAndCities) {
  // Setting the kind by hand is enough for the dialog to treat b as a node at a cross; no junction
  // has to be laid.
  node_at(b).back_kind = map_edge_cross;
  node_at(b).flags = 0xFF0000F0u;
  h.dialogs.expect(102)
      .inspect([&](const state& s) {
        for (int id = 1020; id <= 1023; ++id) EXPECT_TRUE(s.control(id)->enabled) << id;
        EXPECT_EQ(s.control(1022)->entry_texts().back(), "");
      })
      .select_value(1021, 3)
      .select_value(1022, 0)
      .select_value(1023, 1)
      .check(1130, true)
      .press(1);
  // Direction 7 in 0x70 gives way to 3, while 0x80 and the top byte survive. City 0 in 1022 adds
  // no bits and city 1 in 1023 lands at bit 16.
  EXPECT_EQ(run(&node_at(b), 1), 1);
  EXPECT_EQ(node_at(b).flags, 0xFF000080u | map_node_show_name | 3u << 4 | 1u << 16)
      << "bit 7 lies outside the direction bits";
}

// Adds one sign to the first road. At least one sign definition is required because the tests read
// or select definition 0.
class sign_dialogs : public property_dialogs {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(property_dialogs::SetUp());
    sign = ctrl->add_sign(edge(first));
    ASSERT_GE(sign, 0);
    ASSERT_GE(server().sign_count, 1);
  }
  int32_t sign = -1;
};

TEST_F(sign_dialogs, InitialZeroSelectsNothingAndDisablesTheSignControls) {
  h.dialogs.expect(106)
      .inspect([](const state& s) {
        EXPECT_EQ(s.control(1070)->entries.size(), 1u);
        EXPECT_EQ(s.control(1070)->entry_texts().front().rfind("Sign #", 0), 0u);
        EXPECT_EQ(s.control(1070)->selection, -1);
        for (int id : {1090, 1103, 1020, 1021, 1022, 1110, 1000})
          EXPECT_FALSE(s.control(id)->enabled) << id;
      })
      .press(1);
  // With no sign selected, OK has no record to write to, so the boards must come back as they
  // were.
  const uint32_t before = ctrl->map.signs[sign].boards;
  EXPECT_EQ(run(&edge(first), 2, 0), 1);
  EXPECT_EQ(ctrl->map.signs[sign].boards, before);
}

TEST_F(sign_dialogs, AModelSetsTheDefaultArrowsOfItsKind) {
  const int32_t model = server().signs[0].model;
  ASSERT_GE(model, 0);
  struct case_t {
    int32_t kind;
    uint32_t want;
  };
  // The low 16 bits start all set, so cleared arrow bits show up. Kind 1 turns them into 0xFCEF,
  // whose last three hex digits hold 3, 2 and 0 in their low two bits, counted from the right;
  // kind 2 gives 0xFEFD, which holds 1, 3 and 2.
  const uint32_t start = 0xFFFFu | map_sign_left_side;
  for (const case_t& k :
       {case_t{1, (start & ~0x310u) | 0x23u}, case_t{2, (start & ~0x102u) | 0x231u}}) {
    SCOPED_TRACE(k.kind);
    server().sign_models[model].board_count = k.kind;
    ctrl->map.signs[sign].boards = start;
    h.dialogs.expect(106).select_value(1020, 0).press(1);
    EXPECT_EQ(run(&edge(first), 2, sign + 1), 1);
    EXPECT_EQ(ctrl->map.signs[sign].boards, k.want);
    EXPECT_EQ(ctrl->map.signs[sign].model, 0);
  }
}

TEST_F(sign_dialogs, TrackbarStepsStayWithinTheRangeAndBoardRadiosWriteTheirBits) {
  struct case_t {
    int start, code, position;
    float want;
  };
  // Codes 1 and 2 must stop at 0, codes 0 and 3 at 1. Code 4 takes the given position, 640
  // becoming 0.64, codes 6 and 7 jump to the upper and lower end, and code 8 changes nothing.
  const case_t cases[] = {{50, 2, 0, 0.0f},   {950, 3, 0, 1.0f},    {0, 1, 0, 0.0f},
                          {1000, 0, 0, 1.0f}, {300, 4, 640, 0.64f}, {300, 6, 0, 1.0f},
                          {300, 7, 0, 0.0f},  {300, 8, 0, 0.3f}};
  for (const case_t& k : cases) {
    SCOPED_TRACE(std::to_string(k.start) + " code " + std::to_string(k.code));
    // The sign keeps a fraction from 0 to 1, the trackbar counts thousandths of it. It is set anew
    // for each case because the case before wrote its own result.
    ctrl->map.signs[sign].position = static_cast<float>(k.start) * 0.001f;
    h.dialogs.expect(106).scroll(1110, k.code, k.position).press(1);
    EXPECT_EQ(run(&edge(first), 2, sign + 1), 1);
    EXPECT_NEAR(ctrl->map.signs[sign].position, k.want, 1e-4f);
  }
  // Starting from 0, the bits read back below can only come from the checked radios.
  ctrl->map.signs[sign].boards = 0;
  h.dialogs.expect(106)
      .check(1093, true)
      .check(1096, true)
      .check(1101, true)
      .check(1090, true)
      .press(1);
  EXPECT_EQ(run(&edge(first), 2, sign + 1), 1);
  EXPECT_EQ(map_sign_arrow(ctrl->map.signs[sign].boards, 1), 1u);
  EXPECT_EQ(map_sign_compass(ctrl->map.signs[sign].boards, 1), 2u);
  EXPECT_NE(ctrl->map.signs[sign].boards & map_sign_left_side, 0u);
}

TEST_F(sign_dialogs, AddAndRemoveActAtOnce) {
  // Button 1050 adds a sign and selects it, so 1051 then removes that same sign. Both act on the
  // map directly and Cancel has no part in the final count.
  h.dialogs.expect(106)
      .press(1050)
      .inspect([](const state& s) {
        EXPECT_EQ(s.control(1070)->entries.size(), 2u);
        EXPECT_NE(s.control(1070)->selection, -1);
        EXPECT_TRUE(s.control(1020)->enabled);
      })
      .press(1051)
      .press(2);
  EXPECT_EQ(run(&edge(first), 2, 0), 0);
  EXPECT_EQ(ctrl->map.signs.count, 1) << "the added sign was removed again";
}

TEST_F(property_dialogs, ClearAllKeepsTheStampCells) {
  // The returned index is the first of four consecutive stamps, reached as g + k.
  const int32_t g = ctrl->new_stamp_group();
  ASSERT_GE(g, 0);
  for (int k = 0; k < 4; ++k) ctrl->map.stamps[g + k] = map_stamp_t{0, 0, 10 + k, 20 + k};
  edge(first).stamp_group = g;
  h.dialogs.expect(109)
      .inspect([](const state& s) { EXPECT_EQ(s.control(1000)->text, "10"); })
      .press(1050)
      .inspect([](const state& s) {
        EXPECT_FALSE(s.control(1020)->enabled);
        EXPECT_EQ(s.control(1000)->text, "");
      })
      .press(2);
  EXPECT_EQ(run(&edge(first), 4), 0);
  // Clearing empties the text boxes too, yet the blank text must not be written over the cells: x
  // stays 10 to 13 and y stays 20 to 23.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ctrl->map.stamps[g + k].stamp, -1);
    EXPECT_EQ(ctrl->map.stamps[g + k].shader, -1);
    EXPECT_EQ(ctrl->map.stamps[g + k].x, 10 + k);
    EXPECT_EQ(ctrl->map.stamps[g + k].y, 20 + k);
  }
}

TEST_F(property_dialogs, AMiscItemOfTypeZeroTakesATypeOnce) {
  struct case_t {
    int points_radio;
    uint32_t want_points;
  };
  for (const case_t& k : {case_t{1090, 1}, case_t{1091, 2}, case_t{1092, 3}}) {
    SCOPED_TRACE(k.points_radio);
    // A fresh record has type 0, the one state in which the type can be chosen; the value 7
    // selected below is the mover. The record is a local, as run needs only its address.
    map_misc_item_t item;
    h.dialogs.expect(113)
        .inspect([](const state& s) { EXPECT_FALSE(s.control(890)->enabled); })
        .select_value(1020, 7)
        .inspect([](const state& s) { EXPECT_TRUE(s.control(1090)->visible); })
        .check(k.points_radio, true)
        .check(1132, true)
        .press(1);
    EXPECT_EQ(run(&item, 8), 1);
    EXPECT_EQ(item.type, map_misc_mover);
    EXPECT_EQ(item.flags & map_mover_segments_mask, k.want_points);
    EXPECT_NE(item.flags & map_mover_use_curve, 0u);
  }
  map_misc_item_t mover;
  mover.type = map_misc_mover;
  mover.speed = 5;
  h.dialogs.expect(113)
      .inspect([](const state& s) {
        EXPECT_FALSE(s.control(1020)->enabled) << "the type is fixed";
        EXPECT_TRUE(s.control(1000)->visible);
        EXPECT_FALSE(s.control(906)->visible);
      })
      .set_text(1000, "70000")
      .set_text(1001, "40000")
      .check(1131, true)
      .press(1);
  EXPECT_EQ(run(&mover, 8), 1);
  EXPECT_EQ(mover.type, map_misc_mover);
  // Two speeds share one field: 70000 keeps its low 16 bits, 4464, and 40000 its low 15 bits,
  // 7232, shifted up by 16.
  EXPECT_EQ(mover.speed, (70000u & 0xFFFFu) | ((40000u & 0x7FFFu) << 16));
  EXPECT_EQ(mover.flags & (map_mover_bounce | map_mover_follow), map_mover_bounce);
  // A speed that is no number keeps that part.
  h.dialogs.expect(113).set_text(1000, "fast").set_text(1001, "3").press(1);
  EXPECT_EQ(run(&mover, 8), 1);
  // "fast" leaves the lower part at 4464 while the upper part becomes 3.
  EXPECT_EQ(mover.speed, (70000u & 0xFFFFu) | (3u << 16));
}

TEST_F(property_dialogs, FreeItemAndSelectStampRecords) {
  map_free_item_t item;
  // Fractions on both sides of a half show that the dialog rounds to the nearest whole number:
  // 10.4 is shown as 10 and 20.6 as 21.
  item.position = {10.4f, 0, 20.6f};
  h.dialogs.expect(108)
      .inspect([](const state& s) {
        EXPECT_EQ(s.control(1000)->text, "10");
        EXPECT_EQ(s.control(1002)->text, "21");
      })
      .set_text(1004, "90")
      .check(1130, true)
      .press(1);
  EXPECT_EQ(run(&item, 3), 1);
  EXPECT_FLOAT_EQ(item.rotation.y, 90.0f);
  EXPECT_FLOAT_EQ(item.position.x, 10.0f) << "shown rounded and read back";
  EXPECT_EQ(item.flags & map_free_item_collision, map_free_item_collision);
  if (server().brush_count > 0) {
    // Starts at -1 so that the 0 found after Cancel must come from selecting the list's first
    // entry.
    int32_t brush[2] = {-1, -1};
    h.dialogs.expect(110).select(1070, 0).press(2);
    EXPECT_EQ(run(brush, 5), 0);
    EXPECT_EQ(brush[0], 0) << "a selection writes at once";
  }
}

}  // namespace
