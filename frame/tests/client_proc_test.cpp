// The client process's draw lists, draw profile, lights and fogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/light.h"
#include "frame/client_proc.h"
#include "host/engine/cvar.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/host_tmr.h"
#include "host/tests/ents_probe.h"

namespace {

// Shared by all drawers, because the registry creates them and a test cannot hand each one a list.
// The fixture empties it before each test.
std::vector<std::string>& draws() {
  static std::vector<std::string> list;
  return list;
}

// An entity that records its pre-draw and draw calls and lets the host clock run `cost`
// microseconds in each.
class drawer_e : public entity_t {
 public:
  // Script fields form a chain in which each definition names the next: tag, then cost, then the
  // table of entity_t. A new field has to be linked in and the head of the chain returned, or
  // scripts could not set it.
  const evalue_def_t* get_evalue_root() override {
    static const evalue_def_t cost_d = evd<&drawer_e::cost>("cost", &entity_t::evalue_table);
    static const evalue_def_t tag_d = evd<&drawer_e::tag>("tag", &cost_d);
    return &tag_d;
  }
  void pre_draw() override { run("pre "); }
  void draw() override { run("draw "); }

  // Holds 15 characters and the terminator.
  char tag[16] = "?";
  int32_t cost = 0;

 private:
  // Notes the call, then moves the host clock by the cost. Draw times therefore come from the
  // script and not from the speed of the machine, which lets the profile tests compare exact
  // texts.
  void run(const char* what) {
    draws().push_back(what + std::string(tag));
    host::tmr_advance_usec(static_cast<uint64_t>(cost));
  }
};

// Sets the flags in the constructor, because the process sorts an entity into its draw lists when
// it is inserted and later changes do not move it.
template <uint8_t Flags>
class drawer_flags_e : public drawer_e {
 public:
  drawer_flags_e() { draw_flags = Flags; }
};

// The four classes cover the combinations of the two flags. Each record's size must be that of the
// class its create function builds.
const entity_reg_t drawer_regs[] = {
    {"test.draw", 0, sizeof(drawer_flags_e<entity_draw>),
     probe::create<drawer_flags_e<entity_draw>>, probe::destroy, 0, nullptr, nullptr},
    {"test.pre", 0, sizeof(drawer_flags_e<entity_pre_draw>),
     probe::create<drawer_flags_e<entity_pre_draw>>, probe::destroy, 0, nullptr, nullptr},
    {"test.both", 0, sizeof(drawer_flags_e<entity_draw | entity_pre_draw>),
     probe::create<drawer_flags_e<entity_draw | entity_pre_draw>>, probe::destroy, 0, nullptr,
     nullptr},
    {"test.still", 0, sizeof(drawer_flags_e<0>), probe::create<drawer_flags_e<0>>, probe::destroy,
     0, nullptr, nullptr},
};

class client_draw : public probe::ents_test {
 protected:
  // The clock and the console variables are reset before the process is created, so no profile
  // setting or elapsed time carries over from an earlier test.
  void SetUp() override {
    probe::ents_test::SetUp();
    for (const entity_reg_t& reg : drawer_regs) ASSERT_TRUE(entity_register(&reg));
    draws().clear();
    host::gfx_reset();
    host::tmr_reset();
    host::cvar_reset();
    proc = new client_proc_t;
    proc->set_name("client");
  }
  // The process goes before the base fixture it was spawned under. A test that has already deleted
  // it sets the pointer to null, which makes this delete do nothing.
  void TearDown() override {
    delete proc;
    host::cvar_reset();
    probe::ents_test::TearDown();
  }
  // Overwrites the same script file at each call. A failed spawn is recorded here but still
  // returns null, so a caller that uses the block must check it.
  c_item_t* spawn_text(const std::string& text) {
    write("/scripts/draw.esc", text);
    c_item_t* block = spawn(*proc, "/scripts/draw.esc");
    EXPECT_NE(block, nullptr);
    return block;
  }
  // Returns the log from an index on; a test takes the log's length just before a draw and so sees
  // only that draw's lines.
  std::vector<std::string> lines_from(size_t first) const {
    std::vector<std::string> out;
    for (size_t i = first; i < host::log_lines().size(); ++i)
      out.push_back(host::log_lines()[i].text);
    return out;
  }
  client_proc_t* proc = nullptr;
};

TEST_F(client_draw, lists_follow_the_draw_flags_in_insertion_order) {
  c_item_t* block = spawn_text(
      "block {\n"
      "  entity \"test.draw\" { tag = a }\n"
      "  entity \"test.pre\" { tag = b }\n"
      "  entity \"test.both\" { tag = c }\n"
      "  entity \"test.still\" { tag = d }\n"
      "  entity \"test.draw\" { tag = e }\n"
      "}\n");
  ASSERT_NE(block, nullptr);
  // Entities b and c want a pre-draw, and a, c and e a draw; c is in both lists and d in neither.
  EXPECT_EQ(proc->pre_draw_list().count, 2);
  EXPECT_EQ(proc->draw_list().count, 3);

  // The running time is a value of the process that draw passes to the graphics frame, as the
  // check on the frame time shows.
  proc->running_time = 12.5;
  proc->draw();
  const std::vector<std::string> expected = {"pre b", "pre c", "draw a", "draw c", "draw e"};
  EXPECT_EQ(draws(), expected);
  EXPECT_FLOAT_EQ(host::gfx_frames().time, 12.5f);
  EXPECT_EQ(host::gfx_frames().path_flushes, 1);
  // Without profiling the draw pass reads no timer.
  EXPECT_EQ(host::tmr_cycles(), 0u);

  // Destroying the block must take its entities out of both lists, or the next draw would call
  // into dead ones.
  proc->destroy_eblock(block);
  EXPECT_EQ(proc->pre_draw_list().count, 0);
  EXPECT_EQ(proc->draw_list().count, 0);
  draws().clear();
  proc->draw();
  EXPECT_TRUE(draws().empty());
}

// An entity whose flags changed after it was inserted still leaves both lists when it goes, so
// no list keeps a dead item (the sanitizer catches a draw through one).
TEST_F(client_draw, removal_ignores_flags_changed_after_insertion) {
  c_item_t* block =
      spawn_text("block { entity \"test.both\" { tag = x } entity \"test.draw\" { tag = y } }");
  ASSERT_NE(block, nullptr);
  // Clears the flags of the entity that sits in both lists, so a removal that consulted them would
  // leave it in each.
  static_cast<entity_t*>(eblock_entity(block, 0)->object)->draw_flags = 0;
  proc->destroy_eblock(block);
  EXPECT_EQ(proc->pre_draw_list().count, 0);
  EXPECT_EQ(proc->draw_list().count, 0);
  // Lets the cache free what is no longer held, so that a list entry left behind would really
  // point at freed memory in the draw below.
  host::cache_collect();
  proc->draw();
  EXPECT_TRUE(draws().empty());
}

// The 20 us pre-draw is too quick for an entry but still counts in the total. Of the other two,
// 1500 us prints as 1.5 ms and comes first although it was drawn last. The 250 us draw prints as
// 0.3 ms, because the timer reading takes it just over the half.
TEST_F(client_draw, profile_reports_the_slow_draws_longest_first) {
  host::cvar_set_by_name("p_profile_draws", "1");
  c_item_t* block = spawn_text(
      "block {\n"
      "  entity \"test.pre\" { tag = quick cost = 20 }\n"
      "  entity \"test.draw\" { tag = slow cost = 250 }\n"
      "  entity \"test.draw\" { tag = slower cost = 1500 }\n"
      "}\n");
  ASSERT_NE(block, nullptr);
  // Taken after the spawn, so that lines logged while loading the script are left out.
  const size_t first = host::log_lines().size();
  proc->draw();
  const std::vector<std::string> lines = lines_from(first);
  ASSERT_EQ(lines.size(), 4u);
  // 20 + 250 + 1500 us of draws plus 0.1 us per timer reading.
  EXPECT_EQ(lines[0], "<client> [client/cl] TOP [PRE(1)]DRAWS(2) [1.8 ms total]");
  // Entries name the entity's item as the host labelled it ("entity" by default).
  char expected[2][128];
  // Index 2 is the third entity of the script, "slower". The address is printed with the same
  // format as in the report, so the texts can be compared whole.
  std::snprintf(expected[0], sizeof expected[0],
                "<client> [client/cl] %-20s [item %p] time 1.5 ms (draw)", "entity",
                static_cast<void*>(eblock_entity(block, 2)));
  std::snprintf(expected[1], sizeof expected[1],
                "<client> [client/cl] %-20s [item %p] time 0.3 ms (draw)", "entity",
                static_cast<void*>(eblock_entity(block, 1)));
  EXPECT_EQ(lines[1], expected[0]);
  EXPECT_EQ(lines[2], expected[1]);
  EXPECT_EQ(lines[3], "<client> [client/cl] gfx flush 0.0 ms");
  EXPECT_EQ(draw_profile().count, 2);
}

// The value "yes" switches profiling on although it is not a number. Each of the two passes costs
// 99 us, under the 100 us an entry needs even with the timer's 0.1 us added, while together they
// make about 198 us, printed as 0.2 ms.
TEST_F(client_draw, profile_of_only_quick_draws_has_a_total_and_no_entries) {
  host::cvar_set_by_name("p_profile_draws", "yes");
  ASSERT_NE(spawn_text("block { entity \"test.both\" { tag = q cost = 99 } }"), nullptr);
  const size_t first = host::log_lines().size();
  proc->draw();
  const std::vector<std::string> expected = {
      "<client> [client/cl] TOP [PRE(1)]DRAWS(1) [0.2 ms total]",
      "<client> [client/cl] gfx flush 0.0 ms"};
  EXPECT_EQ(lines_from(first), expected);
}

TEST_F(client_draw, profile_off_for_zero_or_unset) {
  ASSERT_NE(spawn_text("block { entity \"test.draw\" { tag = q cost = 500 } }"), nullptr);
  // The first round leaves the variable unset, which works only while it comes first, since a
  // value set later stays. "0.5" counts as off too, so a fraction below one does not enable the
  // profile.
  for (const char* value : {"", "0", "0.5"}) {
    if (*value) host::cvar_set_by_name("p_profile_draws", value);
    const size_t first = host::log_lines().size();
    const uint64_t before = host::tmr_cycles();
    proc->draw();
    EXPECT_TRUE(lines_from(first).empty()) << value;
    // At 1000 cycles per microsecond the 500 us draw makes 500,000 cycles. Any timer reading by
    // the draw pass would add to that and fail the check, and the difference is used because the
    // clock runs on between rounds.
    EXPECT_EQ(host::tmr_cycles() - before, 500'000u) << value;  // only the draw's own cost
  }
}

// Eleven slow draws of rising length: the first ten are held, the eleventh replaces the shortest.
TEST_F(client_draw, profile_holds_ten_and_a_new_longest_replaces_the_shortest) {
  host::cvar_set_by_name("p_profile_draws", "1");
  std::string text = "block {\n";
  // Costs run from 200 us for d0 to 1200 us for d10, so each draw is longer than those before it
  // and d10 exceeds the longest held, 1100 us.
  for (int i = 0; i < 11; ++i)
    text += "  entity \"test.draw\" { tag = d" + std::to_string(i) +
            " cost = " + std::to_string(200 + 100 * i) + " }\n";
  c_item_t* block = spawn_text(text + "}\n");
  ASSERT_NE(block, nullptr);
  proc->draw();
  const draw_profile_t& p = draw_profile();
  ASSERT_EQ(p.count, 10);
  for (int i = 0; i < 10; ++i) {
    // Sorted longest first: d10 .. d1; d0 (200 us) was replaced.
    EXPECT_EQ(p.entries[i].item, eblock_entity(block, 10 - i)) << i;
    EXPECT_EQ(p.entries[i].draw, 1);
  }
}

struct record_case {
  const char* name;
  std::vector<uint64_t> usec;      // recorded in this order
  std::vector<uint64_t> expected;  // held afterwards, in holding order
};

// Feeds times straight into the profile without a process or a draw, so the entries are seen in
// holding order, before the sorting that a report does.
class profile_record : public ::testing::TestWithParam<record_case> {};

TEST_P(profile_record, holds) {
  // The profile is shared by the whole program, and entries left by an earlier test would take up
  // places.
  draw_profile_reset();
  for (uint64_t us : GetParam().usec)
    draw_profile_record(nullptr, us * host::tmr_cycles_per_usec, 1);
  std::vector<uint64_t> held;
  for (int i = 0; i < draw_profile().count; ++i)
    held.push_back(draw_profile().entries[i].cycles / host::tmr_cycles_per_usec);
  EXPECT_EQ(held, GetParam().expected);
}

// The limit is inclusive: 100 is held and 99 is not. Once ten are held, a newcomer must be
// strictly longer than the longest, so 900 against 900 is dropped like 850. It then takes the
// place of the shortest: 1000 goes where 100 stood, at index 1, and the others do not move.
INSTANTIATE_TEST_SUITE_P(
    client, profile_record,
    ::testing::Values(
        record_case{"under_100_us_is_ignored", {99, 100, 50}, {100}},
        record_case{"ten_are_held_as_they_come",
                    {500, 100, 900, 200, 300, 400, 600, 700, 800, 150},
                    {500, 100, 900, 200, 300, 400, 600, 700, 800, 150}},
        record_case{"a_new_longest_replaces_the_shortest",
                    {500, 100, 900, 200, 300, 400, 600, 700, 800, 150, 1000},
                    {500, 1000, 900, 200, 300, 400, 600, 700, 800, 150}},
        // Slower than the shortest held (100) but not slower than the longest (900): dropped.
        record_case{"between_shortest_and_longest_is_dropped",
                    {500, 100, 900, 200, 300, 400, 600, 700, 800, 150, 850, 900},
                    {500, 100, 900, 200, 300, 400, 600, 700, 800, 150}}),
    [](const ::testing::TestParamInfo<record_case>& info) { return std::string(info.param.name); });

// --- lights and fogs -----------------------------------------------------------------------------

struct record_kind {
  const char* name;
  c_item_t* (client_proc_t::*add)();
  void (client_proc_t::*remove)(c_item_t*);
  vptrlist_t* (client_proc_t::*list)();
  size_t size;
};

class client_records : public client_draw, public ::testing::WithParamInterface<record_kind> {};

TEST_P(client_records, are_held_by_the_process_until_removed_without_locking_it) {
  const record_kind& k = GetParam();
  c_item_t* first = (proc->*k.add)();
  c_item_t* second = (proc->*k.add)();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(proc->lock_count(), 0) << "a session's light must not keep its process alive";
  EXPECT_EQ((proc->*k.list)()->count, 2);
  // The list keeps the order of adding, with the first record at its head.
  EXPECT_EQ((proc->*k.list)()->head->data, first);
  // The item carries the record's memory and no open use; the process's hold keeps it.
  EXPECT_NE(first->object, nullptr);
  EXPECT_EQ(first->ref_count, 0u);
  EXPECT_EQ(first->second_count, 1u);
  EXPECT_TRUE(first->flags & 0x2);

  (proc->*k.remove)(first);
  EXPECT_EQ((proc->*k.list)()->count, 1);
  // The process's hold was the only one, so removing the record takes the item out of the cache at
  // once. From here on the pointer serves only as an address.
  EXPECT_FALSE(host::cache_contains(first));

  // A second removal of the same item changes nothing and says so.
  (proc->*k.remove)(first);
  EXPECT_EQ((proc->*k.list)()->count, 1);
  EXPECT_TRUE(host::log_contains("[client/cl] " + std::string(k.name) + " "));
  EXPECT_TRUE(host::log_contains("is not held by this process"));

  (proc->*k.remove)(second);
  EXPECT_EQ(proc->lock_count(), 0);
  EXPECT_EQ((proc->*k.list)()->count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    client, client_records,
    ::testing::Values(record_kind{"light", &client_proc_t::add_light, &client_proc_t::remove_light,
                                  &client_proc_t::get_lights, sizeof(r_light_t)},
                      record_kind{"fog", &client_proc_t::add_fog, &client_proc_t::remove_fog,
                                  &client_proc_t::get_fogs, sizeof(r_fog_t)}),
    [](const ::testing::TestParamInfo<record_kind>& info) { return std::string(info.param.name); });

// An entity that owns a light of its process from level 0 until its destroy at level 0.
class lamp_e : public entity_t {
 public:
  // Reports failure with 1 when no light could be added. The cast relies on the lamp being spawned
  // in a client process.
  int init(int) override {
    light = static_cast<client_proc_t*>(process)->add_light();
    return light ? 0 : 1;
  }
  void destroy(int) override { static_cast<client_proc_t*>(process)->remove_light(light); }
  const level_list_t* get_init_list() override { return &zero; }
  const level_list_t* get_destroy_list() override { return &zero; }
  // One node with level 0 and no successor serves as both lists, so the light is taken and given
  // back at the same level.
  static constexpr level_list_t zero = {0, nullptr};
  c_item_t* light = nullptr;
};
const entity_reg_t lamp_reg = {"test.lamp",    0, sizeof(lamp_e), probe::create<lamp_e>,
                               probe::destroy, 0, nullptr,        nullptr};

// A process destroyed with blocks still alive runs their destroy levels while it is still a whole
// client process, so an entity can give its light back there.
TEST_F(client_draw, blocks_left_at_the_end_give_their_lights_back) {
  ASSERT_TRUE(entity_register(&lamp_reg));
  c_item_t* block = spawn_text("block { entity \"test.lamp\" { } entity \"test.draw\" { } }");
  ASSERT_NE(block, nullptr);
  // Spawning alone gives no light: init runs only when the block is initialised.
  ASSERT_TRUE(proc->init_eblock(block));
  // Read now, because the entity that holds the pointer is gone once the process is deleted.
  c_item_t* light = static_cast<lamp_e*>(eblock_entity(block, 0)->object)->light;
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(proc->lock_count(), 0) << "the lamp's light does not keep the process";
  delete proc;
  // Keeps the fixture's tear-down from deleting the process a second time.
  proc = nullptr;
  EXPECT_FALSE(host::cache_contains(light));
  EXPECT_EQ(probe::guard()->lock_count(), 0);
  // This message would appear if the process dropped its lights before running the lamp's destroy
  // level, so its absence proves the order.
  EXPECT_FALSE(host::log_contains("not held"));
}

// Checks that the record starts with defined values, kind 0 and a zero fourth diffuse component,
// so an owner may fill in only the fields it needs.
TEST_F(client_draw, a_new_light_is_a_constructed_record) {
  c_item_t* item = proc->add_light();
  ASSERT_NE(item, nullptr);
  auto* light = static_cast<r_light_t*>(item->object);
  EXPECT_EQ(light->kind, 0);
  EXPECT_EQ(light->diffuse[3], 0.0f);
  light->diffuse[0] = 0.65f;  // the owner fills it
  proc->remove_light(item);
}

}  // namespace
