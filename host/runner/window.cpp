#include "host/runner/window.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "engine/gfx.h"
#include "engine/ui.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/shared/ui_win_host.h"

#ifdef HOST_HAVE_SDL
#include <SDL.h>
#endif

namespace runner {

int parse_window_option(int argc, char** argv, int& i, window_options& o) {
  if (std::strcmp(argv[i], "--window-copy") == 0) {
    o.copy = true;
    return 1;
  }
  if (std::strcmp(argv[i], "--window") != 0) return 0;
  o.open = true;
  // An optional size WxH follows.
  if (i + 1 >= argc || argv[i + 1][0] < '0' || argv[i + 1][0] > '9') return 1;
  const char* text = argv[++i];
  char* end = nullptr;
  errno = 0;
  const long w = std::strtol(text, &end, 10);
  long h = 0;
  bool good = errno == 0 && *end == 'x';
  if (good) {
    const char* rest = end + 1;
    h = std::strtol(rest, &end, 10);
    good = errno == 0 && end != rest && *end == '\0';
  }
  if (!good || w < 160 || h < 120 || w > 16384 || h > 16384) {
    std::fprintf(stderr, "gamehost: --window takes a size WxH (160x120 or more), not \"%s\"\n",
                 text);
    return -1;
  }
  o.width = static_cast<int>(w);
  o.height = static_cast<int>(h);
  return 1;
}

void window_usage(FILE* out) {
  std::fprintf(out,
               "  --window [WxH]    play in a window (a size fitted to the graphics mode unless\n"
               "                    given; the modes are the display's): the world steps by --dt\n"
               "                    as real time passes and frames show at the display's rate,\n"
               "                    drawn at the window's size; the keyboard, mouse and\n"
               "                    joysticks play, sound goes to the sound device; closing the\n"
               "                    window quits; exit status 3 when no window can be opened\n"
               "  --window-copy     the window's frames drawn off screen at the mode's size, read\n"
               "                    back and copied into the window, one step a frame paced to\n"
               "                    --dt (the first window sessions' way, for comparisons)\n");
}

int step_clock::advance(double elapsed, double dt) {
  if (!(dt > 0.0)) return 0;
  if (elapsed > 0.0) behind += elapsed;
  const double due = std::floor(behind / dt);
  if (due > most) {
    behind = 0.0;
    return most;
  }
  behind -= due * dt;
  // What rounding leaves a hair below zero is no debt.
  if (behind < 0.0) behind = 0.0;
  return static_cast<int>(due);
}

#ifdef HOST_HAVE_SDL
namespace {

// DirectInput scan codes of SDL's (USB) scan codes; 0 for keys the game has no code for.
int scan_code_of(SDL_Scancode sc) {
  static const std::map<int, int> table = {
      {SDL_SCANCODE_ESCAPE, 1},
      {SDL_SCANCODE_1, 2},
      {SDL_SCANCODE_2, 3},
      {SDL_SCANCODE_3, 4},
      {SDL_SCANCODE_4, 5},
      {SDL_SCANCODE_5, 6},
      {SDL_SCANCODE_6, 7},
      {SDL_SCANCODE_7, 8},
      {SDL_SCANCODE_8, 9},
      {SDL_SCANCODE_9, 10},
      {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_MINUS, 12},
      {SDL_SCANCODE_EQUALS, 13},
      {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_TAB, 15},
      {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_W, 17},
      {SDL_SCANCODE_E, 18},
      {SDL_SCANCODE_R, 19},
      {SDL_SCANCODE_T, 20},
      {SDL_SCANCODE_Y, 21},
      {SDL_SCANCODE_U, 22},
      {SDL_SCANCODE_I, 23},
      {SDL_SCANCODE_O, 24},
      {SDL_SCANCODE_P, 25},
      {SDL_SCANCODE_LEFTBRACKET, 26},
      {SDL_SCANCODE_RIGHTBRACKET, 27},
      {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_LCTRL, 29},
      {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_S, 31},
      {SDL_SCANCODE_D, 32},
      {SDL_SCANCODE_F, 33},
      {SDL_SCANCODE_G, 34},
      {SDL_SCANCODE_H, 35},
      {SDL_SCANCODE_J, 36},
      {SDL_SCANCODE_K, 37},
      {SDL_SCANCODE_L, 38},
      {SDL_SCANCODE_SEMICOLON, 39},
      {SDL_SCANCODE_APOSTROPHE, 40},
      {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_BACKSLASH, 43},
      {SDL_SCANCODE_NONUSHASH, 43},
      {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_X, 45},
      {SDL_SCANCODE_C, 46},
      {SDL_SCANCODE_V, 47},
      {SDL_SCANCODE_B, 48},
      {SDL_SCANCODE_N, 49},
      {SDL_SCANCODE_M, 50},
      {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_PERIOD, 52},
      {SDL_SCANCODE_SLASH, 53},
      {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_CAPSLOCK, 58},
      {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F2, 60},
      {SDL_SCANCODE_F3, 61},
      {SDL_SCANCODE_F4, 62},
      {SDL_SCANCODE_F5, 63},
      {SDL_SCANCODE_F6, 64},
      {SDL_SCANCODE_F7, 65},
      {SDL_SCANCODE_F8, 66},
      {SDL_SCANCODE_F9, 67},
      {SDL_SCANCODE_F10, 68},
      {SDL_SCANCODE_NUMLOCKCLEAR, 69},
      {SDL_SCANCODE_SCROLLLOCK, 70},
      {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_KP_8, 72},
      {SDL_SCANCODE_KP_9, 73},
      {SDL_SCANCODE_KP_MINUS, 74},
      {SDL_SCANCODE_KP_4, 75},
      {SDL_SCANCODE_KP_5, 76},
      {SDL_SCANCODE_KP_6, 77},
      {SDL_SCANCODE_KP_PLUS, 78},
      {SDL_SCANCODE_KP_1, 79},
      {SDL_SCANCODE_KP_2, 80},
      {SDL_SCANCODE_KP_3, 81},
      {SDL_SCANCODE_KP_0, 82},
      {SDL_SCANCODE_KP_PERIOD, 83},
      {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_HOME, 199},
      {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_PAGEUP, 201},
      {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_PAGEDOWN, 209},
      {SDL_SCANCODE_INSERT, 210},
      {SDL_SCANCODE_DELETE, 211},
  };
  auto it = table.find(sc);
  return it == table.end() ? 0 : it->second;
}

uint8_t modifiers_of(Uint16 mod) {
  uint8_t m = 0;
  if (mod & KMOD_LSHIFT) m |= ui_mod_lshift;
  if (mod & KMOD_RSHIFT) m |= ui_mod_rshift;
  if (mod & KMOD_LALT) m |= ui_mod_lalt;
  if (mod & KMOD_RALT) m |= ui_mod_ralt;
  if (mod & KMOD_LCTRL) m |= ui_mod_lctrl;
  if (mod & KMOD_RCTRL) m |= ui_mod_rctrl;
  return m;
}

// The first character of UTF-8 text when it is one of Latin-1 (the game's characters), else 0.
uint8_t latin1_of(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] < 0x80) return p[0];
  if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
    const unsigned code = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return code < 256 ? static_cast<uint8_t>(code) : 0;
  }
  return 0;
}

