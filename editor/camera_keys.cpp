// The editor cameras and the editor's key commands: the top camera's zoom, grid and ground points,
// the free camera's flight, the camera switch and the key table of context 1.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "editor/editor_parts.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/inp.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/world_proc.h"

namespace {

// Moves the editor's two cameras and turns keys into calls on the edit controller. A camera's
// handler reads input just while that camera is the game's avatar: the top one zooms and walks
// key_table, the free one flies and raises the selection. Both reach the controller through a
// short-lived edit_ctrl_hold_t and hand over to each other through switch_camera. Moving the top
// camera sets view_dirty, and its matrix is rebuilt when next asked for or drawn.
constexpr float zoom_rate = 0.4f;     // per second, keys pgup and pgdn
constexpr float zoom_wheel = 0.002f;  // per frame, impulses 116 and 117
constexpr float free_speed = 6000.0f;
constexpr float raise_delay = 0.05f;
constexpr float free_view_distance = 50000.0f;
constexpr float near_view_limit = 8000.0f;

float frame_time() { return static_cast<float>(eng::sys_get_lastdelta()); }

float impulse(int number, int context) { return eng::inp_impulse_value(number, context); }
bool active(int number, int context) { return impulse(number, context) > 0.0f; }

// One row of the key table: the impulse's name, its key and what it does.
enum class key_action_t {
  mode,
  camera,
  find_edge,
  properties,
  help,
  next_model,
  previous_model,
  rotate,
  brush,
  item_type,
  background
};
struct key_row_t {
  int impulse;
  const char* name;
  const char* key;
  key_action_t action;
  // Read according to the action: a mode, an item type or a camera number. The pgdn and pgup rows
  // carry -1 and are skipped by key_commands; they stand in the table to be bound and restored
  // with the rest.
  int32_t value;
};
// A row's index is also its place in saved_names, so the two must have the same length; bind_keys
// checks that at compile time.
constexpr key_row_t key_table[] = {
    {170, "edit_1", "e", key_action_t::mode, edit_mode_new_item},
    {171, "edit_2", "m", key_action_t::mode, edit_mode_move_node},
    {172, "edit_3", "d", key_action_t::mode, edit_mode_delete},
    {173, "edit_4", "p", key_action_t::mode, edit_mode_properties},
    {174, "edit_5", "n", key_action_t::mode, edit_mode_node_properties},
    {175, "edit_6", "c", key_action_t::camera, 2},
    {176, "edit_7", "f", key_action_t::find_edge, 0},
    {177, "edit_8", "esc", key_action_t::mode, edit_mode_none},
    {178, "edit_9", "space", key_action_t::properties, 0},
    {179, "edit_10", "s", key_action_t::mode, edit_mode_place_start},
    {180, "edit_11", "F1", key_action_t::help, 0},
    {181, "edit_12", "H", key_action_t::mode, edit_mode_height},
    {182, "edit_13", "num-", key_action_t::next_model, 0},
    {183, "edit_14", "num+", key_action_t::previous_model, 0},
    {184, "edit_15", "r", key_action_t::rotate, 0},
    {185, "edit_16", "i", key_action_t::mode, edit_mode_import},
    {186, "edit_17", "b", key_action_t::brush, edit_mode_brush},
    {187, "edit_18", "1", key_action_t::item_type, edit_item_road},
    {188, "edit_19", "2", key_action_t::item_type, edit_item_city_road},
    {189, "edit_20", "3", key_action_t::item_type, edit_item_fork},
    {190, "edit_21", "4", key_action_t::item_type, edit_item_cross},
    {191, "edit_22", "5", key_action_t::item_type, edit_item_prefab},
    {192, "edit_23", "6", key_action_t::item_type, edit_item_free},
    {193, "edit_24", "7", key_action_t::item_type, edit_item_aux},
    {194, "edit_25", "8", key_action_t::item_type, edit_item_misc},
    {195, "edit_26", "a", key_action_t::background, 0},
    {105, "down", "pgdn", key_action_t::mode, -1},
    {104, "up", "pgup", key_action_t::mode, -1},
};

// Names the impulse (the alias the key is bound to) and binds the key to it in context 1.
void bind_impulse(int number, const char* name, const char* key) {
  if (inp_impulse_t* record = eng::inp_impulse_get(number))
    std::snprintf(record->alias, sizeof record->alias, "%s", name);
  eng::bind_add_imp(key, name, 1, 0);
}

// The help window, made on first use and kept in the session's window list, which releases it
// with the session when it is still open then. It is shown over the HUD, whose pins of the map's
// nodes would otherwise be drawn over its text.
void show_help() {
  // The help key is not debounced, so this runs again while it is held; the lookup finds the
  // window already made.
  c_item_t* help = ui_wget("editorui_help", "help", 0);
  if (!help) help = session_window("editorui_help", "help", 1, "/ui/editorhelp.esc");
  if (help) ui_wshow(help, ui_show_focus);
}

// Cycles x, y, z and back to x; from a mode that is none of these it starts at x.
void rotate_mode(edit_ctrl_e& ctrl) {
  const int32_t next = ctrl.mode == edit_mode_rotate_x   ? edit_mode_rotate_y
                       : ctrl.mode == edit_mode_rotate_y ? edit_mode_rotate_z
                                                         : edit_mode_rotate_x;
  ctrl.set_mode(next);
}

}  // namespace

