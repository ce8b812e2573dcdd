// Compiling a behaviour definition: the record, its feature list and attributes, the code tree
// node by node, and the runner template. The sizes come from the same layout the writer follows.
#include <cstring>

#include "behaviour/qsb_behavior.h"

namespace {

// Rounds up to the next multiple of 4 and leaves exact multiples alone: 5 gives (5 + 3) & ~3 = 8,
// and 8 stays 8.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Where the parts of a compiled record lie, from its start.
struct record_layout_t {
  size_t features;
  size_t attributes;
  size_t code;  // 0 without a code tree
  size_t runner;
  // Runner header plus run state, without the padding that end adds; this is the size compile
  // returns.
  size_t runner_size;
  size_t end;
};

}  // namespace

// Code and run-state sizes of a subtree, once its children are complete.
void qsb_behavior_t::update_sizes(qsb_build_node_t* node) {
  // A clean node ends the walk here, so a change deep in the tree is only picked up when every
  // ancestor is marked dirty as well.
  if (!node->sizes_dirty) return;
  size_t code = sizeof(qsb_code_node_t);
  if (node->type == qsb_node_animation) code += sizeof(qsb_anim_ref_t);
  if (node->type == qsb_node_blend) code += sizeof(qsb_blend_overlay_t);
  // Event bytes are padded so that the child pointers and nodes after them keep their alignment: 5
  // bytes take 8.
  if (node->event_set) code += align8(node->event_data.size());
  code += sizeof(qsb_code_node_t*) * node->children.size();
  size_t state = qsb_own_state_size(node->type);
  for (const auto& child : node->children) {
    update_sizes(child.get());
    // A child's code_size already covers its whole subtree, so the root's value is the size of the
    // entire tree.
    code += child->code_size;
    state += child->state_size;
  }
  node->code_size = static_cast<uint32_t>(code);
  node->state_size = static_cast<uint32_t>(align4(state));
  node->sizes_dirty = false;
}

namespace {
// Reads the root's cached sizes, so update_sizes has to run first, as both callers make sure.
record_layout_t layout_of(size_t feature_count, size_t attribute_count,
                          const qsb_build_node_t* root) {
  record_layout_t l{};
  l.features = sizeof(qsb_behavior_rec_t);
  // A 4-byte count, then 3 bytes per feature: 3 features need 4 + 9 = 13 bytes, rounded to 16.
  l.attributes = l.features + align4(4 + 3 * feature_count);
  l.code = align8(l.attributes + 8 * attribute_count);
  l.end = l.code;
  if (root) {
    // The runner follows the code with no padding of its own, so its alignment rests on code_size.
    l.runner = l.code + root->code_size;
    l.runner_size = sizeof(qsb_runner_t) + root->state_size;
    l.end = align8(l.runner + l.runner_size);
  } else {
    l.code = 0;
  }
  return l;
}
}  // namespace

// The definition must not change between this call and compile, which works out the layout again
// and clears that many bytes.
size_t qsb_behavior_t::compiled_size() {
  if (!valid_) return 0;
  if (root_) update_sizes(root_.get());
  return layout_of(feature_count(), attributes_.size(), root_.get()).end;
}

