// Runs compiled behaviours as the host does: a layer-instance block built from a fake instance's
// animations and compiled definitions, a copy of a runner template with a filled run context
// (owner record with a model instance and an event sink, feature-state holder, layer, flags,
// weight, frame), and a recorder of the animation-descriptor calls the runner makes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_code.h"
#include "engine/engine_api.h"
#include "qsb_fake_instance.h"

namespace qsb_test {

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// The instance block the runner reads: header, animation table and entries (without feature
// lists), state counts, behaviour table and the compiled records.
class block_image {
 public:
  block_image(const std::vector<fake_animation>& animations,
              const std::vector<qsb_behavior_t*>& behaviors, int32_t feature_count = 0) {
    const size_t a = animations.size();
    const size_t b = behaviors.size();
    size_t size = sizeof(qsb_instance_block_t) + 8 * a + sizeof(qsb_anim_entry_t) * a +
                  align8(feature_count) + 8 * b;
    for (qsb_behavior_t* behavior : behaviors) size += behavior->compiled_size();
    memory_.assign(size / 8 + 1, 0);
    uint8_t* base = reinterpret_cast<uint8_t*>(memory_.data());
    qsb_instance_block_t* header = block();
    header->feature_count = feature_count;
    header->animation_count = static_cast<int32_t>(a);
    header->behavior_count = static_cast<int32_t>(b);
    uint8_t* at = base + sizeof(qsb_instance_block_t) + 8 * a;
    for (size_t i = 0; i < a; ++i) {
      const qsb_anim_entry_t entry{animations[i].handle, animations[i].frames, animations[i].length,
                                   0};
      std::memcpy(at, &entry, sizeof entry);
      qsb_instance_animations(header)[i] = at;
      at += sizeof entry;
    }
    header->state_counts = at;
    at += align8(feature_count);
    header->behaviors = reinterpret_cast<qsb_behavior_rec_t**>(at);
    at += 8 * b;
    for (size_t i = 0; i < b; ++i) {
      header->behaviors[i] = reinterpret_cast<qsb_behavior_rec_t*>(at);
      const int32_t runner = behaviors[i]->compile(at);
      if (80 + runner > header->run_size) header->run_size = 80 + runner;
      at += behaviors[i]->compiled_size();
    }
  }
  qsb_instance_block_t* block() { return reinterpret_cast<qsb_instance_block_t*>(memory_.data()); }
  qsb_behavior_rec_t* behavior(int i) { return block()->behaviors[i]; }

 private:
  std::vector<uint64_t> memory_;
};

// One animation-descriptor call of the runner.
struct adesc_call {
  std::string op;  // create, remove, stop_frame, weight, add_time, frame, rtime, reset, unstop
  int desc;        // the descriptor (create: the one answered)
  double value;    // create: animation handle; stop_frame, reset: frame; weight; add_time: step
  int priority;    // create only
  bool operator==(const adesc_call& o) const {
    return op == o.op && desc == o.desc && value == o.value && priority == o.priority;
  }
  std::string text() const {
    char line[96];
    std::snprintf(line, sizeof line, "%s d%d %.4f p%d", op.c_str(), desc, value, priority);
    return line;
  }
};

// Records the descriptor calls made through the module's engine table while it lives; the
// model library still does the work. One recorder at a time.
class adesc_recorder {
 public:
  bool recording = true;
  std::vector<adesc_call> calls;

  adesc_recorder() {
    active() = this;
    saved_ = {
        eng::qsm_adesc_create,         eng::qsm_adesc_remove,     eng::qsm_adesc_set_stop_frame,
        eng::qsm_adesc_set_cur_weight, eng::qsm_adesc_add_time,   eng::qsm_adesc_get_nw_frame,
        eng::qsm_adesc_get_rtime,      eng::qsm_adesc_reset_anim, eng::qsm_adesc_unstop};
    eng::qsm_adesc_create = [](qsm_t* m, int anim, int r, int flags, int priority) {
      const int d = active()->saved_.create(m, anim, r, flags, priority);
      active()->add({"create", d, double(anim), priority});
      return d;
    };
    eng::qsm_adesc_remove = [](qsm_t* m, int d) {
      active()->add({"remove", d, 0, 0});
      return active()->saved_.remove(m, d);
    };
    eng::qsm_adesc_set_stop_frame = [](qsm_t* m, int d, int frame) {
      active()->add({"stop_frame", d, double(frame), 0});
      return active()->saved_.stop_frame(m, d, frame);
    };
    eng::qsm_adesc_set_cur_weight = [](qsm_t* m, int d, float w) {
      active()->add({"weight", d, double(w), 0});
      return active()->saved_.weight(m, d, w);
    };
    eng::qsm_adesc_add_time = [](qsm_t* m, int d, double s) {
      active()->add({"add_time", d, s, 0});
      return active()->saved_.add_time(m, d, s);
    };
    eng::qsm_adesc_get_nw_frame = [](const qsm_t* m, int d) {
      active()->add({"frame", d, 0, 0});
      return active()->saved_.frame(m, d);
    };
    eng::qsm_adesc_get_rtime = [](const qsm_t* m, int d) {
      active()->add({"rtime", d, 0, 0});
      return active()->saved_.rtime(m, d);
    };
    eng::qsm_adesc_reset_anim = [](qsm_t* m, int d, int frame) {
      active()->add({"reset", d, double(frame), 0});
      return active()->saved_.reset(m, d, frame);
    };
    eng::qsm_adesc_unstop = [](qsm_t* m, int d) {
      active()->add({"unstop", d, 0, 0});
      return active()->saved_.unstop(m, d);
    };
  }
  ~adesc_recorder() {
    eng::qsm_adesc_create = saved_.create;
    eng::qsm_adesc_remove = saved_.remove;
    eng::qsm_adesc_set_stop_frame = saved_.stop_frame;
    eng::qsm_adesc_set_cur_weight = saved_.weight;
    eng::qsm_adesc_add_time = saved_.add_time;
    eng::qsm_adesc_get_nw_frame = saved_.frame;
    eng::qsm_adesc_get_rtime = saved_.rtime;
    eng::qsm_adesc_reset_anim = saved_.reset;
    eng::qsm_adesc_unstop = saved_.unstop;
    active() = nullptr;
  }
  adesc_recorder(const adesc_recorder&) = delete;
  adesc_recorder& operator=(const adesc_recorder&) = delete;