// Picks the far distance for a camera at height h with the current distance d. At h = 25000 a d of
// 20000 is too short and becomes 27000, while 50000 is kept; at h = 3000 a d of 50000 is cut to
// 8000.
float edit_view_distance_for(float h, float d) {
  if (h + 1000.0f >= d) return h + 2000.0f;
  if (h < near_view_limit && d > near_view_limit) return near_view_limit;
  return d;
}

// Rounds to the nearest grid line, with 0.1 as the inverse of the step. floor also suits negative
// values: 127 gives 13 steps and -127 gives floor(-12.2) = -13.
float edit_snap(float v) { return std::floor(v * 0.1f + 0.5f) * edit_grid_step; }

// --- holds ---------------------------------------------------------------------------------------

edit_ctrl_hold_t::edit_ctrl_hold_t() {
  game_bridge_t* bridge = current_bridge();
  item_ = bridge ? bridge->base_ctrl : nullptr;
  if (!item_) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item_));
  ctrl_ = dynamic_cast<edit_ctrl_e*>(entity);
  if (!ctrl_) {
    // Something of another type was acquired: it is released here, as clearing item_ keeps the
    // destructor from doing so.
    if (entity) citem_release(item_);
    item_ = nullptr;
  }
}

edit_ctrl_hold_t::~edit_ctrl_hold_t() {
  if (item_) citem_release(item_);
}

// Follows the same rule as the controller's hold; a null item gives an empty hold.
edit_camera_hold_t::edit_camera_hold_t(c_item_t* item) : item_(item) {
  if (!item_) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item_));
  camera_ = dynamic_cast<editor_camera_e*>(entity);
  if (!camera_) {
    if (entity) citem_release(item_);
    item_ = nullptr;
  }
}

edit_camera_hold_t::~edit_camera_hold_t() {
  if (item_) citem_release(item_);
}

// --- the camera base -----------------------------------------------------------------------------

editor_camera_e::editor_camera_e() { flags = 32; }

void editor_camera_e::get_transform(mat_sq_t& world, mat_sq_t& inverse) {
  axial_t axial;
  axial.identity();
  axial.translate(position);
  axial.rotate(rotation);
  world = axial.m;
  inverse = axial.inv;
}

bool editor_camera_e::is_avatar() const {
  const game_bridge_t* bridge = current_bridge();
  return bridge && item && bridge->avatar == item;
}

// Input reaches just the avatar camera, but the repeat delay runs down either way. It does so
// after the input, so a delay set in this call already loses one frame.
void editor_camera_e::handler() {
  entity_t::handler();
  if (is_avatar()) handle_input();
  if (repeat_timer > 0.0f) repeat_timer -= frame_time();
}

