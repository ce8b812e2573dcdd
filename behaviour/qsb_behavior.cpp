// Behaviour definitions: the header builders, the hold set and the code tree with its derived
// lengths, blend overlaps, normalisation and base fades.
#include "behaviour/qsb_behavior.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "behaviour/qsb_instance_seam.h"
#include "behaviour/qsb_layer.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

// Not owned. Whoever sets it has to clear it before the definition dies.
qsb_behavior_t* current_behavior = nullptr;

// Null outside a load; the callers below treat that like a name that was not found.
const qsb_layer_t* loading_layer() {
  const qsb_instance_seam_t* instance = qsb_current_instance();
  return instance ? instance->layer() : nullptr;
}

// Untyped attributes hold floats, so they are named by the default case.
const char* kind_name(int type) {
  switch (type) {
    case qsb_value_int:
      return "int";
    case qsb_value_boolean:
      return "boolean";
    default:
      return "float";
  }
}

// A length in the node's own time turned into its parent's time.
float per_speed(const qsb_build_node_t* node, float seconds) {
  // A length of 2 s at speed 2 lasts 1 s for the parent. The division needs a speed above zero,
  // which open_block ensures by dropping any other.
  return node->values.speed_set ? seconds / node->values.speed : seconds;
}

}  // namespace

qsb_behavior_t* qsb_current_behavior() { return current_behavior; }
void qsb_set_current_behavior(qsb_behavior_t* behavior) { current_behavior = behavior; }

// The feature list starts as four zero bytes, a count of 0, so the count can be read before any
// feature is added.
qsb_behavior_t::qsb_behavior_t(int32_t number) : number_(number), features_(4, 0) {}

qsb_behavior_t::~qsb_behavior_t() = default;

int32_t qsb_behavior_t::feature_count() const {
  int32_t count;
  std::memcpy(&count, features_.data(), 4);
  return count;
}

bool qsb_behavior_t::set_process(const char* name) {
  const qsb_layer_t* layer = loading_layer();
  int index;
  if (!layer || !layer->find_process(name, &index)) return false;
  process_ = index;
  return true;
}

// Checks the value against the type the layer declares for the attribute and stores it as 32 raw
// bits. Nothing is added on a mismatch.
bool qsb_behavior_t::add_attribute(const char* name, int kind, int32_t int_value,
                                   float float_value) {
  const qsb_layer_t* layer = loading_layer();
  int code;
  if (!layer || !layer->find_attribute(name, &code)) return false;
  // The layer packs the type into the upper 16 bits and the index into the lower 16: 0x20003 is
  // type 2, index 3.
  const int type = code >> 16;
  attribute_t entry{code & 0xFFFF, 0};
  switch (type) {
    case qsb_attr_untyped: {  // a float attribute: a float, or an int converted
      if (kind != qsb_value_float && kind != qsb_value_int) {
        eng::error("invalid data type for attribute (%s), should be (%s)", name, kind_name(type));
        return false;
      }
      // An int is converted before its bits are stored, so a written 3 is kept as 3.0f and the
      // reader needs no case for it.
      const float value = kind == qsb_value_int ? static_cast<float>(int_value) : float_value;
      std::memcpy(&entry.value, &value, 4);
      break;
    }
    case qsb_attr_integer:
    case qsb_attr_boolean:
      // Compares a value kind with an attribute type, so the two enumerations must use the same
      // numbers for int and boolean.
      if (kind != type) {
        eng::error("invalid data type for attribute (%s), should be (%s)", name, kind_name(type));
        return false;
      }
      entry.value = static_cast<uint32_t>(int_value);
      break;
    default:
      eng::error("unknown attribute (%s) type (%i)", name, kind);
      return false;
  }
  attributes_.push_back(entry);
  return true;
}

// Nothing is stored until every name has been found. Without a target state the entry keeps the
// from state for both.
bool qsb_behavior_t::add_feature(const char* feature, const char* from, const char* to) {
  const qsb_layer_t* layer = loading_layer();
  uint8_t entry[3];
  if (!layer || !layer->find_feature_index(feature, &entry[0]) ||
      !layer->find_state(feature, from, &entry[1]))
    return false;
  entry[2] = entry[1];
  if (to && !layer->find_state(feature, to, &entry[2])) return false;
  features_.insert(features_.end(), entry, entry + 3);
  // The insertion leaves the leading count alone, so this still reads the old one. The data
  // pointer is fetched anew because the vector may have moved.
  const int32_t count = feature_count() + 1;
  std::memcpy(features_.data(), &count, 4);
  return true;
}