// Joystick buttons beyond the hats' are dropped; hat h's four directions (up, right, down, left)
// are the buttons 24 + 4h .. 27 + 4h of the first two hats.
constexpr int joy_plain_buttons = 24;
constexpr int joy_hats = 2;

struct joystick_slot {
  SDL_Joystick* handle = nullptr;
  SDL_JoystickID id = -1;
  uint8_t hats[joy_hats] = {};
};

struct window_state {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool copy = false;  // the copy path
  bool sized_by_user = false;
  bool quit_sent = false;
  float pointer_x = 400.0f, pointer_y = 300.0f;  // reference units
  uint32_t buttons = 0;
  std::map<uint16_t, uint8_t> key_chars;  // character each held key went down with
  // Releases held over to the next frame: a key (or joystick button) let go in the frame it went
  // down still counts as pressed for that one frame, or the game, which reads its impulse once a
  // frame, would never see it.
  std::vector<host::input_event_t> deferred;
  joystick_slot joysticks[host::inp_joy_max];
  // Pacing.
  std::chrono::steady_clock::time_point deadline{};  // pace(): when the next frame starts
  bool paced = false;
  bool stepping = false;                         // the step clock started
  std::chrono::steady_clock::time_point last{};  // when the steps due were last counted
  step_clock steps;
  bool drawn = false;     // a frame was drawn since the last present
  int swap_interval = 0;  // as last set
  std::chrono::steady_clock::time_point work_start{};
  window_stats_t stats;
  bool shown_any = false;
  std::chrono::steady_clock::time_point first_frame{};  // when the first frame was shown
  SDL_AudioDeviceID audio = 0;
  bool audio_tried = false;
};

