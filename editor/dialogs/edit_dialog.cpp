/*
 * Runs modal Win32 dialogs from template resources and gives the dialog classes short calls to
 * fill and read controls. run() puts the object on a two-level stack, where the window procedure
 * of that level finds it and passes messages to handle_message, which calls the hooks. on_init
 * comes once the window exists; apply comes just before closing with OK or defaults, and Cancel
 * skips it. Getters that take a target leave it alone when the control has no usable value, so
 * apply can pass record fields directly.
 */
#include "editor/dialogs/edit_dialog.h"

#include <win32.h>

#include <cstdio>
#include <cstdlib>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// The open dialog of each depth: a property dialog and one opened from it.
edit_dialog_t* dialog_stack[2] = {nullptr, nullptr};

// With no dialog at this depth the answer is 0, which leaves the message to Windows' default
// handling.
INT_PTR procedure_of(int depth, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  edit_dialog_t* dialog = dialog_stack[depth];
  return dialog ? dialog->handle_message(window, message, wparam, lparam) : 0;
}

// One procedure per depth, so the function Windows calls already tells which stack entry the
// message belongs to.
INT_PTR dialog_procedure_0(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure_of(0, window, message, wparam, lparam);
}

INT_PTR dialog_procedure_1(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure_of(1, window, message, wparam, lparam);
}

// The messages of combo boxes and of list boxes, which work alike.
struct entry_messages {
  UINT add, set_data, get_data, get_selection, set_selection, count;
};
constexpr entry_messages combo_messages = {CB_ADDSTRING, CB_SETITEMDATA, CB_GETITEMDATA,
                                           CB_GETCURSEL, CB_SETCURSEL,   CB_GETCOUNT};
constexpr entry_messages list_messages = {LB_ADDSTRING, LB_SETITEMDATA, LB_GETITEMDATA,
                                          LB_GETCURSEL, LB_SETCURSEL,   LB_GETCOUNT};

void add_entry(HWND control, const entry_messages& m, const char* text, int32_t value) {
  // The row comes from the reply, because a sorted box may insert the text anywhere. A negative
  // row means the add failed, and no value is attached.
  const LRESULT row = SendMessageA(control, m.add, 0, reinterpret_cast<LPARAM>(text));
  if (row >= 0) SendMessageA(control, m.set_data, static_cast<WPARAM>(row), value);
}

// The selected entry's value; nothing selected leaves the target.
void selected_value(HWND control, const entry_messages& m, int32_t& target) {
  const LRESULT row = SendMessageA(control, m.get_selection, 0, 0);
  if (row < 0) return;
  target = static_cast<int32_t>(SendMessageA(control, m.get_data, static_cast<WPARAM>(row), 0));
}

// Selects the first entry with the value, or nothing when none has it.
bool select_value(HWND control, const entry_messages& m, int32_t value) {
  const LRESULT count = SendMessageA(control, m.count, 0, 0);
  for (LRESULT row = 0; row < count; ++row)
    if (SendMessageA(control, m.get_data, static_cast<WPARAM>(row), 0) == value) {
      SendMessageA(control, m.set_selection, static_cast<WPARAM>(row), 0);
      return true;
    }
  SendMessageA(control, m.set_selection, static_cast<WPARAM>(-1), 0);
  return false;
}

// Whether the text holds a number at its start, as v_atof reads it.
bool holds_number(const char* text) {
  char* end = nullptr;
  std::strtod(text, &end);
  return end != text;
}

}  // namespace

edit_dialog_t* dialog_at_depth(int depth) {
  return depth == 0 || depth == 1 ? dialog_stack[depth] : nullptr;
}

edit_dialog_t::edit_dialog_t(void* /*record*/, edit_ctrl_e* owner_ctrl) : owner(owner_ctrl) {}

int32_t edit_dialog_t::run() {
  depth = dialog_stack[0] ? 1 : 0;
  if (dialog_stack[depth]) {
    // A third dialog would take the place of the one opened from the property dialog.
    logger.error("dialog %d: two property dialogs are open already", template_id());
    return result_none;
  }
  // Must be set before DialogBoxParamA, since WM_INITDIALOG arrives inside that call.
  dialog_stack[depth] = this;
  // Blocks until EndDialog and returns the value given there. The template is looked up in the
  // module loaded as "game".
  const INT_PTR result =
      DialogBoxParamA(GetModuleHandleA("game"), MAKEINTRESOURCEA(static_cast<WORD>(template_id())),
                      GetDesktopWindow(), depth == 0 ? dialog_procedure_0 : dialog_procedure_1, 0);
  dialog_stack[depth] = nullptr;
  // The nested dialog's parent is the desktop and not the first dialog, so activation and focus
  // are handed back by hand.
  if (depth == 1 && dialog_stack[0] && dialog_stack[0]->hwnd) {
    SetActiveWindow(dialog_stack[0]->hwnd);
    SetFocus(dialog_stack[0]->hwnd);
  }
  return static_cast<int32_t>(result);
}

