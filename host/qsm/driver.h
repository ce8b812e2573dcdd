// The model library's behaviour driver: how this host runs the behaviour layers of its models.
//
// A model instance whose model file "<model>.qsm" has an "<model>.info.xml" beside it asks the
// cache for that item when it is made (mm_precache, one long hold until the instance is freed) and
// takes the item's block (the module's model block) for each use. Per instance the driver keeps
// the feature-state holder (per layer 8 bytes of head and 8 per feature: current state, pending
// flag), an owner record whose event sink records every event and answers questions and ramp
// queries (yes, unless the test or script said no), the copies of the runner templates it runs,
// and the descriptors of hold sets.
//
// What runs and when: a behaviour runs when it is asked for (input line, test kit); one behaviour
// per layer, a new one stops the layer's running one. Every frame, after the processes, each
// running behaviour is updated by the frame's length; one that ends is terminated, and when it
// reports a hold set the set's animations stay on the model at their frames (replacing the
// layer's earlier hold) until the instance is freed. Setting a feature's state records the
// change; at the next frame the changes of one layer start the compound transition whose feature
// set and states match them all, or else each feature's single transition (begin x n + end).
// Freeing the instance stops what still runs.
#pragma once
#include <string>
#include <vector>

struct qsm_t;

namespace host {

// Runs behaviour `number` of layer `layer` on the first instance of the model file (a virtual
// path) that has a block. False (logged) when there is no such instance, layer or behaviour.
bool qsb_run_behaviour(const std::string& model, int layer, int number);
// Sets feature `feature` of layer `layer` to `state` on that instance; the transition starts at
// the next frame. False (logged) for an unknown instance, layer, feature or state.
bool qsb_set_feature(const std::string& model, int layer, int feature, int state);
// The answer the sinks give a question event with this text from now on (true when none set).
void qsb_answer(const std::string& question, bool answer);

struct qsb_event_record {
  int code;          // 0 sound, 1 question, 2 info, 8 ramp query
  std::string text;  // sound: "<index> <name>"; question, info: the text; ramp: "in" or "out"
};
struct qsb_descriptor_record {
  int descriptor;
  std::string animation;  // the animation file
  float frame;
  float weight;
};
struct qsb_layer_record {
  std::string path;
  int features;
  int behaviours;
  int animations;
  std::vector<int> states;  // current state of each feature
};
struct qsb_model_record {
  const qsm_t* model;
  std::string file;   // the model file
  std::string block;  // the ".info.xml" item's name
  bool loaded;        // the block could be had
  int looks;
  int sounds;
  std::vector<qsb_layer_record> layers;
  std::vector<std::pair<int, int>> running;  // (layer, behaviour)
  std::vector<qsb_descriptor_record> descriptors;
  std::vector<qsb_event_record> events;
};
// Every instance the driver keeps, in the order they were made.
std::vector<qsb_model_record> qsb_models();

// One frame of the driver (the scheduler's model hook).
void qsb_driver_tick(double dt);

}  // namespace host