// Keeps the height, as y of p is ignored; take_position below copies all three coordinates.
void editor_camera_e::set_position(const vec_t& p) {
  position.x = p.x;
  position.z = p.z;
  view_dirty = true;
}

void editor_camera_e::screen_to_ground(float, float, vec_t& point, bool) { point = vec_t{}; }

void editor_camera_e::take_position(const vec_t& p) {
  position = p;
  view_dirty = true;
}

// Called on and on while the switch key is held: it acts at once with the timer at 0, then counts
// edit_switch_delay down before acting again. Callers zero the timer when the key is up, so a new
// press works without delay.
void editor_camera_e::switch_camera(int32_t target) {
  if (switch_timer > 0.0f) {
    switch_timer -= frame_time();
    return;
  }
  edit_ctrl_hold_t ctrl;
  if (ctrl) {
    ctrl->select_camera(target);
    ctrl->move_current_camera(position);
    ctrl->camera_drag = false;
  }
  switch_timer = edit_switch_delay;
}

// --- the top camera ------------------------------------------------------------------------------

editor_camera_top_e::editor_camera_top_e() {
  kind = 1;
  draw_flags |= entity_draw;
}

const level_list_t* editor_camera_top_e::get_init_list() {
  static const level_list_t zero{0, object_e::get_init_list()};
  return &zero;
}

// Level 0 binds the keys and sets the placement; level 10 gives the controller this item. A
// nonzero result from the base stops both.
int editor_camera_top_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0) return result;
  if (level == 0) {
    bind_keys();
    // Must be set before set_view, which derives the height from it and so replaces the 25000 and
    // 2500 given here.
    zoom = 0.1f;
    position = {0.0f, 25000.0f, 0.0f};
    height_tenths = 2500;
    rotation = {-90.0f, 0.0f, 0.0f};
    set_view(position);
  } else if (level == 10) {
    edit_ctrl_hold_t ctrl;
    if (ctrl) ctrl->set_top_camera(item);
  }
  return 0;
}

void editor_camera_top_e::bind_keys() {
  static_assert(std::size(key_table) == std::size(decltype(saved_names){}));
  // Esc is freed first because the edit_8 row takes it over.
  eng::bind_del("esc");
  for (size_t i = 0; i < std::size(key_table); ++i) {
    const inp_impulse_t* record = eng::inp_impulse_get(key_table[i].impulse);
    // Saves the alias before bind_impulse overwrites it. The precision keeps the read within the
    // alias array, and an impulse without a record saves an empty name.
    std::snprintf(saved_names[i], sizeof saved_names[i], "%.*s",
                  static_cast<int>(sizeof record->alias), record ? record->alias : "");
    bind_impulse(key_table[i].impulse, key_table[i].name, key_table[i].key);
  }
  keys_bound = true;
}

// Acts once per binding, as keys_bound is cleared first. Each binding is deleted by its edit name,
// then the impulse gets back the alias saved at the same index.
void editor_camera_top_e::unbind_keys() {
  if (!keys_bound) return;
  keys_bound = false;
  for (size_t i = 0; i < std::size(key_table); ++i) {
    eng::bind_del_impulsealias(key_table[i].name, 0);
    if (inp_impulse_t* record = eng::inp_impulse_get(key_table[i].impulse))
      std::snprintf(record->alias, sizeof record->alias, "%s", saved_names[i]);
  }
}

const level_list_t* editor_camera_top_e::get_destroy_list() {
  static const level_list_t zero{0, object_e::get_destroy_list()};
  return &zero;
}

void editor_camera_top_e::destroy(int level) {
  if (level == 0) unbind_keys();
  object_e::destroy(level);
}

