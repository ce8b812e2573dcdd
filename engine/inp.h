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

// A numbered impulse: the alias that key bindings name it by ("im_forward") and the value its
// keys hold (0 released, 1 a held key, axis amounts in between). Owned by the engine for the
// whole run; the module may write the alias (a NUL-terminated text).
struct inp_impulse_t {
  char alias[32];
  float value;
};
static_assert(sizeof(inp_impulse_t) == 36);

// Joystick device i answers trigger code inp_joystick_trigger_base + i.
constexpr int inp_joystick_trigger_base = 323;
constexpr int inp_joystick_axis_count = 16;

// A trigger: something input comes from (a key, a mouse button, a joystick device), as inp_trigger
// and inp_trigger_impulsealias answer it. Owned by the engine between inp_init_devices and
// inp_shutdown_devices. For a joystick device, axes holds its axis values (-1..1) with the dead
// zone of each axis applied; other triggers keep them 0.
struct inp_trigger_t {
  int32_t code;
  char name[64];
  float axes[inp_joystick_axis_count];
};
