// The property dialog base and dispatcher on the host's scripted dialogs: which template a record
// and code open, the results of the closing buttons, the two-deep stack with the focus handed
// back, the pointer's display count, and the control operations' rules for empty fields and
// selections.
#include <gtest/gtest.h>

#include "editor/dialogs/dispatch.h"
#include "editor/dialogs/edit_dialog.h"
#include "host/testkit/testkit.h"
#include "road/road.h"

namespace {

// Drives real dialog objects through a host that plays scripted answers. Each test queues an
// expected template with its button presses and field edits, then runs the dialog, which consumes
// the script and returns the closing result. The checks then read the dialog object, the host's
// record of closed dialogs and the pointer count. A probe subclass stands in for the property
// dialogs where the base's own behaviour is under test.
struct EditorDialogs : ::testing::Test {
  host::test_host h;
};

TEST_F(EditorDialogs, TheDispatcherOpensTheTemplateOfTheCodeAndTheEdgeKind) {
  struct case_t {
    int32_t code;
    int32_t kind;  // of the edge record (codes 0 and -1)
    int template_id;
  };
  // Code 0 has a template for each edge kind, while code -1 folds kinds 2, 3 and 4 into template
  // 103. From code 1 on the code alone decides, so the kind stays at 1.
  const case_t cases[] = {
      {0, 0, 107},  {0, 1, 100},  {0, 2, 105},  {0, 3, 104},  {0, 4, 101}, {-1, 0, 107},
      {-1, 1, 100}, {-1, 2, 103}, {-1, 3, 103}, {-1, 4, 103}, {1, 1, 102}, {2, 1, 106},
      {3, 1, 108},  {4, 1, 109},  {5, 1, 110},  {6, 1, 111},  {7, 1, 112}, {8, 1, 113},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " kind " + std::to_string(c.kind));
    // The record each code edits.
    map_edge_t edge;
    edge.kind = c.kind;
    map_node_t node;
    map_free_item_t free_item;
    int32_t numbers[2] = {0, 0};
    map_aux_edge_t aux;
    map_misc_item_t misc;
    // Indexed by code - 1, so code 1 gets the node and code 8 the misc item. The dispatcher takes
    // an untyped pointer, so each entry must have the type its code works on.
    void* const records[] = {&node, &edge, &free_item, &edge, numbers, &aux, numbers, &misc};
    void* record = c.code <= 0 ? &edge : records[c.code - 1];
    // Queued before the call, because run_properties returns only once the dialog has been closed.
    h.dialogs.expect(c.template_id).press(1);
    EXPECT_EQ(run_properties(record, nullptr, c.code, 0), 1);
    ASSERT_NE(h.dialogs.last(c.template_id), nullptr);
    EXPECT_EQ(h.dialogs.closed().back().template_id, c.template_id);
    // A display count below zero means a hidden pointer, so the count raised for the dialog must
    // have been lowered again.
    EXPECT_LT(h.dialogs.cursor_count(), 0) << "the pointer is hidden again";
  }
}

