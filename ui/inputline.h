// The input line: a one-line text editor. It keeps a NUL-terminated text on the engine's heap
// (growing from 32 bytes by doubling unless `limit` caps it) with a caret, takes typed characters
// and editing keys while it is its window's focused view, copies its whole text to the Win32
// clipboard (Ctrl+C) and pastes from it (Ctrl+V), shows the text through the markup `style` (one
// "%s") and cuts it to the longest prefix that fits its rectangle. The typed text is never read
// as markup or localisation keys.
//
// Keys (DirectInput scan codes): Backspace, Delete, Home, End, Left and Right (with Ctrl a run of
// characters of one class, alphanumeric or not), Insert (insert or overwrite mode); a held key
// repeats after 0.75 s and then every 0.05 s while the line is its window's input view. The caret
// blinks every 0.35 s in insert mode.
//
// Actions to the owner (the window's handler), the line as source:
//   2  the activation key (Enter) was released; no parameter;
//   3  the text is about to change: ui_text_change_t with the proposed text; an owner that
//      answers true and clears `accept` refuses the change;
//   4  the text changed: ui_text_change_t with the new text.
#pragma once
#include <cstdint>
#include <string>

#include "engine/ui.h"

// The parameter of actions 3 and 4.
struct ui_text_change_t {
  const char* text;  // the proposed (3) or new (4) text
  void* unused;
  uint8_t accept;  // 3: true on entry; the owner clears it to refuse
};

class ui_inputline_t : public ui_view_t {
 public:
  ui_inputline_t();
  ~ui_inputline_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  void zml_precache() override;
  bool handle_event(ui_event_t* event) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // Replaces the text: cut to `limit` characters when one is set, grown to fit otherwise, and cut
  // to what the buffer holds when it cannot grow. The caret stays (clamped) with keep_caret, else
  // it goes to 0.
  void set_text(const char* new_text, bool keep_caret);
  void clear_text();
  // From the start: min(position, length); from the end: length - position, 0 when beyond.
  void set_caret(uint32_t position, bool from_end);
  // Stores the limit and grows the buffer to hold it (limit + 1 bytes).
  void set_limit(uint32_t new_limit);
  // Grows the buffer to at least `bytes` by doubling. When memory runs out it logs, keeps the old
  // block, lowers the limit to what the block holds and answers false.
  bool reserve(uint32_t bytes);
  uint32_t length() const;

  // Copies the whole text to the clipboard / replaces the text with the clipboard's (offered to
  // the owner with action 3, then reported with 4). Nothing when the clipboard does not open.
  void copy_to_clipboard();
  void paste_from_clipboard();

  // "style", "cursor", "limit", "keep_input", then the view's table.
  static const evalue_def_t evd_style;
  static const evalue_def_t evd_cursor;
  static const evalue_def_t evd_limit;
  static const evalue_def_t evd_keep_input;

  // Buffers: the rendered text, the caret, and the style filled with a sample text (where the
  // caret of an empty text stands).
  static constexpr int buffer_text = 0, buffer_caret = 1, buffer_sample = 2, buffer_count = 3;
  static constexpr uint32_t initial_capacity = 32;
  static constexpr float blink_period_default = 0.35f;

  uint8_t rendered[buffer_count] = {};
  zml_buffer_t buffers[buffer_count];
  char* text = nullptr;  // always NUL-terminated
  uint32_t capacity = 0;
  uint8_t caret_visible = 0;
  uint32_t caret = 0;
  double blink = 0.0;
  float blink_period = blink_period_default;
  double repeat_timer = 0.0;
  uint8_t repeat_armed = 0;
  ui_event_t repeat_event{};
  uint8_t insert_mode = 1;
  int32_t precache_state = -1;  // -1 nothing shown, -2 precache again, 0 the text is shown
  dstring_t style{"%s"};
  dstring_t cursor{"_"};
  uint32_t limit = 0;
  bool keep_input = true;
  uint8_t limit_changes = 0;
  uint8_t style_changes = 0;  // style and cursor

 protected:
  // Offers a proposed text to the owner (action 3); answers whether it is accepted.
  bool propose(const char* proposed);
  // Reports the current text (action 4).
  void report_change();
  // Whether the line is its window's focused view / input view.
  bool is_focused();
  bool is_input_view();

 private:
  bool edit_key(const ui_event_t& event);
  void type_character(uint8_t character);
  void move_caret(int direction, bool word);
  void caret_to_pointer(float x, float y);
  void render_text();
  // The style filled with a text taken as it stands, ready to render.
  std::string styled(const char* shown, size_t n);
  // Renders a styled prefix of the text into the text buffer; answers whether it fits.
  bool render_prefix(size_t n);
};
