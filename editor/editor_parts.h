// The editor's parts around its controller: the two cameras ("editor.camera.top",
// "editor.camera.free") with the editor's key commands, and the HUD and help window handlers
// ("ui.handler.editor.hud", "ui.handler.editor.help"). They reach the controller only through the
// session bridge's base-controller slot, and the controller reaches the HUD through the bridge's
// editor-HUD slot.
//
// Units: centimetres; camera angles in the host's degrees. Everything runs on the host's thread.
#pragma once
#include <cstdint>

#include "editor/edit_ctrl.h"
#include "engine/math.h"
#include "frame/frame.h"
#include "screens/screens.h"

// The editor controller of the current session, acquired for the life of the hold.
class edit_ctrl_hold_t {
 public:
  edit_ctrl_hold_t();
  ~edit_ctrl_hold_t();
  edit_ctrl_hold_t(const edit_ctrl_hold_t&) = delete;
  edit_ctrl_hold_t& operator=(const edit_ctrl_hold_t&) = delete;
  edit_ctrl_e* get() const { return ctrl_; }
  edit_ctrl_e* operator->() const { return ctrl_; }
  explicit operator bool() const { return ctrl_ != nullptr; }

 private:
  c_item_t* item_ = nullptr;
  edit_ctrl_e* ctrl_ = nullptr;
};

// Camera heights: zoom 0 stands at -25000, zoom 1 at 250000.
constexpr float edit_zoom_span = 275000.0f;
constexpr float edit_zoom_base = -25000.0f;
inline float edit_zoom_height(float zoom) { return zoom * edit_zoom_span + edit_zoom_base; }
// The top camera goes no lower than 5 m above the ground: below it the map cannot be seen (zoom 0
// stands 250 m under it and shows a black screen).
constexpr float edit_lowest_height = 500.0f;
constexpr float edit_zoom_lowest = (edit_lowest_height - edit_zoom_base) / edit_zoom_span;
// The top camera's grid.
constexpr float edit_grid_step = 10.0f;
// Time between two camera switches or two debounced key commands.
constexpr float edit_switch_delay = 0.2f;
// Impulses of the editor's key table ("edit_1" .. "edit_26") and of the keys it reads besides.
constexpr int edit_impulse_first = 170;
constexpr int edit_impulse_switch = 175;
constexpr int edit_impulse_up = 104;
constexpr int edit_impulse_down = 105;
constexpr int edit_impulse_bug = 90;

// The view distance that set_view leaves for height h when the saved view's distance is d.
float edit_view_distance_for(float h, float d);
// A ground coordinate on the 10-unit grid.
float edit_snap(float v);

class editor_camera_e : public object_e {
 public:
  editor_camera_e();
  const char* get_default_name() override { return "object_e"; }
  // Identity, translated by `position`, rotated by `rotation`.
  void get_transform(mat_sq_t& world, mat_sq_t& inverse) override;
  // The host's handler; input while this camera is the avatar; the repeat timer runs down.
  void handler() override;

  // x and z; the height is kept. Marks the view.
  virtual void set_position(const vec_t& p);
  virtual vec_t get_position() const { return position; }
  virtual void screen_to_ground(float sx, float sy, vec_t& point, bool no_snap);
  virtual const mat_sq_t* get_view_matrix() { return nullptr; }
  virtual void handle_input() {}
  // Where a camera switch puts the newly current camera.
  virtual void take_position(const vec_t& p);
  void switch_camera(int32_t target);
  bool is_avatar() const;

  vec_t position{};
  vec_t rotation{};
  bool view_dirty = true;
  float switch_timer = edit_switch_delay;
  int32_t kind = 0;
  float repeat_timer = 0.0f;
};

