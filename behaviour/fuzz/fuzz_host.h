// Shared set-up of the behaviour-layer fuzz targets: the engine bound to the host stand-in, a
// temporary data folder mounted at "/" with a small model, animations, behaviour lists to include,
// a layer file with its behaviour and a transitions file, a layer object to look names up in, and
// a fake loading instance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "behaviour/qsb_instance_seam.h"

class qsb_fuzz_instance_t : public qsb_instance_seam_t {
 public:
  std::string join_info_path(const char* name) const override;
  bool load_behavior(const char* name) override;
  qsb_animation_t* current_animation() override { return animation; }
  qsm_info_t* model_info() override { return model; }
  const qsb_layer_t* layer() const override { return layer_object; }
  // The behavior target loads through a fake of its own (tests/qsb_fake_instance.h); the readers
  // fuzzed with this one ask nothing of animations, sets or sounds.
  bool load_animation(const char*, uint16_t*, float*, int32_t*) override { return false; }
  void add_hold_animation(const char*, float, int, float, bool) override {}
  int32_t open_animation_set() override { return 0; }
  void add_set_entry(uint16_t, float, bool, int32_t) override {}
  void attach_conditions(const uint8_t*) override {}
  bool find_animation_set(const uint8_t*, int32_t*) override { return false; }
  qsb_behavior_t* drop_current_behavior() override { return nullptr; }
  int32_t sound_index(const char*) override { return 0; }

  qsb_animation_t* animation = nullptr;
  qsm_info_t* model = nullptr;
  const qsb_layer_t* layer_object = nullptr;
  int loads = 0;
};

// Sets everything up on the first call; answers the fake instance (also the current instance).
qsb_fuzz_instance_t& qsb_fuzz_init();
// The real folder mounted at "/", where a target writes the file it reads through the cache.
const std::string& qsb_fuzz_dir();
// Registers the ".info.xml" and ".layer.xml" kinds with the host's cache, once.
void qsb_fuzz_register_kinds();
// Drops the log lines of one run so the host's log does not grow without end.
void qsb_fuzz_end_run();
