// The bug report "ui.handler.system.bugreport" ("system_04"/"bugreport" from
// "/ui/system/bugreport.esc": 100 the position, 110 the description, 120 cancel, 130 send) and the
// file "bugs.txt" in the home, one report a line:
//   " <description> ; [dd/mm/yyyy  HH:MM] ;x;y;z\r\n"
// with the position in cm rounded to the nearest integer (halves to even). Readers split a line
// at ';' and use it only with exactly five fields, so a ';' typed in the description is written
// as ','.
//
// The game controller writes the main view's camera position through bugreport_services_t
// (frame/services/screens.h) before it shows the window. While the window is open the world is paused
// (resumed on hide only when the window paused it) and Escape does not open the game menu.
#pragma once
#include <ctime>

#include "engine/math_types.h"
#include "frame/services/screens.h"
#include "screens/ingame/dialog_pause.h"
#include "screens/menu_handler.h"

constexpr int bugreport_line_size = 2048;
constexpr int bugreport_date_size = 128;

class ui_system_bugreport_t : public menu_handler_t, public bugreport_services_t {
 public:
  // Enter in the description or send: writes the report and hides; cancel or Escape: hides.
  bool handle(ui_view_t* view, int type, void* param) override;
  // Pauses the world, shows the position, empties and focuses the description.
  void on_wshow() override;
  // Gives the Escape key back and resumes what it paused.
  void on_whide() override;
  virtual const char* get_class_name();

  void set_report_position(const vec_t& position) override { report_position = position; }
  // Appends the line of the description in view 110 to "bugs.txt".
  void write_report();

  vec_t report_position{};
  dialog_pause_t pause;
};

// The report line of a description (null: empty), a local time and a position into out; a
// description too long for the line is cut so that the fields and CR LF are always written (a
// buffer too small for them gets an empty line). Answers its length.
int bugreport_format_line(char* out, int size, const char* description, const std::tm& when,
                          const vec_t& position);

// The local time the reports are stamped with: the clock's by default; tests put their own in
// (null puts the clock back).
using bugreport_clock_fn = void (*)(std::tm& out);
void bugreport_set_clock(bugreport_clock_fn clock);
