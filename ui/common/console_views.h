// The console's views and the tooltip:
//   "ui.comp.historyline" (ui_historyline_t): an input line that remembers the last 25 lines the
//     owner confirmed (the activation key's action 2), each of at most 255 characters, stores the
//     line and empties itself; Up recalls older lines and Down newer ones, wrapping;
//   "ui.comp.logview" (ui_logview_t): the host's message history (numbered newest first) from the
//     message `offset` upwards from the view's bottom, one message above the other, recomposed 20
//     times a second while shown; with `offset` not 0 a "**** more ****" row at the bottom says
//     that newer messages are left out. The offset is kept within the history;
//   "ui.comp.tooltip" (ui_tooltip_t): a markup text that shifts itself back into the UI's
//     reference area by whole screen pixels.
#pragma once
#include <cstdint>

#include "ui/inputline.h"
#include "ui/text.h"

class ui_historyline_t : public ui_inputline_t {
 public:
  static constexpr int lines_kept = 25;
  static constexpr int line_size = 256;

  ui_historyline_t();
  ~ui_historyline_t() override;

  bool handle_event(ui_event_t* event) override;
  bool action(ui_view_t* source, int type, void* param) override;

  // Stores a line (cut to 255 characters), replacing the oldest when 25 are stored; the next
  // recall starts from it.
  void add_line(const char* line);
  // The line before / after the last recalled one, wrapping; null while nothing is stored.
  const char* prev_line();
  const char* next_line();

  char entries[lines_kept][line_size] = {};
  int32_t write_index = 0;
  int32_t count = 0;
  int32_t recall = 0;
};

class ui_logview_t : public ui_view_t {
 public:
  ui_logview_t();
  ~ui_logview_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void zml_precache() override;

  // Lays the messages from `offset` out into the page.
  void compose();

  // "offset", "area" and "tab" (-1) hidden, then the view's table.
  static const evalue_def_t evd_offset;

  static constexpr float refresh_seconds = 0.05f;

  zml_buffer_t page;
  zml_buffer_t line;
  float refresh = 0.0f;
  bool shown = false;
  int32_t offset = 0;
};

class ui_tooltip_t : public ui_text_t {
 public:
  ui_tooltip_t();
  ~ui_tooltip_t() override;

  void zml_precache() override;
  // A new rendering starts unshifted.
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // How far the rendered text is moved from where it was laid out.
  float shift_x = 0.0f;
  float shift_y = 0.0f;
};
