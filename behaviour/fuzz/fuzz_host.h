// Shared set-up of the behaviour-layer fuzz targets: the engine bound to the host stand-in, a
// temporary data folder mounted at "/" with a small model, an animation and behaviour lists to
// include, a layer object to look names up in, and a fake loading instance.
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

  qsb_animation_t* animation = nullptr;
  qsm_info_t* model = nullptr;
  const qsb_layer_t* layer_object = nullptr;
  int loads = 0;
};

// Sets everything up on the first call; answers the fake instance (also the current instance).
qsb_fuzz_instance_t& qsb_fuzz_init();
// Drops the log lines of one run so the host's log does not grow without end.
void qsb_fuzz_end_run();
