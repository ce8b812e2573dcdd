// Behavior files: the parser's actions and the reading of a file into the current definition.
#include "behaviour/qsb_behavior_file.h"

#include <strings.h>

#include <cstring>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance_seam.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {

// Working values of the parse: the parameters of the block being opened and the hold animation
// in progress.
qsb_node_params_t block;
// The hold animation being read: hold_clear empties it, the file, frame and weight actions fill
// it, and hold_add hands it to the loading instance. Like block, it lives at file scope, so two
// parses cannot overlap.
struct hold_animation_t {
  bool file_set;
  char file[qsb_file_name_max + 1];
  bool frame_set;
  int unit;
  float amount;
  bool weight_set;
  float weight;
} hold;

int line(const qsb_parse_t* p) { return p->scanner.line(); }
int column(const qsb_parse_t* p) { return p->scanner.column(); }

bool equal_nocase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

bool qsb_behavior_action_process(const qsb_parse_t* p, const char* name) {
  qsb_behavior_t* behavior = qsb_current_behavior();
  // With no current definition the action fails just as it does for a refused name; the attribute
  // and feature actions follow the same pattern.
  if (behavior && behavior->set_process(name)) return true;
  qsb_parse_message(p, "cannot set process");
  return false;
}

bool qsb_behavior_action_version(const qsb_parse_t* p, float version) {
  if (qsb_version_is_1(version)) return true;
  qsb_parse_message(p, "invalid behavior file version");
  return false;
}

bool qsb_behavior_action_attribute(const qsb_parse_t* p, const char* name, int kind, int int_value,
                                   float float_value) {
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (behavior && behavior->add_attribute(name, kind, int_value, float_value)) return true;
  qsb_parse_message(p, "cannot set attribute");
  return false;
}

bool qsb_behavior_action_feature(const qsb_parse_t* p, const char* name, const char* from,
                                 const char* to) {
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (behavior && behavior->add_feature(name, from, to)) return true;
  qsb_parse_message(p, "invalid feature or state");
  return false;
}

void qsb_behavior_action_features_end() {
  if (qsb_behavior_t* behavior = qsb_current_behavior()) behavior->end_features();
}

namespace {
// Carries the type from freeze_type to the freeze action that follows, so the type has to be read
// first. A freeze without a type passes false.
bool freeze_exact = false;
}

void qsb_behavior_action_freeze_type(const qsb_parse_t* p, const char* type) {
  freeze_exact = equal_nocase(type, "exact");
  // An unknown type is only reported; the parse goes on and the freeze is requested as not exact.
  if (!freeze_exact) qsb_parse_message(p, "unknown generated freeze type (%s)", type);
}

void qsb_behavior_action_freeze() {
  if (qsb_behavior_t* behavior = qsb_current_behavior())
    behavior->request_generated_freeze(freeze_exact);
  // Reset so that a later freeze without a type does not inherit this one's.
  freeze_exact = false;
}

void qsb_behavior_action_hold_begin() {
  if (qsb_behavior_t* behavior = qsb_current_behavior()) behavior->begin_explicit_hold();
}

bool qsb_behavior_action_hold_end() {
  qsb_behavior_t* behavior = qsb_current_behavior();
  return behavior && behavior->end_explicit_hold();
}

// Has to run before each hold animation; otherwise a file, frame or weight from the previous one
// would count as given for the next.
void qsb_behavior_action_hold_clear() { hold = {}; }

void qsb_behavior_action_hold_file(const qsb_parse_t* p, const char* name) {
  // Exactly 63 characters still fit, since the buffer has one more byte for the terminator. A
  // longer name leaves file_set untouched, so after a clear hold_add refuses the entry.
  if (std::strlen(name) > qsb_file_name_max) {
    qsb_parse_message(p, "hold animation filename too long (%s)", name);
    return;
  }
  std::strcpy(hold.file, name);
  hold.file_set = true;
}

// A repeated frame replaces the earlier one without a message, unlike the frame trigger of a
// block.
void qsb_behavior_action_hold_frame(int unit, float amount) {
  hold.frame_set = true;
  hold.unit = unit;
  hold.amount = amount;
}

void qsb_behavior_action_hold_weight(float weight) {
  hold.weight_set = true;
  hold.weight = weight;
}

void qsb_behavior_action_hold_add(const qsb_parse_t* p) {
  // An incomplete entry is dropped with a message, and the parse continues with the next one.
  if (!hold.file_set || !hold.frame_set) {
    qsb_parse_message(p, "hold animation has to have filename and frame attribute");
    return;
  }
  // Goes to the loading instance rather than the definition, because animations resolve there. A
  // missing weight is passed as 1.0 with a false flag, so the receiver can tell it from a weight
  // of 1.0 in the file.
  if (qsb_instance_seam_t* instance = qsb_current_instance())
    instance->add_hold_animation(hold.file, hold.amount, hold.unit,
                                 hold.weight_set ? hold.weight : 1.0f, hold.weight_set);
}

bool qsb_behavior_action_code_begin() {
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (!behavior) return false;
  behavior->begin_code();
  return true;
}

