// Windows from ".esc" window scripts: one new instance per ui_winsert, lookup, show, hide, remove,
// pointer windows, and scripts that cannot be built.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "engine/entity.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/zml.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/shared_init.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_win_host.h"
#include "host/tests/test_factory.h"

namespace {

// These three add nothing to their bases; they give the factory concrete types to build under the
// class names that the scripts use.
struct test_window_t : ui_window_t {};
struct test_group_t : ui_group_t {};
struct test_view_t : ui_view_t {};
// A handler derived straight from entity_t, without the window hooks of ui_handler_t. The run
// count is shared by every instance and outlives a test, so a test that reads it sets it to zero
// first.
struct test_handler_t : entity_t {
  static inline int runs = 0;
  void handler() override { ++runs; }
};

// Shows its markup through its window's layer cache, as a sign board's texts do.
struct markup_view_t : ui_view_t {
  // The view is built from a script, so a test has no constructor to pass values through and hands
  // it the markup and the window by these statics. They outlast the window, so the test sets the
  // pointer back to null before removing it.
  static inline std::string markup;
  static inline ui_window_t* window = nullptr;
  markup_view_t() { layer_flags = ui_layer_cached; }
  // Renders the markup and stores the result in the record of this view's layer. Without a window
  // or a record it leaves before rendering, as there is nowhere to keep the result.
  void zml_precache() override {
    ui_layer_record_t* record = window ? window->layer_record(layer) : nullptr;
    if (!record) return;
    // Bounds come first because the markup is laid out within them; the buffer is fetched last,
    // when there is something rendered to hand over.
    zml_set_bounds(ui_rect_t{0, 800, 600, 0}, 1);
    zml_render(markup.c_str());
    zml_buffer_get(&record->buffer, true);
  }
};

// Counts what happens to its window and, when asked, removes its own window while it runs.
struct removing_handler_t : ui_handler_t {
  // Shared by all instances, so the counts can still be read after the handler that raised them
  // has been destroyed.
  static inline int hides = 0, destroys = 0;
  static inline bool remove_self = false;
  static inline bool destroyed_inside = false;
  void on_whide() override { ++hides; }
  void on_wdestroy() override { ++destroys; }
  void handler() override {
    // The request is cleared before the removal, so it is acted on once. Reading destroys right
    // after ui_wremove tells whether on_wdestroy ran inside the call, while this method was still
    // executing on the object.
    if (!remove_self) return;
    remove_self = false;
    ui_wremove(window);
    destroyed_inside = destroys > 0;
  }
};

// Registration takes the address of each element, so the array has static storage. "test.removing"
// and "test.handler" are handler classes, and "ui.window" also serves as the root class of the
// pointer script.
const entity_reg_t classes[] = {
    test_factory::record<removing_handler_t>("test.removing"),
    test_factory::record<test_window_t>("ui.window"),
    test_factory::record<test_group_t>("ui.comp.group"),
    test_factory::record<test_view_t>("test.view"),
    test_factory::record<test_handler_t>("test.handler"),
    test_factory::record<markup_view_t>("test.markup"),
};

// The ids let a test recognise the tree: 10 and 50 are children of the window, in that order, and
// 51 is the child of 50.
constexpr const char* small_window = R"(# a button and a group with one text
window "test.handler" {
  view "test.view" { id = 10 }
  group "ui.comp.group" { id = 50
    view "test.view" { id = 51 }
  }
}
)";

// Gives each test its own data directory, class registry and running UI, and checks at the end
// that no entity has been left alive.
struct UiWinTest : ::testing::Test {
  std::string data;
  int live_before = 0;

