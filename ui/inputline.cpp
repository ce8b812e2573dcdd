// The input line: its text buffer, keys, clipboard, rendering and caret.
#include "ui/inputline.h"

#include <strings.h>
#include <win32.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lcl.h"
#include "engine/log.h"
#include "frame/frame.h"
#include "ui/layer.h"
#include "ui/list.h"

namespace {
// Turns key, mouse and clipboard input into edits of one NUL-terminated buffer and shows the
// result with a caret. An event enters through handle_event and goes to edit_key; an edit is
// proposed to the owner, stored if accepted, then reported. Storing just clears the rendered flag
// of the text buffer. The next handler call while the line is visible renders again, cuts the text
// to what fits and marks the layer, and zml_precache then puts the buffer into that layer. The
// caret stays out of the layer: draw places it directly, beside a rendered character found by
// counting.
constexpr eng::log_t logger{"ui_inputline_t"};

constexpr level_list_t level_zero = {0, nullptr};

// DirectInput scan codes of the editing keys.
constexpr uint16_t scan_backspace = 0x0E;
constexpr uint16_t scan_c = 0x2E;
constexpr uint16_t scan_v = 0x2F;
constexpr uint16_t scan_keypad_delete = 0x53;
constexpr uint16_t scan_home = 0xC7;
constexpr uint16_t scan_left = 0xCB;
constexpr uint16_t scan_right = 0xCD;
constexpr uint16_t scan_end = 0xCF;
constexpr uint16_t scan_insert = 0xD2;
constexpr uint16_t scan_delete = 0xD3;

constexpr double repeat_delay = 0.75;
constexpr double repeat_interval = 0.05;
// Characters a paste takes from the clipboard.
constexpr size_t paste_max = 2047;
// A line's text never needs more; a larger buffer is refused as memory running out would be.
constexpr uint32_t text_bytes_max = 1u << 20;
// What the caret of an empty text is placed by: a capital, a small letter and an underscore.
constexpr const char* sample_text = "Aa_";

// The cast is needed because isalnum is undefined for negative values, which characters above 127
// have where char is signed.
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Rendered buffers also hold items that are not characters. Leaving them out lets a count of items
// be compared with a position or length in the text.
bool is_character(const zml_item_t& item) {
  return item.id != -1 && !(item.flags & zml_item_not_char);
}

// The text taken as it stands: inside VERBATIM, with every "</VERBATIM>" the text holds split after
// its "<" so that it cannot end the verbatim run.
std::string verbatim(const char* text, size_t n) {
  static constexpr char closing[] = "</verbatim>";
  std::string out = "<VERBATIM>";
  for (size_t i = 0; i < n; ++i) {
    // The '<' is already written when the test runs, so the split falls behind it: "a</verbatim>"
    // gives "<VERBATIM>a<</VERBATIM><VERBATIM>/verbatim></VERBATIM>". The length test ignores a
    // tag that is cut off by n, since a prefix may end in the middle of one.
    out += text[i];
    if (text[i] == '<' && n - i >= sizeof closing - 1 &&
        strncasecmp(text + i, closing, sizeof closing - 1) == 0)
      out += "</VERBATIM><VERBATIM>";
  }
  out += "</VERBATIM>";
  return out;
}

}  // namespace

// The definitions are linked by address from last to first, so the table starts at style. Style
// and cursor share one change byte because handler answers a change of either by rendering
// everything again.
const evalue_def_t ui_inputline_t::evd_keep_input =
    evd<&ui_inputline_t::keep_input>("keep_input", &ui_view_t::evd_id);
const evalue_def_t ui_inputline_t::evd_limit =
    evd<&ui_inputline_t::limit>("limit", &evd_keep_input).changes<&ui_inputline_t::limit_changes>();
const evalue_def_t ui_inputline_t::evd_cursor =
    evd<&ui_inputline_t::cursor>("cursor", &evd_limit).changes<&ui_inputline_t::style_changes>();
const evalue_def_t ui_inputline_t::evd_style =
    evd<&ui_inputline_t::style>("style", &evd_cursor).changes<&ui_inputline_t::style_changes>();

