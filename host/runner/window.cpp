#include "host/runner/window.h"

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
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/shared/ui_win_host.h"

#ifdef HOST_HAVE_SDL
#include <SDL.h>
#endif

namespace runner {

int parse_window_option(int argc, char** argv, int& i, window_options& o) {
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
               "  --window [WxH]    play in a window (the graphics mode's size unless given):\n"
               "                    frames are paced to real time, the keyboard, mouse and\n"
               "                    joysticks play, sound goes to the sound device; closing the\n"
               "                    window quits; exit status 3 when no window can be opened\n");
}

#ifdef HOST_HAVE_SDL
namespace {

// DirectInput scan codes of SDL's (USB) scan codes; 0 for keys the game has no code for.
int scan_code_of(SDL_Scancode sc) {
  static const std::map<int, int> table = {
      {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_1, 2},
      {SDL_SCANCODE_2, 3},             {SDL_SCANCODE_3, 4},
      {SDL_SCANCODE_4, 5},             {SDL_SCANCODE_5, 6},
      {SDL_SCANCODE_6, 7},             {SDL_SCANCODE_7, 8},
      {SDL_SCANCODE_8, 9},             {SDL_SCANCODE_9, 10},
      {SDL_SCANCODE_0, 11},            {SDL_SCANCODE_MINUS, 12},
      {SDL_SCANCODE_EQUALS, 13},       {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_TAB, 15},          {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_W, 17},            {SDL_SCANCODE_E, 18},
      {SDL_SCANCODE_R, 19},            {SDL_SCANCODE_T, 20},
      {SDL_SCANCODE_Y, 21},            {SDL_SCANCODE_U, 22},
      {SDL_SCANCODE_I, 23},            {SDL_SCANCODE_O, 24},
      {SDL_SCANCODE_P, 25},            {SDL_SCANCODE_LEFTBRACKET, 26},
      {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_LCTRL, 29},        {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_S, 31},            {SDL_SCANCODE_D, 32},
      {SDL_SCANCODE_F, 33},            {SDL_SCANCODE_G, 34},
      {SDL_SCANCODE_H, 35},            {SDL_SCANCODE_J, 36},
      {SDL_SCANCODE_K, 37},            {SDL_SCANCODE_L, 38},
      {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},
      {SDL_SCANCODE_GRAVE, 41},        {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_BACKSLASH, 43},    {SDL_SCANCODE_NONUSHASH, 43},
      {SDL_SCANCODE_Z, 44},            {SDL_SCANCODE_X, 45},
      {SDL_SCANCODE_C, 46},            {SDL_SCANCODE_V, 47},
      {SDL_SCANCODE_B, 48},            {SDL_SCANCODE_N, 49},
      {SDL_SCANCODE_M, 50},            {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},
      {SDL_SCANCODE_RSHIFT, 54},       {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_LALT, 56},         {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F2, 60},           {SDL_SCANCODE_F3, 61},
      {SDL_SCANCODE_F4, 62},           {SDL_SCANCODE_F5, 63},
      {SDL_SCANCODE_F6, 64},           {SDL_SCANCODE_F7, 65},
      {SDL_SCANCODE_F8, 66},           {SDL_SCANCODE_F9, 67},
      {SDL_SCANCODE_F10, 68},          {SDL_SCANCODE_NUMLOCKCLEAR, 69},
      {SDL_SCANCODE_SCROLLLOCK, 70},   {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_KP_8, 72},         {SDL_SCANCODE_KP_9, 73},
      {SDL_SCANCODE_KP_MINUS, 74},     {SDL_SCANCODE_KP_4, 75},
      {SDL_SCANCODE_KP_5, 76},         {SDL_SCANCODE_KP_6, 77},
      {SDL_SCANCODE_KP_PLUS, 78},      {SDL_SCANCODE_KP_1, 79},
      {SDL_SCANCODE_KP_2, 80},         {SDL_SCANCODE_KP_3, 81},
      {SDL_SCANCODE_KP_0, 82},         {SDL_SCANCODE_KP_PERIOD, 83},
      {SDL_SCANCODE_F11, 87},          {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_KP_ENTER, 156},    {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_KP_DIVIDE, 181},   {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_RALT, 184},        {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_HOME, 199},        {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_PAGEUP, 201},      {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_RIGHT, 205},       {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208},        {SDL_SCANCODE_PAGEDOWN, 209},
      {SDL_SCANCODE_INSERT, 210},      {SDL_SCANCODE_DELETE, 211},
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
  std::chrono::steady_clock::time_point deadline{};
  bool paced = false;
  SDL_AudioDeviceID audio = 0;
  bool audio_tried = false;
};

window_state& state() {
  static window_state s;
  return s;
}

// A mode set by the game: the window takes its size (unless --window gave one) or the full screen.
void follow_mode(const gfx_mode_t& mode) {
  window_state& s = state();
  if (!s.window) return;
  SDL_SetWindowFullscreen(s.window, mode.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!mode.fullscreen && !s.sized_by_user) SDL_SetWindowSize(s.window, mode.width, mode.height);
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
  const bool desktop = driver && (std::strcmp(driver, "x11") == 0 ||
                                  std::strcmp(driver, "wayland") == 0);
  if (!desktop && !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "gamehost: no window: no desktop to show it on (video driver %s)\n",
                 driver ? driver : "none");
    SDL_Quit();
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  s.sized_by_user = o.width > 0;
  const int w = o.width > 0 ? o.width : 640, h = o.height > 0 ? o.height : 480;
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
  SDL_GL_SetSwapInterval(0);  // the runner paces the frames itself
  if (!host::gl_use_current_context()) {
    std::fprintf(stderr, "gamehost: the window's OpenGL context cannot draw the game\n");
    window_close();
    return false;
  }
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
  for (host::input_event_t e : s.deferred) {
    e.frame = frame;
    out.push_back(e);
  }
  s.deferred.clear();
  // Whether a key or joystick button went down in this frame's events.
  auto went_down = [&out, first = out.size()](const host::input_event_t& up) {
    for (size_t i = first; i < out.size(); ++i) {
      const host::input_event_t& e = out[i];
      if (e.kind == up.kind && e.down && e.scan == up.scan && e.joystick == up.joystick &&
          e.number == up.number && (e.kind == host::input_event_t::kind_t::key ||
                                    e.joy == host::input_event_t::joy_t::button))
        return true;
    }
    return false;
  };
  bool moved = false;
  float motion_x = 0.0f, motion_y = 0.0f;
  std::map<std::pair<int, int>, float> axes;  // (slot, axis): the frame's last value
  long last_key_down = -1;  // index in `out` of the key-down event just read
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
        const float notches = static_cast<float>(ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                                     ? -ev.wheel.y
                                                     : ev.wheel.y);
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
// Real-time pacing: waits until `dt` seconds passed since the last call.
void pace(window_state& s, double dt) {
  using clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(dt));
  const auto now = clock::now();
  // A frame that took longer than a few steps starts the pacing anew instead of racing to catch up.
  if (!s.paced || now > s.deadline + 4 * step) s.deadline = now;
  s.paced = true;
  s.deadline += step;
  std::this_thread::sleep_until(s.deadline);
}
}  // namespace

void window_show_picture(const host::texture_image& picture, double dt) {
  window_state& s = state();
  if (!s.window) return;
  if (SDL_ShowCursor(SDL_QUERY) != SDL_ENABLE) SDL_ShowCursor(SDL_ENABLE);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(s.window, &w, &h);
  if (host::gl_show_picture(picture, w, h)) SDL_GL_SwapWindow(s.window);
  pace(s, dt);
}

void window_present_and_pace(double dt) {
  window_state& s = state();
  if (!s.window) return;
  // The desktop's cursor shows while the game shows its pointer (menus, the notebook) and hides
  // over the driving, where the mouse turns the camera.
  const int cursor = host::pointer_shown() >= 0 ? SDL_ENABLE : SDL_DISABLE;
  if (SDL_ShowCursor(SDL_QUERY) != cursor) SDL_ShowCursor(cursor);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(s.window, &w, &h);
  if (host::gl_present(w, h)) SDL_GL_SwapWindow(s.window);
  pace(s, dt);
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
void window_present_and_pace(double) {}
void window_show_picture(const host::texture_image&, double) {}
void window_queue_audio(const std::vector<int16_t>&, int) {}
void window_close() {}

#endif

}  // namespace runner