  // The calls of one kind, in order.
  std::vector<adesc_call> of(const std::string& op) const {
    std::vector<adesc_call> out;
    for (const adesc_call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::string text() const {
    std::string out;
    for (const adesc_call& c : calls) out += c.text() + "\n";
    return out;
  }

 private:
  struct table_t {
    decltype(eng::qsm_adesc_create) create;
    decltype(eng::qsm_adesc_remove) remove;
    decltype(eng::qsm_adesc_set_stop_frame) stop_frame;
    decltype(eng::qsm_adesc_set_cur_weight) weight;
    decltype(eng::qsm_adesc_add_time) add_time;
    decltype(eng::qsm_adesc_get_nw_frame) frame;
    decltype(eng::qsm_adesc_get_rtime) rtime;
    decltype(eng::qsm_adesc_reset_anim) reset;
    decltype(eng::qsm_adesc_unstop) unstop;
  };
  static adesc_recorder*& active() {
    static adesc_recorder* recorder = nullptr;
    return recorder;
  }
  void add(const adesc_call& call) {
    if (recording) calls.push_back(call);
  }
  table_t saved_;
};

// A host's run of one behaviour of a block on one model instance.
class runner_harness {
 public:
  struct event {
    int code;
    std::string text;  // question and info: the text; sound: the index; ramp query: "in"/"out"
  };
  std::vector<event> events;
  bool record_events = true;
  std::map<std::string, bool> answers;  // question text -> answer (true when absent)
  bool ramp_in_answer = true;
  bool ramp_out_answer = true;
  float left = 0.0f;  // the part of the last step the behaviour did not use
  qsb_run_context_t context{};
  qsb_owner_t owner{};
  qsb_feature_holder_t holder{};
  std::vector<uint8_t> feature_table;  // 8 bytes of head, 8 per feature

  runner_harness(qsb_instance_block_t* block, qsm_t* model, int32_t layer = 0) {
    object_.sink.ops = &sink_ops;
    object_.harness = this;
    item_.flags = ci_flag_loaded;
    item_.object = &object_;
    item_.second_count = 1;  // an item held elsewhere: never handed to the cache's idle list
    owner.model = model;
    owner.sink_item = &item_;
    owner.sink_offset = static_cast<int32_t>(offsetof(sink_object_t, sink));
    feature_table.assign(8 + 8 * (block->feature_count > 0 ? block->feature_count : 0), 0);
    layers_.assign(layer + 1, nullptr);
    layers_[layer] = feature_table.data();
    holder.layers = layers_.data();
    context.owner = &owner;
    context.block = block;
    context.features = &holder;
    context.layer = layer;
  }

  // Copies behaviour `number`'s runner template.
  void start(int number) {
    const qsb_behavior_rec_t* record = context.block->behaviors[number];
    copy_.assign(record->runner_size / 8 + 1, 0);
    std::memcpy(copy_.data(), record->runner, record->runner_size);
  }
  bool update(float step = 0.02f) {
    left = step;
    return runner()->ops->update(runner(), &left, &context);
  }
  int terminate() { return runner()->ops->terminate(runner(), &context); }
  void stop() { runner()->ops->stop(runner(), &context); }

  qsb_runner_t* runner() { return reinterpret_cast<qsb_runner_t*>(copy_.data()); }
  qsb_node_state_t* root_state() { return reinterpret_cast<qsb_node_state_t*>(runner() + 1); }

 private:
  struct sink_object_t {
    uint64_t head[2];
    qsb_event_sink_t sink;
    runner_harness* harness;
  };
  static bool handle_event(qsb_event_sink_t* sink, int code, int size, const void* data) {
    sink_object_t* object = reinterpret_cast<sink_object_t*>(reinterpret_cast<uint8_t*>(sink) -
                                                             offsetof(sink_object_t, sink));
    runner_harness* h = object->harness;
    const char* bytes = static_cast<const char*>(data);
    bool answer = true;
    std::string text;
    if (code == qsb_event_ramp_query) {
      const bool in = size >= 5 && bytes[4] == 1;
      text = in ? "in" : "out";
      answer = in ? h->ramp_in_answer : h->ramp_out_answer;
    } else if (code == qsb_event_sound && size == 4) {
      int32_t index;
      std::memcpy(&index, data, 4);
      text = std::to_string(index);
    } else {
      text.assign(bytes, size);
      if (code == qsb_event_question && h->answers.count(text)) answer = h->answers[text];
    }
    if (h->record_events) h->events.push_back({code, text});
    return answer;
  }
  static constexpr qsb_event_sink_ops_t sink_ops{handle_event};

  sink_object_t object_{};
  c_item_t item_{};
  std::vector<uint8_t*> layers_;
  std::vector<uint64_t> copy_;
};

}  // namespace qsb_test
