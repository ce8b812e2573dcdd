// Info files and the info object: path joining, the model handle, looks with their shader slots,
// the sound registry and the grammar's messages.
#include <string>
#include <vector>

#include "qsb_model_fixture.h"

namespace qsb_test {
namespace {

// Checks how an info file is turned into looks, sounds and a model handle, and what remains after
// a failed read. Tests put file texts into the `files` table, read them through the info object,
// then compare its contents and the host's log. The recorded host calls show how often a model was
// released. Refused looks and skips leave the read successful, while the broken files in the last
// test make it fail.
class qsb_infos : public qsb_models {
 protected:
  // Only the looks vary between callers; the layer reference stays the same, so a failure points
  // at the look text.
  bool read_looks(const std::string& looks) {
    files["t.info.xml"] = info_file("<layer file=\"t.layer.xml\"/>", looks);
    return read_info(info);
  }

  host_calls calls;
};

TEST_F(qsb_infos, shader_paths_join_the_directory_and_skips_keep_the_slots) {
  // A skip fills its slots with a placeholder path, so "day" has 1 + 2 + 1 = 4 slots and its last
  // shader stays in slot 3.
  ASSERT_TRUE(
      read_looks("<look name=\"day\"><shader file=\"a.shd\"/><skip count=\"2\"/><shader "
                 "file=\"/shaders/b.shd\"/></look><look name=\"night\"><skip count=\"2.6\"/></look>"
                 "<look name=\"dusk\"><skip count=\"2.5\"/><shader file=\"c.shd\"/></look>"))
      << log_text();
  ASSERT_EQ(info.look_count(), 3);
  const std::vector<std::string> day = {"/models/t/a.shd", "specials/notfound.shd",
                                        "specials/notfound.shd", "/shaders/b.shd"};
  EXPECT_EQ(info.look(0).shaders, day);
  // A fractional count is rounded, not cut: 2.6 gives 3 slots.
  EXPECT_EQ(info.look(1).shaders.size(), 3u);
  // A half goes to the even neighbour.
  EXPECT_EQ(info.look(2).shaders.size(), 3u);
  // The bytes each name takes in the block: its length + 4 rounded down to 4.
  EXPECT_EQ(info.look(0).text_total, 16 + 24 + 24 + 16);
}

TEST_F(qsb_infos, refused_looks_and_skips_are_left_out_and_the_parse_goes_on) {
  // One character more than the 64 that the sound test's limit also turns on.
  const std::string long_name(65, 'x');
  ASSERT_TRUE(
      read_looks("<look name=\"day\"><shader file=\"a.shd\"/></look>"
                 "<look name=\"day\"><shader file=\"b.shd\"/><skip count=\"3\"/></look>"
                 "<look name=\"" +
                 long_name +
                 "\"><shader file=\"c.shd\"/></look>"
                 "<look name=\"night\"><skip count=\"-2\"/><skip count=\"5000\"/><shader "
                 "file=\"d.shd\"/></look>"))
      << log_text();
  EXPECT_TRUE(logged(host::channel::error, "duplicate look name !"));
  EXPECT_TRUE(logged(host::channel::error, "look name too long"));
  EXPECT_TRUE(
      logged(host::channel::warning, "<qsb> negative skip count (-2) in look (night) counts as 0"));
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> look (night) refuses 5000 more shaders: a look holds at most 4096, a "
                     "model 65536"));
  ASSERT_EQ(info.look_count(), 2);
  // The second "day" is dropped with its contents; b.shd and the skip are not added to the first
  // one.
  EXPECT_EQ(info.look(0).shaders, std::vector<std::string>{"/models/t/a.shd"});
  // Neither skip took a slot, the negative one counting as 0 and the large one being refused
  // whole, so d.shd comes first.
  EXPECT_EQ(info.look(1).shaders, std::vector<std::string>{"/models/t/d.shd"});
}

TEST_F(qsb_infos, sounds_get_one_index_per_name) {
  EXPECT_EQ(info.add_sound("/sounds/a.ogg"), 0);
  EXPECT_EQ(info.add_sound("/sounds/b.ogg"), 1);
  EXPECT_EQ(info.add_sound("/sounds/a.ogg"), 0);
  // The slash makes this 65 characters. The refused name uses no index, so the count below stays
  // at 2.
  const std::string long_name = "/" + std::string(64, 's');
  EXPECT_EQ(info.add_sound(long_name.c_str()), -1);
  EXPECT_TRUE(logged(host::channel::error, "sound filename too long (" + long_name + ")"));
  EXPECT_EQ(info.sound_count(), 2);
}

// Files that do not load: the message, no layer kept, the model handle released once (never a
// handle of 0).
TEST_F(qsb_infos, failed_reads_release_the_model_once) {
  // 8 + 60 + 1 = 69 characters, over the limit of 63.
  const std::string long_dir = "/models/" + std::string(60, 'd') + "/";
  struct case_t {
    std::string path;  // of the info file
    std::string text;
    host::channel channel;
    std::string message;
    // How many model releases the failed read must cause; 0 where no model handle was obtained.
    size_t releases;
  } cases[] = {
      {"t.info.xml",
       quill("<info version=\"1.0\" name=\"t\"><model file=\"t.qsm\"/>"
             "<layer file=\"t.layer.xml\"/></info>"),
       host::channel::message, "\\r[qsb_info_parse] version attribute missing", 1},
      {"t.info.xml", info_file("<layer file=\"t.layer.xml\"/>", "", "none.qsm"),
       host::channel::error, "qsm: cannot read model /models/t/none.qsm", 0},
      {"t.info.xml",
       info_file("<layer file=\"" + std::string(60, 'l') + ".layer.xml\"/>",
                 "<look name=\"a\"><shader file=\"a.shd\"/></look>"),
       host::channel::error,
       "layer filename too long (/models/t/" + std::string(60, 'l') + ".layer.xml)", 1},
      {"t.info.xml", quill("<info version=\"2.0\" name=\"t\"></info>"), host::channel::message,
       "\\r[qsb_info_parse] invalid info file version", 0},
      {"t.info.xml", quill("<layer version=\"1.0\"></layer>"), host::channel::message,
       "\\r[qsb_info_parse] invalid qsb info file", 0},
  };
  for (const case_t& c : cases) {
    host::log_clear();
    // Releases add up across passes, so the list is emptied to count one case at a time.
    calls.releases.clear();
    qsb_info_t each{("/models/t/" + c.path).c_str()};
    files[c.path] = c.text;
    EXPECT_FALSE(read_info(each, c.path)) << c.message;
    EXPECT_TRUE(logged(c.channel, c.message)) << c.message << "\n" << log_text();
    EXPECT_EQ(each.model(), nullptr);
    // Counted while `each` is still alive, so its destructor cannot supply the expected release.
    EXPECT_EQ(calls.releases.size(), c.releases) << c.message;
    for (qsm_info_t* model : calls.releases) EXPECT_NE(model, nullptr);
  }
  // A directory longer than 63 characters is refused before anything is read.
  host::log_clear();
  qsb_info_t deep{(long_dir + "t.info.xml").c_str()};
  // The current info is set by hand for this direct call and cleared afterwards, because `deep` is
  // a local object.
  qsb_set_current_info(&deep);
  EXPECT_FALSE(qsb_info_read((long_dir + "t.info.xml").c_str()));
  qsb_set_current_info(nullptr);
  EXPECT_TRUE(logged(host::channel::error, "<qsb> info file directory too long (" + long_dir +
                                               "t.info.xml): at most 63 characters"))
      << log_text();
}

}  // namespace
}  // namespace qsb_test
