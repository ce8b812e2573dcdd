// Graphics stand-in: device options, the mode list, mode set-up, the view stack and the capture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"

namespace {

struct GfxTest : ::testing::Test {
  gfx_device_t* device = nullptr;
  void SetUp() override {
    host::gfx_reset();
    host::log_clear();
    ASSERT_EQ(gfx_init_devices(), 1);
    device = gfx_device_get(0);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    gfx_shutdown_devices();
    host::gfx_reset();
  }
  // Reads the list afresh through the public calls, in index order, so a test can call it again
  // after a hook has changed the modes.
  std::vector<gfx_mode_t> modes() {
    std::vector<gfx_mode_t> list;
    for (int i = 0; i < gfx_mode_count(device); ++i) {
      gfx_mode_t m{};
      EXPECT_EQ(gfx_mode_get(device, i, &m), 1);
      list.push_back(m);
    }
    return list;
  }
};

TEST_F(GfxTest, OneDeviceGlWithItsEightOptionsInOrder) {
  EXPECT_EQ(gfx_device_count(), 1);
  EXPECT_EQ(gfx_device_get(1), nullptr);
  EXPECT_EQ(gfx_device_get(-1), nullptr);
  EXPECT_STREQ(device->name, "gl");
  ASSERT_EQ(device->option_count, gfx_option_count);
  // The order matters because the gfx_opt_ constants are used as indices into this same options
  // array.
  const char* names[] = {"gamma",          "anisotropy", "vsync",      "texture_32bit",
                         "texture_detail", "mip_filter", "min_filter", "mag_filter"};
  for (int i = 0; i < gfx_option_count; ++i) {
    EXPECT_STREQ(device->options[i]->name, names[i]);
    EXPECT_STREQ(device->options[i]->value, device->options[i]->default_value);
  }
  // Lookup ignores case but wants the whole name, so the prefix "mip" finds nothing.
  EXPECT_EQ(gfx_device_option(device, "MIP_FILTER"), device->options[gfx_opt_mip_filter]);
  EXPECT_EQ(gfx_device_option(device, "mip"), nullptr);
  // Bilinear filtering by default: (mip, min, mag) = (0, 1, 1).
  EXPECT_STREQ(device->options[gfx_opt_mip_filter]->value, "0");
  EXPECT_STREQ(device->options[gfx_opt_min_filter]->value, "1");
  EXPECT_STREQ(device->options[gfx_opt_mag_filter]->value, "1");
}

TEST_F(GfxTest, OptionsSetFromTextAreClampedAndRefuseNonNumbers) {
  struct row {
    int option;
    const char* text;
    bool accepted;
    const char* value;
  };
  // Out-of-range numbers are accepted and clamped: gamma 9 becomes 2 and -3 becomes 0.5.
  // Anisotropy is rounded to a whole number, 4.6 to 5, and raised to at least 1. Text that is no
  // finite number is refused, and vsync then still shows its default "1".
  const row rows[] = {
      {gfx_opt_gamma, "1.25", true, "1.250000"}, {gfx_opt_gamma, "9", true, "2.000000"},
      {gfx_opt_gamma, "-3", true, "0.500000"},   {gfx_opt_anisotropy, "4.6", true, "5"},
      {gfx_opt_anisotropy, "0", true, "1"},      {gfx_opt_detail, "3", true, "3"},
      {gfx_opt_vsync, "abc", false, "1"},        {gfx_opt_vsync, "", false, "1"},
      {gfx_opt_vsync, "nan", false, "1"},
  };
  for (const auto& r : rows) {
    gfx_option_t* option = device->options[r.option];
    std::string before = option->value;
    SCOPED_TRACE(std::string(option->name) + " <- \"" + r.text + "\"");
    EXPECT_EQ(option->set(r.text), r.accepted);
    EXPECT_STREQ(option->value, r.value);
    // Returns the option to its default, so that a row does not depend on the one before it.
    EXPECT_TRUE(option->set(option->default_value));
  }
  EXPECT_FALSE(device->options[gfx_opt_vsync]->set(nullptr));
}

TEST_F(GfxTest, UnavailableOptionRefusesEveryValue) {
  gfx_option_t* gamma = device->options[gfx_opt_gamma];
  // The flag is set straight in the option record, and set must look at it before it parses: "1.5"
  // would otherwise be a valid gamma.
  gamma->unavailable = 1;
  EXPECT_FALSE(gamma->set("1.5"));
  EXPECT_STREQ(gamma->value, "1.000000");
  EXPECT_TRUE(host::log_contains("gfx option gamma is unavailable"));
}

TEST_F(GfxTest, ModeListHasThreeSizesAtTwoDepthsAndFollowsTheTestHooks) {
  auto list = modes();
  ASSERT_EQ(list.size(), 6u);
  int count_32 = 0;
  for (const auto& m : list) {
    EXPECT_TRUE((m.width == 640 && m.height == 480) || (m.width == 800 && m.height == 600) ||
                (m.width == 1024 && m.height == 768));
    count_32 += m.bits == 32;
  }
  EXPECT_EQ(count_32, 3);

  // One of the six modes goes and one comes, so the count is six again, with the new mode at the
  // end.
  EXPECT_EQ(host::gfx_remove_mode(640, 480, 16), 1);
  host::gfx_add_mode(1280, 1024, 32, 75);
  list = modes();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list.back().width, 1280);
  EXPECT_EQ(list.back().rate, 75);
  for (const auto& m : list) EXPECT_FALSE(m.width == 640 && m.bits == 16);

