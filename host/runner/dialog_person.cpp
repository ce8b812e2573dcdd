#include "host/runner/dialog_person.h"

#include <strings.h>

#include <algorithm>
#include <deque>
#include <string>

#include "engine/gfx.h"
#include "host/engine/dialog_picture.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/raster.h"
#include "host/engine/vfs_host.h"
#include "host/shared/ui_win_host.h"
#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace runner {
namespace {

constexpr float reference_w = 800.0f, reference_h = 600.0f;
constexpr int cell_w = 7, cell_h = 14;
constexpr long double_click_frames = 13;  // a quarter of a second at 50 frames a second
constexpr uint16_t scan_escape = 1, scan_backspace = 14, scan_tab = 15, scan_enter = 28,
                   scan_keypad_enter = 156;

struct person_state {
  dialog_frames frames;
  std::deque<host::input_event_t> pending;  // events of the frame not acted on yet
  float x = reference_w * 0.5f, y = reference_h * 0.5f;
  uint32_t buttons = 0;
  const void* dialog = nullptr;  // the dialog the rest belongs to
  size_t closed_before = 0;      // dialogs closed before it opened
  int focus = 0;                 // the edit field that takes the typing (its id), 0 none
  int open_combo = 0;            // a combo box whose list is open (its id), 0 none
  int combo_top = 0;
  int last_row_list = 0, last_row = -1;
  long frame = 0, last_row_frame = -1000;
};

person_state& person() {
  static person_state s;
  return s;
}

bool is_class(const win32::control_state& c, const char* name) {
  return strcasecmp(c.class_name.c_str(), name) == 0;
}

// The picture the dialog lies over, of the screen's size: the last frame drawn, dimmed, when it
// has that size; a plain dark one otherwise. The size (and so where the dialog and the pointer
// stand) follows the screen alone, never whether a frame was drawn, so that a recorded session
// replays alike.
host::texture_image backdrop() {
  host::texture_image image;
  int width = 0, height = 0, bits = 0;
  gfx_get_params(&width, &height, &bits);
  image.width = width > 0 ? width : 800;
  image.height = height > 0 ? height : 600;
  const host::frame_picture* drawn = host::last_picture();
  const host::frame_picture* last =
      drawn && drawn->width == image.width && drawn->height == image.height ? drawn : nullptr;
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0xFF);
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      image.rgba[i + c] = last && last->rgba.size() == image.rgba.size()
                              ? static_cast<uint8_t>(last->rgba[i + c] / 3)
                              : 0x20;
  return image;
}

struct layout_t {
  int width = 0, height = 0;  // of the whole picture
  int x = 0, y = 0;           // the dialog's top left in it
};

// The pointer in picture pixels.
void pointer_pixel(const layout_t& l, float x, float y, int& px, int& py) {
  px = static_cast<int>(x * static_cast<float>(l.width) / reference_w);
  py = static_cast<int>((reference_h - y) * static_cast<float>(l.height) / reference_h);
}

// The open list of a combo box, below it in dialog pixels: its rows and where they stand.
struct combo_list_t {
  host::dialog_box box{};
  int rows = 0;
};
combo_list_t combo_list(const win32::control_template& t, const win32::control_state& c) {
  const host::dialog_box b = host::dialog_control_box(t);
  combo_list_t list;
  list.rows = std::max(1, std::min(static_cast<int>(c.entries.size()), 8));
  const int top = b.y0 + cell_h + 6;
  list.box = {b.x0, top, b.x1, top + list.rows * cell_h + 4};
  return list;
}