  // The classes are registered and the script is on disk before any window is inserted. The data
  // directory is set before vfs_reset, so the file system starts from the new directory.
  void SetUp() override {
    host::shared_init();  // the ".esc" template kind
    entity_registry_clear();
    for (const auto& reg : classes) ASSERT_TRUE(entity_register(&reg));
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/vk_uiwin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data = pattern;
    write("/ui/small.esc", small_window);
    host::set_data_dir(data);
    host::vfs_reset();
    host::log_clear();
    ui_init();
    // The baseline for the check in TearDown. It is taken before the test inserts anything, so
    // whatever a test adds must be gone again by then.
    live_before = entity_live_count();
  }
  void TearDown() override {
    // Several tests leave their windows inserted; the shutdown destroys these, so the count is
    // compared after it. The registry is emptied later still, as its records carry the destroy
    // functions.
    ui_shutdown();
    EXPECT_EQ(entity_live_count(), live_before)
        << "every view and handler is destroyed with its window";
    entity_registry_clear();
    host::cache_sweep();  // templates of this test's scripts
    host::vfs_reset();
    std::filesystem::remove_all(data);
  }
  // The virtual path starts with a slash, so plain joining gives a path inside the data directory,
  // such as data + "/ui/small.esc". The temporary stream closes at the end of its statement, so
  // the text is on disk when the method returns.
  void write(const std::string& vpath, const std::string& text) {
    std::filesystem::path path = data + vpath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // The cast is unchecked: the item must hold a view, which rules out null objects and handlers.
  static ui_view_t* view_of(c_item_t* item) { return static_cast<ui_view_t*>(item->object); }
};

// Group, name and script are the same in both calls, yet the second call must neither return nor
// share the first window.
TEST_F(UiWinTest, EachInsertBuildsANewInstanceWithItsViews) {
  c_item_t* first = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  c_item_t* second = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->object, second->object);

  // Walks the whole tree of both windows, so children attached to the wrong instance or added
  // twice would show. The null sibling after the group proves that view 51 sits inside the group
  // and not beside it.
  for (c_item_t* window : {first, second}) {
    c_item_t* button = window->first_child;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(view_of(button)->id, 10);
    c_item_t* group = button->next_sibling;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(view_of(group)->id, 50);
    EXPECT_TRUE(view_of(group)->view_flags & ui_view_group);
    ASSERT_NE(group->first_child, nullptr);
    EXPECT_EQ(view_of(group->first_child)->id, 51);
    EXPECT_EQ(view_of(group->first_child)->item, group->first_child);
    EXPECT_EQ(group->next_sibling, nullptr);
  }

  // Inserting does not show a window: both are listed and the first is still invisible.
  auto list = host::windows();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].group, "menu");
  EXPECT_EQ(list[0].name, "main");
  EXPECT_EQ(list[0].handler_class, "test.handler");
  EXPECT_FALSE(list[0].visible);
  EXPECT_FALSE(host::log_contains("error"));
}

// The third argument of ui_wget counts among windows with the same group and name, in order of
// insertion. With two "menu:main" windows, indexes 0 and 1 find them and 2 gives null, while
// "dialog:gfx_test" starts again at 0.
TEST_F(UiWinTest, GetShowHideAndRemove) {
  c_item_t* a = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  c_item_t* b = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  c_item_t* c = ui_winsert("dialog", "gfx_test", 1, "/ui/small.esc", true);
  EXPECT_EQ(ui_wget("menu", "main", 0), a);
  EXPECT_EQ(ui_wget("menu", "main", 1), b);
  EXPECT_EQ(ui_wget("menu", "main", 2), nullptr);
  EXPECT_EQ(ui_wget("dialog", "gfx_test", 0), c);
  EXPECT_EQ(ui_wget("menu", "game", 0), nullptr);

  ui_wshow(c, ui_show_focus);
  auto list = host::windows();
  // Index 2 is the third window inserted. Its show_flags come from ui_wshow and its flags from
  // ui_winsert; the two are kept apart.
  EXPECT_TRUE(list[2].visible);
  EXPECT_EQ(list[2].show_flags, ui_show_focus);
  EXPECT_EQ(list[2].flags, 1);
  ui_whide(c);
  EXPECT_FALSE(host::windows()[2].visible);

  // Removing the first match moves the second down to index 0, so an index is no lasting handle to
  // a window.
  ui_wremove(a);
  EXPECT_EQ(ui_wget("menu", "main", 0), b);
  EXPECT_EQ(host::windows().size(), 2u);
  ui_wshow(a, 0);  // a removed window is refused, not touched
  EXPECT_TRUE(host::log_contains("ui_wshow"));
}

// The console command "ui" shows a script's window by name, inserting it when nobody did; such a
// window has no owner to remove it, so the host removes it before the module goes, and leaves the
// windows the module inserted to the module.
TEST_F(UiWinTest, WindowsTheUiCommandInsertedGoBeforeTheModule) {
  c_item_t* own = ui_winsert("menu", "small", 0, "/ui/small.esc", true);
  // The command names the window before the group, "small:menu", the reverse of the argument order
  // of ui_winsert.
  cmd_execute("ui s small:menu");  // the module's window: shown, not inserted again
  cmd_execute("ui s small:dialog");
  cmd_execute("ui t small:notebook");
  cmd_execute("ui h small:hud");  // hiding inserts nothing
  // The three are the module's own window, small:dialog and small:notebook. A second small:menu or
  // an inserted small:hud would raise the count.
  ASSERT_EQ(host::windows().size(), 3u);
  EXPECT_TRUE(ui_wvisible(own));
  host::ui_remove_command_windows();
  const auto left = host::windows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].item, own);
  ui_wremove(own);
}

