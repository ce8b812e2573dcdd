// The property dialogs' base: a modal Win32 dialog over one map record, turning window messages
// into the virtual operations below, with the control operations every dialog uses. Dialogs run
// two deep at most (a property dialog and the signs or stamps dialog opened from it); the
// dispatcher (editor/dialogs/dispatch.h) picks the dialog for a record.
#pragma once
#include <cstdint>

class edit_ctrl_e;  // the editor controller
struct map_edge_t;
struct map_node_t;

class edit_dialog_t {
 public:
  // The Win32 window handle and message words, as <win32.h> spells them (HWND, WPARAM, LPARAM,
  // INT_PTR), so that users of the dialogs need not include it.
  using HWND = void*;
  using UINT = unsigned int;
  using WPARAM = uintptr_t;
  using LPARAM = intptr_t;
  using INT_PTR = intptr_t;

  // Control ids shared by every template.
  static constexpr int id_ok = 1;
  static constexpr int id_cancel = 2;
  static constexpr int id_defaults = 890;  // "Use as defaults"
  // Results of run: OK ("Close", "Find"), Cancel, "Use as defaults", no dialog.
  static constexpr int32_t result_ok = 1;
  static constexpr int32_t result_cancel = 0;
  static constexpr int32_t result_defaults = 2;
  static constexpr int32_t result_none = -1;

  edit_dialog_t(void* record, edit_ctrl_e* owner);
  virtual ~edit_dialog_t() = default;
  edit_dialog_t(const edit_dialog_t&) = delete;
  edit_dialog_t& operator=(const edit_dialog_t&) = delete;

  // Runs the dialog modally and answers its result (-1 when the dialog could not be shown).
  virtual int32_t run();
  virtual void on_init() {}
  virtual void apply() {}
  virtual int32_t template_id() const { return 0; }
  virtual void on_sel_end_ok(int /*id*/) {}
  virtual void on_sel_change(int /*id*/) {}
  virtual void on_edit_change(int /*id*/) {}
  virtual void on_button(int /*id*/) {}
  virtual void on_radio(int /*id*/) {}
  virtual void on_check(int /*id*/) {}
  virtual void on_hscroll(int /*code*/, int /*position*/, HWND /*control*/) {}
  virtual void on_vscroll(int /*code*/, int /*position*/, HWND /*control*/) {}

  // One window message of the running dialog, as its dialog procedure hands it on.
  INT_PTR handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  edit_ctrl_e* owner = nullptr;
  map_edge_t* edge = nullptr;
  map_node_t* node = nullptr;
  HWND hwnd = nullptr;  // set at WM_INITDIALOG and again before apply
  int32_t depth = 0;
  int32_t initial = 0;  // the dispatcher's initial value

 protected:
  // Controls by id in the running dialog.
  void enable(int id, bool flag);
  void show(int id, bool flag);
  void set_caption(int id, const char* text);
  void set_text(int id, const char* text);
  void set_int(int id, int32_t value);
  // Writes the target only when the control holds a number.
  void get_int(int id, int32_t& target);
  void set_float(int id, float value);
  // Writes the target only when the control holds a number (text that is none leaves the field
  // as it was, with a log line).
  void get_float(int id, float& target);
  void combo_reset(int id);
  void combo_add(int id, const char* text, int32_t value);
  // The selected entry's value; with no selection the target is unchanged.
  void combo_get(int id, int32_t& target);
  // Selects the first entry with the value; with none, nothing is selected.
  void combo_select(int id, int32_t value);
  void list_reset(int id);
  void list_add(int id, const char* text, int32_t value);
  void list_get(int id, int32_t& target);
  bool list_select(int id, int32_t value);
  void slider_range(int id, int min, int max);
  void slider_set(int id, int position);
  int32_t slider_get(HWND control);
  void set_check(int id, bool flag);
  int32_t get_check(int id);
  void message(const char* caption, const char* text);

 private:
  HWND item(int id);
};

// The open dialogs by depth (null when none); at most two at a time.
edit_dialog_t* dialog_at_depth(int depth);
