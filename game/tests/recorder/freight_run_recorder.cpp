// Records the freight run demo (demo/freight/freight_run.txt): from start-up, the main menu's New
// game, Tavenor as the headquarters and Start; the truck driven by its keys (the test driver of
// game/tests/drive/) to Tavenor's sawmill dock, backed under the nearest job trailer whose target
// it reaches by road and coupled, towed by road to that target and uncoupled, which pays the job;
// then N opens the notebook and its economy tab shows the money. Every input goes through the
// host's input queue as timeline lines of keys and the mouse, the way gamehost replays the file it
// writes, so the replay plays the same session.
//
//     freight_run_recorder --out FILE [--seed N]
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed, and writes the timeline only when every step went through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "game/tests/drive/freight.h"
#include "host/engine/host.h"
#include "host/shared/input_script.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

std::string out_path;
uint32_t seed = 1;

// The timeline being written: each line is posted to the host's input queue before the frame it
// names, as the runner posts a replayed line, and kept for the file.
class timeline {
 public:
  explicit timeline(host::test_host& h) : h_(h) {}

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

bool window_shown(const char* group, const char* name) {
  c_item_t* window = ui_wget(group, name, 0);
  return window && ui_wvisible(window);
}

template <typename F>
bool run_until(timeline& t, int limit, F&& done) {
  for (int n = 0; n < limit && !done(); ++n) t.run(1);
  return done();
}

TEST(freight_run_recorder, a_career_from_the_main_menu_delivers_a_job_by_road) {
  ASSERT_FALSE(out_path.empty()) << "usage: freight_run_recorder --out FILE [--seed N]";
  host::test_host h;
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  t.comment("The freight run, played from start-up (gamehost --seed " + std::to_string(seed) +
            " --input freight_run.txt).");
  t.comment("Written by freight_run_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  // Main menu: New game; Tavenor as the headquarters; Start.
  ASSERT_TRUE(run_until(t, 200, [] { return window_shown("menu", "main"); })) << "no main menu";
  t.run(30);
  t.comment("Main menu: New game.");
  ASSERT_TRUE(t.click_view("menu", "main", 10));
  ASSERT_TRUE(run_until(t, 100, [] { return window_shown("menu", "newgame"); }));
  t.run(20);
  t.comment("Headquarters: the dropdown, then Tavenor.");
  ASSERT_TRUE(t.click_view("menu", "newgame", 120));
  t.run(10);
  // The list shows four rows around the city drawn at random; Up scrolls it to the first.
  const ui_view_t* tavenor_row = nullptr;
  int tavenor = -1;
  for (int tries = 0; tries < 8 && tavenor < 0; ++tries) {
    for (const host::view_info& v : h.views("menu", "newgame"))
      if (v.id >= 100000 && v.visible && v.text == "Tavenor") {
        tavenor = v.id;
        tavenor_row = v.view;
      }
    if (tavenor >= 0) break;
    t.line("key 200 down");
    t.run(2);
    t.line("key 200 up");
    t.run(4);
  }
  ASSERT_GE(tavenor, 0) << "Tavenor is not in the open dropdown";
  ASSERT_TRUE(t.click_at(tavenor_row));
  t.run(20);
  t.comment("Start.");
  ASSERT_TRUE(t.click_view("menu", "newgame", 170));
  ASSERT_TRUE(run_until(t, 600, [] {
    game_bridge_t* b = current_bridge();
    return b && b->avatar && b->economy;
  })) << "no session started";
  game_bridge_t* bridge = current_bridge();
  auto* economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
  ASSERT_NE(economy, nullptr);
  game_ctrl_e* ctrl = economy->game_ctrl();
  ASSERT_NE(ctrl, nullptr);
  auto* truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
  ASSERT_NE(truck, nullptr);
  t.run(170);  // the truck's start-up hold

  // The run, its keys written as they go down and up.
  testdrive::player_t player(h, truck);
  if (auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
    player.set_traffic(traffic->core());
  player.record([&t](long frame, const host::input_event_t& e) { t.post(frame, e); }, t.frame());
  testdrive::freight_session_t session{player, *economy, *ctrl, *bridge, truck};
  const testdrive::freight_run_t trip =
      testdrive::play_freight_run(session, 0, [&](const char* step) {
        t.comment(std::string(step) + " (frame " + std::to_string(player.frame()) + ")");
        // The rig stands at the target, still coupled: a report of where it stands.
        if (std::string(step) == "uncoupling") t.line(player.frame(), "report");
      });
  t.sync(player.frame());
  ASSERT_EQ(trip.failure, "");
  const int32_t money = economy->companies[0].money;
  EXPECT_EQ(money, trip.money_before + trip.payment);
  t.comment("Delivered: job " + std::to_string(trip.job) + " to trader " +
            std::to_string(trip.destination) + " pays " + std::to_string(trip.payment) +
            ", the money is " + std::to_string(money) + ".");
  t.run(50);

  // N opens the notebook; its economy tab shows the money.
  t.comment("N opens the notebook; the economy tab.");
  t.line("key 49 down n");
  t.run(2);
  t.line("key 49 up n");
  ASSERT_TRUE(run_until(t, 100, [] { return window_shown("menu", "notebook"); }))
      << "the notebook did not open";
  t.run(30);
  t.line("mouse 345 584 0");
  t.run(1);
  t.line("mouse 345 584 1");
  t.run(1);
  t.line("mouse 345 584 0");
  t.run(40);
  t.line("report");
  t.run(10);
  const vec_t target = trip.target;
  char expectation[160];
  std::snprintf(expectation, sizeof expectation, "expect money %d payment %d target %.0f %.0f",
                money, trip.payment, static_cast<double>(target.x), static_cast<double>(target.z));
  t.comment(expectation);
  t.comment("frames " + std::to_string(t.frame()));
  std::ofstream(out_path) << t.text();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0) out_path = argv[i + 1];
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  return RUN_ALL_TESTS();
}