  // Filled with recognisable values so that a write by a failing call would show. With six modes
  // listed, index 6 is the first one past the end.
  gfx_mode_t untouched{1, 2, 3, 4, 5};
  EXPECT_EQ(gfx_mode_get(device, 6, &untouched), 0);
  EXPECT_EQ(gfx_mode_get(device, -1, &untouched), 0);
  EXPECT_EQ(gfx_mode_get(nullptr, 0, &untouched), 0);
  EXPECT_EQ(untouched.width, 1);
  host::gfx_clear_modes();
  EXPECT_EQ(gfx_mode_count(device), 0);
}

TEST_F(GfxTest, ModeInitActivatesAtTheModeSizeAndShutdownDeactivates) {
  // The callback is a lambda without captures, as a plain function pointer requires, so it can
  // reach only static data. Being static, the list also keeps its contents if the test is repeated
  // in one process, hence the clear.
  static std::vector<int> activations;
  activations.clear();
  gfx_activate_callback([](int active) { activations.push_back(active); }, 0);
  EXPECT_EQ(gfx_is_active(), 0);
  EXPECT_EQ(gfx_mode_current(), nullptr);

  gfx_mode_t mode{800, 600, 32, 85, 1};
  ASSERT_EQ(gfx_mode_init(device, &mode), 1);
  EXPECT_EQ(gfx_is_active(), 1);
  ASSERT_NE(gfx_mode_current(), nullptr);
  EXPECT_EQ(gfx_mode_current()->rate, 85);
  EXPECT_EQ(gfx_mode_current()->fullscreen, 1);
  int w = 0, h = 0, bits = 0;
  gfx_get_params(&w, &h, &bits);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(bits, 32);
  gfx_get_params(nullptr, nullptr, nullptr);  // every output is optional

  gfx_mode_shutdown(device);
  EXPECT_EQ(gfx_is_active(), 0);
  // Exactly one call for the start and one for the shutdown, in that order.
  EXPECT_EQ(activations, (std::vector<int>{1, 0}));
}

