// Input stand-in: the keyboard device and the active switch.
#include <gtest/gtest.h>

#include "engine/exports.h"
#include "engine/inp.h"
#include "engine/inp_host.h"

namespace {

TEST(InpTest, KeyboardDeviceExistsOnlyWhileDevicesAreUp) {
  host::inp_reset();
  EXPECT_EQ(inp_device_get(0), nullptr);
  ASSERT_EQ(inp_init_devices(), 1);
  inp_device_t* keyboard = inp_device_get(0);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->kind, 0);
  EXPECT_EQ(inp_device_get(1), nullptr);
  inp_shutdown_devices();
  EXPECT_EQ(inp_device_get(0), nullptr);
}

TEST(InpTest, ActiveSwitchIsRecorded) {
  host::inp_reset();
  inp_set_active(1);
  EXPECT_TRUE(host::inp_state().active);
  inp_set_active(0);
  EXPECT_FALSE(host::inp_state().active);
  EXPECT_EQ(host::inp_state().active_changes, 2);
}

}  // namespace
