// The behaviour runner on the model library, driven as the host drives it: a copy of a compiled
// runner template, a run context, steps of 0.02 s (or what a test chooses), and the descriptor
// calls recorded.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "behaviour/qsb_code.h"
#include "qsb_behavior_test.h"
#include "qsb_runner_harness.h"

// Under AddressSanitizer every heap allocation of the process can be counted through its hooks.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
// Set only where the compiler defines __SANITIZE_ADDRESS__; elsewhere the counters and hooks below
// drop out and updates_allocate_nothing checks the engine's own mem_sys functions alone.
#define QSB_COUNT_HEAP 1
#endif

namespace qsb_test {
namespace {

std::string base(const std::string& inside) { return "<base>" + inside + "</base>"; }
// The attributes go straight after the closing quote of the file name, so a non-empty string has
// to begin with a space.
std::string anim(const std::string& file, const std::string& attributes = "") {
  return "<animation file=\"" + file + "\"" + attributes + "/>";
}

// Fixture for all the tests here: load() turns behaviour files into one block, start() gives a
// runner on a copy of a template, and created() with calls_on() reads back what that runner did to
// the model. Runners of one test share the model and the recorder, so a test clears the recorder
// or stops a runner where leftovers would blur the next part.
class qsb_runner : public qsb_behavior_files {
 protected:
  void SetUp() override {
    qsb_behavior_files::SetUp();
    write("/models/m/m.qsm", "qsm 1\nbone root -1 0 0 0\n");
    // Frames over fps give the lengths that the expected numbers rest on: 1 s, 2 s and 4 s, which
    // are 4, 8 and 16 updates at a step of 0.25 s.
    write("/models/m/one.qsa", "qsa 1 frames 10 fps 10\n");
    write("/models/m/two.qsa", "qsa 1 frames 20 fps 10\n");
    write("/models/m/four.qsa", "qsa 1 frames 40 fps 10\n");
    instance.model = eng::qsm_alloc_info("/models/m/m.qsm");
    ASSERT_NE(instance.model, nullptr);
    model = eng::qsm_alloc_inst(instance.model, 0);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    // The instance goes before the model info it was allocated from.
    eng::qsm_free(model);
    eng::qsm_info_release(instance.model);
    qsb_behavior_files::TearDown();
  }

  // Parses each file into a definition of its own and compiles them into a block.
  void load(const std::vector<std::string>& files, int32_t feature_count = 0) {
    for (const std::string& file : files) {
      // A definition's number is its place in the vector, which is also the number start() takes.
      // The vector holds pointers, so the address made current for the parser stays valid while
      // later files are added.
      definitions.push_back(std::make_unique<qsb_behavior_t>(int32_t(definitions.size())));
      qsb_set_current_behavior(definitions.back().get());
      ASSERT_EQ(parse(file), qsb_parse_accepted) << log_text();
    }
    qsb_set_current_behavior(nullptr);
    std::vector<qsb_behavior_t*> list;
    for (auto& d : definitions) list.push_back(d.get());
    image = std::make_unique<block_image>(instance.animations, list, feature_count);
    // Drops what parsing and compiling logged, so that a later log check sees only messages from
    // the run.
    host::log_clear();
  }
  // The harness lives on the heap because its context, owner and item point at its own members;
  // moving it would leave them pointing at the old place.
  std::unique_ptr<runner_harness> start(int number = 0, int32_t layer = 0) {
    auto h = std::make_unique<runner_harness>(image->block(), model, layer);
    h->start(number);
    return h;
  }
  // Updates until the behaviour ends; the number of updates it took.
  static int run_to_end(runner_harness& h, float step = 0.02f, int limit = 2000) {
    // Counting starts at 1 because the update that answers false counts too: 2 s in steps of 0.25
    // s give 8. A result equal to the limit can mean that the behaviour was still running.
    int n = 1;
    while (h.update(step) && n < limit) ++n;
    return n;
  }
  int handle_of(const std::string& file) const {
    for (const fake_animation& a : instance.animations)
      if (a.path == "/models/m/" + file) return a.handle;
    return -2;
  }
  // The descriptors made for an animation file, in order, each as the place of its create in
  // the recorded calls (the model library reuses the slots of removed descriptors).
  std::vector<size_t> created(const std::string& file) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < recorder.calls.size(); ++i)
      if (recorder.calls[i].op == "create" && recorder.calls[i].value == handle_of(file))
        out.push_back(i);
    return out;
  }
  // Takes an index into the recorded calls, not a descriptor number, so it means nothing after
  // recorder.calls.clear().
  int descriptor(size_t made) const { return recorder.calls.at(made).desc; }
  // The values of one kind of call on the descriptor made at `made`, up to its removal.
  std::vector<double> calls_on(const std::string& op, size_t made) const {
    std::vector<double> out;
    const int desc = recorder.calls.at(made).desc;
    for (size_t i = made + 1; i < recorder.calls.size(); ++i) {
      const adesc_call& c = recorder.calls[i];
      if (c.desc != desc) continue;
      // The value is taken before the check for the end, so the closing remove is itself part of
      // the answer; removed() depends on this order. A create with the same number ends the walk
      // as well, because from there on the slot belongs to another descriptor.
      if (c.op == op) out.push_back(c.value);
      if (c.op == "remove" || c.op == "create") break;
    }
    return out;
  }
  bool removed(size_t made) const { return !calls_on("remove", made).empty(); }

