// car_phys_e: pre-draw (shadow and headlight decals) and draw (collision tree, broken wheels, the
// accessory models in the paint colour, the lamp flares and the wheels).
#include <algorithm>
#include <cmath>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "frame/frame.h"
#include "frame/world_proc.h"
#include "vehicles/car_phys.h"

namespace {

constexpr float visible_radius = 2000.0f;
constexpr uint8_t camera_cabin = 4;
constexpr uint8_t camera_none = 9;

constexpr uint32_t wheel_colour = 0xffffffffu;
constexpr float wheel_height_max = 85.0f;
constexpr float wheel_hub = 50.0f;  // a wheel is drawn (height - 50) below its point
constexpr float front_low = 55.0f;  // front wheels hanging lower than this raise the body
constexpr float body_raise_back = 15.0f;
constexpr float flare_damage = 0.8f;
constexpr float flare_towards_camera = 100.0f;
constexpr float flare_size = 10.0f;

// The first character decides, so "1" and "10" both count as on; a variable the engine does not
// know gives false.
bool colbox_on() {
  const cvar_t* colbox = eng::cvar_get("g_colbox");
  return colbox && colbox->get()[0] == '1';
}

// Translates before rotating, so the model turns about its own origin at `at`, a point in whatever
// frame is current. The push and pop keep the change from the next draw.
void draw_at(qsm_t* model, const vec_t& at, const vec_t& turn, uint32_t colour) {
  eng::gfx_push();
  eng::gfx_translate(at.x, at.y, at.z);
  eng::gfx_rotate(turn.x, turn.y, turn.z);
  eng::qsm_draw(model, 1, colour);
  eng::gfx_pop();
}

}  // namespace

// The shadow depends on camera mode and detail level; the headlight decal depends on neither, but
// a trailer never places one.
void car_phys_e::pre_draw() {
  if (mirror_pass_active || !body || !geometry) return;
  const vec_t centre = geometry->position();
  if (!eng::gfx_sphere_visible(&centre, visible_radius)) return;
  if (camera_mode != camera_none && camera_mode != camera_cabin && details_level() > 0)
    place_shadow_decal();
  if ((light_flags & car_light_head) && !is_trailer) place_light_decal();
}

// A model riding on a cabin bone takes the bone's present position plus the cabin record's offset,
// so it follows dents. Without a bone, a cabin or a readable matrix, its own offset alone is its
// place in the vehicle frame.
vec_t car_phys_e::record_origin(const car_model_record_t& record) const {
  qsm_t* cabin = cabin_model();
  mat_sq_t bone{};
  if (record.deform_bone >= 0 && cabin &&
      eng::qsm_bone_get_matrix(cabin, record.deform_bone, &bone))
    return mult_zero_matrix(bone) + models[cabin_record]->offset + record.offset;
  return record.offset;
}

// Detached points are world points, so draw calls this before it pushes the body's transform.
void car_phys_e::draw_detached_wheels() {
  for (int i = 0; i < car_wheel_damage_count && i < 6; ++i) {
    qsm_t* model = i < 2 ? front_wheel_model : rear_wheel_model;
    const car_wheel_damage_t& wheel = wheel_damage[i];
    if (!model || wheel.damage < 1.0f) continue;
    if (i >= 2 && i - 2 >= rear_wheel_count) continue;
    draw_at(model, wheel.detached, {0.0f, 0.0f, 90.0f}, wheel_colour);
  }
}

// `raise` is the vertical shift already in the current matrix. It enters only the world point used
// for the camera direction; adding it to the drawn position would count it twice.
void car_phys_e::draw_flares(const car_model_record_t& record, const vec_t& base, float raise) {
  car_light_t* light = record.light;
  if (!light || !(light->subtype & light_flags) || damage > flare_damage) return;
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  for (int i = 0; i < light->count; ++i) {
    const vec_t point = base + light->offsets[i];
    // The direction to the camera, in the vehicle frame; a flare faces it by its direction.
    const vec_t world_point = to_world(point + vec_t{0.0f, raise, 0.0f});
    const vec_t to_camera_world = vec_normalise(camera - world_point);
    const vec_t to_camera =
        geometry ? mult_normal_matrix(geometry->state.inverse_rotation, to_camera_world)
                 : to_camera_world;
    // Without a direction the value is -1, full brightness. A dot product of 0.5 gives -0.5, so
    // level 127 and colour 0xff7f7f7f; zero or above means the lamp faces away and is skipped.
    const float facing =
        light->has_direction[i] ? -vec_dot(to_camera, light->directions[i]) : -1.0f;
    if (!(facing < 0.0f)) continue;
    const auto level = static_cast<uint32_t>(static_cast<int>(-facing * 255.0f)) & 0xffu;
    light->sprite.colour = 0xff000000u | level << 16 | level << 8 | level;
    const vec_t at = point + to_camera * flare_towards_camera;
    eng::gfx_sprite(light->shader, &at, flare_size, 1, &light->sprite, light->scale, light->scale,
                    0, 0.0f);
  }
}

