// The truck button and the truck preview.
#include "screens/comps/truck_views.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/ui_win.h"

namespace {
constexpr const char* lod_accessory = "lod";
}  // namespace

// Starts from the current view and replaces only what differs. The pushed view stays in force
// until the caller's gfx_view_pop.
void comp_view_push(ui_view_t& view, float znear, float zfar, float fov, bool mirror) {
  ui_rect_t screen{};
  view.uiref2view(view.rect, screen);
  gfx_view_t v{};
  eng::gfx_view_get(&v);
  const float r[4] = {screen.left, screen.right, screen.top, screen.bottom};
  std::memcpy(v.viewport, r, sizeof r);
  v.znear = znear;
  v.zfar = zfar;
  v.fov = fov;
  v.mirror = mirror ? 1 : 0;
  // The UI draws its flat records in an orthographic view; these views are perspective ones.
  v.ortho = 0;
  v.aspect = 0.0f;
  eng::gfx_view_push(&v);
}

// The truck views' field of view is the vertical one, so that a truck seen from its side fits
// the width of a view wider than tall; the host's view record takes the horizontal angle.
float comp_horizontal_fov(ui_view_t& view, float vertical_degrees) {
  ui_rect_t screen{};
  view.uiref2view(view.rect, screen);
  const float w = std::fabs(screen.right - screen.left);
  const float h = std::fabs(screen.top - screen.bottom);
  // A view without area keeps the vertical angle, which avoids dividing by zero. Written as a
  // negated test, it also catches NaN sizes.
  if (!(w > 0.0f) || !(h > 0.0f)) return vertical_degrees;
  const float half = vertical_degrees * 0.5f * 3.14159265f / 180.0f;
  // The half angle's tangent grows with width over height. For 80 degrees in a view twice as wide
  // as tall, tan 40 = 0.839 doubles to 1.678, giving about 118.4 degrees; a square view stays at
  // 80.
  return 2.0f * std::atan(std::tan(half) * w / h) * 180.0f / 3.14159265f;
}

// --- truck button --------------------------------------------------------------------------------

comp_class_light_t& ui_truckbutton_t::class_light() {
  // Made on first use and shared by all truck buttons. The rows of four are ambient, diffuse,
  // specular and vector: white, white, none, and (0, 1, 0, 0).
  static comp_class_light_t light{{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}};
  return light;
}

ui_truckbutton_t::ui_truckbutton_t() {
  layer_flags |= ui_layer_every_frame;
  view_rotation.set({0.0f, 1.0f, 0.0f}, -139.0f);
}

ui_truckbutton_t::~ui_truckbutton_t() = default;

const level_list_t* ui_truckbutton_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_truckbutton_t::get_destroy_list() { return &ui_level_zero; }

int ui_truckbutton_t::init(int level) {
  const int result = ui_button_t::init(level);
  // Joins only when the base class came up. destroy may still call leave in either case, because
  // `lit` records whether the join took place.
  if (level == 0 && result == 0) comp_light_join(class_light(), lit);
  return result;
}

void ui_truckbutton_t::destroy(int level) {
  if (level == 0) {
    // The models are freed while the class light their callback reads is still held; the last
    // button to leave releases that light.
    comp_slot_release(slot);
    comp_light_leave(class_light(), lit);
  }
  ui_button_t::destroy(level);
}

