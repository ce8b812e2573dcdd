// The UI runtime: which window and view an event reaches, the highlight, pointer and key actions,
// the capture, the focus, bindings for what no view takes, the layer cache, the handler's hooks
// and views made by class name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "host/engine/bind.h"
#include "host/engine/cache.h"
#include "host/engine/cmd.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/shared_init.h"
#include "host/shared/ui_win_host.h"
#include "host/shared/zml_host.h"
#include "test_factory.h"

namespace {

// What the test views and handlers saw, in order: "<view id>:<what>".
std::vector<std::string>& seen() {
  static std::vector<std::string> list;
  return list;
}

// A view that notes the actions and notifications it gets and passes actions on.
struct note_view_t : ui_view_t {
  bool action(ui_view_t* source, int type, void* param) override {
    if (source == this) seen().push_back(std::to_string(id) + ":action " + std::to_string(type));
    return ui_view_t::action(source, type, param);
  }
  void notify(uint32_t flags) override {
    seen().push_back(std::to_string(id) + ":notify " + std::to_string(flags));
  }
};

// A group that notes the actions it is the source of, with the pointer position they carry.
struct note_group_t : ui_group_t {
  bool action(ui_view_t* source, int type, void* param) override {
    if (source == this) {
      std::string what = std::to_string(id) + ":action " + std::to_string(type);
      if (param && (type == 12 || type == 13 || type == 15)) {
        const auto* p = static_cast<const ui_pointer_param_t*>(param);
        what += " at " + std::to_string(static_cast<int>(p->x)) + "," +
                std::to_string(static_cast<int>(p->y)) + " buttons " + std::to_string(p->buttons);
      }
      seen().push_back(what);
    }
    return ui_group_t::action(source, type, param);
  }
};

// A view that takes the focus and handles every key, noting the characters.
struct edit_view_t : note_view_t {
  edit_view_t() { flags2 |= ui_flag2_focusable | ui_flag2_keeps_input; }
  bool handle_event(ui_event_t* e) override {
    if (e->type == ui_event_key && e->what == ui_key_down) {
      seen().push_back(std::to_string(id) + ":typed " + std::string(1, char(e->character)));
      e->type = e->what = 0;
    }
    return ui_view_t::handle_event(e);
  }
};

// A view drawn through its layer: it shows its name; with `every_frame` it also draws itself.
struct drawn_view_t : ui_view_t {
  drawn_view_t() { layer_flags |= ui_layer_cached; }
  void zml_precache() override {
    ++precached;
    zml_set_bounds(rect, 0);
    zml_render(name);
    zml_buffer_t b;
    zml_buffer_get(&b, false);
    ui_window_t* w = static_cast<ui_window_t*>(host_window());
    for (ui_layer_record_t* r = w->layers; r; r = r->next)
      if (r->layer == layer) r->buffer.precache(&b, 0, 0);
  }
  void draw() override { ++drawn; }
  entity_t* host_window() {
    c_item_t* i = item;
    while (i->parent) i = i->parent;
    return static_cast<entity_t*>(i->object);
  }
  int precached = 0;
  int drawn = 0;
};

struct note_handler_t : ui_handler_t {
  bool handle(ui_view_t* view, int type, void*) override {
    seen().push_back("handler:" + std::to_string(view ? view->id : -1) + " " +
                     std::to_string(type));
    return type == 8 && view && view->id == 77;  // the window itself takes key-ups
  }
  void on_wcreate() override { seen().push_back("handler:create"); }
  void on_wdestroy() override { seen().push_back("handler:destroy"); }
  void on_wshow() override { seen().push_back("handler:show"); }
  void on_whide() override { seen().push_back("handler:hide"); }
  void pre_wdraw() override { ++pre; }
  void post_wdraw() override { ++post; }
  int pre = 0, post = 0;
};

using test_factory::record;
const entity_reg_t classes[] = {
    record<ui_window_t>("ui.window"),   record<ui_group_t>("ui.comp.group"),
    record<note_view_t>("test.note"),   record<edit_view_t>("test.edit"),
    record<drawn_view_t>("test.drawn"), record<note_handler_t>("test.handler"),
    record<note_group_t>("test.group"),
};

struct UiRuntimeTest : ::testing::Test {
  std::string data;
  int command_runs = 0;

