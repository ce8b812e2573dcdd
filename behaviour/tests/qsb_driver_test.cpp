// The host's behaviour driver on a model block: behaviours run frame by frame and leave their
// hold sets, feature states start single and compound transitions, the sink records events and
// answers questions, and the block may move and be swept while the model lives and after.
#include <string>
#include <vector>

#include "host/qsm/driver.h"
#include "qsb_model_fixture.h"

namespace qsb_test {
namespace {

constexpr const char* model_file = "/models/t/t.qsm";

class qsb_driver : public qsb_models {
 protected:
  void SetUp() override {
    qsb_models::SetUp();
    files["b.xml"] = behaviors_list(
        "<behavior file=\"idle.xml\"/><behavior file=\"wave.xml\"/><behavior file=\"ask.xml\"/>");
    files["idle.xml"] = behavior_code(
        "<base><animation file=\"a.xml\" event=\"sound\" event_data=\"/sounds/bell.ogg\"/></base>",
        "", "<hold><animation file=\"bb.xml\" frame=\"50%\" weight=\"0.5\"/></hold>");
    files["ask.xml"] = behavior_code(
        "<base><parallel event=\"question\" event_data=\"ring\"><animation file=\"a.xml\"/>"
        "</parallel><animation file=\"bb.xml\"/></base>");
    files["tr.xml"] = transitions_file(
        "<feature name=\"door\"><transition from=\"open\" to=\"closed\"><play_behavior "
        "file=\"wave.xml\"/></transition></feature>",
        "<transition><features><feature name=\"door\" from=\"open\" to=\"closed\"/><feature "
        "name=\"light\" from=\"off\" to=\"on\"/></features><play_behavior file=\"ask.xml\"/>"
        "</transition>");
  }
  void TearDown() override {
    if (model) eng::qsm_free(model);
    h.answer("ring", true);
    qsb_models::TearDown();
  }
  // The instance of the test model, which the driver keeps.
  void make_model() {
    write_files();
    model = eng::qsm_alloc(model_file, 0, 0, 16);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(h.models().size(), 1u) << log_text();
  }
  host::qsb_model_record record() const { return h.models().at(0); }
  // Runs frames of 0.05 s until nothing runs on the model; answers how many.
  int run_to_end(int limit = 200) {
    int frames = 0;
    while (!record().running.empty() && frames < limit) {
      host::run_frame(0.05);
      ++frames;
    }
    return frames;
  }

  qsm_t* model = nullptr;
};

TEST_F(qsb_driver, a_behaviour_runs_to_its_end_and_leaves_its_hold_set) {
  make_model();
  EXPECT_TRUE(record().loaded);
  ASSERT_TRUE(h.run_behaviour(model_file, 0, 0));
  host::run_frame(0.05);
  host::qsb_model_record r = record();
  ASSERT_EQ(r.running.size(), 1u);
  EXPECT_EQ(r.running[0], std::make_pair(0, 0));
  ASSERT_EQ(r.descriptors.size(), 1u);
  EXPECT_EQ(r.descriptors[0].animation, "/models/t/a.qsa");
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].code, 0);
  EXPECT_EQ(r.events[0].text, "0 /sounds/bell.ogg");

  EXPECT_EQ(run_to_end(), 19);
  r = record();
  // The hold set: bb.qsa (20 frames) held at frame 9 with weight 0.5.
  ASSERT_EQ(r.descriptors.size(), 1u);
  EXPECT_EQ(r.descriptors[0].animation, "/models/t/b.qsa");
  EXPECT_FLOAT_EQ(r.descriptors[0].frame, 9.0f);
  EXPECT_FLOAT_EQ(r.descriptors[0].weight, 0.5f);
  for (int i = 0; i < 10; ++i) host::run_frame(0.05);
  EXPECT_FLOAT_EQ(record().descriptors.at(0).frame, 9.0f) << "a hold stays where it is";
}