void ui_truckbutton_t::set_truck(const char* make,
                                 const char (*accessories)[comp_accessory_name_size]) {
  lod_mode = false;
  // Released before the make is checked, so an empty make clears the button.
  comp_slot_release(slot);
  if (!make || !make[0]) return;
  slot.centre_offset = {0.0f, 0.0f, 0.0f};
  comp_accessory_def_t lod;
  // A make with a "lod" accessory is shown as that single model; otherwise the truck is assembled
  // from its accessories. lod_mode tells draw which of the two it has.
  if (comp_load_accessory(lod, "truck", make, lod_accessory)) {
    slot.models[0] = comp_load_model(class_light(), "truck", make, lod_accessory,
                                     lod.accessory->get_value("model"),
                                     lod.accessory->get_value("shader"), false);
    slot.centre_offset = comp_centre_offset(slot.models[0]);
    lod_mode = true;
    comp_release_accessory(lod);
  }
  if (!lod_mode) {
    comp_slot_build(slot, class_light(), make, accessories, comp_build_t::button);
    return;
  }
  // The low-detail model already stands for the whole truck, so only paints are taken from the
  // list. Each sets the shader of the "cabin" part, and the last one wins. A null list leaves the
  // model's own shader.
  for (int i = 0; accessories && i < comp_accessory_count; ++i) {
    char name[comp_accessory_name_size];
    std::snprintf(name, sizeof name, "%s", accessories[i]);
    if (!name[0]) continue;
    comp_accessory_def_t def;
    if (!comp_load_accessory(def, "truck", make, name)) continue;
    if (strcasecmp(def.accessory->get_value("type"), "paint") == 0) {
      char shader[comp_path_size];
      if (comp_accessory_path(shader, "truck", make, name, def.accessory->get_value("shader")))
        comp_part_shader(slot.models[0], "cabin", shader);
    }
    comp_release_accessory(def);
  }
}

uint32_t ui_truckbutton_t::set_color(uint32_t colour) {
  // The alpha byte is forced to full, so 0x00123456 becomes 0xFF123456 and the truck is never
  // drawn see-through by its colour.
  truck_color = colour | 0xFF000000u;
  return truck_color;
}

void ui_truckbutton_t::draw() {
  ui_button_t::draw();
  // The press itself is noticed in action; its end is noticed here, on the first draw after the
  // button is no longer pressed, and the camera returns to rest.
  if (!pressed && pressed_look) {
    pressed_look = false;
    camera_offset = rest_offset;
  }
  if (!is_visible()) return;
  comp_view_push(*this, 16.0f, 9000.0f, comp_horizontal_fov(*this, 80.0f), false);
  eng::gfx_push_identity();
  // The last transform reaches the model first: centring, then the turn, then the move away from
  // the camera. That way the truck turns about its middle and not about its model origin.
  eng::gfx_translate(camera_offset.x, camera_offset.y, camera_offset.z);
  eng::gfx_camera_identity();
  eng::gfx_qrotate(&view_rotation);
  eng::gfx_translate(slot.centre_offset.x, slot.centre_offset.y, slot.centre_offset.z);
  if (!lod_mode) {
    comp_slot_draw(slot, truck_color);
  } else if (slot.models[0]) {
    eng::gfx_push();
    eng::qsm_draw(slot.models[0], 1, truck_color);
    eng::gfx_pop();
  }
  eng::gfx_pop();
  eng::gfx_view_pop();
}

bool ui_truckbutton_t::action(ui_view_t* source, int type, void* param) {
  ui_button_t::action(source, type, param);
  // The click's parameter is read as one byte, and only a non-zero value counts as a press.
  if (type == ui_action_click && param && *static_cast<const uint8_t*>(param) != 0) {
    camera_offset = pressed_offset;
    pressed_look = true;
  }
  return false;
}

// --- truck preview -------------------------------------------------------------------------------

namespace {
// The colour as the view draws it, for reports.
const evalue_def_t evd_truck_color =
    evd<&ui_make_t::truck_color>("truck_color", &ui_view_t::evd_id).hex().reported();
const evalue_def_t evd_yaw = evd<&ui_make_t::yaw>("yaw", &evd_truck_color).reported();
}  // namespace

// Each entry names the one it continues, so the chain runs auto_rotate, yaw, truck_color and then
// the view's own table. get_evalue_root must answer this head or the later entries drop out.
const evalue_def_t ui_make_t::evd_auto_rotate =
    evd<&ui_make_t::auto_rotate>("auto_rotate", &evd_yaw).reported();

comp_class_light_t& ui_make_t::class_light() {
  static comp_class_light_t light{
      {0.5f, 0.5f, 0.5f, 1.0f, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 0}};
  return light;
}

ui_make_t::ui_make_t() { layer_flags |= ui_layer_every_frame; }
ui_make_t::~ui_make_t() = default;

const evalue_def_t* ui_make_t::get_evalue_root() { return &evd_auto_rotate; }
const level_list_t* ui_make_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_make_t::get_destroy_list() { return &ui_level_zero; }