  void SetUp() override {
    host::shared_init();
    entity_registry_clear();
    for (const auto& reg : classes) ASSERT_TRUE(entity_register(&reg));
    char pattern[] = "/tmp/vk_uirt_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data = pattern;
    host::set_data_dir(data);
    host::vfs_reset();
    host::bind_reset();
    host::inp_reset();
    host::log_clear();
    ui_init();
    host::ui_actions_clear();
    seen().clear();
  }
  void TearDown() override {
    ui_shutdown();
    host::cmd_add_host("test_key", [] {});  // the command outlives this fixture
    host::bind_reset();
    host::inp_reset();
    entity_registry_clear();
    host::cache_sweep();
    host::vfs_reset();
    host::set_data_dir("");
    std::filesystem::remove_all(data);
  }
  c_item_t* open(const std::string& name, const std::string& body, int flags = 0,
                 uint32_t show = 0) {
    std::filesystem::path path = data + "/ui/" + name + ".esc";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "window \"test.handler\" { id = 77 " << body << " }\n";
    c_item_t* w = ui_winsert("test", name.c_str(), flags, ("/ui/" + name + ".esc").c_str(), true);
    if (w) ui_wshow(w, show);
    return w;
  }
  static ui_view_t* view(c_item_t* window, int id) { return host::ui_find_view(window, id); }
  // Runs one UI frame and answers what was seen in it.
  static std::vector<std::string> step() {
    seen().clear();
    ui_process();
    return seen();
  }
  static bool saw(const std::vector<std::string>& list, const std::string& what) {
    return std::find(list.begin(), list.end(), what) != list.end();
  }
};

TEST_F(UiRuntimeTest, TheHighlightFollowsThePointerToTheTopmostActiveView) {
  c_item_t* w = open("w", R"(view "test.note" { id = 1 rect = 0 100 100 0 }
      view "test.note" { id = 2 rect = 50 150 100 0 layer = 3 }
      view "test.note" { id = 3 rect = 200 300 100 0 active = 0 })");
  ASSERT_NE(w, nullptr);
  host::ui_post_mouse(25, 50, 0);
  std::vector<std::string> s = step();
  EXPECT_TRUE(saw(s, "1:action 0"));
  EXPECT_TRUE(saw(s, "handler:1 0")) << "highlight actions reach the handler";
  EXPECT_TRUE(view(w, 1)->highlight);
  host::ui_post_mouse(75, 50, 0);  // over both: the higher layer wins
  s = step();
  EXPECT_TRUE(saw(s, "1:action 1"));
  EXPECT_TRUE(saw(s, "2:action 0"));
  host::ui_post_mouse(250, 50, 0);  // an inactive view takes no highlight
  s = step();
  EXPECT_TRUE(saw(s, "2:action 1"));
  EXPECT_FALSE(view(w, 3)->highlight);
  // A view that moves away from the pointer loses it without the pointer moving.
  host::ui_post_mouse(25, 50, 0);
  step();
  view(w, 1)->rect2 = {500, 600, 100, 0};
  s = step();
  EXPECT_TRUE(saw(s, "1:action 1"));
}

TEST_F(UiRuntimeTest, PointerButtonsAndMovesBecomeActionsOfTheViewUnderThePointer) {
  c_item_t* w = open("w", R"(view "test.note" { id = 1 rect = 0 100 100 0 }
      view "test.note" { id = 2 rect = 200 300 100 0 })");
  ASSERT_NE(w, nullptr);
  host::ui_post_mouse(10, 10, 0);
  step();
  host::ui_post_mouse(20, 10, ui_mouse_left);
  std::vector<std::string> s = step();
  EXPECT_EQ(
      s, (std::vector<std::string>{"1:action 15", "handler:1 15", "1:action 12", "handler:1 12"}));
  host::ui_post_mouse(250, 10, 0);  // released over another view
  s = step();
  EXPECT_TRUE(saw(s, "2:action 13"));
  EXPECT_TRUE(saw(s, "1:notify 4")) << "the view pressed hears that the press ended elsewhere";
  // Two quick presses on one view make a double click; slow ones do not.
  host::ui_post_mouse(250, 10, ui_mouse_left);
  host::ui_post_mouse(250, 10, 0);
  host::ui_post_mouse(250, 10, ui_mouse_left);
  s = step();
  EXPECT_TRUE(saw(s, "2:action 14"));
  host::ui_post_mouse(250, 10, 0);
  host::ui_post_mouse(250, 10, ui_mouse_left);
  host::ui_post_mouse(250, 10, 0);
  step();
  for (int i = 0; i < 20; ++i) {
    host::run_frame(0.02);
    ui_process();
  }
  host::ui_post_mouse(250, 10, ui_mouse_left);
  s = step();
  EXPECT_FALSE(saw(s, "2:action 14")) << "0.4 s after the last press";
}

// A group takes the pointer where none of its views is hit (a map view made as a group of views):
// moves, presses and releases with the position in reference units, while a view inside it keeps
// its own. The window is still chosen by views: a window drawn beneath, with a view where only the
// group lies above it, keeps its click.
TEST_F(UiRuntimeTest, AGroupTakesThePointerWhereNoneOfItsViewsIsHit) {
  c_item_t* low = open("low", R"(view "test.note" { id = 100 rect = 350 450 100 65 })", 1);
  c_item_t* w = open("w", R"(group "test.group" { id = 50 rect = 0 800 490 0 fitting = 0
        view "test.note" { id = 51 rect = 100 200 100 50 } }
      view "test.note" { id = 10 rect = 0 100 600 500 })",
                     4);
  ASSERT_TRUE(low && w);
  struct step_case {
    float x, y;
    uint32_t buttons;
    std::vector<std::string> expected;
  };
  const step_case cases[] = {
      {150, 75, 0, {"51:action 15", "handler:51 15"}},
      {150, 75, ui_mouse_left, {"51:action 12", "handler:51 12"}},
      {150, 75, 0, {"51:action 13", "handler:51 13"}},
      {400, 300, 0, {"50:action 15 at 400,300 buttons 0", "handler:50 15"}},
      {400, 300, ui_mouse_left, {"50:action 12 at 400,300 buttons 1", "handler:50 12"}},
      {420, 310, ui_mouse_left, {"50:action 15 at 420,310 buttons 1", "handler:50 15"}},
      {420, 310, 0, {"50:action 13 at 420,310 buttons 1", "handler:50 13"}},
      {400,
       82,
       ui_mouse_left,
       {"100:action 15", "handler:100 15", "100:action 12", "handler:100 12"}},
      {400, 82, 0, {"100:action 13", "handler:100 13"}},
      {700, 550, ui_mouse_left, {"handler:77 12"}},
  };
  for (const step_case& c : cases) {
    host::ui_post_mouse(c.x, c.y, c.buttons);
    std::vector<std::string> s = step();
    // The highlight's comings and goings (actions 0 and 1) and notifications are not this
    // test's concern.
    std::erase_if(s, [](const std::string& e) {
      const bool highlight =
          (e.ends_with(" 0") || e.ends_with(" 1")) && e.find(" at ") == std::string::npos;
      return highlight || e.find(":notify") != std::string::npos;
    });
    EXPECT_EQ(s, c.expected) << c.x << "," << c.y << " buttons " << c.buttons;
  }
  EXPECT_FALSE(view(w, 50)->highlight) << "a group takes no highlight";
}

