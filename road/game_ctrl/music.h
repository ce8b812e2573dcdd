// The game controller's music list and city ambience loops: the player's own tracks from
// "/music/" (".ogg" and ".wav"), played one after the other once the jukebox starts them, and one
// of five looped city-traffic sounds while the player's truck is inside a city.
//
// music_ctrl_t is the game controller's component for this; the city, the truck's pager line and
// random numbers come through music_services_t, which the controller implements.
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

class music_services_t {
 public:
  // The city the player's truck is in, -1 outside every city.
  virtual int32_t current_city() = 0;
  // Shows a localisation key as the player truck's pager line (nothing without a truck).
  virtual void show_pager(const char* key) = 0;
  virtual float random_unit() = 0;  // uniform in [0, 1)

 protected:
  ~music_services_t() = default;
};

class music_ctrl_t {
 public:
  explicit music_ctrl_t(music_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(music_services_t& services) { services_ = &services; }

  // The five ambience loops and the gas-flow loop (init level 0); all sounds and the list freed
  // (destroy level 0).
  void load_sounds();
  void free_sounds();
  // Reads "/music/" into the list (init level 10).
  void load_list();
  // play_track: the n-th track of the list, a negative n stops the track; start_track: one list
  // entry, null stops; advance_track: the next track once the current one has ended (true when
  // one was started).
  void play_track(int32_t n);
  void start_track(const music_entry_t* entry);
  void stop_music();
  bool advance_track();
  // Inside a city a loop is chosen and played; outside every city it stops.
  void update_city_ambience();
  // Plays the chosen ambience loop (after a saved game is read).
  void play_ambience();

  const game_music_t& state() const { return music_; }
  snd_t* gas_flow() const { return music_.gas_flow; }
  // City ambience loop playing, -1 none (kept by the save game).
  int32_t ambience() const { return ambience_; }
  void set_ambience(int32_t loop) { ambience_ = loop; }

 private:
  music_services_t* services_;
  game_music_t music_;
  int32_t ambience_ = -1;
};
