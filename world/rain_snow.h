// Rain ("env.rain", env_rain_e) and snow ("env.snow", env_snow_e): a box of falling drops or
// flakes that travels ahead of the camera. The environment spawns one of each from
// "/scripts/game/rain.esc" and "/scripts/game/snow.esc" and switches them off; the weather
// switches them on (the active flag) and sets their intensity, which chooses how many of them are
// drawn and, for the rain, the volume of the rain sound.
//
// Drops and flakes are kept relative to the box's centre, the anchor: each frame they move by the
// anchor's movement backwards plus their fall, and what leaves the box on an axis comes back on
// its other side. Inside a no-weather area of the road map (the game controller's visible misc
// items of type 11) they are hidden by moving them a long way down, and the player's truck is
// told that it stands sheltered.
//
// The camera is the inverse camera matrix of the last draw, copied there: before the first draw
// nothing moves. Without an environment in the session nothing moves either. Units: centimetres,
// seconds; `direction` is a yaw-pitch-roll triple in degrees until init turns it into a vector.
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/math.h"
#include "engine/render.h"

struct snd_t;

// A drop or flake inside a no-weather area is moved this far down (y) while hidden.
constexpr float weather_hidden_offset = 1000000.0f;
// The rain's packet holds at most this many vertices.
constexpr int32_t rain_packet_vertices_max = 8001;
// Snow jitter: a table of ten steps that add up to nothing.
constexpr int snow_jitter_steps = 10;

// A no-weather box (minimum and maximum corner, both inclusive), world coordinates.
struct weather_box_t {
  vec_t lo, hi;
  bool contains(const vec_t& p) const {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
  }
};

// The centre of the box ahead of the camera: p = the camera matrix applied to (0, 0, -1),
// d = p - the camera position, anchor = p + d x range per axis.
vec_t weather_anchor(const mat_sq_t& camera, const vec_t& range);

// What the rain and the snow share: the camera, the anchors, the wrap and the shelter.
class weather_particles_e : public entity_t {
 public:
  weather_particles_e();

  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // The no-weather area around the anchor and the player truck's flag; answers whether there is
  // one (then `area` holds it). Without an environment in the session answers false and nothing
  // may move (`session_ok` false).
  bool shelter(weather_box_t& area, bool& session_ok);

  vec_t inverse_range{};
  vec_t last_anchor{};
  vec_t anchor{};
  uint8_t active = 0;
  uint8_t reset = 0;  // the next handler takes the anchor as the last anchor
  mat_sq_t camera{};  // the inverse camera matrix as the last draw found it
  uint8_t has_camera = 0;

 protected:
  // One handler step: the anchor from the kept camera, the reset, then move(last anchor -
  // anchor); false (nothing done) before the first draw.
  bool follow_camera(const vec_t& range);
  virtual void move(const vec_t& delta) = 0;
  // Draws around the anchor: false while inactive or during the mirror's pass; else the camera
  // is kept and the transform pushed and moved to the anchor (the caller pops it).
  bool begin_draw();
  float frame_time() const;
};

class env_rain_e : public weather_particles_e {
 public:
  env_rain_e();
  ~env_rain_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override { return "env.rain"; }
  const char* get_class_name() { return "env.rain"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;

  // Sets the strength (0..1): at 0.01 or less the rain goes off with intensity 0; a rain that
  // was off comes on with a new falling direction and its sound from 0. The sound fades within
  // one second to rain_volume % (limited to 0..100) x min(1, 2 x intensity). Answers whether
  // this call switched the rain on.
  bool set_intensity(float value);
  // Moves every drop by the anchor's movement plus the fall of dt (odd drops by the same, even
  // ones by it times 0.9 + 0.2 r), wraps them into the box and hides or shows them for the area.
  void move_drops(const vec_t& delta, const weather_box_t* area, float dt);

  // One step of the sound's fade (the handler's, with the frame time): within one second from
  // the volume at the last set_intensity to its target; at 0 the sound stops.
  void fade_sound(float dt);

  int32_t drops() const { return vertex_count / 3; }
  vec_t* drop_vertices(int32_t drop) { return positions + 3 * drop; }
  bool drop_hidden(int32_t drop) const { return hidden[drop] != 0; }
  int32_t packet_vertices() const { return packet.vertex_count; }

  static const evalue_def_t evalue_table;  // the root record, "falling_speed"

  int32_t item_count = 1000;
  char shader_name[64] = {};
  vec_t bounding_range{1000.0f, 500.0f, 2000.0f};  // half extents of the box
  float falling_speed = 180.0f;                    // cm/s
  c_item_t* shader = nullptr;
  void* drop_block = nullptr;  // positions, texture coordinates, hidden flags
  vec_t* positions = nullptr;  // three vertices a drop
  float* texcoords = nullptr;
  uint8_t* hidden = nullptr;
  int32_t vertex_count = 0;  // 3 x item_count
  int32_t drawn_vertices = 0;
  vec_t direction{-90.0f, 0.0f, 0.0f};
  vec_t drop_size{0.2f, 0.2f, 2.0f};
  int32_t rain_volume = 100;  // percent
  gfx_cache_t packet{};
  float volume = 0.0f;
  float fade_from = 0.0f;
  float fade_to = 0.0f;
  float fade_progress = 1.0f;  // 0..1 within one second
  float intensity = 0.0f;
  char rain_sound[64] = {};
  snd_t* sound = nullptr;
  evalue_array_t<char*> thunder_sounds;  // at most two are made
  snd_t* thunder[2] = {};
  int32_t thunder_count = 0;

 private:
  void move(const vec_t& delta) override;
  void destroy_parts();
};

class env_snow_e : public weather_particles_e {
 public:
  env_snow_e();
  ~env_snow_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override { return "env.snow"; }
  const char* get_class_name() { return "env.snow"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;

  // Draws trunc(flakes_count x value) flakes; a snow that was off comes on. Answers whether this
  // call switched the snow on. The snow is never switched off here.
  bool set_intensity(float value);
  // Moves every flake by the anchor's movement, its fall of dt and a step of the jitter table,
  // wraps it into the box and hides or shows it for the area.
  void move_flakes(const vec_t& delta, const weather_box_t* area, float dt);

  int32_t flakes() const { return made_flakes; }
  gfx_sprite_t* flake(int32_t i) { return flake_records + i; }
  bool flake_hidden(int32_t i) const { return hidden[i] != 0; }
  const vec_t* jitter_table() const { return jitter; }

  static const evalue_def_t evalue_table;  // the root record, "wind_sounds"

  char shader_name[64] = {};  // "specials/notfound.shd" when empty
  int32_t flakes_count = 100;
  vec_t bounding_range{900.0f, 400.0f, 900.0f};
  float scale_x = 1.0f;  // kept, not used for drawing
  float scale_y = 1.0f;
  vec_t direction{-90.0f, 0.0f, 0.0f};
  float falling_speed = 60.0f;  // cm/s
  float jitter_size = 10.0f;    // cm/s
  c_item_t* shader = nullptr;
  float box_radius = 0.0f;  // the length of bounding_range
  int32_t drawn_flakes = 0;
  void* flake_block = nullptr;  // sprite records, hidden flags, jitter table
  gfx_sprite_t* flake_records = nullptr;
  uint8_t* hidden = nullptr;
  vec_t* jitter = nullptr;
  int32_t made_flakes = 0;            // flakes_count once the block exists
  evalue_array_t<char*> wind_sounds;  // kept, not used

 private:
  void move(const vec_t& delta) override;
  void destroy_parts();
};
