// The sound stand-in's own interface for tests: a silent mixer whose device, scale, tags and
// listener are recorded.
#pragma once
#include <map>

namespace host {

struct snd_record {
  bool devices_ready = false;
  bool device_open = false;  // snd_init_devices opens device 0; snd_device_shutdown closes it
  float distance_factor = 1.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  int current_tag = 0;
  std::map<int, bool> tag_enabled;  // tags never touched count as enabled
  float listener_position[3] = {};
  float listener_velocity[3] = {};
  float listener_orientation[16] = {};
  int listener_updates = 0;
};
const snd_record& snd_state();
bool snd_tag_enabled(int tag);
void snd_reset();

}  // namespace host