TEST_F(UiWinTest, AReferenceKeptByTheCallerOutlivesTheWindowWithoutItsView) {
  c_item_t* window = ui_winsert("menu", "game", 1, "/ui/small.esc", true);
  ASSERT_NE(window, nullptr);
  // The extra hold must be taken before the removal, otherwise the item could be freed and the
  // reads below would touch freed memory. Removal takes the view out of the item, and the item
  // itself lives until ci_dec_refs.
  ci_inc_refs(window);
  ui_wremove(window);
  EXPECT_EQ(window->object, nullptr);
  EXPECT_FALSE(window->flags & ci_flag_loaded);
  EXPECT_EQ(window->ops->load(window), nullptr);  // acquiring it answers null
  ci_dec_refs(window);
}

// Four ways to fail: no such file, a root that is not a window, a handler class nobody registered,
// and a window whose closing brace is missing. Each gives null and a log line naming the window.
TEST_F(UiWinTest, ScriptsThatCannotBeBuiltGiveNoWindow) {
  write("/ui/block.esc", "block { }\n");
  write("/ui/unknown_handler.esc", "window \"no.such.handler\" { }\n");
  write("/ui/broken.esc", "window \"test.handler\" { view \"test.view\" { id = 1 }\n");
  for (const char* script :
       {"/ui/missing.esc", "/ui/block.esc", "/ui/unknown_handler.esc", "/ui/broken.esc"}) {
    SCOPED_TRACE(script);
    // Every round expects the same message, so the log is emptied first; otherwise the line of an
    // earlier script would satisfy the check.
    host::log_clear();
    EXPECT_EQ(ui_winsert("menu", "bad", 0, script, true), nullptr);
    EXPECT_TRUE(host::log_contains("ui_winsert: window menu:bad not created"));
  }
  // A null group is refused as well, and none of the five failed calls may leave an entry in the
  // window list.
  EXPECT_EQ(ui_winsert(nullptr, "x", 0, "/ui/small.esc", true), nullptr);
  EXPECT_TRUE(host::windows().empty());
}

// An unknown view is milder than an unknown handler: the window is still built, and view 2 becomes
// its first and only child.
TEST_F(UiWinTest, UnknownViewClassIsLoggedAndLeftOut) {
  write("/ui/partial.esc",
        "window \"test.handler\" { view \"no.such.view\" { id = 1 } view \"test.view\" { id = 2 } "
        "}\n");
  c_item_t* window = ui_winsert("menu", "partial", 0, "/ui/partial.esc", true);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->first_child, nullptr);
  EXPECT_EQ(view_of(window->first_child)->id, 2);
  EXPECT_EQ(window->first_child->next_sibling, nullptr);
  EXPECT_TRUE(host::log_contains("cannot create view class no.such.view"));
}

// Both windows count into the same static. Two frames with one window shown give 2; if the hidden
// one ran too, the count would be 4.
TEST_F(UiWinTest, ProcessRunsTheHandlersOfVisibleWindowsOnly) {
  test_handler_t::runs = 0;
  c_item_t* shown = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  ui_winsert("menu", "hidden", 0, "/ui/small.esc", true);
  ui_wshow(shown, 0);
  ui_process();
  ui_process();
  EXPECT_EQ(test_handler_t::runs, 2);
  ui_whide(shown);
  ui_process();
  EXPECT_EQ(test_handler_t::runs, 2);
}

