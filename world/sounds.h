// Sound emitters: a placed entity that plays one sound file at its position (or everywhere when
// ambient), once or looped, while its input pin "active" is switched on. sound_base_e is the
// base; "sounds.plain_sound" (plain_sound_e) is the registered class.
//
// The pin drives play and stop: a switch-on plays; a switch-off stops, except with multi_play,
// where every switch-on is a pulse (the pin falls back to off at once) that starts a further
// instance of a file that is not looped. Volumes are in percent, distances in centimetres.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/pin.h"
#include "frame/frame.h"

struct snd_t;

class sound_base_e : public object_e {
 public:
  sound_base_e();
  ~sound_base_e() override;

  const evalue_def_t* get_evalue_root() override;
  const pin_def_t* get_pin_root() override;
  // Editor hooks: min_dist and max_dist do not apply to an ambient emitter.
  bool edit_evalue_valid(const evalue_def_t* property) override;
  // Corrects a typed volume, min_dist or max_dist (read as an integer); true when it changed one.
  bool edit_val_changed(const evalue_def_t* property, const char* text) override;
  // False when the emitter is valid, else the reason in text and true.
  bool edit_check_me(char* text, int size) override;
  const char* get_default_name() override;  // "sound"
  // Acts on a changed pin, then moves every instance to the entity (unless ambient).
  void handler() override;
  // Level 0: the values corrected, the first instance, the pin set when start_running, unlocked.
  int init(int level) override;
  // Level 0: every instance deleted.
  void destroy(int level) override;
  void draw() override {}
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  virtual void play();
  virtual void stop();

  // The instances, oldest first (null past the end).
  snd_t* instance(int index) const;
  int instance_count() const { return instances_.count; }

  static const evalue_def_t evalue_table;  // the root record, "max_dist"

  char file[64] = {};
  int32_t volume = 100;  // percent, 0..100
  bool ambient = false;
  bool looped = false;
  bool streamed = false;
  float rate = 1.0f;
  bool start_running = false;
  bool multi_play = false;
  float min_dist = 128.0f;   // cm: full loudness within
  float max_dist = 1024.0f;  // cm: not heard beyond
  int32_t sound_flags = 0;   // snd_new flags: 1 positional, 4 looped, 8 streamed
  pin_gen_t active{};

 private:
  snd_t* new_instance();
  vptrlist_t instances_;
};

class plain_sound_e : public sound_base_e {
 public:
  ~plain_sound_e() override;
  const char* get_class_name() { return "sounds.plain_sound"; }
  // Typing min_dist sets max_dist to ten times it; nothing else is corrected.
  bool edit_val_changed(const evalue_def_t* property, const char* text) override;
};
