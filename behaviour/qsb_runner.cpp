// The behaviour runner: the three operations the host calls on its copy of a runner template,
// and the step of every node type on the model library's animation descriptors.
#include <cmath>
#include <cstring>

#include "behaviour/qsb_block.h"
#include "behaviour/qsb_code.h"
#include "engine/citem.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

constexpr float pi = 3.14159265358979f;

qsb_node_state_t* node_state(uint8_t* state) { return reinterpret_cast<qsb_node_state_t*>(state); }

qsm_t* model_of(const qsb_run_context_t* context) {
  return context->owner ? context->owner->model : nullptr;
}

// The animation table entry an animation node plays; null (with a log line) when the block has
// no such animation.
const qsb_anim_entry_t* anim_entry(const qsb_run_context_t* context, uint16_t id) {
  const qsb_instance_block_t* block = context->block;
  if (!block || id >= block->animation_count) {
    logger.error("behaviour plays animation %d of a block with %d", id,
                 block ? block->animation_count : 0);
    return nullptr;
  }
  return static_cast<const qsb_anim_entry_t*>(
      qsb_instance_animations(const_cast<qsb_instance_block_t*>(block))[id]);
}

// Hooks of the feature states an animation needs: every request is granted and nothing is kept,
// so both only mark the places where a host with feature arbitration would be asked.
bool request_feature_states(const qsb_anim_entry_t*, qsb_run_context_t*) { return true; }
void release_feature_states(const qsb_anim_entry_t*, qsb_run_context_t*) {}

// Hands an event to the owner's sink; answers the sink's answer (true without a sink).
bool send_event(qsb_run_context_t* context, int code, int size, const void* data) {
  const qsb_owner_t* owner = context->owner;
  // A missing owner, sink or object counts as agreement, so questions pass and ramps happen when
  // nobody listens. The object is held only for the call, and the sink lies sink_offset bytes
  // inside it.
  if (!owner || !owner->sink_item) return true;
  void* object = citem_acquire(owner->sink_item);
  if (!object) return true;
  qsb_event_sink_t* sink =
      reinterpret_cast<qsb_event_sink_t*>(static_cast<uint8_t*>(object) + owner->sink_offset);
  const bool answer = sink->ops->handle_event(sink, code, size, data);
  citem_release(owner->sink_item);
  return answer;
}

// Asks whether a ramp happens: runner id, then 1 for the ramp in or 0 for the ramp out.
bool ramp_query(qsb_run_context_t* context, bool ramp_in) {
  // Bytes 0 to 3 hold the runner id, byte 4 the direction, and the rest stay zero. Id 0 is sent
  // when no runner is current.
  uint8_t query[8] = {};
  const int32_t id = context->current ? context->current->runner_id : 0;
  std::memcpy(query, &id, 4);
  query[4] = ramp_in ? 1 : 0;
  return send_event(context, qsb_event_ramp_query, sizeof query, query);
}

// The inherited weight of the context, saved and given back around a node's children.
struct weight_state_t {
  // Bit 0x2 of the flags tells whether the weight counts at all, so both are saved and restored
  // together; otherwise the next sibling would inherit a weight set inside this node.
  bool present;
  float weight;
  explicit weight_state_t(const qsb_run_context_t* c)
      : present(c->flags & 0x2), weight(c->weight) {}
  void restore(qsb_run_context_t* c) const {
    c->weight = weight;
    c->flags = present ? (c->flags | 0x2) : (c->flags & ~0x2);
  }
};

void set_weight(qsb_run_context_t* context, float weight) {
  context->weight = weight;
  context->flags |= 0x2;
}

// Child states lie one after another behind the node's own state. state_size spans a child's whole
// subtree, so adding it leads to the next sibling; run_all walks the same way.
void stop_children(uint8_t* state, const qsb_code_node_t* node, qsb_run_context_t* context) {
  uint8_t* child_state = state + qsb_own_state_size(node->type);
  for (int32_t i = 0; i < node->child_count; ++i) {
    stop_node(child_state, node->children[i], context);
    child_state += node->children[i]->state_size;
  }
}

// Runs every child on its own state with a copy of the step; the step becomes the smallest
// remainder. Answers the union of the children's results.
int run_all(uint8_t* state, float* step, const qsb_code_node_t* node, qsb_run_context_t* context) {
  uint8_t* child_state = state + qsb_own_state_size(node->type);
  int results = 0;
  // Without children the step passes through unchanged. If two children leave 0.04 and 0.01 of a
  // 0.1 step, the step becomes 0.01, the time that is left over for both.
  float smallest = *step;
  for (int32_t i = 0; i < node->child_count; ++i) {
    float left = *step;
    results |= run_node(child_state, &left, node->children[i], context);
    if (i == 0 || left < smallest) smallest = left;
    child_state += node->children[i]->state_size;
  }
  *step = smallest;
  return results;
}

