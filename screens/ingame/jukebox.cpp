// The jukebox.
#include "screens/ingame/jukebox.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "ui/ui.h"

namespace {

constexpr int view_close = 10;
constexpr int view_play = 30;
constexpr int view_stop = 31;
constexpr int view_previous = 32;
constexpr int view_next = 33;
constexpr int view_slider = 40;
constexpr int view_time = 41;
constexpr int view_list = 50;
constexpr int track_name_size = 128;

// Runs fn only when the view is a T; results that fn would set must therefore have a usable value
// beforehand.
template <typename T, typename F>
void with_view_as(c_item_t* window, int id, F&& fn) {
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* typed = dynamic_cast<T*>(&view)) fn(*typed);
  });
}

// Null when music is off or no sound is open, which callers treat as nothing playing.
snd_t* playing_stream(const music_ctrl_t* music) {
  return music && music->state().music_on && music->state().sound ? music->state().sound : nullptr;
}

// The slider's new maximum, keeping its value.
void set_slider_max(ui_slider_t& slider, int32_t max) {
  // The position is a fraction of the range, so the value has to be read before max changes. Value
  // 50 of 0..100 is position 0.5, and in 0..200 it becomes 0.25.
  const int32_t value = slider.get_value();
  slider.max = max;
  slider.position = slider.position_of(value);
  // Written as a negated range test so that NaN, which an empty range can produce, also falls back
  // to 0.
  if (!(slider.position >= 0.0f && slider.position <= 1.0f)) slider.position = 0.0f;
  slider.changed(ui_changed_content);
}

}  // namespace

// Looked up afresh on each use and null outside a game, so callers check it every time.
music_ctrl_t* session_music() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->base_ctrl : nullptr;
  auto* game = item && item->object
                   ? dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(item->object))
                   : nullptr;
  return game ? &game->music() : nullptr;
}

// Seconds are cut, not rounded, and minutes do not roll over into hours: 125.9 of 200 gives "02 :
// 05 / 03 : 20", and 3600 gives "60 : 00". A negative, infinite or NaN time shows as zero, since
// converting the latter two to int is undefined.
void jukebox_time_text(char* out, int size, float shown_seconds, int32_t length_seconds) {
  if (!out || size <= 0) return;
  const int shown =
      shown_seconds > 0.0f && std::isfinite(shown_seconds) ? static_cast<int>(shown_seconds) : 0;
  const int length = length_seconds > 0 ? length_seconds : 0;
  std::snprintf(out, static_cast<size_t>(size), "%02d : %02d / %02d : %02d", shown / 60, shown % 60,
                length / 60, length % 60);
}

const char* ui_jukebox_t::get_class_name() { return "ui.handler.jukebox"; }

// The menu key, sound tag 20, ui_pshow and the pause taken here are each given back in on_whide; a
// change to one side needs its counterpart in the other.
void ui_jukebox_t::on_wshow() {
  take_game_menu_key();
  eng::snd_enable_tag(20, 0);
  ui_pshow(0);
  menu_handler_t::on_wshow();
  pause.pause();
  // set_slider_max keeps the slider's value, so without this reset the position from the last
  // visit would carry over.
  with_view_as<ui_slider_t>(window, view_slider, [](ui_slider_t& slider) {
    slider.min = 0;
    slider.max = 0;
    slider.position = 0.0f;
    slider.changed(ui_changed_content);
  });
  // The list has to be filled first, because update_display selects the current track's row in it.
  fill_tracks();
  update_display();
}

void ui_jukebox_t::on_whide() {
  give_game_menu_key();
  ui_handler_t::on_whide();
  eng::snd_disable_tag(20);
  ui_pshow(-1);
  pause.resume();
}

void ui_jukebox_t::fill_tracks() {
  music_ctrl_t* music = session_music();
  with_view_as<ui_list_t>(window, view_list, [music](ui_list_t& list) {
    // Cleared before the music check, so no old tracks remain when there is no game.
    list.clear();
    if (!music) return;
    uint32_t position = 0;
    for (const music_entry_t& entry : music->state().list) {
      char name[track_name_size];
      std::snprintf(name, sizeof name, "%s", entry.name);
      // Only the last extension goes: "a.b.ogg" shows as "a.b".
      if (char* dot = std::strrchr(name, '.')) *dot = 0;
      ui_list_item_t item;
      item.zml.set(name);
      // The row carries its place in the playlist, the index that play_track takes. Clicks and
      // update_display go by this number and not by the row's position in the list.
      item.data = position++;
      item.present = ui_item_zml | ui_item_data;
      list.insert_item(item, list.count());
    }
  });
}

