// Records of the behaviour layers that the host reads: the model block that the ".info.xml" cache
// item holds, its layer-instance blocks, the compiled behaviour records with their runner
// templates, and the records through which the host runs a behaviour (run context, owner record,
// event sink, feature-state holder). Declared once here for the module and the host.
//
// Layout rules of every block the behaviour layers build (native 64-bit build):
// - Every word that holds a pointer or a host handle (the model-info handle and the runner's
//   interface word included) is pointer-sized and lies on an 8-byte boundary. The fields of such
//   a record keep their order; padding words are inserted where a pointer needs alignment, and
//   the record's size is a multiple of 8.
// - Records without pointers keep their bytes exactly as they are specified, 32-bit words
//   little-endian: animation entries, action records, transition settings, animation-set
//   entries, animation references, run states.
// - A record or table that holds a pointer starts on an 8-byte boundary of its block; the bytes
//   skipped to get there are zero. Sizes are computed from the declarations below (sizeof), by
//   the same functions that the writers use.
// - Pointers inside a block are absolute. Moving a block is a copy followed by a relocation pass
//   that adds the distance moved to every pointer word that is not null.
#pragma once
#include <cstddef>
#include <cstdint>

struct qsm_info_t;
struct qsm_t;
struct c_item_t;

struct qsb_instance_block_t;
struct qsb_runner_t;
struct qsb_run_context_t;

// Model block: the object of an ".info.xml" item. The L layer-instance pointers follow the
// header directly (qsb_model_layers).
struct qsb_look_entry_t {
  int32_t shader_count;
  int32_t pad;
  const char** shaders;  // shader_count pointers to the shader names
};
static_assert(sizeof(qsb_look_entry_t) == 16);

struct qsb_model_block_t {
  int32_t layer_count;
  int32_t look_count;
  qsb_look_entry_t* looks;
  qsm_info_t* model_info;  // released by the item's unload when not null
  int32_t sound_count;
  int32_t size;         // bytes of the whole block, what a move copies
  const char** sounds;  // null when sound_count is 0
};
static_assert(sizeof(qsb_model_block_t) == 40);
static_assert(offsetof(qsb_model_block_t, model_info) == 16);
static_assert(offsetof(qsb_model_block_t, sounds) == 32);

inline qsb_instance_block_t** qsb_model_layers(qsb_model_block_t* block) {
  return reinterpret_cast<qsb_instance_block_t**>(block + 1);
}

// Layer-instance block. The animation table (animation_count pointers to animation entries)
// follows the header directly (qsb_instance_animations).
struct qsb_instance_block_t {
  int32_t feature_count;
  int32_t pad0;
  const uint8_t* state_counts;  // one byte per feature
  int32_t run_size;             // bytes the host sets aside for one running behaviour
  int32_t animation_count;
  int32_t behavior_count;
  int32_t set_count;
  const char* path;
  struct qsb_behavior_rec_t** behaviors;  // behavior_count entries, null for one not built
  struct qsb_transitions_block_t* transitions;
  struct qsb_anim_set_t** sets;  // null when set_count is 0
};
static_assert(sizeof(qsb_instance_block_t) == 64);
static_assert(offsetof(qsb_instance_block_t, state_counts) == 8);
static_assert(offsetof(qsb_instance_block_t, path) == 32);
static_assert(offsetof(qsb_instance_block_t, sets) == 56);

inline void** qsb_instance_animations(qsb_instance_block_t* block) {
  return reinterpret_cast<void**>(block + 1);
}

// Animation set of the instance block's set table: the header, `entry_count` entries directly
// after it, then its condition list: int32 count and (feature, end state) byte pairs sorted by
// feature, the conditions of every entry's animation.
struct qsb_anim_set_t {
  int32_t entry_count;
  int32_t pad;
  const uint8_t* conditions;
};
static_assert(sizeof(qsb_anim_set_t) == 16);

constexpr uint8_t qsb_set_entry_value = 0x01;  // the entry's value is present

struct qsb_set_entry_t {
  uint16_t animation;  // index into the block's animation table
  uint16_t pad0;
  int32_t frame;  // the frame to hold
  uint8_t flags;  // qsb_set_entry_value
  uint8_t pad1[3];
  float value;  // the weight to hold the frame with, when present
};
static_assert(sizeof(qsb_set_entry_t) == 16);

