// Layer instances: loading a layer's files through the host's cache, behaviours and animations by
// path, hold frames, animation sets, and the written block with its relocation.
#include <cstring>
#include <string>
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "qsb_model_fixture.h"

namespace qsb_test {
namespace {

// Loads a layer through an info file and inspects the resulting instance, either as a live object
// or as the flat block written from it. Tests first replace entries of the `files` table, then
// call load, since the files are read at that point. The block tests look at counts, pointers and
// condition bytes; moved_copy adds a move to another address, so that pointers left unrelocated
// show up. The last test covers layers whose loading fails.
class qsb_instances : public qsb_models {
 protected:
  // The instance belongs to `info`; the reference is to its first layer.
  qsb_layer_instance_t& load() {
    EXPECT_TRUE(read_info(info)) << log_text();
    return *info.layer(0);
  }
  // The instance written, copied elsewhere and relocated there.
  qsb_instance_block_t* moved_copy(qsb_layer_instance_t& instance) {
    // Whole 64-bit words keep the buffer aligned for the pointers in the block. The size must be a
    // multiple of 8, which the comparison with write_block's result confirms.
    first.assign(instance.get_size() / 8, 0);
    second.assign(first.size(), 0);
    EXPECT_EQ(instance.write_block(first.data()), first.size() * 8);
    std::memcpy(second.data(), first.data(), first.size() * 8);
    auto* block = reinterpret_cast<qsb_instance_block_t*>(second.data());
    // The relocation takes the distance in bytes from the old start to the new one, hence the byte
    // pointers.
    qsb_instance_block_relocate(block, reinterpret_cast<uint8_t*>(second.data()) -
                                           reinterpret_cast<uint8_t*>(first.data()));
    // Without this, a pointer that was not adjusted would still read good data from the first
    // buffer and the test would pass.
    std::memset(first.data(), 0xEE, first.size() * 8);  // nothing may still point here
    return block;
  }

