// game_bridge_t: windows opened through it, slots, map path, car colours, the current bridge,
// the game-start context and the message box.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/entity.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/screens.h"
#include "frame/services/traffic.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"
#include "host/tests/test_factory.h"

namespace fs = std::filesystem;

namespace {

using session_util::error_count;

// Compares addresses only and never reads through the item, so it may be asked about a window that
// has already been removed.
bool window_open(c_item_t* item) {
  for (const host::window_info& w : host::windows())
    if (w.item == item) return true;
  return false;
}

// Bridges over the data tree, with an overlay of the test's own files above it.
class bridge_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.load());  // the module's classes build the windows
    overlay = h.tmp("overlay");
    ASSERT_GE(eng::vfs_mount_device("/", overlay.c_str(), 10000, vfs_mount_write), 0);
    ui_init();
    // Cleared last, so that error counts in a test do not include messages logged while the module
    // and the UI were set up.
    host::log_clear();
  }
  void TearDown() override {
    ui_shutdown();
    host::cache_reset();
  }
  void write_data(const std::string& vpath, const std::string& text) {
    session_util::write_overlay(overlay, vpath, text);
  }

  host::test_host h;
  std::string overlay;
};

using bridge_windows = bridge_fixture;

// A window handler that opens a window through a bridge when it is hidden, as the game menu's
// hide asked for the menu background while its session closed.
struct opening_handler_t : ui_handler_t {
  // These are static because the UI creates the handler from a script and the test has no
  // constructor call to pass them through. The test must set them before the window is hidden and
  // clear the bridge pointer once the bridge is gone.
  static inline game_bridge_t* bridge = nullptr;
  static inline c_item_t* opened = nullptr;
  static inline int hides = 0;
  void on_whide() override {
    ++hides;
    if (bridge) opened = bridge->insert_window("menu_bgr", "background", 48, "/ui/mmain.esc");
    ui_handler_t::on_whide();
  }
};

// The third window shares its name with the first, so a search by name alone cannot tell them
// apart. With null for both parts the search returns the window inserted first, which makes the
// insertion order part of the expectation. Letter case is ignored: "MENU" and "Main" find "menu"
// and "main".
TEST_F(bridge_windows, finds_by_group_and_name_with_null_matching_any) {
  game_bridge_t bridge(nullptr, session_menu);
  c_item_t* main = bridge.insert_window("menu", "main", 0, "/ui/mmain.esc");
  c_item_t* box = bridge.insert_window("dialog", "msgbox", 1, "/ui/msgbox.esc");
  c_item_t* other = bridge.insert_window("other", "main", 0, "/ui/mmain.esc");
  ASSERT_TRUE(main && box && other);
  EXPECT_EQ(bridge.find_window("MENU", "Main"), main);
  EXPECT_EQ(bridge.find_window("other", "main"), other);
  EXPECT_EQ(bridge.find_window(nullptr, "msgbox"), box);
  EXPECT_EQ(bridge.find_window("other", nullptr), other);
  EXPECT_EQ(bridge.find_window(nullptr, nullptr), main);
  // Both parts must match on the same window: the group "menu" and the name "msgbox" both exist,
  // but on different windows.
  EXPECT_EQ(bridge.find_window("menu", "msgbox"), nullptr);
  // A window inserted elsewhere is not the bridge's.
  c_item_t* foreign = ui_winsert("foreign", "one", 0, "/ui/mmain.esc", true);
  EXPECT_EQ(bridge.find_window("foreign", nullptr), nullptr);
  // A window that cannot be built gives null and adds no list entry, so the count below stays at
  // the three successful inserts.
  EXPECT_EQ(bridge.insert_window("menu", "none", 0, "/ui/missing.esc"), nullptr);
  EXPECT_EQ(bridge.windows.count, 3);
  // The bridge does not list this window, so the test has to remove it itself.
  ui_wremove(foreign);
}