ui_inputline_t::ui_inputline_t() {
  text = static_cast<char*>(eng::mem_sys_alloc(initial_capacity));
  // Without a block, text stays null and capacity 0; length then answers 0, and reserve can still
  // make the first block later.
  if (text) {
    text[0] = '\0';
    capacity = initial_capacity;
  }
  flags |= entity_mark_inputline;
  // The keeps-input flag is set here for the default and taken off again in init, once the
  // keep_input property is known.
  flags2 |= ui_flag2_focusable | ui_flag2_tab_stop | ui_flag2_keeps_input;
  // ui_layer_cached is what lets ui_layer_mark_redraw reach this line's record; without it that
  // call returns at once.
  layer_flags |= ui_layer_cached | ui_layer_every_frame;
}

ui_inputline_t::~ui_inputline_t() { eng::mem_sys_free(text); }

const evalue_def_t* ui_inputline_t::get_evalue_root() { return &evd_style; }
const level_list_t* ui_inputline_t::get_init_list() { return &level_zero; }

// Counted afresh on every call, so writing a NUL anywhere is enough to shorten the text and there
// is no stored length to keep in step.
uint32_t ui_inputline_t::length() const {
  return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

// --- the text buffer -----------------------------------------------------------------------------

bool ui_inputline_t::reserve(uint32_t bytes) {
  if (capacity >= bytes && text) return true;
  // Doubling is done in 64 bits so that it cannot wrap: a request of UINT32_MAX ends at 2^32 and
  // is then refused by the cap. A request of 100 bytes on a block of 32 goes 64, 128.
  uint64_t wanted = capacity ? capacity : initial_capacity;
  while (wanted < bytes) wanted *= 2;
  void* block =
      wanted <= text_bytes_max ? eng::mem_sys_realloc(text, static_cast<size_t>(wanted)) : nullptr;
  if (!block) {
    logger.error("cannot realloc buffer to size %u (capped to %u)", bytes, capacity);
    // One byte is kept for the NUL, so a block of 32 leaves a limit of 31.
    limit = capacity > 0 ? capacity - 1 : 0;
    return false;
  }
  const bool was_empty = !text;
  text = static_cast<char*>(block);
  // A fresh block holds no string yet, and length would run through it without this NUL.
  if (was_empty) text[0] = '\0';
  capacity = static_cast<uint32_t>(wanted);
  return true;
}

void ui_inputline_t::set_limit(uint32_t new_limit) {
  limit = new_limit;
  // In 32 bits the largest limit plus one would wrap to 0 and no growth would be asked for. A
  // lower limit does not cut the present text here; set_text applies it to the next one.
  const uint64_t wanted = uint64_t{new_limit} + 1;
  if (capacity < wanted) reserve(wanted > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wanted));
}

// Sends no action itself: the editing methods propose before the call and report after it, and an
// outside caller changes the text silently.
void ui_inputline_t::set_text(const char* new_text, bool keep_caret) {
  const char* source = new_text ? new_text : "";
  size_t n = std::strlen(source);
  if (limit != 0 && n > limit) n = limit;
  if (n + 1 > capacity) reserve(n + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n + 1));
  if (!text || capacity == 0) return;
  if (n > capacity - 1) n = capacity - 1;  // the block could not grow: what it holds
  // The source may lie inside the buffer. Such a text already fits, so reserve has not moved the
  // block, and memmove copes with the overlap.
  std::memmove(text, source, n);
  text[n] = '\0';
  rendered[buffer_text] = 0;
  caret = keep_caret ? std::min(caret, static_cast<uint32_t>(n)) : 0;
}

void ui_inputline_t::clear_text() {
  if (text) text[0] = '\0';
  caret = 0;
  rendered[buffer_text] = 0;
}

void ui_inputline_t::set_caret(uint32_t position, bool from_end) {
  const uint32_t n = length();
  if (from_end)
    caret = position > n ? 0 : n - position;
  else
    caret = std::min(position, n);
}

// --- editing -------------------------------------------------------------------------------------

bool ui_inputline_t::propose(const char* proposed) {
  ui_text_change_t change{proposed, nullptr, 1};
  const bool answered = action(this, ui_action_text_changing, &change);
  // An unanswered action counts as consent, so a line whose owner ignores the action can still be
  // edited.
  return !answered || change.accept;
}