TEST_F(GfxTest, ModeInitRefusesUnlistedModesAndDriverFailures) {
  gfx_mode_t unlisted{1920, 1080, 32, 0, 0};
  EXPECT_EQ(gfx_mode_init(device, &unlisted), 0);
  EXPECT_TRUE(host::log_contains("refuses 1920x1080 32 bpp"));
  EXPECT_EQ(gfx_is_active(), 0);
  EXPECT_EQ(gfx_mode_init(device, nullptr), 0);
  gfx_mode_t listed{640, 480, 16, 0, 0};
  // The mode is in the list, so this refusal can come only from the hook. The same mode succeeds
  // once the hook is off, which shows that a failed start leaves the device usable.
  host::gfx_fail_mode_init(true);
  EXPECT_EQ(gfx_mode_init(device, &listed), 0);
  host::gfx_fail_mode_init(false);
  EXPECT_EQ(gfx_mode_init(device, &listed), 1);
}

TEST_F(GfxTest, ScreenSizeHookChangesTheParameters) {
  // No mode has been started here: the reported size follows the hook even without an active mode.
  host::gfx_set_screen_size(1280, 1024);
  int w = 0, h = 0;
  gfx_get_params(&w, &h, nullptr);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
}

// Fields not named here are zero from the initialiser. Index 1 of the viewport is the width and
// index 2 the height, as the 640 by 480 default view shows.
gfx_view_t make_view(float fov, float width) {
  gfx_view_t v{};
  v.znear = 64.0f;
  v.zfar = 50000.0f;
  v.fov = fov;
  v.viewport[1] = width;
  return v;
}

TEST_F(GfxTest, ViewPushSavesAndPopRestores) {
  gfx_view_reset();
  gfx_view_t base{};
  gfx_view_get(&base);
  EXPECT_EQ(base.viewport[1], 640.0f);
  EXPECT_EQ(base.viewport[2], 480.0f);

  gfx_view_t a = make_view(70.0f, 800.0f), b = make_view(30.0f, 400.0f), got{};
  // A push saves the current view and makes its argument current. After both pushes b is current
  // with base and a saved, so the first pop brings back a and the second base.
  gfx_view_push(&a);
  gfx_view_push(&b);
  EXPECT_EQ(host::gfx_view_depth(), 2);
  gfx_view_get(&got);
  EXPECT_EQ(std::memcmp(&got, &b, sizeof got), 0);
  gfx_view_pop();
  gfx_view_get(&got);
  EXPECT_EQ(std::memcmp(&got, &a, sizeof got), 0);
  gfx_view_pop();
  gfx_view_get(&got);
  EXPECT_EQ(std::memcmp(&got, &base, sizeof got), 0);

  // An unmatched pop is refused and keeps the current view.
  gfx_view_set(&a);
  // gfx_view_set replaces the current view without saving anything, so the stack is still empty at
  // this pop.
  gfx_view_pop();
  EXPECT_TRUE(host::log_contains("view stack empty"));
  gfx_view_get(&got);
  EXPECT_EQ(got.fov, 70.0f);
}

TEST_F(GfxTest, ViewStackIsBoundedAndResetEmptiesIt) {
  gfx_view_t v = make_view(50.0f, 100.0f);
  // Of the 40 pushes 32 are kept and the last eight are refused with a log line.
  for (int i = 0; i < 40; ++i) gfx_view_push(&v);
  EXPECT_EQ(host::gfx_view_depth(), 32);
  EXPECT_TRUE(host::log_contains("view stack full"));
  gfx_view_reset();
  EXPECT_EQ(host::gfx_view_depth(), 0);
}

TEST_F(GfxTest, CaptureRunsOnceWithTheClearColourAtScreenSize) {
  // Static because the capture callback cannot capture locals. It copies the first pixel's four
  // bytes while it runs, so the test does not hold on to the image's own memory.
  static std::vector<uint8_t> seen;
  static int calls, width, height;
  calls = width = height = 0;
  EXPECT_EQ(gfx_try_capture(), 0);  // nothing requested

  host::gfx_set_screen_size(32, 16);
  // The colour is packed with red in the lowest byte, so 0x00996633 gives the bytes 0x33, 0x66,
  // 0x99. Its top byte is 0, but the captured alpha is still expected to be 0xff.
  gfx_swap_clear(-1, 0x00996633);  // red 0x33 lowest
  gfx_screen_capture([](gfx_image_t* image) {
    ++calls;
    width = image->width;
    height = image->height;
    seen.assign(image->pixels, image->pixels + 4);
  });
  EXPECT_EQ(gfx_try_capture(), 1);
  // The first try used up the request, so the callback must not run a second time.
  EXPECT_EQ(gfx_try_capture(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x33, 0x66, 0x99, 0xff}));  // a screen is opaque
}