TEST_F(UiRuntimeTest, KeysGoToTheFocusedViewElseBecomeKeyActionsElseBindings) {
  c_item_t* w = open("w", R"(view "test.edit" { id = 1 rect = 0 100 100 0 }
      view "test.edit" { id = 2 rect = 200 300 100 0 }
      view "test.note" { id = 3 rect = 400 500 100 0 })");
  ASSERT_NE(w, nullptr);
  auto* window = static_cast<ui_window_t*>(w->object);
  EXPECT_EQ(window->focused, view(w, 1)) << "the first view that takes the focus has it";
  EXPECT_EQ(window->input_view, view(w, 1));
  host::ui_post_key(30, true, 'a');
  EXPECT_TRUE(saw(step(), "1:typed a"));
  host::ui_post_mouse(250, 50, ui_mouse_left);  // a press gives view 2 the focus
  host::ui_post_mouse(250, 50, 0);
  host::ui_post_key(30, true, 'b');
  EXPECT_TRUE(saw(step(), "2:typed b"));

  // Without a focused view a key goes to the highlighted view and then up as actions 7 and 8.
  window->focus(nullptr);
  host::ui_post_mouse(450, 50, 0);
  host::ui_post_key(48, true, 'b');
  host::ui_post_key(48, false, 'b');
  const std::vector<std::string> s = step();
  EXPECT_TRUE(saw(s, "3:action 7"));
  EXPECT_TRUE(saw(s, "handler:3 7"));
  EXPECT_TRUE(saw(s, "handler:3 8"));

  // A key no view takes reaches the bindings of the game's controls while game input is active,
  // and a system binding (the console key's kind) also while it is not.
  host::cmd_add_host("test_key", [this] { ++command_runs; });
  ASSERT_EQ(bind_add_cmd("f5", "test_key", 0, 1), 0);
  ASSERT_EQ(bind_add_cmd("f6", "test_key", host::system_binding, 0), 0);
  host::ui_post_key(63, true);
  step();
  EXPECT_EQ(command_runs, 0) << "input is not active";
  host::ui_post_key(64, true);
  host::ui_post_key(64, false);
  step();
  EXPECT_EQ(command_runs, 1) << "a system binding acts while input is not active";
  inp_set_active(1);
  host::ui_post_key(63, true);
  host::ui_post_key(63, false);
  step();
  EXPECT_EQ(command_runs, 2) << "a command runs when its key goes down";
}