void qsb_behavior_t::end_features() {
  // An exchange sort keeps entries of one feature in their order.
  const int32_t count = feature_count();
  // Entries start after the 4-byte count. Features 2, 0, 1 become 0, 2, 1 and then 0, 1, 2; equal
  // neighbours are not swapped.
  uint8_t* e = features_.data() + 4;
  for (int32_t i = 1; i < count; ++i)
    for (int32_t j = i; j > 0 && e[3 * (j - 1)] > e[3 * j]; --j)
      std::swap_ranges(e + 3 * (j - 1), e + 3 * j, e + 3 * j);
}

// Opens a new animation set that the following add_hold_entry calls fill. end_explicit_hold has to
// close the sequence, since it attaches the conditions and deals with an empty hold.
void qsb_behavior_t::begin_explicit_hold() {
  has_hold_ = true;
  hold_not_explicit_ = false;
  hold_entries_ = 0;
  qsb_instance_seam_t* instance = qsb_current_instance();
  hold_set_ = instance ? instance->open_animation_set() : 0;
}

void qsb_behavior_t::add_hold_entry(uint16_t animation, int32_t frame, bool value_set,
                                    float value) {
  ++hold_entries_;
  if (qsb_instance_seam_t* instance = qsb_current_instance())
    instance->add_set_entry(animation, value, value_set, frame);
}

// A hold without entries takes the whole behaviour with it: the instance is told to drop the
// current one and the answer is false.
bool qsb_behavior_t::end_explicit_hold() {
  qsb_instance_seam_t* instance = qsb_current_instance();
  if (hold_entries_ == 0) {
    has_hold_ = false;
    if (instance) instance->drop_current_behavior();
    return false;
  }
  // Read as a count of zero, in the same form that build_generated_hold uses for its conditions.
  const uint8_t no_conditions[4] = {};
  if (instance) instance->attach_conditions(no_conditions);
  // An explicit hold replaces a generated freeze requested before it, so closing the root will not
  // build a second set.
  freeze_requested_ = false;
  return true;
}

// Only notes the wish. The set is built when the root closes, because it depends on the finished
// tree. An exact freeze always gets a set of its own instead of sharing a matching one.
void qsb_behavior_t::request_generated_freeze(bool exact) {
  freeze_requested_ = true;
  freeze_exact_ = exact;
}

// Replaces an earlier tree, which is freed with its root. The current pointer refers into the tree
// and owns nothing.
void qsb_behavior_t::begin_code() {
  root_ = std::make_unique<qsb_build_node_t>();
  root_->type = qsb_node_root;
  current_ = root_.get();
}

bool qsb_behavior_t::current_inside_animation() const {
  return current_ && current_->inside_animation;
}