// The same removal is tried from outside a frame, from inside the window's own handler, and on a
// window that was never shown.
TEST_F(UiWinTest, RemovingHidesFirstAndWaitsForTheEndOfTheFrame) {
  write("/ui/removing.esc", "window \"test.removing\" {\n  view \"test.view\" { id = 1 }\n}\n");
  removing_handler_t::hides = removing_handler_t::destroys = 0;
  // Outside a frame: hidden (on_whide), then destroyed at once.
  c_item_t* first = ui_winsert("menu", "first", 0, "/ui/removing.esc", true);
  ASSERT_NE(first, nullptr);
  ui_wshow(first, 0);
  ui_wremove(first);
  EXPECT_EQ(removing_handler_t::hides, 1);
  EXPECT_EQ(removing_handler_t::destroys, 1);

  // A handler removing its own window: out of the list at once, destroyed after the frame.
  c_item_t* second = ui_winsert("menu", "second", 0, "/ui/removing.esc", true);
  ASSERT_NE(second, nullptr);
  ui_wshow(second, 0);
  // The first window has already counted one hide and one destroy, so both are cleared before the
  // second is measured.
  removing_handler_t::hides = removing_handler_t::destroys = 0;
  removing_handler_t::remove_self = true;
  // During this frame the handler calls ui_wremove on its own window. The destruction is held back
  // until the handler has returned, but is done by the time ui_process returns.
  ui_process();
  EXPECT_FALSE(removing_handler_t::destroyed_inside);
  EXPECT_EQ(removing_handler_t::hides, 1);
  EXPECT_EQ(removing_handler_t::destroys, 1);
  EXPECT_EQ(ui_wget("menu", "second", 0), nullptr);
  EXPECT_TRUE(host::windows().empty());

  // A hidden window is not hidden again.
  c_item_t* third = ui_winsert("menu", "third", 0, "/ui/removing.esc", true);
  // The third window was never shown, so hides stays at the 1 counted for the second.
  ui_wremove(third);
  EXPECT_EQ(removing_handler_t::hides, 1);
}

// The background is inserted and shown last, so recency would put it on top; its flags of 48 must
// outweigh that.
TEST_F(UiWinTest, BackgroundWindowsLieBeneathTheOthers) {
  c_item_t* menu = ui_winsert("menu", "main", 0, "/ui/small.esc", true);
  c_item_t* background = ui_winsert("menu_bgr", "background", 48, "/ui/small.esc", true);
  ui_wshow(menu, 0);
  ui_wshow(background, 0);
  // Both hold view 10 at the same place: the event goes to the window on top.
  auto* menu_view = static_cast<ui_view_t*>(menu->first_child->object);
  // The script gives view 10 no rectangle, so the test sets the same one on both views. The
  // pointer at 50,50 is then in the middle of each, and only the window order can decide.
  menu_view->rect = menu_view->rect2 = {0, 100, 100, 0};
  auto* back_view = static_cast<ui_view_t*>(background->first_child->object);
  back_view->rect = back_view->rect2 = {0, 100, 100, 0};
  host::ui_post_mouse(50.0f, 50.0f, 0);
  ui_process();
  EXPECT_TRUE(menu_view->highlight) << "the background (order flags 48) lies beneath";
  EXPECT_FALSE(back_view->highlight);
}

// Pointer windows are addressed by number instead of group and name, yet they appear in the same
// window list. Showing -1 hides the current one without removing it.
TEST_F(UiWinTest, PointerWindowsAndSplash) {
  c_item_t* pointer = ui_pinsert(0, "/ui/small.esc");
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(ui_pget(0), pointer);
  EXPECT_FALSE(host::windows()[0].visible);
  ui_pshow(0);
  EXPECT_TRUE(host::windows()[0].visible);
  EXPECT_EQ(host::pointer_shown(), 0);
  ui_pshow(-1);
  EXPECT_FALSE(host::windows()[0].visible);

  c_item_t* splash = ui_winsert("splash", "start", 0, "/ui/small.esc", true);
  c_item_t* later = ui_winsert("menu", "later", 0, "/ui/small.esc", true);
  ui_wshow(later, ui_show_focus);
  EXPECT_FALSE(ui_wvisible(splash));
  // Naming a window as splash shows it without a call to ui_wshow, even though another window has
  // the focus; clearing the splash hides it again.
  ui_set_splash(splash);
  EXPECT_EQ(ui_get_splash(), splash);
  EXPECT_TRUE(ui_wvisible(splash)) << "the loading screen shows while it is the splash";
  ui_set_splash(nullptr);
  EXPECT_FALSE(ui_wvisible(splash));
  // The window is made the splash once more so that it is removed while it holds that role.
  ui_set_splash(splash);
  ui_wremove(later);
  ui_wremove(splash);
  EXPECT_EQ(ui_get_splash(), nullptr);  // a removed splash is forgotten
  ui_premove(0);
  EXPECT_EQ(ui_pget(0), nullptr);
}

