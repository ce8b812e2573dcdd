// The message box "ui.handler.msgbox": the one message window of a session ("dialog"/"msgbox"
// from "/ui/msgbox.esc"), opened by the frame's msgbox_show and read with msgbox_get_result.
// Views: 100 title, 110 text, 10 OK or Yes, 20 Close, 30 Cancel or No, 200 the frame (look 4, or
// 6 for error boxes).
#pragma once
#include <cstdint>

#include "frame/services/screens.h"
#include "screens/menu_handler.h"

// Results: 0 never shown or closed without a button, 1 shown, 2 OK/Yes, 4 Cancel/No, 8 Close.
constexpr int32_t msgbox_result_none = 0;
constexpr int32_t msgbox_result_open = 1;
constexpr int32_t msgbox_result_yes = 2;
constexpr int32_t msgbox_result_no = 4;
constexpr int32_t msgbox_result_close = 8;

// Button layouts of setup; msgbox_error_look may be added to any.
constexpr int msgbox_ok_cancel = 1;
constexpr int msgbox_close = 2;
constexpr int msgbox_yes_no = 4;
constexpr int msgbox_error_look = 8;

class ui_msgbox_t : public menu_handler_t, public msgbox_services_t {
 public:
  // A click on 10, 20 or 30 answers 2, 8 or 4 and hides the box. Key-up Enter answers 8 when
  // Close is shown, else 2; Escape hides a Close box (answer 0) and is consumed on the others.
  bool handle(ui_view_t* view, int type, void* param) override;
  // Menu sound mode and the pointer, the base's show, the world paused when asked; result 1.
  void on_wshow() override;
  // Resumes a world it paused; an open result becomes 0, a button's stays. The sound mode stays
  // the menu's: every caller restores its own.
  void on_whide() override;
  virtual const char* get_class_name();

  // Title, text, button layout (other layouts keep the last one's buttons) and the pause.
  void setup(const char* title, const char* text, int buttons, bool pause) override;
  int get_state() override { return result; }

  bool pause_world = false;
  int32_t result = msgbox_result_none;
};
