// The gauge: properties, setters and the turned needle.
#include "screens/comps/gauge.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/math.h"
#include "ui/ui.h"

namespace {
// Maps a value linearly to an angle and draws the needle as one textured quad turned about its
// reference point. The property rows link back to the view's own, and the last of them is the root
// handed out. A changed shader name raises a flag that handler() turns into a reload, while draw()
// moves shown_angle towards target_angle() and rebuilds the quad. The needle reference is held
// from init to destroy at level 0.
const evalue_def_t evd_min = evd<&ui_gauge_t::min>("min", &ui_view_t::evd_id);
const evalue_def_t evd_max = evd<&ui_gauge_t::max>("max", &evd_min);
const evalue_def_t evd_value = evd<&ui_gauge_t::value>("value", &evd_max);
const evalue_def_t evd_range = evd<&ui_gauge_t::range>("range", &evd_value);
const evalue_def_t evd_shader =
    evd<&ui_gauge_t::shader>("shader", &evd_range).changes<&ui_gauge_t::shader_changes>();
const evalue_def_t evd_xref = evd<&ui_gauge_t::xref_pos>("xref_pos", &evd_shader);
const evalue_def_t evd_yref = evd<&ui_gauge_t::yref_pos>("yref_pos", &evd_xref);
const evalue_def_t evd_smooth = evd<&ui_gauge_t::smooth_move>("smooth_move", &evd_yref);

float clamped(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

const evalue_def_t ui_gauge_t::evd_shown_angle =
    evd<&ui_gauge_t::shown_angle>("shown_angle", &evd_smooth).reported();

ui_gauge_t::ui_gauge_t() {
  layer_flags |= ui_layer_every_frame;
  record.kind = comp_kind_blended;
  record.set_colours(0, 4, 0xFFFFFFFFu);
}

ui_gauge_t::~ui_gauge_t() = default;

const evalue_def_t* ui_gauge_t::get_evalue_root() { return &evd_shown_angle; }
const level_list_t* ui_gauge_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_gauge_t::get_destroy_list() { return &ui_level_zero; }

void ui_gauge_t::handler() {
  ui_view_t::handler();
  if (shader_changes & evalue_changed) {
    // Cleared before the reload, so one change of the name loads the shader once.
    shader_changes &= static_cast<uint8_t>(~evalue_changed);
    on_changed(ui_changed_content);
  }
}

int ui_gauge_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) load_needle();
  return result;
}

void ui_gauge_t::destroy(int level) {
  if (level == 0) comp_release_shader(needle);
  ui_view_t::destroy(level);
}

void ui_gauge_t::load_needle() {
  // The old reference goes first, so a reload leaks nothing; an empty name leaves the needle null
  // and draw() then shows nothing.
  comp_release_shader(needle);
  needle = comp_load_shader(shader);
}

void ui_gauge_t::on_changed(uint32_t flags) {
  if (flags & ui_changed_content) load_needle();
  ui_view_t::changed(flags);
}

float ui_gauge_t::set_min_angle(float angle) {
  const float old = min;
  min = clamped(angle, 0.0f, 360.0f);
  return old;
}

float ui_gauge_t::set_max_angle(float angle) {
  const float old = max;
  max = clamped(angle, 0.0f, 360.0f);
  return old;
}

float ui_gauge_t::set_value(float shown) {
  const float old = value;
  // Clamped against the range of this moment, so set a new range first: with range 100, a value of
  // 150 is stored as 100.
  value = shown > range ? range : (shown < 0.0f ? 0.0f : shown);
  return old;
}

float ui_gauge_t::set_range(float shown_range) {
  const float old = range;
  range = shown_range;
  return old;
}

void ui_gauge_t::set_user_data(int32_t data) { user_data = data; }

float ui_gauge_t::target_angle() const {
  // A range of 0 has no sweep: the needle rests at the angle of the value 0.
  if (range == 0.0f) return min;
  // With min -90, max 90 and range 100, a value of 25 gives -90 + 0.25 * 180 = -45.
  return min + value / range * (max - min);
}

void ui_gauge_t::draw() {
  if (!needle || !is_visible()) return;
  int32_t w = 0, h = 0;
  if (!comp_shader_texture(needle, w, h)) return;
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  const float o = eng::gfx_texel_offset();
  for (int i = 0; i < 4; ++i) {
    record.uvs[2 * i] = o / W + ((i & 1) ? 1.0f : 0.0f);
    record.uvs[2 * i + 1] = o / H + ((i & 2) ? 1.0f : 0.0f);
  }
  const float xr = static_cast<float>(xref_pos), yr = static_cast<float>(yref_pos);
  // Puts the reference point at the origin, where the rotation leaves it in place: a 64 x 64 image
  // with reference 32, 48 spans x -32 .. 32 and y 48 .. -16. The corner order matches the texture
  // corners.
  const vec_t corners[4] = {
      {-xr, yr, 0.0f}, {W - xr, yr, 0.0f}, {-xr, yr - H, 0.0f}, {W - xr, yr - H, 0.0f}};
  const float target = target_angle();
  if (!smooth_move) {
    shown_angle = target;
  } else {
    // A frame of 0.02 s allows 3 degrees; min and max below stop the needle at the target instead
    // of swinging past it.
    const float step = degrees_per_second * static_cast<float>(eng::sys_get_lastdelta());
    if (shown_angle < target)
      shown_angle = std::min(target, shown_angle + step);
    else if (shown_angle > target)
      shown_angle = std::max(target, shown_angle - step);
  }
  const mat_sq_t turn = matrix_set_rotate({0.0f, 0.0f, -shown_angle});
  const vec_t centre{rect.left + std::fabs(rect.left - rect.right) / 2.0f,
                     rect.bottom + std::fabs(rect.bottom - rect.top) / 2.0f, 0.0f};
  for (int i = 0; i < 4; ++i) record.positions[i] = mult_point_matrix(turn, corners[i]) + centre;
  record.shader = needle;
  comp_draw(record);
}
