/*
 * Runs the engine and a game module inside a test process. Constructing a host makes a temporary
 * folder and returns the engine's shared state to its start values; load() then opens the module
 * and registers it, start() also runs its game init, run_frames() steps it and stop() shuts it
 * down. Data trees, arguments and the documents folder are only stored by their setters and reach
 * the engine in load(), so they must be set before it. The remaining methods feed input, files and
 * console lines to the engine or read back what it recorded.
 */
#include "host/testkit/testkit.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/entity.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "host/engine/bind.h"
#include "host/engine/cache.h"
#include "host/engine/cmd.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_light.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host_tmr.h"
#include "host/engine/inp_host.h"
#include "host/engine/net_host.h"
#include "host/engine/snd_host.h"
#include "host/engine/vfs_host.h"
#include "host/engine/wnd_host.h"
#include "host/qsm/qsm_host.h"
#include "host/shared/shared_init.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_win_host.h"
#include "host/shared/zml_host.h"
#include "host/win32/win32.h"

namespace host {
namespace {

// The engine as a fresh process has it: whatever an earlier test of the same process left behind
// (its module's class, command and variable registrations, processes, windows, cached items,
// mounts, bindings, sounds, graphics mode and pictures, pinned camera, UI actions and text draws,
// random sequence, log lines and once-per-name warnings) is gone. The kinds and commands of the
// host itself stay.
void reset_host() {
  scheduler_reset();
  ui_shutdown();
  cache_reset();
  entity_registry_clear();
  cmd_reset();
  cvar_reset();
  bind_reset();
  impulses_reset();
  inp_reset();
  vfs_reset();
  gfx_reset();
  gfx_record_reset();
  lights_reset();
  snd_reset();
  net_reset();
  wnd_reset();
  tmr_reset();
  qsm_reset();
  ui_actions_clear();
  zml_draws_clear();
  pools_reset();
  random_seed(default_random_seed);
  unpin_camera();
  win32::trace_clear();
  win32::clipboard_reset();
  mem_fail_above(0);
  // Cleared after the resets above, so that lines they log themselves do not show up in the new
  // test's log checks.
  log_clear();
  unimplemented_reset();
}

}  // namespace

test_host::test_host() {
  shared_init();
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a string
  // literal.
  char pattern[] = "/tmp/vk_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  // dir points into the local array, so root_ takes a copy. When no folder could be made, root_ is
  // /tmp itself, which the destructor must not delete.
  root_ = dir ? dir : "/tmp";
  // Needs root_, as tmp() builds below it. This docs folder is what home() answers; mount_home()
  // uses a separate folder named home.
  home_ = tmp("docs");
  documents_ = home_;
  data_ = small_map_trees();
  reset_host();
}

test_host::~test_host() {
  // Shuts the module down before its files are removed below.
  stop();
  mem_fail_above(0);
  win32::clipboard_reset();
  std::error_code ignored;
  // rfind with position 0 matches only at the start: "/tmp/vk_test_Ab12Cd" gives 0 and is removed,
  // the fallback "/tmp" gives npos and stays. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  if (root_.rfind("/tmp/vk_test_", 0) == 0) std::filesystem::remove_all(root_, ignored);
}

std::string test_host::data_tree_dir() { return VK_SOURCE_DIR "/data"; }

std::vector<std::string> test_host::small_map_trees() {
  return {data_tree_dir(), VK_SOURCE_DIR "/testdata/tavenor_small"};
}

std::string test_host::tmp(const std::string& name) {
  std::string path = root_ + "/" + name;
  // A folder that already exists is no error, so asking for the same name again answers the same
  // folder with its files.
  std::filesystem::create_directories(path);
  return path;
}

bool test_host::load(const std::string& module_path) {
  // Handed over before dlopen, because module code can run from there on: static initialisers
  // first, then DLL_register.
  set_data_dirs(data_);
  set_command_line(args_);
  win32::set_documents_folder(documents_.c_str());
  // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call. As
  // stop() never closes the module, a later test gets the same loaded copy and its static
  // initialisers do not run again.
  module_ = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    ADD_FAILURE() << "cannot load " << module_path << ": " << dlerror();
    return false;
  }
  auto reg = reinterpret_cast<int (*)(void*)>(dlsym(module_, "DLL_register"));
  // module_ stays set on this failure, so stop() still takes its path for a loaded module.
  if (!reg) {
    ADD_FAILURE() << module_path << " has no DLL_register";
    return false;
  }
  return reg(engine_handle()) != 0;
}

