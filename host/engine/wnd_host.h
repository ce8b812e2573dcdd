// The window stand-in's own interface for tests: there is no real window; every call is recorded
// in order with the state it leaves.
#pragma once
#include <string>
#include <vector>

namespace host {
struct wnd_record {
  bool connected = false;
  bool class_registered = false;
  bool created = false;
  bool visible = false;
  void* icon = nullptr;
  std::string title;
  std::vector<std::string> calls;  // function names in call order
};
const wnd_record& wnd_state();
void wnd_reset();
}  // namespace host
