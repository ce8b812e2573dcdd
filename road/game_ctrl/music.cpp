// Music list, track switching and city ambience of the game controller.
#include "road/game_ctrl/music.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/snd.h"
#include "engine/vfs.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};

constexpr int track_path_limit = 64;  // a playable track path is shorter than this
constexpr int track_path_size = 201;  // "/music/%s" with at most 200 characters
constexpr int ambience_sound_flags = snd_flag_looped | snd_flag_streamed;
constexpr int music_sound_flags = snd_flag_music | snd_flag_streamed;

// The length test comes first because n - m is unsigned: for a name shorter than the tail it would
// wrap, and the comparison would read outside the text.
bool ends_with_nocase(const char* text, const char* tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && strcasecmp(text + n - m, tail) == 0;
}

// Takes the pointer by reference and clears it, so a second call does nothing and no caller keeps
// a deleted sound.
void stop_and_delete(snd_t*& sound) {
  if (!sound) return;
  if (eng::snd_playing(sound)) eng::snd_stop(sound);
  eng::snd_delete(sound);
  sound = nullptr;
}
}  // namespace

// Equal names give false both ways, which the sort needs from its comparison.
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

// The handles are overwritten without being freed, so free_sounds has to run before a second call.
void music_ctrl_t::load_sounds() {
  for (int i = 1; i <= ambience_loop_count; ++i) {
    char path[129];
    std::snprintf(path, sizeof path, "/sounds/ambient/city_trafficloop0%d.ogg", i);
    // File numbers start at 1 and slots at 0: city_trafficloop01.ogg lands in ambience[0].
    music_.ambience[i - 1] = eng::snd_new(path, ambience_sound_flags, snd_tag_game);
  }
  music_.gas_flow = eng::snd_new("/sounds/ui/gas_flow.ogg", snd_flag_looped, snd_tag_game);
}

void music_ctrl_t::free_sounds() {
  stop_and_delete(music_.sound);
  for (snd_t*& s : music_.ambience) stop_and_delete(s);
  stop_and_delete(music_.gas_flow);
  music_.list.clear();
  music_.music_on = 0;
  // With -1 the next update inside a city chooses a loop afresh.
  ambience_ = -1;
}

void music_ctrl_t::load_list() {
  music_.list.clear();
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
      // snprintf answers the length it wanted to write, so a result of 201 or more means the path
      // was cut. "/music/" takes 7 characters, which leaves room for names of up to 193.
      if (std::snprintf(path, sizeof path, "/music/%s", name) >= static_cast<int>(sizeof path)) {
        logger.warning("music: name too long, skipped: %.40s...", name);
        continue;
      }
      vfs_stat_t st{};
      if (eng::vfs_stat(path, &st) < 0) continue;
      if ((st.mode & vfs_mode_type_mask) != vfs_mode_file || !music_list_accepts(name)) continue;
      music_entry_t entry{};
      // The entry starts zeroed and at most 55 characters are copied, so the name keeps its
      // terminating zero.
      std::memcpy(entry.name, name, std::min(std::strlen(name), sizeof entry.name - 1));
      music_.list.push_back(entry);
    }
  }
  eng::vfs_close(folder);
  // Positions in this order are the track numbers play_track takes. The stable sort keeps names
  // that differ only in case in the order the folder gave them.
  std::stable_sort(music_.list.begin(), music_.list.end(), music_name_compare);
}

void music_ctrl_t::play_track(int32_t n) {
  if (n < 0) {
    start_track(nullptr);
    return;
  }
  // A number past the end is ignored: the playing track and current_track stay as they are.
  if (static_cast<size_t>(n) >= music_.list.size()) return;
  start_track(&music_.list[static_cast<size_t>(n)]);
  music_.current_track = n;
}

void music_ctrl_t::start_track(const music_entry_t* entry) {
  // The old sound goes first, whatever follows, since music_.sound is the only handle to it.
  stop_and_delete(music_.sound);
  if (!entry || !entry->name[0]) {
    music_.current_track = -1;
    return;
  }
  // Set before the path is checked, so after an unplayable track advance_track still moves on to
  // the next entry.
  music_.music_on = 1;
  char path[track_path_size];
  std::snprintf(path, sizeof path, "/music/%s", entry->name);
  if (music_path_playable(path)) {
    music_.sound = eng::snd_new(path, music_sound_flags, snd_tag_game);
    if (music_.sound) eng::snd_play(music_.sound);
    return;
  }
  services_->show_pager("@@ui_wrong_track@@");
}

void music_ctrl_t::stop_music() {
  if (!music_.music_on) return;
  stop_and_delete(music_.sound);
  music_.music_on = 0;
}

bool music_ctrl_t::advance_track() {
  if (!music_.music_on) return false;
  if (music_.sound && eng::snd_playing(music_.sound)) return false;
  // The flag is only set while the list has entries; an empty list stops here all the same.
  if (music_.list.empty()) return false;
  // Wraps at the end of the list: with 3 tracks, 1 gives 2 and 2 gives 0. After a stop request -1
  // gives 0, the first track.
  music_.current_track =
      static_cast<int32_t>((music_.current_track + 1) % static_cast<int32_t>(music_.list.size()));
  play_track(music_.current_track);
  return true;
}

// Acts on changes only: ambience_ tells whether a loop was already chosen, so the same loop runs
// on until the truck leaves the city.
void music_ctrl_t::update_city_ambience() {
  if (services_->current_city() < 0) {
    if (ambience_ != -1) {
      if (ambience_ >= 0 && ambience_ < ambience_loop_count) {
        snd_t* loop = music_.ambience[ambience_];
        if (loop && eng::snd_playing(loop)) eng::snd_stop(loop);
      }
      ambience_ = -1;
    }
    return;
  }
  if (ambience_ != -1) return;
  // Rounding maps [0, 1) to 0 through 4, each a valid slot: 0.1 gives 0.4 and loop 0, 0.9 gives
  // 3.6 and loop 4. The two end loops cover half as wide a range as the others.
  ambience_ = static_cast<int32_t>(std::lround(services_->random_unit() * 4.0f));
  play_ambience();
}

void music_ctrl_t::play_ambience() {
  // The number can come from set_ambience, so it is checked before it is used as an index.
  if (ambience_ < 0 || ambience_ >= ambience_loop_count) return;
  if (snd_t* loop = music_.ambience[ambience_]) eng::snd_play(loop);
}
