// The HUD's pager and trailer-lost banner.
#include "screens/ingame/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_api.h"
#include "frame/world_proc.h"
#include "screens/ingame/dialog_pause.h"
#include "screens/menu_handler.h"

namespace {

constexpr int view_banner = 20;
constexpr int view_pager = 150;
// The blank message " " is 23 characters long with its markup, so a current line shorter than this
// counts as blank and the older line may fade.
constexpr size_t blank_line_length = 24;  // "<color value=XXXXXXXX> " is 23 characters
constexpr float fade_alpha_per_second = 42.666668f;
// Both %02x take the same alpha, so the shifted black copy and the coloured text over it fade
// together.
constexpr const char* banner_markup =
    "<offset vshift=3 hshift=3><align hstyle=center vstyle=center><color value=%02x000000><font "
    "@@__fnt_big@@ type=2>@@ui_trailer_lost@@ !</font></align><ret><align hstyle=center "
    "vstyle=center><color value=%02x0000FF><font @@__fnt_big@@>@@ui_trailer_lost@@ "
    "!</font></align>";

int rounded(float value) { return static_cast<int>(std::lrint(value)); }

}  // namespace

// Only the leading alpha digits change unless full is set: with 127, "value=FFFFFFFF" becomes
// "value=7fFFFFFF", and with full "value=7f000000". A text without "value=" stays as it is.
void set_markup_alpha(int alpha, char* text, bool full) {
  if (!text) return;
  alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
  char colour[16];
  std::snprintf(colour, sizeof colour, "%02x000000", alpha);
  const size_t count = full ? 8 : 2;
  static constexpr char key[] = "value=";
  for (char* at = std::strstr(text, key); at; at = std::strstr(at, key)) {
    at += sizeof key - 1;
    for (size_t i = 0; i < count && at[0]; ++i, ++at) *at = colour[i];
  }
}

ui_hud_t::ui_hud_t() {
  // The line buffers have no initial value of their own, and set_message copies the current line
  // before writing it, so each must hold a terminated string from the start.
  std::snprintf(shadow_line, sizeof shadow_line, " ");
  std::snprintf(older_line, sizeof older_line, " ");
  std::snprintf(current_line, sizeof current_line, " ");
}

const char* ui_hud_t::get_class_name() { return "ui.handler.hud"; }

void ui_hud_t::write_pager() {
  std::string joined = std::string(older_line) + "|" + current_line + "|" + shadow_line;
  // Two full lines and their separator take 2047 + 1 + 2047 = 4095 characters, so the cut only
  // ever costs the shadow.
  if (joined.size() > 4095) joined.resize(4095);
  set_view_property(window, view_pager, "value", joined.c_str());
}

void ui_hud_t::set_message(const char* text) {
  if (!text) text = "";
  // The copy must come before the current line is overwritten. A message still showing as the
  // older line is dropped here.
  std::memcpy(older_line, current_line, sizeof older_line);
  message_timer = -hud_message_hold;
  std::snprintf(current_line, sizeof current_line, "<color value=FFFFFFFF>%s", text);
  std::snprintf(shadow_line, sizeof shadow_line, "<color value=FF000000>%s", text);
  set_markup_alpha(127, older_line, false);
  set_markup_alpha(255, current_line, false);
  // The full form also blackens colours set inside the text itself.
  set_markup_alpha(255, shadow_line, true);
  write_pager();
}

void ui_hud_t::show_trailer_lost() {
  banner_timer = hud_banner_time;
  show_window_view(window, view_banner, true);
}

void ui_hud_t::on_wshow() {
  set_message(" ");
  ui_handler_t::on_wshow();
  show_window_view(window, view_banner, false);
}

void ui_hud_t::handler() {
  ui_handler_t::handler();
  world_proc_t* world = session_world();
  if (world && world->is_paused()) return;
  const auto dt = static_cast<float>(eng::sys_get_lastdelta());
  if (banner_timer > 0.0f) {
    banner_timer -= dt;
    if (banner_timer < 0.0f) {
      banner_timer = 0.0f;
      show_window_view(window, view_banner, false);
    } else if (banner_timer < hud_banner_fade) {
      const int alpha = rounded(banner_timer / hud_banner_fade * 255.0f);
      char text[1024];
      std::snprintf(text, sizeof text, banner_markup, alpha, alpha);
      set_view_property(window, view_banner, "text", text);
    }
  }
  // The timer climbs from -10 to 0 while a message holds, then jumps to 3 and counts down; the
  // branch below acts from the next frame on.
  if (message_timer < 0.0f) {
    message_timer += dt;
    if (message_timer >= 0.0f) message_timer = hud_message_fade;
  } else if (message_timer > 0.0f) {
    if (std::strlen(current_line) < blank_line_length) {
      message_timer -= dt;
      if (message_timer <= 0.0f) {
        message_timer = 0.0f;
        set_message(" ");
      }
      set_markup_alpha(rounded(message_timer * fade_alpha_per_second), older_line, false);
      write_pager();
    } else {
      // A real message whose hold has ended is pushed into the older line by a blank one, which
      // starts another 10 s hold before the fade.
      set_message(" ");
    }
  }
}