// Height comes from zoom, so y of ground is ignored. The far distance follows the height, and the
// game view is written just when that distance changes.
void editor_camera_top_e::set_view(const vec_t& ground) {
  const float h = edit_zoom_height(zoom);
  position = {ground.x, h, ground.z};
  view_dirty = true;
  height_tenths = static_cast<int32_t>(h * 0.1f);
  gfx_view_t view{};
  game_view_get(view);
  const float d = edit_view_distance_for(h, view.zfar);
  if (d != view.zfar) {
    view.zfar = d;
    game_view_set(view);
  }
}

void editor_camera_top_e::set_position(const vec_t& p) { editor_camera_e::set_position(p); }

// A position handed over from the other camera gives x and z; the height stays this camera's own,
// from zoom.
void editor_camera_top_e::take_position(const vec_t& p) { set_view(p); }

void editor_camera_top_e::update_view_matrix() {
  // The world-to-camera matrix of this camera's own placement (the inverse of its transform),
  // then the projection of the current view: right at once, also before the next draw.
  mat_sq_t world{}, inverse{};
  get_transform(world, inverse);
  view_matrix = mult_matrix_matrix_no(inverse, *eng::gfx_view_matrix());
  view_dirty = false;
}

void editor_camera_top_e::draw() {
  if (view_dirty) update_view_matrix();
}

const mat_sq_t* editor_camera_top_e::get_view_matrix() {
  if (view_dirty) update_view_matrix();
  return &view_matrix;
}

// Projects two points one grid step from the camera, along x and along z, at the height passed in
// as point.y, and scales by them: if a step spans 0.02 on screen, sx = 0.1 lies 5 steps away. This
// relies on the camera looking straight down, so that its own spot projects to 0.
void editor_camera_top_e::screen_to_ground(float sx, float sy, vec_t& point, bool no_snap) {
  const mat_sq_t& m = *get_view_matrix();
  const float x = position.x, z = position.z;
  const edit_projected_t a = edit_project(m, {x + grid_step, point.y, z});
  const edit_projected_t b = edit_project(m, {x, point.y, z + grid_step});
  const float p1 = a.x, p2 = b.y;
  // A step that projects to nothing gives the camera's own coordinate in place of a division by
  // zero.
  point.x = p1 != 0.0f ? sx / p1 * grid_step + x : x;
  point.z = p2 != 0.0f ? sy / p2 * grid_step + z : z;
  if (!no_snap) {
    point.x = edit_snap(point.x);
    point.z = edit_snap(point.z);
  }
}

// The first call passes and later ones fail until handler has run repeat_timer down. The commands
// share this timer, so one of them also delays the others.
bool editor_camera_top_e::debounce() {
  if (repeat_timer > 0.0f) return false;
  repeat_timer = edit_switch_delay;
  return true;
}

// One zoom input acts per call, in the order tested. The page keys scale with time (0.008 for a
// frame of 0.02 s), while impulses 116 and 117 move a fixed step. The lower bound is the smaller
// of zoom and edit_zoom_lowest, so a zoom already below that is not pulled up.
void editor_camera_top_e::handle_input() {
  const float dt = frame_time();
  const float before = zoom;
  // PgDn lowers the camera (closer to the map), PgUp raises it.
  if (active(edit_impulse_down, 1))
    zoom = std::fmax(std::fmin(zoom, edit_zoom_lowest), zoom - dt * zoom_rate);
  else if (active(edit_impulse_up, 1))
    zoom = std::fmin(1.0f, zoom + dt * zoom_rate);
  else if (active(116, 0))
    zoom = std::fmax(std::fmin(zoom, edit_zoom_lowest), zoom - zoom_wheel);
  else if (active(117, 0))
    zoom = std::fmin(1.0f, zoom + zoom_wheel);
  const vec_t ground = position;
  key_commands(1);
  if (zoom != before) set_view(ground);
}

