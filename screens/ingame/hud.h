// The HUD's handler "ui.handler.hud" ("game1"/"hud" from "/ui/ghud.esc", made by the player's
// truck): the two-line pager in view 150 and the trailer-lost banner in view 20.
//
// Pager: the newest message shows at alpha 255 and the one before it at 127 (view 150's "value"
// is "older|current|shadow", the shadow a black copy of the current line). A message holds 10 s
// as the current line, then 10 s as the older line, and the older line then fades from 128 to 0
// over 3 s. Banner: shown 4 s; below 3 s its text is rewritten every frame at
// rint(t / 3 x 255). While the world is paused nothing moves.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "frame/services/screens.h"

constexpr int hud_line_size = 2048;
constexpr float hud_message_hold = 10.0f;  // s
constexpr float hud_message_fade = 3.0f;   // s
constexpr float hud_banner_time = 4.0f;    // s
constexpr float hud_banner_fade = 3.0f;    // s

class ui_hud_t : public ui_handler_t, public hud_services_t {
 public:
  ui_hud_t();

  // The pager and banner timers (nothing while the world is paused).
  void handler() override;
  intptr_t reserved_1() override { return 0; }
  intptr_t reserved_2() override { return 0; }
  // A blank message, the host's show, the banner hidden.
  void on_wshow() override;
  virtual const char* get_class_name();

  // The current line becomes the older one; the text the current one.
  void set_message(const char* text) override;
  // Shows the banner for 4 s (again from the start when it is shown).
  void show_trailer_lost() override;

  char shadow_line[hud_line_size];
  char older_line[hud_line_size];
  char current_line[hud_line_size];
  float message_timer = 0.0f;  // < 0 holding, > 0 the older line fading, 0 idle
  float banner_timer = 0.0f;   // s of the banner left, 0 none

 private:
  void write_pager();
};

// Writes alpha (held in 0..255) as "%02x000000" over the characters after every "value=" in text:
// 2 of them, or all 8 with full; never past the text's end.
void set_markup_alpha(int alpha, char* text, bool full);
