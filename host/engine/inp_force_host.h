// Force-feedback effects of the input stand-in, as tests see them: every effect that
// inp_force_create made, by device and handle, with its kind, its last parameter record of ten
// values, how often the record was changed and the effect played, and whether it was destroyed.
// Handles count from 1 per device and are not reused while the host runs (inp_force_reset
// forgets every effect).
#pragma once
#include <cstdint>
#include <vector>

namespace host {

constexpr int inp_force_values = 10;

struct inp_force_effect {
  int device = 0;
  int handle = 0;
  int kind = 0;
  int32_t values[inp_force_values] = {};
  int changes = 0;
  int plays = 0;
  bool destroyed = false;
};

// In the order of creation.
const std::vector<inp_force_effect>& inp_force_effects();
// The effect of a device and handle, null when there is none.
const inp_force_effect* inp_force_find(int device, int handle);
void inp_force_reset();

}  // namespace host