TEST_F(qsb_driver, feature_states_start_single_and_compound_transitions) {
  make_model();
  // One feature changing: the door's cell open -> closed plays wave.xml.
  ASSERT_TRUE(h.set_feature(model_file, 0, 0, 1));
  EXPECT_EQ(record().layers.at(0).states, (std::vector<int>{1, 0}));
  host::run_frame(0.05);
  EXPECT_EQ(record().running.at(0), std::make_pair(0, 1));
  run_to_end();

  // Both features changing in one frame: the compound transition plays ask.xml.
  ASSERT_TRUE(h.set_feature(model_file, 0, 0, 0));
  host::run_frame(0.05);  // closed -> open has no transition
  EXPECT_TRUE(record().running.empty());
  ASSERT_TRUE(h.set_feature(model_file, 0, 0, 1));
  ASSERT_TRUE(h.set_feature(model_file, 0, 1, 1));
  host::run_frame(0.05);
  EXPECT_EQ(record().running.at(0), std::make_pair(0, 2));
  EXPECT_EQ(record().events.back().text, "ring");

  // Requests the model cannot take are refused with a message.
  struct case_t {
    int layer, feature, state;
    const char* message;
  } cases[] = {
      {1, 0, 0, "qsb driver: /models/t/t.qsm has no feature 0 in layer 1"},
      {0, 2, 0, "qsb driver: /models/t/t.qsm has no feature 2 in layer 0"},
      {0, 1, 2, "qsb driver: feature 1 of layer 0 of /models/t/t.qsm has no state 2"},
  };
  for (const case_t& c : cases) {
    EXPECT_FALSE(h.set_feature(model_file, c.layer, c.feature, c.state));
    EXPECT_TRUE(logged(host::channel::error, c.message)) << log_text();
  }
  EXPECT_FALSE(h.run_behaviour(model_file, 0, 7));
  EXPECT_TRUE(
      logged(host::channel::error, "qsb driver: /models/t/t.qsm layer 0 has no behaviour 7"));
  EXPECT_FALSE(h.run_behaviour("/models/t/other.qsm", 0, 0));
}

TEST_F(qsb_driver, a_question_answered_no_leaves_its_block_out) {
  make_model();
  h.answer("ring", false);
  ASSERT_TRUE(h.run_behaviour(model_file, 0, 2));
  host::run_frame(0.05);
  // Only bb.qsa plays: the parallel holding a.qsa was refused.
  const host::qsb_model_record r = record();
  ASSERT_EQ(r.descriptors.size(), 1u);
  EXPECT_EQ(r.descriptors[0].animation, "/models/t/b.qsa");
  EXPECT_EQ(r.events.at(0).code, 1);
}

// The cache may move the block while behaviours run, and sweep it once the model is gone: the
// model handle is released once and every guard lock comes back.
TEST_F(qsb_driver, the_block_moves_under_running_behaviours_and_goes_with_its_model) {
  host_calls calls;
  make_model();
  ASSERT_TRUE(h.run_behaviour(model_file, 0, 0));
  for (int i = 0; i < 5; ++i) host::run_frame(0.05);
  const int locks = guard_locks();
  EXPECT_EQ(locks, 2) << "the info item and the layer item";
  EXPECT_EQ(h.move_items(), 1);
  EXPECT_EQ(run_to_end(), 15) << "the behaviour runs on in the moved block";
  EXPECT_EQ(record().descriptors.at(0).animation, "/models/t/b.qsa");
  EXPECT_EQ(h.sweep_unreferenced(), 1) << "the layer item goes; the model holds the info item";
  EXPECT_TRUE(calls.releases.empty());

  eng::qsm_free(model);
  model = nullptr;
  EXPECT_TRUE(h.models().empty());
  EXPECT_GE(h.sweep_unreferenced(), 1);
  EXPECT_EQ(calls.releases.size(), 1u);
  EXPECT_EQ(guard_locks(), 0);
}

}  // namespace
}  // namespace qsb_test