int test_host::start(const std::string& module_path) {
  if (!load(module_path)) return 0;
  auto init = reinterpret_cast<int (*)()>(dlsym(module_, "DLL_game_init"));
  // Set before init runs and whatever it answers, so that stop() sends "quit" even after a failed
  // init. An answer of 0 can mean a failed load, no DLL_game_init, or an init that answered 0.
  started_ = true;
  return init ? init() : 0;
}

void test_host::run_frames(int n) {
  // terminated() is asked before each frame, so a game that quits in frame 3 of 10 gets no fourth.
  // At the default step of 0.02, 50 frames add up to 1.0.
  for (int i = 0; i < n && !terminated(); ++i) run_frame(dt_);
}

int test_host::stop() {
  // Stays -1 without a module. That includes a second call, since the first one clears module_: a
  // test that wants the lock count must take it from its own stop(), not a later one.
  int guard_locks = -1;
  if (module_) {
    auto shutdown = reinterpret_cast<void (*)()>(dlsym(module_, "DLL_shutdown"));
    // A started game ends as a run does: "quit" closes the session unless it ended already.
    if (started_ && !terminated()) cmd_execute("quit");
    guard_locks = shutdown_module(shutdown);
  } else {
    scheduler_reset();
  }
  started_ = false;
  inp_reset_impulses();  // keys held by this test are released for the next one
  ui_actions_clear();
  ui_set_trace(false);
  // The module stays loaded: the test process may hold pointers into it until it ends.
  module_ = nullptr;
  return guard_locks;
}

std::string test_host::mount_home() {
  set_data_dirs(data_);
  const std::string home = tmp("home");
  const int device = vfs_mount_device("/", home.c_str(), 9999, vfs_mount_write);
  if (device < 0 || vfs_set_fallback_device(device) != 0) {
    ADD_FAILURE() << "cannot mount " << home << " as the home";
    return "";
  }
  return home;
}