// Makes a child of the current block and steps into it, so that later blocks nest below it until
// close_block steps back. Bad parameters are corrected or dropped with a message; the only refusal
// is for a block outside the code section.
bool qsb_behavior_t::open_block(const qsb_node_params_t& params) {
  qsb_build_node_t* parent = current_;
  if (!parent) {
    logger.error("behaviour block opened outside the code section");
    return false;
  }
  auto made = std::make_unique<qsb_build_node_t>();
  qsb_build_node_t* node = made.get();
  node->parent = parent;
  node->type = params.type;
  // Taken from the requested type, so a block that falls back to parallel below still counts as an
  // animation for everything nested in it.
  node->inside_animation = params.type == qsb_node_animation || parent->inside_animation;

  node->values = params.values;
  if (params.values.speed_set && params.values.speed <= 0.0f) {
    logger.error("invalid speed (%f) ignored", params.values.speed);
    node->values.speed_set = false;
    node->values.speed = 1.0f;
  }
  // A percentage becomes seconds of the parent animation: 25 % below a 4 s animation is 1 s. Under
  // any other parent, including an animation that fell back to parallel, the trigger is dropped
  // and the block starts at 0.
  if (params.values.time_set && params.time_unit == qsb_unit_percent) {
    node->values.time_set = false;
    if (parent->type == qsb_node_animation) {
      float percent = params.values.time;
      if (percent < 0.0f) {
        eng::error("invalid time percets (%f%%) setting to 0%%", percent);
        percent = 0.0f;
      } else if (percent > 100.0f) {
        eng::error("invalid time percets (%f%%) setting to 100%%", percent);
        percent = 100.0f;
      }
      node->values.time_set = true;
      node->values.time = percent * 0.01f * parent->ref.length;
    } else {
      eng::error("percent time trigger valid only as a animation subblock !");
    }
  }
  // Records that a fade was asked for. close_block works out the missing one of time and length
  // once the base length is known.
  if (node->type == qsb_node_base)
    node->fades = params.values.fade_time_set || params.values.fade_length_set;

  qsb_instance_seam_t* instance = qsb_current_instance();
  if (params.event_set) {
    node->event_set = true;
    node->event_type = params.event_type;
    // Keeps the copy within the event data limit; a negative size becomes 0.
    const int32_t size = std::clamp(params.event_size, 0, qsb_event_data_max);
    if (params.event_type == qsb_event_sound) {
      // The bytes carry a length and need no terminator, so a string is made before the lookup.
      // The run-time data is then the 4-byte sound index instead of the name, or -1 without an
      // instance.
      const std::string name(reinterpret_cast<const char*>(params.event_data), size);
      const int32_t sound = instance ? instance->sound_index(name.c_str()) : -1;
      node->event_data.resize(4);
      std::memcpy(node->event_data.data(), &sound, 4);
    } else {
      node->event_data.assign(params.event_data, params.event_data + size);
    }
  }

  if (node->type == qsb_node_animation) {
    uint16_t id = 0;
    float length = 0.0f;
    int32_t frames = 0;
    if (!instance || !instance->load_animation(params.file, &id, &length, &frames)) {
      eng::warning("falling back to parallel, error loading (%s)", params.file);
      // The block stays in the tree so that its children still nest and play; only its own
      // animation is lost.
      node->type = qsb_node_parallel;
    } else {
      qsb_anim_ref_t& ref = node->ref;
      ref.animation = id;
      ref.length = length;
      ref.frames = frames;
      // In the parent's time: the animation at the node's speed.
      const float played = per_speed(node, length);
      // An animation without length has no ramps (they would last no time).
      if (params.ramp_in_set && played > 0.0f) {
        float value = params.ramp_in;
        if (value <= 0.0f) {
          eng::error("invalid ramp_in length ! resetting to 10%%");
          value = 10.0f;
        }
        ref.flags |= qsb_ref_ramp_in;
        // A 4 s animation at speed 2 plays for 2 s, so a ramp of 25 % lasts 0.5 s.
        ref.ramp_in = played * value * 0.01f;
      }
      if (params.ramp_out_set && played > 0.0f) {
        float value = params.ramp_out;
        if (value <= 0.0f) {
          eng::error("invalid ramp_out length ! resetting to 10%%");
          value = 10.0f;
        }
        ref.flags |= qsb_ref_ramp_out;
        // With 2 s played, 25 % gives a ramp of 0.5 s starting at 1.5 s. At 150 % the start would
        // be -1 s, so it is set to 0 and the ramp covers the whole 2 s.
        if (node->values.speed_set) {
          ref.ramp_out = value * 0.01f * played;
          ref.ramp_out_start = played - ref.ramp_out;
          if (ref.ramp_out_start < 0.0f) {
            ref.ramp_out_start = 0.0f;
            ref.ramp_out = played;
          }
        } else {
          // Without a speed the start is not limited: a ramp out of more than 100 % starts
          // before the animation does.
          ref.ramp_out = value * 0.01f * length;
          ref.ramp_out_start = length - ref.ramp_out;
        }
      }
      // Without an accepted ramp there is nothing to query, so the request is ignored.
      if (params.ramp_event && (ref.flags & (qsb_ref_ramp_in | qsb_ref_ramp_out)))
        ref.flags |= qsb_ref_ramp_query;
      if (params.weight_set) {
        ref.flags |= qsb_ref_weight;
        ref.weight = params.weight;
      }
      if (params.priority_set) {
        ref.flags |= qsb_ref_priority;
        ref.priority = params.priority;
      }
      if (params.freeze) ref.flags |= qsb_ref_freeze;
    }
  }

  // The overlay is kept in the unit it was given in. It can only be turned into seconds when both
  // sub-blocks exist, in compute_blend or length.
  if (node->type == qsb_node_blend) {
    if (!params.overlay_set) {
      eng::error("blend block overlay parameter not set - falling back to parallel");
      node->type = qsb_node_parallel;
    } else {
      node->overlay_unit = params.overlay_unit;
      node->overlay = params.overlay;
    }
  }

  // The parent takes ownership here; the raw pointer stays good because moving the unique_ptr does
  // not move the node.
  parent->children.push_back(std::move(made));
  current_ = node;
  return true;
}

