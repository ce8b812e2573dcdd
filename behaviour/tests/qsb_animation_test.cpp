// Animation files and objects: the file added through the model library, feature states looked
// up in the loading layer, and the block entry with its stably sorted feature list.
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/qsb_records.h"
#include "qsb_fixture.h"

namespace qsb_test {
namespace {

// Parses small animation files against a test instance and checks the filled object, the messages
// and the compiled bytes. SetUp writes a model and its wave.qsa, parses a layer with the features
// door and light, and hangs layer, model and animation on the shared instance. The parser takes no
// target argument, so this wiring must be done before a test calls parse or qsb_animation_read;
// the result then lands in the animation member. A table of cases covers refusals, and single
// tests compile the object into a prefilled buffer.
class qsb_animation_file : public qsb_files {
 protected:
  void SetUp() override {
    qsb_files::SetUp();
    write("/models/m/m.qsm", "qsm 1\nbone root -1 0 0 0\n");
    write("/models/m/wave.qsa", "qsa 1 frames 10 fps 5\n");
    qsb_set_current_layer(&layer);
    // The order here fixes the indices in the expected bytes: door is 0 with open 0 and closed 1,
    // light is 1 with off 0 and on 1.
    const std::string features =
        "<group><feature name=\"door\"><state>open</state><state>closed</state></feature>"
        "<feature name=\"light\"><state>off</state><state>on</state></feature></group>";
    // The text is built twice, once for the pointer and once for the size; both temporaries live
    // until the parse has returned, and equal arguments give equal lengths.
    ASSERT_EQ(qsb_layer_parse(layer_file(layer_content("", features)).data(),
                              layer_file(layer_content("", features)).size()),
              qsb_parse_accepted);
    // The tests run with no current layer; the instance's layer_object is their link to the
    // features.
    qsb_set_current_layer(nullptr);
    instance.layer_object = &layer;
    instance.model = eng::qsm_alloc_info("/models/m/m.qsm");
    ASSERT_NE(instance.model, nullptr);
    instance.animation = &animation;
    // Setup messages must not remain, because a case without an expected message demands an empty
    // log.
    host::log_clear();
  }
  void TearDown() override {
    eng::qsm_info_release(instance.model);
    qsb_files::TearDown();
  }

  int parse(const std::string& text) { return qsb_animation_parse(text.data(), text.size()); }

  static std::string file(const std::string& attributes, const std::string& features) {
    return "<?xml version=\"1.0\"?>\n<quill>\n<animation " + attributes + ">\n" + features +
           "\n</animation>\n</quill>\n";
  }

