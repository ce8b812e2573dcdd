// The editor's own outside parts of the controller: /edit.ini, the property dialogs and the
// common file dialogs. Parts not built yet (HUD lines, stamp brush, background map, the cameras'
// view distance) still answer from the waiting set.
#include "editor/dialogs/dispatch.h"
#include "editor/edit_ctrl.h"
#include "editor/file_dialog.h"

namespace {

class module_forward_t final : public edit_forward_t {
 public:
  void load_settings(edit_ctrl_e& c) override { c.load_settings(); }
  void save_settings(edit_ctrl_e& c) override { c.save_settings(); }
  void set_mode_text(edit_ctrl_e& c, const char* text) override {
    edit_waiting_forward().set_mode_text(c, text);
  }
  void set_item_text(edit_ctrl_e& c, const char* text) override {
    edit_waiting_forward().set_item_text(c, text);
  }
  void build_bg_map(edit_ctrl_e& c) override { edit_waiting_forward().build_bg_map(c); }
  void choose_brush(edit_ctrl_e& c) override { edit_waiting_forward().choose_brush(c); }
  void free_camera_selected(edit_ctrl_e& c) override {
    edit_waiting_forward().free_camera_selected(c);
  }
  int run_properties_item(edit_ctrl_e& c, void* record, int32_t code, int32_t initial) override {
    return run_properties(record, &c, code, initial);
  }
  bool file_dialog(edit_ctrl_e& c, char* name, size_t room, bool open, bool prefab) override {
    return edit_file_dialog(c, name, room, open, prefab);
  }
};

}  // namespace

edit_forward_t& edit_module_forward() {
  static module_forward_t forward;
  return forward;
}