// Works from the leaves up and keeps the result in the node. A child added after the first call is
// not counted, so ask only when the block is complete.
float qsb_behavior_t::length(qsb_build_node_t* node) {
  if (node->length_valid) return node->length;
  const float start = node->values.time_set ? node->values.time : 0.0f;
  float longest = 0.0f;
  float sum = 0.0f;
  for (const auto& child : node->children) {
    const float l = length(child.get());
    longest = std::max(longest, l);
    sum += l;
  }
  float result;
  switch (node->type) {
    case qsb_node_blend: {
      // Built in code (the transitions), an overlay in percent is already a fraction of 1.
      settle_overlay(node, 1.0f);
      const float a = node->children.size() > 0 ? length(node->children[0].get()) : 0.0f;
      const float b = node->children.size() > 1 ? length(node->children[1].get()) : 0.0f;
      // The overlap is played once: sub-blocks of 3 s and 2 s with 0.5 s of overlay last 4.5 s. A
      // blend's own trigger and speed play no part.
      result = a + b - node->overlay;
      break;
    }
    case qsb_node_sequence:
      // Children of 1 s and 2 s at speed 2 with a trigger at 0.5 s give 0.5 + 1.5 = 2 s. The
      // trigger is in the parent's time and is not divided.
      result = start + per_speed(node, sum);
      break;
    case qsb_node_animation:
      result = start + per_speed(node, node->ref.length) + per_speed(node, longest);
      break;
    default:
      result = start + per_speed(node, longest);
      break;
  }
  node->length = result;
  node->length_valid = true;
  return result;
}

// Works on the current block, so it has to run after both sub-blocks are closed and before the
// blend is. Two sub-blocks are demanded even if the blend fell back to parallel.
bool qsb_behavior_t::compute_blend() {
  qsb_build_node_t* node = current_;
  if (!node || node->children.size() != 2) {
    eng::error("blend block has to contain two subblocks !");
    return false;
  }
  if (node->type != qsb_node_blend) return true;  // fell back to a parallel block
  // Overlays from this path are percentages such as 25, hence the factor 0.01.
  settle_overlay(node, 0.01f);
  node->overlay_computed = true;
  return true;
}

// The overlap in seconds, no longer than the shorter sub-block, and the second one's start: an
// overlay in percent (times `percent_to_fraction`) is a share of the shorter sub-block.
void qsb_behavior_t::settle_overlay(qsb_build_node_t* blend, float percent_to_fraction) {
  // A missing sub-block counts as 0 s, which also brings the overlap down to 0.
  const float a = blend->children.size() > 0 ? length(blend->children[0].get()) : 0.0f;
  const float b = blend->children.size() > 1 ? length(blend->children[1].get()) : 0.0f;
  const float shorter = std::min(a, b);
  if (blend->overlay_unit == qsb_overlay_seconds) {
    if (shorter < blend->overlay) {
      logger.warning("overlay length too long");
      blend->overlay = shorter;
    }
  } else {
    // Sub-blocks of 4 s and 2 s with 25 % overlap by 0.5 s, and the second starts at 3.5 s.
    // Changing the unit to seconds keeps a later call from applying the percentage again.
    blend->overlay = shorter * blend->overlay * percent_to_fraction;
    blend->overlay_unit = qsb_overlay_seconds;
  }
  blend->overlay_start = a - blend->overlay;
}

// Factor 1 keeps the block's own length while its children are fitted to it: parallel children of
// 1 s and 3 s both come to last 3 s. Must be called while the block is still the current one.
void qsb_behavior_t::normalize_block() {
  if (current_ && current_->children.size() > 1) scale(current_, 1.0f);
}

// The node comes to last `factor` times its length; what remains after its trigger is shared
// out so that every child lasts that long (a sequence's children are scaled alike instead). A
// child of no length stays as it is, and so does the speed of an animation without length.
void qsb_behavior_t::scale(qsb_build_node_t* node, float factor) {
  // The old length has to be read before the new one is stored, since both use the same field.
  const float scaled = factor * length(node);
  node->length = scaled;
  node->length_valid = true;
  float remaining = scaled;
  if (node->values.time_set) {
    // A trigger at 1 s in a block of 4 s, scaled by 0.5, moves to 0.5 s and leaves 1.5 s of the
    // new 2 s.
    node->values.time *= factor;
    remaining = scaled - node->values.time;
  }
  if (node->type == qsb_node_sequence) {
    const float child_factor = factor * (node->values.speed_set ? node->values.speed : 1.0f);
    for (const auto& child : node->children) scale(child.get(), child_factor);
    return;
  }
  if (node->type == qsb_node_animation && remaining > 0.0f && node->ref.length > 0.0f) {
    // A 4 s animation that has to fill 2 s gets speed 2. A speed of exactly 1 clears the flag, as
    // if none had been given.
    node->values.speed = node->ref.length / remaining;
    node->values.speed_set = node->values.speed != 1.0f;
  }
  for (const auto& child : node->children) {
    const float child_length = length(child.get());
    // A child of 2 s with 3 s to fill is scaled by 1.5. The test above also keeps the division
    // away from zero.
    if (child_length > 0.0f) scale(child.get(), remaining / child_length);
  }
}