void ui_inputline_t::report_change() {
  ui_text_change_t change{text, nullptr, 1};
  action(this, ui_action_text_changed, &change);
}

void ui_inputline_t::type_character(uint8_t character) {
  if (!text && !reserve(initial_capacity)) return;  // the first block could not be had
  const uint32_t n = length();
  if (limit != 0 && caret >= limit) return;
  if (!insert_mode && caret < n) {
    // Overwriting changes the buffer in place and puts the old character back on refusal. The
    // length is read again after the proposal because the owner's handler may have shortened the
    // text meanwhile.
    const char old = text[caret];
    text[caret] = static_cast<char>(character);
    if (!propose(text)) {
      if (caret < length()) text[caret] = old;
      return;
    }
    caret = std::min(caret + 1, length());
    rendered[buffer_text] = 0;
    report_change();
    return;
  }
  if (limit != 0 && n >= limit) return;
  // Proposals are built on the heap: without a limit the text has no bound.
  const uint32_t at = std::min(caret, n);
  // With "abd", the caret at 2 and 'c' typed, this joins "ab", "c" and "d". set_text leaves the
  // caret at 2, and the step to 3 follows, held to the length in case the text was cut.
  std::string proposed(text, at);
  proposed += static_cast<char>(character);
  proposed += text + at;
  if (!propose(proposed.c_str())) return;
  set_text(proposed.c_str(), true);
  caret = std::min(at + 1, length());
  report_change();
}

void ui_inputline_t::move_caret(int direction, bool word) {
  const uint32_t n = length();
  if (direction < 0) {
    if (caret == 0) return;
    const bool kind = is_word(text[std::min(caret, n)]);
    // One step is made in any case, and the early returns above keep the caret inside the text.
    // With word set, it goes on while the class stays the same: in "foo, bar" Ctrl+Right goes from
    // 0 to 3, then over the comma and blank to 5.
    do --caret;
    while (word && caret > 0 && is_word(text[caret]) == kind);
  } else {
    if (caret >= n) return;
    const bool kind = is_word(text[caret]);
    do ++caret;
    while (word && caret < n && is_word(text[caret]) == kind);
  }
}

// True means the key is used up, and handle_event then clears the event. Copy and paste answer
// false, so their event stays as it was. C and V without Ctrl leave the switch and are typed as
// characters.
bool ui_inputline_t::edit_key(const ui_event_t& event) {
  const bool ctrl = event.modifiers & (ui_mod_lctrl | ui_mod_rctrl);
  const uint32_t n = length();
  switch (event.scan) {
    case scan_backspace:
      // The upper bound protects the erase, which throws for a position beyond the string. The
      // caret steps back before set_text, which clamps it but does not move it: "abc" with the
      // caret at 2 becomes "ac" with the caret at 1.
      if (caret > 0 && caret <= n) {
        std::string proposed(text);
        proposed.erase(caret - 1, 1);
        if (propose(proposed.c_str())) {
          --caret;
          set_text(proposed.c_str(), true);
          report_change();
        }
      }
      return true;
    case scan_c:
      if (!ctrl) break;
      copy_to_clipboard();
      return false;
    case scan_v:
      if (!ctrl) break;
      paste_from_clipboard();
      return false;
    case scan_delete:
    case scan_keypad_delete:
      if (caret < n) {
        std::string proposed(text);
        proposed.erase(caret, 1);
        if (propose(proposed.c_str())) {
          set_text(proposed.c_str(), true);
          report_change();
        }
      }
      return true;
    case scan_home:
      caret = 0;
      return true;
    case scan_end:
      caret = n;
      return true;
    case scan_left:
      move_caret(-1, ctrl);
      return true;
    case scan_right:
      move_caret(1, ctrl);
      return true;
    case scan_insert:
      insert_mode = !insert_mode;
      return true;
    default:
      break;
  }
  if (event.character == 0) return false;
  type_character(event.character);
  return true;
}