class editor_camera_top_e : public editor_camera_e {
 public:
  editor_camera_top_e();
  const char* get_class_name() { return "editor.camera.top"; }
  int init(int level) override;
  const level_list_t* get_init_list() override;
  // Level 0: the key table's bindings go and the impulses get back the names they had.
  void destroy(int level) override;
  const level_list_t* get_destroy_list() override;
  void draw() override;
  void set_position(const vec_t& p) override;
  void screen_to_ground(float sx, float sy, vec_t& point, bool no_snap) override;
  const mat_sq_t* get_view_matrix() override;
  void handle_input() override;
  // Keeps the height the zoom gives: only x and z are taken.
  void take_position(const vec_t& p) override;
  void set_view(const vec_t& ground);
  void bind_keys();
  void unbind_keys();
  void key_commands(int context);
  // Debounced commands run only while the repeat timer has run out; each restarts it.
  bool debounce();

  float zoom = 0.1f;
  float grid_step = edit_grid_step;
  float grid_reciprocal = 1.0f / edit_grid_step;
  int32_t height_tenths = 10;
  mat_sq_t view_matrix = mat_sq_t::identity();

 private:
  void update_view_matrix();
  // The names the key table's impulses had before the editor named them (the game's and the
  // voice menu's), given back when the editor ends: the session's names are its own.
  char saved_names[28][32] = {};
  bool keys_bound = false;
};

class editor_camera_free_e : public editor_camera_e {
 public:
  editor_camera_free_e();
  const char* get_class_name() { return "editor.camera.free"; }
  int init(int level) override;
  const level_list_t* get_init_list() override;
  void handle_input() override;
  void set_view_distance();
};

// The current editor camera of the controller, acquired for the life of the hold.
class edit_camera_hold_t {
 public:
  explicit edit_camera_hold_t(c_item_t* item);
  ~edit_camera_hold_t();
  edit_camera_hold_t(const edit_camera_hold_t&) = delete;
  edit_camera_hold_t& operator=(const edit_camera_hold_t&) = delete;
  editor_camera_e* get() const { return camera_; }
  editor_camera_e* operator->() const { return camera_; }
  explicit operator bool() const { return camera_ != nullptr; }
  editor_camera_top_e* top() const { return dynamic_cast<editor_camera_top_e*>(camera_); }

 private:
  c_item_t* item_ = nullptr;
  editor_camera_e* camera_ = nullptr;
};

// Line markup of the HUD's four lines.
constexpr int edit_hud_line_size = 256;

class ui_editor_hud_t : public menu_handler_t {
 public:
  const char* get_class_name() { return "ui.handler.editor.hud"; }
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  void pre_wdraw() override;
  // Without `"`, `'` and `` ` ``, wrapped in the line markup, into line 130.
  void set_hint(const char* text) override;
  void set_mode_text(const char* text);
  void set_item_text(const char* text);
  void show_cursor_pos(const vec_t& point, bool height);

  // The plain texts of the four lines as last written (the report shows them).
  char lines[4][edit_hud_line_size] = {};

 private:
  void write_line(int id, int line, const char* text);
};

class ui_editor_help_t : public menu_handler_t {
 public:
  const char* get_class_name() { return "ui.handler.editor.help"; }
  bool handle(ui_view_t* view, int type, void* param) override;
};

// What a HUD button does (10 new map, 20 open, 30 save, 35 save with routes, 40 properties, 50
// preview); the key "space" runs 40.
void edit_hud_command(edit_ctrl_e& ctrl, int id);
// The session's editor HUD (null without one); valid for the current call only.
ui_editor_hud_t* edit_session_hud();
// The HUD's hint line; nothing without a HUD.
void edit_hud_hint(const char* text);
// The pointer in normalised coordinates (-1..1, y up) as the HUD computes them.
void edit_pointer_ndc(float& x, float& y);
// A projected point: normalised x and y, and its distance in front of the camera (w).
struct edit_projected_t {
  float x = 0.0f, y = 0.0f, w = 0.0f;
};
edit_projected_t edit_project(const mat_sq_t& m, const vec_t& p);