INT_PTR edit_dialog_t::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // Stored before on_init, whose control calls go through hwnd.
      hwnd = window;
      on_init();
      // Answering 1 lets Windows give the focus to the default control.
      return 1;
    case WM_COMMAND: {
      const int code = HIWORD(wparam);
      const int id = LOWORD(wparam);
      // LBN_SELCHANGE has the same value as CBN_SELCHANGE, so on_sel_change hears from list boxes
      // too.
      if (code == CBN_SELCHANGE)
        on_sel_change(id);
      else if (code == CBN_SELENDOK)
        on_sel_end_ok(id);
      else if (code == EN_CHANGE)
        on_edit_change(id);
      // From here the id alone picks the action, whatever the notification code, so a new button,
      // radio or check box needs an id within its range.
      if (id == id_ok || id == id_defaults) {
        hwnd = window;
        apply();
        EndDialog(window, id == id_ok ? result_ok : result_defaults);
      } else if (id == id_cancel) {
        EndDialog(window, result_cancel);
      } else if (id >= 1050 && id <= 1069) {
        on_button(id);
      } else if (id >= 1090 && id <= 1109) {
        on_radio(id);
      } else if (id >= 1130 && id <= 1139) {
        on_check(id);
      }
      return 0;
    }
    case WM_HSCROLL:
      on_hscroll(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_VSCROLL:
      on_vscroll(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    default:
      return 0;
  }
}

HWND edit_dialog_t::item(int id) { return GetDlgItem(hwnd, id); }

void edit_dialog_t::enable(int id, bool flag) { EnableWindow(item(id), flag ? 1 : 0); }

void edit_dialog_t::show(int id, bool flag) {
  ShowWindow(item(id), flag ? SW_SHOWNORMAL : SW_HIDE);
}

void edit_dialog_t::set_caption(int id, const char* text) { SetWindowTextA(item(id), text); }

void edit_dialog_t::set_text(int id, const char* text) { SetDlgItemTextA(hwnd, id, text); }

void edit_dialog_t::set_int(int id, int32_t value) {
  // The last argument marks the value as signed, so -5 survives the cast to UINT and is shown as
  // -5.
  SetDlgItemInt(hwnd, id, static_cast<UINT>(value), 1);
}

void edit_dialog_t::get_int(int id, int32_t& target) {
  BOOL translated = 0;
  const UINT value = GetDlgItemInt(hwnd, id, &translated, 1);
  if (translated) target = static_cast<int32_t>(value);
}

void edit_dialog_t::set_float(int id, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  set_text(id, text);
}

void edit_dialog_t::get_float(int id, float& target) {
  char text[129] = {};
  // The limit of 128 includes the terminator, so up to 127 characters are read. An empty field
  // fails holds_number and keeps the target.
  GetDlgItemTextA(hwnd, id, text, 128);
  if (!holds_number(text)) {
    logger.verbose("dialog %d: field %d holds no number (\"%s\"); kept %g", template_id(), id, text,
                   static_cast<double>(target));
    return;
  }
  target = v_atof(text);
}

void edit_dialog_t::combo_reset(int id) { SendMessageA(item(id), CB_RESETCONTENT, 0, 0); }

void edit_dialog_t::combo_add(int id, const char* text, int32_t value) {
  add_entry(item(id), combo_messages, text, value);
}

void edit_dialog_t::combo_get(int id, int32_t& target) {
  selected_value(item(id), combo_messages, target);
}

void edit_dialog_t::combo_select(int id, int32_t value) {
  select_value(item(id), combo_messages, value);
}

void edit_dialog_t::list_reset(int id) { SendMessageA(item(id), LB_RESETCONTENT, 0, 0); }

void edit_dialog_t::list_add(int id, const char* text, int32_t value) {
  add_entry(item(id), list_messages, text, value);
}

void edit_dialog_t::list_get(int id, int32_t& target) {
  selected_value(item(id), list_messages, target);
}

bool edit_dialog_t::list_select(int id, int32_t value) {
  return select_value(item(id), list_messages, value);
}

void edit_dialog_t::slider_range(int id, int min, int max) {
  // Both limits travel in one parameter as 16-bit words, so they have to fit in 16 bits. The 1
  // asks for a redraw.
  SendMessageA(item(id), TBM_SETRANGE, 1,
               MAKELPARAM(static_cast<WORD>(min), static_cast<WORD>(max)));
}

void edit_dialog_t::slider_set(int id, int position) {
  SendMessageA(item(id), TBM_SETPOS, 1, position);
}

// Takes a window and not an id, because the scroll hooks are handed the slider's handle.
int32_t edit_dialog_t::slider_get(HWND control) {
  return static_cast<int32_t>(SendMessageA(control, TBM_GETPOS, 0, 0));
}

void edit_dialog_t::set_check(int id, bool flag) {
  SendMessageA(item(id), BM_SETCHECK, flag ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Gives the button state as a number: 0 when clear and 1 when checked.
int32_t edit_dialog_t::get_check(int id) {
  return static_cast<int32_t>(SendMessageA(item(id), BM_GETCHECK, 0, 0));
}

void edit_dialog_t::message(const char* caption, const char* text) {
  MessageBoxA(hwnd, text, caption, MB_OK | MB_ICONINFORMATION);
}