// While a bridge closes it holds nothing more: a window opened through it then would be left open
// (its item could even reuse the address of one it just removed, which its list still named).
TEST_F(bridge_windows, a_closing_bridge_opens_no_window_for_a_handler_it_hides) {
  // Static because registration is handed the record's address and the test never withdraws it.
  static const entity_reg_t opening = test_factory::record<opening_handler_t>("test.opening");
  ASSERT_TRUE(entity_register(&opening));
  write_data("/ui/opening.esc", "window \"test.opening\" { }\n");
  auto bridge = std::make_unique<game_bridge_t>(nullptr, session_game);
  // Stays set while the bridge is being destroyed, so the handler really does call insert_window
  // on a closing bridge.
  opening_handler_t::bridge = bridge.get();
  opening_handler_t::opened = nullptr;
  opening_handler_t::hides = 0;
  // Has the group, name and file that the handler asks for, so the request made during closing is
  // for a window the bridge already lists.
  c_item_t* background = bridge->insert_window("menu_bgr", "background", 48, "/ui/mmain.esc");
  c_item_t* menu = bridge->insert_window("menu", "game", 1, "/ui/opening.esc");
  ASSERT_TRUE(background && menu);
  // Shown first so that closing the bridge has a visible window to hide.
  ui_wshow(menu, 0);
  bridge.reset();
  opening_handler_t::bridge = nullptr;
  // One hide proves that the handler ran, so the null result below comes from the bridge refusing
  // the window and not from a handler that was never called.
  EXPECT_EQ(opening_handler_t::hides, 1);
  EXPECT_EQ(opening_handler_t::opened, nullptr);
  EXPECT_TRUE(host::windows().empty());
}

// Follows three windows through two rounds of hiding. Only a and b are shown, so hiding records 2
// of the 3 and showing brings back those two; c stays closed throughout because showing restores
// the recorded windows, not the whole list. The record must be empty after showing, or the next
// round would start with old entries.
TEST_F(bridge_windows, hides_the_visible_ones_and_destroying_removes_all_hidden_too) {
  auto bridge = std::make_unique<game_bridge_t>(nullptr, session_game);
  c_item_t* shown1 = bridge->insert_window("menu", "a", 0, "/ui/mmain.esc");
  c_item_t* shown2 = bridge->insert_window("menu", "b", 0, "/ui/mmain.esc");
  c_item_t* closed = bridge->insert_window("menu", "c", 0, "/ui/mmain.esc");
  ui_wshow(shown1, 0);
  ui_wshow(shown2, 0);

  bridge->hide_open_windows();
  EXPECT_EQ(bridge->hidden_windows.count, 2);
  EXPECT_FALSE(ui_wvisible(shown1) || ui_wvisible(shown2) || ui_wvisible(closed));
  bridge->show_hidden_windows();
  EXPECT_TRUE(ui_wvisible(shown1) && ui_wvisible(shown2));
  EXPECT_FALSE(ui_wvisible(closed));
  EXPECT_EQ(bridge->hidden_windows.count, 0);

  bridge->hide_open_windows();
  // One of them goes while hidden; showing skips it.
  ui_wremove(shown2);
  bridge->show_hidden_windows();
  EXPECT_TRUE(ui_wvisible(shown1));
  // Window a is hidden again before the bridge goes, so the destruction below meets a window
  // hidden by the bridge as well as c, which was never shown.
  bridge->hide_open_windows();

  bridge.reset();
  EXPECT_FALSE(window_open(shown1));
  EXPECT_FALSE(window_open(closed));
  EXPECT_TRUE(host::windows().empty());
  EXPECT_EQ(error_count(""), 0);
}

// Follows the hold counts. Each item starts with the test's one hold. Registering first as
// environment makes it 2, and second as base controller makes that 2; a refused registration adds
// nothing. The avatar takes first to 3, then replacing it returns first to 2 and takes second to
// 3. Unlike the two slots, the avatar can be replaced, and the old one must be released.
TEST_F(bridge_fixture, slots_keep_their_first_controller) {
  static const ci_ops_t ops = {};
  c_item_t* first = host::cache_new_item(&ops, true);
  c_item_t* second = host::cache_new_item(&ops, true);
  {
    // The bridge lives only in this inner block, so that the counts after it show what its
    // destruction released.
    game_bridge_t bridge(nullptr, session_game);
    EXPECT_TRUE(bridge.register_controller(bridge_slot_t::environment, first));
    EXPECT_FALSE(bridge.register_controller(bridge_slot_t::environment, second));
    EXPECT_EQ(bridge.environment, first);
    EXPECT_EQ(error_count("<game_bridge_t> environment already registered"), 1);
    EXPECT_TRUE(bridge.register_controller(bridge_slot_t::base_ctrl, second));
    EXPECT_FALSE(bridge.register_controller(bridge_slot_t::base_ctrl, first));
    EXPECT_EQ(error_count("<game_bridge_t> base controller already registered"), 1);
    EXPECT_EQ(first->second_count, 2u);
    bridge.set_avatar(first);
    bridge.set_avatar(second);
    EXPECT_EQ(first->second_count, 2u);
    EXPECT_EQ(second->second_count, 3u);
  }
  EXPECT_EQ(first->second_count, 1u);  // the bridge gave back every hold
  EXPECT_EQ(second->second_count, 1u);
  // Drops the holds the test itself got when it created the items.
  eng::ci_dec_refs(first);
  eng::ci_dec_refs(second);
}

