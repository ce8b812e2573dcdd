// The transitions of a layer instance: what a model does when its features change state. The
// builder collects, while the instance loads its transitions file, per feature a matrix (one
// animation per state, priority, overlay, no-stretch switch) and single transitions from one
// state to another, and compound transitions over two or more features; each transition's action
// plays a behaviour file or blends two animations through a behaviour the builder generates.
// It writes all of it as the transitions block of the built instance (engine/qsb_records.h).
//
// Written layout (native 64-bit build): the header's three table pointers and the feature's cell
// table pointers are pointer-sized; a feature's cell table holds n x n pointers, followed by the
// action records of its filled cells in cell order (each as the Part lays it out: 12 bytes for a
// single action, 3c + 20 rounded up to 4 for a compound one, 8 for a voided one); then the
// state-animation table (F pointers, then the 4-byte entries), the 12-byte settings, and the
// compound section: group count and pointers, each group's set count and pointers and its
// feature sets (stride, entry count, entry pointer, the k feature indices padded to 8; entries of
// an action pointer and k state pairs, 8 + 2k rounded up to 8 bytes; then the action records).
// Every part holding pointers starts on an 8-byte boundary; bytes skipped are zero. A file with
// empty sections writes 32 + 16F + (12F rounded up to 8) bytes.
//
// Messages: refusals on the error channel, ignored transitions on the warning channel, parser
// messages as "\r[qsb_transitions_parse] ..." on the message channel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "behaviour/qsb_block.h"
#include "engine/qsb_records.h"

class qsb_layer_instance_t;

class qsb_transitions_t {
 public:
  explicit qsb_transitions_t(qsb_layer_instance_t& owner);
  qsb_transitions_t(const qsb_transitions_t&) = delete;
  qsb_transitions_t& operator=(const qsb_transitions_t&) = delete;

  // The layer's features and their state counts, known once the instance has its layer.
  void set_features(int32_t feature_count, const uint8_t* state_counts);

  // Simple section.
  void select_feature(const char* name);
  void set_priority(int32_t value);
  void set_overlay(float percent);
  void clear_overlay();
  void set_no_stretch(bool on);
  void set_state_animation(const char* state, const char* file);
  void begin_single();
  void set_single_states(const char* begin, const char* end);
  void end_single();

  // Compound section.
  void begin_compound();
  void add_compound_feature(const char* feature, const char* begin, const char* end);
  void end_compound();

  // Actions. The overlay unit is 2 for a fraction of 1 (given in percent), 1 for seconds.
  void set_behavior_action(const char* file);
  void begin_blend(float overlay, int unit);
  void add_blend_animation(const char* file, bool speed_given, float speed, bool weight_given,
                           float weight);
  void end_blend();

  // Bytes of the written block (computed once) and the write at an 8-byte boundary; the write
  // answers the bytes written.
  size_t get_size();
  size_t write_block(void* destination);

  // Readings for the instance's tests.
  bool tables_ready() const { return tables_ready_; }
  int32_t feature_count() const { return feature_count_; }
  // The action of a feature's cell, or null: kind, length and behaviour index.
  const qsb_action_t* cell(int feature, int begin, int end) const;
  qsb_state_animation_t state_animation(int feature, int state) const;
  qsb_transition_settings_t settings(int feature) const;
  struct entry_t {
    uint32_t action;             // offset of the action record in the builder's block
    std::vector<uint8_t> pairs;  // (begin, end) per feature, in feature order
  };
  struct feature_set_t {
    std::vector<uint8_t> features;  // sorted feature indices
    std::vector<entry_t> entries;   // descending
  };
  // Group g holds the compound transitions over g + 2 features; sets descending.
  const std::vector<std::vector<feature_set_t>>& compound() const { return groups_; }
  const qsb_action_t* action(uint32_t offset) const;
  // Feature count of a compound action record (0 for a single one) and its triples.
  int32_t action_feature_count(uint32_t offset) const;
  const uint8_t* action_triples(uint32_t offset) const;

 private:
  struct triple_t {
    uint8_t feature, begin, end;
  };
  uint32_t new_action(int32_t kind, int32_t behavior);
  void store_compound();
  // Triples a compound action record has room for (0 for a single or voided one).
  size_t action_feature_capacity(uint32_t offset) const;
  size_t action_size(uint32_t offset) const;
  // Writes the record's bytes at `at` (nothing when null); answers its written size.
  size_t write_action(uint32_t offset, uint8_t* at) const;
  // Lays the block out, writing it when `base` is not null; answers its size.
  size_t emit(uint8_t* base);
  bool feature_known(int feature) const { return feature >= 0 && feature < feature_count_; }
  int states_of(int feature) const { return state_counts_[feature]; }
  // Looks a state of the named feature up without the layer's own messages.
  bool find_state(const char* feature, const char* state, uint8_t* out) const;

  qsb_layer_instance_t& owner_;
  int32_t feature_count_ = 0;
  std::vector<uint8_t> state_counts_;

  bool tables_ready_ = false;
  bool single_ = false;
  uint32_t pending_ = qsb_block_t::none;
  bool valid_ = false;
  bool feature_good_ = false;
  uint8_t feature_ = 0;
  std::string feature_name_;
  uint8_t begin_state_ = 0;
  uint8_t end_state_ = 0;
  std::vector<triple_t> compound_list_;

  std::vector<std::vector<uint32_t>> cells_;  // per feature n x n action offsets
  std::vector<std::vector<qsb_state_animation_t>> state_animations_;
  std::vector<qsb_transition_settings_t> settings_;
  std::vector<std::vector<feature_set_t>> groups_;

  bool size_dirty_ = true;
  size_t size_ = 0;
  qsb_block_t block_;  // action records
};

// Moves the pointers of a written transitions block by `distance` bytes, after the block holding
// it was copied; the feature count and state counts are those of its instance.
void qsb_transitions_block_relocate(qsb_transitions_block_t* block, ptrdiff_t distance,
                                    int32_t feature_count, const uint8_t* state_counts);

// The builder the transitions parser fills: set by the loading instance for one read.
qsb_transitions_t* qsb_current_transitions();
void qsb_set_current_transitions(qsb_transitions_t* transitions);

// Reads a transitions file into the current builder: true when the parser accepted it. A file
// that does not open logs "<qsb> cannot find transitions file (%s)".
bool qsb_transitions_read(const char* path);
int qsb_transitions_parse(const void* bytes, size_t size);
struct qsb_kind_t;
const qsb_kind_t& qsb_transitions_kind();

// The parser's values of the blend being read: its animation file, speed and weight, cleared at
// the blend's start and kept from one animation element to the next.
struct qsb_parse_t;
void qsb_transitions_blend_clear();
bool qsb_transitions_blend_file(const qsb_parse_t* p, const char* name);
void qsb_transitions_blend_speed(float speed);
void qsb_transitions_blend_weight(float weight);
bool qsb_transitions_blend_add(const qsb_parse_t* p);
