// The game window, recorded. Creating a window needs the GUI connection and the window class;
// without them the call fails with an error as a real window system would.
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/wnd_host.h"

namespace host {
namespace {
// Keeps one shared wnd_record that the exported calls change and wnd_state lets others read. Setup
// runs in order: connection, window class, window. Registering or creating answers 0 when the step
// before it is absent.
wnd_record& state() {
  static wnd_record r;
  return r;
}
wnd_record& note(const char* call) {
  // Recorded before the caller checks anything, so failed calls are listed too.
  state().calls.emplace_back(call);
  return state();
}
}  // namespace
const wnd_record& wnd_state() { return state(); }
void wnd_reset() { state() = wnd_record{}; }
}  // namespace host

extern "C" int wnd_init_gui_connection(void) {
  host::note("wnd_init_gui_connection").connected = true;
  return 1;
}

extern "C" int wnd_register_window_class(void* icon) {
  auto& s = host::note("wnd_register_window_class");
  if (!s.connected) {
    host::log(host::channel::error, "wnd_register_window_class: no gui connection");
    return 0;
  }
  s.class_registered = true;
  s.icon = icon;
  return 1;
}

extern "C" int wnd_create_window(const char* title) {
  auto& s = host::note("wnd_create_window");
  if (!s.class_registered) {
    host::log(host::channel::error, "wnd_create_window: window class not registered");
    return 0;
  }
  s.created = true;
  s.title = title ? title : "";
  return 1;
}

extern "C" void wnd_show_window(void) {
  auto& s = host::note("wnd_show_window");
  // Without a created window the call is recorded but nothing becomes visible.
  if (s.created) s.visible = true;
}

extern "C" void wnd_hide_window(void) { host::note("wnd_hide_window").visible = false; }

extern "C" void wnd_destroy_window(void) {
  auto& s = host::note("wnd_destroy_window");
  s.created = false;
  s.visible = false;
}

extern "C" void wnd_close_gui_connection(void) {
  auto& s = host::note("wnd_close_gui_connection");
  s.connected = false;
  // The class goes with the connection, so it must be registered again before another window can
  // be created.
  s.class_registered = false;
}

extern "C" void wnd_shutdown(void) {
  auto& s = host::note("wnd_shutdown");
  // Clears only the flags; the icon, title and call list remain until wnd_reset.
  s.created = s.visible = s.connected = s.class_registered = false;
}