// The path is "/maps/" plus the name plus ".mbd", 10 characters around the name. A name of 53
// gives 63 characters, the longest accepted; 54 would give 64 and is refused with the old path
// kept. An empty name clears the path instead of producing "/maps/.mbd".
TEST_F(bridge_fixture, map_path_fits_its_field_or_is_refused) {
  game_bridge_t bridge(nullptr, session_game);
  EXPECT_TRUE(bridge.set_map_path("tavenor"));
  EXPECT_STREQ(bridge.get_map_path(), "/maps/tavenor.mbd");
  EXPECT_TRUE(bridge.set_map_path(std::string(53, 'm').c_str()));
  EXPECT_EQ(std::string(bridge.get_map_path()).size(), 63u);
  EXPECT_FALSE(bridge.set_map_path(std::string(54, 'm').c_str()));
  EXPECT_EQ(std::string(bridge.get_map_path()).size(), 63u);  // unchanged
  EXPECT_TRUE(bridge.set_map_path(""));
  EXPECT_STREQ(bridge.get_map_path(), "");
}

// One colour table and what a bridge must make of it. The first colour is compared only when the
// expected count is above zero, and error tells whether a message containing "car color" must be
// logged.
struct colour_case {
  const char* file;  // null: the data tree's table
  int count;
  uint32_t first;
  bool error;
};

class car_colours : public bridge_fixture, public ::testing::WithParamInterface<colour_case> {};

TEST_P(car_colours, are_read_or_left_empty) {
  const colour_case& c = GetParam();
  // Written before the bridge is created, because the constructor reads the table.
  if (c.file) write_data("/defs/car_colors.def", c.file);
  game_bridge_t bridge(nullptr, session_game);
  EXPECT_EQ(bridge.colour_count, c.count);
  if (c.count > 0) {
    EXPECT_EQ(bridge.colours[0], c.first);
  }
  EXPECT_EQ(error_count("car color") > 0, c.error);
}