// The root ends when a base block reports QSB_RUN_BASE_DONE, whatever the other children do, and
// stops its children if one still runs. Until then it answers running, even if other children have
// ended.
int run_root(uint8_t* state, float* step, const qsb_code_node_t* node, qsb_run_context_t* context) {
  const int results = run_all(state, step, node, context);
  if (!(results & QSB_RUN_BASE_DONE)) return QSB_RUN_RUNNING;
  node_state(state)->flags |= qsb_state_finished;
  if (results & QSB_RUN_RUNNING) stop_children(state, node, context);
  return QSB_RUN_DONE;
}

// Base, parallel and normalize blocks.
int run_group(uint8_t* state, float* step, const qsb_code_node_t* node,
              qsb_run_context_t* context) {
  // Only a running child keeps the block open: one that waits for its trigger does not, and a
  // frozen one holds just until its siblings end and is then stopped. A base block answers its own
  // code so that run_root can tell it from the rest.
  const int results = run_all(state, step, node, context);
  if (results & QSB_RUN_RUNNING) return QSB_RUN_RUNNING;
  node_state(state)->flags |= qsb_state_finished;
  if (results & QSB_RUN_HELD) stop_children(state, node, context);
  return node->type == qsb_node_base ? QSB_RUN_BASE_DONE : QSB_RUN_DONE;
}

// A child that ends, or still waits for its trigger, hands the rest of the step to the next.
// A frozen child cannot hold inside a sequence: it leaves the model and the sequence ends.
int run_sequence(uint8_t* state, float* step, const qsb_code_node_t* node,
                 qsb_run_context_t* context, bool* keep_scaled) {
  qsb_sequence_state_t* s = reinterpret_cast<qsb_sequence_state_t*>(state);
  // One step can cross several children: if the first ends with 0.04 of 0.1 left, the second runs
  // at once with 0.04. Position and offset are kept in the state, so the next step resumes at the
  // same child; the two must advance together.
  while (s->current < node->child_count) {
    const qsb_code_node_t* child = node->children[s->current];
    uint8_t* child_state = state + s->child_offset;
    const int result = run_node(child_state, step, child, context);
    if (result & QSB_RUN_RUNNING) return QSB_RUN_RUNNING;
    if (result & QSB_RUN_HELD) {
      stop_node(child_state, child, context);
      eng::error("cannot have freezed animation in sequence !");
      s->node.flags = (s->node.flags | qsb_state_finished) & ~qsb_state_started;
      *keep_scaled = true;
      return QSB_RUN_DONE;
    }
    s->child_offset += child->state_size;
    ++s->current;
  }
  s->node.flags |= qsb_state_finished;
  return QSB_RUN_DONE;
}

void start_animation(qsb_anim_state_t* s, const qsb_code_node_t* node, qsb_run_context_t* context) {
  const qsb_anim_ref_t* ref = node->animation;
  const qsb_anim_entry_t* entry = anim_entry(context, ref->animation);
  if (entry) request_feature_states(entry, context);
  // Layers are 128 apart, so priorities of different layers do not mix as long as a node's own
  // stays within 0 to 127: layer 2 with priority 5 gives 261.
  const int32_t priority =
      ((ref->flags & qsb_ref_priority) ? ref->priority : 0) + 128 * context->layer;
  qsm_t* model = model_of(context);
  s->descriptor = eng::qsm_adesc_create(model, entry ? entry->handle : -1, 0, 35, priority);
  s->ramp &= ~(qsb_ramping_in | qsb_ramping_out | qsb_ramp_out_decided);
  if (ref->flags & qsb_ref_ramp_in) {
    // Without the query flag the ramp in happens unasked; with it the sink decides once, at the
    // start. The ramp out is decided later, in apply_weight.
    const bool ramp = (ref->flags & qsb_ref_ramp_query) ? ramp_query(context, true) : true;
    if (ramp) s->ramp |= qsb_ramping_in;
  }
  eng::qsm_adesc_set_stop_frame(model, s->descriptor, -1);
}