int ui_make_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) comp_light_join(class_light(), lit);
  return result;
}

void ui_make_t::destroy(int level) {
  if (level == 0) {
    // A drag still running is ended first, so the window does not keep a capture for a destroyed
    // view.
    if (drag_buttons) end_drag();
    comp_slot_release(slot);
    comp_light_leave(class_light(), lit);
  }
  ui_view_t::destroy(level);
}

void ui_make_t::handler() {
  ui_view_t::handler();
  // Scaled by the last frame's time, so the turning speed does not depend on the frame rate.
  if (auto_rotate) yaw += turn_per_second * static_cast<float>(eng::sys_get_lastdelta());
  // A preview hidden in the middle of a drag lets the capture go.
  if (drag_buttons && !is_visible()) end_drag();
}

void ui_make_t::set_truck(const char* make, const char (*accessories)[comp_accessory_name_size]) {
  comp_slot_build(slot, class_light(), make, accessories, comp_build_t::full);
}

uint32_t ui_make_t::set_color(uint32_t colour) {
  truck_color = colour | 0xFF000000u;
  return truck_color;
}

void ui_make_t::draw() {
  if (!is_visible()) return;
  comp_view_push(*this, 16.0f, 20000.0f, comp_horizontal_fov(*this, 70.0f), false);
  eng::gfx_push_identity();
  eng::gfx_translate(0.0f, -210.0f, -1000.0f);
  eng::gfx_camera_identity();
  // Between the move and the centring, so yaw spins the truck about its middle.
  eng::gfx_rotate(0.0f, yaw, 0.0f);
  eng::gfx_translate(slot.centre_offset.x, slot.centre_offset.y, slot.centre_offset.z);
  comp_slot_draw(slot, truck_color);
  eng::gfx_pop();
  eng::gfx_view_pop();
}

bool ui_make_t::action(ui_view_t* source, int type, void* param) {
  ui_view_t::action(source, type, param);
  const auto* pointer = static_cast<const ui_pointer_param_t*>(param);
  if (!pointer) return false;
  if (type == ui_action_mouse_down) {
    press_x = static_cast<int32_t>(pointer->x);
    press_y = static_cast<int32_t>(pointer->y);
    // Each press, also of a second button during a drag, takes a new start point and yaw, so the
    // truck does not jump. The capture and ui_pshow(-1) belong to the first button only.
    press_yaw = yaw;
    if (drag_buttons == 0) {
      if (ui_window_t* w = ui_find_window(this)) w->capture_events(this, true, false);
      ui_pshow(-1);
    }
    drag_buttons |= static_cast<int32_t>(pointer->buttons);
  } else if (type == ui_action_pointer_move && drag_buttons == 1 && !auto_rotate) {
    // One unit of pointer travel is one degree, measured from the press: pressed at x = 400 with
    // yaw 30, a pointer at 450 gives 80. Nothing is summed from move to move, so no error builds
    // up.
    yaw = press_yaw + (pointer->x - static_cast<float>(press_x));
  }
  return false;
}

bool ui_make_t::handle_event(ui_event_t* event) {
  if (event && event->type == ui_event_mouse && drag_buttons &&
      (event->buttons & static_cast<uint32_t>(event->what)) == 0) {
    // Only the released button's bit goes. With buttons 1 and 2 held (3), releasing 2 leaves 1 and
    // the drag goes on; it ends at 0.
    drag_buttons &= ~event->what;
    if (drag_buttons == 0) end_drag();
  }
  return ui_view_t::handle_event(event);
}

void ui_make_t::notify(uint32_t flags) {
  ui_view_t::notify(flags);
  // The window went away under a drag (or took the capture elsewhere): the drag ends.
  if ((flags & (ui_notify_press_ended | ui_notify_capture_lost)) && drag_buttons && !is_visible())
    end_drag();
}

void ui_make_t::end_drag() {
  // Cleared before the capture is given up, so a notify that arrives meanwhile sees no drag and
  // does not come back here.
  drag_buttons = 0;
  // The capture is given up only while this view still holds it; one that has passed to another
  // view is left alone.
  if (ui_window_t* w = ui_find_window(this))
    if (w->captured == this) w->capture_events(this, false, true);
  ui_pshow(0);
}