TEST_F(UiWinTest, APointerWindowGoesWithThePointer) {
  write("/ui/pointer.esc",
        "window \"ui.window\" { view \"test.view\" { id = 100 rect = 14 314 -22 -222 } }\n");
  c_item_t* pointer = ui_pinsert(0, "/ui/pointer.esc");
  ASSERT_NE(pointer, nullptr);
  ui_pshow(0);
  // The repeated position would expose an offset that is added again every frame, and the return
  // to 0,0 one that builds up from move to move.
  const struct { float x, y; } moves[] = {{200, 400}, {500, 100}, {500, 100}, {0, 0}};
  for (const auto& m : moves) {
    host::ui_post_mouse(m.x, m.y, 0);
    ui_process();
    // The rectangle is read after the frame that handles the move. At 500,100 the script's 14 314
    // -22 -222 becomes left 514, right 814, top 78 and bottom -122.
    const ui_rect_t& r = host::ui_find_view(pointer, 100)->rect;
    // The script's rectangle about the hot spot, moved to the pointer.
    EXPECT_EQ(r.left, m.x + 14) << m.x;
    EXPECT_EQ(r.right, m.x + 314);
    EXPECT_EQ(r.top, m.y - 22) << m.y;
    EXPECT_EQ(r.bottom, m.y - 222);
  }
  ui_premove(0);
}

