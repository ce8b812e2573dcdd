// Sound tags of the engine's sound family. Every sound belongs to a tag; a disabled tag mutes its
// sounds, and new sounds get the current tag. The game world's sounds use tag 10, the menu's 20.
// Distances are in centimetres (snd_distance_factor 100 makes one engine unit a metre).
#pragma once

constexpr int snd_tag_game = 10;
constexpr int snd_tag_menu = 20;

// Flags of snd_new.
constexpr int snd_flag_positional = 1;
constexpr int snd_flag_music = 2;
constexpr int snd_flag_looped = 4;
constexpr int snd_flag_streamed = 8;

// A sound of the host's mixer; the module holds it only by pointer.
struct snd_t;

// A sound output device as snd_device_get answers it: the name that "s_device" holds and the
// name shown to the player. Owned by the engine for the whole run.
struct snd_device_t {
  char name[64];
  char display_name[128];
};
