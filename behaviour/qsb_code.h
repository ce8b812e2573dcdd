// The compiled form of a behaviour and how it runs: code nodes, animation references and run
// states as the builder writes them into a behaviour record, and the runner that the host calls
// through qsb_runner_t once per frame for every running behaviour of a model.
//
// Layout (native 64-bit build, after engine/qsb_records.h): animation references (32 bytes) and
// run states (20 bytes for sequence and animation nodes, 16 for blends, 24 for the root, 12 for
// the others, each followed by its children's states in tree order) keep their specified bytes;
// code nodes hold pointers and take pointer-sized words on 8-byte boundaries (64 bytes), their
// payload keeping 8-byte alignment for the child pointer array and the child nodes.
//
// Time: seconds. A step handed to a node is in its parent's time; a node with a speed runs its
// children and its animation at step x speed, and gives back what it did not use in its parent's
// time. Running allocates nothing: every state has its place in the runner copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/qsb_records.h"

enum qsb_node_type : int32_t {
  qsb_node_base = 0,
  qsb_node_sequence = 1,
  qsb_node_parallel = 2,
  qsb_node_animation = 3,
  qsb_node_blend = 4,
  qsb_node_root = 5,
  qsb_node_normalize = 6,
};

// Code node flags.
constexpr uint8_t qsb_code_time_trigger = 0x01;
constexpr uint8_t qsb_code_frame_trigger = 0x02;
constexpr uint8_t qsb_code_probability = 0x04;
constexpr uint8_t qsb_code_event = 0x08;
constexpr uint8_t qsb_code_fades = 0x10;  // base only: fade start and length in the trigger words
constexpr uint8_t qsb_code_speed = 0x20;

// Event types, also the codes handed to the host's event sink; 8 is the ramp query.
constexpr int32_t qsb_event_sound = 0;
constexpr int32_t qsb_event_question = 1;
constexpr int32_t qsb_event_info = 2;
constexpr int32_t qsb_event_ramp_query = 8;

// Animation reference flags.
constexpr uint8_t qsb_ref_weight = 0x01;
constexpr uint8_t qsb_ref_freeze = 0x02;  // end action freeze: hold the last frame
constexpr uint8_t qsb_ref_priority = 0x04;
constexpr uint8_t qsb_ref_ramp_in = 0x08;
constexpr uint8_t qsb_ref_ramp_out = 0x10;
constexpr uint8_t qsb_ref_ramp_query = 0x20;  // the sink decides whether each ramp happens

struct qsb_anim_ref_t {
  uint8_t flags;
  uint8_t pad;
  uint16_t animation;  // index into the instance block's animation table
  float length;        // seconds of the animation file
  int32_t frames;
  float weight;      // 0 when not set
  int32_t priority;  // 0 when not set
  float ramp_in;     // seconds of parent time
  float ramp_out;
  float ramp_out_start;  // seconds after the node's start; may be below 0 without a speed
};
static_assert(sizeof(qsb_anim_ref_t) == 32);

// A blend's overlap, kept in the node's payload (not in the trigger words, which a blend also
// uses for its own time trigger and probability).
struct qsb_blend_overlay_t {
  float start;   // the time at which the second sub-block starts
  float length;  // seconds of overlap
};
static_assert(sizeof(qsb_blend_overlay_t) == 8);

struct qsb_code_node_t {
  int32_t type;  // qsb_node_type
  uint8_t flags;
  uint8_t pad0[3];
  float speed;
  float trigger;      // seconds or frame; a base with fades: fade start
  float probability;  // 0..1; a base with fades: fade length
  int32_t event_type;
  int32_t event_size;
  int32_t pad1;
  const void* event_data;  // sound: int32 sound index; question, info: the text (no terminator)
  const qsb_anim_ref_t* animation;  // animation nodes, else null
  uint16_t state_size;              // run state of this node and its subtree
  uint16_t pad2;
  int32_t child_count;
  const qsb_code_node_t* const* children;
  // Payload: animation reference (animations), overlap (blends), event data padded to 8, the
  // child pointer array, then the child nodes in order.
};
static_assert(sizeof(qsb_code_node_t) == 64);
static_assert(offsetof(qsb_code_node_t, event_data) == 32);
static_assert(offsetof(qsb_code_node_t, state_size) == 48);
static_assert(offsetof(qsb_code_node_t, children) == 56);