TEST_F(UiRuntimeTest, AKeyTheWindowHandlerTakesDoesNotReachItsBinding) {
  c_item_t* w = open("w", "");
  ASSERT_NE(w, nullptr);
  std::snprintf(host::impulse(100)->alias, sizeof host::impulse(100)->alias, "%s", "test_imp");
  ASSERT_EQ(bind_add_imp("f5", "test_imp", 0, 0), 0);
  inp_set_active(1);
  host::ui_post_key(63, true);   // down: the handler answers false and the impulse is held
  host::ui_post_key(63, false);  // up: the handler takes it, so the impulse stays held
  const std::vector<std::string> s = step();
  EXPECT_TRUE(saw(s, "handler:77 7"));
  EXPECT_TRUE(saw(s, "handler:77 8"));
  EXPECT_EQ(host::impulse(100)->value, 1.0f);
  host::impulse(100)->value = 0.0f;
  host::impulse(100)->alias[0] = '\0';
}

// A joystick button that goes down is action 10 (its mask) of the window that takes keys; unless
// that answers true, and when it goes up, its binding ("joy<n>", trigger 280 + n) acts.
TEST_F(UiRuntimeTest, AJoystickButtonIsActionTenOfTheWindowThenItsBinding) {
  c_item_t* w = open("w", "");
  ASSERT_NE(w, nullptr);
  std::snprintf(host::impulse(101)->alias, sizeof host::impulse(101)->alias, "%s", "test_joy");
  ASSERT_EQ(bind_add_imp("joy4", "test_joy", 0, 1), 0);
  inp_set_active(1);
  host::ui_post_joy_button(3, true);
  EXPECT_TRUE(saw(step(), "handler:77 10"));
  EXPECT_EQ(host::impulse(101)->value, 1.0f) << "the window did not take it";
  host::ui_post_joy_button(3, false);
  EXPECT_FALSE(saw(step(), "handler:77 10")) << "a release is no action";
  EXPECT_EQ(host::impulse(101)->value, 0.0f);
  host::impulse(101)->alias[0] = '\0';
}

TEST_F(UiRuntimeTest, ACaptureTakesThePointerUntilReleasedOrTheWindowHides) {
  c_item_t* w = open("w", R"(view "test.note" { id = 1 rect = 0 100 100 0 }
      view "test.note" { id = 2 rect = 200 300 100 0 })");
  ASSERT_NE(w, nullptr);
  auto* window = static_cast<ui_window_t*>(w->object);
  host::ui_post_mouse(50, 50, 0);
  step();
  window->capture_events(view(w, 1), true, true);
  host::ui_post_mouse(250, 50, 0);
  std::vector<std::string> s = step();
  EXPECT_TRUE(saw(s, "1:action 15")) << "moves anywhere reach the capture";
  EXPECT_FALSE(saw(s, "2:action 0")) << "the highlight stays with the capture";
  window->capture_events(view(w, 2), false, true);  // only the holder can end it
  EXPECT_EQ(window->captured, view(w, 1));
  seen().clear();
  window->capture_events(view(w, 1), false, true);
  EXPECT_TRUE(saw(seen(), "1:notify 8"));
  s = step();
  EXPECT_TRUE(saw(s, "2:action 0"));

  window->capture_events(view(w, 2), true, false);
  seen().clear();
  ui_whide(w);
  EXPECT_EQ(seen(), (std::vector<std::string>{"2:action 17", "handler:2 17", "2:action 1",
                                              "handler:2 1", "2:notify 8", "handler:hide"}));
  EXPECT_EQ(window->captured, nullptr);
}