bool qsb_behavior_action_block_clear(int type) {
  // Wipes the previous block's parameters, so it has to run before the new block's parameters are
  // read; the type is set after the wipe for the same reason.
  block = {};
  block.type = type;
  // Normalize blocks stretch by default, so naming the type "stretch" changes nothing for them,
  // and an unknown type leaves stretching on.
  if (type == qsb_node_normalize) block.stretch = true;
  return qsb_current_behavior() != nullptr;
}

bool qsb_behavior_action_block_open() {
  qsb_behavior_t* behavior = qsb_current_behavior();
  // The definition sees the shared working block by reference, and the next block_clear overwrites
  // it, so whatever must outlive this call has to be copied.
  return behavior && behavior->open_block(block);
}

bool qsb_behavior_action_block_close() {
  qsb_behavior_t* behavior = qsb_current_behavior();
  return behavior && behavior->close_block();
}

void qsb_behavior_action_normalize() {
  if (qsb_behavior_t* behavior = qsb_current_behavior()) behavior->normalize_block();
}

// Unlike normalize, computing a blend can fail; the false result is passed on to the parser along
// with the position in the file.
bool qsb_behavior_action_blend(const qsb_parse_t* p) {
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (behavior && behavior->compute_blend()) return true;
  qsb_parse_message(p, "cannot compute blend ! (%i:%i)", line(p), column(p));
  return false;
}

void qsb_behavior_action_base_empty(const qsb_parse_t* p) {
  qsb_parse_message(p, "base section of code cannot be empty ! (%i:%i)", line(p), column(p));
}

void qsb_behavior_param_fade_length(float seconds) {
  block.values.fade_length_set = true;
  block.values.fade_length = seconds;
}

void qsb_behavior_param_fade_time(float seconds) {
  block.values.fade_time_set = true;
  block.values.fade_time = seconds;
}

// A speed of 0 or below would divide every length and step by it: refused, and the block keeps
// no speed.
void qsb_behavior_param_speed(const qsb_parse_t* p, float speed) {
  if (speed <= 0.0f) {
    qsb_parse_message(p, "invalid speed (%f) at (%i:%i)", speed, line(p), column(p));
    // Also drops a valid speed given earlier in the same block: 2 followed by 0 leaves the block
    // with no speed.
    block.values.speed_set = false;
    return;
  }
  block.values.speed_set = true;
  block.values.speed = speed;
}

bool qsb_behavior_param_time(const qsb_parse_t* p, float value, int unit) {
  // A compiled node has a single trigger field for time and frame, so a block may have one or the
  // other. The first one given stays, and a second of either kind is refused.
  if (block.values.frame_set) {
    qsb_parse_message(p, "time trigger cannot be applied together with the frame trigger (%i:%i)",
                      line(p), column(p));
    return false;
  }
  if (block.values.time_set) {
    qsb_parse_message(p, "time trigger has been already set (%i:%i)", line(p), column(p));
    return false;
  }
  block.values.time_set = true;
  block.values.time = value;
  // The value is kept as given; the unit travels with it so that a percent can be turned into
  // seconds when the block is made.
  block.time_unit = unit;
  return true;
}

bool qsb_behavior_param_frame(const qsb_parse_t* p, float frame) {
  const qsb_behavior_t* behavior = qsb_current_behavior();
  // This block is not open yet, so the check looks at the block that will be its parent.
  // Parameters therefore have to be read before block_open.
  if (!behavior || !behavior->current_inside_animation()) {
    qsb_parse_message(p, "frame trigger may be applied only on child tag of animation tag (%i:%i)",
                      line(p), column(p));
    return false;
  }
  if (block.values.time_set) {
    qsb_parse_message(p, "frame trigger cannot be applied together with the time trigger (%i:%i)",
                      line(p), column(p));
    return false;
  }
  if (block.values.frame_set) {
    qsb_parse_message(p, "frame trigger has been already set (%i:%i)", line(p), column(p));
    return false;
  }
  block.values.frame_set = true;
  block.values.frame = frame;
  return true;
}

bool qsb_behavior_param_probability(const qsb_parse_t* p, float probability) {
  if (block.values.probability_set) {
    qsb_parse_message(p, "why you set two probabilities at once ? (%i:%i)", line(p), column(p));
    return false;
  }
  // Both ends are allowed: 0.0 and 1.0 pass. The range is checked before anything is stored, so a
  // refused value leaves the block without a probability.
  if (probability > 1.0f) {
    qsb_parse_message(p, "what do you mean by probablity greater than 1.0 ? (%i:%i)", line(p),
                      column(p));
    return false;
  }
  if (probability < 0.0f) {
    qsb_parse_message(p, "what do you mean by probablity smaller than 0.0 ? (%i:%i)", line(p),
                      column(p));
    return false;
  }
  block.values.probability_set = true;
  block.values.probability = probability;
  return true;
}

