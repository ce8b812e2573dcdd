// The test kit: a host with a temporary home and data tree, loading the module into the test
// process. Many tests share one process: each test host starts from an engine as a fresh process
// has it, and the module, which stays loaded, starts its module-wide state over when it is
// registered again.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"
#include "host/qsm/driver.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/dialogs.h"

namespace host {

#ifdef VK_GAME_MODULE
inline std::string default_game_module() { return VK_GAME_MODULE; }
#else
inline std::string default_game_module() { return ""; }
#endif

class test_host {
 public:
  test_host();
  ~test_host();
  test_host(const test_host&) = delete;
  test_host& operator=(const test_host&) = delete;

  // A folder below the host's temporary folder, created on demand.
  std::string tmp(const std::string& name);
  const std::string& home() const { return home_; }

  // The data trees the host mounts, later ones above earlier ones. By default the repository's
  // data/ with the small test map's overlay above it (small_map_trees): "map tavenor" plays the
  // half-kilometre test map. data_tree sets one tree alone; career_map mounts data/ alone, whose
  // "tavenor" is the career map at the game's scale.
  void data_tree(const std::string& dir) { data_ = {dir}; }
  void data_trees(const std::vector<std::string>& dirs) { data_ = dirs; }
  void career_map() { data_tree(data_tree_dir()); }
  static std::string data_tree_dir();
  static std::vector<std::string> small_map_trees();
  void documents_dir(const std::string& dir) { documents_ = dir; }
  void args(const std::vector<std::string>& list) { args_ = list; }
  void frame_time(double dt) { dt_ = dt; }
  // Restarts the engine's random numbers (sys_rand) from a seed; every test host starts from
  // the default seed.
  void seed(uint32_t n) { random_seed(n); }

  // dlopen the module, DLL_register, DLL_game_init. Answers what DLL_game_init answered.
  int start(const std::string& module_path = default_game_module());
  // DLL_register alone (for tests of registration).
  bool load(const std::string& module_path = default_game_module());
  void run_frames(int n);
  // The host's end of the run (system messages 1 to 3, DLL_shutdown, every process, window and
  // cached item gone). Answers the guard's lock count at that point (0: every module object was
  // destroyed), or -1 when nothing was loaded. Safe to call twice.
  int stop();

  void* module() const { return module_; }

  // Sets the data tree and mounts the folder tmp("home") writable at "/" above it (priority 9999)
  // as the file system's fallback device, where a session's home would be; answers its path, or
  // "" (with a test failure) when it could not be mounted.
  std::string mount_home();

  // Writes a file of the test's own data: the overlay folder is mounted at "/" above the data
  // tree and below the home on the first call.
  void write_data(const std::string& vpath, const std::string& text);
  // Runs a console command line as the console would; answers what cmd_execute answered.
  int exec(const std::string& line);
  // Sets a console variable through the host's "set" command.
  void cvar(const std::string& name, const std::string& value);
  // Holds impulse `number` at `value` until it is set again (0 releases it), as a held key does.
  void impulse(int number, float value);
  // Joystick `index` (trigger 323 + index) attached when it is not yet, with its axis values from
  // axis 0 on (the rest 0); fails the test for an index the host cannot attach.
  void joystick(int index, std::initializer_list<float> axes);
  // UI input, delivered in the next UI frame: a key by scan code going down or up; a tap (down,
  // then up); the pointer moving to (x, y) in reference units (y up) with the buttons held as
  // they are; a click (press and release of a mouse button, bit 0 left) where the pointer is.
  void key(int scan, bool down, uint8_t character = 0, uint8_t modifiers = 0);
  void tap(int scan, uint8_t character = 0, uint8_t modifiers = 0);
  void mouse_to(float x, float y);
  void click(uint32_t button = 1);
  // Moves the pointer to the centre of component `id` of the first window of group and name, and
  // clicks there. Fails the test (and answers false) when the view is not found.
  bool click_view(const std::string& group, const std::string& name, int id);
  // The views of the first window of group and name (empty when there is none), and the plain
  // text component `id` showed ("<none>" when there is no such view).
  std::vector<view_info> views(const std::string& group, const std::string& name) const;
  std::string view_text(const std::string& group, const std::string& name, int id) const;
  // The Win32 clipboard: set its text as another program would, read the text it holds ("" when
  // it holds none), and make opening it fail as while another program keeps it open.
  void clipboard(const std::string& text);
  std::string clipboard() const;
  void clipboard_fails(bool fail);
  // The modal dialogs' scripted answers and what they left (host/testkit/dialogs.h).
  dialog_script dialogs;
  // The screen's size in pixels; the UI's reference size stays 800 x 600 (until a graphics mode
  // is set).
  void screen(int width, int height);
  // Actions that reached window handlers since the host was made.
  const std::vector<ui_action_record>& ui_actions() const { return host::ui_actions(); }

  // Behaviour layers, as the model library's driver runs them (host/qsm/driver.h): behaviour
  // `number` of layer `layer` on the first instance of a model file with a block, a feature's
  // state (its transition starts at the next frame), and every driven instance.
  bool run_behaviour(const std::string& model, int layer, int number);
  bool set_feature(const std::string& model, int layer, int feature, int state);
  std::vector<qsb_model_record> models() const { return qsb_models(); }
  // The answer the sinks give a question with this text from now on (yes when none was set).
  void answer(const std::string& question, bool yes) { qsb_answer(question, yes); }
  // Stress hooks of the cache: moves the pinned memory of every item that can move (ops entry 3
  // gets the new address), and unloads then removes every item nobody holds (entries 2 and 1,
  // then 6). Each answers how many items it reached.
  int move_items();
  int sweep_unreferenced();

  // Keeps only the draw records (render records and model draws) of the last `frames` frames, for
  // sessions of many frames; 0, as at start, keeps every record.
  void keep_draw_records(int frames);
  // Records draws (render records, model draws, 3-D window draws) or, with `on` false, keeps none
  // and drops those kept: a session that reads none (a benchmark) leaves the host's bookkeeping
  // out of its frames, as gamehost does without --report.
  void record_draws(bool on);

  // Fails the test when an engine or model call without a real body was made since the host was
  // made (the module's test programs check every test for such calls anyway).
  void expect_no_unimplemented_calls() const;
  // Runs one frame drawn for real and answers its picture; null (a test failure) when the frame
  // drew nothing.
  const frame_picture* render_frame();

 private:
  std::string root_;
  std::string home_;
  std::vector<std::string> data_;
  std::string documents_;
  std::vector<std::string> args_;
  double dt_ = 0.02;
  void* module_ = nullptr;
  bool started_ = false;
  bool overlay_mounted_ = false;
  float pointer_x_ = 400.0f, pointer_y_ = 300.0f;
  uint32_t buttons_ = 0;
};

// The colour (0xAARRGGBB) of the picture where a world point lands; nothing when the point is
// behind the camera or off the picture.
std::optional<uint32_t> world_pixel(const frame_picture& picture, const vec_t& world);

}  // namespace host
