// The state digest: the same state gives the same digest wherever its objects live in memory, and
// every kind of state it covers changes it, down to one float step.
#include <cmath>
#include <functional>
#include <memory>
#include <regex>

#include "host/engine/host_tmr.h"
#include "engine/spatialhash.h"
#include "ents_probe.h"
#include "host/shared/state_digest.h"

namespace probe {
namespace {

// A small session: an entity process with two probes, a spatial hash with two filed objects and
// two frames run.
struct session_t {
  // Not owned here: the scheduler deletes the process, and the block with it, when close resets
  // it.
  entity_proc_t* proc = nullptr;
  c_item_t* block = nullptr;
  std::unique_ptr<spatialhash_t> hash;
  std::unique_ptr<int[]> objects;  // the hash's objects: only their addresses are filed
  // Gives null when the block has no entity at that index. The cast relies on the session script
  // holding test.probe entities only.
  probe_e* probe(int i) const {
    c_item_t* item = eblock_entity(block, i);
    return item ? static_cast<probe_e*>(item->object) : nullptr;
  }
};

class state_digest_test : public ents_test {
 protected:
  void SetUp() override {
    ents_test::SetUp();
    // The change table steps away from these values: volume from 0.5 and position.y from 2.
    // Changing them here means changing them there.
    write("/scripts/session.esc",
          "block {\n"
          "  entity \"test.probe\" { tag = a volume = 0.5 position = 1 2 3 }\n"
          "  entity \"test.probe\" { tag = b text = \"two words\" }\n"
          "}\n");
  }
  void TearDown() override {
    // Closes the session a test left open, before the base fixture goes. It also runs when the
    // test has already closed its own, so close has to bear a second call.
    close();
    ents_test::TearDown();
  }

  // Builds the same session each time: without resetting the clock and the random seed, a second
  // session would carry on from the first one's frames, time and draws. A failed ASSERT in here
  // returns from open only, and the calling test runs on with a half-built session.
  void open() {
    host::tmr_reset();
    host::random_seed(host::default_random_seed);
    s.proc = new entity_proc_t;
    s.proc->set_name("world");
    process_add(s.proc, 0, -1, 0);
    s.block = spawn(*s.proc, "/scripts/session.esc");
    ASSERT_NE(s.block, nullptr);
    ASSERT_TRUE(s.proc->init_eblock(s.block));
    s.hash = std::make_unique<spatialhash_t>(200.0f, 8.0f, 4, 3.0f);
    s.objects = std::make_unique<int[]>(2);
    ASSERT_TRUE(s.hash->insert({0, 0, 0}, {10, 10, 10}, &s.objects[0]));
    ASSERT_TRUE(s.hash->insert({500, 0, -20}, {700, 40, 0}, &s.objects[1]));
    // Two frames of 0.02 give the frames=2 and time=0.04 that the first test expects.
    host::run_frame(0.02);
    host::run_frame(0.02);
  }
  void close() {
    host::scheduler_reset();  // deletes the process and its block
    // Members are assigned in the order of their declaration, so the hash is destroyed before the
    // objects whose addresses it holds.
    s = session_t{};
  }

  session_t s;
};

TEST_F(state_digest_test, the_same_state_gives_the_same_digest_wherever_it_lives) {
  open();
  std::string first_dump;
  const host::state_digest_t first = host::state_digest(&first_dump);
  EXPECT_EQ(first.entities, 2);
  EXPECT_EQ(first.geoms, 2);
  EXPECT_EQ(first.processes, 1);
  EXPECT_EQ(first.frames, 2);
  // Neither opening the session nor its two frames may draw a random number.
  EXPECT_EQ(first.random_draws, 0u);
  EXPECT_NE(
      first_dump.find("entity \"test.probe\" \"entity\" sleeping=0 initialised=1\n  tag = a\n"),
      std::string::npos)
      << first_dump;
  EXPECT_NE(first_dump.find("  volume = 0.5\n"), std::string::npos) << first_dump;
  EXPECT_NE(first_dump.find("  box 500 0 -20 700 40 0\n"), std::string::npos) << first_dump;
  EXPECT_TRUE(std::regex_match(
      host::format_state_digest(first),
      std::regex("state digest: [0-9a-f]{16} entities=2 geoms=2 processes=1 windows=0 sounds=0 "
                 "frames=2 time=0\\.04 rand=0")))
      << host::format_state_digest(first);
  // The first session has to go before the next open, which overwrites s and would leave the old
  // process in the scheduler to be counted.
  close();

  // Memory held in between moves the objects of the second session elsewhere.
  std::vector<std::unique_ptr<char[]>> padding;
  // The blocks stay allocated until the test ends, so the second session is built around them. An
  // address that leaked into the digest would then be likely to show.
  for (int i = 0; i < 16; ++i) padding.push_back(std::make_unique<char[]>(4096));
  open();
  ASSERT_NE(s.probe(0), nullptr);
  std::string second_dump;
  EXPECT_EQ(host::state_digest(&second_dump).hash, first.hash);
  // Comparing the dumps as well shows which line differs when the hashes do not match.
  EXPECT_EQ(second_dump, first_dump);
}

TEST_F(state_digest_test, every_kind_of_state_it_covers_changes_it) {
  struct change_t {
    const char* what;
    std::function<void(session_t&)> apply;
  };
  // Each entry makes one small change to a freshly opened session. The frame of length 0.0 adds to
  // the frame count without advancing the time, so it tests the count by itself.
  const change_t changes[] = {
      {"a filed box moves by a thousandth",
       [](session_t& s) {
         // Both corners shift by 0.001 along x, so the box keeps its size and only its place
         // changes.
         s.hash->update(&s.objects[0], {0.001f, 0, 0}, {10.001f, 10, 10});
       }},
      {"an object leaves the hash", [](session_t& s) { s.hash->remove(&s.objects[1]); }},
      {"a real property moves by one float step",
       [](session_t& s) { s.probe(0)->volume = std::nextafter(0.5f, 1.0f); }},
      {"a point property moves by one float step",
       [](session_t& s) { s.probe(0)->position.y = std::nextafter(2.0f, 0.0f); }},
      {"a text property changes",
       [](session_t& s) { ASSERT_TRUE(evalue_set(s.probe(1), "text", "two wordz")); }},
      {"an entity sleeps", [](session_t& s) { s.proc->entity_sleep(s.probe(1)->item); }},
      {"the process sleeps", [](session_t& s) { process_sleep(s.proc); }},
      {"one more frame runs", [](session_t&) { host::run_frame(0.02); }},
      {"a frame of another length runs", [](session_t&) { host::run_frame(0.0); }},
      {"a random number is drawn", [](session_t&) { sys_rand(); }},
  };
  open();
  // The baseline comes from a session of its own. Comparing it with later ones means something
  // only because equal sessions give equal digests, which the test above establishes.
  const uint64_t unchanged = host::state_digest().hash;
  close();
  for (const change_t& change : changes) {
    // A new session for each entry keeps changes from adding up, so a failure belongs to the
    // change it names.
    open();
    change.apply(s);
    EXPECT_NE(host::state_digest().hash, unchanged) << change.what;
    close();
  }
}

}  // namespace
}  // namespace probe
