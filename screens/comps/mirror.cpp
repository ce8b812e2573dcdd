// The rear-view mirror.
#include "screens/comps/mirror.h"

#include <cstring>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/world_proc.h"
#include "ui/ui.h"

namespace {

// These values are offsets from the first mirror camera, added in init, so they must stay in the
// cameras' order; "right" (2) gives camera 14.
const uint16_t type_center = 0, type_left = 1, type_right = 2, type_trucker = 3;
const evalue_enum_t mirror_types[] = {{"center", &type_center},
                                      {"left", &type_left},
                                      {"right", &type_right},
                                      {"trucker", &type_trucker},
                                      {nullptr, nullptr}};
const evalue_enum_t* mirror_type_names() { return mirror_types; }

const evalue_def_t evd_mirror_type =
    evd<&ui_mirror_t::mirror_type>("mirror_type", &ui_view_t::evd_id).enumerated(mirror_type_names);

constexpr int32_t first_mirror_camera = mirror_camera_centre;

}  // namespace

const evalue_def_t ui_mirror_t::evd_camera_mode =
    evd<&ui_mirror_t::camera_mode>("camera_mode", &evd_mirror_type).reported();

ui_mirror_t::ui_mirror_t() { layer_flags |= ui_layer_every_frame; }
ui_mirror_t::~ui_mirror_t() = default;

const evalue_def_t* ui_mirror_t::get_evalue_root() { return &evd_camera_mode; }
const level_list_t* ui_mirror_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_mirror_t::get_destroy_list() { return &ui_level_zero; }

int ui_mirror_t::init(int level) {
  const int result = entity_t::init(level);
  // The type is turned into a camera only here, so a mirror_type changed later has no effect until
  // the next init at level 0.
  if (level == 0) camera_mode = first_mirror_camera + mirror_type;
  return result;
}

void ui_mirror_t::draw() { draw_from(current_bridge()); }

void ui_mirror_t::draw_from(game_bridge_t* bridge) {
  if (!is_visible()) return;
  ui_rect_t screen{};
  uiref2view(rect, screen);
  // A mirror without an area on the screen shows nothing (and costs no second world draw).
  if (!(screen.right > screen.left) || !(screen.top > screen.bottom)) return;
  if (!bridge || !bridge->avatar || !bridge->world) return;
  // Raised only after the last early return, so each pass that sets the flag also reaches the line
  // that clears it.
  mirror_pass_active = true;
  gfx_view_t v{};
  eng::gfx_view_get(&v);
  const float r[4] = {screen.left, screen.right, screen.top, screen.bottom};
  std::memcpy(v.window, r, sizeof r);
  std::memcpy(v.viewport, r, sizeof r);
  v.znear = 8.0f;
  v.zfar = 18000.0f;
  v.fov = 60.0f;
  // The trucker camera is the one view drawn without mirroring.
  v.mirror = camera_mode != mirror_camera_trucker ? 1 : 0;
  // The UI draws its flat records in an orthographic view; the mirror's is a perspective one.
  v.ortho = 0;
  v.aspect = 0.0f;
  eng::gfx_view_push(&v);
  eng::gfx_push();
  eng::gfx_camera_push();
  c_item_t* avatar = bridge->avatar;
  // The acquire is paired with the release after the draw. A null truck only skips the camera
  // switch; the world is still drawn.
  auto* truck =
      neighbour_as<truck_camera_services_t>(static_cast<entity_t*>(citem_acquire(avatar)));
  // The truck has one camera mode for all views, so the mirror borrows it for this draw and puts
  // the old one back; otherwise the main view would stay on the mirror camera.
  const uint8_t saved = truck ? truck->view_camera_mode() : 0;
  if (truck) truck->set_view_camera_mode(static_cast<uint8_t>(camera_mode));
  bridge->world->draw_secondary();
  if (truck) truck->set_view_camera_mode(saved);
  citem_release(avatar);
  // The three pops undo the pushes in reverse order.
  eng::gfx_camera_pop();
  eng::gfx_pop();
  eng::gfx_view_pop();
  mirror_pass_active = false;
}