// Runs on through the table after a command, so several held keys can act in one frame; just the
// camera switch ends it early. Mode and item type are set on a change, so holding their keys does
// not set them again.
void editor_camera_top_e::key_commands(int context) {
  edit_ctrl_hold_t hold;
  if (!hold) return;
  edit_ctrl_e& ctrl = *hold.get();
  for (const key_row_t& row : key_table) {
    if (row.impulse == edit_impulse_up || row.impulse == edit_impulse_down) continue;
    if (!active(row.impulse, context)) {
      if (row.impulse == edit_impulse_switch) switch_timer = 0.0f;
      continue;
    }
    switch (row.action) {
      case key_action_t::mode:
        if (ctrl.mode != row.value) ctrl.set_mode(row.value);
        break;
      case key_action_t::item_type:
        if (ctrl.item_type != row.value) ctrl.set_item_type(row.value);
        break;
      case key_action_t::camera:
        switch_camera(2);
        return;  // the controller may have a new current camera now
      case key_action_t::find_edge:
        if (debounce()) ctrl.find_edge();
        break;
      case key_action_t::properties:
        edit_hud_command(ctrl, 40);
        break;
      case key_action_t::help:
        show_help();
        break;
      case key_action_t::next_model:
        if (debounce()) ctrl.next_junction_model();
        break;
      case key_action_t::previous_model:
        if (debounce()) ctrl.previous_junction_model();
        break;
      case key_action_t::rotate:
        if (debounce()) rotate_mode(ctrl);
        break;
      case key_action_t::brush:
        if (debounce() && ctrl.mode != row.value) ctrl.set_mode(row.value);
        break;
      case key_action_t::background:
        if (debounce()) {
          ctrl.bg_map_shown = !ctrl.bg_map_shown;
          ctrl.build_bg_map();
        }
        break;
    }
  }
  // Has no row in the table, so no key is bound to it here, and it is read in context 0.
  if (active(edit_impulse_bug, 0) && debounce()) ctrl.goto_next_bug();
}

// --- the free camera -----------------------------------------------------------------------------

editor_camera_free_e::editor_camera_free_e() { kind = 2; }

const level_list_t* editor_camera_free_e::get_init_list() {
  static const level_list_t zero{0, object_e::get_init_list()};
  return &zero;
}

int editor_camera_free_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0) return result;
  if (level == 0) {
    // Same name and key as the camera row of the key table, so one key switches in both
    // directions.
    bind_impulse(edit_impulse_switch, "edit_6", "c");
    position = vec_t{};
    rotation = {-60.0f, 0.0f, 0.0f};
  } else if (level == 10) {
    edit_ctrl_hold_t ctrl;
    if (ctrl) ctrl->set_free_camera(item);
  }
  return 0;
}

// Writes a fixed distance over what the top camera chose; that camera works out its own again in
// set_view.
void editor_camera_free_e::set_view_distance() {
  gfx_view_t view{};
  game_view_get(view);
  view.zfar = free_view_distance;
  game_view_set(view);
}

void editor_camera_free_e::handle_input() {
  // Opposite impulses subtract, so equal ones cancel. The turn is not scaled by frame time, unlike
  // the flight below.
  rotation.x += impulse(112, 0) - impulse(113, 0);
  rotation.y += impulse(110, 0) - impulse(111, 0);
  // In a frame of 0.02 s an impulse of 1 moves the camera 120 units.
  const float s = frame_time() * free_speed;
  const vec_t move{impulse(103, 0) * s - impulse(102, 0) * s, 0.0f,
                   impulse(101, 0) * s - impulse(100, 0) * s};
  // The step is made in the camera's own axes and then turned by its rotation, so flight follows
  // the view.
  position = position + normal_rotate(move, rotation);
  if (active(edit_impulse_switch, 1))
    switch_camera(1);
  else
    switch_timer = 0.0f;
  // Up and down share repeat_timer: with both held, up acts and down waits. The delay of 0.05 s
  // allows at most 20 steps a second.
  for (const auto& [number, up] : {std::pair{edit_impulse_up, true}, {edit_impulse_down, false}}) {
    if (!active(number, 0) || repeat_timer > 0.0f) continue;
    repeat_timer = raise_delay;
    edit_ctrl_hold_t ctrl;
    if (ctrl) ctrl->raise_selected(up);
  }
}