  // Members, not locals, because the block returned by moved_copy lives in `second`; another call
  // replaces it.
  std::vector<uint64_t> first, second;
};

TEST_F(qsb_instances, a_behaviour_listed_twice_loads_once) {
  files["b.xml"] = behaviors_list(
      "<behavior file=\"wave.xml\"/><behavior file=\"idle.xml\"/><behavior file=\"wave.xml\"/>");
  qsb_layer_instance_t& instance = load();
  EXPECT_TRUE(logged(host::channel::warning, "<qsb> duplicated behavior load (/models/t/wave.xml)"))
      << log_text();
  EXPECT_EQ(instance.behavior_count(), 2);
  int32_t index = -1;
  // A relative name and a full path both find a behaviour. The repeated entry did not shift the
  // numbering: wave.xml keeps 0 and idle.xml has 1.
  ASSERT_TRUE(instance.find_behavior("wave.xml", &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(instance.find_behavior("/models/t/idle.xml", &index));
  EXPECT_EQ(index, 1);
}

TEST_F(qsb_instances, hold_frames_follow_the_animation_frames) {
  files["idle.xml"] = behavior_code(
      "<base><animation file=\"a.xml\"/></base>", "",
      "<hold><animation file=\"a.xml\" frame=\"150%\"/><animation file=\"a.xml\" frame=\"50%\"/>"
      "<animation file=\"a.xml\" frame=\"0%\"/><animation file=\"a.xml\" frame=\"12\"/>"
      "<animation file=\"bb.xml\" frame=\"3\" weight=\"0.5\"/></hold>");
  qsb_layer_instance_t& instance = load();
  EXPECT_TRUE(logged(host::channel::warning,
                     "<qsb> hold frame bigger than animation frames (12) - setting to (9)"))
      << log_text();
  ASSERT_EQ(instance.set_count(), 1);
  const auto& entries = instance.set(0).entries;
  ASSERT_EQ(entries.size(), 5u);
  // With 10 frames: 150% is limited to the last frame, 9; 50% gives 5 - 1 = 4; 0% would give -1
  // and becomes 0; the plain 12 is cut to 9 with the warning above; 3 stays.
  const int32_t frames[] = {9, 4, 0, 9, 3};
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].frame, frames[i]) << i;
  // a.xml was loaded first and has id 0, so bb.xml has id 1.
  EXPECT_EQ(entries[4].animation, 1);
  // Only the entry with a weight carries the value flag; the first entry, without one, has flags
  // 0.
  EXPECT_EQ(entries[4].flags, qsb_set_entry_value);
  EXPECT_FLOAT_EQ(entries[4].value, 0.5f);
  EXPECT_EQ(entries[0].flags, 0);
  EXPECT_TRUE(instance.behavior(0)->has_hold_set());
}

TEST_F(qsb_instances, generated_freezes_share_sets_by_their_conditions_in_order) {
  const std::string features =
      "<feature name=\"door\" from=\"open\" to=\"closed\"/><feature name=\"light\" in=\"on\"/>";
  files["idle.xml"] = behavior_code("<base><animation file=\"a.xml\"/></base>", features,
                                    "<hold><generated_freeze/></hold>");
  // The base animation differs from the other behaviour's, so sharing must come from the equal
  // conditions.
  files["wave.xml"] = behavior_code("<base><animation file=\"bb.xml\"/></base>", features,
                                    "<hold><generated_freeze/></hold>");
  qsb_layer_instance_t& instance = load();
  // The second behaviour finds the first one's set by its (feature, end state) conditions.
  ASSERT_EQ(instance.set_count(), 1) << log_text();
  EXPECT_EQ(instance.behavior(1)->hold_set(), 0);
  int32_t number = -1;
  // A count of 2, then three bytes per feature. The 9 in the middle of each triple is no state of
  // these features, which shows that the byte is ignored.
  const uint8_t same[] = {2, 0, 0, 0, 0, 9, 1, 1, 9, 1};
  EXPECT_TRUE(instance.find_animation_set(same, &number));
  EXPECT_EQ(number, 0);
  // The same two features swapped: the match goes by position, so no set is found.
  const uint8_t reordered[] = {2, 0, 0, 0, 1, 9, 1, 0, 9, 1};
  EXPECT_FALSE(instance.find_animation_set(reordered, &number));
  EXPECT_FALSE(instance.find_animation_set(nullptr, &number));
}

TEST_F(qsb_instances, a_block_without_sets_keeps_a_null_set_word_after_relocation) {
  qsb_layer_instance_t& instance = load();
  ASSERT_EQ(instance.set_count(), 0);
  qsb_instance_block_t* block = moved_copy(instance);
  // Null has to stay null: adding the move distance to it would produce an address that looks
  // valid.
  EXPECT_EQ(block->sets, nullptr);
  EXPECT_EQ(block->set_count, 0);
  EXPECT_STREQ(block->path, "/models/t/t.layer.xml");
  ASSERT_EQ(block->behavior_count, 2);
  // Follows two relocated pointers in a row, the behaviour's and its runner's, and ends at the
  // behaviour's own index.
  EXPECT_EQ(block->behaviors[1]->runner->behavior, 1);
  EXPECT_EQ(block->state_counts[0], 2);
  const auto* entry = static_cast<const qsb_anim_entry_t*>(qsb_instance_animations(block)[0]);
  EXPECT_EQ(entry->frames, 10);
  EXPECT_EQ(entry->feature_count, 1);
  // The transitions file was found beside the info file.
  ASSERT_NE(block->transitions, nullptr);
  EXPECT_NE(block->transitions->settings, nullptr);
  EXPECT_FALSE(logged(host::channel::error, "<qsb> cannot find transitions file (tr.xml)"));
}

// A set whose entries' animations need more condition pairs than four per entry gets the bytes
// of its real pairs; written into memory of exactly the computed size.
TEST_F(qsb_instances, a_set_takes_the_bytes_of_all_its_condition_pairs) {
  // Replaces the default layer with one that has enough features for six condition pairs on a
  // single animation.
  files["t.layer.xml"] = model_layer("base", "tr.xml", more_features());
  files["many.xml"] = animation_file("a.qsa",
                                     "<feature name=\"f7\" in=\"b\"/><feature name=\"f3\" "
                                     "in=\"a\"/><feature name=\"f5\" in=\"b\"/>"
                                     "<feature name=\"f2\" in=\"a\"/><feature name=\"f6\" "
                                     "in=\"b\"/><feature name=\"f4\" in=\"a\"/>");
  files["idle.xml"] = behavior_code("<base><animation file=\"a.xml\"/></base>", "",
                                    "<hold><animation file=\"many.xml\" frame=\"1\"/></hold>");
  qsb_layer_instance_t& instance = load();
  ASSERT_EQ(instance.set_count(), 1);
  const size_t size = instance.get_size();
  // No spare bytes, so a size computed for four pairs would be too small: six pairs need 4 + 12 =
  // 16 bytes, four only 4 + 8 = 12.
  std::vector<uint8_t> exact(size);
  ASSERT_EQ(instance.write_block(exact.data()), size);
  auto* block = reinterpret_cast<qsb_instance_block_t*>(exact.data());
  qsb_anim_set_t* set = block->sets[0];
  ASSERT_EQ(set->entry_count, 1);
  int32_t count;
  std::memcpy(&count, set->conditions, 4);
  ASSERT_EQ(count, 6);
  // The file names the features in the order 7, 3, 5, 2, 6, 4, but the pairs are written by rising
  // feature number. State "a" is 0 and "b" is 1.
  const uint8_t pairs[] = {2, 0, 3, 0, 4, 0, 5, 1, 6, 1, 7, 1};
  EXPECT_EQ(std::memcmp(set->conditions + 4, pairs, sizeof pairs), 0);
  // The end of the last pair must still lie inside the block.
  EXPECT_LE(set->conditions + 4 + sizeof pairs, exact.data() + size);
}

TEST_F(qsb_instances, layers_that_cannot_be_had_fail_the_instance) {
  struct case_t {
    std::string layer_file;
    std::string message;
  } cases[] = {
      {"missing.layer.xml", "cannot find naming file (/models/t/missing.layer.xml)"},
      {"t.lay", "cannot load layer file (/models/t/t.lay)"},
      {"t.def", "cannot load layer file (/models/t/t.def)"},
  };
  for (const case_t& c : cases) {
    host::log_clear();
    // A new info object for each case, so the layer count checked below cannot come from an
    // earlier one.
    qsb_info_t each{"/models/t/t.info.xml"};
    files["t.info.xml"] = info_file("<layer file=\"" + c.layer_file + "\"/>",
                                    "<look name=\"day\"><shader file=\"a.shd\"/></look>");
    EXPECT_FALSE(read_info(each)) << c.layer_file;
    EXPECT_TRUE(logged(host::channel::error, c.message)) << log_text();
    // A layer that fails to load is not kept, and the whole info read fails with it.
    EXPECT_EQ(each.layer_count(), 0);
  }
}

}  // namespace
}  // namespace qsb_test
