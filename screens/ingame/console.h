// The console window "ui.handler.system.console" (from "/ui/system/console.esc": 1 the command
// line, 2 the log view, 99 the version line) and the mini console ("system_03"/"minicon" from
// "/ui/system/minicon.esc"), which is shown while the console is closed when g_minicon does not
// begin with '0'.
//
// Page Up and Page Down page the log view while they are held: 2 lines, 5 with Shift, the whole
// history with Control, the first step in the frame after the key went down and then one every
// 0.05 s. Hiding the console ends the paging, so a key released elsewhere does not keep it going.
#pragma once
#include <cstdint>

#include "engine/ui.h"

constexpr float console_scroll_interval = 0.05f;  // s between two paging steps

class ui_system_console_t : public ui_handler_t {
 public:
  // Counts the paging timer down and steps the log view while a paging key is held.
  void handler() override;
  // Runs the command line when it is activated; the paging keys.
  bool handle(ui_view_t* view, int type, void* param) override;
  intptr_t reserved_1() override { return 0; }
  intptr_t reserved_2() override { return 0; }
  // The version line and the mini console (made, and shown when g_minicon asks).
  void on_wcreate() override;
  // The mini console goes with the console.
  void on_wdestroy() override;
  // Hides the mini console, shows the newest message and focuses the command line.
  void on_wshow() override;
  // Ends the paging and shows the mini console when g_minicon asks.
  void on_whide() override;
  virtual const char* get_class_name();

  float scroll_timer = 0.0f;  // s to the next step
  int32_t scroll_step = 0;    // lines per step, positive towards older messages
  bool scrolling = false;     // a paging key is held
};

// Whether g_minicon asks for the mini console (its text does not begin with '0').
bool minicon_wanted();
