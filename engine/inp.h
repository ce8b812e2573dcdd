// Records of the engine's input family that the module reads.
#pragma once
#include <cstdint>

// An input device: 0 is the keyboard and mouse, further devices are joysticks. Owned by the
// engine between inp_init_devices and inp_shutdown_devices.
struct inp_device_t {
  char name[64];
  int32_t kind;  // 0 keyboard and mouse, 1 joystick
  int32_t axis_count;
  int32_t button_count;
};
