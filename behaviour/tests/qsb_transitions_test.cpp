// Transitions files through a loading layer instance: the matrix settings, single and compound
// transitions with their actions, the compound store's order, the parser's messages, and the
// written block.
#include <cstring>
#include <string>
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "qsb_model_fixture.h"

namespace qsb_test {
namespace {

std::string play(const std::string& file = "idle.xml") {
  return "<play_behavior file=\"" + file + "\"/>";
}
// The action goes in as ready markup, so play() and blend() both fit, and a test can join several
// transitions into one feature section.
std::string single(const std::string& from, const std::string& to, const std::string& action) {
  return "<transition from=\"" + from + "\" to=\"" + to + "\">" + action + "</transition>";
}
// A compound transition over features given as (name, from, to) with "in" when from == to.
std::string compound(const std::vector<std::vector<std::string>>& features,
                     const std::string& action = play()) {
  // Each inner list needs all three strings, since f[1] and f[2] are compared before either form
  // is written.
  std::string out = "<transition><features>";
  for (const auto& f : features)
    out += f[1] == f[2]
               ? "<feature name=\"" + f[0] + "\" in=\"" + f[1] + "\"/>"
               : "<feature name=\"" + f[0] + "\" from=\"" + f[1] + "\" to=\"" + f[2] + "\"/>";
  return out + "</features>" + action + "</transition>";
}
std::string blend(const std::string& overlay, const std::string& from, const std::string& to) {
  return "<blend overlay=\"" + overlay + "\"><from><animation file=\"" + from +
         "\"/></from><to><animation file=\"" + to + "\"/></to></blend>";
}

// Fixture that builds the transitions as part of a whole model load, so names of features, states,
// animations and behaviours resolve against a real layer instance. Tests name features by index:
// door is 0, light is 1, and f2 to f7 are 2 to 7. States count from 0 in the same way: open, off
// and a are 0, while closed, on and b are 1.
class qsb_transitions : public qsb_models {
 protected:
  // Loads the model with the given transitions file; answers the layer's builder.
  qsb_transitions_t& load(const std::string& text) {
    // Both files have to be in place before read_info, because the layer file names tr.xml and the
    // transitions are built during that load.
    files["tr.xml"] = text;
    files["t.layer.xml"] = model_layer("base", "tr.xml", more_features());
    EXPECT_TRUE(read_info(info)) << log_text();
    return info.layer(0)->transitions();
  }
  qsb_layer_instance_t& instance() { return *info.layer(0); }