// Checks the finished block and steps back to its parent. A refused sequence or base block stays
// the current one. Closing the root also checks the run state and builds the generated hold.
bool qsb_behavior_t::close_block() {
  qsb_build_node_t* node = current_;
  if (!node) {
    logger.error("behaviour block closed outside the code section");
    return false;
  }
  if (node->type == qsb_node_sequence &&
      node->children.size() > static_cast<size_t>(qsb_max_sequence_children)) {
    logger.error("sequence of %zu blocks refused: a sequence holds at most %d",
                 node->children.size(), qsb_max_sequence_children);
    return false;
  }
  if (node->type == qsb_node_base) {
    // Children are complete by now, so the length kept here is final unless the block is scaled
    // later. With several base blocks the last one closed sets the value.
    base_length_ = length(node);
    if (base_length_ == 0.0f) {
      eng::error("base block cannot be empty !");
      return false;
    }
    // In a 5 s base a fade length of 2 s starts at 3 s; a length of 6 s is cut to 5 s and starts
    // at 0.
    if (node->values.fade_length_set && !node->values.fade_time_set) {
      if (node->values.fade_length > base_length_) {
        eng::warning("fade out length longer than base block length ! resizing length to %f",
                     base_length_);
        node->values.fade_length = base_length_;
      }
      node->values.fade_time = base_length_ - node->values.fade_length;
    } else if (node->values.fade_time_set && !node->values.fade_length_set) {
      // The reverse case: a fade time of 4 s in a 5 s base leaves a length of 1 s. When both are
      // given, neither branch runs and they stay as they are.
      if (node->values.fade_time > base_length_) {
        eng::warning("fade out time set after base block end !");
        node->values.fade_time = base_length_;
      }
      node->values.fade_length = base_length_ - node->values.fade_time;
    }
  }
  current_ = node->parent;
  if (!current_) {
    // Has to come before the limit test, which reads the root's state size.
    update_sizes(node);
    if (node->state_size > static_cast<uint32_t>(qsb_max_state_size)) {
      logger.error("behaviour refused: its run state of %u bytes exceeds %d", node->state_size,
                   qsb_max_state_size);
      return false;
    }
    // Runs last because it walks the whole tree for its animations.
    if (freeze_requested_) build_generated_hold();
  }
  return true;
}

void qsb_behavior_t::build_generated_hold() {
  qsb_instance_seam_t* instance = qsb_current_instance();
  if (!instance) return;
  has_hold_ = true;
  hold_not_explicit_ = true;
  int32_t found;
  // Unless an exact freeze was asked for, a set that the instance finds for these features is
  // shared and no entries are collected.
  if (!freeze_exact_ && instance->find_animation_set(features_.data(), &found)) {
    hold_set_ = found;
    return;
  }
  hold_set_ = instance->open_animation_set();
  hold_entries_ = 0;
  if (root_) collect_hold(root_.get(), false);
  const int32_t count = feature_count();
  // A count, then two bytes per feature: its index and the state it ends in. The from state is
  // left out, so the entry 2, 0, 1 becomes 2, 1.
  std::vector<uint8_t> conditions(4 + 2 * count);
  std::memcpy(conditions.data(), &count, 4);
  for (int32_t i = 0; i < count; ++i) {
    conditions[4 + 2 * i] = features_[4 + 3 * i];
    conditions[5 + 2 * i] = features_[6 + 3 * i];
  }
  instance->attach_conditions(conditions.data());
}

// The last frame of every animation below a base block; in a sequence only the last child.
void qsb_behavior_t::collect_hold(const qsb_build_node_t* node, bool under_base) {
  if (node->type == qsb_node_animation && under_base) {
    ++hold_entries_;
    // Frames count from 0, so an animation of 10 frames is held at frame 9. The instance is not
    // tested here; build_generated_hold has done that before the walk starts.
    qsb_current_instance()->add_set_entry(node->ref.animation, node->ref.weight,
                                          node->ref.flags & qsb_ref_weight, node->ref.frames - 1);
  }
  const bool below = under_base || node->type == qsb_node_base;
  if (node->type == qsb_node_sequence) {
    // Earlier children of a sequence are over when it ends, so they have no part in the final
    // pose.
    if (!node->children.empty()) collect_hold(node->children.back().get(), below);
    return;
  }
  for (const auto& child : node->children) collect_hold(child.get(), below);
}