host::texture_image compose(const win32::dialog_template& tmpl, const win32::dialog_state& state,
                            layout_t& l) {
  host::texture_image image = backdrop();
  const host::texture_image dialog = host::dialog_picture(tmpl, state);
  l.width = image.width;
  l.height = image.height;
  l.x = std::max(0, (image.width - dialog.width) / 2);
  l.y = std::max(0, (image.height - dialog.height) / 2);
  for (int row = 0; row < dialog.height && l.y + row < image.height; ++row) {
    const size_t from = static_cast<size_t>(row) * dialog.width * 4;
    const size_t to = (static_cast<size_t>(l.y + row) * image.width + l.x) * 4;
    const size_t n = static_cast<size_t>(std::min(dialog.width, image.width - l.x)) * 4;
    std::copy_n(dialog.rgba.begin() + static_cast<std::ptrdiff_t>(from), n,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(to));
  }
  host::raster r(image);
  const person_state& p = person();
  const size_t n = std::min(tmpl.controls.size(), state.controls.size());
  for (size_t k = 0; k < n; ++k) {
    const win32::control_state& c = state.controls[k];
    const host::dialog_box b = host::dialog_control_box(tmpl.controls[k]);
    if (c.id == p.focus && is_class(c, "Edit")) {
      // The caret after the text.
      const int x = l.x + b.x0 + 2 + static_cast<int>(c.text.size()) * cell_w;
      r.fill({std::min(x, l.x + b.x1 - 2), l.y + b.y0 + 2, std::min(x + 1, l.x + b.x1 - 1),
              l.y + b.y1 - 2},
             0xFF000000u);
    }
    if (c.id == p.open_combo && is_class(c, "ComboBox")) {
      const combo_list_t list = combo_list(tmpl.controls[k], c);
      const host::raster_rect box{l.x + list.box.x0, l.y + list.box.y0, l.x + list.box.x1,
                                  l.y + list.box.y1};
      r.fill(box, 0xFFFFFFFFu);
      r.frame(box, 0xFF000000u);
      for (int i = 0; i < list.rows; ++i) {
        const int entry = p.combo_top + i;
        if (entry >= static_cast<int>(c.entries.size())) break;
        const host::raster_rect row{box.x0 + 2, box.y0 + 2 + i * cell_h, box.x1 - 2,
                                    box.y0 + 2 + (i + 1) * cell_h};
        const bool on = entry == c.selection;
        if (on) r.fill(row, 0xFF0A246Au);
        r.text(row, c.entries[static_cast<size_t>(entry)].text, on ? 0xFFFFFFFFu : 0xFF000000u,
               cell_w, cell_h);
      }
    }
  }
  // The pointer: an arrow, white with a black edge, its tip at the point.
  int px = 0, py = 0;
  pointer_pixel(l, p.x, p.y, px, py);
  for (int k = 0; k < 14; ++k) {
    const int w = k < 10 ? k * 2 / 3 : (13 - k) + 2;
    r.fill({px, py + k, px + w + 2, py + k + 1}, 0xFF000000u);
    if (w > 0) r.fill({px + 1, py + k, px + w + 1, py + k + 1}, 0xFFFFFFFFu);
  }
  return image;
}

// The control of the dialog under a pixel of the picture; -1 for none.
int control_at(const win32::dialog_template& tmpl, const win32::dialog_state& state,
               const layout_t& l, int px, int py) {
  const size_t n = std::min(tmpl.controls.size(), state.controls.size());
  for (size_t k = n; k-- > 0;) {
    const win32::control_state& c = state.controls[k];
    if (!c.visible || is_class(c, "Static")) continue;
    const host::dialog_box b = host::dialog_control_box(tmpl.controls[k]);
    if (is_class(c, "Button") && (c.style & BS_TYPEMASK) == BS_GROUPBOX) continue;
    if (px >= l.x + b.x0 && px < l.x + b.x1 && py >= l.y + b.y0 && py < l.y + b.y1)
      return static_cast<int>(k);
  }
  return -1;
}