  qsm_t* model = nullptr;
  std::vector<std::unique_ptr<qsb_behavior_t>> definitions;
  std::unique_ptr<block_image> image;
  // As a member it wraps the engine's descriptor functions for the whole test, so calls that a
  // test makes itself through eng:: are recorded along with the runner's.
  adesc_recorder recorder;
};

TEST_F(qsb_runner, a_probability_of_0_never_runs_and_1_always_does) {
  load({behavior_file(base("<parallel probability=\"0\">" + anim("one.qsa") + "</parallel>")),
        behavior_file(base("<parallel probability=\"1\">" + anim("one.qsa") + "</parallel>")),
        behavior_file(base("<parallel probability=\"0.5\">" + anim("one.qsa") + "</parallel>"))});
  int runs[3] = {};
  for (int number = 0; number < 3; ++number)
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
      h.seed(seed);
      recorder.calls.clear();
      auto runner = start(number);
      runner->update();
      // Adds 1 when the first update made any descriptor. One update is enough, since a block that
      // is let through creates its animation in it.
      runs[number] += !recorder.of("create").empty();
      runner->stop();
    }
  EXPECT_EQ(runs[0], 0);
  EXPECT_EQ(runs[1], 1000);
  // About 500 of 1000 runs are expected, with a standard deviation of about 16, so the bounds lie
  // more than six deviations away on either side.
  EXPECT_GT(runs[2], 400);
  EXPECT_LT(runs[2], 600);
}

TEST_F(qsb_runner, a_question_answered_no_finishes_the_block_unplayed) {
  load({behavior_file(base("<parallel event=\"question\" event_data=\"go?\">" + anim("one.qsa") +
                           "</parallel>" + anim("two.qsa", " event=\"info\" event_data=\"hi\"")))});
  auto runner = start();
  runner->answers["go?"] = false;
  // A single update asks the question, finishes the first block and starts its sibling, which is
  // why both events are there already.
  runner->update();
  ASSERT_EQ(runner->events.size(), 2u);
  EXPECT_EQ(runner->events[0].code, qsb_event_question);
  EXPECT_EQ(runner->events[0].text, "go?");
  EXPECT_EQ(runner->events[1].code, qsb_event_info);
  EXPECT_TRUE(created("one.qsa").empty());
  EXPECT_EQ(created("two.qsa").size(), 1u);
  // With the update above this makes 101, one more than 2 s / 0.02 s: the float nearest to 0.02 is
  // slightly smaller, so 100 exact steps of it fall just short of 2 s.
  EXPECT_EQ(run_to_end(*runner), 100);
  EXPECT_TRUE(created("one.qsa").empty());
  EXPECT_EQ(runner->events.size(), 2u);
}

TEST_F(qsb_runner, triggers_beyond_the_siblings_never_start_and_a_sequence_skips_the_waiting) {
  load({behavior_file(base("<parallel>" + anim("one.qsa") + "<parallel time=\"3\">" +
                           anim("two.qsa") + "</parallel></parallel>")),
        behavior_file(base("<sequence>" + anim("one.qsa") + "<parallel time=\"5\">" +
                           anim("two.qsa") + "</parallel>" + anim("four.qsa") + "</sequence>"))});
  auto parallel = start(0);
  // one.qsa ends after 1 s, before the trigger at 3 s is reached, and the parallel ends with it
  // instead of waiting: 1 / 0.25 = 4 updates.
  EXPECT_EQ(run_to_end(*parallel, 0.25f), 4);
  EXPECT_TRUE(created("two.qsa").empty());

  auto sequence = start(1);
  EXPECT_EQ(run_to_end(*sequence, 0.25f), 20);  // 1 s, then the 4 s of four.qsa
  // The recorder was not cleared in between, so this covers both runs.
  EXPECT_TRUE(created("two.qsa").empty());
  EXPECT_EQ(created("four.qsa").size(), 1u);
}

