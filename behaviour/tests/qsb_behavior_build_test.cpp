// Building behaviour definitions: lengths, blend overlaps, normalising, base fades, ramps, the
// hold sets, and compiled records whose size is what the compile writes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qsb_behavior_test.h"

namespace qsb_test {
namespace {

// Builds behaviour definitions from short XML texts and checks the node tree, the log, the hold
// sets and the compiled block. The helpers here make the markup, behavior_file wraps it into a
// whole file, and parse fills whichever behaviour is current. After that top() is the base node
// and child() steps down from it. Hold sets collect in the shared instance, so a second behaviour
// parsed in the same test can find the set of the first. Compiling comes last: the size is asked
// for first, then memory of that size is filled and its pointers are followed.
std::string base(const std::string& inside, const std::string& attributes = "") {
  return "<base" + attributes + ">" + inside + "</base>";
}
// The attributes are appended straight to the tag, so a text that is not empty must begin with a
// space; the same holds for base().
std::string anim(const std::string& file, const std::string& attributes = "") {
  return "<animation file=\"" + file + "\"" + attributes + "/>";
}

// Counts exact matches on one channel, for messages that must come a given number of times; each
// comparison adds 0 or 1.
int count_lines(host::channel level, const std::string& text) {
  int n = 0;
  for (const host::log_line& line : host::log_lines())
    n += line.level == level && line.text == text;
  return n;
}

class qsb_behavior_build : public qsb_behavior_files {};

// The shorter child lasts 2 s, so 50% is an overlay of 1 s. It starts at 2 - 1 = 1 s, and the
// whole blend lasts 2 + 4 - 1 = 5 s.
TEST_F(qsb_behavior_build, a_blend_overlaps_a_share_of_the_shorter_child) {
  ASSERT_EQ(parse(behavior_file(
                base("<blend overlay=\"50%\">" + anim("two.qsa") + anim("four.qsa") + "</blend>"))),
            qsb_parse_accepted)
      << log_text();
  qsb_build_node_t* blend = child(top(), 0);
  ASSERT_EQ(blend->type, qsb_node_blend);
  EXPECT_FLOAT_EQ(blend->overlay, 1.0f);
  EXPECT_FLOAT_EQ(blend->overlay_start, 1.0f);
  EXPECT_FLOAT_EQ(behavior.length(blend), 5.0f);
  EXPECT_FLOAT_EQ(behavior.base_length(), 5.0f);
}

// Three seconds do not fit into the 2 s child, so the overlay becomes 2 s and starts at 0. Both
// children then begin together and the blend lasts 2 + 4 - 2 = 4 s.
TEST_F(qsb_behavior_build, an_overlay_in_seconds_longer_than_the_shorter_child_is_cut) {
  ASSERT_EQ(parse(behavior_file(
                base("<blend overlay=\"3s\">" + anim("two.qsa") + anim("four.qsa") + "</blend>"))),
            qsb_parse_accepted)
      << log_text();
  qsb_build_node_t* blend = child(top(), 0);
  EXPECT_FLOAT_EQ(blend->overlay, 2.0f);
  EXPECT_FLOAT_EQ(blend->overlay_start, 0.0f);
  EXPECT_FLOAT_EQ(behavior.base_length(), 4.0f);
  EXPECT_EQ(count_lines(host::channel::warning, "<qsb> overlay length too long"), 1) << log_text();
}

// Neither problem aborts the parse. The blend turns into a parallel, and the animation that cannot
// be loaded stays in its place as a parallel, so the position of its siblings does not shift.
TEST_F(qsb_behavior_build, a_blend_without_overlay_and_an_unloaded_animation_become_parallels) {
  ASSERT_EQ(parse(behavior_file(base("<blend>" + anim("two.qsa") + anim("none.qsa") + "</blend>"))),
            qsb_parse_accepted)
      << log_text();
  qsb_build_node_t* blend = child(top(), 0);
  EXPECT_EQ(blend->type, qsb_node_parallel);
  EXPECT_EQ(child(blend, 1)->type, qsb_node_parallel);
  EXPECT_TRUE(logged(host::channel::error,
                     "blend block overlay parameter not set - falling back to parallel"));
  EXPECT_TRUE(logged(host::channel::warning, "falling back to parallel, error loading (none.qsa)"));
}

// The longest child sets the target of 3 s. A shorter one gets its own length divided by the
// target as speed: 1 / 3 for one.qsa, which then lasts 1 / (1/3) = 3 s. A child that already fits
// is left without a set speed.
TEST_F(qsb_behavior_build, normalising_makes_every_child_last_the_longest) {
  ASSERT_EQ(parse(behavior_file(base("<normalize>" + anim("one.qsa") + anim("three.qsa") +
                                     anim("still.qsa") + "</normalize>"))),
            qsb_parse_accepted)
      << log_text();
  qsb_build_node_t* normalize = child(top(), 0);
  qsb_build_node_t* one = child(normalize, 0);
  qsb_build_node_t* three = child(normalize, 1);
  qsb_build_node_t* still = child(normalize, 2);
  EXPECT_FLOAT_EQ(behavior.length(one), 3.0f);
  EXPECT_TRUE(one->values.speed_set);
  EXPECT_FLOAT_EQ(one->values.speed, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(behavior.length(three), 3.0f);
  EXPECT_FALSE(three->values.speed_set);
  // A child of no length keeps its length and speed.
  EXPECT_FLOAT_EQ(behavior.length(still), 0.0f);
  // Scaling would give a speed of 0 / 3 = 0, so a child of no length has to be left out.
  EXPECT_FALSE(still->values.speed_set);
  EXPECT_FLOAT_EQ(behavior.base_length(), 3.0f);
}

// The sequence takes (2 + 2) / 2 = 2 s, and the parallel starts its 1 s animation after a time of
// 1 s. As the lengths agree, normalising must leave the inner values alone.
TEST_F(qsb_behavior_build, a_base_with_several_children_is_normalised_too) {
  ASSERT_EQ(parse(behavior_file(base("<sequence speed=\"2\">" + anim("two.qsa") + anim("two.qsa") +
                                     "</sequence>" + "<parallel time=\"1\">" + anim("one.qsa") +
                                     "</parallel>"))),
            qsb_parse_accepted)
      << log_text();
  // The sequence lasts 2 s, the parallel 1 + 1 s: both already last 2 s.
  EXPECT_FLOAT_EQ(behavior.base_length(), 2.0f);
  qsb_build_node_t* group = child(top(), 1);
  EXPECT_FLOAT_EQ(group->values.time, 1.0f);
  EXPECT_FLOAT_EQ(behavior.length(child(group, 0)), 1.0f);
}

// One set of fade attributes with the expected start and duration of the fade in seconds; an empty
// warning means that nothing at all may be logged.
struct fade_case {
  std::string attributes;
  float time, length;
  std::string warning;
};

class base_fades : public qsb_behavior_build, public ::testing::WithParamInterface<fade_case> {};

// When one value is given the other is what remains of the 2 s: a length of 0.5 starts at 1.5, a
// time of 0.5 lasts 1.5. A single value beyond the base is cut to 2 with a warning. When both are
// given they are kept as written, so 0.25 with 9 passes without a message.
TEST_P(base_fades, fade_values_of_a_two_second_base) {
  const fade_case& c = GetParam();
  ASSERT_EQ(parse(behavior_file(base(anim("two.qsa"), c.attributes))), qsb_parse_accepted)
      << log_text();
  EXPECT_TRUE(top()->fades);
  EXPECT_FLOAT_EQ(top()->values.fade_time, c.time);
  EXPECT_FLOAT_EQ(top()->values.fade_length, c.length);
  if (c.warning.empty()) {
    EXPECT_TRUE(host::log_lines().empty()) << log_text();
  } else {
    EXPECT_TRUE(logged(host::channel::warning, c.warning)) << log_text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    qsb_behavior, base_fades,
    ::testing::Values(
        fade_case{" fade_length=\"0.5\"", 1.5f, 0.5f, ""},
        fade_case{" fade_time=\"0.5\"", 0.5f, 1.5f, ""},
        fade_case{" fade_time=\"3\"", 2.0f, 0.0f, "fade out time set after base block end !"},
        fade_case{" fade_length=\"3\"", 0.0f, 2.0f,
                  "fade out length longer than base block length ! resizing length to 2.000000"},
        fade_case{" fade_time=\"0.25\" fade_length=\"9\"", 0.25f, 9.0f, ""}));

struct ramp_case {
  std::string name;
  // Holds the whole animation element, not only its attributes; the test puts it into the parallel
  // as it stands.
  std::string attributes;  // of an animation of two.qsa (2 s) or still.qsa (0 s)
  uint8_t flags;           // ramp bits of the reference
  float in, out, out_start;
  std::string error;
};

class ramps : public qsb_behavior_build, public ::testing::WithParamInterface<ramp_case> {};

// The element under test is the first child, so its reference is child 0 of the parallel; the
// plain two.qsa behind it is not examined.
TEST_P(ramps, ramp_times_in_the_parent_time) {
  const ramp_case& c = GetParam();
  ASSERT_EQ(
      parse(behavior_file(base("<parallel>" + c.attributes + anim("two.qsa") + "</parallel>"))),
      qsb_parse_accepted)
      << log_text();
  const qsb_anim_ref_t& ref = child(child(top(), 0), 0)->ref;
  // Masked to the ramp bits, so other flags of the reference do not disturb the comparison.
  EXPECT_EQ(ref.flags & (qsb_ref_ramp_in | qsb_ref_ramp_out | qsb_ref_ramp_query), c.flags);
  EXPECT_FLOAT_EQ(ref.ramp_in, c.in);
  EXPECT_FLOAT_EQ(ref.ramp_out, c.out);
  EXPECT_FLOAT_EQ(ref.ramp_out_start, c.out_start);
  if (!c.error.empty()) {
    EXPECT_TRUE(logged(host::channel::error, c.error)) << log_text();
  }
}

constexpr uint8_t both = qsb_ref_ramp_in | qsb_ref_ramp_out;

// Percentages are taken of the played length. 150% of 2 s is 3 s, which starts at 2 - 3 = -1 and
// stays so without a speed attribute; with speed 1.0 written out it is cut to 2 s from 0. At speed
// 2 the animation lasts 1 s, so 25% gives 0.25 s each way and the ramp out starts at 0.75. Zero
// and negative percentages become 10%, here 0.2 s from 1.8. An animation of no length gets no ramp
// bits.
INSTANTIATE_TEST_SUITE_P(
    qsb_behavior, ramps,
    ::testing::Values(
        ramp_case{"out_150_without_speed", anim("two.qsa", " ramp_out=\"150%\""), qsb_ref_ramp_out,
                  0.0f, 3.0f, -1.0f, ""},
        ramp_case{"out_150_with_speed_1", anim("two.qsa", " speed=\"1.0\" ramp_out=\"150%\""),
                  qsb_ref_ramp_out, 0.0f, 2.0f, 0.0f, ""},
        ramp_case{"both_at_speed_2", anim("two.qsa", " speed=\"2\" ramp=\"25%\""), both, 0.25f,
                  0.25f, 0.75f, ""},
        ramp_case{"event_ramps", anim("two.qsa", " ramp_in=\"50%\" ramp_type=\"EVENT\""),
                  qsb_ref_ramp_in | qsb_ref_ramp_query, 1.0f, 0.0f, 0.0f, ""},
        ramp_case{"zero_percent_becomes_10", anim("two.qsa", " ramp_in=\"0%\" ramp_out=\"-5%\""),
                  both, 0.2f, 0.2f, 1.8f, "invalid ramp_in length ! resetting to 10%"},
        ramp_case{"no_ramp_on_an_animation_of_no_length", anim("still.qsa", " ramp=\"50%\""), 0,
                  0.0f, 0.0f, 0.0f, ""}),
    [](const ::testing::TestParamInfo<ramp_case>& info) { return info.param.name; });

// four.qsa is the last block of the sequence, so it is the one to be held, at its last frame 39
// and with its weight of 0.5 carried over as the entry's value.
TEST_F(qsb_behavior_build, a_generated_freeze_holds_the_last_frame_of_what_ends_the_base) {
  const std::string features =
      "<features><feature name=\"door\" from=\"open\" to=\"closed\"/>"
      "</features><hold><generated_freeze/></hold>";
  const std::string code =
      base("<sequence>" + anim("two.qsa") + anim("four.qsa", " weight=\"0.5\"") + "</sequence>");
  ASSERT_EQ(parse(behavior_file(code, features)), qsb_parse_accepted) << log_text();
  EXPECT_TRUE(behavior.has_hold_set());
  EXPECT_TRUE(behavior.hold_not_explicit());
  ASSERT_EQ(instance.sets.size(), 1u);
  const fake_set& set = instance.sets[0];
  ASSERT_EQ(set.entries.size(), 1u);
  EXPECT_EQ(instance.animations[set.entries[0].animation].path, "/models/m/four.qsa");
  EXPECT_EQ(set.entries[0].frame, 39);
  EXPECT_TRUE(set.entries[0].value_set);
  EXPECT_FLOAT_EQ(set.entries[0].value, 0.5f);
  // The first four bytes are the count of 1, low byte first; the one feature then takes two bytes,
  // where the feature list of a compiled record takes three.
  EXPECT_EQ(set.conditions, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));

  // The same conditions find that set again unless the freeze is exact.
  qsb_behavior_t again(1), exact(2);
  // parse fills the current behaviour, so it has to be switched before each further parse.
  qsb_set_current_behavior(&again);
  ASSERT_EQ(parse(behavior_file(code, features)), qsb_parse_accepted) << log_text();
  // 0 is the index of the set made by the first parse; nothing was added for this one.
  EXPECT_EQ(again.hold_set(), 0);
  qsb_set_current_behavior(&exact);
  const std::string exact_features =
      "<features><feature name=\"door\" from=\"open\" "
      "to=\"closed\"/></features><hold><generated_freeze "
      "type=\"Exact\"/></hold>";
  ASSERT_EQ(parse(behavior_file(code, exact_features)), qsb_parse_accepted) << log_text();
  // An exact freeze skips the match and adds its own set, although the conditions are equal: index
  // 1, two sets in all.
  EXPECT_EQ(exact.hold_set(), 1);
  EXPECT_EQ(instance.sets.size(), 2u);
}

TEST_F(qsb_behavior_build, an_explicit_hold_keeps_its_entries_and_fails_without_any) {
  const std::string hold =
      "<features></features><hold><animation file=\"four.qsa\" "
      "frame=\"50%\"/><animation frame=\"12\" file=\"two.qsa\" "
      "weight=\"0.25\"/></hold>";
  ASSERT_EQ(parse(behavior_file(base(anim("two.qsa")), hold)), qsb_parse_accepted) << log_text();
  EXPECT_TRUE(behavior.has_hold_set());
  EXPECT_FALSE(behavior.hold_not_explicit());
  EXPECT_EQ(behavior.hold_entry_count(), 2);
  ASSERT_EQ(instance.sets.size(), 1u);
  EXPECT_EQ(instance.sets[0].entries[0].frame, 19);
  EXPECT_FALSE(instance.sets[0].entries[0].value_set);
  EXPECT_EQ(instance.sets[0].entries[1].frame, 12);
  EXPECT_FLOAT_EQ(instance.sets[0].entries[1].value, 0.25f);
  EXPECT_EQ(instance.sets[0].conditions, (std::vector<uint8_t>{0, 0, 0, 0}));

  // Both hold animations are missing, so the set would have no entry. The parse aborts, the
  // instance drops one set, and the behaviour is invalid with a compiled size of 0.
  qsb_behavior_t failed(1);
  qsb_set_current_behavior(&failed);
  const std::string missing =
      "<features></features><hold><animation file=\"none.qsa\" "
      "frame=\"1\"/><animation file=\"gone.qsa\" frame=\"1\"/></hold>";
  EXPECT_EQ(parse(behavior_file(base(anim("two.qsa")), missing)), qsb_parse_aborted);
  EXPECT_FALSE(failed.valid());
  EXPECT_FALSE(failed.has_hold_set());
  EXPECT_EQ(instance.dropped, 1);
  EXPECT_EQ(failed.compiled_size(), 0u);
}

// 256 is the first count above the limit, so this also guards against a limit that is off by one.
TEST_F(qsb_behavior_build, a_sequence_of_more_than_255_blocks_is_refused) {
  std::string blocks;
  for (int i = 0; i < 256; ++i) blocks += anim("one.qsa");
  EXPECT_EQ(parse(behavior_file(base("<sequence>" + blocks + "</sequence>"))), qsb_parse_aborted);
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> sequence of 256 blocks refused: a sequence holds at most 255"))
      << log_text();
}

// 3300 animations take 3300 x 20 = 66000 bytes, and the root, base and parallel add 24 + 12 + 12 =
// 48, which makes the 66048 of the message. A parallel is used because a sequence would already be
// refused for its number of blocks.
TEST_F(qsb_behavior_build, a_run_state_beyond_16_bits_is_refused) {
  std::string blocks;
  for (int i = 0; i < 3300; ++i) blocks += anim("one.qsa");  // 20 bytes of state each
  EXPECT_EQ(parse(behavior_file(base("<parallel>" + blocks + "</parallel>"))), qsb_parse_aborted);
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> behaviour refused: its run state of 66048 bytes exceeds 65535"))
      << log_text();
}

// Every pointer of a compiled node lies inside [begin, end).
void expect_inside(const qsb_code_node_t* node, const uint8_t* begin, const uint8_t* end) {
  // The end is exclusive: a pointer to the first byte behind the block counts as outside.
  auto inside = [&](const void* p) {
    return p >= static_cast<const void*>(begin) && p < static_cast<const void*>(end);
  };
  EXPECT_TRUE(inside(node));
  // Null stands for a node without an animation or event data and passes; what is set must lie in
  // the block.
  EXPECT_TRUE(!node->animation || inside(node->animation));
  EXPECT_TRUE(!node->event_data || inside(node->event_data));
  for (int32_t i = 0; i < node->child_count; ++i) expect_inside(node->children[i], begin, end);
}

struct size_case {
  std::string name;
  std::string file;
  size_t size;  // 0: not checked by hand
};

class compiled_sizes : public qsb_behavior_build,
                       public ::testing::WithParamInterface<size_case> {};

// Checks the block without knowing its content: nothing is written behind the announced size, the
// runner is its last part, and every node can be reached inside it.
TEST_P(compiled_sizes, the_size_is_the_bytes_compiled) {
  const size_case& c = GetParam();
  ASSERT_EQ(parse(c.file), qsb_parse_accepted) << log_text();
  const size_t size = behavior.compiled_size();
  EXPECT_TRUE(c.size == 0 || size == c.size) << size;
  ASSERT_EQ(size % 8, 0u);
  // 64-bit words give the block its 8-byte alignment, and the 8 extra words are 64 guard bytes of
  // 0xBE.
  std::vector<uint64_t> memory(size / 8 + 8, 0xBEBEBEBEBEBEBEBEull);
  uint8_t* begin = reinterpret_cast<uint8_t*>(memory.data());
  const int32_t runner_size = behavior.compile(begin);
  for (size_t i = size; i < memory.size() * 8; ++i) ASSERT_EQ(begin[i], 0xBE) << i;
  const qsb_behavior_rec_t* record = reinterpret_cast<qsb_behavior_rec_t*>(begin);
  EXPECT_EQ(record->runner_size, runner_size);
  const uint8_t* runner_end = reinterpret_cast<const uint8_t*>(record->runner) + runner_size;
  // The runner's own size is not rounded, but the block is: the 100 bytes of header_and_events end
  // in a part of 104.
  EXPECT_EQ(size_t(runner_end - begin + 7) & ~size_t(7), size);
  EXPECT_EQ(record->runner->ops, qsb_runner_ops());
  EXPECT_EQ(record->runner->flags, 1);
  const qsb_code_node_t* root = static_cast<const qsb_code_node_t*>(record->code_tree);
  // The root's state size includes the states of the nodes below it; for one animation that is 24
  // + 12 + 20 = 56, and with the 32-byte runner 88.
  EXPECT_EQ(runner_size, int32_t(sizeof(qsb_runner_t)) + root->state_size);
  expect_inside(root, begin, begin + size);
}

// The hand-worked totals are 392 and 528 bytes. A node takes 64 bytes plus 8 for each child
// pointer, an animation 32 more for its reference, and event data is rounded up to 8. every_block
// has no total, so only the general checks apply to it.
INSTANTIATE_TEST_SUITE_P(
    qsb_behavior, compiled_sizes,
    ::testing::Values(
        // Record 56 + features 4 (to 64); root 64 + 8, base 64 + 8, animation 64 + 32; runner
        // 32 + states 24 + 12 + 20.
        size_case{"one_animation", behavior_file(base(anim("one.qsa"))), 64 + 240 + 88},
        // Features 4 + 6 (to 12) and two attributes: 56 + 12 + 16 = 84, to 88. Events of 4 (a
        // sound index) and 9 bytes take 8 and 16. Runner 32 + 24 + 12 + 12 + 20, to 104.
        size_case{"header_and_events",
                  behavior_file(base("<parallel event=\"sound\" event_data=\"horn\">" +
                                     anim("one.qsa", " event=\"info\" event_data=\"ninebytes\"") +
                                     "</parallel>"),
                                "<features><feature name=\"door\" in=\"open\"/><feature "
                                "name=\"light\" from=\"off\" to=\"on\"/></features>",
                                "<attributes><attribute name=\"count\" value=\"2\"/><attribute "
                                "name=\"on\" value=\"false\"/></attributes>"),
                  88 + (72 + 72 + 80 + 112) + 104},
        size_case{"every_block",
                  behavior_file(base(
                      "<sequence><blend overlay=\"1s\">" + anim("two.qsa") +
                      "<animation file=\"four.qsa\">" + anim("one.qsa", " frame=\"2\"") +
                      "</animation></blend><normalize>" + anim("one.qsa") + anim("two.qsa") +
                      "</normalize></sequence><parallel probability=\"0.5\" time=\"1\">" +
                      anim("three.qsa", " event=\"question\" event_data=\"go?\"") + "</parallel>")),
                  0}),
    [](const ::testing::TestParamInfo<size_case>& info) { return info.param.name; });

TEST_F(qsb_behavior_build, the_record_carries_the_definition) {
  const std::string file =
      behavior_file(base(anim("two.qsa"), " fade_length=\"0.5\""),
                    "<features><feature name=\"light\" in=\"on\"/><feature name=\"door\" "
                    "from=\"open\" to=\"closed\"/></features><hold><generated_freeze/></hold>",
                    "<attributes><attribute name=\"speed\" value=\"2\"/></attributes>");
  ASSERT_EQ(parse(file), qsb_parse_accepted) << log_text();
  // The size is a multiple of 8, so the division loses nothing.
  std::vector<uint64_t> memory(behavior.compiled_size() / 8, 0);
  behavior.compile(memory.data());
  const qsb_behavior_rec_t* record = reinterpret_cast<qsb_behavior_rec_t*>(memory.data());
  EXPECT_EQ(record->process, 0);
  EXPECT_EQ(record->flags, 0x2 | 0x4);
  EXPECT_EQ(record->hold_set, 0);
  EXPECT_FLOAT_EQ(record->base_length, 2.0f);
  EXPECT_EQ(record->runner->behavior, 0);
  const uint8_t* features = qsb_behavior_features(record);
  // The count 2 in four bytes, then feature, from and to: door 0,0,1 comes before light 1,1,1
  // although the file names light first. Two zeros pad the 10 bytes to 12.
  EXPECT_EQ(std::vector<uint8_t>(features, features + 12),
            (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}));
  ASSERT_EQ(record->attribute_count, 1);
  float value;
  // An attribute's value starts four bytes into its entry and is copied out as a float.
  std::memcpy(&value, static_cast<const uint8_t*>(record->attributes) + 4, 4);
  EXPECT_EQ(value, 2.0f);
  // The code tree starts with a root node above the base, so the base is its first child.
  const qsb_code_node_t* base_node =
      static_cast<const qsb_code_node_t*>(record->code_tree)->children[0];
  EXPECT_EQ(base_node->flags, qsb_code_fades);
  // A fading base uses the general fields for its fade: trigger holds the start, 2 - 0.5 = 1.5 s,
  // and probability holds the fade length of 0.5 s, not a chance.
  EXPECT_FLOAT_EQ(base_node->trigger, 1.5f);
  EXPECT_FLOAT_EQ(base_node->probability, 0.5f);
}

}  // namespace
}  // namespace qsb_test
