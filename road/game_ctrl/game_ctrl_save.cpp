// The game controller's save section.
//
// Layout (little-endian, no padding, game_ctrl_section_size bytes):
//   0    tag "g4m3ctrlh34d3r" + zero byte (15)
//   15   f32 clock, f32 hotkey timer, u8 map shown, u8 in city, u8 city zoom, f32 map zoom,
//        i32 city, i32 sky-swap item, 4 x f32 swap entry x, z and exit x, z, 2 x f32 swap
//        direction, f32 swap length, i32 sky of the exit end, i32 sky of the entry end,
//        i32 sky last applied
//   78   u8 fuel shown, u8 service shown, f32 fuel price, i32 refuel steps, i32 fuel paid,
//        f32 refuel timer, i32 repair cost, f32 damage, f32 repair timer, u8 scales shown,
//        2 x f32 scales point, u8 scales zone, u8 weighed
//   119  f32 hazard timer, i32 ambience, i32 next dealer number
//   131  4 x char[128] player name, face image, headquarters city, scenario (zero-terminated)
//   643  i32 company colour, i32 level
//
// Not kept: the light cycle, the semaphores, the music, the windows and sounds, the sign bodies
// and the hazard variants; they keep the values of the running session.
#include "road/game_ctrl/game_ctrl_save.h"

#include <cstring>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/save_game.h"
#include "frame/services/save_section.h"
#include "road/game_ctrl/music.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};

constexpr int profile_text_size = 128;
constexpr const char* profile_text_keys[] = {"player_name", "face_img_name", "headq_name",
                                             "scenario_def"};
constexpr const char* profile_int_keys[] = {"comp_color", "level"};

int write_u8(int file, uint8_t value) { return eng::vfs_write(file, &value, 1) == 1 ? 1 : -1; }

int read_u8(int file, uint8_t* value) { return eng::vfs_read(file, value, 1) == 1 ? 1 : -1; }

int write_text(int file, const char* text) {
  char buffer[profile_text_size] = {};
  std::strncpy(buffer, text ? text : "", profile_text_size - 1);
  return eng::vfs_write(file, buffer, profile_text_size) == profile_text_size ? profile_text_size
                                                                              : -1;
}

// The text always ends within the buffer, whatever the file holds.
int read_text(int file, char (&buffer)[profile_text_size]) {
  const int read = eng::vfs_read(file, buffer, profile_text_size);
  buffer[profile_text_size - 1] = 0;
  return read == profile_text_size ? profile_text_size : -1;
}

// One pass over the fields, shared by writing and reading so that the order cannot drift apart.
// `io` answers the bytes moved or -1; the first -1 ends the pass.
template <typename IO>
int section_fields(IO& io, game_ctrl_saved_t& v) {
  int total = 0;
  auto f = [&](float& x) {
    if (total >= 0) total = save_add(total, io.f32(x));
  };
  auto i = [&](int32_t& x) {
    if (total >= 0) total = save_add(total, io.i32(x));
  };
  auto b = [&](uint8_t& x) {
    if (total >= 0) total = save_add(total, io.u8(x));
  };
  game_map_state_t& m = v.map;
  game_station_state_t& s = v.stations;
  f(v.clock), f(v.hotkey_timer);
  b(m.map_shown), b(m.in_city), b(m.city_zoom), f(m.map_zoom), i(m.city), i(m.sky_swap_item);
  f(m.swap_entry[0]), f(m.swap_entry[1]), f(m.swap_exit[0]), f(m.swap_exit[1]);
  f(m.swap_direction[0]), f(m.swap_direction[1]), f(m.swap_length);
  i(m.sky_exit), i(m.sky_entry), i(m.sky_applied);
  b(s.fuel_shown), b(s.service_shown), f(s.fuel_price), i(s.refuel_steps), i(s.fuel_paid),
      f(s.refuel_timer);
  i(s.repair_cost), f(s.damage), f(s.repair_timer);
  b(s.scales_shown), f(s.scales_point[0]), f(s.scales_point[1]), b(s.scales_zone), b(s.weighed);
  f(v.hazard_timer), i(v.ambience), i(v.next_dealer);
  return total;
}

struct writer_t {
  int file;
  int f32(float& v) const { return save_write_f32(file, v); }
  int i32(int32_t& v) const { return save_write_i32(file, v); }
  int u8(uint8_t& v) const { return write_u8(file, v); }
};

struct reader_t {
  int file;
  int f32(float& v) const { return save_read_f32(file, &v); }
  int i32(int32_t& v) const { return save_read_i32(file, &v); }
  int u8(uint8_t& v) const { return read_u8(file, &v); }
};

}  // namespace

int save_section_ctrl_t::write(int file) {
  game_ctrl_saved_t values;
  services_->gather(values);
  writer_t writer{file};
  int written = save_write_tag(file, save_tag_game_ctrl, sizeof save_tag_game_ctrl);
  if (written < 0) return -1;
  written = save_add(written, section_fields(writer, values));
  const def_obj_t* context = services_->profile();
  for (const char* key : profile_text_keys) {
    if (written < 0) break;
    written = save_add(written, write_text(file, context ? context->get_value(key) : "Unknown"));
  }
  for (const char* key : profile_int_keys) {
    if (written < 0) break;
    written = save_add(written, save_write_i32(file, context ? context->get_int(key) : 0));
  }
  if (written < 0) logger.error("the save section could not be written whole");
  return written;
}

int save_section_ctrl_t::read(int file) {
  int read = save_read_tag(file, save_tag_game_ctrl, sizeof save_tag_game_ctrl);
  if (read < 0) {
    logger.error("the save section does not start with its tag");
    return -1;
  }
  game_ctrl_saved_t values;
  reader_t reader{file};
  read = save_add(read, section_fields(reader, values));
  char texts[4][profile_text_size] = {};
  int32_t numbers[2] = {};
  for (auto& text : texts) {
    if (read < 0) break;
    read = save_add(read, read_text(file, text));
  }
  for (int32_t& number : numbers) {
    if (read < 0) break;
    read = save_add(read, save_read_i32(file, &number));
  }
  if (read < 0) {
    logger.error("the save section is cut short; the controller keeps its state");
    return -1;
  }

  // The ambience is an index into the loops (or -1, none): anything else plays nothing.
  if (values.ambience < -1 || values.ambience >= ambience_loop_count) {
    logger.error("saved city ambience %d is not one of the %d loops; none plays", values.ambience,
                 ambience_loop_count);
    values.ambience = -1;
  }
  services_->restore(values);
  if (def_obj_t* context = services_->profile()) {
    for (int k = 0; k < 4; ++k) context->set_value(profile_text_keys[k], texts[k]);
    for (int k = 0; k < 2; ++k) context->set_int(profile_int_keys[k], numbers[k]);
  }
  return read;
}