TEST_F(qsb_runner, remainders_flow_through_a_sequence_and_a_parallel_passes_the_smallest) {
  load({behavior_file(base("<sequence>" + anim("one.qsa") + anim("two.qsa") + "</sequence>")),
        behavior_file(base("<sequence><parallel>" + anim("two.qsa") + anim("one.qsa") +
                           "</parallel>" + anim("four.qsa") + "</sequence>"))});
  auto sequence = start(0);
  // Three steps make 0.9 s; the fourth needs only 0.1 s to finish one.qsa, and the remaining 0.2 s
  // must reach two.qsa within the same update.
  for (int i = 0; i < 4; ++i) sequence->update(0.3f);  // one.qsa ends 0.2 s into the 4th step
  ASSERT_EQ(created("two.qsa").size(), 1u);
  const std::vector<double> steps = calls_on("add_time", created("two.qsa")[0]);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NEAR(steps[0], 0.2, 1e-5);
  sequence->stop();

  recorder.calls.clear();
  auto parallel = start(1);
  // Six steps make 1.8 s, so two.qsa uses 0.2 s of the seventh and leaves 0.1 s. one.qsa ended
  // long before and needs none of that step, so passing on anything but the smallest remainder
  // would give four.qsa too much.
  for (int i = 0; i < 7; ++i) parallel->update(0.3f);  // two.qsa ends 0.1 s into the 7th step
  ASSERT_EQ(created("four.qsa").size(), 1u);
  const std::vector<double> after = calls_on("add_time", created("four.qsa")[0]);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NEAR(after[0], 0.1, 1e-5);
}

TEST_F(qsb_runner, speed_scales_the_step_and_the_time_given_back) {
  load({behavior_file(
            base("<sequence>" + anim("one.qsa", " speed=\"2\"") + anim("two.qsa") + "</sequence>")),
        behavior_file(base(anim("one.qsa", " speed=\"2\""))),
        behavior_file(base("<normalize>" + anim("one.qsa") + anim("two.qsa") + "</normalize>"))});
  auto sequence = start(0);
  // Each step of 0.2 s advances one.qsa by 0.4 s. The third brings it to 1.2 s, 0.2 s too far at
  // double speed, which is 0.1 s in the parent's time and goes to two.qsa.
  for (int i = 0; i < 3; ++i) sequence->update(0.2f);  // 0.5 s of parent time play one.qsa
  const size_t fast = created("one.qsa")[0];
  EXPECT_EQ(calls_on("add_time", fast), (std::vector<double>{0.4f, 0.4f, 0.4f}));
  EXPECT_TRUE(removed(fast));
  ASSERT_EQ(created("two.qsa").size(), 1u);
  EXPECT_NEAR(calls_on("add_time", created("two.qsa")[0]).at(0), 0.1, 1e-5);
  sequence->stop();

  auto alone = start(1);
  EXPECT_TRUE(alone->update(0.3f));
  EXPECT_FALSE(alone->update(0.3f));
  // The same conversion seen from outside: 2 x 0.6 s is 0.2 s past the end, and half of that is
  // handed back to the host.
  EXPECT_NEAR(alone->left, 0.1f, 1e-5);

  // Normalised, one.qsa plays at half speed and both end in the same step.
  recorder.calls.clear();
  auto normal = start(2);
  EXPECT_EQ(run_to_end(*normal, 0.25f), 8);
  EXPECT_EQ(recorder.of("remove").size(), 2u);
}