window_state& state() {
  static window_state s;
  return s;
}

// The room the window may take: the display's usable bounds (its whole size where they are not
// known).
void display_room(int& width, int& height) {
  window_state& s = state();
  const int display = s.window ? std::max(0, SDL_GetWindowDisplayIndex(s.window)) : 0;
  SDL_Rect usable{};
  SDL_DisplayMode desktop{};
  if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    width = usable.w, height = usable.h;
  } else if (SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w > 0) {
    width = desktop.w, height = desktop.h;
  } else {
    width = height = 0;
  }
}

// The window's size for a mode: the mode's aspect, at least 800 x 600 (a smaller mode is drawn
// larger) and no larger than the display's room.
void window_size_for(int mode_w, int mode_h, int& width, int& height) {
  double w = mode_w, h = mode_h;
  if (w <= 0 || h <= 0) w = 800, h = 600;
  const double grow = std::max(800.0 / w, 600.0 / h);
  if (grow > 1.0) w *= grow, h *= grow;
  int room_w = 0, room_h = 0;
  display_room(room_w, room_h);
  if (room_w > 0 && room_h > 0) {
    const double shrink = std::min(room_w / w, room_h / h);
    if (shrink < 1.0) w *= shrink, h *= shrink;
  }
  width = std::max(160, static_cast<int>(std::lround(w)));
  height = std::max(120, static_cast<int>(std::lround(h)));
}

// The graphics modes are the display's sizes, and the usual 640 x 480, 800 x 600 and 1024 x 768
// where they fit the display, each at 16 and 32 bits. Without any (a display that lists none) the
// host's list stays.
void list_display_modes() {
  std::vector<std::pair<int, int>> sizes;
  int refresh = 0;
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w < 640 || m.h < 480) continue;
    sizes.emplace_back(m.w, m.h);
    refresh = std::max(refresh, m.refresh_rate);
  }
  if (sizes.empty()) return;
  const auto largest = *std::max_element(sizes.begin(), sizes.end());
  for (auto usual : {std::pair{640, 480}, {800, 600}, {1024, 768}})
    if (usual.first <= largest.first && usual.second <= largest.second) sizes.push_back(usual);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  host::gfx_clear_modes();
  for (int bits : {16, 32})
    for (const auto& [w, h] : sizes) host::gfx_add_mode(w, h, bits, refresh > 0 ? refresh : 60);
}

// A mode set by the game: the window takes a size fitted to it (unless --window gave one) or the
// full screen.
void follow_mode(const gfx_mode_t& mode) {
  window_state& s = state();
  if (!s.window) return;
  SDL_SetWindowFullscreen(s.window, mode.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (mode.fullscreen || s.sized_by_user) return;
  int w = 0, h = 0;
  if (s.copy) {
    w = mode.width, h = mode.height;
  } else {
    window_size_for(mode.width, mode.height, w, h);
  }
  SDL_SetWindowSize(s.window, w, h);
}

// A window position (points) in the UI's reference units (y up), through the picture's place in
// the window; clamped to the picture.
void to_reference(int wx, int wy, float& x, float& y) {
  window_state& s = state();
  if (!s.window) return;
  int ww = 0, wh = 0, sw = 0, sh = 0, rw = 800, rh = 600;
  SDL_GetWindowSize(s.window, &ww, &wh);
  gfx_get_params(&sw, &sh, nullptr);
  ui_get_reference_mode(&rw, &rh);
  const host::fit_rect_t r = host::fit_picture(sw, sh, ww, wh);
  if (r.width <= 0 || r.height <= 0) return;
  const float fx = std::fmin(std::fmax(static_cast<float>(wx - r.x) / r.width, 0.0f), 1.0f);
  const float fy = std::fmin(std::fmax(static_cast<float>(wy - r.y) / r.height, 0.0f), 1.0f);
  x = fx * static_cast<float>(rw);
  y = (1.0f - fy) * static_cast<float>(rh);
}

uint32_t button_bit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return ui_mouse_left;
    case SDL_BUTTON_RIGHT:
      return ui_mouse_right;
    case SDL_BUTTON_MIDDLE:
      return ui_mouse_middle;
    default:
      return 0;
  }
}