TEST_F(UiWinTest, ThreeDWindowsAdvanceByTheirOwnerAndDrawAsQuads) {
  test_handler_t::runs = 0;
  c_item_t* board = ui_winsert("board", "left", 0x80, "/ui/small.esc", true);
  ASSERT_NE(board, nullptr);
  // The owner's call runs the handler once although the window is not shown. The ui_process that
  // follows must leave the count at 1.
  ui_wadvance3d(board);
  EXPECT_EQ(test_handler_t::runs, 1);  // not shown, still advanced
  ui_process();
  EXPECT_EQ(test_handler_t::runs, 1);

  host::gfx_reset();
  host::gfx_set_screen_size(160, 120);
  gfx_view_reset();
  // The clear colour is opaque black, which is what the centre pixel shows when no quad covers it.
  gfx_swap_clear(-1, 0xFF000000u);
  host::pin_camera({0, 0, 0}, 0, 90, 0);  // looking along -x
  // x_axis runs along the view: only a quad turned to the camera shows.
  for (const bool face : {false, true}) {
    // The picture is requested before the frame begins and read back after it ends.
    host::request_picture();
    gfx_begin_frame();
    ui_wdraw3d(board, {-800, 0, 0}, {300, 0, 0}, {0, 200, 0}, face, 0xFF30C0A0u);
    gfx_end_frame();
    const host::frame_picture* p = host::last_picture();
    ASSERT_NE(p, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(p->project({-800, 0, 0}, x, y));
    EXPECT_EQ(p->pixel(x, y), face ? 0xFF30C0A0u : 0xFF000000u) << face;
  }
  // Both calls are recorded, including the one that left no visible pixel. Entry 1 is the second
  // call, the one with face set.
  ASSERT_EQ(host::window3d_draws().size(), 2u);
  const host::window3d_draw& d = host::window3d_draws()[1];
  EXPECT_EQ(d.window, board);
  EXPECT_EQ(d.group, "board");
  EXPECT_TRUE(d.face_camera);
  EXPECT_EQ(d.x_axis.x, 300);
  EXPECT_EQ(d.colour, 0xFF30C0A0u);
  host::unpin_camera();
  host::gfx_reset();

  // After the removal both 3-D calls are refused with a log line: the draw record stays at two
  // entries and the handler count at 1.
  ui_wremove(board);
  ui_wadvance3d(board);
  ui_wdraw3d(board, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0);
  EXPECT_TRUE(host::log_contains("ui_wadvance3d: "));
  EXPECT_TRUE(host::log_contains("ui_wdraw3d: "));
  EXPECT_EQ(host::window3d_draws().size(), 2u);
  EXPECT_EQ(test_handler_t::runs, 1);
}

// A sign board's picture of its markup is rasterised and uploaded when a frame first shows it and
// again only when the markup changes: a hundred frames of the same text cost nothing more, and
// the changed text shows at once.
TEST_F(UiWinTest, ABoardsPictureIsMadeAgainOnlyWhenItsMarkupChanges) {
  write("/ui/board.esc", "window \"test.handler\" { view \"test.markup\" { id = 1 } }\n");
  c_item_t* board = ui_winsert("board", "sign", 0x80, "/ui/board.esc", true);
  ASSERT_NE(board, nullptr);
  // Must be set before the first draw: with a null window the view's zml_precache returns early
  // and the board has no content.
  markup_view_t::window = static_cast<ui_window_t*>(board->object);
  // Image sizes are the screen's pixels: the image fills the board.
  markup_view_t::markup = "<color value=FF20A040><img src=/board.png width=160 height=120>";
  host::gfx_reset();
  host::gfx_set_screen_size(160, 120);
  gfx_view_reset();
  gfx_swap_clear(-1, 0xFF000000u);
  host::pin_camera({0, 0, 0}, 0, 90, 0);  // looking along -x
  // Draws the board in one frame and answers the pixel at its centre, or 0 when there is no
  // picture or the point cannot be projected. The white fill leaves the colour of the markup as it
  // is.
  auto centre = [&] {
    host::request_picture();
    gfx_begin_frame();
    ui_wdraw3d(board, {-800, 0, 0}, {300, 0, 0}, {0, 200, 0}, true, 0xFFFFFFFFu);
    gfx_end_frame();
    const host::frame_picture* p = host::last_picture();
    int x = 0, y = 0;
    return p && p->project({-800, 0, 0}, x, y) ? p->pixel(x, y) : 0u;
  };
  const uint32_t first = centre();
  // The mask drops the alpha byte, so FF20A040 in the markup is compared as 20A040.
  EXPECT_EQ(first & 0xFFFFFFu, 0x20A040u) << std::hex << first;
  // Both counters are read after the first draw, so the making of the first picture is already
  // included and later differences count only new work.
  const long made = host::window3d_pictures_made();
  const long uploads = host::gl_texture_uploads();
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(centre(), first);
  EXPECT_EQ(host::window3d_pictures_made(), made);
  EXPECT_EQ(host::gl_texture_uploads(), uploads);

  markup_view_t::markup = "<color value=FFC03010><img src=/board.png width=160 height=120>";
  // Changing the static string tells the cache nothing; marking the layer record makes the next
  // draw call zml_precache again. The script sets no layer for the view, and its record is found
  // under 0.
  markup_view_t::window->layer_record(0)->redraw = 1;
  EXPECT_EQ(centre() & 0xFFFFFFu, 0xC03010u);
  // One change costs exactly one new picture and one upload.
  EXPECT_EQ(host::window3d_pictures_made(), made + 1);
  EXPECT_EQ(host::gl_texture_uploads(), uploads + 1);
  host::unpin_camera();
  host::gfx_reset();
  // The window is about to go, and the static pointer would otherwise outlive it into later tests.
  markup_view_t::window = nullptr;
  ui_wremove(board);
}

// A long session keeps the 3-D window draws of its last frames only: the record neither grows
// without end nor loses the draws of the frames kept.
TEST_F(UiWinTest, ThreeDWindowDrawsKeepTheirLastFrames) {
  c_item_t* board = ui_winsert("board", "left", 0x80, "/ui/small.esc", true);
  ASSERT_NE(board, nullptr);
  // Draws recorded by earlier tests are dropped, so the sizes below count this test's draws alone.
  // The limit is set after the reset, because a reset also clears the limit.
  host::window3d_reset();
  host::window3d_draws_keep_frames(2);
  for (int frame = 0; frame < 50; ++frame) {
    gfx_begin_frame();
    for (int i = 0; i < 3; ++i) ui_wdraw3d(board, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0);
    gfx_end_frame();
  }
  // The newest draw is at the back. Of the 150 draws made, 3 for each of 50 frames, the 6 of the
  // last two frames remain, so every kept frame number is last or last - 1.
  const int last = host::window3d_draws().back().frame;
  ASSERT_EQ(host::window3d_draws().size(), 6u);
  for (const host::window3d_draw& d : host::window3d_draws()) EXPECT_GE(d.frame, last - 1);
  // A reset forgets the window with the draws: every draw is kept again.
  host::window3d_reset();
  for (int frame = 0; frame < 5; ++frame) {
    gfx_begin_frame();
    ui_wdraw3d(board, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0);
    gfx_end_frame();
  }
  // Five frames with one draw each give 5. Had the limit of two frames survived the reset, 2 would
  // be left.
  EXPECT_EQ(host::window3d_draws().size(), 5u);
  host::gfx_reset();
}

}  // namespace