TEST_F(qsb_runner, a_blend_fades_the_first_child_out_and_the_second_in) {
  load({behavior_file(
      base("<blend overlay=\"1s\">" + anim("two.qsa") + anim("two.qsa") + "</blend>"))});
  auto runner = start();
  // Two animations of 2 s that overlap by 1 s last 3 s, or 12 updates.
  EXPECT_EQ(run_to_end(*runner, 0.25f), 12);
  const std::vector<size_t> made = created("two.qsa");
  ASSERT_EQ(made.size(), 2u);
  const std::vector<double> first = calls_on("weight", made[0]);
  const std::vector<double> second = calls_on("weight", made[1]);
  // Active times 1.0, 1.25, 1.5, 1.75 and 2.0 of the blend: x = 0, 0.25, 0.5, 0.75, 1.
  const std::vector<double> out = {1.0, 0.853553, 0.5, 0.146447, 0.0};
  ASSERT_EQ(first.size(), out.size());
  // The second child plays on after the fade and may be weighed further, so only its first five
  // weights are compared.
  ASSERT_GE(second.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(first[i], out[i], 1e-5) << i;
    EXPECT_NEAR(second[i], 1.0 - out[i], 1e-5) << i;
  }
}

TEST_F(qsb_runner, ramps_weigh_an_animation_in_and_out_and_the_sink_may_refuse_them) {
  load({behavior_file(base(anim("two.qsa", " ramp=\"25%\""))),
        behavior_file(base(anim("two.qsa", " ramp=\"25%\" ramp_type=\"event\"")))});
  auto runner = start(0);
  run_to_end(*runner, 0.25f);
  const size_t d = created("two.qsa").at(0);
  // In over 0.5 s, nothing between, out over the last 0.5 s.
  EXPECT_EQ(calls_on("weight", d), (std::vector<double>{0.5, 1.0, 0.5, 0.0}));

  recorder.calls.clear();
  auto asked = start(1);
  asked->ramp_in_answer = false;
  run_to_end(*asked, 0.25f);
  ASSERT_EQ(asked->events.size(), 2u);
  EXPECT_EQ(asked->events[0].code, qsb_event_ramp_query);
  EXPECT_EQ(asked->events[0].text, "in");
  EXPECT_EQ(asked->events[1].text, "out");
  // With the ramp in refused, the animation gets its full weight at once in a single call; the
  // ramp out was allowed and runs as before.
  EXPECT_EQ(calls_on("weight", created("two.qsa").at(0)), (std::vector<double>{1.0, 0.5, 0.0}));
}

TEST_F(qsb_runner, a_freeze_under_the_root_keeps_its_last_frame_after_the_end_and_stop) {
  load({behavior_file(base(anim("two.qsa")) + anim("one.qsa", " end_action=\"freeze\"")),
        behavior_file(base(anim("two.qsa")) + anim("one.qsa", " end_action=\"freeze\"") +
                      anim("four.qsa")),
        behavior_file(base("<animation file=\"two.qsa\"><parallel time=\"100%\">" +
                           anim("one.qsa") + "</parallel></animation>"))});
  auto runner = start(0);
  EXPECT_EQ(run_to_end(*runner, 0.25f), 8);
  const size_t held = created("one.qsa").at(0);
  // Ten frames are numbered from 0, so the last one is 9.
  EXPECT_EQ(calls_on("reset", held), (std::vector<double>{9}));
  EXPECT_EQ(calls_on("unstop", held).size(), 1u);
  runner->stop();
  EXPECT_FALSE(removed(held));
  // Advancing the model by a whole second shows that the held descriptor really stands still.
  eng::qsm_add_time(model, 1.0f);
  EXPECT_FLOAT_EQ(eng::qsm_adesc_get_nw_frame(model, descriptor(held)), 9.0f);
  // The runner has let go of this descriptor, so the test removes it itself, and does so before
  // the recorder is cleared, while the index in held is still good.
  eng::qsm_adesc_remove(model, descriptor(held));

  // Another top-level block still running when the base ends: all of them stop.
  recorder.calls.clear();
  // The base ends at 2 s while four.qsa still has 2 s to play, so the frozen one.qsa is removed as
  // well, here without a call of stop().
  auto busy = start(1);
  run_to_end(*busy, 0.25f);
  EXPECT_TRUE(removed(created("one.qsa").at(0)));
  EXPECT_TRUE(removed(created("four.qsa").at(0)));

  recorder.calls.clear();
  auto late = start(2);
  // The trigger at 100% falls on the very end of two.qsa, so its child never starts and adds no
  // time.
  EXPECT_EQ(run_to_end(*late, 0.25f), 8);
  EXPECT_TRUE(created("one.qsa").empty());
}