void ui_jukebox_t::update_display() {
  music_ctrl_t* music = session_music();
  snd_t* stream = playing_stream(music);
  char text[64];
  if (stream) {
    // The slider runs in the stream's own length units while the label runs in seconds; handler
    // and the seek in handle convert between them through track_units.
    track_units = eng::snd_get_stream_length(stream);
    track_seconds = static_cast<int32_t>(eng::snd_get_stream_length_sec(stream));
    with_view_as<ui_slider_t>(window, view_slider,
                              [this](ui_slider_t& s) { set_slider_max(s, track_units); });
    jukebox_time_text(text, sizeof text, eng::snd_get_stream_position_sec(stream), track_seconds);
  } else {
    with_view_as<ui_slider_t>(window, view_slider, [](ui_slider_t& s) { set_slider_max(s, 0); });
    jukebox_time_text(text, sizeof text, 0.0f, 0);
  }
  set_view_property(window, view_time, "value", text);
  if (!music) return;
  // This replaces a track that was picked by a single click but not played.
  track = music->state().current_track;
  // The flag covers only the selection made by code, and its former value is put back so that a
  // mute already in force stays on.
  const bool muted = mute_click;
  mute_click = true;
  with_view_as<ui_list_t>(window, view_list, [this](ui_list_t& list) {
    ui_list_find_key_t key;
    key.kind = ui_item_data;
    key.value.data = static_cast<uint32_t>(track);
    const int32_t index = track >= 0 ? list.find_item(key, 0) : -1;
    if (index >= 0) list.select_item(static_cast<uint32_t>(index), true);
  });
  mute_click = muted;
}

void ui_jukebox_t::step_track(int d) {
  music_ctrl_t* music = session_music();
  const auto n = music ? static_cast<int32_t>(music->state().list.size()) : 0;
  if (n == 0) return;
  const int32_t current = music->state().current_track;
  // Wraps at both ends: with 5 tracks, one back from 0 is (-1 + 5 + 0) % 5 = 4 and one on from 4
  // is 0. With no current track (-1), next gives 0. The second modulo keeps the index from going
  // negative, as % keeps the sign in C++.
  const int32_t next = ((d + n + current) % n + n) % n;
  music->play_track(next);
  update_display();
}

void ui_jukebox_t::handler() {
  menu_handler_t::handler();
  music_ctrl_t* music = session_music();
  if (snd_t* stream = playing_stream(music)) {
    const float length_seconds = eng::snd_get_stream_length_sec(stream);
    const float position_seconds = eng::snd_get_stream_position_sec(stream);
    float shown = 0.0f;
    with_view_as<ui_slider_t>(window, view_slider, [&](ui_slider_t& slider) {
      // While the slider is being dragged it is left alone and the label previews the time under
      // it. Otherwise it follows the stream: 50 s of 200 s with 1000 units is 250 units, position
      // 0.25.
      if (follow_playback) {
        const int32_t range = slider.max - slider.min;
        const float units = length_seconds > 0.0f ? position_seconds / length_seconds *
                                                        static_cast<float>(track_units)
                                                  : 0.0f;
        slider.position =
            range > 0 ? (units - static_cast<float>(slider.min)) / static_cast<float>(range) : 0.0f;
        slider.changed(ui_changed_content);
        shown = position_seconds;
      } else {
        // The reverse conversion: slider value 500 of 1000 units in a 200 s track shows 100 s.
        shown = track_units > 0 ? static_cast<float>(slider.get_value()) /
                                      static_cast<float>(track_units) * length_seconds
                                : 0.0f;
      }
    });
    char text[64];
    jukebox_time_text(text, sizeof text, shown, track_seconds);
    set_view_property(window, view_time, "value", text);
  }
  // Asked every frame, even with no stream playing; the display is refreshed only when the track
  // has moved on.
  if (music && music->advance_track()) update_display();
}

bool ui_jukebox_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  const int id = view_id(view);
  music_ctrl_t* music = session_music();
  switch (type) {
    case ui_action_click:
      if (id == view_close && window) ui_whide(window);
      if (id == view_play && music) {
        // Plays the row last clicked, or the current track if update_display has run since.
        music->play_track(track);
        update_display();
      }
      if (id == view_stop && music) {
        music->stop_music();
        update_display();
      }
      if (id == view_previous) step_track(-1);
      if (id == view_next) step_track(1);
      if (id == view_slider) {
        snd_t* stream = playing_stream(music);
        with_view_as<ui_slider_t>(window, view_slider, [&](ui_slider_t& slider) {
          // Rounded to the nearest whole unit, then turned into seconds: position 0.2504 of 1000
          // units is 250, which in a 200 s track seeks to 50 s.
          const auto value = static_cast<int32_t>(
              std::floor(static_cast<float>(slider.max - slider.min) * slider.position +
                         static_cast<float>(slider.min) + 0.5f));
          // The host seeks in seconds: the slider's units are the stream's length units.
          if (stream && track_units > 0)
            eng::snd_set_stream_position(stream, static_cast<float>(value) /
                                                     static_cast<float>(track_units) *
                                                     eng::snd_get_stream_length_sec(stream));
        });
      }
      return false;
    case ui_action_drag_begin:
      if (id == view_slider) follow_playback = false;
      return false;
    case ui_action_drag_end:
      // Ending the drag only lets the slider follow playback again; the seek is done by the click
      // case.
      if (id == view_slider) follow_playback = true;
      return false;
    case ui_action_key_up:
      // Escape is the one key reported as handled.
      if (key_scan(param) != scan_escape) return false;
      if (window) ui_whide(window);
      return true;
    case ui_action_row_click:
    case ui_action_row_activate:
      if (id != view_list || !param) return false;
      // A single click only remembers the track for the play button; activating the row plays it
      // at once.
      track = static_cast<int32_t>(static_cast<const ui_list_action_t*>(param)->data);
      if (type == ui_action_row_activate && music) {
        music->play_track(track);
        update_display();
      }
      return false;
    default:
      return false;
  }
}
