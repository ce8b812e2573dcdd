// Rain and snow: the box ahead of the camera, the drops and flakes, the shelter and the draws.
#include "world/rain_snow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/registry.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/world_proc.h"
#include "road/game_ctrl/game_ctrl.h"
#include "world/world.h"
#include "world/world_local.h"

namespace {

constexpr uint32_t rain_packet_format = r_cache_positions | r_cache_texcoords | r_cache_blend;
static_assert(rain_packet_format == 0x109, "the rain's packet flags");
constexpr const char* snow_fallback_shader = "specials/notfound.shd";
constexpr float flake_size = 0.2f;
// Areas whose centre lies farther from the anchor than this (squared, cm^2) are not considered.
constexpr float shelter_reach_sq = 1e13f;
// Far more drops or flakes than a box can show; a larger count is taken for a damaged script.
constexpr int32_t particles_max = 1000000;

const evalue_def_t rain_shader_def =
    evd<&env_rain_e::shader_name>("shader_name", &entity_t::evalue_table);
const evalue_def_t rain_sound_def = evd<&env_rain_e::rain_sound>("rain_sound", &rain_shader_def);
const evalue_def_t thunder_sounds_def =
    evd<&env_rain_e::thunder_sounds>("thunder_sounds", &rain_sound_def);
const evalue_def_t rain_volume_def =
    evd<&env_rain_e::rain_volume>("rain_volume", &thunder_sounds_def);
const evalue_def_t item_count_def = evd<&env_rain_e::item_count>("item_count", &rain_volume_def);
const evalue_def_t rain_range_def =
    evd<&env_rain_e::bounding_range>("bounding_range", &item_count_def);
const evalue_def_t drop_size_def = evd<&env_rain_e::drop_size>("drop_size", &rain_range_def);
const evalue_def_t rain_direction_def = evd<&env_rain_e::direction>("direction", &drop_size_def);

const evalue_def_t snow_shader_def =
    evd<&env_snow_e::shader_name>("shader_name", &entity_t::evalue_table);
const evalue_def_t flakes_count_def =
    evd<&env_snow_e::flakes_count>("flakes_count", &snow_shader_def);
const evalue_def_t snow_range_def =
    evd<&env_snow_e::bounding_range>("bounding_range", &flakes_count_def);
const evalue_def_t scale_x_def = evd<&env_snow_e::scale_x>("scale_x", &snow_range_def);
const evalue_def_t scale_y_def = evd<&env_snow_e::scale_y>("scale_y", &scale_x_def);
const evalue_def_t snow_direction_def = evd<&env_snow_e::direction>("direction", &scale_y_def);
const evalue_def_t snow_speed_def =
    evd<&env_snow_e::falling_speed>("falling_speed", &snow_direction_def);
const evalue_def_t jitter_size_def = evd<&env_snow_e::jitter_size>("jitter_size", &snow_speed_def);

vec_t inverse_of(const vec_t& range) {
  const auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
  return {inverse(range.x), inverse(range.y), inverse(range.z)};
}

// A count of a script limited to 0..particles_max, logged when it was outside.
int32_t particle_count(const char* owner, const char* what, int32_t count) {
  if (count >= 0 && count <= particles_max) return count;
  eng::log_t{owner}.error("%s %d is outside 0 to %d; %s", what, count, particles_max,
                          count < 0 ? "none are made" : "the most are made");
  return count < 0 ? 0 : particles_max;
}

// What leaves the box on an axis comes back on its other side: `base` (the first point, its
// hidden offset undone) decides for the `count` points that move with it. The points move by
// whole box widths (2 x range) until the base lies in the box again: one width for a base within
// one width of the box (1.5 x range comes back at -0.5 x range), more after a longer jump of the
// camera, so that no drop is left outside.
void wrap(vec_t* points, int count, const vec_t& base, const vec_t& range, const vec_t& inverse) {
  for (int k = 0; k < 3; ++k) {
    const float widths = std::round(0.5f * vec_axis(base, k) * vec_axis(inverse, k));
    if (widths == 0.0f) continue;
    for (int i = 0; i < count; ++i) vec_axis(points[i], k) -= 2.0f * widths * vec_axis(range, k);
  }
}

// Hides or shows the `count` points for the area by the test point (hidden offset undone).
void shelter_points(vec_t* points, int count, uint8_t& hidden, const vec_t& test,
                    const weather_box_t& area) {
  const bool inside = area.contains(test);
  if (inside == (hidden != 0)) return;
  const float offset = inside ? -weather_hidden_offset : weather_hidden_offset;
  for (int i = 0; i < count; ++i) points[i].y += offset;
  hidden = inside ? 1 : 0;
}

vec_t unhidden(const vec_t& p, uint8_t hidden) {
  return hidden ? vec_t{p.x, p.y + weather_hidden_offset, p.z} : p;
}

}  // namespace

