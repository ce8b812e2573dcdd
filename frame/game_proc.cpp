// The game process: start-up, graphics mode, capability file, frame and teardown.
#include "frame/game_proc.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include <win32.h>

#include "engine/def.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/report.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/file_replace.h"
#include "frame/frame_local.h"
#include "frame/guard.h"
#include "frame/shell.h"
#include "frame/world_proc.h"

namespace {
// Runs the game as one engine process. game_start allocates and registers that process, and its
// start-up mounts the home, runs the configuration scripts, opens the window, registers commands
// and variables, brings up devices and UI, and ends with the command that opens a map, the editor
// or the menu. After that, handler draws one frame per call: the session's world first, the UI
// over it, then the swap. The console variables, the command table and the controls hook are
// shared state here, and they must be set before start-up reads them. Teardown can arrive by a
// system message or by game_teardown, and only the first call does the work.
constexpr eng::log_t logger{"game"};

// Names both the window and the home folder under the documents path, so a change here also moves
// the place where saves, maps and settings are looked for.
constexpr const char* product_title = "Varnok";
constexpr int map_path_size = 64;  // the bridge's map path, "/maps/%s.mbd"
constexpr int project_path_size = 64;

// Console variables, registered in this order (flag word 1: stored in the configuration).
cvar_t cvars[] = {
    {"r_device", "gl", nullptr, 1, nullptr, nullptr},
    {"r_mode", "640x480x16x0", nullptr, 1, nullptr, nullptr},
    {"r_fullscreen", "0", nullptr, 1, nullptr, nullptr},
    {"g_console", "0", nullptr, 1, nullptr, nullptr},
    {"g_minicon", "0", nullptr, 1, nullptr, nullptr},
    {"g_fps", "0", nullptr, 1, nullptr, nullptr},
    {"g_colbox", "0", nullptr, 1, nullptr, nullptr},
    {"g_traffic", "1", nullptr, 1, nullptr, nullptr},
    {"g_flyspeed", "5000.0", nullptr, 1, nullptr, nullptr},
    {"g_details", "1", g_details_changed, 1, nullptr, nullptr},
    {"g_view_dist", "1.0", nullptr, 1, nullptr, nullptr},
    {"g_trans_auto", "1", nullptr, 1, nullptr, nullptr},
    {"g_wipers_auto", "1", nullptr, 1, nullptr, nullptr},
    {"g_blinkers_auto", "1", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_steer", "-1", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_steer_dz", "0.0", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_steer_sens", "0.0", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_combine", "0", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_ff", "0", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_throttle", "-1", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_throttle_dz", "0.0", nullptr, 1, nullptr, nullptr},
    {"g_joy_ff_gain", "1.0", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_brake", "-1", nullptr, 1, nullptr, nullptr},
    {"g_joy_axis_brake_dz", "0.0", nullptr, 1, nullptr, nullptr},
    {"g_mouse_control", "0", nullptr, 1, nullptr, nullptr},
    {"g_bsizex", "2800000", nullptr, 1, nullptr, nullptr},
    {"g_bsizey", "2800000", nullptr, 1, nullptr, nullptr},
    {"g_boffx", "0", nullptr, 1, nullptr, nullptr},
    {"g_boffy", "0", nullptr, 1, nullptr, nullptr},
};
// Ties the table to its expected size: adding or removing a row fails the build until the count
// here is changed with it.
static_assert(std::size(cvars) == 29, "the game registers twenty-nine variables");

// Compares names exactly, case included, and answers the table's own row, so callers may compare
// addresses as startup does for g_details.
cvar_t& cvar_named(const char* name) {
  for (cvar_t& v : cvars)
    if (std::strcmp(v.name, name) == 0) return v;
  return cvars[0];  // unreachable for the names used below
}

// The console commands the start-up registers, in order: the module's table, given to
// game_start by the entry point.
cmd_t* commands = nullptr;
// The rows stay the caller's. startup registers them by address, so the table given to game_start
// must outlive their use by the engine.
int command_count = 0;
void (*default_controls)() = nullptr;  // set_default_controls

// Reads the error number at the moment of the call, so it belongs directly after the call that
// failed, before another one can overwrite it.
const char* system_error_text() { return eng::v_strerror(*eng::v_errno_addr()); }

// The argument after a switch (cdl_argv 1) when the switch has one, else null.
const char* switch_argument(const char* name) {
  const int index = eng::cdl_param(name);
  // The count includes the switch itself: "-map" alone counts 1 and answers null, "-map alps"
  // counts 2 and answers "alps".
  if (index == -1 || eng::cdl_argc(index) < 2) return nullptr;
  return eng::cdl_argv(index, 1);
}

bool switch_given(const char* name) { return eng::cdl_param(name) != -1; }

void display_activated(int) {}

// Finds the first mode of the device with the size and at least the bits; `mode` keeps the last
// mode read either way.
bool find_mode(gfx_device_t* device, int width, int height, int bits, gfx_mode_t& mode) {
  for (int i = 0, n = eng::gfx_mode_count(device); i < n; ++i) {
    if (!eng::gfx_mode_get(device, i, &mode)) continue;
    // Takes the first match in the device's own order, not the closest one: when 16 bits are
    // wanted and a 32-bit mode of that size is listed before the 16-bit one, the 32-bit mode is
    // chosen.
    if (mode.width == width && mode.height == height && mode.bits >= bits) return true;
  }
  return false;
}

}  // namespace

// Accepts only names that stay inside the maps folder and form a single word of a console command:
// no slash, space, quote or ".." gets through. first_command relies on this when it puts the name
// into a command line.
bool map_name_is_plain(const char* name) {
  if (!name || !*name || std::strstr(name, "..")) return false;
  // "/maps/" + name + ".mbd" and the terminator within the map path.
  if (std::strlen(name) + 6 + 4 + 1 > static_cast<size_t>(map_path_size)) return false;
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  for (const char* c = name; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && !std::strchr("_-.", *c)) return false;
  return true;
}

// Publishes itself at once, so that game_proc() and the game_* functions already reach this
// process while startup is running.
game_proc_t::game_proc_t() {
  set_name("game");
  game_process_set(this);
}

game_proc_t::~game_proc_t() {
  // Clears the pointer only while it still names this object, so destroying an older process does
  // not unregister a newer one.
  if (game_process() == this) game_process_set(nullptr);
}

// The cast is unchecked and relies on the registered game process being a game_proc_t. It answers
// null outside a game, which callers must test.
game_proc_t* game_proc() { return static_cast<game_proc_t*>(game_process()); }

int game_cvar_count() { return static_cast<int>(std::size(cvars)); }
// No range check is made: the index must lie between 0 and game_cvar_count() - 1. The same holds
// for game_command with its own count.
cvar_t& game_cvar(int index) { return cvars[index]; }
int game_command_count() { return command_count; }
cmd_t& game_command(int index) { return commands[index]; }

// --- start-up
// ---------------------------------------------------------------------------------------

void game_proc_t::make_home() {
  char documents[1024];
  char home[1024];
  int length = 0;
  // The documents folder wins, then the -project directory, then a path relative to the working
  // directory. With documents at "D:/Docs" the home is "D:/Docs/", the product title and a closing
  // slash.
  if (documents_get_path(documents, sizeof documents)) {
    length = std::snprintf(home, sizeof home, "%s/%s/", documents, product_title);
  } else if (const char* project = switch_argument("-project")) {
    length = std::snprintf(home, sizeof home, "%s/usr/", project);
  } else {
    length = std::snprintf(home, sizeof home, "vk/usr/");
  }
  // snprintf answers the length it wanted to write, so a result of 1024 or more means the path was
  // cut. Mounting a cut path would put the home in the wrong folder.
  if (length < 0 || length >= static_cast<int>(sizeof home)) {
    verror("home directory path is too long; no home directory is mounted");
    return;
  }
  vmessage("home directory @ \"%s\"", home);
  v_mkdir(home);
  const int device = eng::vfs_mount_device("/", home, 9999, vfs_mount_write);
  if (device < 0) {
    verror("home dir mount failed!!!");
    return;
  }
  if (eng::vfs_set_fallback_device(device) < 0) {
    verror("fallback device mount failed: %s", system_error_text());
    return;
  }
  // Reached only once the home is mounted, since these are virtual paths that are to be created
  // inside it.
  for (const char* folder : {"/maps", "/saves", "/screenshots", "/music", "/highscores"})
    eng::vfs_mkdir(folder, 511);
}

void game_proc_t::run_start_scripts() {
  char path[project_path_size] = "/vk/init.cfg";
  bool readable = true;
  if (const char* project = switch_argument("-project")) {
    const int length = std::snprintf(path, sizeof path, "%s/init.cfg", project);
    // The buffer holds 63 characters and "/init.cfg" takes 9 of them, so a project directory may
    // have at most 54. A longer one skips init.cfg, but autoexec.cfg below is still tried.
    if (length < 0 || length >= static_cast<int>(sizeof path)) {
      verror("-project directory \"%s\" is too long (at most %d characters with /init.cfg)",
             project, project_path_size - 1);
      readable = false;
    }
  }
  if (readable) {
    if (char* text = v_readfile(path)) {
      eng::cmd_execute_block(text);
      v_freefile(text);
    } else {
      verror("failed to read %s", path);
    }
  }

  const int file = eng::vfs_open("/autoexec.cfg", vfs_o_rdonly, 438);
  if (file < 0) {
    verror("failed to open /autoexec.cfg (%s)", system_error_text());
    return;
  }
  vfs_stat_t st{};
  if (eng::vfs_fstat(file, &st) < 0) {
    verror("failed to stat /autoexec.cfg (%s)", system_error_text());
  } else if (auto* text = static_cast<char*>(eng::mem_sys_alloc(size_t{st.size} + 1))) {
    const int got = eng::vfs_read(file, text, static_cast<int>(st.size));
    // Ends the text at what was really read. A short read runs only the part that arrived, and a
    // failed one leaves an empty block; the extra byte allocated above leaves room for the
    // terminator of a full read.
    text[got > 0 ? got : 0] = '\0';
    eng::cmd_execute_block(text);
    eng::mem_sys_free(text);
  } else {
    verror("failed to read /autoexec.cfg: %u bytes could not be allocated", st.size);
  }
  eng::vfs_close(file);
}

void game_proc_t::open_window() {
  eng::wnd_init_gui_connection();
  // LoadIconA accepts a resource number in place of a name when it is passed as a small pointer
  // value, here 10. GetModuleHandleA finds a module that is already loaded and takes no reference,
  // so nothing has to be released.
  HICON icon = LoadIconA(GetModuleHandleA("game"), reinterpret_cast<LPCSTR>(uintptr_t{10}));
  eng::wnd_register_window_class(icon);
  eng::wnd_create_window(product_title);
  eng::wnd_show_window();
}

// A plain -map name takes precedence over -edit. A refused name is logged and falls through to the
// editor or the menu, so a mistyped map still starts the game. The command's result becomes the
// result of startup and of game_start.
int game_proc_t::first_command() {
  char command[256];
  if (const char* map = switch_argument("-map")) {
    if (map_name_is_plain(map)) {
      std::snprintf(command, sizeof command, "%s %s", "map", map);
      return eng::cmd_execute(command);
    }
    verror(
        "-map \"%s\" is no plain map name (letters, digits, '_', '-', '.', at most %d characters); "
        "starting without it",
        map, map_path_size - 11);
  }
  std::snprintf(command, sizeof command, "%s", switch_given("-edit") ? "edit" : "menu");
  return eng::cmd_execute(command);
}

int game_proc_t::startup() {
  if (!switch_given("-homeless")) make_home();
  run_start_scripts();
  open_window();

  // Rows are handed over by address, not as copies made here.
  for (int i = 0; i < command_count; ++i) eng::cmd_register_command(&commands[i]);
  for (cvar_t& variable : cvars) {
    eng::cvar_register_variable(&variable, 0);
    if (&variable == &cvar_named("g_details")) {
      // Through the change callback, so that the details level follows the stored value. The
      // text is copied first: setting replaces the storage it lives in.
      char value[64];
      std::snprintf(value, sizeof value, "%s", variable.get());
      variable.set(value);
    }
  }

  local_def_load();
  eng::snd_init_devices();
  eng::gfx_init_devices();
  eng::inp_init_devices();
  ui_init();

  // Start-up only reads the stored capabilities; the options pages write them when an option
  // changes.
  gfx_mode_init();

  eng::gfx_view_reset();
  eng::inp_device_get(0);
  eng::gfx_path_select(eng::gfx_path_get("vert"));
  eng::gfx_activate_callback(display_activated, 0);
  eng::snd_distance_factor(100.0f);
  eng::snd_def_mm_distances(6000.0f, 35000.0f);
  shell_start();

  // Only the first character is tested, so "0" leaves the console out and "1" inserts it. The
  // window is remembered because teardown has to remove it.
  if (cvar_named("g_console").get()[0] != '0') {
    console_window = ui_winsert("system_02", "console", 9, "/ui/system/console.esc", true);
    eng::bind_add_cmd("`", "ui t console:system_02", 1, 0);
  }
  ui_pinsert(0, "/ui/pointers/main.esc");
  ui_pshow(0);
  eng::bind_add_cmd("pause", "pause", 1, 0);

  // The hook must be set before game_start, because start-up runs inside that call. Without a hook
  // the switch only logs a warning.
  const int controls = eng::cdl_param("-default_controls");
  if (controls != -1 && eng::cdl_argc(controls) > 0) {
    if (default_controls)
      default_controls();
    else
      logger.warning("-default_controls: no controls table to apply");
  }

  return first_command();
}

// --- graphics mode
// -----------------------------------------------------------------------------------

bool game_proc_t::gfx_mode_init() {
  // Chooses again on each call, so a changed r_device takes effect here. The name is matched
  // without regard to case, and an unknown one falls back to the first device.
  device = nullptr;
  if (const cvar_t* wanted = eng::cvar_get("r_device")) {
    for (int i = 0, n = eng::gfx_device_count(); i < n && !device; ++i) {
      gfx_device_t* d = eng::gfx_device_get(i);
      if (d && strcasecmp(d->name, wanted->get()) == 0) device = d;
    }
  }
  if (!device) device = eng::gfx_device_get(0);
  if (!device) {
    verror("no graphics device");
    return false;
  }

  // Stored options are applied before the mode is initialised below, so it comes up with them. The
  // mapping and the acquire each hold their own claim on the item and are given up separately.
  if (c_item_t* caps = eng::mm_map("hw_caps.def", 16)) {
    if (auto* pool = static_cast<def_pool_t*>(citem_acquire(caps))) {
      if (const def_obj_t* stored = pool->find(device->name, -1)) {
        for (int i = 0; i < device->option_count; ++i) {
          gfx_option_t* option = device->options[i];
          if (const char* value = option ? stored->get_dvalue(option->name, -1) : nullptr)
            option->set(value);
        }
      }
      citem_release(caps);
    }
    eng::ci_dec_refs(caps);
  }

  int width = 640, height = 480, bits = 16, rate = 0;
  if (const cvar_t* mode_var = eng::cvar_get("r_mode")) {
    arg_t parts;
    // "640x480x16x0" splits into width 640, height 480, 16 bits and rate 0; a rate of 0 leaves the
    // one the found mode lists.
    parts.separate(mode_var->get(), 'x', -1, true, true);
    width = v_atoi(parts.get(0));
    height = v_atoi(parts.get(1));
    bits = v_atoi(parts.get(2));
    rate = v_atoi(parts.get(3));
  }
  const cvar_t* fullscreen = eng::cvar_get("r_fullscreen");

  if (eng::gfx_mode_count(device) <= 0) {
    verror("gfx device %s lists no modes", device->name);
    return false;
  }
  gfx_mode_t mode{};
  bool found = find_mode(device, width, height, bits, mode);
  if (!found) {
    vwarning("gfx mode enumeration failed for [%dx%d %d bpp]", width, height, bits);
    // The rate is cleared with the size, so a rate wanted for another mode is not forced on the
    // fallback: a missing 1920x1080x32x144 becomes 640x480 at 16 bits with its listed rate.
    width = 640, height = 480, bits = 16, rate = 0;
    found = find_mode(device, width, height, bits, mode);
    if (!found) vwarning("gfx mode enumeration failed for [%dx%d %d bpp]", width, height, bits);
  }
  if (found && rate > 0) mode.rate = rate;
  mode.fullscreen = fullscreen && fullscreen->get()[0] != '0' ? 1 : 0;
  const bool ok = eng::gfx_mode_init(device, &mode) != 0;
  // Reported with the wanted values, as the enumeration warnings are.
  if (!ok) verror("gfx mode init failed for [%dx%d %d bpp] %d Hz", width, height, bits, rate);

  // The view takes its size from the mode handed to the device, not from the wanted values, which
  // may differ. The view is rebuilt and the UI recached before the result is returned, whatever it
  // is.
  const auto w = static_cast<float>(mode.width), h = static_cast<float>(mode.height);
  saved_view = gfx_view_t{
      64.0f, 50000.0f, 70.0f, 0, 0, {0, 0}, {0.0f, w, h, 0.0f}, {0.0f, w, h, 0.0f}, 0.0f};
  ui_recache();
  return ok;
}

// The device pointer is kept, so gfx_mode_init can be called again afterwards. It is null when no
// device was found, and then only the path is flushed.
void game_proc_t::gfx_mode_shutdown() {
  eng::gfx_path_flush();
  if (device) eng::gfx_mode_shutdown(device);
}

// The capability file is written whole to "hw_caps.def.tmp" and renamed over the old one, so a
// failed write keeps the old file. A file that is there but does not read as definitions is kept
// as "hw_caps.def.bad" before the new one replaces it.
int game_proc_t::store_gfx_caps(gfx_device_t* target) {
  if (!target) return -1;
  vfs_stat_t stat{};
  const bool present = eng::vfs_stat("hw_caps.def", &stat) == 0 && (stat.mode & 0xF000) == 0x8000;
  c_item_t* caps = eng::mm_map("hw_caps.def", 16);
  def_pool_t* pool = caps ? static_cast<def_pool_t*>(citem_acquire(caps)) : nullptr;
  def_pool_t* own_pool = nullptr;
  // A malformed text reads as an empty pool.
  if (present && (!pool || (stat.size > 0 && pool->object_count() == 0))) {
    logger.warning("hw_caps.def cannot be read: kept as hw_caps.def.bad");
    if (!frame_move_file("/hw_caps.def", "/hw_caps.def.bad"))
      logger.warning("hw_caps.def could not be kept as hw_caps.def.bad");
  }
  if (!pool) pool = own_pool = new (std::nothrow) def_pool_t("hw_caps.def");

  int result = -1;
  if (pool) {
    // Only the object of this device is rebuilt; those of other devices stay in the pool and are
    // written back with it. Clearing first drops options that have since become unavailable.
    def_obj_t* object = pool->find(target->name, -1);
    if (!object) object = pool->add_object(pool->new_object(target->name));
    object->clear();
    for (int i = 0; i < target->option_count; ++i) {
      const gfx_option_t* option = target->options[i];
      if (!option || option->unavailable) continue;
      char value[64];
      std::snprintf(value, sizeof value, "%s", option->value);
      object->set_value(option->name, value);
    }
    const int file =
        eng::vfs_open("hw_caps.def.tmp", vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    if (file < 0) {
      verror("cannot open %s [%s]", "hw_caps.def.tmp", system_error_text());
    } else {
      const bool written = pool->write_to(file, nullptr, -1) >= 0;
      if (!written) verror("cannot write %s [%s]", "hw_caps.def.tmp", system_error_text());
      // Closed before the move, because Windows can refuse to rename a file that is still open.
      eng::vfs_close(file);
      if (written && frame_move_file("/hw_caps.def.tmp", "/hw_caps.def")) {
        result = 0;
      } else {
        if (written) verror("cannot replace %s", "hw_caps.def");
        // Removes the temporary after a failed write as well as after a failed rename, so the old
        // file remains and no partial one lies beside it.
        eng::vfs_unlink("hw_caps.def.tmp");
      }
    }
  }
  if (caps) {
    // The acquire is undone only when the pool came from the mapped item. If the item was mapped
    // but gave no pool, own_pool was used instead, and only the mapping's reference is dropped.
    if (pool && !own_pool) citem_release(caps);
    eng::ci_dec_refs(caps);
  }
  delete own_pool;
  return result;
}

// --- frame and teardown
// ----------------------------------------------------------------------------

void game_proc_t::handler() {
  if (!eng::gfx_is_active()) return;
  if (cvar_named("g_fps").get()[0] != '0' && world) {
    // A delta of 0.016 s logs 16.0 ms and 62.5 fps; the test for 0 avoids a division by zero.
    const double dt = eng::sys_get_lastdelta();
    logger.verbose("%-5.1f ms / %-5.1f fps", dt * 1000.0, dt > 0.0 ? 1.0 / dt : 0.0);
  }
  eng::gfx_begin_frame();
  eng::gfx_view_push(&saved_view);
  if (world) static_cast<world_proc_t*>(world)->draw();
  eng::gfx_view_pop();
  // A session started from a menu loads inside this frame's UI: its loading screen sets the
  // screen only, this frame draws it.
  splash_frame_loop_begin();
  ui_process();
  splash_frame_loop_end();
  eng::gfx_end_frame();
  eng::gfx_try_capture();
  // The world is read again here, after ui_process, because the UI may have started a session
  // during this frame.
  game_bridge_t* bridge = world ? static_cast<world_proc_t*>(world)->bridge : nullptr;
  eng::gfx_swap_clear(-1, bridge ? bridge->background_colour : 0);
  eng::gfx_swapbuffers();
}

void game_proc_t::system(int message) {
  // The module's own teardown runs before the base class sees the message.
  if (message == system_teardown) teardown();
  vprocess_t::system(message);
}

void game_proc_t::teardown() {
  if (torn_down_) return;
  // Set before the work starts, so a call that arrives while teardown is still running also
  // returns at once.
  torn_down_ = true;
  // The windows the start-up inserted go with the display, also when no "quit" came first.
  ui_premove(0);
  if (console_window) {
    ui_wremove(console_window);
    console_window = nullptr;
  }
  // The mode is shut down while its device still exists; the devices themselves follow.
  gfx_mode_shutdown();
  eng::gfx_shutdown_devices();
  eng::snd_device_shutdown();
  shell_stop();
  eng::wnd_destroy_window();
  eng::process_store_cfg("/config.cfg");
}

// --- module entry
// -------------------------------------------------------------------------------------

void set_default_controls(void (*apply)()) { default_controls = apply; }

int game_start(cmd_t* table, int count) {
  commands = table;
  // A null table or a negative count becomes 0, so the registration loop in startup never touches
  // a missing row.
  command_count = table && count > 0 ? count : 0;
  void* memory = eng::mem_sys_alloc(sizeof(game_proc_t));
  if (!memory) {
    logger.error("game process could not be allocated");
    return 0;
  }
  auto* game = new (memory) game_proc_t;
  // The process is added to the engine before startup runs, so the first command already finds it
  // in place. The result is 0 on a failed allocation, otherwise that of the first command.
  eng::process_add(game, 0, -1, 0);
  report_source_set(session_report);
  return game->startup();
}

void game_teardown() {
  report_source_set(nullptr);  // the module's code goes with its unload
  if (game_proc_t* game = game_proc()) game->teardown();
}

bool game_gfx_mode_init() { return game_proc() && game_proc()->gfx_mode_init(); }
void game_gfx_mode_shutdown() {
  if (game_proc()) game_proc()->gfx_mode_shutdown();
}
int game_gfx_caps_store(gfx_device_t* device) {
  return game_proc() ? game_proc()->store_gfx_caps(device) : -1;
}
// Without a game process `out` is left untouched, so the caller should fill it beforehand.
void game_view_get(gfx_view_t& out) {
  if (game_proc()) game_proc()->get_view(out);
}
void game_view_set(const gfx_view_t& view) {
  if (game_proc()) game_proc()->set_view(view);
}

namespace {
// Kept outside the game process, so the distance can be set and read when no game exists.
float far_view_distance = default_view_distance;
}  // namespace

float view_distance() { return far_view_distance; }
void set_view_distance(float cm) { far_view_distance = cm; }
