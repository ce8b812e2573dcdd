// The game controller's music list and city ambience loops: the player's own tracks from
// "/music/" (".ogg" and ".wav"), played one after the other once the jukebox starts them, and one
// of five looped city-traffic sounds while the player's truck is inside a city.
#pragma once
#include <cstdint>
#include <vector>

struct snd_t;

constexpr int music_name_size = 56;  // 55 characters and the terminating zero
constexpr int ambience_loop_count = 5;

struct music_entry_t {
  char name[music_name_size];
};

// The sort order of the music list: the names compared ignoring case.
bool music_name_compare(const music_entry_t& a, const music_entry_t& b);

// Whether a folder entry belongs in the music list: its last three characters are "ogg" or
// "wav", ignoring case (the player starts only names ending in ".ogg" or ".wav").
bool music_list_accepts(const char* name);
// Whether a track path can be played: shorter than 64 characters and ending in ".ogg" or ".wav",
// ignoring case.
bool music_path_playable(const char* path);

struct game_music_t {
  std::vector<music_entry_t> list;  // sorted by music_name_compare
  uint8_t music_on = 0;             // a track was started; cleared only by stop_music
  int32_t current_track = 0;        // list position last started, -1 after a stop request
  snd_t* sound = nullptr;           // the playing track, null when none
  snd_t* ambience[ambience_loop_count] = {};
  snd_t* gas_flow = nullptr;
};