// The weight of an animation node in this step: the inherited weight, its own, and the ramp
// factor multiplied together. Applied to the descriptor and handed to the children.
void apply_weight(qsb_anim_state_t* s, const qsb_anim_ref_t* ref, qsb_run_context_t* context,
                  const weight_state_t& inherited) {
  // An inherited 0.5, an own weight of 0.8 and active time 0.05 in a ramp in of 0.2 give 0.5 * 0.8
  // * 0.25 = 0.1. When none of the three applies, the descriptor and the context are left alone.
  bool present = inherited.present;
  float weight = inherited.weight;
  if (ref->flags & qsb_ref_weight) {
    weight = present ? weight * ref->weight : ref->weight;
    present = true;
  }
  const float active = s->node.active;
  // Asked once, at the first weighting that finds the ramp out's start reached; the decided bit is
  // set for a no as well, so the sink is not asked again on later steps.
  if ((ref->flags & qsb_ref_ramp_out) && !(s->ramp & qsb_ramp_out_decided) &&
      active >= ref->ramp_out_start) {
    const bool ramp = (ref->flags & qsb_ref_ramp_query) ? ramp_query(context, false) : true;
    if (ramp) s->ramp |= qsb_ramping_out;
    s->ramp |= qsb_ramp_out_decided;
  }
  bool ramping = false;
  float factor = 1.0f;
  if (s->ramp & qsb_ramping_in) {
    if (active >= ref->ramp_in) {
      s->ramp &= ~qsb_ramping_in;
    } else {
      factor = active / ref->ramp_in;
      ramping = true;
    }
  }
  if (s->ramp & qsb_ramping_out) {
    // With a start of 2.0 and a length of 0.5, active time 2.1 gives 1 - 0.1 / 0.5 = 0.8; times
    // past the end are held at 0.
    float out = 1.0f - (active - ref->ramp_out_start) / ref->ramp_out;
    if (out < 0.0f) out = 0.0f;
    // When both ramps overlap, the smaller factor counts, not their product.
    factor = ramping && factor < out ? factor : out;
    ramping = true;
  }
  if (ramping) {
    weight = present ? weight * factor : factor;
    present = true;
  }
  if (!present) return;
  eng::qsm_adesc_set_cur_weight(model_of(context), s->descriptor, weight);
  set_weight(context, weight);
}

int run_animation(uint8_t* state, float* step, const qsb_code_node_t* node,
                  qsb_run_context_t* context, bool started_now) {
  qsb_anim_state_t* s = reinterpret_cast<qsb_anim_state_t*>(state);
  const qsb_anim_ref_t* ref = node->animation;
  qsm_t* model = model_of(context);
  const weight_state_t inherited(context);
  // The weight is set only when an outer node asks for it through bit 0x1, when the animation has
  // just started, or when it has a ramp.
  if ((context->flags & 0x1) || started_now || (ref->flags & (qsb_ref_ramp_in | qsb_ref_ramp_out)))
    apply_weight(s, ref, context, inherited);

  if (eng::qsm_adesc_add_time(model, s->descriptor, *step)) {
    if (node->child_count) {
      // Children with a frame trigger compare against this frame, so it must be set before they
      // run. A negative frame becomes 0, since converting a float of -1 or less to an unsigned
      // type is undefined.
      const float frame = eng::qsm_adesc_get_nw_frame(model, s->descriptor);
      context->frame = frame > 0.0f ? static_cast<uint32_t>(frame) : 0;
      uint8_t* child_state = state + sizeof(qsb_anim_state_t);
      for (int32_t i = 0; i < node->child_count; ++i) {
        // Each child gets its own copy of the step and its result is dropped: children cannot
        // prolong the animation, and those still active are stopped when it ends.
        float left = *step;
        run_node(child_state, &left, node->children[i], context);
        child_state += node->children[i]->state_size;
      }
    }
    *step = 0.0f;
    inherited.restore(context);
    return QSB_RUN_RUNNING;
  }

  stop_children(state, node, context);
  const qsb_anim_entry_t* entry = anim_entry(context, ref->animation);
  if (entry) release_feature_states(entry, context);
  *step = eng::qsm_adesc_get_rtime(model, s->descriptor);
  int result;
  // Without freeze the descriptor is given up. With freeze it is reset to the last frame, so an
  // animation of 30 frames holds frame 29, and it is kept until stop_node removes it; run_node
  // answers QSB_RUN_HELD from then on.
  if (!(ref->flags & qsb_ref_freeze)) {
    eng::qsm_adesc_remove(model, s->descriptor);
    s->node.flags |= qsb_state_finished;
    result = QSB_RUN_DONE;
  } else {
    eng::qsm_adesc_reset_anim(model, s->descriptor, ref->frames - 1);
    eng::qsm_adesc_unstop(model, s->descriptor);
    s->node.flags |= qsb_state_holding;
    result = QSB_RUN_HELD;
  }
  inherited.restore(context);
  return result;
}

