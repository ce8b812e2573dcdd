// A segment server test: the host over the data tree, with an overlay for the test's own files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/segserver/seg_server.h"

namespace seg_test {

class segserver : public ::testing::Test {
 protected:
  virtual std::vector<std::string> data_trees() { return host::test_host::small_map_trees(); }

  void SetUp() override {
    h.data_trees(data_trees());
    ASSERT_TRUE(h.load());  // the module's classes build the board windows
    host::log_clear();
  }

  // The resource name of an item ("" for none).
  static std::string name_of(const c_item_t* item) { return item && item->name ? item->name : ""; }

  static bool logged_error(const std::string& text) {
    for (const host::log_line& line : host::log_lines())
      if (line.level == host::channel::error && line.text.find(text) != std::string::npos)
        return true;
    return false;
  }

  host::test_host h;
};

// A segment server test over an empty data tree: only the files the test writes exist.
class segserver_bare : public segserver {
 protected:
  std::vector<std::string> data_trees() override { return {h.tmp("bare")}; }
};

}  // namespace seg_test