const evalue_def_t env_rain_e::evalue_table =
    evd<&env_rain_e::falling_speed>("falling_speed", &rain_direction_def);
const evalue_def_t env_snow_e::evalue_table =
    evd<&env_snow_e::wind_sounds>("wind_sounds", &jitter_size_def);

constinit const module_class_t env_rain_class =
    module_class<env_rain_e, module_hooks_lock, module_hooks_unlock>("env.rain", 1);
constinit const module_class_t env_snow_class =
    module_class<env_snow_e, module_hooks_lock, module_hooks_unlock>("env.snow", 1);

vec_t weather_anchor(const mat_sq_t& camera, const vec_t& range) {
  const vec_t p = mult_point_matrix(camera, {0.0f, 0.0f, -1.0f});
  const vec_t d = p - mult_zero_matrix(camera);
  return {p.x + d.x * range.x, p.y + d.y * range.y, p.z + d.z * range.z};
}

// --- weather_particles_e -------------------------------------------------------------------------

weather_particles_e::weather_particles_e() { draw_flags |= entity_draw; }

const level_list_t* weather_particles_e::get_init_list() {
  static const level_list_t zero{0, entity_t::get_init_list()};
  return &zero;
}

const level_list_t* weather_particles_e::get_destroy_list() {
  static const level_list_t zero{0, entity_t::get_destroy_list()};
  return &zero;
}

float weather_particles_e::frame_time() const {
  return process ? static_cast<float>(process->frame_time) : 0.0f;
}

bool weather_particles_e::follow_camera(const vec_t& range) {
  if (!has_camera) return false;
  anchor = weather_anchor(camera, range);
  if (reset) {
    last_anchor = anchor;
    reset = 0;
  }
  move(last_anchor - anchor);
  last_anchor = anchor;
  return true;
}

// The nearest area is the one whose centre is nearest to the anchor: the game controller keeps
// the corners of its no-weather areas in their second and third points and the centre in the
// fourth (their first point stays unset).
bool weather_particles_e::shelter(weather_box_t& area, bool& session_ok) {
  game_bridge_t* bridge = bridge_of(this);
  session_ok = bridge && bridge->environment;
  if (!session_ok) return false;
  bool found = false;
  if (auto* entity =
          bridge->base_ctrl ? static_cast<entity_t*>(citem_acquire(bridge->base_ctrl)) : nullptr) {
    if (const auto* ctrl = dynamic_cast<const game_ctrl_e*>(entity)) {
      float nearest = shelter_reach_sq;
      ctrl->for_each_no_weather_area([&](const vec_t& lo, const vec_t& hi, const vec_t& centre) {
        const float distance = vec_dist_sq(centre, anchor);
        if (!(distance < nearest)) return;
        nearest = distance;
        area = {lo, hi};
        found = true;
      });
    }
    citem_release(bridge->base_ctrl);
  }
  if (!found || !bridge->avatar) return found;
  auto* avatar = static_cast<entity_t*>(citem_acquire(bridge->avatar));
  if (auto* truck = neighbour_as<player_truck_services_t>(avatar))
    truck->set_sheltered(area.contains(anchor));
  if (avatar) citem_release(bridge->avatar);
  return found;
}

bool weather_particles_e::begin_draw() {
  if (mirror_pass_active) return false;
  // A copy: the host may change its matrix before the next handler reads it.
  if (const mat_sq_t* inverse = eng::gfx_camera_inverse()) {
    camera = *inverse;
    has_camera = 1;
  }
  eng::gfx_push();
  eng::gfx_translate(anchor.x, anchor.y, anchor.z);
  return true;
}

// --- env_rain_e ----------------------------------------------------------------------------------

env_rain_e::env_rain_e() = default;

env_rain_e::~env_rain_e() {
  // A rain destroyed without its level 0 gives its memory back all the same.
  destroy_parts();
}

