// The virtual file system: mount priorities, writes into the fallback device, open flags as the
// MS C runtime numbers them, folder listings packed into blocks, and refused paths.
#include <set>
#include <vector>

#include "engine/vfs.h"
#include "host/tests/files_fixture.h"

namespace {

using vfs = files_fixture;

std::string read_all(const char* path) {
  int f = vfs_open(path, 0, 438);
  if (f < 0) return "<none>";
  std::string out;
  char buf[64];
  int n;
  while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  vfs_close(f);
  return out;
}

TEST_F(vfs, later_data_trees_lie_above_earlier_ones_and_below_the_home) {
  const std::string overlay = root + "/overlay";
  put(data, "scripts/game/game.esc", "base");
  put(data, "defs/base_only.def", "b");
  put(overlay, "scripts/game/game.esc", "overlay");
  put(overlay, "defs/overlay_only.def", "o");
  put(home, "defs/base_only.def", "home");
  host::set_data_dirs({data, overlay});
  EXPECT_EQ(read_all("/scripts/game/game.esc"), "overlay");
  EXPECT_EQ(read_all("/defs/overlay_only.def"), "o");
  EXPECT_EQ(read_all("/defs/base_only.def"), "home");
  EXPECT_EQ(host::list_folder("/defs"),
            (std::vector<std::string>{"base_only.def", "overlay_only.def"}));
  EXPECT_EQ(host::data_dir(), data);

  // Back to one tree: the overlay is gone.
  host::set_data_dir(data);
  EXPECT_EQ(read_all("/scripts/game/game.esc"), "base");
  EXPECT_EQ(read_all("/defs/overlay_only.def"), "<none>");
}

TEST_F(vfs, reads_from_the_highest_mount_and_writes_into_the_fallback_device) {
  put(data, "defs/a.def", "data");
  put(home, "defs/a.def", "home");
  put(data, "defs/only_data.def", "d");
  EXPECT_EQ(read_all("/defs/a.def"), "home");
  EXPECT_EQ(read_all("defs/only_data.def"), "d");  // no leading slash: from "/"
  EXPECT_EQ(read_all("/defs/none"), "<none>");

  // Writing a name the data tree holds creates it in the home; the data tree stays as it was.
  int f = vfs_open("/defs/only_data.def", 769, 438);
  ASSERT_GE(f, 0);
  EXPECT_EQ(vfs_write(f, "new", 3), 3);
  EXPECT_STREQ(vfs_get_device_name(f), home.c_str());
  vfs_close(f);
  EXPECT_EQ(real(home + "/defs/only_data.def"), "new");
  EXPECT_EQ(real(data + "/defs/only_data.def"), "d");
  EXPECT_EQ(read_all("/defs/only_data.def"), "new");

  // Exclusive creation fails for a name any mount holds; append adds at the end.
  EXPECT_LT(vfs_open("/defs/a.def", 1793, 438), 0);
  f = vfs_open("/shot.png", 1793, 438);
  ASSERT_GE(f, 0);
  vfs_close(f);
  EXPECT_LT(vfs_open("/shot.png", 1793, 438), 0);
  f = vfs_open("/log.txt", 0x109, 438);
  vfs_write(f, "ab", 2);
  vfs_close(f);
  f = vfs_open("/log.txt", 0x109, 438);
  vfs_write(f, "cd", 2);
  vfs_close(f);
  EXPECT_EQ(read_all("/log.txt"), "abcd");
  f = vfs_open("/log.txt", 769, 438);  // truncates
  vfs_close(f);
  EXPECT_EQ(read_all("/log.txt"), "");
  EXPECT_EQ(host::vfs_open_handles(), 0);
}

TEST_F(vfs, seek_stat_unlink_and_mkdir) {
  put(data, "saves/game.sav", std::string(100, 'x') + "t1m3st4mph34d3r");
  int f = vfs_open("/saves/game.sav", 0, 438);
  ASSERT_GE(f, 0);
  EXPECT_EQ(vfs_seek(f, -15, 2), 100);
  char tag[16] = {};
  EXPECT_EQ(vfs_read(f, tag, 15), 15);
  EXPECT_STREQ(tag, "t1m3st4mph34d3r");
  vfs_stat_t st{};
  EXPECT_EQ(vfs_fstat(f, &st), 0);
  EXPECT_EQ(st.size, 115u);
  vfs_close(f);

  EXPECT_EQ(vfs_stat("/saves/game.sav", &st), 0);
  EXPECT_EQ(st.mode & vfs_mode_type_mask, vfs_mode_file);
  EXPECT_GT(st.mtime, 0u);
  EXPECT_EQ(vfs_stat("/saves", &st), 0);
  EXPECT_EQ(st.mode & vfs_mode_type_mask, vfs_mode_folder);
  EXPECT_LT(vfs_stat("/saves/none.sav", &st), 0);

  EXPECT_LT(vfs_unlink("/saves/game.sav"), 0);  // only the read-only data tree has it
  EXPECT_EQ(vfs_mkdir("/maps", 511), 0);
  EXPECT_TRUE(exists(home + "/maps"));
  EXPECT_LT(vfs_mkdir("/maps", 511), 0);
  f = vfs_open("/maps/m.mbd", 769, 438);
  vfs_close(f);
  EXPECT_EQ(vfs_unlink("/maps/m.mbd"), 0);
  EXPECT_FALSE(exists(home + "/maps/m.mbd"));
}

// Every block holds whole names, each ended by a zero, then an empty name, within n bytes; the
// blocks together give the merged listing once, sorted.
TEST_F(vfs, folder_listing_packs_whole_names_in_blocks_of_any_size) {
  std::set<std::string> expected;
  for (int i = 0; i < 90; ++i) {
    std::string name =
        "n" + std::to_string(i) + "_" + std::string(static_cast<size_t>(i * 7 % 100), 'q') + ".def";
    put(i % 3 == 0 ? home : data, "defs/cargo/" + name, "x");
    if (i % 5 == 0) put(home, "defs/cargo/" + name, "y");  // in both mounts: listed once
    expected.insert(name);
  }
  std::filesystem::create_directories(home + "/defs/cargo/sub");
  expected.insert("sub");

  for (int size : {127, 255, 2047}) {
    int f = vfs_open("/defs/cargo", 0, 438);
    ASSERT_GE(f, 0);
    std::vector<std::string> names;
    std::vector<char> buf(static_cast<size_t>(size) + 16, '\x7f');
    int n;
    while ((n = vfs_read(f, buf.data(), size)) > 0) {
      ASSERT_LE(n, size);
      EXPECT_EQ(buf[static_cast<size_t>(size)], '\x7f');  // nothing written past n
      ASSERT_EQ(buf[static_cast<size_t>(n) - 1], '\0');
      ASSERT_EQ(buf[static_cast<size_t>(n) - 2], '\0');  // empty name ends the block
      for (const char* p = buf.data(); *p; p += strlen(p) + 1) names.emplace_back(p);
    }
    EXPECT_EQ(vfs_read(f, buf.data(), size), 0);
    vfs_close(f);
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end())) << size;
  }
  EXPECT_EQ(host::list_folder("/defs/cargo").size(), expected.size());
}

TEST_F(vfs, paths_that_leave_their_mount_are_refused) {
  put(data, "defs/a.def", "a");
  put(root, "secret.txt", "s");
  const std::string cases[] = {
      "/../secret.txt", "/defs/../../secret.txt",    "..\\secret.txt",       "C:\\secret.txt",
      "~/secret.txt",   "/" + std::string(300, 'n'), std::string(1100, 'a'),
  };
  for (const std::string& path : cases) {
    host::log_clear();
    EXPECT_LT(vfs_open(path.c_str(), 0, 438), 0) << path;
    EXPECT_LT(vfs_open(path.c_str(), 769, 438), 0) << path;
    vfs_stat_t st;
    EXPECT_LT(vfs_stat(path.c_str(), &st), 0) << path;
    EXPECT_LT(vfs_mkdir(path.c_str(), 511), 0) << path;
    EXPECT_TRUE(host::log_contains("refused path")) << path;
  }
  EXPECT_EQ(real(root + "/secret.txt"), "s");
  EXPECT_EQ(host::real_path("/defs/./a.def"), data + "/defs/a.def");
  EXPECT_LT(vfs_mount_device("/", (root + "/none").c_str(), 1, 2), 0);
}

}  // namespace
