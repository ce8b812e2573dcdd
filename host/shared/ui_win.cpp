// Window functions of the shared library. The window list is built; creating windows from their
// scripts waits for the entity system and stays loud until then.
#include "engine/ui_win.h"

#include "engine/host.h"

namespace {
struct ui_state {
  bool ready = false;
  int recaches = 0;
  int processed = 0;
  int pointer_shown = -1;
  c_item_t* splash = nullptr;
};
ui_state& state() {
  static ui_state s;
  return s;
}
}  // namespace

void ui_init() { state().ready = true; }
void ui_shutdown() { state() = ui_state{}; }
void ui_recache() { ++state().recaches; }
void ui_process() { ++state().processed; }

c_item_t* ui_winsert(const char*, const char*, int, const char*, bool) {
  host::unimplemented("ui_winsert");
  return nullptr;
}
c_item_t* ui_wget(const char*, const char*, int) {
  host::unimplemented("ui_wget");
  return nullptr;
}
void ui_wshow(c_item_t*, uint32_t) { host::unimplemented("ui_wshow"); }
void ui_whide(c_item_t*) { host::unimplemented("ui_whide"); }
void ui_wremove(c_item_t*) { host::unimplemented("ui_wremove"); }

c_item_t* ui_pinsert(int, const char*) {
  host::unimplemented("ui_pinsert");
  return nullptr;
}
void ui_pshow(int index) { state().pointer_shown = index; }
c_item_t* ui_pget(int) {
  host::unimplemented("ui_pget");
  return nullptr;
}
void ui_premove(int) { host::unimplemented("ui_premove"); }

void ui_set_splash(c_item_t* window) { state().splash = window; }
c_item_t* ui_get_splash() { return state().splash; }