int slot_of(SDL_JoystickID id) {
  for (int i = 0; i < host::inp_joy_max; ++i)
    if (state().joysticks[i].handle && state().joysticks[i].id == id) return i;
  return -1;
}

host::input_event_t joystick_event(long frame, int slot, host::input_event_t::joy_t what) {
  host::input_event_t e;
  e.frame = frame;
  e.kind = host::input_event_t::kind_t::joystick;
  e.joystick = slot;
  e.joy = what;
  return e;
}

void joystick_added(long frame, int device, std::vector<host::input_event_t>& out) {
  window_state& s = state();
  int slot = -1;
  for (int i = 0; i < host::inp_joy_max && slot < 0; ++i)
    if (!s.joysticks[i].handle) slot = i;
  if (slot < 0) return;
  SDL_Joystick* j = SDL_JoystickOpen(device);
  if (!j) return;
  s.joysticks[slot] = joystick_slot{j, SDL_JoystickInstanceID(j), {}};
  host::input_event_t e = joystick_event(frame, slot, host::input_event_t::joy_t::attach);
  const char* name = SDL_JoystickName(j);
  // A name in a timeline line: no line breaks, no comment sign, never empty.
  for (const char* p = name ? name : ""; *p; ++p)
    e.name += (*p == '\n' || *p == '\r' || *p == '#') ? ' ' : *p;
  if (e.name.find_first_not_of(' ') == std::string::npos) e.name = "joystick";
  out.push_back(e);
}

host::input_event_t joystick_button(long frame, int slot, int button, bool down) {
  host::input_event_t e = joystick_event(frame, slot, host::input_event_t::joy_t::button);
  e.number = button;
  e.down = down;
  return e;
}

}  // namespace

bool window_open(const window_options& o) {
  window_state& s = state();
  // The desktop bus SDL talks to is let go at SDL_Quit, so that nothing of it outlives the run.
  SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
    std::fprintf(stderr, "gamehost: no window: %s\n", SDL_GetError());
    return false;
  }
  // Without a desktop SDL may fall back to drivers that show nothing to anyone (offscreen, a
  // console framebuffer); those count as no window unless SDL_VIDEODRIVER asked for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool desktop =
      driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  if (!desktop && !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "gamehost: no window: no desktop to show it on (video driver %s)\n",
                 driver ? driver : "none");
    SDL_Quit();
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  s.copy = o.copy;
  s.sized_by_user = o.width > 0;
  int w = o.width, h = o.height;
  if (!s.sized_by_user) {
    if (s.copy)
      w = 640, h = 480;
    else
      window_size_for(800, 600, w, h);
  }
  s.window = SDL_CreateWindow("Varnok", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!s.window) {
    std::fprintf(stderr, "gamehost: no window: %s\n", SDL_GetError());
    SDL_Quit();
    return false;
  }
  s.context = SDL_GL_CreateContext(s.window);
  if (!s.context || SDL_GL_MakeCurrent(s.window, s.context) != 0) {
    std::fprintf(stderr, "gamehost: the window has no OpenGL context: %s\n", SDL_GetError());
    window_close();
    return false;
  }
  // The copy path paces its frames itself; the direct path follows the options (vsync where the
  // display gives it, window_present).
  SDL_GL_SetSwapInterval(0);
  if (!host::gl_use_current_context(s.copy ? host::window_path::copy : host::window_path::direct)) {
    std::fprintf(stderr, "gamehost: the window's OpenGL context cannot draw the game\n");
    window_close();
    return false;
  }
  list_display_modes();
  host::gfx_set_mode_listener(follow_mode);
  SDL_StartTextInput();
  return true;
}

bool window_is_open() { return state().window != nullptr; }

void window_poll(long frame, std::vector<host::input_event_t>& out) {
  if (state().window) input_poll(frame, out);
}

