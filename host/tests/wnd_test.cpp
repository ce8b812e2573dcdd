// Window stand-in: the start-up sequence and calls out of order.
#include <gtest/gtest.h>

#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/wnd_host.h"

namespace {

// The expected call list shows that each call is recorded in order, and that destroying the window
// leaves the record in place. The test takes s by reference before wnd_destroy_window, so
// s.created shows the state after that call. The icon is compared by address: the state keeps the
// caller's pointer.
TEST(WndTest, StartUpSequenceCreatesAndShowsTheWindow) {
  host::wnd_reset();
  int icon = 0;
  EXPECT_EQ(wnd_init_gui_connection(), 1);
  EXPECT_EQ(wnd_register_window_class(&icon), 1);
  EXPECT_EQ(wnd_create_window("Varnok"), 1);
  wnd_show_window();
  const auto& s = host::wnd_state();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.title, "Varnok");
  EXPECT_EQ(s.icon, &icon);
  wnd_destroy_window();
  EXPECT_FALSE(s.created);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"wnd_init_gui_connection",
                                               "wnd_register_window_class", "wnd_create_window",
                                               "wnd_show_window", "wnd_destroy_window"}));
}

// Registering without a connection answers 0, so no class exists and creating fails for that
// reason. Showing then leaves the window invisible.
TEST(WndTest, CreatingWithoutConnectionAndClassFails) {
  host::wnd_reset();
  host::log_clear();
  EXPECT_EQ(wnd_register_window_class(nullptr), 0);
  EXPECT_EQ(wnd_create_window("x"), 0);
  wnd_show_window();
  EXPECT_FALSE(host::wnd_state().visible);
  EXPECT_TRUE(host::log_contains("wnd_create_window: window class not registered"));
}

}  // namespace