inline qsb_set_entry_t* qsb_set_entries(qsb_anim_set_t* set) {
  return reinterpret_cast<qsb_set_entry_t*>(set + 1);
}

// Transitions block of a layer instance. Header: the three table pointers, then one pointer per
// feature to its cell table (qsb_transition_cells). A feature's cell table holds n x n action
// pointers (n its state count), index begin state x n + end state, null for no transition. The
// state-animation table holds one pointer per feature to its n entries; both tables' pointers are
// null when the transitions named no feature.
struct qsb_action_t;
struct qsb_compound_section_t;
struct qsb_state_animation_t {
  uint16_t animation;
  uint8_t flags;  // bit 0: an animation is set
  uint8_t unused;
};
static_assert(sizeof(qsb_state_animation_t) == 4);

constexpr uint8_t qsb_setting_overlay = 0x01;     // the matrix gave an overlay
constexpr uint8_t qsb_setting_no_stretch = 0x02;  // the matrix asked for no stretch

struct qsb_transition_settings_t {
  int32_t priority;
  float overlay;  // 0 to 1
  uint8_t flags;
  uint8_t unused[3];
};
static_assert(sizeof(qsb_transition_settings_t) == 12);

struct qsb_transitions_block_t {
  qsb_compound_section_t* compound;
  qsb_state_animation_t** state_animations;  // feature_count pointers
  qsb_transition_settings_t* settings;       // feature_count entries
};
static_assert(sizeof(qsb_transitions_block_t) == 24);

inline qsb_action_t*** qsb_transition_cells(qsb_transitions_block_t* block) {
  return reinterpret_cast<qsb_action_t***>(block + 1);
}

// Action record of a transition (no pointers: the specified bytes). A compound action goes on
// with its feature count and (feature, begin state, end state) byte triples sorted by feature.
constexpr int32_t qsb_action_voided = 0;
constexpr int32_t qsb_action_single = 2;
constexpr int32_t qsb_action_compound = 4;
struct qsb_action_t {
  int32_t kind;      // qsb_action_*
  float length;      // seconds of a generated blend behaviour; 0 for a behaviour file's
  int32_t behavior;  // index into the block's behaviour table
};
static_assert(sizeof(qsb_action_t) == 12);

// Compound transitions, grouped by their feature count k (group g holds k = g + 2): the section's
// group count and pointers, each group's feature-set count and pointers. A feature set holds the
// entry stride, the entry count, the entry table and its k feature indices (sorted, padded to 8).
// An entry is the action pointer followed by the k (begin, end) state pairs in feature order.
// Sets and entries are in descending order of their bytes.
struct qsb_compound_section_t {
  int32_t group_count;
  int32_t pad;
  // group_count pointers to qsb_compound_group_t follow
};
struct qsb_compound_group_t {
  int32_t set_count;
  int32_t pad;
  // set_count pointers to qsb_feature_set_t follow
};
struct qsb_feature_set_t {
  int32_t stride;  // bytes of an entry: 8 + 2k rounded up to 8
  int32_t entry_count;
  uint8_t* entries;
  // the k feature indices follow
};
static_assert(sizeof(qsb_compound_section_t) == 8 && sizeof(qsb_compound_group_t) == 8);
static_assert(sizeof(qsb_feature_set_t) == 16);

inline qsb_compound_group_t** qsb_compound_groups(qsb_compound_section_t* section) {
  return reinterpret_cast<qsb_compound_group_t**>(section + 1);
}
inline qsb_feature_set_t** qsb_group_sets(qsb_compound_group_t* group) {
  return reinterpret_cast<qsb_feature_set_t**>(group + 1);
}
inline uint8_t* qsb_set_features(qsb_feature_set_t* set) {
  return reinterpret_cast<uint8_t*>(set + 1);
}

// Animation entry of the block's animation table (no pointers: the specified bytes exactly). The
// feature list (int32 count, 3-byte entries sorted by feature index, padded to 4) follows.
struct qsb_anim_entry_t {
  int32_t handle;  // the model library's animation id
  int32_t frames;
  float length;  // seconds
  int32_t feature_count;
};
static_assert(sizeof(qsb_anim_entry_t) == 16);