// Two sub-blocks; the second starts at the overlay start, and during the overlap the first
// fades out as (cos(pi x) + 1) / 2 while the second fades in as the complement.
int run_blend(uint8_t* state, float* step, const qsb_code_node_t* node,
              qsb_run_context_t* context) {
  qsb_blend_state_t* s = reinterpret_cast<qsb_blend_state_t*>(state);
  if (node->child_count < 2) {
    s->node.flags |= qsb_state_finished;
    return QSB_RUN_DONE;
  }
  const qsb_blend_overlay_t* overlay = qsb_node_overlay(node);
  const qsb_code_node_t* first = node->children[0];
  const qsb_code_node_t* second = node->children[1];
  uint8_t* first_state = state + sizeof(qsb_blend_state_t);
  uint8_t* second_state = first_state + first->state_size;

  // Bit 0x1 marks the first sub-block as running and 0x2 the second; both set means the overlap.
  if (!(s->active & 0x3)) s->active |= 0x1;
  float second_step = *step;
  if (!(s->active & 0x2) && s->node.active >= overlay->start) {
    s->active |= 0x2;
    // The second gets only the time past its start: with start 1.0, active time 1.04 and step 0.1
    // it runs 0.04, not the whole step.
    second_step = s->node.active - overlay->start;
  }
  const weight_state_t inherited(context);
  const uint8_t reapply = context->flags & 0x1;
  const float inherited_or_1 = inherited.present ? inherited.weight : 1.0f;
  const bool overlap = (s->active & 0x3) == 0x3;
  float first_weight = 1.0f;
  if (overlap) {
    // An overlap of no length switches at once.
    const float x =
        overlay->length > 0.0f ? (s->node.active - overlay->start) / overlay->length : 1.0f;
    // Halfway through, x = 0.5 gives a cosine of 0, so both weights are 0.5; a quarter in, the
    // first still has about 0.85 and the second 0.15.
    first_weight = (std::cos(x * pi) + 1.0f) * 0.5f;
    set_weight(context, first_weight * inherited_or_1);
  }
  // The weights change during the overlap, so the children are told to set theirs again; the
  // caller's bit is saved in `reapply` and put back below.
  context->flags |= 0x1;

  if (s->active & 0x1) {
    const int result = run_node(first_state, step, first, context);
    if (result & (QSB_RUN_DONE | QSB_RUN_BASE_DONE)) {
      s->active &= ~0x1;
      set_weight(context, inherited_or_1);
    } else if (overlap) {
      set_weight(context, (1.0f - first_weight) * inherited_or_1);
    }
  }
  int result = QSB_RUN_RUNNING;
  if (s->active & 0x2) {
    const int second_result = run_node(second_state, &second_step, second, context);
    *step = second_step;
    if (second_result & (QSB_RUN_DONE | QSB_RUN_BASE_DONE)) {
      s->active &= ~0x2;
      s->node.flags |= qsb_state_finished;
      result = QSB_RUN_DONE;
    }
  }
  context->flags = (context->flags & ~0x1) | reapply;
  inherited.restore(context);
  return result;
}

// Each entry is (feature, begin state, end state). With `targets` the end state is written into
// byte 0 of the feature's slot; either way byte 1 is cleared. Slots of 8 bytes follow an 8-byte
// head, so feature 3 starts at 8 + 24 = 32.
void apply_feature_targets(const qsb_behavior_rec_t* record, qsb_run_context_t* context,
                           bool targets) {
  const uint8_t* list = qsb_behavior_features(record);
  int32_t count;
  std::memcpy(&count, list, 4);
  if (count <= 0 || !context->features || !context->features->layers) return;
  uint8_t* table = context->features->layers[context->layer];
  if (!table) return;
  const int32_t features = context->block ? context->block->feature_count : 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = list + 4 + 3 * i;
    // Features outside the block are skipped; without a block that skips them all.
    if (entry[0] >= features) continue;
    uint8_t* state = table + 8 + 8 * entry[0];
    if (targets) state[0] = entry[2];
    state[1] = 0;
  }
}

