// The editor's own outside parts of the controller: /edit.ini, the HUD lines, the stamp brush,
// the background map, the free camera's view distance, the property dialogs and the common file
// dialogs.
#include "editor/dialogs/dispatch.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_parts.h"
#include "editor/file_dialog.h"

namespace {

class module_forward_t final : public edit_forward_t {
 public:
  void load_settings(edit_ctrl_e& c) override { c.load_settings(); }
  void save_settings(edit_ctrl_e& c) override { c.save_settings(); }
  void set_mode_text(edit_ctrl_e&, const char* text) override {
    if (ui_editor_hud_t* hud = edit_session_hud()) hud->set_mode_text(text);
  }
  void set_item_text(edit_ctrl_e&, const char* text) override {
    if (ui_editor_hud_t* hud = edit_session_hud()) hud->set_item_text(text);
  }
  void build_bg_map(edit_ctrl_e& c) override { c.build_bg_map(); }
  void choose_brush(edit_ctrl_e& c) override { c.choose_brush(); }
  void free_camera_selected(edit_ctrl_e& c) override {
    edit_camera_hold_t camera(c.free_camera);
    if (auto* free = dynamic_cast<editor_camera_free_e*>(camera.get())) free->set_view_distance();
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
