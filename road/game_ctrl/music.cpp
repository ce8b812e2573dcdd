// Music list, track switching and city ambience of the game controller.
#include "road/game_ctrl/music.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/snd.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "road/game_ctrl/game_ctrl.h"

namespace {
constexpr int track_path_limit = 64;  // a playable track path is shorter than this
constexpr int track_path_size = 201;  // "/music/%s" with at most 200 characters
constexpr int ambience_sound_flags = snd_flag_looped | snd_flag_streamed;
constexpr int music_sound_flags = snd_flag_music | snd_flag_streamed;

bool ends_with_nocase(const char* text, const char* tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && strcasecmp(text + n - m, tail) == 0;
}

void stop_and_delete(snd_t*& sound) {
  if (!sound) return;
  if (eng::snd_playing(sound)) eng::snd_stop(sound);
  eng::snd_delete(sound);
  sound = nullptr;
}
}  // namespace

bool music_name_compare(const music_entry_t& a, const music_entry_t& b) {
  return strcasecmp(a.name, b.name) < 0;
}

bool music_list_accepts(const char* name) {
  return ends_with_nocase(name, "ogg") || ends_with_nocase(name, "wav");
}

bool music_path_playable(const char* path) {
  return std::strlen(path) < track_path_limit &&
         (ends_with_nocase(path, ".ogg") || ends_with_nocase(path, ".wav"));
}

void game_ctrl_e::load_sounds() {
  for (int i = 1; i <= ambience_loop_count; ++i) {
    char path[129];
    std::snprintf(path, sizeof path, "/sounds/ambient/city_trafficloop0%d.ogg", i);
    music.ambience[i - 1] = eng::snd_new(path, ambience_sound_flags, snd_tag_game);
  }
  music.gas_flow = eng::snd_new("/sounds/ui/gas_flow.ogg", snd_flag_looped, snd_tag_game);
}

void game_ctrl_e::free_sounds() {
  stop_and_delete(music.sound);
  for (snd_t*& s : music.ambience) stop_and_delete(s);
  stop_and_delete(music.gas_flow);
  music.list.clear();
  music.music_on = 0;
  ambience = -1;
}

void game_ctrl_e::load_music_list() {
  music.list.clear();
  const int folder = eng::vfs_open("/music/", 0, 438);
  if (folder < 0) return;
  char block[256];
  for (;;) {
    std::memset(block, 0, sizeof block);
    const int got = eng::vfs_read(folder, block, 255);
    if (got <= 0) break;
    // Zero-ended names up to an empty one; the buffer's last byte stays zero.
    for (const char* name = block; *name && name < block + got; name += std::strlen(name) + 1) {
      char path[track_path_size];
      if (std::snprintf(path, sizeof path, "/music/%s", name) >= static_cast<int>(sizeof path)) {
        eng::warning("music: name too long, skipped: %.40s...", name);
        continue;
      }
      vfs_stat_t st{};
      if (eng::vfs_stat(path, &st) < 0) continue;
      if ((st.mode & vfs_mode_type_mask) != vfs_mode_file || !music_list_accepts(name)) continue;
      music_entry_t entry{};
      std::memcpy(entry.name, name, std::min(std::strlen(name), sizeof entry.name - 1));
      music.list.push_back(entry);
    }
  }
  eng::vfs_close(folder);
  std::stable_sort(music.list.begin(), music.list.end(), music_name_compare);
}

void game_ctrl_e::play_track(int32_t n) {
  if (n < 0) {
    start_track(nullptr);
    return;
  }
  if (static_cast<size_t>(n) >= music.list.size()) return;
  start_track(&music.list[static_cast<size_t>(n)]);
  music.current_track = n;
}

void game_ctrl_e::start_track(const music_entry_t* entry) {
  stop_and_delete(music.sound);
  if (!entry || !entry->name[0]) {
    music.current_track = -1;
    return;
  }
  music.music_on = 1;
  char path[track_path_size];
  std::snprintf(path, sizeof path, "/music/%s", entry->name);
  if (music_path_playable(path)) {
    music.sound = eng::snd_new(path, music_sound_flags, snd_tag_game);
    if (music.sound) eng::snd_play(music.sound);
    return;
  }
  if (game_bridge_t* b = bridge(); b && b->avatar) {
    auto* truck = static_cast<entity_t*>(citem_acquire(b->avatar));
    if (auto* t = neighbour_as<player_truck_services_t>(truck))
      t->show_message("@@ui_wrong_track@@", false);
    if (truck) citem_release(b->avatar);
  }
}

void game_ctrl_e::stop_music() {
  if (!music.music_on) return;
  stop_and_delete(music.sound);
  music.music_on = 0;
}

bool game_ctrl_e::advance_track() {
  if (!music.music_on) return false;
  if (music.sound && eng::snd_playing(music.sound)) return false;
  // The flag is only set while the list has entries; an empty list stops here all the same.
  if (music.list.empty()) return false;
  music.current_track =
      static_cast<int32_t>((music.current_track + 1) % static_cast<int32_t>(music.list.size()));
  play_track(music.current_track);
  return true;
}

void game_ctrl_e::update_city_ambience() {
  if (map_state.city < 0) {
    if (ambience != -1) {
      if (ambience >= 0 && ambience < ambience_loop_count) {
        snd_t* loop = music.ambience[ambience];
        if (loop && eng::snd_playing(loop)) eng::snd_stop(loop);
      }
      ambience = -1;
    }
    return;
  }
  if (ambience != -1) return;
  ambience = static_cast<int32_t>(std::lround(random_unit() * 4.0f));
  play_ambience();
}

void game_ctrl_e::play_ambience() {
  if (ambience < 0 || ambience >= ambience_loop_count) return;
  if (snd_t* loop = music.ambience[ambience]) eng::snd_play(loop);
}