bool qsb_behavior_param_event(const qsb_parse_t* p, const char* type) {
  if (block.event_set) {
    qsb_parse_message(p, "cannot set 2 event at once at (%i:%i)", line(p), column(p));
    return false;
  }
  // The index in this table is the event type stored in the compiled node: sound is 0, question 1
  // and info 2. Reordering the names would change the compiled values; new ones belong at the end,
  // with the loop bound raised.
  static const char* const types[] = {"sound", "question", "info"};
  for (int i = 0; i < 3; ++i)
    if (equal_nocase(type, types[i])) {
      block.event_set = true;
      block.event_type = i;
      return true;
    }
  qsb_parse_message(p, "unknown event type at (%i:%i)", line(p), column(p));
  return false;
}

bool qsb_behavior_param_event_data(const qsb_parse_t* p, const char* data) {
  const size_t size = std::strlen(data);
  // A full 64 bytes fit, because the length is kept separately and no terminator is stored. File
  // names differ: their buffer reserves a byte for it.
  if (size > qsb_event_data_max) {
    qsb_parse_message(p, "event data too long (%s) at (%i:%i)", data, line(p), column(p));
    return false;
  }
  std::memcpy(block.event_data, data, size);
  block.event_size = static_cast<int32_t>(size);
  return true;
}

void qsb_behavior_param_weight(float weight) {
  block.weight_set = true;
  block.weight = weight;
}

bool qsb_behavior_param_file(const qsb_parse_t* p, const char* name) {
  // The same limit as for hold animations, but here a name that is too long makes the action fail
  // instead of only being reported.
  if (std::strlen(name) > qsb_file_name_max) {
    qsb_parse_message(p, "animation filename too long (%i:%i)", line(p), column(p));
    return false;
  }
  std::strcpy(block.file, name);
  return true;
}

void qsb_behavior_param_priority(int priority) {
  block.priority_set = true;
  block.priority = priority;
}

void qsb_behavior_param_end_action(const qsb_parse_t* p, const char* action) {
  // Case does not matter. An unknown action is reported without failing, and the freeze flag keeps
  // its value.
  if (equal_nocase(action, "freeze"))
    block.freeze = true;
  else
    qsb_parse_message(p, "invalid animation end_action parameter at (%i:%i)", line(p), column(p));
}

// Shorthand for both ramps: 20 sets ramp_in and ramp_out to 20 percent. It is refused once either
// is set, and since it marks both as set, a later ramp_in or ramp_out is refused as a second
// definition.
bool qsb_behavior_param_ramp(const qsb_parse_t* p, float percent) {
  if (block.ramp_in_set || block.ramp_out_set) {
    qsb_parse_message(p, "cannot user ramp_in or ramp_out with ramp at once !");
    return false;
  }
  block.ramp_in_set = block.ramp_out_set = true;
  block.ramp_in = block.ramp_out = percent;
  return true;
}

// Checks only its own flag, so ramp_in and ramp_out can be combined in either order with different
// values.
bool qsb_behavior_param_ramp_in(const qsb_parse_t* p, float percent) {
  if (block.ramp_in_set) {
    qsb_parse_message(p, "ramp_in cannot be defined twice !");
    return false;
  }
  block.ramp_in_set = true;
  block.ramp_in = percent;
  return true;
}

bool qsb_behavior_param_ramp_out(const qsb_parse_t* p, float percent) {
  if (block.ramp_out_set) {
    qsb_parse_message(p, "ramp_out cannot be defined twice !");
    return false;
  }
  block.ramp_out_set = true;
  block.ramp_out = percent;
  return true;
}

void qsb_behavior_param_ramp_type(const qsb_parse_t* p, const char* type) {
  // "event" is the one accepted type; anything else is reported and leaves ramp_event as it was.
  if (equal_nocase(type, "event"))
    block.ramp_event = true;
  else
    qsb_parse_message(p, "invalid animation ramp_type parameter at (%i:%i)", line(p), column(p));
}

// Overlay units have their own numbering, 1 for seconds and 2 for percent, while time triggers use
// 0 and 1, so the two sets of constants must not be mixed. A repeated overlay replaces the earlier
// one.
void qsb_behavior_param_overlay(int unit, float value) {
  block.overlay_set = true;
  block.overlay_unit = unit;
  block.overlay = value;
}

void qsb_behavior_param_normalize_type(const qsb_parse_t* p, const char* type) {
  if (equal_nocase(type, "stretch"))
    block.stretch = true;
  else
    qsb_parse_message(p, "unknown normalize type (%s) at (%i:%i)", type, line(p), column(p));
}

// The current definition has to be set beforehand, since the actions fetch it themselves and
// several fail without it. The working values are reset first because a parse that ended early may
// have left some behind.
int qsb_behavior_parse(const void* bytes, size_t size) {
  qsb_parse_t parse(qsb_behavior_kind(), bytes, size);
  block = {};
  hold = {};
  freeze_exact = false;
  return qsb_behavior_yyparse(&parse);
}

bool qsb_behavior_read(const char* path) {
  const int result = qsb_parse_file(path, qsb_behavior_parse);
  // Only a missing file is logged here. A file that opens but is not accepted also gives false,
  // with the actions having reported their own refusals during the parse.
  if (result == qsb_file_missing) eng::error("cannot find behavior file (%s)", path);
  return result == qsb_parse_accepted;
}
