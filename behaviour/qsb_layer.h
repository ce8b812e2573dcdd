// The layer object: one behaviour layer as its ".layer.xml" file declares it. Processes,
// attributes and features are numbered in declaration order (0-based indices; a feature's id is
// its index + 1); the tables keep their entries in insertion order, which the layer instance
// relies on. Names hold at most 64 characters in the object (63 in files), file names 63; a
// layer has at most 255 features and a feature at most 255 states.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "behaviour/qsb_block.h"
#include "engine/containers.h"

struct qsb_parse_t;

enum qsb_attribute_type : int { qsb_attr_untyped = 0, qsb_attr_integer = 1, qsb_attr_boolean = 2 };

// A feature record as the layer holds it.
struct qsb_feature_t {
  uint8_t id;  // 1-based, in declaration order
  int32_t group;
  int32_t state_count;
};

class qsb_layer_t {
 public:
  static constexpr int max_features = 255;
  static constexpr int max_states = 255;

  qsb_layer_t();
  ~qsb_layer_t();
  qsb_layer_t(const qsb_layer_t&) = delete;
  qsb_layer_t& operator=(const qsb_layer_t&) = delete;

  // Builders, called by the parser's actions in file order. Refusals are logged; a false result
  // means the parse has to end (the 256th feature or state, or no memory).
  bool set_name(const char* name);
  bool add_process(const char* name, int length);
  bool add_attribute(const char* name, int length, int type);
  void open_group();
  bool add_feature(const char* name, int length);
  bool add_state(const char* name, int length);
  bool set_behaviors_file(const char* name);
  bool set_transitions_file(const char* name);

  // Lookups; each answers false after its message on the error channel.
  bool find_feature(const char* name, qsb_feature_t* out) const;
  bool find_feature_index(const char* name, uint8_t* out) const;
  bool find_state(const char* feature, const char* state, uint8_t* out) const;
  bool find_process(const char* name, int* out) const;
  bool find_attribute(const char* name, int* code) const;  // type << 16 | index
  // The same feature and state lookups without messages, for callers that report in their own
  // words.
  bool has_feature(const char* name, uint8_t* index) const;
  bool has_state(const char* feature, const char* state, uint8_t* index) const;

  // Writes the name of the feature with id index + 1: true when it fits, otherwise the name cut
  // to size - 1 characters and false. An index without a feature writes "unknown feature".
  bool get_feature_name(int index, char* buffer, int size) const;
  // One byte per feature, in declaration order: its state count.
  void get_state_counts(uint8_t* out) const;
  const char* get_name() const;

  int process_count() const { return process_count_; }
  int attribute_count() const { return attribute_count_; }
  int feature_count() const { return feature_count_; }
  int group_count() const { return group_count_; }
  const char* behaviors_file() const { return block_.text(behaviors_file_); }
  bool has_transitions() const { return has_transitions_; }
  const char* transitions_file() const { return block_.text(transitions_file_); }
  const qsb_block_t& block() const { return block_; }

 private:
  // Feature record in the block (13 bytes, unaligned): id, group, state count, states table.
  static constexpr uint32_t record_size = 13;
  qsb_feature_t record(uint32_t offset) const;
  const vptrhash_t& states_of(uint32_t offset) const;
  uint32_t record_of(const char* name) const;  // qsb_block_t::none when absent
  static bool find_numbered(const vptrhash_t& table, const char* kind, const char* name, int* out);

  qsb_block_t block_;
  uint32_t name_ = qsb_block_t::none;
  int process_count_ = 0;
  int attribute_count_ = 0;
  int feature_count_ = 0;
  int group_count_ = 0;
  vptrhash_t processes_;                             // name -> index + 1
  vptrhash_t attributes_;                            // name -> code + 1
  vptrhash_t features_;                              // name -> record offset + 1
  std::vector<std::unique_ptr<vptrhash_t>> states_;  // per feature: state name -> index + 1
  uint32_t behaviors_file_ = qsb_block_t::none;
  bool has_transitions_ = false;
  uint32_t transitions_file_ = qsb_block_t::none;
  bool feature_ignored_ = false;
  uint32_t current_feature_ = qsb_block_t::none;
};

// The layer that the layer parser fills: set by the loader before a parse, cleared after it.
qsb_layer_t* qsb_current_layer();
void qsb_set_current_layer(qsb_layer_t* layer);

// Reads a layer file into the current layer object: true when the parser accepted it. A file
// that does not open logs "cannot find naming file (%s)".
bool qsb_layer_read(const char* path);
// Parses layer-file bytes into the current layer object; the parser's result (0 accepted).
int qsb_layer_parse(const void* bytes, size_t size);
// The kind table of the layer scanner.
struct qsb_kind_t;
const qsb_kind_t& qsb_layer_kind();

// Semantic actions of the layer grammar (messages on the message channel).
void qsb_layer_action_name(const qsb_parse_t* p, const char* name);
bool qsb_layer_action_process(const qsb_parse_t* p, const char* name);
bool qsb_layer_action_attribute(const qsb_parse_t* p, const char* name, int type);
int qsb_layer_action_type(const qsb_parse_t* p, const char* type);  // -1: unknown
bool qsb_layer_action_feature(const qsb_parse_t* p, const char* name);
bool qsb_layer_action_state(const qsb_parse_t* p, const char* name);
void qsb_layer_processes_missing(const qsb_parse_t* p);
void qsb_layer_attributes_missing(const qsb_parse_t* p);
