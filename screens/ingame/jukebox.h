// The jukebox "ui.handler.jukebox" ("jukebox"/"game" from "/ui/jukebox.esc", opened by the game
// controller) over the game controller's music: 10 close, 30 play, 31 stop, 32 previous, 33 next,
// 40 the position slider, 41 the time "mm : ss / mm : ss", 50 the track list (file names without
// their extension, data the list position).
//
// The slider follows the playing position until the player takes it; while he drags it the time
// shows where it points, and letting it go seeks there. A stream of length 0 and the 0..0 slider
// of a stopped track read as time and position 0. While the window is open the world is paused
// (resumed on hide only when the jukebox paused it).
#pragma once
#include <cstdint>

#include "screens/ingame/dialog_pause.h"
#include "screens/menu_handler.h"

class music_ctrl_t;
class ui_slider_t;

class ui_jukebox_t : public menu_handler_t {
 public:
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  void on_whide() override;
  virtual const char* get_class_name();

  // Refills the track list from the controller's music list.
  void fill_tracks();
  // Slider range, time and list selection from the controller's music state.
  void update_display();
  // Plays the track d steps from the current one (wrapping); nothing without tracks.
  void step_track(int d);

  int32_t track = 0;
  int32_t track_units = 0;
  int32_t track_seconds = 0;
  bool follow_playback = true;
  dialog_pause_t pause;
};

// The jukebox's time text: "%02d : %02d / %02d : %02d" of the seconds shown and the track's
// length (negative values read 0).
void jukebox_time_text(char* out, int size, float shown_seconds, int32_t length_seconds);
// The session's game controller music, or null.
music_ctrl_t* session_music();