inline const qsb_blend_overlay_t* qsb_node_overlay(const qsb_code_node_t* blend) {
  return reinterpret_cast<const qsb_blend_overlay_t*>(blend + 1);
}

// Run states.
constexpr uint8_t qsb_state_started = 0x01;
constexpr uint8_t qsb_state_finished = 0x02;
constexpr uint8_t qsb_state_holding = 0x04;  // a frozen animation on its last frame

struct qsb_node_state_t {
  float time;    // run so far, counted from the first run (before any trigger fired)
  float active;  // since the node started
  uint8_t flags;
  uint8_t pad[3];
};
struct qsb_sequence_state_t {
  qsb_node_state_t node;
  uint8_t current;  // index of the current child
  uint8_t pad[3];
  int32_t child_offset;  // of the current child's state, from this state
};
struct qsb_anim_state_t {
  qsb_node_state_t node;
  int32_t descriptor;
  uint8_t ramp;  // bit 0 ramping in, bit 1 ramping out, bit 2 ramp-out decided
  uint8_t pad[3];
};
struct qsb_blend_state_t {
  qsb_node_state_t node;
  uint8_t one;     // 1
  uint8_t active;  // bit 0 first sub-block active, bit 1 second
  uint8_t pad[2];
};
struct qsb_root_state_t {
  qsb_node_state_t node;
  uint8_t bits;
  uint8_t pad[3];
  int32_t word16;
  int32_t word20;
};
static_assert(sizeof(qsb_node_state_t) == 12);
static_assert(sizeof(qsb_sequence_state_t) == 20 &&
              offsetof(qsb_sequence_state_t, child_offset) == 16);
static_assert(sizeof(qsb_anim_state_t) == 20 && offsetof(qsb_anim_state_t, ramp) == 16);
static_assert(sizeof(qsb_blend_state_t) == 16 && offsetof(qsb_blend_state_t, active) == 13);
static_assert(sizeof(qsb_root_state_t) == 24);

constexpr uint8_t qsb_ramping_in = 0x01;
constexpr uint8_t qsb_ramping_out = 0x02;
constexpr uint8_t qsb_ramp_out_decided = 0x04;

// Bytes of a node's own run state, before its children's.
inline int32_t qsb_own_state_size(int32_t type) {
  switch (type) {
    case qsb_node_sequence:
    case qsb_node_animation:
      return 20;
    case qsb_node_blend:
      return 16;
    case qsb_node_root:
      return 24;
    default:
      return 12;
  }
}

// The largest run state a behaviour may have (the node's 16-bit state size).
constexpr int32_t qsb_max_state_size = 0xFFFF;
// The most children a sequence may have (its 8-bit current index).
constexpr int32_t qsb_max_sequence_children = 255;

// Results of run_node, as a bit set.
constexpr int QSB_RUN_WAITING = 1;
constexpr int QSB_RUN_RUNNING = 2;
constexpr int QSB_RUN_DONE = 4;
constexpr int QSB_RUN_BASE_DONE = 8;
constexpr int QSB_RUN_HELD = 16;

// Runs one step of `*step` seconds on a node and its subtree; on return *step holds the part of
// the step the node did not use, in the caller's time.
int run_node(uint8_t* state, float* step, const qsb_code_node_t* node, qsb_run_context_t* context);
// Stops a started, unfinished node: animations leave the model, children stop in order.
void stop_node(uint8_t* state, const qsb_code_node_t* node, qsb_run_context_t* context);
// Writes the initial run state of a subtree; answers its size.
int32_t init_node_state(const qsb_code_node_t* node, uint8_t* state);

// Moves the pointers of a compiled behaviour (and its code tree) by `distance` bytes, after the
// block holding it was copied. The runner template's interface word is left alone.
void relocate_behavior_rec(qsb_behavior_rec_t* record, ptrdiff_t distance);
void relocate_code_node(qsb_code_node_t* node, ptrdiff_t distance);

// The interface word written into every runner template.
const qsb_runner_ops_t* qsb_runner_ops();

// A compiled behaviour's feature list: int32 count, then (feature, from, to) byte triples.
inline const uint8_t* qsb_behavior_features(const qsb_behavior_rec_t* record) {
  return reinterpret_cast<const uint8_t*>(record + 1);
}
// Behaviour `number` of an instance block; null (with a log line) when there is none.
const qsb_behavior_rec_t* qsb_block_behavior(const qsb_instance_block_t* block, int32_t number);