void test_host::write_data(const std::string& vpath, const std::string& text) {
  const std::string overlay = tmp("overlay");
  if (!overlay_mounted_) {
    // Above the data tree (lowest) and below the home (9999).
    ASSERT_GE(vfs_mount_device("/", overlay.c_str(), 5000, vfs_mount_read), 0) << overlay;
    // Set only after a successful mount: ASSERT_GE returns from the function on failure, so the
    // next call tries again.
    overlay_mounted_ = true;
  }
  // The leading slash has to go, because joining an absolute path replaces the left side: overlay
  // / "/scripts/a.esc" would be "/scripts/a.esc" on the real disk.
  const std::filesystem::path path =
      std::filesystem::path(overlay) / (vpath.empty() || vpath[0] != '/' ? vpath : vpath.substr(1));
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // caller goes on. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

void test_host::clipboard(const std::string& text) { win32::clipboard_set_text(text.c_str()); }

std::string test_host::clipboard() const {
  std::string text;
  win32::clipboard_text(text);
  return text;
}

void test_host::clipboard_fails(bool fail) { win32::clipboard_fail_open(fail); }

void test_host::screen(int width, int height) { gfx_set_screen_size(width, height); }

int test_host::exec(const std::string& line) { return cmd_execute(line.c_str()); }

void test_host::impulse(int number, float value) {
  ASSERT_EQ(inp_impulse_set(number, value), 1) << "impulse " << number;
}

void test_host::joystick(int index, std::initializer_list<float> axes) {
  // Guards the copy below, which would run past the fixed array with more values than axes.
  ASSERT_LE(axes.size(), size_t{inp_joystick_axis_count});
  if (!inp_trigger(inp_joystick_trigger_base + index)) {
    ASSERT_TRUE(inp_joy_attach(index, ("test joystick " + std::to_string(index)).c_str()));
  }
  float values[inp_joystick_axis_count] = {};
  int a = 0;
  for (float v : axes) values[a++] = v;
  // Every axis is sent each time, so joystick(0, {0.5f}) also returns axis 1 to 0 if an earlier
  // call had moved it.
  ASSERT_TRUE(inp_joy_set_axes(index, values));
}

void test_host::cvar(const std::string& name, const std::string& value) {
  exec("set " + name + " \"" + value + "\"");
}

void test_host::key(int scan, bool down, uint8_t character, uint8_t modifiers) {
  ui_post_key(static_cast<uint16_t>(scan), down, character, modifiers);
}

void test_host::tap(int scan, uint8_t character, uint8_t modifiers) {
  key(scan, true, character, modifiers);
  key(scan, false, character, modifiers);
}

void test_host::mouse_to(float x, float y) {
  // Remembered because click() posts at this position; before any move it is (400, 300), the
  // centre of the 800 x 600 reference size.
  pointer_x_ = x;
  pointer_y_ = y;
  ui_post_mouse(x, y, buttons_);
}

void test_host::click(uint32_t button) {
  // With no buttons held, click(2) posts 2 and then 0. buttons_ itself does not change.
  ui_post_mouse(pointer_x_, pointer_y_, buttons_ | button);
  ui_post_mouse(pointer_x_, pointer_y_, buttons_ & ~button);
}

bool test_host::click_view(const std::string& group, const std::string& name, int id) {
  c_item_t* window = ui_wget(group.c_str(), name.c_str(), 0);
  ui_view_t* view = window ? ui_find_view(window, id) : nullptr;
  if (!view) {
    ADD_FAILURE() << "no component " << id << " in window " << group << ":" << name;
    return false;
  }
  // Midpoint of each side pair: left 100 and right 140 give x = 120.
  mouse_to((view->rect2.left + view->rect2.right) * 0.5f,
           (view->rect2.top + view->rect2.bottom) * 0.5f);
  click();
  return true;
}

std::vector<view_info> test_host::views(const std::string& group, const std::string& name) const {
  c_item_t* window = ui_wget(group.c_str(), name.c_str(), 0);
  return window ? ui_views(window) : std::vector<view_info>{};
}

std::string test_host::view_text(const std::string& group, const std::string& name, int id) const {
  for (const view_info& v : views(group, name))
    if (v.id == id) return v.text;
  return "<none>";
}

const frame_picture* test_host::render_frame() {
  request_picture();
  const frame_picture* before = last_picture();
  // The number is copied before the frame runs, as the old picture may not outlast it; -1 stands
  // for no picture yet.
  const int frame_before = before ? before->frame : -1;
  run_frames(1);
  const frame_picture* picture = last_picture();
  // An old picture can still be there, so a new one must carry another frame number. A terminated
  // host also ends here, since run_frames() then runs nothing and the request stays pending.
  if (picture_requested() || !picture || picture->frame == frame_before) {
    // Withdraws the request, so that a later frame does not answer it.
    request_picture(false);
    ADD_FAILURE() << "the frame drew nothing (no gfx_begin_frame and gfx_end_frame)";
    return nullptr;
  }
  return picture;
}

std::optional<uint32_t> world_pixel(const frame_picture& picture, const vec_t& world) {
  int x = 0, y = 0;
  if (!picture.project(world, x, y)) return std::nullopt;
  return picture.pixel(x, y);
}

bool test_host::run_behaviour(const std::string& model, int layer, int number) {
  return qsb_run_behaviour(model, layer, number);
}

bool test_host::set_feature(const std::string& model, int layer, int feature, int state) {
  return qsb_set_feature(model, layer, feature, state);
}

int test_host::move_items() { return cache_move_items(); }
int test_host::sweep_unreferenced() { return cache_sweep(); }

void test_host::keep_draw_records(int frames) {
  render_records_keep_frames(frames);
  qsm_draws_keep_frames(frames);
  window3d_draws_keep_frames(frames);
}

void test_host::record_draws(bool on) {
  render_records_enable(on);
  qsm_draws_enable(on);
  window3d_draws_enable(on);
}

void test_host::expect_no_unimplemented_calls() const {
  EXPECT_EQ(unimplemented_calls(), 0)
      << "unimplemented engine calls made: " << ::testing::PrintToString(unimplemented_names());
}

}  // namespace host
