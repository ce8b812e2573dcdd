// Sound stand-in: devices, scale, tags and the listener.
#include <gtest/gtest.h>

#include "engine/exports.h"
#include "engine/host.h"
#include "engine/math_types.h"
#include "engine/snd.h"
#include "engine/snd_host.h"

namespace {

struct SndTest : ::testing::Test {
  void SetUp() override {
    host::snd_reset();
    host::log_clear();
  }
  void TearDown() override { host::snd_reset(); }
};

TEST_F(SndTest, TagsStartEnabledAndFollowEnableAndDisable) {
  ASSERT_EQ(snd_init_devices(), 1);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_game));
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));

  // The menu command's sequence: game muted, menu current and enabled.
  snd_disable_tag(snd_tag_game);
  snd_set_current_tag(snd_tag_menu);
  snd_enable_tag(snd_tag_menu, 0);
  EXPECT_FALSE(host::snd_tag_enabled(snd_tag_game));
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));
  EXPECT_EQ(host::snd_state().current_tag, snd_tag_menu);

  // Pause twice returns to the state before.
  snd_disable_tag(snd_tag_menu);
  snd_enable_tag(snd_tag_menu, 0);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));
  snd_enable_tag(snd_tag_game, 0);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_game));
}

TEST_F(SndTest, ScaleIsKeptAndBadValuesAreRefused) {
  snd_distance_factor(100.0f);
  snd_def_mm_distances(6000.0f, 35000.0f);
  EXPECT_EQ(host::snd_state().distance_factor, 100.0f);
  EXPECT_EQ(host::snd_state().min_distance, 6000.0f);
  EXPECT_EQ(host::snd_state().max_distance, 35000.0f);

  snd_distance_factor(0.0f);
  snd_def_mm_distances(500.0f, 100.0f);
  EXPECT_EQ(host::snd_state().distance_factor, 100.0f);
  EXPECT_EQ(host::snd_state().max_distance, 35000.0f);
  EXPECT_TRUE(host::log_contains("snd_def_mm_distances: bad range"));
}

TEST_F(SndTest, ListenerAndDeviceLifeCycle) {
  snd_init_devices();
  vec_t position{1.0f, 2.0f, 3.0f}, velocity{0.0f, 0.0f, 0.0f};
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // a mat_sq_t
  snd_listener(&position, reinterpret_cast<const mat_sq_t*>(world), &velocity);
  EXPECT_EQ(host::snd_state().listener_updates, 1);
  EXPECT_EQ(host::snd_state().listener_position[2], 3.0f);
  EXPECT_EQ(host::snd_state().listener_orientation[15], 1.0f);

  snd_device_shutdown();
  EXPECT_FALSE(host::snd_state().device_open);
  EXPECT_TRUE(host::snd_state().devices_ready);
  snd_shutdown_devices();
  EXPECT_FALSE(host::snd_state().devices_ready);
}

}  // namespace