void input_poll(long frame, std::vector<host::input_event_t>& out) {
  window_state& s = state();
  // Whether a key or joystick button went down in the events no step has taken yet: `out` keeps
  // them across the frames that ran no step, and a press let go within them must reach the game
  // as a press first, so its release waits for the next step.
  auto went_down = [&out](const host::input_event_t& up) {
    for (size_t i = 0; i < out.size(); ++i) {
      const host::input_event_t& e = out[i];
      if (e.kind == up.kind && e.down && e.scan == up.scan && e.joystick == up.joystick &&
          e.number == up.number &&
          (e.kind == host::input_event_t::kind_t::key ||
           e.joy == host::input_event_t::joy_t::button))
        return true;
    }
    return false;
  };
  std::vector<host::input_event_t> waiting;
  waiting.swap(s.deferred);
  for (host::input_event_t e : waiting) {
    e.frame = frame;
    if (!e.down && went_down(e))
      s.deferred.push_back(e);
    else
      out.push_back(e);
  }
  bool moved = false;
  float motion_x = 0.0f, motion_y = 0.0f;
  std::map<std::pair<int, int>, float> axes;  // (slot, axis): the frame's last value
  long last_key_down = -1;                    // index in `out` of the key-down event just read
  auto button = [&](const host::input_event_t& e) {
    if (!e.down && went_down(e))
      s.deferred.push_back(e);
    else
      out.push_back(e);
  };
  SDL_Event ev;
  auto mouse_line = [&](uint8_t modifiers) {
    host::input_event_t e;
    e.frame = frame;
    e.kind = host::input_event_t::kind_t::mouse;
    e.x = s.pointer_x;
    e.y = s.pointer_y;
    e.buttons = s.buttons;
    e.modifiers = modifiers;
    out.push_back(e);
  };
  while (SDL_PollEvent(&ev)) {
    if (ev.type != SDL_TEXTINPUT) last_key_down = -1;
    switch (ev.type) {
      case SDL_QUIT:
        if (!s.quit_sent) {
          s.quit_sent = true;
          host::input_event_t e;
          e.frame = frame;
          e.kind = host::input_event_t::kind_t::exec;
          e.command = "quit";
          out.push_back(e);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = ev.type == SDL_KEYDOWN;
        if (down && ev.key.repeat) break;  // a held key is one press, as in a timeline
        const int scan = scan_code_of(ev.key.keysym.scancode);
        if (scan == 0) break;
        host::input_event_t e;
        e.frame = frame;
        e.kind = host::input_event_t::kind_t::key;
        e.scan = static_cast<uint16_t>(scan);
        e.down = down;
        e.modifiers = modifiers_of(ev.key.keysym.mod);
        if (down) {
          s.key_chars[e.scan] = 0;
        } else if (auto it = s.key_chars.find(e.scan); it != s.key_chars.end()) {
          e.character = it->second;
          s.key_chars.erase(it);
        }
        if (!down && went_down(e)) {
          s.deferred.push_back(e);
          break;
        }
        out.push_back(e);
        if (down) last_key_down = static_cast<long>(out.size()) - 1;
        break;
      }
      case SDL_TEXTINPUT:
        // The text a key typed follows its key-down event: the character joins that event.
        if (last_key_down >= 0) {
          host::input_event_t& key = out[static_cast<size_t>(last_key_down)];
          key.character = latin1_of(ev.text.text);
          s.key_chars[key.scan] = key.character;
        }
        last_key_down = -1;
        break;
      case SDL_MOUSEMOTION:
        to_reference(ev.motion.x, ev.motion.y, s.pointer_x, s.pointer_y);
        motion_x += static_cast<float>(ev.motion.xrel);
        motion_y -= static_cast<float>(ev.motion.yrel);
        moved = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const uint32_t bit = button_bit(ev.button.button);
        if (!bit) break;
        to_reference(ev.button.x, ev.button.y, s.pointer_x, s.pointer_y);
        if (ev.type == SDL_MOUSEBUTTONDOWN)
          s.buttons |= bit;
        else
          s.buttons &= ~bit;
        mouse_line(modifiers_of(static_cast<Uint16>(SDL_GetModState())));
        moved = false;
        break;
      }
      case SDL_MOUSEWHEEL: {
        const float notches = static_cast<float>(
            ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y);
        if (notches == 0.0f) break;
        host::input_event_t e;
        e.frame = frame;
        e.kind = host::input_event_t::kind_t::wheel;
        e.value = notches;
        out.push_back(e);
        break;
      }
      case SDL_JOYDEVICEADDED:
        joystick_added(frame, ev.jdevice.which, out);
        break;
      case SDL_JOYDEVICEREMOVED:
        if (const int slot = slot_of(ev.jdevice.which); slot >= 0) {
          SDL_JoystickClose(s.joysticks[slot].handle);
          s.joysticks[slot] = joystick_slot{};
          // Axes moved on the way out (SDL centres them) belong to a joystick that is gone.
          std::erase_if(axes, [slot](const auto& a) { return a.first.first == slot; });
          out.push_back(joystick_event(frame, slot, host::input_event_t::joy_t::detach));
        }
        break;
      case SDL_JOYAXISMOTION:
        if (const int slot = slot_of(ev.jaxis.which); slot >= 0 && ev.jaxis.axis < 16)
          axes[{slot, ev.jaxis.axis}] =
              std::fmax(-1.0f, static_cast<float>(ev.jaxis.value) / 32767.0f);
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        if (const int slot = slot_of(ev.jbutton.which);
            slot >= 0 && ev.jbutton.button < joy_plain_buttons)
          button(joystick_button(frame, slot, ev.jbutton.button, ev.type == SDL_JOYBUTTONDOWN));
        break;
      case SDL_JOYHATMOTION:
        if (const int slot = slot_of(ev.jhat.which); slot >= 0 && ev.jhat.hat < joy_hats) {
          uint8_t& was = s.joysticks[slot].hats[ev.jhat.hat];
          static const uint8_t directions[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN,
                                                SDL_HAT_LEFT};
          for (int d = 0; d < 4; ++d)
            if ((was ^ ev.jhat.value) & directions[d])
              button(joystick_button(frame, slot, joy_plain_buttons + 4 * ev.jhat.hat + d,
                                     ev.jhat.value & directions[d]));
          was = ev.jhat.value;
        }
        break;
      default:
        break;
    }
  }
  if (moved) mouse_line(modifiers_of(static_cast<Uint16>(SDL_GetModState())));
  if (motion_x != 0.0f || motion_y != 0.0f) {
    host::input_event_t e;
    e.frame = frame;
    e.kind = host::input_event_t::kind_t::motion;
    e.x = motion_x;
    e.y = motion_y;
    out.push_back(e);
  }
  for (const auto& [key, value] : axes) {
    host::input_event_t e = joystick_event(frame, key.first, host::input_event_t::joy_t::axis);
    e.number = key.second;
    e.value = value;
    out.push_back(e);
  }
}

