// A segment server test: the host over the data tree, with an overlay for the test's own files.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_api.h"
#include "engine/host.h"
#include "host/engine/cache.h"
#include "road/segserver/seg_server.h"
#include "testkit/testkit.h"

namespace seg_test {

inline void* stand_in_shader(c_item_t*, const char*) {
  static int object = 0;
  return &object;
}
inline void stand_in_unload(c_item_t*, void*) {}

class segserver : public ::testing::Test {
 protected:
  virtual std::string data_tree() { return VK_SOURCE_DIR "/data"; }

  void SetUp() override {
    h.data_tree(data_tree());
    ASSERT_TRUE(h.load());  // the module's classes build the board windows
    // Shader items only need their names here; a host without a shader kind gets a stand-in.
    if (c_item_t* probe = eng::mm_precache("/specials/notfound.shd")) eng::ci_dec_refs(probe);
    else host::cache_register_kind({".shd", stand_in_shader, stand_in_unload});
    host::log_clear();
  }

  // The resource name of an item ("" for none).
  static std::string name_of(const c_item_t* item) { return item && item->name ? item->name : ""; }

  static bool logged_error(const std::string& text) {
    for (const host::log_line& line : host::log_lines())
      if (line.level == host::channel::error && line.text.find(text) != std::string::npos) return true;
    return false;
  }

  host::test_host h;
};

// A segment server test over an empty data tree: only the files the test writes exist.
class segserver_bare : public segserver {
 protected:
  std::string data_tree() override { return h.tmp("bare"); }
};

}  // namespace seg_test