TEST_F(qsb_runner, terminate_applies_the_feature_targets_and_reports_the_hold_set_only_at_the_end) {
  instance.open_animation_set();  // the behaviour's hold set gets number 1
  load({behavior_file(base(anim("one.qsa")),
                      "<features><feature name=\"door\" from=\"open\" to=\"closed\"/><feature "
                      "name=\"light\" in=\"on\"/></features><hold><generated_freeze/></hold>")},
       2);
  auto runner = start();
  uint8_t* table = runner->feature_table.data();
  // Each feature has 8 bytes after the 8 bytes of head: byte 0 holds its state and byte 1 the
  // pending mark. Door starts at 8 and light at 16.
  table[8 + 1] = 1;  // both pending
  table[16 + 1] = 1;
  runner->context.weight = 0.75f;
  runner->update();
  // The table, the flags and the weight are compared with their earlier values below, because a
  // terminate refused in mid-run must leave all three untouched.
  const std::vector<uint8_t> before = runner->feature_table;
  EXPECT_EQ(runner->terminate(), 0);
  EXPECT_TRUE(logged(host::channel::error, "cannot normally terminate running behavior"));
  EXPECT_EQ(runner->feature_table, before);
  EXPECT_EQ(runner->context.flags, 0);
  EXPECT_EQ(runner->context.weight, 0.75f);

  run_to_end(*runner);
  EXPECT_EQ(runner->terminate(), 0);
  EXPECT_EQ(table[8], 1);  // door closed
  EXPECT_EQ(table[9], 0);
  EXPECT_EQ(table[16], 1);  // light on
  EXPECT_EQ(table[17], 0);
  EXPECT_EQ(runner->context.flags & 0x1, 0x1);
  int32_t set;
  // At the end the weight field carries the number of the hold set as an integer, so its bytes are
  // copied; a conversion from float would give another number.
  std::memcpy(&set, &runner->context.weight, 4);
  EXPECT_EQ(set, 1);

  // Stop hands the features back without setting them.
  auto stopped = start();
  // The new harness has a table of its own, so the pointer has to be taken again.
  table = stopped->feature_table.data();
  table[9] = table[17] = 1;
  stopped->update();
  stopped->stop();
  // All 8 + 2 x 8 bytes are zero: the pending marks are gone and neither state was written.
  EXPECT_EQ(stopped->feature_table, (std::vector<uint8_t>(24, 0)));
}

TEST_F(qsb_runner, priorities_rise_by_layer_and_a_held_child_in_a_sequence_leaves_the_model) {
  load({behavior_file(base(anim("one.qsa", " priority=\"5\"") + anim("two.qsa"))),
        behavior_file(base("<sequence>" + anim("one.qsa", " end_action=\"freeze\"") +
                           anim("two.qsa") + "</sequence>"))});
  auto layered = start(0, 2);
  layered->update();
  const std::vector<adesc_call> creates = recorder.of("create");
  ASSERT_EQ(creates.size(), 2u);
  // Layer 2 adds 256 to the priority in the file, and an animation without one counts as 0.
  EXPECT_EQ(creates[0].priority, 5 + 256);
  EXPECT_EQ(creates[1].priority, 256);
  layered->stop();

  recorder.calls.clear();
  auto sequence = start(1);
  // The sequence ends with its first child after 1 s, so two.qsa never gets a turn.
  EXPECT_EQ(run_to_end(*sequence, 0.25f), 4);
  const size_t held = created("one.qsa").at(0);
  EXPECT_EQ(calls_on("reset", held).size(), 1u);
  EXPECT_TRUE(removed(held));
  EXPECT_TRUE(created("two.qsa").empty());
  EXPECT_TRUE(logged(host::channel::error, "cannot have freezed animation in sequence !"));
  // Cleared so that the message checked next can come only from the query on the removed
  // descriptor.
  host::log_clear();
  eng::qsm_adesc_get_nw_frame(model, descriptor(held));
  EXPECT_TRUE(host::log_contains("has no animation descriptor"));
}

// Behaviour of every block type with events, ramps and a question.
std::string busy_behavior() {
  // The child with probability 0.5 makes a run depend on the random draw, so runs that are to be
  // compared need the same seed.
  return behavior_file(
      base("<sequence>" +
           anim("one.qsa",
                " ramp=\"20%\" weight=\"0.5\" event=\"sound\" "
                "event_data=\"horn\"") +
           "<blend overlay=\"50%\">" + anim("two.qsa") + "<animation file=\"one.qsa\">" +
           anim("one.qsa", " frame=\"3\" probability=\"0.5\"") + "</animation></blend></sequence>" +
           "<normalize>" + anim("one.qsa", " speed=\"2\"") + anim("two.qsa") + "</normalize>"),
      "<features></features>");
}

