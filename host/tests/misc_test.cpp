// Word splitting, numbers, hashing, bounded formatting, path forms and whole-file reads.
#include <sys/resource.h>
#include <unistd.h>

#include "engine/misc.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/tests/files_fixture.h"

namespace {

// Checks the engine's small helpers, mostly by running tables of cases through them: splitting,
// number parsing, hashing, colour scaling and path forms. Each split_case row holds the arguments
// of one arg_t::separate call and the words it must give. Later tests read files laid out by
// files_fixture, number the message history, and count page faults on a freshly allocated heap
// block.
struct split_case {
  const char* text;
  char sep;
  int max;
  bool trim, keep_empty;
  std::vector<std::string> words;
};

TEST(misc, separate_splits_lists) {
  // A maximum of 2 leaves the rest unsplit in the last word, "b:c"; -1 sets no limit. Empty text
  // gives no words, or one empty word when empty ones are kept.
  const split_case cases[] = {
      {"800x600x32x85", 'x', -1, true, false, {"800", "600", "32", "85"}},
      {" a ; b;;c ", ';', -1, true, false, {"a", "b", "c"}},
      {"a;;b;", ';', -1, false, true, {"a", "", "b", ""}},
      {"a:b:c", ':', 2, true, false, {"a", "b:c"}},
      {"", ';', -1, true, false, {}},
      {"", ';', -1, true, true, {""}},
  };
  for (const auto& c : cases) {
    arg_t a;
    ASSERT_EQ(a.separate(c.text, c.sep, c.max, c.trim, c.keep_empty),
              static_cast<int>(c.words.size()))
        << c.text;
    for (size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(a.get(static_cast<int>(i)), c.words[i]) << c.text;
    // Asking one past the last word gives an empty string, not null.
    EXPECT_STREQ(a.get(a.count()), "");
  }
  arg_t none;
  EXPECT_EQ(none.separate(nullptr, ';', -1, true, false), 0);
}

TEST(misc, numbers_hashes_and_bounded_text) {
  EXPECT_EQ(v_atoi(" -12abc"), -12);
  EXPECT_EQ(v_atoi(nullptr), 0);
  EXPECT_EQ(static_cast<uint32_t>(v_atoi("0xFF808080")), 0xFF808080u) << "a colour's bits";
  EXPECT_EQ(v_atoi(" 0x1f"), 31);
  EXPECT_EQ(v_atoi("010"), 10) << "a leading zero is no octal";
  EXPECT_FLOAT_EQ(v_atof("5000.0"), 5000.0f);
  EXPECT_EQ(v_strhash("a"), 0xE40C292Cu);  // FNV-1a
  EXPECT_EQ(v_strhash(""), 2166136261u);
  char buf[8];
  // The result is the count of characters kept, 7 in a buffer of 8, where snprintf would answer
  // the full 17.
  EXPECT_EQ(v_snprintf0(buf, sizeof buf, "%s", "longer than eight"), 7);
  EXPECT_STREQ(buf, "longer ");
  uint32_t words[4] = {};
  // The count is in 32-bit words, not bytes: 3 fills words 0 to 2 and leaves the last at 0.
  v_memset32(words, 5, 3);
  EXPECT_EQ(words[2], 5u);
  EXPECT_EQ(words[3], 0u);
}

TEST(misc, rgb_scale_multiplies_every_byte_and_drops_the_remainder) {
  struct scale_case {
    uint32_t a, b, product;
  } cases[] = {
      {0xFF8040C0u, 0xFFFFFFFFu, 0xFF8040C0u},  // white keeps every byte, alpha too
      {0xFF8040C0u, 0x00000000u, 0x00000000u},
      {0xFFC8E6F0u, 0xFF808080u, 0xFF647378u},  // 200, 230, 240 at half: 100, 115, 120 (128/255)
      {0x80FF0102u, 0x80FFFF80u, 0x40FF0101u},  // alpha 128 x 128 / 255 = 64; 2 x 128 / 255 = 1
      {0x01010101u, 0xFEFEFEFEu, 0x00000000u},  // 254 / 255 rounds down
  };
  for (const scale_case& c : cases) {
    EXPECT_EQ(rgb_scale(c.a, c.b), c.product) << std::hex << c.a << " x " << c.b;
    EXPECT_EQ(rgb_scale(c.b, c.a), c.product) << "the order of the factors does not matter";
  }
}

TEST(misc, path_forms) {
  char dir[v_path_max], name[v_path_max], ext[v_path_max];
  v_fnsplit("/world/sector/aabb00010002.btr", dir, name, ext);
  EXPECT_STREQ(dir, "/world/sector/");
  EXPECT_STREQ(name, "aabb00010002");
  EXPECT_STREQ(ext, "btr");
  v_fnsplit("noext", dir, name, ext);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(ext, "");
  // A part that is not wanted may be passed as null. A leading dot belongs to the name and starts
  // no extension.
  v_fnsplit(".hidden", nullptr, name, ext);
  EXPECT_STREQ(name, ".hidden");
  // The directory part is 402 characters long and must be cut to fit its buffer with the
  // terminator.
  std::string long_path = "/" + std::string(400, 'd') + "/x.def";
  v_fnsplit(long_path.c_str(), dir, name, ext);
  EXPECT_EQ(strlen(dir), v_path_max - 1);
  char p[] = "C:\\docs\\maps/x";
  v_dos2unix_path(p);
  EXPECT_STREQ(p, "C:/docs/maps/x");
  // Both conversions change every separator in place, so the way back is not exact: the slash
  // before x started as a forward one.
  v_unix2dos_path(p);
  EXPECT_STREQ(p, "C:\\docs\\maps\\x");
}

using misc_files = files_fixture;

TEST_F(misc_files, readfile_reads_virtual_then_real_paths) {
  put(data, "vk/init.cfg", "bind esc game_menu\n");
  size_t size = 0;
  char* text = v_readfile("/vk/init.cfg", &size);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size, 19u);
  // The text is terminated one byte past the reported size, so it can be used as a C string.
  EXPECT_EQ(text[size], '\0');
  v_freefile(text);
  put(root, "project/init.cfg", "x");
  text = v_readfile((root + "/project/init.cfg").c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "x");
  v_freefile(text);
  EXPECT_EQ(v_readfile("/vk/none.cfg"), nullptr);
  EXPECT_TRUE(v_mkdir((root + "/a/b/c").c_str()));
  EXPECT_TRUE(exists(root + "/a/b/c"));
}

}  // namespace

