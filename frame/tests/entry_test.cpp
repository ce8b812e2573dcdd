// Loading and registering the module: binding order, missing names, render pools.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/frame_local.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "host/win32/win32.h"

namespace {

TEST(module_entry, binds_engine_then_model_library_in_order) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  const auto& trace = win32::trace();
  ASSERT_EQ(trace.size(), 418u + 1u + 87u);
  EXPECT_EQ(trace[0], "message_history_count");
  EXPECT_EQ(trace[15], "tick");  // the sixteen log and process functions come first
  EXPECT_EQ(trace[417], "hw_revive");
  EXPECT_EQ(trace[418], "lib/qsm");
  EXPECT_EQ(trace[419], "qsm_alloc_info");
  EXPECT_EQ(trace.back(), "qsm_set_fog_callback");
  EXPECT_EQ(eng::missing_count(), 0);
}

TEST(module_entry, register_inserts_the_two_pools_and_shutdown_removes_exactly_them) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  EXPECT_EQ(host::path_pools("vert"), (std::vector<std::string>{"interior", "interior_trans"}));
  gfx_pool_t* interior = render_pool(0);
  EXPECT_EQ(interior->priority, 10000);
  EXPECT_EQ(render_pool(1)->priority, 11000);
  EXPECT_EQ(render_pool(1)->begin, nullptr);
  interior->begin(interior);
  ASSERT_EQ(host::clears().size(), 1u);
  EXPECT_EQ(host::clears()[0].what, 2);

  h.stop();
  std::vector<std::string> removed;
  for (const auto& e : host::pool_events())
    if (e.op == "remove") removed.push_back(e.pool);
  EXPECT_EQ(removed, (std::vector<std::string>{"interior", "interior_trans"}));
  EXPECT_TRUE(host::path_pools("vert").empty());
}

// The module stays loaded from one test host to the next: the second registration finds no class
// registered twice and no guard left from the first.
TEST(module_entry, a_second_registration_in_one_process_starts_over) {
  {
    host::test_host first;
    ASSERT_TRUE(first.load());
    ASSERT_NE(module_guard(), nullptr);
    first.stop();
    EXPECT_EQ(module_guard(), nullptr);  // the host destroyed it
  }
  host::test_host second;
  ASSERT_TRUE(second.load());
  EXPECT_NE(module_guard(), nullptr);
  for (const auto& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;
}

// A host whose engine lacks some names: registration still succeeds, and calling a missing
// function goes to a stand-in that reports it once instead of through a null pointer.
TEST(module_entry, missing_engine_names_are_reported_and_never_called_through_null) {
  host::test_host h;
  // Later tests of the process find the whole table bound again.
  struct rebind_t {
    ~rebind_t() {
      eng::bind_engine(host::engine_handle(),
                       [](void* lib, const char* name) { return GetProcAddress(lib, name); });
    }
  } rebind;
  static std::set<std::string> left_out = {"hw_init", "qsm_get_user_tag", "net_iface_alloc"};
  int missing = eng::bind_engine(host::engine_handle(), [](void* lib, const char* name) -> void* {
    if (left_out.count(name)) return nullptr;
    return GetProcAddress(lib, name);
  });
  EXPECT_EQ(missing, 3);
  EXPECT_STREQ(eng::missing_name(0), "net_iface_alloc");  // binding order: network before hardware
  EXPECT_TRUE(host::log_contains("engine function hw_init is missing from the host"));
  EXPECT_EQ(eng::hw_init(), 0);
  EXPECT_EQ(eng::hw_init(), 0);
  int reported = 0;
  for (const auto& line : host::log_lines())
    reported += line.text.find("hw_init is not available") != std::string::npos;
  EXPECT_EQ(reported, 1);
  eng::qsm_get_user_tag();
}

}  // namespace