TEST_F(UiRuntimeTest, EventsGoToTheFocusedWindowBeforeTheOneUnderThePointer) {
  c_item_t* low = open("low", R"(view "test.note" { id = 1 rect = 0 100 100 0 })", 0);
  c_item_t* high = open("high", R"(view "test.note" { id = 2 rect = 0 100 100 0 })", 5);
  c_item_t* other =
      open("other", R"(view "test.note" { id = 3 rect = 300 400 100 0 })", 0, ui_show_focus);
  ASSERT_TRUE(low && high && other);
  host::ui_post_mouse(50, 50, 0);
  step();
  EXPECT_FALSE(view(high, 2)->highlight) << "the focused window takes the events";
  ui_whide(other);
  host::ui_post_mouse(51, 50, 0);
  step();
  EXPECT_TRUE(view(high, 2)->highlight) << "then the topmost window with a view there";
  EXPECT_FALSE(view(low, 1)->highlight);
}

// A focused window smaller than the screen (the notebook's strip of tabs over its pages) takes the
// pointer only over its own rectangle; keys still go to it wherever the pointer is.
TEST_F(UiRuntimeTest, AFocusedWindowTakesThePointerOnlyOverItsRectangle) {
  c_item_t* page = open("page", R"(view "test.note" { id = 1 rect = 0 100 100 0 })", 0);
  c_item_t* strip =
      open("strip", R"(rect = 0 800 600 500 view "test.note" { id = 2 rect = 0 100 600 500 })", 64,
           ui_show_focus);
  ASSERT_TRUE(page && strip);
  host::ui_post_mouse(50, 550, 0);
  step();
  EXPECT_TRUE(view(strip, 2)->highlight) << "over the strip";
  host::ui_post_mouse(50, 50, 0);
  step();
  EXPECT_TRUE(view(page, 1)->highlight) << "below the strip: the window under the pointer";
  EXPECT_FALSE(view(strip, 2)->highlight);
  seen().clear();
  host::ui_post_key(30, true, 'a', 0);
  const std::vector<std::string> s = step();
  EXPECT_FALSE(saw(s, "1:action 7")) << "the key goes to the focused window";
}

TEST_F(UiRuntimeTest, LayerRecordsAreRebuiltWhenMarkedAndDrawnEveryFrame) {
  c_item_t* w = open("w", R"(view "test.drawn" { id = 1 name = "one" rect = 0 100 100 0 layer = 2 }
      view "test.drawn" { id = 2 name = "two" rect = 0 100 50 0 layer = 1 }
      view "test.drawn" { id = 3 name = "three" rect = 0 100 50 0 layer = 1 visible = 0 })");
  ASSERT_NE(w, nullptr);
  auto* window = static_cast<ui_window_t*>(w->object);
  ASSERT_NE(window->layers, nullptr);
  EXPECT_EQ(window->layers->layer, 1);
  ASSERT_NE(window->layers->next, nullptr);
  EXPECT_EQ(window->layers->next->layer, 2);
  ui_process();
  auto* one = static_cast<drawn_view_t*>(view(w, 1));
  auto* two = static_cast<drawn_view_t*>(view(w, 2));
  EXPECT_EQ(one->precached, 1);
  EXPECT_EQ(static_cast<drawn_view_t*>(view(w, 3))->precached, 0) << "hidden views are left out";
  std::vector<host::view_info> views = host::ui_views(w);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].text, "one");
  EXPECT_EQ(views[1].text, "two");
  EXPECT_EQ(views[2].text, "");
  EXPECT_EQ(host::zml_draws().size(), 2u) << "every record is drawn";

  window->layers->redraw = 1;  // only layer 1 again
  ui_process();
  EXPECT_EQ(one->precached, 1);
  EXPECT_EQ(two->precached, 2);
  two->layer_flags |= ui_layer_every_frame;
  ui_process();
  ui_process();
  EXPECT_EQ(two->drawn, 2);
  EXPECT_EQ(one->drawn, 0);
}