  // Writes the block and answers its memory. Words of 8 bytes keep the pointers inside the block
  // aligned. The buffer has one word more than the size needs, and all of it starts as a fill
  // pattern: for a size of 256 that makes 33 words, and the last one must still hold the pattern
  // afterwards.
  std::vector<uint64_t> written(qsb_transitions_t& t) {
    std::vector<uint64_t> memory(t.get_size() / 8 + 1, 0xABABABABABABABABull);
    EXPECT_EQ(t.write_block(memory.data()), t.get_size());
    EXPECT_EQ(memory.back(), 0xABABABABABABABABull) << "written past its size";
    return memory;
  }
};

TEST_F(qsb_transitions, empty_sections_write_the_computed_size_and_no_tables) {
  qsb_transitions_t& t = load(transitions_file(""));
  EXPECT_FALSE(t.tables_ready());
  const size_t features = 8;
  // With 8 features this is 32 + 128 + 96 = 256 bytes. The 96 bytes of settings are already a
  // multiple of 8, so the rounding adds nothing here.
  EXPECT_EQ(t.get_size(), 32 + 16 * features + ((12 * features + 7) & ~size_t(7)));
  std::vector<uint64_t> memory = written(t);
  auto* block = reinterpret_cast<qsb_transitions_block_t*>(memory.data());
  // The buffer was filled with a non-zero pattern, so the nulls and zeros below show that
  // write_block stores them itself and does not rely on cleared memory.
  for (size_t f = 0; f < features; ++f) {
    EXPECT_EQ(qsb_transition_cells(block)[f], nullptr);
    EXPECT_EQ(block->state_animations[f], nullptr);
  }
  const std::vector<uint8_t> zeros(12 * features, 0);
  EXPECT_EQ(std::memcmp(block->settings, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(block->compound->group_count, 0);
}

TEST_F(qsb_transitions, a_matrix_sets_priority_overlay_stretch_and_state_animations) {
  qsb_transitions_t& t = load(transitions_file(
      "<feature name=\"door\"><matrix overlay=\"50%\" no_stretch=\"true\">"
      "<state name=\"closed\" file=\"bb.xml\"/></matrix></feature>"
      "<feature name=\"light\"><matrix animation_priority=\"7\"><state name=\"on\" file=\"a.xml\"/>"
      "</matrix></feature>"));
  const qsb_transition_settings_t door = t.settings(0);
  // The door's matrix gives no animation_priority, so 1 is the default that comes with a matrix. A
  // feature without one stays at 0, as the check on feature 2 below shows.
  EXPECT_EQ(door.priority, 1);
  EXPECT_FLOAT_EQ(door.overlay, 0.5f);
  // The flags record which attributes were given. The light has a matrix too but sets neither
  // overlay nor no_stretch, so its flags stay 0.
  EXPECT_EQ(door.flags, qsb_setting_overlay | qsb_setting_no_stretch);
  const qsb_transition_settings_t light = t.settings(1);
  EXPECT_EQ(light.priority, 7);
  EXPECT_EQ(light.flags, 0);
  // The arguments are feature and state. The flag tells whether a state has an animation; the id
  // cannot, because 0 is a valid id, as the light's "on" state shows further down.
  EXPECT_EQ(t.state_animation(0, 0).flags, 0);
  EXPECT_EQ(t.state_animation(0, 1).flags, 1);
  EXPECT_EQ(t.state_animation(1, 1).flags, 1);
  // Animation ids follow the instance's load order: a.xml came first with the behaviours.
  EXPECT_EQ(t.state_animation(0, 1).animation, 1);
  EXPECT_EQ(t.state_animation(1, 1).animation, 0);
  // Features without a matrix keep zeroed settings in the written block.
  std::vector<uint64_t> memory = written(t);
  auto* block = reinterpret_cast<qsb_transitions_block_t*>(memory.data());
  EXPECT_EQ(block->settings[2].priority, 0);
  EXPECT_EQ(block->settings[1].priority, 7);
  EXPECT_EQ(block->state_animations[0][1].animation, 1);
}

TEST_F(qsb_transitions, single_transitions_fill_their_cells_and_keep_the_first) {
  // Four transitions for the door: one that is stored, a second one for the same cell, one from a
  // state to itself, and one to a state the door lacks. Two actions remain.
  qsb_transitions_t& t = load(transitions_file(
      "<feature name=\"door\">" + single("open", "closed", play("wave.xml")) +
      single("open", "closed", play("idle.xml")) + single("closed", "closed", play()) +
      single("open", "ajar", play()) + "</feature>"));
  EXPECT_TRUE(logged(host::channel::error, "item already present !")) << log_text();
  EXPECT_TRUE(logged(host::channel::error,
                     "end state (ajar) not found in current layer for feature (door)"));
  // The arguments are feature, from state and to state, so this is the door going from open to
  // closed.
  const qsb_action_t* open_closed = t.cell(0, 0, 1);
  ASSERT_NE(open_closed, nullptr);
  EXPECT_EQ(open_closed->kind, qsb_action_single);
  EXPECT_EQ(open_closed->behavior, 1);  // wave.xml, the first
  // An action that plays a behaviour file carries no length of its own; blend actions do, as the
  // blend test below checks.
  EXPECT_EQ(open_closed->length, 0.0f);
  // A transition from closed to closed is accepted and fills a cell on the diagonal.
  EXPECT_NE(t.cell(0, 1, 1), nullptr);
  EXPECT_EQ(t.cell(0, 0, 0), nullptr);
  EXPECT_EQ(t.cell(0, 1, 0), nullptr);

  std::vector<uint64_t> memory = written(t);
  auto* block = reinterpret_cast<qsb_transitions_block_t*>(memory.data());
  // The written cells lie in one flat row, from state times state count plus to state: open to
  // closed is 0 * 2 + 1 = 1.
  qsb_action_t** cells = qsb_transition_cells(block)[0];
  ASSERT_NE(cells[1], nullptr);
  EXPECT_EQ(cells[1]->behavior, 1);
  EXPECT_EQ(cells[0], nullptr);
  // The light's table starts right behind the door's data: 2 x 2 cells of 8 bytes, then two
  // actions of 12 bytes, 32 + 24 = 56 bytes in all. The two rejected transitions take no space,
  // and the light has a table although the file does not mention it.
  EXPECT_EQ(qsb_transition_cells(block)[1],
            reinterpret_cast<qsb_action_t**>(reinterpret_cast<uint8_t*>(cells) + 4 * 8 + 2 * 12));
}

TEST_F(qsb_transitions, an_unknown_first_feature_is_ignored_and_the_tables_start_later) {
  qsb_transitions_t& t = load(transitions_file(
      "<feature name=\"window\"><matrix><state name=\"open\" file=\"a.xml\"/></matrix>" +
      single("open", "closed", play()) + "</feature>"));
  EXPECT_TRUE(logged(host::channel::warning, "feature not found in current layer (window)"));
  EXPECT_TRUE(logged(host::channel::warning,
                     "ignoring single transition from (open) to (closed) - bad feature"));
  EXPECT_TRUE(logged(host::channel::warning, "ignoring transition behavior action (idle.xml)"));
  // Everything in this file belonged to the unknown feature, so nothing caused the tables to be
  // made.
  EXPECT_FALSE(t.tables_ready());

  host::log_clear();
  // A separate info loads the changed file, while the fixture's own info keeps the result of the
  // first load.
  qsb_info_t second{"/models/t/t.info.xml"};
  files["tr.xml"] = transitions_file(
      "<feature name=\"window\">" + single("open", "closed", play()) +
      "</feature><feature name=\"light\">" + single("off", "on", play()) + "</feature>");
  ASSERT_TRUE(read_info(second));
  qsb_transitions_t& later = second.layer(0)->transitions();
  // The unknown feature again comes first, but the light after it is known. Its section makes the
  // tables, and its transition from off to on lands in cell (1, 0, 1).
  EXPECT_TRUE(later.tables_ready());
  EXPECT_NE(later.cell(1, 0, 1), nullptr);
  second.release_model();
}

// Six transitions go in and four entries come out. The one over f3 alone is refused, and the last
// one repeats the second with its features in another order.
TEST_F(qsb_transitions, compound_transitions_store_sorted_sets_and_descending_entries) {
  qsb_transitions_t& t = load(transitions_file(
      "", compound({{"f5", "a", "b"}, {"f2", "b", "b"}, {"f7", "a", "a"}}) +
              compound({{"f7", "b", "a"}, {"f2", "a", "b"}, {"f5", "b", "b"}}, play("wave.xml")) +
              compound({{"door", "open", "closed"}, {"light", "off", "on"}}) +
              compound({{"light", "on", "on"}, {"door", "closed", "closed"}}) +
              compound({{"f3", "a", "b"}}) +
              compound({{"f2", "a", "b"}, {"f5", "b", "b"}, {"f7", "b", "a"}})));
  EXPECT_TRUE(
      logged(host::channel::error, "compound transition has to contain two and more features !"));
  const auto& groups = t.compound();
  ASSERT_EQ(groups.size(), 2u);  // k = 2 and k = 3
  ASSERT_EQ(groups[0].size(), 1u);
  EXPECT_EQ(groups[0][0].features, (std::vector<uint8_t>{0, 1}));
  // Entries descending by their state pairs: (1,1, 1,1) before (0,1, 0,1).
  ASSERT_EQ(groups[0][0].entries.size(), 2u);
  EXPECT_EQ(groups[0][0].entries[0].pairs, (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(groups[0][0].entries[1].pairs, (std::vector<uint8_t>{0, 1, 0, 1}));

  // Features 5, 2, 7 are one set of group 1 in the order 2, 5, 7; the third transition over
  // them repeats the second's states and is dropped without a message.
  ASSERT_EQ(groups[1].size(), 1u);
  const qsb_transitions_t::feature_set_t& set = groups[1][0];
  EXPECT_EQ(set.features, (std::vector<uint8_t>{2, 5, 7}));
  ASSERT_EQ(set.entries.size(), 2u);
  // The pairs follow the sorted features, not the order in the file. The first transition gives f2
  // b to b, f5 a to b and f7 a to a, hence 1,1, 0,1, 0,0. It precedes the second because its first
  // byte, 1, is greater than 0.
  EXPECT_EQ(set.entries[0].pairs, (std::vector<uint8_t>{1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(set.entries[1].pairs, (std::vector<uint8_t>{0, 1, 1, 1, 1, 0}));
  // Each triple is feature, from state, to state, again sorted by feature.
  const uint8_t triples[] = {2, 1, 1, 5, 0, 1, 7, 0, 0};
  EXPECT_EQ(t.action_feature_count(set.entries[0].action), 3);
  EXPECT_EQ(std::memcmp(t.action_triples(set.entries[0].action), triples, 9), 0);
  // The entry holds a handle that t.action() resolves. Behaviour 1 is wave.xml from the second
  // transition; the dropped repeat asked for idle.xml, so this also shows that the earlier one
  // stays.
  EXPECT_EQ(t.action(set.entries[1].action)->behavior, 1);

  // The written section holds the same order.
  std::vector<uint64_t> memory = written(t);
  auto* block = reinterpret_cast<qsb_transitions_block_t*>(memory.data());
  ASSERT_EQ(block->compound->group_count, 2);
  qsb_compound_group_t* group = qsb_compound_groups(block->compound)[1];
  ASSERT_EQ(group->set_count, 1);
  qsb_feature_set_t* written_set = qsb_group_sets(group)[0];
  // An entry is an 8-byte action pointer followed by two bytes per feature: 8 + 6 = 14, rounded up
  // to 16 so that the pointer of the next entry is aligned.
  EXPECT_EQ(written_set->stride, 16);
  EXPECT_EQ(written_set->entry_count, 2);
  EXPECT_EQ(std::memcmp(qsb_set_features(written_set), "\x02\x05\x07", 3), 0);
  uint8_t* second_entry = written_set->entries + written_set->stride;
  // The expected bytes contain zeros, so the length is given explicitly; a string comparison would
  // stop at the first byte.
  EXPECT_EQ(std::memcmp(second_entry + 8, "\x00\x01\x01\x01\x01\x00", 6), 0);
  const auto* action = *reinterpret_cast<qsb_action_t**>(second_entry);
  EXPECT_EQ(action->kind, qsb_action_compound);
  EXPECT_EQ(action->behavior, 1);
}

TEST_F(qsb_transitions, a_five_feature_compound_keeps_its_five_triples) {
  qsb_transitions_t& t = load(transitions_file("", compound({{"f6", "a", "b"},
                                                             {"f4", "b", "a"},
                                                             {"door", "open", "open"},
                                                             {"f3", "a", "a"},
                                                             {"light", "on", "off"}})));
  ASSERT_EQ(t.compound().size(), 4u);  // groups for k = 2 to 5, the first three empty
  const auto& entry = t.compound()[3].at(0).entries.at(0);
  ASSERT_EQ(t.action_feature_count(entry.action), 5);
  // Triples of feature, from, to, sorted by feature: door open to open, light on to off, f3 a to
  // a, f4 b to a, f6 a to b.
  const uint8_t triples[] = {0, 0, 0, 1, 1, 0, 3, 0, 0, 4, 1, 0, 6, 0, 1};
  EXPECT_EQ(std::memcmp(t.action_triples(entry.action), triples, sizeof triples), 0);
  // 3 x 5 + 20 bytes, rounded up to 4, in the written block.
  std::vector<uint64_t> memory = written(t);
  auto* block = reinterpret_cast<qsb_transitions_block_t*>(memory.data());
  qsb_compound_group_t** groups = qsb_compound_groups(block->compound);
  // Empty groups are written too, so a group's index stays its feature count minus 2, and five
  // features are found at index 3.
  EXPECT_EQ(groups[0]->set_count, 0);
  qsb_feature_set_t* set = qsb_group_sets(groups[3])[0];
  const auto* action = *reinterpret_cast<const uint8_t**>(set->entries);
  int32_t count;
  // The feature count follows the first 12 bytes of the action, and the triples start at byte 16.
  // The copy reads the integer without casting the byte pointer.
  std::memcpy(&count, action + 12, 4);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::memcmp(action + 16, triples, sizeof triples), 0);
}

TEST_F(qsb_transitions, a_blend_action_lasts_as_long_as_its_generated_behaviour) {
  // Three blends of a 1 s and a 2 s animation, whose overlays are a share, a fraction of a second
  // and a whole second.
  qsb_transitions_t& t = load(transitions_file(
      "<feature name=\"door\">" + single("open", "closed", blend("50%", "a.xml", "bb.xml")) +
          single("closed", "open", blend("0.25", "bb.xml", "a.xml")) + "</feature>",
      compound({{"door", "open", "closed"}, {"light", "off", "off"}},
               blend("1", "a.xml", "bb.xml"))));
  const qsb_action_t* percent = t.cell(0, 0, 1);
  ASSERT_NE(percent, nullptr) << log_text();
  qsb_behavior_t* generated = instance().behavior(percent->behavior);
  ASSERT_NE(generated, nullptr);
  EXPECT_TRUE(generated->created_without_file());
  // 1 s and 2 s overlapping by half the shorter one.
  EXPECT_FLOAT_EQ(generated->base_length(), 2.5f);
  EXPECT_FLOAT_EQ(percent->length, 2.5f);
  const qsb_action_t* seconds = t.cell(0, 1, 0);
  ASSERT_NE(seconds, nullptr);
  // Without a percent sign the overlay is in seconds: 1 + 2 - 0.25 = 2.75. The compound blend
  // below overlaps by 1 s and lasts 2.
  EXPECT_FLOAT_EQ(seconds->length, 2.75f);
  EXPECT_FLOAT_EQ(seconds->length, instance().behavior(seconds->behavior)->base_length());
  const auto& entry = t.compound().at(0).at(0).entries.at(0);
  EXPECT_FLOAT_EQ(t.action(entry.action)->length, 2.0f);
  // Each of the three blends added a behaviour of its own to the two that the layer already had.
  EXPECT_EQ(instance().behavior_count(), 5);
  // Parsing a behaviour works on a current one that is set around it. Null here shows that
  // generating the blends left none set.
  EXPECT_EQ(qsb_current_behavior(), nullptr);
}

// Messages of the parser and the builder, one file each.
TEST_F(qsb_transitions, bad_files_give_their_messages) {
  struct case_t {
    std::string text;
    host::channel channel;
    std::string message;
  } cases[] = {
      {transitions_file("",
                        "<transition ><features><feature name=\"door\" in=\"open\"/>"
                        "<feature name=\"light\" in=\"on\"/></features>" +
                            play() + "</transition>"),
       host::channel::message, "\\r[qsb_transitions_parse] invalid data file"},
      {quill("<transitions version=\"1.1\"><simple></simple><compound></compound>"
             "</transitions>"),
       host::channel::message, "\\r[qsb_transitions_parse] invalid transition file version"},
      {transitions_file("<feature name=\"door\"><transition from=\"open\" to=\"closed\"><blend "
                        "overlay=\"1\"><from><animation speed=\"2\"/></from><to><animation "
                        "file=\"a.xml\"/></to></blend></transition></feature>"),
       host::channel::message, "\\r[qsb_transitions_parse] you have to enter animation filename !"},
      {transitions_file("<feature name=\"door\"><matrix><state name=\"ajar\" file=\"a.xml\"/>"
                        "</matrix></feature>"),
       host::channel::error, "invalid single transition matrix state (ajar)"},
      {transitions_file("", compound({{"door", "open", "closed"}, {"light", "off", "dim"}})),
       host::channel::warning, "state (dim) not found in current layer feature (light)"},
      {transitions_file("", compound({{"door", "open", "closed"}, {"lamp", "off", "on"}})),
       host::channel::warning, "feature (lamp) not found in current layer"},
  };
  for (const case_t& c : cases) {
    // Without this, a message logged by an earlier case could satisfy the check of a later one.
    host::log_clear();
    qsb_info_t each{"/models/t/t.info.xml"};
    files["tr.xml"] = c.text;
    files["t.layer.xml"] = model_layer("base", "tr.xml", more_features());
    // A transitions file that fails leaves the instance loaded.
    ASSERT_TRUE(read_info(each)) << c.message;
    EXPECT_TRUE(logged(c.channel, c.message)) << c.message << "\n" << log_text();
    // One bad feature or state drops the whole compound transition; the valid door in the last two
    // cases is not kept on its own.
    EXPECT_TRUE(each.layer(0)->transitions().compound().empty()) << c.message;
    each.release_model();
  }
}

}  // namespace
}  // namespace qsb_test