// A press of the left button at the pointer: the step it takes, if any.
bool press(const win32::dialog_template& tmpl, const win32::dialog_state& state, const layout_t& l,
           win32::dialog_step& step) {
  person_state& p = person();
  int px = 0, py = 0;
  pointer_pixel(l, p.x, p.y, px, py);
  // An open combo list first: a row chooses, anywhere else closes it.
  if (p.open_combo) {
    const int open = p.open_combo;
    p.open_combo = 0;
    for (size_t k = 0; k < std::min(tmpl.controls.size(), state.controls.size()); ++k) {
      const win32::control_state& c = state.controls[k];
      if (c.id != open) continue;
      const combo_list_t list = combo_list(tmpl.controls[k], c);
      if (px < l.x + list.box.x0 || px >= l.x + list.box.x1 || py < l.y + list.box.y0 + 2 ||
          py >= l.y + list.box.y1 - 2)
        break;
      const int row = p.combo_top + (py - l.y - list.box.y0 - 2) / cell_h;
      if (row < 0 || row >= static_cast<int>(c.entries.size())) return false;
      step.kind = win32::dialog_step::select;
      step.control = c.id;
      step.value = row;
      return true;
    }
  }
  const int k = control_at(tmpl, state, l, px, py);
  if (k < 0) return false;
  const win32::control_state& c = state.controls[static_cast<size_t>(k)];
  const win32::control_template& t = tmpl.controls[static_cast<size_t>(k)];
  if (!c.enabled) return false;
  step.control = c.id;
  if (is_class(c, "Edit")) {
    p.focus = c.id;
    return false;
  }
  if (is_class(c, "ComboBox")) {
    p.open_combo = c.id;
    p.combo_top = std::max(0, c.selection - 3);
    return false;
  }
  if (is_class(c, "ListBox")) {
    const int row = host::dialog_list_row_at(t, c, py - l.y);
    if (row < 0) return false;
    const bool twice = p.last_row_list == c.id && p.last_row == row &&
                       p.frame - p.last_row_frame <= double_click_frames;
    p.last_row_list = c.id;
    p.last_row = twice ? -1 : row;
    p.last_row_frame = p.frame;
    step.kind = twice ? win32::dialog_step::double_click : win32::dialog_step::select;
    step.value = row;
    return true;
  }
  if (is_class(c, "msctls_trackbar32")) {
    const host::dialog_box b = host::dialog_control_box(t);
    const int x0 = l.x + b.x0 + 6, x1 = l.x + b.x1 - 6;
    const int along = std::clamp(px, x0, x1) - x0;
    step.kind = win32::dialog_step::scroll;
    step.value = SB_THUMBPOSITION;
    step.position = c.range_min + (c.range_max - c.range_min) * along / std::max(1, x1 - x0);
    return true;
  }
  if (c.is_check_box()) {
    step.kind = win32::dialog_step::check;
    step.value = c.check ? 0 : 1;
    return true;
  }
  if (c.is_radio()) {
    step.kind = win32::dialog_step::check;
    step.value = 1;
    return true;
  }
  if (c.is_push_button()) {
    step.kind = win32::dialog_step::press;
    return true;
  }
  return false;
}

// The wheel over a list box (or an open combo list) scrolls it three rows a notch.
bool wheel(const win32::dialog_template& tmpl, const win32::dialog_state& state, const layout_t& l,
           float notches, win32::dialog_step& step) {
  person_state& p = person();
  const int rows = -3 * static_cast<int>(notches);
  if (p.open_combo) {
    for (const win32::control_state& c : state.controls)
      if (c.id == p.open_combo)
        p.combo_top =
            std::clamp(p.combo_top + rows, 0, std::max(0, static_cast<int>(c.entries.size()) - 8));
    return false;
  }
  int px = 0, py = 0;
  pointer_pixel(l, p.x, p.y, px, py);
  const int k = control_at(tmpl, state, l, px, py);
  if (k < 0 || !is_class(state.controls[static_cast<size_t>(k)], "ListBox")) return false;
  const win32::control_state& c = state.controls[static_cast<size_t>(k)];
  const int shown = host::dialog_list_rows(tmpl.controls[static_cast<size_t>(k)]);
  const int last = std::max(0, static_cast<int>(c.entries.size()) - shown);
  step.kind = win32::dialog_step::show_row;
  step.control = c.id;
  step.value = std::clamp(c.top + rows, 0, last);
  return step.value != c.top;
}

