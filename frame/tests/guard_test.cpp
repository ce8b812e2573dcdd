// The guard process's localisation: the translate callback, font keys by screen height, the
// localisation table's life, and the UI editor's entry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/lcl.h"
#include "engine/vprocess.h"
#include "engine/zml.h"
#include "frame/frame_local.h"
#include "frame/guard.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_dev.h"
#include "host/testkit/testkit.h"

namespace {

// One row of the height table: the key asked for, the screen height in pixels, and the name that
// must then be looked up.
struct font_case {
  const char* key;
  int height;
  const char* looked_up;
};

class font_key : public ::testing::TestWithParam<font_case> {};

TEST_P(font_key, name) {
  char buffer[256];
  EXPECT_STREQ(local_lookup_name(GetParam().key, GetParam().height, buffer, sizeof buffer),
               GetParam().looked_up);
}

// The suffix is 0 below 600, 1 from 600, 2 from 720 and 3 from 1024, so 719 still gives 1 and 1023
// still gives 2. Only the three exact font keys get one: case is ignored in the match but kept in
// the result, while a longer key, a bare prefix or an ordinary key comes back unchanged.
INSTANTIATE_TEST_SUITE_P(guard, font_key,
                         ::testing::Values(font_case{"__fnt_sml", 599, "__fnt_sml_0"},
                                           font_case{"__fnt_mid", 600, "__fnt_mid_1"},
                                           font_case{"__fnt_big", 719, "__fnt_big_1"},
                                           font_case{"__fnt_big", 720, "__fnt_big_2"},
                                           font_case{"__fnt_sml", 1023, "__fnt_sml_2"},
                                           font_case{"__fnt_mid", 1024, "__fnt_mid_3"},
                                           font_case{"__FNT_BIG", 768, "__FNT_BIG_2"},
                                           font_case{"__fnt_bigger", 768, "__fnt_bigger"},
                                           font_case{"__fnt", 768, "__fnt"},
                                           font_case{"ui_mon", 768, "ui_mon"}));

std::string translated(const char* text) {
  char out[256];
  lcl_translate(text, out, sizeof out);
  return out;
}

class localisation : public ::testing::Test {
 protected:
  // The teardown message goes out while the module is still loaded, because stopping the host
  // destroys the guard. The cache is reset last, once the module has let go of it.
  void TearDown() override {
    host::broadcast_system(system_teardown);
    h.stop();
    host::cache_reset();
  }
  host::test_host h;
};

TEST_F(localisation, keys_and_fonts_translate_through_the_table) {
  ASSERT_TRUE(h.load());
  EXPECT_TRUE(lcl_api_active());
  EXPECT_TRUE(zml_is_localized());
  // Without a table the marks are still stripped and the bare key is shown.
  EXPECT_EQ(translated("@@ui_mon@@"), "ui_mon");  // no table yet
  ASSERT_NE(local_def_load(), nullptr);
  EXPECT_EQ(translated("@@ui_mon@@ @@ui_tue@@"), "Monday Tuesday");
  EXPECT_EQ(translated("@@no_such_key@@"), "no_such_key");
  EXPECT_EQ(translated("@@ui_empty@@"), "ui_empty");  // an empty entry shows the key

  const std::pair<int, const char*> heights[] = {{599, "/fonts/big_0.font"},
                                                 {600, "/fonts/big_1.font"},
                                                 {720, "/fonts/big_2.font"},
                                                 {1024, "/fonts/big_3.font"}};
  // The same key is translated again after each resize with no reload in between, so the height
  // has to be read at lookup time. Widths follow 4:3 in integers, for example 720 * 4 / 3 = 960.
  for (const auto& [height, font] : heights) {
    host::gfx_set_screen_size(height * 4 / 3, height);
    EXPECT_EQ(translated("@@__fnt_big@@"), font) << height;
  }
  // Height 768 lies between 720 and 1023, hence suffix 2. The name looked up is __FNT_SML_2, so
  // the table search must ignore case as well.
  host::gfx_set_screen_size(1024, 768);
  EXPECT_EQ(translated("@@__FNT_SML@@"), "/fonts/sml_2.font");  // case ignored
  EXPECT_STREQ(local_translate(nullptr), "");
}

TEST_F(localisation, system_message_one_ends_localisation_and_forgets_the_table) {
  ASSERT_TRUE(h.load());
  ASSERT_NE(local_def_load(), nullptr);
  EXPECT_EQ(translated("@@ui_sun@@"), "Sunday");
  module_guard()->system(system_teardown);
  EXPECT_FALSE(lcl_api_active());
  EXPECT_FALSE(zml_is_active());
  EXPECT_STREQ(local_translate("ui_sun"), "ui_sun");
  // Loading twice gives the first load's holds back instead of keeping two.
  ASSERT_NE(local_def_load(), nullptr);
  ASSERT_NE(local_def_load(), nullptr);
  EXPECT_STREQ(local_translate("ui_sun"), "Sunday");
}

TEST_F(localisation, without_a_table_every_key_is_itself) {
  // The data directory is chosen before the module loads, so the editor entry finds no table there
  // and returns null.
  h.data_tree("/tmp/empty_data");
  ASSERT_TRUE(h.load());
  auto uiedit = reinterpret_cast<void* (*)()>(dlsym(h.module(), "DLL_uiedit_init"));
  ASSERT_NE(uiedit, nullptr);
  EXPECT_EQ(uiedit(), nullptr);
  // With a table, height 600 would turn this key into __fnt_big_1.
  host::gfx_set_screen_size(800, 600);
  EXPECT_STREQ(local_translate("__fnt_big"), "__fnt_big");  // no suffix without a table
  EXPECT_STREQ(local_translate("ui_mon"), "ui_mon");
}

TEST_F(localisation, ui_editor_entry_loads_the_table) {
  ASSERT_TRUE(h.load());
  auto uiedit = reinterpret_cast<void* (*)()>(dlsym(h.module(), "DLL_uiedit_init"));
  ASSERT_NE(uiedit, nullptr);
  // The entry alone must load the table: nothing here calls local_def_load.
  uiedit();
  EXPECT_STREQ(local_translate("ui_day"), "day");
}

TEST(guard_hooks, lock_and_unlock_reach_the_guard) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  vprocess_t* guard = module_guard();
  ASSERT_NE(guard, nullptr);
  EXPECT_STREQ(guard->get_name(), "module_guard");
  // Both pairs of functions work on one count in the guard: two locks make 2, then one unlock
  // through each name brings it back to 0.
  module_hooks_lock();
  module_hooks_lock();
  EXPECT_EQ(guard->lock_count(), 2);
  module_hooks_unlock();
  module_guard_unlock();
  EXPECT_EQ(guard->lock_count(), 0);
  h.stop();
}

}  // namespace