void ui_inputline_t::caret_to_pointer(float x, float y) {
  const zml_buffer_t& b = buffers[buffer_text];
  int counted = 0, winner = -1;
  float nearest = 3.37e38f;
  for (int i = 0; i < b.count(); ++i) {
    const zml_item_t& it = b.items()[i];
    if (!is_character(it)) continue;
    const float left = it.x + it.hoffset, right = left + it.width;
    const float bottom = it.y, top = it.y + it.height;
    // An item whose top is below the pointer ends the search, and the best match so far stands.
    if (top < y) break;
    const bool in_line = y >= bottom && y < top;
    if (in_line && x >= left && x < right) {
      winner = counted;
      break;
    }
    // Beside the characters of a line the nearest centre wins: with boxes 0 to 10 and 20 to 30, x
    // = 14 is 9 from the first centre and 11 from the second, so the first is taken. A pointer on
    // no line leaves the caret alone.
    if (in_line && std::fabs((left + right) * 0.5f - x) < nearest) {
      nearest = std::fabs((left + right) * 0.5f - x);
      winner = counted;
    }
    ++counted;
  }
  if (winner >= 0) set_caret(static_cast<uint32_t>(winner), false);
}

bool ui_inputline_t::is_focused() {
  ui_window_t* window = ui_find_window(this);
  return window && window->focused == this;
}

bool ui_inputline_t::is_input_view() {
  ui_window_t* window = ui_find_window(this);
  return window && window->input_view == this;
}

bool ui_inputline_t::handle_event(ui_event_t* event) {
  if (!event) return ui_view_t::handle_event(event);
  if (is_focused()) {
    ui_window_t* window = ui_find_window(this);
    (window->input_view ? window->input_view : this)->handle_tab(event);
  }
  bool handled = false;
  if (event->type == ui_event_mouse) {
    if (event->buttons & ui_mouse_left) caret_to_pointer(event->x, event->y);
  } else if (event->type == ui_event_key) {
    const uint32_t bits = ui_get_ctrlcallback()(event);
    if (bits & ui_ctrl_release) {
      action(this, ui_action_click, nullptr);
      handled = true;
    } else if (bits & ui_ctrl_press) {
      // the host's activation press: no editing
    } else if (event->what == ui_key_up) {
      repeat_armed = 0;
    } else {
      // The handler replays a held key through this same method with repeat_armed still set.
      // Without the test, each replay would start the long delay again.
      if (!repeat_armed) {
        repeat_event = *event;
        repeat_armed = 1;
        repeat_timer = repeat_delay;
      }
      handled = edit_key(*event);
    }
  }
  // The base class sees the event before it is cleared below, even when the line has used it.
  bool result = ui_view_t::handle_event(event);
  if (handled) {
    event->type = event->what = 0;
    result = true;
  }
  return result;
}

// --- clipboard -----------------------------------------------------------------------------------

void ui_inputline_t::copy_to_clipboard() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  // The terminating NUL is counted because CF_TEXT data must end with one.
  const size_t n = length() + 1;
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n)) {
    void* bytes = GlobalLock(block);
    if (bytes) {
      std::memcpy(bytes, text ? text : "", n);
      GlobalUnlock(block);
    }
    // After a successful SetClipboardData the system owns the block, so it is freed here only when
    // it was not handed over.
    if (!bytes || !SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
}

void ui_inputline_t::paste_from_clipboard() {
  if (!OpenClipboard(nullptr)) return;
  std::string pasted;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
      // The text is copied out while the block is locked, since the pointer is not valid later.
      // The handle belongs to the clipboard and is not freed.
      pasted.assign(bytes, strnlen(bytes, paste_max));
      GlobalUnlock(data);
      found = true;
    }
  }
  // Closed before the owner is asked, so the clipboard is not held open while its handler runs.
  CloseClipboard();
  if (!found) return;  // no text: the line stays as it is
  for (char& c : pasted) {
    const auto u = static_cast<unsigned char>(c);
    // Line breaks and tabs turn into blanks one for one, keeping the length: "a", CR, LF, "b"
    // becomes "a", two blanks, "b".
    if (!std::isalnum(u) && !std::ispunct(u)) c = ' ';
  }
  if (limit != 0 && pasted.size() > limit) pasted.resize(limit);
  // The owner may refuse or filter a paste as it may a typed character.
  if (!propose(pasted.c_str())) return;
  set_text(pasted.c_str(), false);
  report_change();
}