// Compiled behaviour. Its feature list (int32 count, 3-byte entries, padded to 4) follows the
// header; then the attribute entries, the code tree and the runner template, each record with
// pointers on an 8-byte boundary.
struct qsb_behavior_rec_t {
  int32_t process;  // -1 for a behaviour the transitions generate
  uint8_t flags;    // bit 0 generated, bit 1 hold set, bit 2 the hold set is generated or absent
  uint8_t pad0[3];
  int32_t hold_set;
  int32_t attribute_count;
  void* attributes;  // 8-byte entries: int32 attribute index, 32-bit value
  float base_length;
  int32_t pad1;
  void* code_tree;
  int32_t runner_size;  // sizeof(qsb_runner_t) + the run-state size of the code tree
  int32_t pad2;
  qsb_runner_t* runner;  // the runner template
};
static_assert(sizeof(qsb_behavior_rec_t) == 56);
static_assert(offsetof(qsb_behavior_rec_t, attributes) == 16);
static_assert(offsetof(qsb_behavior_rec_t, code_tree) == 32);
static_assert(offsetof(qsb_behavior_rec_t, runner) == 48);

// The runner's interface: an explicit table of three operations (not a virtual table: the host
// copies the runner's bytes into memory of its own and calls the copy).
struct qsb_runner_ops_t {
  // Runs one step of `*step` seconds; false when the behaviour has ended (or has no code), with
  // the part of the step it did not use left in *step.
  bool (*update)(qsb_runner_t* runner, float* step, qsb_run_context_t* context);
  int (*terminate)(qsb_runner_t* runner, qsb_run_context_t* context);
  void (*stop)(qsb_runner_t* runner, qsb_run_context_t* context);
};

// Runner template and runner copy: this header, then the run state of the code tree's root.
struct qsb_runner_t {
  const qsb_runner_ops_t* ops;
  uint8_t flags;  // bit 0 built, bit 2 speed factor present (the host may set it)
  uint8_t pad0[3];
  int32_t runner_id;  // host-assigned, passed in ramp queries
  int32_t reserved;
  int32_t unused;
  float speed;
  int32_t behavior;  // index into the instance block's behaviour table
};
static_assert(sizeof(qsb_runner_t) == 32);
static_assert(offsetof(qsb_runner_t, runner_id) == 12);
static_assert(offsetof(qsb_runner_t, behavior) == 28);

// Event sink inside an object of the host: one operation, reached through its table.
struct qsb_event_sink_t;
struct qsb_event_sink_ops_t {
  // Codes: 0 sound (int32 sound index), 1 question (the event text; the answer decides whether
  // the block runs), 2 info (the event text), 8 ramp query (int32 runner id, byte 1 ramp in or
  // 0 ramp out; the answer decides whether the ramp happens).
  bool (*handle_event)(qsb_event_sink_t* sink, int code, int size, const void* data);
};
struct qsb_event_sink_t {
  const qsb_event_sink_ops_t* ops;
};

// The host's owner record of a running model.
struct qsb_owner_t {
  void* host;           // the host's own word
  qsm_t* model;         // passed first to every animation-descriptor call
  c_item_t* sink_item;  // its object carries the event sink
  int32_t sink_offset;  // byte offset of the qsb_event_sink_t inside that object
  int32_t pad;
};
static_assert(sizeof(qsb_owner_t) == 32);

// Feature-state holder: per layer index, a table of 8 bytes of head and 8 bytes per feature
// (byte 0 current state, byte 1 pending flag).
struct qsb_feature_holder_t {
  uint8_t host[64];
  uint8_t** layers;
};
static_assert(offsetof(qsb_feature_holder_t, layers) == 64);

struct qsb_run_context_t {
  qsb_owner_t* owner;
  qsb_instance_block_t* block;
  qsb_feature_holder_t* features;
  qsb_runner_t* current;
  int32_t layer;  // selects the feature-state table; priorities rise by 128 per layer
  uint8_t flags;  // bit 0 re-apply weights (after terminate: a hold set is reported), bit 1 weight
  uint8_t pad0[3];
  float weight;  // inherited weight; after terminate: the hold set's number (int32)
  int32_t unused;
  uint32_t frame;  // frame of the enclosing animation, for frame triggers
  int32_t pad1;
};
static_assert(sizeof(qsb_run_context_t) == 56);
static_assert(offsetof(qsb_run_context_t, layer) == 32);
static_assert(offsetof(qsb_run_context_t, weight) == 40);
static_assert(offsetof(qsb_run_context_t, frame) == 48);
