// The history line, the log view and the tooltip.
#include "ui/common/console_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "ui/layer.h"

namespace {

constexpr const char* more_row = "\\r**** more ****";
constexpr const char* font_path = "/fonts/default.font";
// Host flags of the second flag word that these views set; their meaning is the host window's.
constexpr uint32_t flag2_history = 0x800;
constexpr uint32_t flag2_log = 0x20;

}  // namespace

// --- history line --------------------------------------------------------------------------------

ui_historyline_t::ui_historyline_t() { flags2 |= flag2_history; }
ui_historyline_t::~ui_historyline_t() = default;

void ui_historyline_t::add_line(const char* line) {
  count = std::min(count + 1, lines_kept);
  std::snprintf(entries[write_index], line_size, "%s", line ? line : "");
  write_index = (write_index + 1) % lines_kept;
  recall = write_index;
}

const char* ui_historyline_t::prev_line() {
  if (count <= 0) return nullptr;
  recall = recall <= 0 ? count - 1 : recall - 1;
  return entries[recall];
}

const char* ui_historyline_t::next_line() {
  if (count <= 0) return nullptr;
  recall = recall >= count - 1 ? 0 : recall + 1;
  return entries[recall];
}

bool ui_historyline_t::handle_event(ui_event_t* event) {
  bool recalled = false;
  if (event) {
    const uint32_t bits = ui_get_ctrlcallback()(event);
    const char* line = nullptr;
    if (bits & ui_ctrl_up) {
      line = prev_line();
      recalled = true;
    } else if (bits & ui_ctrl_down) {
      line = next_line();
      recalled = true;
    }
    if (line) {
      set_text(line, false);
      set_caret(0, true);
    }
  }
  const bool result = ui_inputline_t::handle_event(event);
  if (recalled) event->type = event->what = 0;
  return result;
}

bool ui_historyline_t::action(ui_view_t* source, int type, void* param) {
  const bool result = ui_inputline_t::action(source, type, param);
  if (type != ui_action_click || source != this) return result;
  add_line(text);
  clear_text();
  return true;
}

// --- log view ------------------------------------------------------------------------------------

namespace {
constexpr evalue_def_t hidden_tab = evd<&ui_view_t::tab>("tab", &ui_view_t::evd_id).hidden();
constexpr evalue_def_t hidden_area = evd<&ui_view_t::area>("area", &hidden_tab).hidden();
}  // namespace

const evalue_def_t ui_logview_t::evd_offset = evd<&ui_logview_t::offset>("offset", &hidden_area);

ui_logview_t::ui_logview_t() {
  tab = -1;
  flags2 |= flag2_log;
  layer_flags = static_cast<uint8_t>((layer_flags | ui_layer_cached) & ~ui_layer_every_frame);
}

ui_logview_t::~ui_logview_t() = default;

const evalue_def_t* ui_logview_t::get_evalue_root() { return &evd_offset; }

void ui_logview_t::handler() {
  ui_view_t::handler();
  if (!is_visible()) {
    if (shown) {
      ui_view_mark_redraw(this);
      shown = false;
    }
    return;
  }
  refresh -= static_cast<float>(eng::sys_get_lastdelta());
  if (shown && refresh > 0.0f) return;
  refresh = refresh_seconds;
  compose();
  ui_view_mark_redraw(this);
  shown = true;
}