// --- rendering and drawing -----------------------------------------------------------------------

std::string ui_inputline_t::styled(const char* shown, size_t n) {
  // Just the style is translated, and before the typed text goes in, so that typed text cannot act
  // as a localisation key. The first lcl_translate call asks for the size, the second fills the
  // buffer.
  std::string format = style.text();
  if (zml_is_localized()) {
    const int size = lcl_translate(format.c_str(), nullptr, 0);
    if (size > 0) {
      std::vector<char> translated(static_cast<size_t>(size) + 1);
      lcl_translate(format.c_str(), translated.data(), static_cast<int>(translated.size()));
      format = translated.data();
    }
  }
  return ui_format_text(format.c_str(), verbatim(shown, n).c_str());
}

bool ui_inputline_t::render_prefix(size_t n) {
  // Must come before localisation is switched off, because styled asks for that setting to decide
  // whether to translate the style.
  const std::string markup = styled(text, n);
  const bool localized = zml_is_localized();
  zml_localized(false);  // the typed text is never translated
  zml_set_bounds(rect, reference);
  zml_render(markup.c_str());
  zml_buffer_get(&buffers[buffer_text], false);
  zml_localized(localized);
  const zml_buffer_t& b = buffers[buffer_text];
  size_t characters = 0;
  for (int i = 0; i < b.count(); ++i) {
    const zml_item_t& it = b.items()[i];
    if (!is_character(it)) continue;
    if (it.flags & zml_item_clipped) return false;
    ++characters;
  }
  // A character may also be missing from the buffer without any clipped item, so the count has to
  // match as well.
  return characters == n;
}

void ui_inputline_t::render_text() {
  // The longest prefix that fits, by bisection from the whole text.
  const size_t whole = length();
  // Once the whole text has failed, low is a length that fits (or 0) and high one that does not.
  // For 8 characters of which 5 fit, it tries 8 (no), 4 (yes), 6 (no) and 5 (yes), then stops
  // because high - n is 1.
  size_t low = 0, high = whole, n = whole, found = 0;
  bool last_rendered_found = false;
  for (;;) {
    if (render_prefix(n)) {
      found = n;
      last_rendered_found = true;
      if (high - n <= 1) break;
      low = n;
      n = (n + high) / 2;
    } else {
      last_rendered_found = false;
      high = n;
      n = (n + low) / 2;
      if (n == 0 || n == low) {
        found = low;
        break;
      }
    }
  }
  // The buffer holds the prefix tried last, so after a failed try the found one is rendered again.
  // What does not fit is then cut from the text itself, without an action to the owner.
  if (!last_rendered_found) render_prefix(found);
  if (text && found < whole) text[found] = '\0';
  caret = std::min(caret, static_cast<uint32_t>(found));
  // Any value but 0 makes handler mark the layer for redraw further down in the same call; -2 also
  // keeps zml_precache idle until then.
  precache_state = -2;
}

