// The "game" process: owns the window, the devices, the console commands and variables, the
// graphics mode and the current session's world process. DLL_game_init creates it and runs its
// start-up; the host's system message 1 (or DLL_shutdown) tears it down and stores
// "/config.cfg".
#pragma once
#include <cstdint>

#include "engine/cmd.h"
#include "engine/cvar.h"
#include "engine/gfx.h"
#include "engine/vprocess.h"

class game_proc_t : public vprocess_t {
 public:
  game_proc_t();
  ~game_proc_t() override;

  // One frame: draws the session and runs the UI while the display is active.
  void handler() override;
  // Message 1 tears the game down.
  void system(int message) override;

  // The start-up; answers what the first session command's cmd_execute answered.
  int startup();
  // Picks the device named by r_device, applies its stored capabilities and sets the mode of
  // r_mode and r_fullscreen. Answers false (with a log line) when no mode could be set.
  bool gfx_mode_init();
  void gfx_mode_shutdown();
  // Writes the device's option values into its object of "hw_caps.def". Answers 0, or -1 (with
  // a log line) when the file cannot be written.
  int store_gfx_caps(gfx_device_t* device);
  void get_view(gfx_view_t& out) const { out = saved_view; }
  void set_view(const gfx_view_t& view) { saved_view = view; }
  // Closes the display and the devices, stores the configuration. Runs once.
  void teardown();

  vprocess_t* world = nullptr;  // the current session's world process (one lock held), or null
  c_item_t* console_window = nullptr;
  gfx_device_t* device = nullptr;
  gfx_view_t saved_view{};
  uint8_t paused_before_menu = 0;

 private:
  void make_home();
  void run_start_scripts();
  void open_window();
  int first_command();
  bool torn_down_ = false;
};

// The one game process, or null.
game_proc_t* game_proc();

// Creates the game process, adds it to the scheduler and runs its start-up, which registers the
// given console commands in order (the module's table: the records stay registered until "quit").
// Answers what the start-up answered; 0 when the process cannot be made.
int game_start(cmd_t* commands, int count);
// Tears the one game process down (DLL_shutdown without a "quit").
void game_teardown();
// What the start-up runs for "-default_controls": the controls table's default bindings, which
// the module's top sets before the game starts. Without it the switch is logged and ignored.
void set_default_controls(void (*apply)());

// The console variables in registration order (29) and the commands game_start was given.
int game_cvar_count();
cvar_t& game_cvar(int index);
int game_command_count();
cmd_t& game_command(int index);

// What the options screens call on the one game process (nothing without one).
bool game_gfx_mode_init();
void game_gfx_mode_shutdown();
int game_gfx_caps_store(gfx_device_t* device);
void game_view_get(gfx_view_t& out);
void game_view_set(const gfx_view_t& view);

// The far view distance of the module, cm: 20000 until something sets it (the environment and
// the graphics options: 20000 + 30000 x g_view_dist). Registering the module starts it over.
constexpr float default_view_distance = 20000.0f;
float view_distance();
void set_view_distance(float cm);

// A map name that "map %s" may carry: letters, digits, '_', '-', '.', no "..", and short enough
// for "/maps/%s.mbd" to fit a 64-character map path.
bool map_name_is_plain(const char* name);
