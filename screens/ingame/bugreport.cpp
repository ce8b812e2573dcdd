// The bug report window and the bugs.txt line.
#include "screens/ingame/bugreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "ui/ui.h"

namespace {
// Lets the player describe a problem and appends it as one line to a text file. Showing the window
// prints the position set beforehand, empties the description and pauses the world; hiding undoes
// the pause. A click action leads handle to write_report, which takes the time from the
// replaceable clock, reads the description out of its view and leaves the layout of the line to
// bugreport_format_line.
constexpr eng::log_t logger{"ui_system_bugreport_t"};

constexpr int view_position = 100;
constexpr int view_description = 110;
constexpr int view_cancel = 120;
constexpr int view_send = 130;
constexpr int open_append = 0x109;  // write-only, append, create
constexpr int open_mode = 0666;
constexpr const char* report_file = "bugs.txt";

void clock_now(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  if (!localtime_r(&now, &out)) out = std::tm{};
}

// Holds the one clock pointer that bugreport_set_clock replaces and write_report calls; as a local
// static it is set up on first use.
bugreport_clock_fn& clock_fn() {
  static bugreport_clock_fn fn = clock_now;
  return fn;
}

// Nearest integer, halves to even, held inside the int range.
int round_even(float value) {
  const double r = std::nearbyint(static_cast<double>(value));
  // Written as a negation so that NaN, which fails both comparisons, is caught too. Such values
  // and those out of range become 0, because converting them to int would be undefined.
  if (!(r > -2147483648.0 && r < 2147483647.0)) return 0;
  return static_cast<int>(r);
}

ui_inputline_t* as_inputline(ui_view_t& view) { return dynamic_cast<ui_inputline_t*>(&view); }

}  // namespace

void bugreport_set_clock(bugreport_clock_fn clock) { clock_fn() = clock ? clock : clock_now; }

int bugreport_format_line(char* out, int size, const char* description, const std::tm& when,
                          const vec_t& position) {
  if (!out || size <= 0) return 0;
  char date[bugreport_date_size];
  // When strftime returns 0 the buffer's contents are unspecified, so it is made an empty string
  // before it is printed.
  if (std::strftime(date, sizeof date, "%d/%m/%Y  %H:%M", &when) == 0) date[0] = 0;
  // The fields after the description and the line's end always fit: a long description is cut
  // instead, so that the next report never joins an unterminated line.
  char tail[bugreport_date_size + 64];
  const int tail_length =
      std::snprintf(tail, sizeof tail, " ; [%s] ;%d;%d;%d\r\n", date, round_even(position.x),
                    round_even(position.y), round_even(position.z));
  // The two bytes taken off are the leading space and the terminating zero. With a size of 2048
  // and a tail of 31 characters, 2015 remain for the description.
  const int room = size - 1 - 1 - (tail_length < 0 ? 0 : tail_length);
  if (tail_length < 0 || room < 0) {
    out[0] = 0;
    return 0;
  }
  char text[bugreport_line_size];
  // The precision is also held to the local buffer, since the caller's size may be larger than it.
  std::snprintf(text, sizeof text, "%.*s", std::min(room, bugreport_line_size - 1),
                description ? description : "");
  // A ';' would split the description into fields of its own.
  for (char* c = text; *c; ++c)
    if (*c == ';') *c = ',';
  const int length = std::snprintf(out, static_cast<size_t>(size), " %s%s", text, tail);
  // snprintf answers the length it wanted to write, so a cut line is reported by what really
  // stands in the buffer.
  return length < 0 ? 0 : (length < size ? length : size - 1);
}

const char* ui_system_bugreport_t::get_class_name() { return "ui.handler.system.bugreport"; }

void ui_system_bugreport_t::on_wshow() {
  take_game_menu_key();
  menu_handler_t::on_wshow();
  ui_pshow(0);
  pause.pause();
  char text[128];
  // Verbatim: the markup would read "< x y z >" as a tag and show nothing of it.
  std::snprintf(text, sizeof text, "Position : <VERBATIM>< %d %d %d ></VERBATIM>",
                round_even(report_position.x), round_even(report_position.y),
                round_even(report_position.z));
  // The text is made once per showing; a position set while the window is open changes the report
  // but not this view.
  set_view_property(window, view_position, "value", text);
  with_window_view(window, view_description, [this](ui_view_t& view) {
    if (ui_inputline_t* line = as_inputline(view)) line->set_text("", false);
    if (window && window->object)
      static_cast<ui_window_t*>(static_cast<entity_t*>(window->object))->focus(&view);
  });
}

void ui_system_bugreport_t::on_whide() {
  ui_pshow(-1);
  give_game_menu_key();
  ui_handler_t::on_whide();
  pause.resume();
}

bool ui_system_bugreport_t::handle(ui_view_t* view, int type, void* param) {
  // The base class sees every action first, but its answer is dropped: the result tells only
  // whether one of the cases below applied.
  menu_handler_t::handle(view, type, param);
  const int id = view_id(view);
  if (type == ui_action_click && (id == view_description || id == view_send)) {
    // The description is read from the window's view, so the report is written before hiding. The
    // window closes even when writing fails; the failure is only logged.
    write_report();
    if (window) ui_whide(window);
    return true;
  }
  if (type == ui_action_click && id == view_cancel) {
    if (window) ui_whide(window);
    return true;
  }
  if (type == ui_action_key_up && key_scan(param) == scan_escape && view) {
    if (window) ui_whide(window);
    return true;
  }
  return false;
}

void ui_system_bugreport_t::write_report() {
  const int file = eng::vfs_open(report_file, open_append, open_mode);
  if (file < 0) {
    logger.error("BUGREPORT: cannot open '%s' file", report_file);
    return;
  }
  std::tm when{};
  clock_fn()(when);
  char description[bugreport_line_size] = {};
  // If the view is absent or is no input line, the description stays empty and the line is still
  // written with its time and position.
  with_window_view(window, view_description, [&](ui_view_t& view) {
    if (ui_inputline_t* line = as_inputline(view); line && line->text)
      std::snprintf(description, sizeof description, "%s", line->text);
  });
  char line[bugreport_line_size];
  const int length = bugreport_format_line(line, sizeof line, description, when, report_position);
  if (eng::vfs_write(file, line, length) != length)
    logger.error("BUGREPORT: cannot write '%s' file", report_file);
  eng::vfs_close(file);
}