const win32::control_state* control_by_id(const win32::dialog_state& state, int id) {
  for (const win32::control_state& c : state.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// A key going down: typing into the focused field, Enter, Escape, Tab.
bool key(const win32::dialog_state& state, const host::input_event_t& e, win32::dialog_step& step) {
  person_state& p = person();
  if (e.scan == scan_escape) {
    if (p.open_combo) {
      p.open_combo = 0;
      return false;
    }
    step.kind = win32::dialog_step::press;
    step.control = IDCANCEL;
    return true;
  }
  if (e.scan == scan_enter || e.scan == scan_keypad_enter) {
    p.open_combo = 0;
    step.kind = win32::dialog_step::press;
    step.control = IDOK;
    return true;
  }
  if (e.scan == scan_tab) {
    // The next edit field takes the typing.
    std::vector<int> edits;
    for (const win32::control_state& c : state.controls)
      if (is_class(c, "Edit") && c.visible && c.enabled && !(c.style & ES_READONLY))
        edits.push_back(c.id);
    if (edits.empty()) return false;
    auto at = std::find(edits.begin(), edits.end(), p.focus);
    p.focus = at == edits.end() || at + 1 == edits.end() ? edits.front() : *(at + 1);
    return false;
  }
  const win32::control_state* field = control_by_id(state, p.focus);
  if (!field || !is_class(*field, "Edit") || !field->enabled || (field->style & ES_READONLY))
    return false;
  std::string text = field->text;
  if (e.scan == scan_backspace) {
    if (text.empty()) return false;
    text.pop_back();
  } else if (e.character >= 0x20 && e.character != 0x7F) {
    if ((field->style & ES_NUMBER) && (e.character < '0' || e.character > '9')) return false;
    text += static_cast<char>(e.character);
  } else {
    return false;
  }
  step.kind = win32::dialog_step::set_text;
  step.control = field->id;
  step.text = text;
  return true;
}

// The first edit field of a dialog that opens takes the typing.
void opened(const win32::dialog_state& state) {
  person_state& p = person();
  p.x = host::ui_pointer_x();
  p.y = host::ui_pointer_y();
  p.buttons = host::ui_buttons();
  p.dialog = state.hwnd;
  p.closed_before = win32::closed_dialogs().size();
  p.focus = 0;
  p.open_combo = 0;
  p.last_row = -1;
  for (const win32::control_state& c : state.controls)
    if (is_class(c, "Edit") && c.visible && c.enabled && !(c.style & ES_READONLY)) {
      p.focus = c.id;
      break;
    }
}

bool answer(const win32::dialog_template& tmpl, const win32::dialog_state& state,
            win32::dialog_step& step) {
  person_state& p = person();
  if (p.dialog != state.hwnd || p.closed_before != win32::closed_dialogs().size()) opened(state);
  layout_t l;
  for (;;) {
    // The frame's events in order; the first that makes a step makes it now.
    host::texture_image picture = compose(tmpl, state, l);
    while (!p.pending.empty()) {
      const host::input_event_t e = p.pending.front();
      p.pending.pop_front();
      step = win32::dialog_step{};
      switch (e.kind) {
        case host::input_event_t::kind_t::mouse: {
          const bool pressed = (e.buttons & 1u) && !(p.buttons & 1u);
          p.x = e.x;
          p.y = e.y;
          p.buttons = e.buttons;
          if (pressed && press(tmpl, state, l, step)) return true;
          break;
        }
        case host::input_event_t::kind_t::key:
          if (e.down && key(state, e, step)) return true;
          break;
        case host::input_event_t::kind_t::wheel:
          if (wheel(tmpl, state, l, e.value, step)) return true;
          break;
        case host::input_event_t::kind_t::exec:
          host::input_event_post(e);
          if (e.command == "quit") return false;
          break;
        default:
          host::input_event_post(e);
          break;
      }
    }
    picture = compose(tmpl, state, l);
    p.frames.show(picture);
    std::vector<host::input_event_t> events;
    if (!p.frames.next(events)) {
      p.dialog = nullptr;
      return false;
    }
    ++p.frame;
    p.pending.insert(p.pending.end(), events.begin(), events.end());
  }
}

}  // namespace

void dialog_person_start(dialog_frames frames) {
  person().frames = std::move(frames);
  win32::set_dialog_person(answer);
  // A folder of the game's file system lists what all its mounts hold there (the maps of the data
  // tree and of the home).
  win32::set_folder_lister([](const std::string& folder, std::vector<std::string>& names) {
    for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1)) {
      const std::string virtual_folder = folder.substr(at);
      std::string real = host::real_path(virtual_folder);
      while (real.size() > 1 && real.back() == '/') real.pop_back();
      if (real != folder) continue;
      names = host::list_folder(virtual_folder);
      return true;
    }
    return false;
  });
}

}  // namespace runner