const qsb_code_node_t* code_tree(const qsb_behavior_rec_t* record) {
  return record ? static_cast<const qsb_code_node_t*>(record->code_tree) : nullptr;
}

// The node states sit directly behind the runner, so its memory must have room for the root's
// state_size as well.
uint8_t* root_state(qsb_runner_t* runner) { return reinterpret_cast<uint8_t*>(runner + 1); }

bool runner_update(qsb_runner_t* runner, float* step, qsb_run_context_t* context) {
  const qsb_behavior_rec_t* record = qsb_block_behavior(context->block, runner->behavior);
  const qsb_code_node_t* root = code_tree(record);
  if (!root) return false;
  const bool scaled = runner->flags & 0x4;
  if (scaled) *step *= runner->speed;
  context->current = runner;
  if (!(run_node(root_state(runner), step, root, context) & QSB_RUN_DONE)) return true;
  // Gives the remainder back in the host's time: at speed 2 a step of 0.1 runs as 0.2, and 0.06
  // left over becomes 0.03. The test keeps speed 0 from dividing.
  if (scaled && runner->speed != 0.0f) *step /= runner->speed;
  return false;
}

// Valid only once the root has finished; a tree that still runs is ended by runner_stop. Puts the
// features into their end states, which runner_stop does not do.
int runner_terminate(qsb_runner_t* runner, qsb_run_context_t* context) {
  if (!(node_state(root_state(runner))->flags & qsb_state_finished)) {
    eng::error("cannot normally terminate running behavior");
    return 0;
  }
  const qsb_behavior_rec_t* record = qsb_block_behavior(context->block, runner->behavior);
  if (!record) return 0;
  apply_feature_targets(record, context, true);
  if (record->flags & 0x2) {
    context->flags |= 0x1;
    std::memcpy(&context->weight, &record->hold_set, 4);
  } else {
    context->flags &= ~0x1;
  }
  return 0;
}

void runner_stop(qsb_runner_t* runner, qsb_run_context_t* context) {
  const qsb_behavior_rec_t* record = qsb_block_behavior(context->block, runner->behavior);
  const qsb_code_node_t* root = code_tree(record);
  if (!root) return;
  stop_node(root_state(runner), root, context);
  apply_feature_targets(record, context, false);
}

const qsb_runner_ops_t runner_ops = {runner_update, runner_terminate, runner_stop};

}  // namespace

const qsb_runner_ops_t* qsb_runner_ops() { return &runner_ops; }

const qsb_behavior_rec_t* qsb_block_behavior(const qsb_instance_block_t* block, int32_t number) {
  if (!block || !block->behaviors || number < 0 || number >= block->behavior_count) {
    logger.error("no behaviour %d in the block (%d behaviours)", number,
                 block ? block->behavior_count : 0);
    return nullptr;
  }
  return block->behaviors[number];
}

// Runs one step of a node and its subtree. A node that is finished or held answers at once and
// leaves the step untouched, so a sequence can pass it on.
int run_node(uint8_t* state, float* step, const qsb_code_node_t* node, qsb_run_context_t* context) {
  qsb_node_state_t* s = node_state(state);
  if (s->flags & qsb_state_finished) return QSB_RUN_DONE;
  if (s->flags & qsb_state_holding) return QSB_RUN_HELD;
  // `time` counts from the first call and feeds the time trigger; `active` below counts from the
  // start. With trigger 0.5 and steps of 0.2 the node starts at time 0.6 with active time 0.2.
  s->time += *step;
  bool started_now = false;
  if (!(s->flags & qsb_state_started)) {
    if ((node->flags & qsb_code_time_trigger) && s->time < node->trigger) return QSB_RUN_WAITING;
    if ((node->flags & qsb_code_frame_trigger) &&
        static_cast<float>(context->frame) < node->trigger)
      return QSB_RUN_WAITING;
    // Drawn once, when the triggers have passed: a miss finishes the node for good instead of
    // trying again next step.
    if ((node->flags & qsb_code_probability) && !(eng::sys_rand() < node->probability)) {
      s->flags |= qsb_state_finished;
      return QSB_RUN_DONE;
    }
    s->flags |= qsb_state_started;
    started_now = true;
    if (node->flags & qsb_code_event) {
      // Comes before start_animation, so a question answered with no ends the node before a
      // descriptor is created.
      const bool answer = send_event(context, node->event_type, node->event_size, node->event_data);
      if (node->event_type == qsb_event_question && !answer) {
        s->flags = (s->flags | qsb_state_finished) & ~qsb_state_started;
        return QSB_RUN_DONE;
      }
    }
    if (node->type == qsb_node_animation)
      start_animation(reinterpret_cast<qsb_anim_state_t*>(state), node, context);
  }
  s->active += *step;
  const bool scaled = node->flags & qsb_code_speed;
  // Scaled after `time` and `active` were advanced, so the node's own clocks run in its parent's
  // time and the speed reaches only what the node plays or contains.
  if (scaled) *step *= node->speed;

  bool keep_scaled = false;
  int result;
  switch (node->type) {
    case qsb_node_root:
      result = run_root(state, step, node, context);
      break;
    case qsb_node_sequence:
      result = run_sequence(state, step, node, context, &keep_scaled);
      break;
    case qsb_node_animation:
      result = run_animation(state, step, node, context, started_now);
      break;
    case qsb_node_blend:
      result = run_blend(state, step, node, context);
      break;
    default:
      result = run_group(state, step, node, context);
      break;
  }
  // The remainder is turned back into the parent's time only when the node ends or holds.
  // keep_scaled is set when a sequence breaks off at a frozen child, and the step then stays as it
  // is.
  if (scaled && !keep_scaled && (result & (QSB_RUN_DONE | QSB_RUN_BASE_DONE | QSB_RUN_HELD)))
    *step /= node->speed;
  return result;
}