TEST_F(EditorDialogs, NoDialogForAnUnknownCodeOrKindAndThePointerStaysHidden) {
  map_edge_t edge;
  // One past the last kind in the table of the previous test.
  edge.kind = 5;
  const size_t before = h.dialogs.closed().size();
  EXPECT_EQ(run_properties(&edge, nullptr, 0, 0), -1);
  EXPECT_EQ(run_properties(&edge, nullptr, -1, 0), -1);
  // One past the last known code. The null record after it is refused even though code 0 is known.
  EXPECT_EQ(run_properties(&edge, nullptr, 9, 0), -1);
  EXPECT_EQ(run_properties(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(h.dialogs.closed().size(), before) << "no dialog was shown";
  EXPECT_LT(h.dialogs.cursor_count(), 0);
}

// A dialog that counts its applies, reads its fields with the base's rules and can open another.
class probe_dialog_t : public edit_dialog_t {
 public:
  // `field` is null or points to three integers that apply() fills. With null, apply() only counts
  // and notes the window.
  probe_dialog_t(int32_t template_number, int32_t* field)
      : edit_dialog_t(nullptr, nullptr), template_(template_number), field_(field) {}
  int32_t template_id() const override { return template_; }
  void on_init() override {
    // Row 0 holds the value 10 and row 1 holds -1, so -1 read back is a real choice, not a missing
    // selection.
    combo_add(1020, "first", 10);
    combo_add(1020, "!None", -1);
    combo_select(1020, 77);  // no such value: nothing selected
    set_int(1000, 5);
  }
  void apply() override {
    ++applies;
    applied_window = hwnd;
    if (field_) {
      get_int(1000, field_[0]);
      combo_get(1020, field_[1]);
      // Preset so that a field without a number shows up as 25 in field_[2]. The factor ten keeps
      // one decimal in an integer: 1.5 becomes 15.
      float f = 2.5f;
      get_float(1001, f);
      field_[2] = static_cast<int32_t>(f * 10);
    }
  }
  void on_button(int id) override {
    if (id != 1050) return;
    // Runs nested inside the outer dialog's button handler, so both are on the stack until the
    // inner one closes.
    probe_dialog_t inner(106, nullptr);
    inner_depth = -5;
    inner_result = inner.run();
    inner_depth = inner.depth;
  }

  int applies = 0;
  HWND applied_window = nullptr;
  // -9 is no dialog result, so it shows when the inner dialog never ran.
  int32_t inner_result = -9;
  int32_t inner_depth = -9;

 private:
  int32_t template_;
  int32_t* field_;
};

TEST_F(EditorDialogs, OkAndUseAsDefaultsApplyCancelDoesNot) {
  struct case_t {
    int button;
    int32_t result;
    int applies;
  };
  // Button 1 applies and returns 1, button 890 applies and returns 2, and button 2 returns 0
  // without applying.
  for (const case_t& c : {case_t{1, 1, 1}, case_t{890, 2, 1}, case_t{2, 0, 0}}) {
    SCOPED_TRACE(c.button);
    probe_dialog_t d(100, nullptr);
    h.dialogs.expect(100).press(c.button);
    EXPECT_EQ(d.run(), c.result);
    EXPECT_EQ(d.applies, c.applies);
    EXPECT_EQ(d.depth, 0);
    if (c.applies) {
      EXPECT_NE(d.applied_window, nullptr);
    }
  }
}

TEST_F(EditorDialogs, FieldsWithoutANumberOrSelectionKeepTheirValues) {
  struct case_t {
    const char* int_text;
    const char* float_text;
    int select_row;  // -1: leave the combo unselected
    int32_t want[3];
  };
  const case_t cases[] = {
      {"-3", "1.5", 0, {-3, 10, 15}},
      {"abc", "", -1, {7, 8, 25}},  // kept: no number, no selection, float kept at 2.5
      {"", "x1", 1, {7, -1, 25}},
      {"40", "-0.5", 1, {40, -1, -5}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.int_text);
    // The first two values differ from anything the dialog supplies, so a kept value is
    // recognisable. The 9 never survives, as apply() always writes the third.
    int32_t fields[3] = {7, 8, 9};
    probe_dialog_t d(100, fields);
    auto answer = h.dialogs.expect(100);
    // Looks at the state on_init left, before the scripted texts and selection replace it.
    answer.inspect([](const win32::dialog_state& s) {
      EXPECT_EQ(s.control(1020)->selection, -1) << "an unknown value selects nothing";
      EXPECT_EQ(s.control(1000)->text, "5");
    });
    answer.set_text(1000, c.int_text).set_text(1001, c.float_text);
    if (c.select_row >= 0) answer.select(1020, c.select_row);
    answer.press(1);
    EXPECT_EQ(d.run(), 1);
    EXPECT_EQ(fields[0], c.want[0]);
    EXPECT_EQ(fields[1], c.want[1]);
    EXPECT_EQ(fields[2], c.want[2]);
  }
}

TEST_F(EditorDialogs, ADialogOpenedFromAnotherIsAtDepthOneAndHandsTheFocusBack) {
  probe_dialog_t outer(100, nullptr);
  // Button 1050 opens the inner dialog, and button 1 is pressed on the outer one only after that
  // has closed.
  h.dialogs.expect(100).press(1050).press(1);
  h.dialogs.expect(106)
      .inspect([&](const win32::dialog_state& s) {
        EXPECT_EQ(s.depth, 1);
        // The outer dialog keeps its place at depth 0 while the inner one runs above it.
        EXPECT_EQ(dialog_at_depth(0), &outer);
        ASSERT_NE(dialog_at_depth(1), nullptr);
        EXPECT_EQ(dialog_at_depth(1)->depth, 1);
      })
      .press(1);
  EXPECT_EQ(outer.run(), 1);
  EXPECT_EQ(outer.inner_result, 1);
  EXPECT_EQ(outer.inner_depth, 1);
  // The host's record outlives the window, so focus can be checked after closing.
  const win32::dialog_state* closed = h.dialogs.last(100);
  ASSERT_NE(closed, nullptr);
  EXPECT_TRUE(closed->focused) << "the road dialog got the focus back";
  EXPECT_TRUE(closed->active);
  // Both levels must be empty again, or a later dialog would start at the wrong depth.
  EXPECT_EQ(dialog_at_depth(0), nullptr);
  EXPECT_EQ(dialog_at_depth(1), nullptr);
}

TEST_F(EditorDialogs, TheMessageHelperShowsAnInformationBoxOverTheDialog) {
  class message_dialog_t : public edit_dialog_t {
   public:
    message_dialog_t() : edit_dialog_t(nullptr, nullptr) {}
    int32_t template_id() const override { return 100; }
    void on_button(int id) override {
      if (id == 1051) message("Road edge", "No stamps used on this edge.");
    }
  } d;
  // The box does not close the dialog, so a second button is needed. Button 2 gives the result 0
  // checked below.
  h.dialogs.expect(100).press(1051).press(2);
  EXPECT_EQ(d.run(), 0);
  ASSERT_EQ(h.dialogs.message_boxes().size(), 1u);
  EXPECT_EQ(h.dialogs.message_boxes()[0].caption, "Road edge");
  EXPECT_EQ(h.dialogs.message_boxes()[0].text, "No stamps used on this edge.");
  // The box belongs to the dialog that raised it, identified by its template number.
  EXPECT_EQ(h.dialogs.message_boxes()[0].dialog, 100);
  EXPECT_EQ(h.dialogs.message_boxes()[0].type, MB_OK | MB_ICONINFORMATION);
}

}  // namespace
