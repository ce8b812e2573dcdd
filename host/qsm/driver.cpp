// The behaviour driver: model instances with a behaviour block, the behaviours running on them,
// feature states with their transitions, hold sets, and the events of their sinks.
#include "host/qsm/driver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

#include "engine/qsb_records.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/qsm_internal.h"
#include "host/shared/input_script.h"

namespace host {
namespace {

// Runs behaviours on model instances by copying a runner template out of the instance's data block
// and calling its update, stop and terminate operations. Requests arrive through the input handler
// or the public calls: a behaviour starts at once, while a feature change is written to a state
// table and queued. The frame tick first turns queued changes into starts through the transition
// tables, then updates what runs, and an ended behaviour may leave a hold set on the model. One
// shared state object holds a record per attached instance, whose block pointer is valid only
// between use() and release().
constexpr size_t max_events = 64;  // kept per instance, the newest
constexpr int feature_head = 8;    // bytes before a layer's feature entries
constexpr int feature_entry = 8;

struct driven_t;

// The object of the sink item: the sink the runners call, and its instance.
struct sink_object_t {
  qsb_event_sink_t sink;
  driven_t* owner;
};

// Moving a running_t hands over the vector's buffer, so the runner keeps its address when the
// running list grows or an earlier entry is erased.
struct running_t {
  int layer;
  int behaviour;
  std::vector<uint64_t> copy;  // the runner: a copy of the behaviour's template
  qsb_runner_t* runner() { return reinterpret_cast<qsb_runner_t*>(copy.data()); }
};

struct change_t {
  int layer, feature, from, to;
};

struct driven_t {
  qsm_t* model = nullptr;
  std::string file;
  std::string block_name;
  c_item_t* item = nullptr;       // the ".info.xml" item, one hold
  c_item_t* sink_item = nullptr;  // transient, its object the sink object
  sink_object_t sink_object{};
  qsb_owner_t owner{};
  qsb_feature_holder_t holder{};
  // These byte tables are reached through raw pointers: holder points at table_pointers, which
  // points at each table. Neither vector may be resized once attach has set them up.
  std::vector<std::vector<uint8_t>> tables;  // per layer
  std::vector<uint8_t*> table_pointers;
  // The states in these records stay at the zeros given at attach; the current ones live in
  // tables, and qsb_models() fills them into its copy.
  std::vector<qsb_layer_record> layers;
  int looks = 0;
  int sounds = 0;
  bool loaded = false;
  std::vector<running_t> running;
  std::vector<std::vector<int>> holds;  // per layer, descriptors of its hold set
  std::vector<change_t> changes;
  std::vector<qsb_event_record> events;
  qsb_model_block_t* block = nullptr;  // while in use
};

struct driver_state {
  // Held by pointer so that a record keeps its address while the list grows: its sink object,
  // owner and holder are all reached by address.
  std::vector<std::unique_ptr<driven_t>> models;
  std::map<std::string, bool> answers;
  int32_t next_runner_id = 1;
};

driver_state& state() {
  static driver_state s;
  return s;
}

// With several loaded instances of one file the earliest attached is taken, so the later ones
// cannot be addressed by path.
driven_t* driven_by_file(const std::string& file) {
  std::string normal;
  if (!vfs_normalize(file, normal)) return nullptr;
  for (auto& d : state().models)
    if (d->file == normal && d->loaded) return d.get();
  log(channel::error, "qsb driver: no instance of %s with a behaviour block", file.c_str());
  return nullptr;
}

// Takes the block for a use; release() gives it back.
qsb_model_block_t* use(driven_t& d) {
  // Uses do not nest, as there is one block pointer per record. On null the caller must give up
  // before context_for() or start(), which read the block unchecked.
  d.block = static_cast<qsb_model_block_t*>(cache_acquire(d.item));
  return d.block;
}
void release(driven_t& d) {
  if (d.block) cache_release(d.item);
  d.block = nullptr;
}

// Needs the block in use and a layer already checked against its layer count. The context starts
// zeroed, so flags found in it after a call were set by that call.
qsb_run_context_t context_for(driven_t& d, int layer) {
  qsb_run_context_t context{};
  context.owner = &d.owner;
  context.block = qsb_model_layers(d.block)[layer];
  context.features = &d.holder;
  context.layer = layer;
  return context;
}

void record_event(driven_t& d, int code, std::string text) {
  if (d.events.size() >= max_events) d.events.erase(d.events.begin());
  d.events.push_back({code, std::move(text)});
}

bool handle_event(qsb_event_sink_t* sink, int code, int size, const void* data) {
  // The runner passes only the sink's address; stepping back by the member's offset gives the
  // enclosing object, and from it the instance.
  auto* object = reinterpret_cast<sink_object_t*>(reinterpret_cast<uint8_t*>(sink) -
                                                  offsetof(sink_object_t, sink));
  driven_t& d = *object->owner;
  const char* bytes = static_cast<const char*>(data);
  const std::string text = bytes && size > 0 ? std::string(bytes, size) : std::string();
  switch (code) {
    case 0: {
      int32_t index = -1;
      // The payload is copied out because it need not be aligned for an int32_t. With fewer than 4
      // bytes the index stays -1 and the event is recorded as "-1 -".
      if (size >= 4) std::memcpy(&index, data, 4);
      // The sound's name lives in the block, so it can be looked up only while the block is in
      // use; otherwise the text has "-" in its place.
      const bool known = d.block && index >= 0 && index < d.block->sound_count;
      record_event(d, code, std::to_string(index) + " " + (known ? d.block->sounds[index] : "-"));
      return true;
    }
    case 1: {
      record_event(d, code, text);
      auto answer = state().answers.find(text);
      return answer == state().answers.end() || answer->second;
    }
    case 8: {
      const bool in = size >= 5 && bytes[4] == 1;
      record_event(d, code, in ? "in" : "out");
      // Ramp queries share the answer map with questions, under the fixed keys "ramp in" and "ramp
      // out"; qsb_answer() with one of these texts sets the reply.
      auto answer = state().answers.find(in ? "ramp in" : "ramp out");
      return answer == state().answers.end() || answer->second;
    }
    default:
      record_event(d, code, text);
      return true;
  }
}
constexpr qsb_event_sink_ops_t sink_ops{handle_event};

// Needs the block in use for the context. The erase invalidates the iterator, so a caller must
// leave its loop or fetch a new one.
void stop_running(driven_t& d, std::vector<running_t>::iterator it) {
  qsb_run_context_t context = context_for(d, it->layer);
  it->runner()->ops->stop(it->runner(), &context);
  d.running.erase(it);
}

// Starts a behaviour of a layer while the block is in use; the layer's running one stops.
bool start(driven_t& d, int layer, int number) {
  qsb_instance_block_t* instance = qsb_model_layers(d.block)[layer];
  const qsb_behavior_rec_t* record =
      number >= 0 && number < instance->behavior_count ? instance->behaviors[number] : nullptr;
  // Checked before the layer's running behaviour is touched, so a refused request leaves that one
  // going.
  if (!record || !record->runner || record->runner_size <= 0) {
    log(channel::error, "qsb driver: %s layer %d has no behaviour %d", d.file.c_str(), layer,
        number);
    return false;
  }
  for (auto it = d.running.begin(); it != d.running.end(); ++it)
    if (it->layer == layer) {
      stop_running(d, it);
      break;
    }
  running_t run{layer, number, {}};
  // Whole 8-byte words keep the copy aligned for the runner's pointers, and the extra word covers
  // the remainder: 20 bytes give 20 / 8 + 1 = 3 words, or 24 bytes.
  run.copy.assign(static_cast<size_t>(record->runner_size) / 8 + 1, 0);
  std::memcpy(run.copy.data(), record->runner, static_cast<size_t>(record->runner_size));
  // The template's id is overwritten in the copy, so two runs of the same behaviour can be told
  // apart.
  run.runner()->runner_id = state().next_runner_id++;
  d.running.push_back(std::move(run));
  return true;
}

void start_action(driven_t& d, int layer, const qsb_action_t* action) {
  if (action && (action->kind == qsb_action_single || action->kind == qsb_action_compound))
    start(d, layer, action->behavior);
}

// The hold set's animations stay on the model at their frames, replacing the layer's earlier hold.
void keep_hold(driven_t& d, int layer, int32_t set_number) {
  // The earlier hold goes before the set number is checked, so a bad number still leaves the layer
  // without a hold.
  for (int desc : d.holds[layer]) qsm_adesc_remove(d.model, desc);
  d.holds[layer].clear();
  qsb_instance_block_t* instance = qsb_model_layers(d.block)[layer];
  if (set_number < 0 || set_number >= instance->set_count || !instance->sets) {
    log(channel::error, "qsb driver: %s layer %d has no hold set %d", d.file.c_str(), layer,
        set_number);
    return;
  }
  qsb_anim_set_t* set = instance->sets[set_number];
  for (int32_t i = 0; i < set->entry_count; ++i) {
    const qsb_set_entry_t& entry = qsb_set_entries(set)[i];
    // An entry that cannot be shown is skipped and the rest of the set is still held.
    if (entry.animation >= instance->animation_count) continue;
    const auto* animation =
        static_cast<const qsb_anim_entry_t*>(qsb_instance_animations(instance)[entry.animation]);
    const int desc = qsm_adesc_create(d.model, animation->handle, 0, 35, 128 * layer);
    if (desc < 0) continue;
    qsm_adesc_reset_anim(d.model, desc, entry.frame);
    if (entry.flags & qsb_set_entry_value) qsm_adesc_set_cur_weight(d.model, desc, entry.value);
    d.holds[layer].push_back(desc);
  }
}

// The compound transition whose feature set and states match all of a layer's changes, or null.
const qsb_action_t* compound_action(driven_t& d, int layer, std::vector<change_t> changes) {
  const qsb_compound_section_t* section = qsb_model_layers(d.block)[layer]->transitions->compound;
  const size_t k = changes.size();
  // Groups are indexed by the number of changes less two: two changes look in group 0, three in
  // group 1. A single change has no compound form.
  if (!section || k < 2 || k - 2 >= static_cast<size_t>(section->group_count)) return nullptr;
  // A set's features are compared position by position, so the changes must be in ascending
  // feature order. The list was passed by value, which leaves the caller's order as it was.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const change_t& a, const change_t& b) { return a.feature < b.feature; });
  qsb_compound_group_t* group =
      qsb_compound_groups(const_cast<qsb_compound_section_t*>(section))[k - 2];
  for (int32_t s = 0; s < group->set_count; ++s) {
    qsb_feature_set_t* set = qsb_group_sets(group)[s];
    bool same = true;
    for (size_t i = 0; i < k && same; ++i) same = qsb_set_features(set)[i] == changes[i].feature;
    for (int32_t e = 0; same && e < set->entry_count; ++e) {
      // An entry is an action pointer followed by a from byte and a to byte per feature. With
      // 8-byte pointers the second feature's pair is at bytes 10 and 11.
      const uint8_t* entry = set->entries + set->stride * e;
      bool match = true;
      for (size_t i = 0; i < k && match; ++i)
        match = entry[sizeof(void*) + 2 * i] == changes[i].from &&
                entry[sizeof(void*) + 2 * i + 1] == changes[i].to;
      if (match) return *reinterpret_cast<qsb_action_t* const*>(entry);
    }
  }
  return nullptr;
}

void start_transitions(driven_t& d) {
  std::vector<change_t> changes;
  // The queue is emptied before anything starts, so a change recorded while these are handled
  // waits for the next frame.
  changes.swap(d.changes);
  for (int layer = 0; layer < static_cast<int>(d.layers.size()); ++layer) {
    std::vector<change_t> of_layer;
    for (const change_t& c : changes)
      if (c.layer == layer) of_layer.push_back(c);
    if (of_layer.empty()) continue;
    // A matching compound entry replaces the single transitions even when its action is of a kind
    // that starts nothing.
    if (const qsb_action_t* action = compound_action(d, layer, of_layer)) {
      start_action(d, layer, action);
      continue;
    }
    qsb_transitions_block_t* transitions = qsb_model_layers(d.block)[layer]->transitions;
    // The singles start in the order the features were set. Since a start stops the layer's
    // running behaviour, the last one that succeeds is what remains.
    for (const change_t& c : of_layer) {
      qsb_action_t** cells = qsb_transition_cells(transitions)[c.feature];
      const int n = d.layers[layer].states.size() > static_cast<size_t>(c.feature)
                        ? qsb_model_layers(d.block)[layer]->state_counts[c.feature]
                        : 0;
      // The cells form a square table with a row per begin state: with 3 states, going from 1 to 2
      // reads cell 1 * 3 + 2 = 5. A feature without cells changes state with no behaviour.
      if (cells) start_action(d, layer, cells[c.from * n + c.to]);
    }
  }
}

void update_running(driven_t& d, double dt) {
  for (size_t i = 0; i < d.running.size();) {
    running_t& run = d.running[i];
    qsb_run_context_t context = context_for(d, run.layer);
    // Passed by address, so it is made anew for each runner; whatever one does to it cannot reach
    // the next.
    float step = static_cast<float>(dt);
    if (run.runner()->ops->update(run.runner(), &step, &context)) {
      ++i;
      continue;
    }
    // A fresh context clears what update left behind, so the flag tested below can only come from
    // terminate.
    context = context_for(d, run.layer);
    run.runner()->ops->terminate(run.runner(), &context);
    // Saved because the erase below ends the life of what run refers to. The index is not advanced
    // then, as the next runner moves into this place.
    const int layer = run.layer;
    int32_t set = -1;
    // With this flag set the weight field carries the bits of an integer set number, so they are
    // copied rather than converted from float.
    if (context.flags & 0x1) std::memcpy(&set, &context.weight, 4);
    d.running.erase(d.running.begin() + static_cast<long>(i));
    if (set >= 0) keep_hold(d, layer, set);
  }
}

void take_input(const input_event_t& e) {
  if (e.kind == input_event_t::kind_t::behaviour)
    qsb_run_behaviour(e.model, e.layer, e.number);
  else
    qsb_set_feature(e.model, e.layer, e.number, e.state);
}

// The initialiser is run for its side effect: it registers the tick and the input handler during
// static initialisation, so no start-up call is needed.
[[maybe_unused]] const bool hooked = [] {
  set_model_frame_hook(qsb_driver_tick);
  set_model_input(take_input);
  return true;
}();

}  // namespace

void qsb_driver_attach(qsm_t* model) {
  const std::string& file = model->info->path;
  const size_t dot = file.rfind(".qsm");
  // Only a path that ends in ".qsm" counts: "a/door.qsm" leads to "a/door.info.xml", while
  // "a/door.qsm.bak" is left without a record.
  if (dot == std::string::npos || dot + 4 != file.size()) return;
  const std::string name = file.substr(0, dot) + ".info.xml";
  if (real_path(name).empty()) return;
  c_item_t* item = mm_precache(name.c_str());
  if (!item) return;
  auto d = std::make_unique<driven_t>();
  d->model = model;
  d->file = file;
  d->block_name = name;
  d->item = item;
  d->sink_object.sink.ops = &sink_ops;
  d->sink_object.owner = d.get();
  d->sink_item = cache_new_item(nullptr, false);
  d->sink_item->object = &d->sink_object;
  d->sink_item->flags |= ci_flag_loaded;
  d->owner.model = model;
  d->owner.sink_item = d->sink_item;
  d->owner.sink_offset = static_cast<int32_t>(offsetof(sink_object_t, sink));
  // If the block cannot be had the record is still kept, with loaded false and no layers; lookups
  // by file pass over it, but qsb_models() lists it.
  if (qsb_model_block_t* block = use(*d)) {
    d->loaded = true;
    d->looks = block->look_count;
    d->sounds = block->sound_count;
    for (int32_t l = 0; l < block->layer_count; ++l) {
      const qsb_instance_block_t* layer = qsb_model_layers(block)[l];
      d->layers.push_back({layer->path, layer->feature_count, layer->behavior_count,
                           layer->animation_count,
                           std::vector<int>(static_cast<size_t>(layer->feature_count), 0)});
      // Three features take 8 + 8 * 3 = 32 bytes. The zero fill puts every feature in state 0.
      d->tables.emplace_back(feature_head + feature_entry * size_t(layer->feature_count), 0);
    }
    release(*d);
  }
  for (auto& table : d->tables) d->table_pointers.push_back(table.data());
  // Taken after the last push_back, since growing the pointer list could move its array.
  d->holder.layers = d->table_pointers.data();
  d->holds.resize(d->layers.size());
  state().models.push_back(std::move(d));
}

void qsb_driver_detach(qsm_t* model) {
  auto& models = state().models;
  auto it = std::find_if(models.begin(), models.end(),
                         [&](const std::unique_ptr<driven_t>& d) { return d->model == model; });
  if (it == models.end()) return;
  driven_t& d = **it;
  // The stop operation is given a context that points into the block, so the block is taken first.
  // qsm_free() calls this while the model and its info still exist.
  if (!d.running.empty() && use(d)) {
    while (!d.running.empty()) stop_running(d, d.running.begin());
    release(d);
  }
  // The sink item's object is a member of this record, so the item is let go before the record is
  // erased.
  ci_dec_refs(d.sink_item);
  ci_dec_refs(d.item);
  models.erase(it);
}

void qsb_driver_reset() { state() = driver_state{}; }

bool qsb_run_behaviour(const std::string& model, int layer, int number) {
  driven_t* d = driven_by_file(model);
  if (!d) return false;
  if (layer < 0 || layer >= static_cast<int>(d->layers.size())) {
    log(channel::error, "qsb driver: %s has no layer %d", model.c_str(), layer);
    return false;
  }
  if (!use(*d)) return false;
  const bool started = start(*d, layer, number);
  release(*d);
  return started;
}

bool qsb_set_feature(const std::string& model, int layer, int feature, int state_index) {
  driven_t* d = driven_by_file(model);
  if (!d) return false;
  if (layer < 0 || layer >= static_cast<int>(d->layers.size()) || feature < 0 ||
      feature >= d->layers[layer].features) {
    log(channel::error, "qsb driver: %s has no feature %d in layer %d", model.c_str(), feature,
        layer);
    return false;
  }
  if (!use(*d)) return false;
  // The count is copied out, so the block can be given back before the range check and its early
  // return.
  const int states = qsb_model_layers(d->block)[layer]->state_counts[feature];
  release(*d);
  if (state_index < 0 || state_index >= states) {
    log(channel::error, "qsb driver: feature %d of layer %d of %s has no state %d", feature, layer,
        model.c_str(), state_index);
    return false;
  }
  uint8_t* entry = d->tables[layer].data() + feature_head + feature_entry * feature;
  // The old state is read before it is overwritten, so repeated calls in one frame chain: from 0,
  // setting 2 and then 1 records 0 to 2 and 2 to 1. Setting the current state again is recorded
  // too.
  d->changes.push_back({layer, feature, entry[0], state_index});
  entry[0] = static_cast<uint8_t>(state_index);
  return true;
}

void qsb_answer(const std::string& question, bool answer) { state().answers[question] = answer; }

void qsb_driver_tick(double dt) {
  for (size_t i = 0; i < state().models.size(); ++i) {
    driven_t& d = *state().models[i];
    // Idle instances are passed over, so their block is not acquired every frame.
    if (d.running.empty() && d.changes.empty()) continue;
    if (!use(d)) {
      // The transitions are dropped, but the feature states already written to the tables stay.
      d.changes.clear();
      continue;
    }
    // Transitions come first, so a behaviour they start gets its first update in this same frame.
    start_transitions(d);
    update_running(d, dt);
    release(d);
  }
}

std::vector<qsb_model_record> qsb_models() {
  std::vector<qsb_model_record> out;
  for (const auto& d : state().models) {
    qsb_model_record r{d->model, d->file, d->block_name, d->loaded, d->looks, d->sounds, d->layers,
                       {},       {},      d->events};
    for (size_t l = 0; l < r.layers.size(); ++l)
      for (int f = 0; f < r.layers[l].features; ++f)
        r.layers[l].states[f] = d->tables[l][feature_head + feature_entry * f];
    for (const running_t& run : d->running) r.running.emplace_back(run.layer, run.behaviour);
    for (size_t i = 0; i < d->model->descs.size(); ++i) {
      const qsm_adesc_t& desc = d->model->descs[i];
      // Dead slots are skipped without renumbering: the index reported is the descriptor's own
      // number.
      if (!desc.live) continue;
      const qsm_anim& anim = d->model->info->anims[desc.anim];
      r.descriptors.push_back(
          {static_cast<int>(i), anim.path, static_cast<float>(desc.time * anim.fps), desc.weight});
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace host
