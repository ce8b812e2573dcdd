// Processes and the scheduler: frames, sleep, system messages, locks that outlive a shutdown, and
// the id table.
#include <string>
#include <vector>

#include "engine/id_sys.h"
#include "host/tests/ents_probe.h"

namespace probe {
namespace {

// Runs processes through host frames and compares what they recorded, in order, with an expected
// list. Each recording_proc_t appends to the one list behind events() on a frame, on a system
// message and on its destruction, so the list shows both scheduling order and lifetime.
// process_test empties it before each test. Processes passed to process_add come from new and are
// not deleted by the tests, since the scheduler destroys them after shutdown. The id table is
// tested on its own at the end.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

class recording_proc_t : public vprocess_t {
 public:
  explicit recording_proc_t(const char* name) { set_name(name); }
  ~recording_proc_t() override { events().push_back(std::string("gone ") + get_name()); }
  void handler() override { events().push_back(std::string("frame ") + get_name()); }
  // Records the argument beside system_code(), so a stored code that differs from the message sent
  // would show, as in "a system 2/1".
  void system(int message) override {
    events().push_back(std::string(get_name()) + " system " + std::to_string(message) + "/" +
                       std::to_string(system_code()));
  }
};

struct process_test : ents_test {
  void SetUp() override {
    ents_test::SetUp();
    events().clear();
  }
};

TEST_F(process_test, LockedProcessOutlivesItsShutdownUntilTheLastUnlock) {
  auto* p = new recording_proc_t("world");
  process_add(p, 0, -1, 0);
  p->lock();
  p->lock();
  p->shutdown();
  host::run_frame(0.02);
  EXPECT_EQ(host::processes().size(), 1u);
  EXPECT_TRUE(events().empty());  // shut down: no handler, but still there
  p->unlock();
  host::run_frame(0.02);
  EXPECT_EQ(host::processes().size(), 1u);
  // The second unlock matches the second lock; the next frame destroys the process, so p must not
  // be used after it.
  p->unlock();
  host::run_frame(0.02);
  EXPECT_TRUE(host::processes().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"gone world"});
}

TEST_F(process_test, SleepingProcessRunsNoHandlerAndTimesAdvanceForAwakeOnes) {
  auto* a = new recording_proc_t("a");
  auto* b = new recording_proc_t("b");
  process_add(a, 0, -1, 0);
  process_add(b, 0, -1, 0);
  process_sleep(a);
  host::run_frame(0.05);
  process_wakeup(a);
  host::run_frame(0.02);
  // The first frame runs b alone; the second runs both in the order they were added.
  EXPECT_EQ(events(), (std::vector<std::string>{"frame b", "frame a", "frame b"}));
  EXPECT_DOUBLE_EQ(a->frame_time, 0.02);
  // The 0.05 frame slept through is not counted for a, while b has 0.05 + 0.02.
  EXPECT_DOUBLE_EQ(a->running_time, 0.02);
  EXPECT_DOUBLE_EQ(b->running_time, 0.07);
}

TEST_F(process_test, SystemMessagesReachEveryProcessWithTheirCode) {
  process_add(new recording_proc_t("a"), 0, -1, 0);
  process_add(new recording_proc_t("b"), 0, -1, 0);
  for (int code : {1, 2, 3}) host::broadcast_system(code);
  // No frame is run in between: a broadcast reaches the processes at once, in the order they were
  // added.
  EXPECT_EQ(events(), (std::vector<std::string>{"a system 1/1", "b system 1/1", "a system 2/2",
                                                "b system 2/2", "a system 3/3", "b system 3/3"}));
}

TEST_F(process_test, EntityProcessRunsEntityHandlersAsAScheduledProcess) {
  write("/scripts/one.esc", "block { entity \"test.probe\" { tag = a } }");
  auto* proc = new entity_proc_t;
  process_add(proc, 0, -1, 0);
  c_item_t* block = spawn(*proc, "/scripts/one.esc");
  ASSERT_TRUE(block && proc->init_eblock(block));
  // Drops what spawning and initialising recorded, leaving only the frame's own call to compare.
  calls().clear();
  host::run_frame(0.02);
  EXPECT_EQ(calls(), std::vector<std::string>{"handler a"});
  proc->shutdown();
  host::run_frame(0.02);  // destroyed: its blocks go with it, and with them the guard locks
  EXPECT_EQ(guard()->lock_count(), 0);
}

TEST_F(process_test, GuardProcessKeepsItsModuleHandle) {
  int module = 0;
  dlguard_proc_t guard_proc(&module);
  EXPECT_EQ(guard_proc.module_handle(), &module);
}

TEST(id_sys, IdsAreLowestFreeOrFifoAndCarryData) {
  id_sys_t ids;
  ids.set_fifo(0);
  EXPECT_EQ(ids.get(-1), 0);
  EXPECT_EQ(ids.get(-1), 1);
  EXPECT_EQ(ids.get(5), 5);
  EXPECT_EQ(ids.get(5), -1);  // taken
  // Refused though never taken, so the range of ids ends below it.
  EXPECT_EQ(ids.get(70000), -1);
  int x = 0;
  EXPECT_TRUE(ids.set_data(5, &x));
  EXPECT_EQ(ids.get_data(5), &x);
  // Id 6 was never handed out, so it cannot carry data.
  EXPECT_FALSE(ids.set_data(6, &x));
  EXPECT_TRUE(ids.put(0));
  EXPECT_EQ(ids.get(-1), 0);  // lowest free again

  id_sys_t fifo;
  fifo.set_fifo(1);
  EXPECT_EQ(fifo.get(-1), 0);
  EXPECT_EQ(fifo.get(-1), 1);
  EXPECT_TRUE(fifo.put(0));
  EXPECT_EQ(fifo.get(-1), 2);  // a just-freed id is not reused at once
  EXPECT_EQ(fifo.get_data(0), nullptr);
}

}  // namespace
}  // namespace probe