// Writes the node, its payload, the child pointers and then each child's subtree, and returns the
// first byte after them, where the next sibling goes. What it consumes has to match update_sizes,
// or the runner placed behind the tree would be overwritten.
uint8_t* qsb_behavior_t::write_node(qsb_build_node_t* b, uint8_t* at) {
  qsb_code_node_t* node = reinterpret_cast<qsb_code_node_t*>(at);
  std::memset(node, 0, sizeof *node);
  node->type = b->type;
  if (b->values.speed_set) {
    node->flags |= qsb_code_speed;
    node->speed = b->values.speed;
  }
  // Both triggers share one field and the flag tells them apart; time wins if both are set.
  if (b->values.time_set) {
    node->flags |= qsb_code_time_trigger;
    node->trigger = b->values.time;
  } else if (b->values.frame_set) {
    node->flags |= qsb_code_frame_trigger;
    node->trigger = b->values.frame;
  }
  if (b->values.probability_set) {
    node->flags |= qsb_code_probability;
    node->probability = b->values.probability;
  }
  // Base nodes reuse the trigger and probability fields for fade time and fade length, replacing
  // what was stored above.
  if (b->type == qsb_node_base && b->fades) {
    node->flags |= qsb_code_fades;
    node->trigger = b->values.fade_time;
    node->probability = b->values.fade_length;
  }
  node->state_size = static_cast<uint16_t>(b->state_size);
  node->child_count = static_cast<int32_t>(b->children.size());

  uint8_t* payload = at + sizeof(qsb_code_node_t);
  if (b->type == qsb_node_animation) {
    // The reference is copied and the node points at the copy. Such pointers are absolute
    // addresses, so a finished record cannot be moved bytewise.
    std::memcpy(payload, &b->ref, sizeof b->ref);
    node->animation = reinterpret_cast<const qsb_anim_ref_t*>(payload);
    payload += sizeof(qsb_anim_ref_t);
  }
  if (b->type == qsb_node_blend) {
    const qsb_blend_overlay_t overlay{b->overlay_start, b->overlay};
    std::memcpy(payload, &overlay, sizeof overlay);
    payload += sizeof overlay;
  }
  if (b->event_set) {
    node->flags |= qsb_code_event;
    node->event_type = b->event_type;
    node->event_size = static_cast<int32_t>(b->event_data.size());
    const size_t padded = align8(b->event_data.size());
    std::memset(payload, 0, padded);
    // An empty vector may give a null data pointer, which memcpy must not receive.
    if (!b->event_data.empty()) std::memcpy(payload, b->event_data.data(), b->event_data.size());
    node->event_data = payload;
    payload += padded;
  }
  if (!b->children.empty()) {
    const qsb_code_node_t** children = reinterpret_cast<const qsb_code_node_t**>(payload);
    node->children = children;
    uint8_t* child_at = payload + sizeof(qsb_code_node_t*) * b->children.size();
    for (size_t i = 0; i < b->children.size(); ++i) {
      children[i] = reinterpret_cast<const qsb_code_node_t*>(child_at);
      child_at = write_node(b->children[i].get(), child_at);
    }
    payload = child_at;
  }
  return payload;
}

int32_t qsb_behavior_t::compile(void* memory) {
  if (!valid_) return 0;
  if (root_) update_sizes(root_.get());
  const int32_t features = feature_count();
  const record_layout_t l = layout_of(features, attributes_.size(), root_.get());
  uint8_t* base = static_cast<uint8_t*>(memory);
  // Clears padding too, and leaves the code and runner fields zero for a definition without a code
  // tree.
  std::memset(base, 0, l.end);

  qsb_behavior_rec_t* record = reinterpret_cast<qsb_behavior_rec_t*>(base);
  record->process = generated_ ? -1 : process_;
  // A definition from a file with no hold set gets 0x4 alone if hold_not_explicit_ kept its
  // initial true.
  record->flags = (generated_ ? 0x1 : 0) | (has_hold_ ? 0x2 : 0) | (hold_not_explicit_ ? 0x4 : 0);
  record->hold_set = hold_set_;
  record->attribute_count = static_cast<int32_t>(attributes_.size());
  record->attributes = base + l.attributes;
  record->base_length = base_length_;

  // Copies the 4-byte count even when there are no features, so features_ must hold it by now.
  std::memcpy(base + l.features, features_.data(), 4 + 3 * size_t(features));
  for (size_t i = 0; i < attributes_.size(); ++i) {
    std::memcpy(base + l.attributes + 8 * i, &attributes_[i].index, 4);
    std::memcpy(base + l.attributes + 8 * i + 4, &attributes_[i].value, 4);
  }
  // A valid definition without code also answers 0, but its record is filled in by this point.
  if (!root_) return 0;

  write_node(root_.get(), base + l.code);
  record->code_tree = base + l.code;
  record->runner_size = static_cast<int32_t>(l.runner_size);
  qsb_runner_t* runner = reinterpret_cast<qsb_runner_t*>(base + l.runner);
  record->runner = runner;
  runner->ops = qsb_runner_ops();
  runner->flags = 0x1;
  runner->behavior = number_;
  // Walks the written tree to set up the state right behind the runner header, so it has to come
  // after write_node.
  init_node_state(static_cast<const qsb_code_node_t*>(record->code_tree),
                  reinterpret_cast<uint8_t*>(runner + 1));
  return record->runner_size;
}
