// The shared def pool, the loading screen, screenshots, the details level and the documents
// folder.
#include <cstdio>
#include <cstring>
#include <new>

#include <win32.h>

#include "engine/def.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/png.h"
#include "engine/snd.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/frame_local.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "frame/shell.h"

namespace {
constexpr eng::log_t loading_screen_log{"loading screen"};
constexpr eng::log_t shell_log{"shell"};

constexpr int win32_max_path = 260;
constexpr int screenshot_slots = 100000;

int shell_count = 0;
def_pool_t* shared_pool = nullptr;

struct loading_screen_t {
  c_item_t* window = nullptr;
  int steps = 1;
  int counter = -1;
  float step_size = 1.0f;
  float bar = 0.0f;
};
loading_screen_t splash;

int details = 1;

// Entity handlers under way inside the frame loop (splash_frame_loop_begin).
int frame_loop_depth = 0;

// One UI frame while the loading screen is up and the frame loop is not running. From inside the
// frame loop the game process draws the frame (and clears it in the session's colour): a second
// frame of ours would be drawn and cleared black every game frame.
void render_ui_frame() {
  if (frame_loop_depth > 0) return;
  eng::gfx_begin_frame();
  ui_process();
  eng::gfx_end_frame();
  eng::gfx_swap_clear(-1, 0);
  eng::gfx_swapbuffers();
}

// Runs fn on the entity of a component of the loading screen's window.
template <typename F>
void with_splash_component(int id, F fn) {
  auto* window = static_cast<ui_group_t*>(citem_acquire(splash.window));
  if (!window) return;
  if (c_item_t* component = find_component(window, id, true)) {
    if (auto* view = static_cast<entity_t*>(citem_acquire(component))) {
      fn(view);
      citem_release(component);
    }
  }
  citem_release(splash.window);
}

void set_bar(float value) {
  splash.bar = value;
  with_splash_component(110, [value](entity_t* view) {
    if (auto* bar = neighbour_as<progress_services_t>(view))
      bar->set_value(value);
    else
      loading_screen_log.error("component 110 is no progress bar");
  });
}

}  // namespace

void screenshot_write(gfx_image_t* image) {
  if (!image || !image->pixels) {
    shell_log.error("screenshot: the capture gave no image");
    return;
  }
  char name[256];
  int file = -1;
  for (int i = 0; i < screenshot_slots && file < 0; ++i) {
    std::snprintf(name, sizeof name, "/screenshots/vk_%05d.png", i);
    file = eng::vfs_open(name, vfs_o_wronly | vfs_o_creat | vfs_o_trunc | vfs_o_excl, 438);
  }
  if (file < 0) {
    shell_log.error("screenshot directory full!");
    return;
  }
  png_conv_struct_t conv{};
  conv.width = image->width;
  conv.height = image->height;
  conv.format = 1;
  conv.depth = 8;
  const int written = png_compress(&conv, eng::vfs_write, file, image->pixels);
  eng::vfs_close(file);
  if (written >= 0) {
    shell_log.message("screen shot: %s", name);
  } else {
    // A cut-short file is no picture: take it away rather than leave it for a viewer to trip on.
    eng::vfs_unlink(name);
    shell_log.error("screen shot %s could not be written and was removed", name);
  }
}

// --- shared def pool
// ---------------------------------------------------------------------------------

void shell_start() {
  if (shell_count++ == 0) {
    shared_pool = new (std::nothrow) def_pool_t("");
    if (!shared_pool) shell_log.error("shared def pool could not be allocated");
  }
}

void shell_stop() {
  if (splash.window) {
    ui_set_splash(nullptr);
    ui_wremove(splash.window);
    splash.window = nullptr;
  }
  if (shell_count <= 0) return;
  if (--shell_count == 0) {
    delete shared_pool;
    shared_pool = nullptr;
  }
}

def_pool_t* shell_def_pool() { return shared_pool; }

// --- loading screen ------------------------------------------------------------------------------

void splash_open(int steps) {
  eng::snd_disable_tag(snd_tag_game);
  eng::snd_set_current_tag(snd_tag_menu);
  eng::snd_enable_tag(snd_tag_menu, 0);
  // At least one step: the step size is its reciprocal.
  splash.steps = steps > 0 ? steps : 1;
  splash.counter = -1;
  splash.step_size = 1.0f / static_cast<float>(splash.steps);
  if (splash.window) return;
  splash.window = ui_winsert("splash", "start", 0, "/ui/splash.esc", true);
  if (!splash.window) return;
  ui_set_splash(splash.window);
  loading_screen_message("@@ui_starting@@");
  render_ui_frame();
}

void splash_close() {
  eng::snd_disable_tag(snd_tag_menu);
  eng::snd_set_current_tag(snd_tag_game);
  eng::snd_enable_tag(snd_tag_game, 0);
  if (!splash.window) return;
  ui_set_splash(nullptr);
  ui_wremove(splash.window);
  splash.window = nullptr;
  splash.bar = 0.0f;
}

bool splash_is_open() { return splash.window != nullptr; }

void splash_frame_loop_begin() { ++frame_loop_depth; }

void splash_frame_loop_end() {
  if (frame_loop_depth > 0) --frame_loop_depth;
}

float splash_bar_value() { return splash.window ? splash.bar : 0.0f; }

void loading_screen_message(const char* text) {
  if (!splash.window) return;
  with_splash_component(100,
                        [text](entity_t* view) { evalue_set(view, "value", text ? text : ""); });
  ++splash.counter;
  set_bar(static_cast<float>(splash.counter) / static_cast<float>(splash.steps));
  render_ui_frame();
}

void loading_screen_progress(float done, float total) {
  if (!splash.window) return;
  const float inside = total != 0.0f ? done * splash.step_size / total : 0.0f;
  set_bar(inside + static_cast<float>(splash.counter) / static_cast<float>(splash.steps));
  render_ui_frame();
}

// --- screenshots, details, keys, folders
// ----------------------------------------------------------

void screenshot_request() { eng::gfx_screen_capture(screenshot_write); }

bool g_details_changed(cvar_t*, const char* value) {
  details = v_atoi(value);
  return true;
}

int details_level() { return details; }

bool documents_get_path(char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  char path[win32_max_path + 1] = {};
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, 1)) return false;
  v_dos2unix_path(path);
  if (std::strlen(path) >= static_cast<size_t>(size)) return false;
  std::snprintf(buffer, size, "%s", path);
  return true;
}