// A table without a "colors" block, or one that does not parse, counts as empty without a car
// colour error. Counts of -4 and 2000000000 are reported and also give zero colours, so neither
// can size a read. A count of 2 with only color0 present is still 2.
INSTANTIATE_TEST_SUITE_P(
    bridge, car_colours,
    ::testing::Values(colour_case{nullptr, 8, 0xFFFF0000u, false},
                      colour_case{"colors {\n  color_count = 0\n}\n", 0, 0, false},
                      colour_case{"other {\n  color_count = 3\n}\n", 0, 0, false},
                      colour_case{"colors {\n  color_count = 2\n  color0 = 255\n}\n", 2, 255u,
                                  false},
                      colour_case{"colors {\n  color_count = -4\n}\n", 0, 0, true},
                      colour_case{"colors {\n  color_count = 2000000000\n}\n", 0, 0, true},
                      colour_case{"colors { broken", 0, 0, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A message box handler that remembers its set-up.
class test_msgbox_e : public entity_t, public msgbox_services_t {
 public:
  // Sets state to 1, the value the tests expect from a box that is still open, until a test stores
  // another.
  void setup(const char* t, const char* x, int b, bool p) override {
    title = t, text = x, buttons = b, pause = p, state = 1;
  }
  int get_state() override { return state; }
  std::string title, text;
  int buttons = 0, state = 0;
  bool pause = false;
};

const entity_reg_t test_msgbox_reg = {"test.msgbox",
                                      0,
                                      0,
                                      nullptr,
                                      nullptr,
                                      sizeof(test_msgbox_e),
                                      [](void* memory) -> entity_t* {
                                        // Builds the object in the memory it is given, or on the
                                        // heap when that is null.
                                        return memory ? new (memory) test_msgbox_e
                                                      : new test_msgbox_e;
                                      },
                                      [](entity_t* object, int in_place) {
                                        // Must mirror the creation: an object built in given
                                        // memory is only destructed, since that memory belongs to
                                        // the caller, while a heap object is deleted.
                                        if (in_place)
                                          object->~entity_t();
                                        else
                                          delete object;
                                      }};

class session_services : public bridge_fixture {
 protected:
  // The base set-up comes first because it loads the module in which DLL_game_init is looked up.
  // The game process is fetched only after that call. The world gets its menu session before it is
  // attached to the game, and it stays owned by this fixture.
  void SetUp() override {
    bridge_fixture::SetUp();
    auto game_init = reinterpret_cast<int (*)()>(dlsym(h.module(), "DLL_game_init"));
    ASSERT_NE(game_init, nullptr);
    game_init();
    game = game_proc();
    ASSERT_NE(game, nullptr);
    world = new world_proc_t;
    ASSERT_TRUE(world->spawn_menu());
    game->world = world;
  }
  // Detaches the world first, so that nothing reaches it through the game process while it closes.
  // The null checks matter because the tear-down also runs after a set-up that stopped at a failed
  // assertion. The session is closed before its world is deleted, and both happen before the host
  // stops.
  void TearDown() override {
    if (game) game->world = nullptr;
    if (world) {
      world->close_session();
      delete world;
    }
    h.stop();
    bridge_fixture::TearDown();
  }
  game_proc_t* game = nullptr;
  world_proc_t* world = nullptr;
};

TEST_F(session_services, current_bridge_context_and_message_box) {
  EXPECT_EQ(current_bridge(), world->bridge);
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->set_value("player_name", "Tester");
  // A second call must return the same object with its values kept, since callers fill the context
  // through separate calls.
  EXPECT_EQ(context_def(), context);
  EXPECT_STREQ(context_def()->get_value("player_name"), "Tester");

  // The data tree's box: shown, and open until a button closes it.
  EXPECT_EQ(msgbox_show("@@title@@", "@@text@@", 2, true), 0);
  c_item_t* box = world->bridge->find_window("dialog", "msgbox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ui_wvisible(box));
  EXPECT_EQ(msgbox_get_result(), 1);
  EXPECT_EQ(world->bridge->windows.count, 2);  // main menu and the one box
}

TEST_F(session_services, message_box_sets_up_its_handler_over_the_game) {
  // Looks the class up first, so that repeating the test in one process does not register it
  // twice.
  ASSERT_TRUE(entity_find_class("test.msgbox") || entity_register(&test_msgbox_reg));
  // Replaces the data tree's box with one that uses the test's handler; it has to exist before
  // msgbox_show opens the window.
  write_data("/ui/msgbox.esc", "window \"test.msgbox\" { view \"ui.comp.text\" { id = 100 } }\n");
  EXPECT_EQ(msgbox_show("@@title@@", "@@text@@", 4, true), 0);
  c_item_t* box = world->bridge->find_window("dialog", "msgbox");
  ASSERT_NE(box, nullptr);
  auto* handler = dynamic_cast<test_msgbox_e*>(ui_whandler(box));
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->title, "@@title@@");
  EXPECT_EQ(handler->text, "@@text@@");
  EXPECT_EQ(handler->buttons, 4);
  EXPECT_TRUE(handler->pause);
  EXPECT_EQ(msgbox_get_result(), 1);
  // The result is read from the handler at each call and passed on unchanged, so the new state
  // shows at once.
  handler->state = 8;
  EXPECT_EQ(msgbox_get_result(), 8);
  for (const host::window_info& w : host::windows())
    if (w.item == box) {
      // An exact comparison: the pause request reaches the handler through setup but adds no flag
      // to the way the window is shown.
      EXPECT_EQ(w.show_flags, ui_show_focus);
    }
  // Without a world there is no current bridge, so the result is 0 although the box still exists
  // with state 8. The fixture keeps its own pointer and still closes the world.
  game->world = nullptr;
  EXPECT_EQ(current_bridge(), nullptr);
  EXPECT_EQ(msgbox_get_result(), 0);
}

class test_traffic_e : public entity_t, public traffic_services_t {
 public:
  int save_section(int) override { return -1; }
  int load_section(int) override { return -1; }
  void print_info() override { ++reports; }
  int reports = 0;
};

TEST_F(session_services, traffic_report_goes_to_the_registered_traffic) {
  static const ci_ops_t ops = {};
  // Lives on the stack while the item merely points at it, so the session must be closed and the
  // item released before the test returns.
  test_traffic_e traffic;
  c_item_t* item = host::cache_new_item(&ops, false);
  item->object = &traffic;
  // Marked as loaded by hand, because the test supplies the object itself and the item's ops are
  // empty.
  item->flags |= ci_flag_loaded;
  traffic_info_command();  // none registered yet: nothing
  ASSERT_TRUE(world->bridge->register_controller(bridge_slot_t::traffic, item));
  traffic_info_command();
  EXPECT_EQ(traffic.reports, 1);
  EXPECT_EQ(item->ref_count, 0u);  // acquired for the call only
  // Ends the bridge's hold while the traffic object is still alive. The tear-down closes the
  // session once more, so close_session has to accept a second call.
  world->close_session();
  eng::ci_dec_refs(item);
}

}  // namespace
