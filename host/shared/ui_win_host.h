// The window list as the host's runner and tests see it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host_types.h"

namespace host {

struct window_info {
  std::string group;
  std::string name;
  std::string script;
  std::string handler_class;  // the class named by the script's window node
  int flags = 0;              // order flags of ui_winsert
  bool visible = false;
  uint32_t show_flags = 0;   // of the last ui_wshow
  c_item_t* item = nullptr;  // the window item (object: the window view)
};

// Open windows in creation order; pointer windows are listed with group "pointer" and their
// index as name.
std::vector<window_info> windows();
// The shown pointer index, -1 when hidden.
int pointer_shown();
int ui_recache_count();
int ui_process_count();

}  // namespace host