#ifdef QSB_COUNT_HEAP
int heap_allocations = 0;
bool counting_heap = false;
// The hook sees allocations from the whole process, so they count only while counting_heap is set
// around the updates.
void count_malloc(const volatile void*, size_t) {
  if (counting_heap) ++heap_allocations;
}
void count_free(const volatile void*) {}
#endif

TEST_F(qsb_runner, updates_allocate_nothing) {
  load({busy_behavior()});
  auto warm = start();
  run_to_end(*warm);  // the model library's descriptor slots exist from here on
  // Recording would grow vectors and be counted as allocations of the runner, so both the
  // descriptor calls and the events are left unrecorded here.
  recorder.recording = false;
  auto runner = start();
  runner->record_events = false;

  // Static, because lambdas that become plain function pointers cannot capture a local; it is set
  // to 0 separately since it keeps its value if the test is repeated.
  static int host_allocations = 0;
  host_allocations = 0;
  const auto alloc = eng::mem_sys_alloc;
  const auto realloc = eng::mem_sys_realloc;
  const auto calloc = eng::mem_sys_calloc;
  eng::mem_sys_alloc = [](size_t n) { return ++host_allocations, std::malloc(n ? n : 1); };
  eng::mem_sys_realloc = [](void* p, size_t n) {
    return ++host_allocations, std::realloc(p, n ? n : 1);
  };
  eng::mem_sys_calloc = [](size_t c, size_t n) {
    return ++host_allocations, std::calloc(c ? c : 1, n ? n : 1);
  };
#ifdef QSB_COUNT_HEAP
  // A static initialiser installs the hooks once per process, even when the test is repeated.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
  ASSERT_TRUE(hooked);
  heap_allocations = 0;
  counting_heap = true;
#endif
  int updates = 1;
  while (runner->update() && updates < 1000) ++updates;
#ifdef QSB_COUNT_HEAP
  // Counting stops before the first check, since the test framework may allocate too.
  counting_heap = false;
  EXPECT_EQ(heap_allocations, 0);
#endif
  eng::mem_sys_alloc = alloc;
  eng::mem_sys_realloc = realloc;
  eng::mem_sys_calloc = calloc;
  EXPECT_EQ(host_allocations, 0);
  // Guards against an empty success: more than 50 updates means that over a second of the
  // behaviour was played.
  EXPECT_GT(updates, 50);
}

TEST_F(qsb_runner, a_relocated_copy_of_a_record_runs_as_the_original) {
  load({busy_behavior()});
  const size_t size = definitions[0]->compiled_size();
  struct run_t {
    std::vector<adesc_call> calls;
    std::vector<runner_harness::event> events;
  };
  auto run = [&]() {
    // The same seed and a fresh model instance for each run let the recorded calls match exactly,
    // descriptor numbers included.
    h.seed(7);
    recorder.calls.clear();
    qsm_t* fresh = eng::qsm_alloc_inst(instance.model, 0);
    runner_harness runner(image->block(), fresh, 1);
    runner.start(0);
    run_to_end(runner);
    eng::qsm_free(fresh);
    return run_t{recorder.calls, runner.events};
  };
  const run_t original = run();
  ASSERT_GT(original.calls.size(), 20u);

  // Words of 8 bytes keep the record aligned; the division does not round up, so this relies on
  // compiled_size() being a multiple of 8.
  std::vector<uint64_t> moved(size / 8);
  qsb_behavior_rec_t* old = image->behavior(0);
  std::memcpy(moved.data(), old, size);
  qsb_behavior_rec_t* record = reinterpret_cast<qsb_behavior_rec_t*>(moved.data());
  // The record holds addresses into itself, so after the plain copy they are shifted by the
  // distance in bytes between the old place and the new.
  relocate_behavior_rec(record,
                        reinterpret_cast<uint8_t*>(record) - reinterpret_cast<uint8_t*>(old));
  // Overwriting the original makes an address that was not shifted lead to garbage, instead of
  // quietly finding the old data and passing.
  std::memset(static_cast<void*>(old), 0xCD, size);
  image->block()->behaviors[0] = record;
  const run_t copy = run();
  EXPECT_EQ(copy.calls, original.calls);
  ASSERT_EQ(copy.events.size(), original.events.size());
  for (size_t i = 0; i < copy.events.size(); ++i)
    EXPECT_EQ(copy.events[i].text, original.events[i].text);
}

}  // namespace
}  // namespace qsb_test