namespace {

// The console counts back from the newest message: the history is numbered newest first.
TEST(message_history, numbers_the_newest_message_0) {
  // The history is shared by the process; messages from earlier tests would spoil the count of 2.
  host::log_clear();
  message("first");
  message("second %d", 2);
  ASSERT_EQ(message_history_count(), 2);
  EXPECT_STREQ(message_history(0), "second 2");
  EXPECT_STREQ(message_history(1), "first");
  EXPECT_EQ(message_history(2), nullptr);
  EXPECT_EQ(message_history(-1), nullptr);
  host::log_clear();
}

}  // namespace

// The heap's new room is faulted in by the warming thread: a block taken after it has caught up
// is written without a page fault of the writing thread (without it, one fault a page).
TEST(mem, new_heap_room_is_faulted_in_off_the_frame) {
  host::mem_keep_warm();
  if (!host::mem_warm_wait()) GTEST_SKIP() << "no heap warming here (sanitizer or no such call)";
  constexpr size_t bytes = 12 << 20;
  // Volatile keeps the compiler from dropping the writes below, whose values are never read.
  auto* block = static_cast<volatile char*>(mem_sys_alloc(bytes));
  ASSERT_NE(block, nullptr);
  // Asked for again after the allocation, and waited for, so that warming has caught up before
  // faults are counted.
  host::mem_keep_warm();
  ASSERT_TRUE(host::mem_warm_wait());
  rusage before{}, after{};
  // RUSAGE_THREAD leaves the warming thread's own faults out of the count.
  getrusage(RUSAGE_THREAD, &before);
  const long page = sysconf(_SC_PAGESIZE);
  // One byte written per page is enough to cause its fault.
  for (size_t i = 0; i < bytes; i += static_cast<size_t>(page)) block[i] = 1;
  getrusage(RUSAGE_THREAD, &after);
  mem_sys_free(const_cast<char*>(block));
  const long pages = static_cast<long>(bytes) / page;
  // With 4 KiB pages the block has 3072 pages, so fewer than 30 faults may occur.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, pages / 100) << "of " << pages << " pages";
}