const evalue_def_t* env_rain_e::get_evalue_root() { return &evalue_table; }

void env_rain_e::destroy_parts() {
  if (shader) eng::ci_dec_refs(shader);
  shader = nullptr;
  eng::mem_sys_free(drop_block);
  drop_block = nullptr;
  positions = nullptr;
  texcoords = nullptr;
  hidden = nullptr;
  vertex_count = drawn_vertices = 0;
  packet = gfx_cache_t{};
  if (sound) eng::snd_delete(sound);
  sound = nullptr;
  for (snd_t*& t : thunder) {
    if (t) eng::snd_delete(t);
    t = nullptr;
  }
  thunder_count = 0;
  evalue_array_free(thunder_sounds);
}

int env_rain_e::init(int level) {
  const int result = weather_particles_e::init(level);
  if (result != 0 || level != 0) return result;
  if (shader_name[0] && !shader) shader = eng::mm_precache(shader_name);
  if (rain_sound[0] && !sound) {
    sound = eng::snd_new(rain_sound, 4, 10);
    if (sound) eng::snd_volume(sound, 0.0f);
  }
  for (uint32_t i = 0; i < thunder_sounds.count && thunder_count < 2; ++i) {
    const char* path = thunder_sounds.data[i];
    if (!path || !*path) continue;
    if (snd_t* t = eng::snd_new(path, 0, 10)) {
      eng::snd_volume(t, 1.0f);
      thunder[thunder_count++] = t;
    }
  }

  const int32_t wanted = particle_count(name, "item_count", item_count);
  fade_progress = 1.0f;
  volume = 0.0f;
  if (wanted > 0 && !drop_block) {
    const auto vertices = static_cast<size_t>(wanted) * 3;
    drop_block = eng::mem_sys_alloc(vertices * (sizeof(vec_t) + 2 * sizeof(float)) +
                                    static_cast<size_t>(wanted));
    if (!drop_block) {
      eng::log_t{name}.error("no memory for %d drops", wanted);
    } else {
      positions = static_cast<vec_t*>(drop_block);
      texcoords = reinterpret_cast<float*>(positions + vertices);
      hidden = reinterpret_cast<uint8_t*>(texcoords + 2 * vertices);
      vertex_count = static_cast<int32_t>(vertices);
    }
  }

  const mat_sq_t turn = matrix_set_rotate(direction);
  const vec_t& s = drop_size;
  for (int32_t i = 0; i < drops(); ++i) {
    const float a = eng::sys_rand(), b = eng::sys_rand(), c = eng::sys_rand(), d = eng::sys_rand();
    const vec_t base{(2.0f * a - 1.0f) * bounding_range.x, (2.0f * c - 0.6f) * bounding_range.y,
                     (2.0f * d - 1.0f) * bounding_range.z};
    vec_t side_a, side_b;
    if (b > 0.65f) {
      side_a = {-s.x, s.y, s.z}, side_b = {s.x, -s.y, s.z};
    } else if (b > 0.35f) {
      side_a = {s.x, s.y, s.z}, side_b = {-s.x, -s.y, s.z};
    } else {
      side_a = {s.x, -s.y, s.z}, side_b = {-s.x, s.y, s.z};
    }
    vec_t* v = drop_vertices(i);
    v[0] = base;
    v[1] = base + mult_normal_matrix(turn, side_a);
    v[2] = base + mult_normal_matrix(turn, side_b);
    std::fill_n(texcoords + 6 * i, 6, 0.0f);
    hidden[i] = 0;
  }

  inverse_range = inverse_of(bounding_range);
  direction = ypr_2_cartes(direction);
  last_anchor = {0.0f, 0.0f, 0.0f};
  if (sound) eng::snd_play(sound);

  packet = gfx_cache_t{};
  packet.format = rain_packet_format;
  packet.tex_dim = 2;
  packet.shader = shader;
  packet.positions = positions;
  packet.texcoords = texcoords;
  set_intensity(0.0f);
  return 0;
}

void env_rain_e::destroy(int level) {
  if (level == 0) destroy_parts();
  weather_particles_e::destroy(level);
}