namespace {
using pace_clock = std::chrono::steady_clock;

double seconds_between(pace_clock::time_point a, pace_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Paced to `dt`: waits until `dt` seconds passed since the last call (the copy path's frames and
// the frames of a dialog a person answers).
void pace(window_state& s, double dt) {
  const auto step =
      std::chrono::duration_cast<pace_clock::duration>(std::chrono::duration<double>(dt));
  const auto now = pace_clock::now();
  // A frame that took longer than a few steps starts the pacing anew instead of racing to catch up.
  if (!s.paced || now > s.deadline + 4 * step) s.deadline = now;
  s.paced = true;
  s.deadline += step;
  std::this_thread::sleep_until(s.deadline);
}

// The desktop's cursor shows while the game shows its pointer (menus, the notebook) and hides
// over the driving, where the mouse turns the camera.
void follow_pointer() {
  const int cursor = host::pointer_shown() >= 0 ? SDL_ENABLE : SDL_DISABLE;
  if (SDL_ShowCursor(SDL_QUERY) != cursor) SDL_ShowCursor(cursor);
}

// A frame's work ends once it is shown. The first frame shown starts the clocks: its drawing
// waits for the rasteriser to compile what it draws with, which the game's time does not make up
// for afterwards, and the figures count from it.
void frame_shown(window_state& s, int steps) {
  const auto now = pace_clock::now();
  if (!s.shown_any) {
    s.shown_any = true;
    s.first_frame = now;
    s.last = now;
    return;
  }
  ++s.stats.frames;
  s.stats.steps += steps;
  s.stats.work_ms.push_back(seconds_between(s.work_start, now) * 1000.0);
  s.stats.seconds = seconds_between(s.first_frame, now);
}

int steps_this_frame = 0;

}  // namespace

int window_steps_due(double dt) {
  window_state& s = state();
  if (!s.window) return 1;
  const auto now = pace_clock::now();
  s.work_start = now;
  if (s.copy) {
    steps_this_frame = 1;
    return 1;
  }
  if (!s.stepping) {
    s.stepping = true;
    s.last = now;
    s.steps.behind = dt;  // the first frame steps at once
  }
  steps_this_frame = s.steps.advance(seconds_between(s.last, now), dt);
  s.last = now;
  return steps_this_frame;
}

void window_draw_next() {
  window_state& s = state();
  if (!s.window) return;
  if (s.copy) {
    // Every frame is read back, as the first window sessions did.
    host::request_picture();
    return;
  }
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(s.window, &w, &h);
  host::gfx_set_drawn_size(w, h);
  host::request_window_frame();
  s.drawn = true;
}

void window_present(double dt) {
  window_state& s = state();
  if (!s.window) return;
  follow_pointer();
  if (s.copy) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    if (host::gl_present(w, h)) SDL_GL_SwapWindow(s.window);
    frame_shown(s, steps_this_frame);
    pace(s, dt);
    return;
  }
  // No step ran: the window shows the last frame again (the back buffer is not kept by a swap);
  // with none to show yet, nothing happens until the next step is due.
  if (!s.drawn && !host::gl_redraw()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, dt - s.steps.behind)));
    return;
  }
  s.drawn = false;
  const int interval = host::gfx_vsync_wanted() ? 1 : 0;
  if (interval != s.swap_interval) {
    s.swap_interval = interval;
    // A display without vsync refuses it: frames then show as they are drawn.
    SDL_GL_SetSwapInterval(interval);
  }
  SDL_GL_SwapWindow(s.window);
  frame_shown(s, steps_this_frame);
}