void car_phys_e::draw_models(float raise) {
  // Alpha goes into the top byte and is masked, not clamped: 255 gives 0xff, but 256 would wrap to
  // 0.
  const uint32_t colour = (paint_colour & 0xffffffu) |
                          (static_cast<uint32_t>(static_cast<int>(paint_alpha)) & 0xffu) << 24;
  // Starts at 1 because record 0 is reserved.
  for (int i = 1; i < model_count && i < car_model_max; ++i) {
    const car_model_record_t* record = models[i];
    if (!record) continue;
    const vec_t origin = record_origin(*record);
    if (record->model) {
      eng::gfx_push();
      eng::gfx_translate(origin.x, origin.y, origin.z);
      eng::qsm_draw(record->model, 1, colour);
      eng::gfx_pop();
    }
    // Outside the model check, so a record carrying only lamps still shows its flares.
    draw_flares(*record, origin, raise);
  }
}

void car_phys_e::draw_wheels() {
  for (int i = 0; i < 2 && i < front_wheel_count && front_wheel_model; ++i) {
    const float wheel_damage_value = wheel_damage[i].damage;
    if (player && wheel_damage_value >= 1.0f) continue;
    const vec_t& p = wheel_points[i];
    eng::gfx_push();
    eng::gfx_translate(p.x, p.y - (front_heights[i] - wheel_hub), p.z);
    // Even wheels are turned half round to face the other side, which reverses their rolling axis;
    // hence the opposite sign of wheel_angle in the two branches.
    if (i % 2 == 0) {
      eng::gfx_rotate(0.0f, 180.0f, 0.0f);
      eng::gfx_rotate(wheel_angle + 20.0f, steering, 0.0f);
    } else {
      eng::gfx_rotate(-(wheel_angle + 110.0f), steering, 0.0f);
    }
    if (player && wheel_damage_value > 0.0f)
      eng::gfx_rotate(0.0f, 0.0f, 10.0f * wheel_damage_value);
    eng::qsm_draw(front_wheel_model, 1, wheel_colour);
    eng::gfx_pop();
  }
  for (int j = 0; j < rear_wheel_count && j < car_rear_wheel_max && rear_wheel_model; ++j) {
    // A rear wheel's own damage record: 2 and up.
    const float wheel_damage_value = wheel_damage[2 + j].damage;
    if (player && wheel_damage_value >= 1.0f) continue;
    // A trailer takes its heights straight from the rays, even wheels from ray 2 and odd ones from
    // ray 3. These were not capped in draw, so the cap is needed here.
    const float height =
        std::min(is_trailer ? ray_lengths[2 + (j & 1)] : rear_heights[j], wheel_height_max);
    const vec_t& p = wheel_points[2 + j];
    eng::gfx_push();
    eng::gfx_translate(p.x, p.y - (height - wheel_hub), p.z);
    if (j % 2 == 0) {
      eng::gfx_rotate(0.0f, 180.0f, 0.0f);
      eng::gfx_rotate(wheel_angle + 37.0f, 0.0f, 0.0f);
    } else {
      eng::gfx_rotate(-(wheel_angle + 120.0f), 0.0f, 0.0f);
    }
    if (player && wheel_damage_value > 0.0f)
      eng::gfx_rotate(0.0f, 0.0f, 10.0f * wheel_damage_value);
    eng::qsm_draw(rear_wheel_model, 1, wheel_colour);
    eng::gfx_pop();
  }
}

void car_phys_e::draw() {
  if (!body || !geometry) return;
  if (colbox_on()) cd_geo_draw_tree(geometry, nullptr, -1, false, true);
  draw_detached_wheels();

  const vec_t position = geometry->position();
  const quat_t orientation = geometry->orientation();
  eng::gfx_push();
  eng::gfx_translate(position.x, position.y, position.z);
  eng::gfx_qrotate(&orientation);
  // The caps are written back to the fields, and draw_wheels reads them from there.
  for (float& h : rear_heights) h = std::min(h, wheel_height_max);
  float lowest = 100.0f;
  for (float& h : front_heights) {
    h = std::min(h, wheel_height_max);
    lowest = std::min(lowest, h);
  }
  // Front wheels hanging low lift the body by what they hang below 55.
  const float lift = lowest < front_low ? front_low - lowest : 0.0f;
  if (lift > 0.0f) eng::gfx_translate(0.0f, lift, 0.0f);
  eng::gfx_translate(0.0f, -ride_height, 0.0f);
  // Receives the sum of the two vertical shifts above, so the flares' world points match the
  // matrix.
  draw_models(lift - ride_height);
  eng::gfx_translate(0.0f, body_raise_back, 0.0f);
  // Takes the lift out again, since it belongs to the body models only; the wheels keep the ride
  // height shift and the added 15.
  if (lift > 0.0f) eng::gfx_translate(0.0f, -lift, 0.0f);
  draw_wheels();
  eng::gfx_pop();
}