bool env_rain_e::set_intensity(float value) {
  intensity = value;
  fade_progress = 0.0f;
  bool switched_on = false;
  if (!(value > 0.01f)) {
    active = 0;
    intensity = 0.0f;
  } else if (!active) {
    reset = 1;
    active = 1;
    volume = 0.0f;
    const float x = eng::sys_rand() * 0.2f - 0.1f;
    const float z = eng::sys_rand() * 0.2f - 0.1f;
    direction = vec_normalise({x, -1.0f, z});
    if (sound) {
      eng::snd_volume(sound, 0.0f);
      eng::snd_play(sound);
    }
    switched_on = true;
  } else if (sound && !eng::snd_playing(sound)) {
    // The weather switches the rain on by its active flag alone, so the rain that a roll starts
    // comes here already active: its sound starts from silence here too, else it never plays.
    volume = 0.0f;
    eng::snd_volume(sound, 0.0f);
    eng::snd_play(sound);
  }
  fade_from = volume;
  fade_to = static_cast<float>(std::clamp(rain_volume, 0, 100)) *
            std::min(1.0f, std::max(0.0f, 2.0f * intensity)) * 0.01f;
  // Drops to draw, bounded before the conversion as the snow's flakes are, so that a strength or
  // drop count far out of range cannot overflow the vertex count.
  constexpr int32_t most_drops = std::numeric_limits<int32_t>::max() / 3;
  const float wanted = static_cast<float>(item_count) * intensity;
  drawn_vertices = 3 * (!(wanted > 0.0f)                           ? 0
                        : wanted >= static_cast<float>(most_drops) ? most_drops
                                                                   : static_cast<int32_t>(wanted));
  // Never more than the drops that exist.
  packet.vertex_count =
      std::clamp(drawn_vertices, 0, std::min(rain_packet_vertices_max, vertex_count));
  return switched_on;
}

void env_rain_e::move(const vec_t& delta) {
  weather_box_t area{};
  bool session_ok = false;
  const bool found = shelter(area, session_ok);
  if (session_ok) move_drops(delta, found ? &area : nullptr, frame_time());
}

void env_rain_e::move_drops(const vec_t& delta, const weather_box_t* area, float dt) {
  const vec_t fall = delta + direction * (falling_speed * dt);
  const vec_t fall_varied = fall * (0.9f + 0.2f * eng::sys_rand());
  for (int32_t i = 0; i < drops(); ++i) {
    vec_t* v = drop_vertices(i);
    const vec_t& m = (i % 2 == 1) ? fall : fall_varied;
    for (int k = 0; k < 3; ++k) v[k] += m;
    wrap(v, 3, unhidden(v[0], hidden[i]), bounding_range, inverse_range);
    if (area) shelter_points(v, 3, hidden[i], unhidden(v[1], hidden[i]) + anchor, *area);
  }
}

void env_rain_e::fade_sound(float dt) {
  if (!sound || !(fade_progress < 1.0f)) return;
  fade_progress = std::min(1.0f, fade_progress + dt);
  volume = (1.0f - fade_progress) * fade_from + fade_progress * fade_to;
  if (volume == 0.0f) {
    if (eng::snd_playing(sound)) eng::snd_stop(sound);
  } else {
    eng::snd_volume(sound, volume);
  }
}

void env_rain_e::handler() {
  weather_particles_e::handler();
  if (follow_camera(bounding_range)) fade_sound(frame_time());
}

void env_rain_e::draw() {
  if (!active || packet.vertex_count == 0 || !begin_draw()) return;
  eng::gfx_cache_data(&packet);
  eng::gfx_pop();
}

// --- env_snow_e ----------------------------------------------------------------------------------

env_snow_e::env_snow_e() = default;

env_snow_e::~env_snow_e() { destroy_parts(); }

const evalue_def_t* env_snow_e::get_evalue_root() { return &evalue_table; }

void env_snow_e::destroy_parts() {
  if (shader) eng::ci_dec_refs(shader);
  shader = nullptr;
  eng::mem_sys_free(flake_block);
  flake_block = nullptr;
  flake_records = nullptr;
  hidden = nullptr;
  jitter = nullptr;
  made_flakes = drawn_flakes = 0;
  evalue_array_free(wind_sounds);
}