const window_stats_t& window_stats() { return state().stats; }

void window_show_picture(const host::texture_image& picture, double dt) {
  window_state& s = state();
  if (!s.window) return;
  if (SDL_ShowCursor(SDL_QUERY) != SDL_ENABLE) SDL_ShowCursor(SDL_ENABLE);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(s.window, &w, &h);
  if (host::gl_show_picture(picture, w, h)) SDL_GL_SwapWindow(s.window);
  pace(s, dt);
  // The world waits while the dialog is open: its time is not stepped afterwards.
  s.last = pace_clock::now();
}

void window_queue_audio(const std::vector<int16_t>& frames, int rate) {
  window_state& s = state();
  if (!s.audio_tried) {
    s.audio_tried = true;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
      s.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s.audio) {
      host::log(host::channel::warning, "sound: no sound device (%s); nothing is heard",
                SDL_GetError());
      return;
    }
    // A little silence ahead keeps the device fed while frames vary in length.
    const std::vector<int16_t> lead(static_cast<size_t>(rate / 20) * 2, 0);
    SDL_QueueAudio(s.audio, lead.data(), static_cast<Uint32>(lead.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(s.audio, 0);
  }
  if (!s.audio || frames.empty()) return;
  // Never more than a quarter of a second behind: a stalled device drops what it cannot play.
  if (SDL_GetQueuedAudioSize(s.audio) > static_cast<Uint32>(rate) * 4 / 4) return;
  SDL_QueueAudio(s.audio, frames.data(), static_cast<Uint32>(frames.size() * sizeof(int16_t)));
}

void window_close() {
  window_state& s = state();
  if (!s.window) return;
  host::gfx_set_mode_listener(nullptr);
  if (s.audio) SDL_CloseAudioDevice(s.audio);
  for (joystick_slot& j : s.joysticks)
    if (j.handle) SDL_JoystickClose(j.handle);
  if (s.context) SDL_GL_DeleteContext(s.context);
  if (s.window) SDL_DestroyWindow(s.window);
  s = window_state{};
  SDL_Quit();
}

#else

bool window_open(const window_options&) {
  std::fprintf(stderr, "gamehost: built without SDL2 (libsdl2-dev): no window\n");
  return false;
}
bool window_is_open() { return false; }
void window_poll(long, std::vector<host::input_event_t>&) {}
void input_poll(long, std::vector<host::input_event_t>&) {}
int window_steps_due(double) { return 1; }
void window_draw_next() {}
void window_present(double) {}
const window_stats_t& window_stats() {
  static window_stats_t none;
  return none;
}
void window_show_picture(const host::texture_image&, double) {}
void window_queue_audio(const std::vector<int16_t>&, int) {}
void window_close() {}

#endif

}  // namespace runner
