// The timeline a recorder program writes (freight_run_recorder, picture_tour_recorder): each
// line is posted to the host's input queue before the frame it names, as gamehost posts a
// replayed line, and kept for the file; and the way from start-up through the main menu's New
// game and a headquarters chosen by name to a started career, by mouse and keys.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "host/shared/input_script.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"

namespace recorder {

// The value after `--name` among a program's arguments, `fallback` when it is not given.
inline std::string option(int argc, char** argv, const char* name,
                          const std::string& fallback = "") {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  return fallback;
}

// A recorder's options: `--out FILE` (required by its test) and `--seed N`; gtest's own after.
inline void out_and_seed(int argc, char** argv, std::string& out, uint32_t& seed) {
  out = option(argc, argv, "--out");
  seed = static_cast<uint32_t>(std::stoul(option(argc, argv, "--seed", std::to_string(seed))));
}

class timeline {
 public:
  // The host keeps the draws of the last frames only, as gamehost does: the test kit's default
  // keeps every frame's draws for tests that look back at them, some 40 MB a second of play.
  explicit timeline(host::test_host& h) : h_(h) { h_.keep_draw_records(2); }

  long frame() const { return frame_; }
  const std::string& text() const { return text_; }

  void comment(const std::string& line) { text_ += "# " + line + "\n"; }

  void line(long at, const std::string& rest) {
    const std::string text = std::to_string(at) + " " + rest + "\n";
    std::vector<host::input_event_t> events;
    std::string error;
    if (!host::input_script_parse(text, "recorded", events, error) ||
        !host::input_script_resolve(events, "recorded", error)) {
      ADD_FAILURE() << error;
      return;
    }
    for (const host::input_event_t& e : events) host::input_event_post(e);
    text_ += text;
  }
  void line(const std::string& rest) { line(frame_, rest); }
  // An event posted before frame `at`, written as its line.
  void post(long at, host::input_event_t e) {
    e.frame = at;
    host::input_event_post(e);
    text_ += host::input_script_format(e) + "\n";
  }

  void run(int frames) {
    for (int n = 0; n < frames; ++n) {
      h_.run_frames(1);
      ++frame_;
    }
  }
  // The driver's frames count on this timeline's.
  void sync(long frame) { frame_ = frame; }

  // A left click at the centre of a view: move, press, release on three frames.
  bool click_view(const char* group, const char* name, int id) {
    c_item_t* window = ui_wget(group, name, 0);
    ui_view_t* view = window ? host::ui_find_view(window, id) : nullptr;
    if (!view) {
      ADD_FAILURE() << "no view " << id << " in " << group << ":" << name;
      return false;
    }
    return click_at(view);
  }
  bool click_at(const ui_view_t* view) {
    const float x = (view->rect2.left + view->rect2.right) * 0.5f;
    const float y = (view->rect2.top + view->rect2.bottom) * 0.5f;
    char at[64];
    std::snprintf(at, sizeof at, "%.0f %.0f", static_cast<double>(x), static_cast<double>(y));
    line(std::string("mouse ") + at + " 0");
    run(1);
    line(std::string("mouse ") + at + " 1");
    run(1);
    line(std::string("mouse ") + at + " 0");
    run(1);
    return true;
  }

 private:
  host::test_host& h_;
  long frame_ = 0;
  std::string text_;
};

inline bool window_shown(const char* group, const char* name) {
  c_item_t* window = ui_wget(group, name, 0);
  return window && ui_wvisible(window);
}

template <typename F>
inline bool run_until(timeline& t, int limit, F&& done) {
  for (int n = 0; n < limit && !done(); ++n) t.run(1);
  return done();
}

// The closing comment with the frames played, and the timeline written to `path`.
inline void write(timeline& t, const std::string& path) {
  t.comment("frames " + std::to_string(t.frame()));
  std::ofstream(path) << t.text();
}

// From start-up: the main menu's New game, `city` as the headquarters, the level (0 easy, 1
// normal, 2 hard; -1 leaves the menu's), Start; true once the session runs (the bridge has the
// truck and the economy). A failure is added to the test.
inline bool start_career(host::test_host& h, timeline& t, const std::string& city, int level = -1) {
  if (!run_until(t, 200, [] { return window_shown("menu", "main"); })) {
    ADD_FAILURE() << "no main menu";
    return false;
  }
  t.run(30);
  t.comment("Main menu: New game.");
  if (!t.click_view("menu", "main", 10)) return false;
  if (!run_until(t, 100, [] { return window_shown("menu", "newgame"); })) {
    ADD_FAILURE() << "no new-game menu";
    return false;
  }
  t.run(20);
  t.comment("Headquarters: the dropdown, then " + city + ".");
  if (!t.click_view("menu", "newgame", 120)) return false;
  t.run(10);
  // The list shows four rows around the city drawn at random; Up scrolls it to the first.
  const ui_view_t* row = nullptr;
  for (int tries = 0; tries < 8 && !row; ++tries) {
    for (const host::view_info& v : h.views("menu", "newgame"))
      if (v.id >= 100000 && v.visible && v.text == city) row = v.view;
    if (row) break;
    t.line("key 200 down");
    t.run(2);
    t.line("key 200 up");
    t.run(4);
  }
  if (!row) {
    ADD_FAILURE() << city << " is not in the open dropdown";
    return false;
  }
  if (!t.click_at(row)) return false;
  t.run(20);
  if (level >= 0) {
    t.comment("Level " + std::to_string(level) + ".");
    if (!t.click_view("menu", "newgame", 180 + 10 * level)) return false;
    t.run(20);
  }
  t.comment("Start.");
  if (!t.click_view("menu", "newgame", 170)) return false;
  if (!run_until(t, 600, [] {
        game_bridge_t* b = current_bridge();
        return b && b->avatar && b->economy;
      })) {
    ADD_FAILURE() << "no session started";
    return false;
  }
  return true;
}

// N opens the notebook, a click on its economy tab, and a report of what it shows; false (with a
// test failure) when the notebook did not open.
inline bool open_economy_tab(timeline& t) {
  t.comment("N opens the notebook; the economy tab.");
  t.line("key 49 down n");
  t.run(2);
  t.line("key 49 up n");
  if (!run_until(t, 100, [] { return window_shown("menu", "notebook"); })) {
    ADD_FAILURE() << "the notebook did not open";
    return false;
  }
  t.run(30);
  t.line("mouse 345 584 0");
  t.run(1);
  t.line("mouse 345 584 1");
  t.run(1);
  t.line("mouse 345 584 0");
  t.run(40);
  t.line("report");
  t.run(10);
  return true;
}

}  // namespace recorder