int env_snow_e::init(int level) {
  const int result = weather_particles_e::init(level);
  if (result != 0 || level != 0) return result;
  if (!shader) shader = eng::mm_precache(shader_name[0] ? shader_name : snow_fallback_shader);
  const int32_t count = particle_count(name, "flakes_count", flakes_count);
  if (!flake_block) {
    const auto n = static_cast<size_t>(count);
    flake_block = eng::mem_sys_alloc(n * (sizeof(gfx_sprite_t) + 1) +
                                     snow_jitter_steps * sizeof(vec_t) + alignof(vec_t));
    if (!flake_block) {
      eng::log_t{name}.error("no memory for %d flakes", count);
    } else {
      flake_records = static_cast<gfx_sprite_t*>(flake_block);
      hidden = reinterpret_cast<uint8_t*>(flake_records + n);
      // The jitter table after the flags, on a float boundary.
      const auto flags_end = reinterpret_cast<uintptr_t>(hidden + n);
      jitter = reinterpret_cast<vec_t*>((flags_end + alignof(vec_t) - 1) &
                                        ~(uintptr_t{alignof(vec_t)} - 1));
      made_flakes = count;
    }
  }

  for (int32_t i = 0; i < made_flakes; ++i) {
    const float a = eng::sys_rand(), b = eng::sys_rand(), c = eng::sys_rand(), e = eng::sys_rand();
    gfx_sprite_t& f = flake_records[i];
    f.position = {(2.0f * a - 1.0f) * bounding_range.x, (2.0f * b - 0.6f) * bounding_range.y,
                  (2.0f * c - 1.0f) * bounding_range.z};
    f.colour = 0xFFFFFFFFu;
    f.size = flake_size;
    f.angle = e * 360.0f;
    f.uv0[0] = f.uv0[1] = 0.0f;
    f.uv1[0] = f.uv1[1] = 1.0f;
    f.spare = 0;
    hidden[i] = 0;
  }
  if (jitter) {
    // Ten steps that add up to nothing: from 0 through nine random points and back.
    vec_t previous{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < snow_jitter_steps - 1; ++k) {
      const float x = eng::sys_rand(), y = eng::sys_rand(), z = eng::sys_rand();
      const vec_t point = vec_t{x, y, z} * jitter_size;
      jitter[k] = point - previous;
      previous = point;
    }
    jitter[snow_jitter_steps - 1] = -previous;
  }

  direction = ypr_2_cartes(direction);
  last_anchor = {0.0f, 0.0f, 0.0f};
  inverse_range = inverse_of(bounding_range);
  box_radius = vec_len(bounding_range);
  return 0;
}

void env_snow_e::destroy(int level) {
  if (level == 0) destroy_parts();
  weather_particles_e::destroy(level);
}

bool env_snow_e::set_intensity(float value) {
  // Never more than the flakes that exist; bounded before the conversion, so that a strength
  // far out of range (or no number) cannot overflow it.
  const float wanted = static_cast<float>(flakes_count) * value;
  drawn_flakes = !(wanted > 0.0f)                            ? 0
                 : wanted >= static_cast<float>(made_flakes) ? made_flakes
                                                             : static_cast<int32_t>(wanted);
  if (active) return false;
  reset = 1;
  active = 1;
  return true;
}

void env_snow_e::move(const vec_t& delta) {
  weather_box_t area{};
  bool session_ok = false;
  const bool found = shelter(area, session_ok);
  if (session_ok) move_flakes(delta, found ? &area : nullptr, frame_time());
}

void env_snow_e::move_flakes(const vec_t& delta, const weather_box_t* area, float dt) {
  if (!jitter) return;
  const vec_t fall = delta + direction * (falling_speed * dt);
  int j = 0;
  for (int32_t i = 0; i < made_flakes; ++i) {
    if (eng::sys_rand() < 0.01f) j = (j + 1) % snow_jitter_steps;
    vec_t& p = flake_records[i].position;
    p += fall + jitter[j] * dt;
    wrap(&p, 1, unhidden(p, hidden[i]), bounding_range, inverse_range);
    if (area) shelter_points(&p, 1, hidden[i], unhidden(p, hidden[i]) + anchor, *area);
  }
}

void env_snow_e::handler() {
  weather_particles_e::handler();
  follow_camera(bounding_range);
}

void env_snow_e::draw() {
  if (!active || made_flakes == 0 || !begin_draw()) return;
  const vec_t origin{0.0f, 0.0f, 0.0f};
  eng::gfx_sprite(shader, &origin, box_radius, drawn_flakes, flake_records, flake_size, flake_size,
                  0, -1.0f);
  eng::gfx_pop();
}