  qsb_layer_t layer;
  // The 3 is the id that id() must still answer after a read.
  qsb_animation_t animation{3};
};

// The file lists light, door, light, so the sort has to move door to the front, and an unstable
// sort could swap the two light entries.
TEST_F(qsb_animation_file, a_file_adds_its_animation_and_compiles_sorted) {
  write("/models/m/wave.anim.xml",
        file("version=\"1.0\" file=\"wave.qsa\"",
             "<features><feature name=\"light\" in=\"on\"/>"
             "<feature name=\"door\" from=\"open\" to=\"closed\"/>"
             "<feature name=\"light\" from=\"off\" to=\"on\"/></features>"));
  ASSERT_TRUE(qsb_animation_read("/models/m/wave.anim.xml")) << log_text();
  EXPECT_GE(animation.handle(), 0);
  EXPECT_EQ(animation.frames(), 10);
  EXPECT_EQ(animation.id(), 3);
  ASSERT_EQ(animation.feature_count(), 3);
  // "in" requires and leaves the same state.
  EXPECT_EQ(animation.feature(0).from, 1);
  EXPECT_EQ(animation.feature(0).to, 1);

  animation.set_length(2.0f);
  // 12 + (4 + 3 x 3 rounded up to 4), with guard bytes behind it.
  ASSERT_EQ(animation.compiled_size(), 28u);
  // Four bytes beyond the expected 28 keep the 0xAB fill, so a write past the end shows.
  std::vector<uint8_t> out(32, 0xAB);
  EXPECT_EQ(animation.compile(out.data()), 28u);
  qsb_anim_entry_t head;
  std::memcpy(&head, out.data(), sizeof head);
  EXPECT_EQ(head.handle, animation.handle());
  EXPECT_EQ(head.frames, 10);
  EXPECT_EQ(head.length, 2.0f);
  EXPECT_EQ(head.feature_count, 3);
  // Sorted by feature index; the two light entries keep their order.
  const std::vector<uint8_t> entries(out.begin() + 16, out.begin() + 28);
  // Triples of feature, from and to: door 0,0,1, then light 1,1,1 before light 1,0,1 as in the
  // file. The last three zeros pad 13 bytes to 16 and must replace the fill.
  EXPECT_EQ(entries, (std::vector<uint8_t>{0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(out[28], 0xAB);
}

struct animation_case {
  std::string name;
  std::string attributes;
  std::string features;
  // 0 is an accepted file, 1 a refused one.
  int result;
  std::string message;  // the last message of any channel
};

class animation_cases : public qsb_animation_file,
                        public ::testing::WithParamInterface<animation_case> {};

TEST_P(animation_cases, result_and_last_message) {
  const animation_case& c = GetParam();
  EXPECT_EQ(parse(file(c.attributes, c.features)), c.result) << log_text();
  if (c.message.empty()) {
    EXPECT_TRUE(host::log_lines().empty()) << log_text();
  } else {
    // Calling back() on an empty list is undefined, so this check has to end the test first.
    ASSERT_FALSE(host::log_lines().empty());
    EXPECT_EQ(host::log_lines().back().text, c.message) << log_text();
  }
}

const std::string file_first = "file=\"wave.qsa\" version=\"1.0\"";
const std::string long_name = std::string(64 - 10, 'w') + ".qsa";  // joined: 64 characters

// An empty features element is enough, but leaving it out refuses the file. none.qsa fails because
// SetUp writes no such animation. The doubled backslash makes the expected text start with the two
// characters backslash and r, not with a carriage return.
INSTANTIATE_TEST_SUITE_P(
    qsb_animation, animation_cases,
    ::testing::Values(animation_case{"empty_features", file_first, "<features></features>", 0, ""},
                      animation_case{"no_features", file_first, "", 1,
                                     "\\r[qsb_animation_parse] invalid animation file"},
                      animation_case{"bad_version", "version=\"1.5\" file=\"wave.qsa\"",
                                     "<features></features>", 1,
                                     "\\r[qsb_animation_parse] invalid animation file version"},
                      animation_case{"refused_by_the_library", "file=\"none.qsa\" version=\"1.0\"",
                                     "<features></features>", 1,
                                     "cannot add animation to qsm (/models/m/none.qsa) !"},
                      animation_case{"path_too_long", "file=\"" + long_name + "\" version=\"1.0\"",
                                     "<features></features>", 1,
                                     "animation filename too long (/models/m/" + long_name + ") !"},
                      animation_case{"unknown_state", file_first,
                                     "<features><feature name=\"door\" in=\"ajar\"/></features>", 1,
                                     "\\r[qsb_animation_parse] invalid feature or state"}),
    [](const ::testing::TestParamInfo<animation_case>& info) { return info.param.name; });

TEST_F(qsb_animation_file, without_features_the_entry_has_a_zero_count) {
  ASSERT_EQ(parse(file(file_first, "<features></features>")), qsb_parse_accepted);
  // 12 bytes and the 4-byte count, with no triples behind them, give 16.
  ASSERT_EQ(animation.compiled_size(), 16u);
  // The fill makes sure the zero count comes from compile and not from fresh memory.
  std::vector<uint8_t> out(16, 0xAB);
  animation.compile(out.data());
  qsb_anim_entry_t head;
  std::memcpy(&head, out.data(), sizeof head);
  EXPECT_EQ(head.feature_count, 0);
}

TEST_F(qsb_animation_file, a_missing_file_is_reported) {
  EXPECT_FALSE(qsb_animation_read("/models/m/none.anim.xml"));
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> cannot find qsb_animation file (/models/m/none.anim.xml)"));
  // -1 is the handle of an object that got no animation.
  EXPECT_EQ(animation.handle(), -1);
}

}  // namespace
}  // namespace qsb_test