void ui_logview_t::compose() {
  // The line heights of the default font: its two line metrics together at least, the second
  // below each line.
  float least = 0.0f, spacing = 0.0f;
  if (c_item_t* item = eng::mm_precache(font_path)) {
    if (const auto* font = static_cast<const zml_font_t*>(citem_acquire(item))) {
      if (font->kind == zml_font_kind) {
        least = font->line0 + font->line1;
        spacing = font->line1;
      }
      citem_release(item);
    }
    eng::ci_dec_refs(item);
  }
  // Screen pixels per unit of the view. The host's font metrics are screen pixels while a view in
  // reference units lays its lines out in those units (engine/zml.h), so the metrics are taken
  // into the view's units before they are added to line heights; a view in screen pixels keeps
  // the ratio 1 and its lines land on whole pixels as they are.
  float ratio = 1.0f;
  if (reference) {
    int ref_w = 0, ref_h = 0, screen_w = 0, screen_h = 0;
    ui_get_reference_mode(&ref_w, &ref_h);
    eng::gfx_get_params(&screen_w, &screen_h, nullptr);
    ratio = ref_h > 0 && screen_h > 0 ? static_cast<float>(screen_h) / ref_h : 0.0f;
    if (ratio > 0.0f) least /= ratio, spacing /= ratio;
  }
  const int count = eng::message_history_count();
  offset = count <= 0 ? 0 : std::clamp(offset, 0, count - 1);
  bool more = offset != 0;
  int index = offset;
  zml_set_bounds(rect, reference);
  page.reset();
  const float top = std::max(rect.top, rect.bottom);
  float y = std::min(rect.top, rect.bottom);
  while (index < count) {
    const char* text = more ? more_row : eng::message_history(index);
    zml_render(text ? text : "");
    zml_buffer_get(&line, false);
    zml_reset();
    ui_rect_t b;
    line.get_bounds(b);
    // The line's bottom on y, to the nearest screen pixel (not moved without a screen ratio).
    if (ratio > 0.0f) {
      line.set_position(0);
      line.offset(0.0f, std::floor((y - b.bottom) * ratio + 0.5f) / ratio);
    }
    for (int i = 0; i < line.count(); ++i)
      if (line.items()[i].y > top) line.items()[i].flags |= zml_item_clipped;
    page.append_from(line);
    y += std::max(std::fabs(b.top - b.bottom) + spacing, least);
    if (y >= top) break;
    if (more)
      more = false;
    else
      ++index;
  }
}

void ui_logview_t::zml_precache() {
  if (shown) ui_precache_into_layer(this, page, 0.0f, 0.0f);
}

// --- tooltip -------------------------------------------------------------------------------------

ui_tooltip_t::ui_tooltip_t() = default;
ui_tooltip_t::~ui_tooltip_t() = default;

void ui_tooltip_t::changed(uint32_t flags) {
  ui_text_t::changed(flags);
  if (!rendered) shift_x = shift_y = 0.0f;
}

void ui_tooltip_t::notify(uint32_t flags) {
  ui_text_t::notify(flags);
  if (!rendered) shift_x = shift_y = 0.0f;
}

void ui_tooltip_t::zml_precache() {
  if (shown) {
    int ref_w = 0, ref_h = 0, screen_w = 0, screen_h = 0;
    ui_get_reference_mode(&ref_w, &ref_h);
    eng::gfx_get_params(&screen_w, &screen_h, nullptr);
    float x = 0.0f, y = 0.0f;
    ui_rect_t b;
    // Without a reference or screen size there is nothing to keep the text in: no shift.
    if (ref_w > 0 && ref_h > 0 && screen_w > 0 && screen_h > 0 && buffer.get_bounds(b)) {
      const float W = static_cast<float>(ref_w), H = static_cast<float>(ref_h);
      b.left -= shift_x, b.right -= shift_x, b.bottom -= shift_y, b.top -= shift_y;
      if (b.left < 0.0f)
        x = -b.left;
      else if (b.right > W)
        x = W - b.right;
      if (b.bottom < 0.0f)
        y = -b.bottom;
      else if (b.top > H)
        y = H - b.top;
      const float pixel_x = W / static_cast<float>(screen_w);
      const float pixel_y = H / static_cast<float>(screen_h);
      x = std::floor(x / pixel_x + 0.5f) * pixel_x;
      y = std::floor(y / pixel_y + 0.5f) * pixel_y;
    }
    buffer.set_position(0);
    buffer.offset(x - shift_x, y - shift_y);
    shift_x = x;
    shift_y = y;
  }
  ui_text_t::zml_precache();
}