void ui_inputline_t::handler() {
  ui_view_t::handler();
  const double dt = eng::sys_get_lastdelta();
  if (!is_active()) {
    caret_visible = 0;
  } else if (!insert_mode) {
    caret_visible = 1;
  } else if (blink_period > 0.0f) {
    blink += dt;
    if (blink >= blink_period) {
      // A long frame may span several periods, and just an odd number of flips changes the state:
      // with a period of 0.35 and blink at 0.8 there are 2 flips, the caret stays as it is and 0.1
      // is carried on.
      const double flips = std::floor(blink / blink_period);
      if (std::fmod(flips, 2.0) != 0.0) caret_visible = !caret_visible;
      blink -= flips * blink_period;
    }
  }
  if (repeat_armed) {
    if (!is_input_view()) {
      repeat_armed = 0;
    } else {
      repeat_timer -= dt;
      if (repeat_timer < 0.0) {
        // Set rather than added to, so a long frame gives one repeat and no burst of missed ones.
        repeat_timer = repeat_interval;
        // A copy is sent because handle_event clears the type of an event it has used, and
        // repeat_event is needed for the next repeat.
        ui_event_t again = repeat_event;
        handle_event(&again);
      }
    }
  }
  // Has to run before the rendering below: changed clears the rendered flags, and the new style is
  // then used in this same call.
  if (style_changes & evalue_changed) {
    style_changes &= static_cast<uint8_t>(~evalue_changed);
    changed(ui_changed_content);
  }
  if (!is_visible()) {
    if (precache_state != -1) {
      ui_view_mark_redraw(this);
      precache_state = -1;
    }
    return;
  }
  if (!rendered[buffer_text]) {
    render_text();
    rendered[buffer_text] = 1;
  }
  if (!rendered[buffer_caret]) {
    zml_set_bounds(rect, reference);
    zml_render(cursor.text());
    zml_buffer_get(&buffers[buffer_caret], false);
    ui_rect_t bounds;
    buffers[buffer_caret].get_bounds(bounds);
    buffers[buffer_caret].set_position(0);
    // Moves the caret's lower left corner to the origin, so that draw can flush it at a
    // character's position without further correction.
    buffers[buffer_caret].offset(-bounds.left, -bounds.bottom);
    rendered[buffer_caret] = 1;
  }
  if (!rendered[buffer_sample]) {
    const std::string markup = styled(sample_text, std::strlen(sample_text));
    const bool localized = zml_is_localized();
    zml_localized(false);
    zml_set_bounds(rect, reference);
    zml_render(markup.c_str());
    zml_buffer_get(&buffers[buffer_sample], false);
    zml_localized(localized);
    rendered[buffer_sample] = 1;
  }
  if (precache_state != 0) {
    precache_state = 0;
    ui_view_mark_redraw(this);
  }
  if (limit_changes & evalue_changed) {
    limit_changes &= static_cast<uint8_t>(~evalue_changed);
    set_limit(limit);
  }
}

void ui_inputline_t::zml_precache() {
  // The state doubles as the index of the buffer to precache; 0 is the text buffer, and the
  // negative states put nothing into the layer.
  if (precache_state >= 0 && precache_state < buffer_count)
    ui_precache_into_layer(this, buffers[precache_state], 0.0f, 0.0f);
}

void ui_inputline_t::draw() {
  zml_buffer_t& caret_buffer = buffers[buffer_caret];
  if (!is_visible() || !caret_visible || caret_buffer.count() == 0 || !is_focused()) return;
  const bool empty = length() == 0;
  const zml_buffer_t& source = buffers[empty ? buffer_sample : buffer_text];
  const zml_item_t* at = nullptr;
  const zml_item_t* last = nullptr;
  uint32_t counted = 0;
  for (int i = 0; i < source.count(); ++i) {
    const zml_item_t& it = source.items()[i];
    if (!is_character(it)) continue;
    // With "abc" and the caret at 1 this finds 'b'. At 3 the loop runs out, and the caret is
    // placed at the right edge of 'c'. For an empty text the caret is 0 and finds the first sample
    // character.
    if (counted++ == caret) {
      at = &it;
      break;
    }
    last = &it;
  }
  const bool after = !at && !empty;  // the caret stands behind the last character
  if (!at) at = last;
  if (!at) return;
  const float x = at->x + at->hoffset + (after ? at->width : 0.0f);
  // The caret's first item takes the width of the character it marks for this one flush. Its own
  // width and offset are put back, since the same buffer is used for the next frame.
  zml_item_t& first = caret_buffer.items()[0];
  const float width = first.width, hoffset = first.hoffset;
  first.width = at->width;
  first.hoffset = 0.0f;
  zml_buffer_flush(&caret_buffer, x, at->y);
  first.width = width;
  first.hoffset = hoffset;
}

// --- the view's hooks ----------------------------------------------------------------------------

int ui_inputline_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0 && !keep_input) flags2 &= ~ui_flag2_keeps_input;
  return result;
}

void ui_inputline_t::changed(uint32_t flags) {
  // A new rectangle affects all three buffers, as they are rendered within it; clearing the flags
  // leaves the work to the next handler call.
  if (flags & (ui_changed_rect | ui_changed_content))
    for (uint8_t& r : rendered) r = 0;
  ui_view_t::changed(flags);
}

void ui_inputline_t::notify(uint32_t flags) {
  if (flags & ui_notify_rerender)
    for (uint8_t& r : rendered) r = 0;
  ui_view_t::notify(flags);
}
