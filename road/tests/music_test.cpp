// The game controller's music list, track switching and city ambience, driven by frame steps in
// a session on tavenor with the host's silent mixer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/tests/tavenor_session.h"

namespace {

class music_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);
    // Beside the data tree's own tracks.
    h.write_data("/music/b.OGG", "SNDSTUB 1");
    h.write_data("/music/a.wav", "SNDSTUB 1");
    h.write_data("/music/c.mp3", "SNDSTUB 1");
    h.write_data("/music/song.xogg", "SNDSTUB 1");
    h.write_data("/music/folder.ogg/inside.ogg", "SNDSTUB 1");
    ASSERT_NO_FATAL_FAILURE(open_tavenor_map(ctrl));
  }
  void TearDown() override { h.stop(); }
  void frames(int n, float dt = 0.1f) {
    h.frame_time(dt);
    h.run_frames(n);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const music_entry_t& e : ctrl->music().state().list) out.push_back(e.name);
    return out;
  }
  // Paths of the mixer's playing sounds below a folder.
  static std::vector<std::string> playing(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& s : host::snd_sounds())
      if (s.playing && s.path.rfind(folder, 0) == 0) out.push_back(s.path);
    return out;
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(music_session, the_list_holds_ogg_and_wav_files_in_name_order_ignoring_case) {
  EXPECT_EQ(names(),
            (std::vector<std::string>{"a.wav", "b.OGG", "Menu Theme.ogg", "Night Haul.ogg",
                                      "Notebook Theme.ogg", "Open Road.ogg", "song.xogg"}));
  EXPECT_EQ(ctrl->music().state().music_on, 0);
  frames(5);
  EXPECT_TRUE(playing("/music/").empty());  // music waits for the jukebox
}

TEST_F(music_session, tracks_follow_each_other_as_they_end_and_a_wrong_track_is_skipped) {
  ctrl->music().play_track(0);
  EXPECT_EQ(playing("/music/"), std::vector<std::string>{"/music/a.wav"});
  frames(8);  // 0.8 s of a 1 s track
  EXPECT_EQ(ctrl->music().state().current_track, 0);
  frames(4);
  EXPECT_EQ(ctrl->music().state().current_track, 1);
  EXPECT_EQ(playing("/music/"), std::vector<std::string>{"/music/b.OGG"});

  // "song.xogg" is listed but cannot be played: no sound, and the next frame wraps to the first.
  ctrl->music().play_track(6);
  EXPECT_EQ(ctrl->music().state().sound, nullptr);
  EXPECT_EQ(ctrl->music().state().current_track, 6);
  frames(1);
  EXPECT_EQ(ctrl->music().state().current_track, 0);
  EXPECT_EQ(playing("/music/"), std::vector<std::string>{"/music/a.wav"});

  // A track beyond the list changes nothing.
  ctrl->music().play_track(99);
  EXPECT_EQ(ctrl->music().state().current_track, 0);
  EXPECT_EQ(playing("/music/").size(), 1u);
}

TEST_F(music_session, a_stop_request_lets_the_next_frame_start_over_but_stop_music_ends_it) {
  ctrl->music().play_track(2);
  EXPECT_EQ(playing("/music/"), std::vector<std::string>{"/music/Menu Theme.ogg"});
  ctrl->music().play_track(-1);
  EXPECT_TRUE(playing("/music/").empty());
  EXPECT_EQ(ctrl->music().state().current_track, -1);
  frames(1);
  EXPECT_EQ(playing("/music/"), std::vector<std::string>{"/music/a.wav"});

  ctrl->music().stop_music();
  EXPECT_EQ(ctrl->music().state().music_on, 0);
  EXPECT_EQ(ctrl->music().state().sound, nullptr);
  frames(30);
  EXPECT_TRUE(playing("/music/").empty());
  EXPECT_FALSE(ctrl->music().advance_track());
}

TEST_F(music_session, a_city_loop_plays_while_inside_a_city_and_stops_outside) {
  for (snd_t* s : ctrl->music().state().ambience) EXPECT_NE(s, nullptr);
  EXPECT_NE(ctrl->music().state().gas_flow, nullptr);
  frames(2);
  EXPECT_EQ(ctrl->music().ambience(), -1);
  EXPECT_TRUE(playing("/sounds/ambient/").empty());

  ctrl->view_range().state().city = 0;
  frames(1);
  ASSERT_GE(ctrl->music().ambience(), 0);
  ASSERT_LE(ctrl->music().ambience(), 4);
  const int chosen = ctrl->music().ambience();
  const std::string path =
      "/sounds/ambient/city_trafficloop0" + std::to_string(chosen + 1) + ".ogg";
  EXPECT_EQ(playing("/sounds/ambient/"), std::vector<std::string>{path});
  // Another city keeps the loop, which runs on past its length.
  ctrl->view_range().state().city = 1;
  frames(100);
  EXPECT_EQ(ctrl->music().ambience(), chosen);
  EXPECT_EQ(playing("/sounds/ambient/"), std::vector<std::string>{path});

  ctrl->view_range().state().city = -1;
  frames(1);
  EXPECT_EQ(ctrl->music().ambience(), -1);
  EXPECT_TRUE(playing("/sounds/ambient/").empty());
}

TEST_F(music_session, a_loop_restored_from_a_saved_game_plays_again) {
  ctrl->view_range().state().city = 3;
  ctrl->music().set_ambience(2);  // as the save section restores it
  ctrl->post_load();
  EXPECT_EQ(playing("/sounds/ambient/"),
            std::vector<std::string>{"/sounds/ambient/city_trafficloop03.ogg"});
  // A restored index outside the five loops plays nothing and does not crash.
  ctrl->view_range().state().city = -1;
  frames(1);
  ctrl->view_range().state().city = 3;
  ctrl->music().set_ambience(9);
  ctrl->post_load();
  frames(1);
  EXPECT_TRUE(playing("/sounds/ambient/").empty());
  ctrl->view_range().state().city = -1;
  frames(1);
  EXPECT_EQ(ctrl->music().ambience(), -1);
}

TEST_F(music_session, the_sounds_are_deleted_with_the_session) {
  ctrl->music().play_track(0);
  EXPECT_FALSE(host::snd_sounds().empty());
  h.stop();
  for (const auto& s : host::snd_sounds()) {
    EXPECT_NE(s.path.rfind("/music/", 0), 0u) << s.path;
    EXPECT_NE(s.path.rfind("/sounds/ambient/", 0), 0u) << s.path;
    EXPECT_NE(s.path, "/sounds/ui/gas_flow.ogg");
  }
}

}  // namespace