// Does nothing for a node that is finished or has not started. A held animation still has its
// descriptor, so the removal comes before the test for holding.
void stop_node(uint8_t* state, const qsb_code_node_t* node, qsb_run_context_t* context) {
  qsb_node_state_t* s = node_state(state);
  if ((s->flags & qsb_state_finished) || !(s->flags & qsb_state_started)) return;
  if (node->type == qsb_node_animation) {
    qsb_anim_state_t* a = reinterpret_cast<qsb_anim_state_t*>(state);
    eng::qsm_adesc_remove(model_of(context), a->descriptor);
    const qsb_anim_entry_t* entry = anim_entry(context, node->animation->animation);
    if (entry) release_feature_states(entry, context);
    if (s->flags & qsb_state_holding) {
      // Its descriptor is gone: a second stop must not remove a descriptor reused since.
      s->flags = (s->flags & ~qsb_state_holding) | qsb_state_finished;
      return;
    }
  }
  stop_children(state, node, context);
  s->flags |= qsb_state_finished;
}

// Lays the states out depth first, own state and then each child's subtree, the order in which the
// run and stop functions walk them. Only the own part is cleared here, as the recursion clears the
// rest; the caller provides state_size bytes.
int32_t init_node_state(const qsb_code_node_t* node, uint8_t* state) {
  const int32_t own = qsb_own_state_size(node->type);
  std::memset(state, 0, own);
  switch (node->type) {
    case qsb_node_sequence:
      reinterpret_cast<qsb_sequence_state_t*>(state)->child_offset = own;
      break;
    case qsb_node_blend:
      reinterpret_cast<qsb_blend_state_t*>(state)->one = 1;
      break;
    default:
      break;
  }
  uint8_t* child_state = state + own;
  for (int32_t i = 0; i < node->child_count; ++i)
    child_state += init_node_state(node->children[i], child_state);
  return node->state_size;
}

// The node must already be at its new address. Pointers are shifted before they are followed;
// `animation` and `event_data` are shifted only for nodes that use them.
void relocate_code_node(qsb_code_node_t* node, ptrdiff_t distance) {
  if (node->type == qsb_node_animation) node->animation = qsb_moved(node->animation, distance);
  if (node->flags & qsb_code_event) node->event_data = qsb_moved(node->event_data, distance);
  if (!node->children) return;
  node->children = qsb_moved(node->children, distance);
  qsb_code_node_t** children = const_cast<qsb_code_node_t**>(node->children);
  for (int32_t i = 0; i < node->child_count; ++i) {
    children[i] = qsb_moved(children[i], distance);
    relocate_code_node(children[i], distance);
  }
}

// The record must already be the copy. A code tree is optional, and its pointer is shifted before
// the walk into it.
void relocate_behavior_rec(qsb_behavior_rec_t* record, ptrdiff_t distance) {
  record->attributes = qsb_moved(record->attributes, distance);
  if (record->code_tree) {
    record->code_tree = qsb_moved(record->code_tree, distance);
    relocate_code_node(static_cast<qsb_code_node_t*>(record->code_tree), distance);
  }
  record->runner = qsb_moved(record->runner, distance);
}