TEST_F(UiRuntimeTest, TheHandlerHearsOfCreationShowsHidesDrawsAndRemoval) {
  c_item_t* w = open("w", "");
  ASSERT_NE(w, nullptr);
  auto* h = dynamic_cast<note_handler_t*>(ui_whandler(w));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->window, w);
  ui_wshow(w, 0);  // shown already: no second on_wshow
  ui_process();
  ui_process();
  EXPECT_EQ(h->pre, 2);
  EXPECT_EQ(h->post, 2);
  ui_whide(w);
  ui_whide(w);
  ui_process();
  EXPECT_EQ(h->pre, 2) << "a hidden window is not drawn";
  ui_wremove(w);
  EXPECT_EQ(seen(), (std::vector<std::string>{"handler:create", "handler:show", "handler:hide",
                                              "handler:destroy"}));
}

TEST_F(UiRuntimeTest, SpawnedViewsAreInitialisedInsertedWhereAskedAndFreedWithTheirItem) {
  c_item_t* w = open("w", R"(view "test.note" { id = 1 }
      group "ui.comp.group" { id = 2 view "test.note" { id = 3 } })");
  ASSERT_NE(w, nullptr);
  auto* window = static_cast<ui_window_t*>(w->object);
  const int live = entity_live_count();
  c_item_t* spawned = ui_spawn_ci("test.note");
  ASSERT_NE(spawned, nullptr);
  static_cast<ui_view_t*>(spawned->object)->id = 9;
  EXPECT_TRUE(ui_init_ci(spawned));
  c_item_t* group = view(w, 2)->item;
  EXPECT_FALSE(window->insert_view(spawned, w, group->first_child)) << "before: not a child of w";
  ASSERT_TRUE(window->insert_view(spawned, group, group->first_child));
  EXPECT_EQ(group->first_child, spawned);
  EXPECT_FALSE(window->insert_view(spawned, nullptr, nullptr)) << "placed once only";
  ci_dec_refs(spawned);  // the window keeps its own hold
  EXPECT_EQ(view(w, 9)->parent_view(), view(w, 2));

  c_item_t* loose = ui_spawn_ci("test.note");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(entity_live_count(), live + 2);
  ci_dec_refs(loose);
  host::cache_collect();
  EXPECT_EQ(entity_live_count(), live + 1) << "a view never placed goes with its item";
  EXPECT_EQ(ui_spawn_ci("test.handler"), nullptr) << "a handler is no view";
  EXPECT_EQ(ui_spawn_ci("no.such.class"), nullptr);
}

struct ctrl_case {
  ui_event_t event;
  uint32_t bits;
};

class UiControl : public ::testing::TestWithParam<ctrl_case> {};

TEST_P(UiControl, ClassifiesTheEvent) {
  ui_event_t e = GetParam().event;
  EXPECT_EQ(ui_get_ctrlcallback()(&e), GetParam().bits);
}

ui_event_t mouse(uint32_t changed, uint32_t held) {
  ui_event_t e{};
  e.type = ui_event_mouse;
  e.what = static_cast<int32_t>(changed);
  e.buttons = held;
  return e;
}
ui_event_t key(uint16_t scan, bool down) {
  ui_event_t e{};
  e.type = ui_event_key;
  e.what = down ? ui_key_down : ui_key_up;
  e.scan = scan;
  return e;
}

INSTANTIATE_TEST_SUITE_P(table, UiControl,
                         ::testing::Values(ctrl_case{mouse(1, 1), ui_ctrl_press},
                                           ctrl_case{mouse(1, 0), ui_ctrl_release},
                                           ctrl_case{mouse(2, 2), 0},  // the right button
                                           ctrl_case{mouse(0, 1), 0},  // a move with it held
                                           ctrl_case{key(28, true), ui_ctrl_press},
                                           ctrl_case{key(156, false), ui_ctrl_release},
                                           ctrl_case{key(203, true), ui_ctrl_left},
                                           ctrl_case{key(205, true), ui_ctrl_right},
                                           ctrl_case{key(200, true), ui_ctrl_up},
                                           ctrl_case{key(208, true), ui_ctrl_down},
                                           ctrl_case{key(208, false), 0},
                                           ctrl_case{key(1, true), ui_ctrl_cancel}));

}  // namespace