TEST_F(GfxTest, FrameCallsAreCountedAndUnbalancedEndsWarn) {
  gfx_begin_frame();
  gfx_end_frame();
  // This end has no matching begin: it is logged and left out of frames_ended, which stays at 1.
  gfx_end_frame();
  gfx_swapbuffers();
  gfx_set_time(2.5f);
  gfx_path_flush();
  gfx_hw_flush();
  const auto& r = host::gfx_frames();
  EXPECT_EQ(r.frames_begun, 1);
  EXPECT_EQ(r.frames_ended, 1);
  EXPECT_EQ(r.swaps, 1);
  EXPECT_EQ(r.time, 2.5f);
  EXPECT_EQ(r.path_flushes, 1);
  EXPECT_EQ(r.hw_flushes, 1);
  EXPECT_TRUE(host::log_contains("gfx_end_frame without gfx_begin_frame"));
}

// A long session keeps the clear calls of its last frames only, as it keeps the render records:
// one call a frame grew the list without end and now and then made a frame copy all of it.
TEST_F(GfxTest, ClearCallsKeepTheLastFramesOfTheRecordWindow) {
  host::pools_reset();
  host::render_records_keep_frames(2);
  for (int frame = 0; frame < 50; ++frame) {
    gfx_begin_frame();
    gfx_clear(1, 0xFF000000u);
    gfx_clear(2, 0xFF000000u);
    gfx_end_frame();
  }
  // Two clears in each of the last two frames leave four records. With 50 frames begun, their
  // frame numbers must be 49 or 50.
  const int last = host::gfx_frames().frames_begun;
  ASSERT_EQ(host::clears().size(), 4u);
  for (const host::clear_call& c : host::clears()) EXPECT_GE(c.frame, last - 1);
  // Without a window every call is kept.
  host::render_records_keep_frames(0);
  for (int frame = 0; frame < 5; ++frame) gfx_clear(1, 0xFF000000u);
  // The four records kept so far plus five new ones: lifting the window does not drop what was
  // already there.
  EXPECT_EQ(host::clears().size(), 9u);
  host::pools_reset();
}

// A reset keeps every clear call again: the window of frames a long session asked for ended with
// it (the next test of the process kept only its last two frames' calls).
TEST_F(GfxTest, ResetKeepsEveryClearCallAgain) {
  host::render_records_keep_frames(2);
  // The reset comes after the window was set and must cancel it. Five frames with one clear each
  // then leave five records, where a window of two would leave two.
  host::pools_reset();
  for (int frame = 0; frame < 5; ++frame) {
    gfx_begin_frame();
    gfx_clear(1, 0xFF000000u);
    gfx_end_frame();
  }
  EXPECT_EQ(host::clears().size(), 5u);
  host::render_records_keep_frames(0);
  host::pools_reset();
}

TEST_F(GfxTest, ShutdownForgetsTheDevice) {
  gfx_mode_t mode{640, 480, 16, 0, 0};
  ASSERT_EQ(gfx_mode_init(device, &mode), 1);
  // TearDown shuts the devices down once more after this, so a second shutdown has to be harmless.
  gfx_shutdown_devices();
  EXPECT_EQ(gfx_is_active(), 0);
  EXPECT_EQ(gfx_device_count(), 0);
  EXPECT_EQ(gfx_device_get(0), nullptr);
  EXPECT_EQ(gfx_mode_count(device), 0);  // a stale device pointer is not ours any more
}

}  // namespace
