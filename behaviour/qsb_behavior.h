// A behaviour definition: what one behavior file (or one behaviour the transitions generate)
// says, built while its file is parsed and compiled into the layer instance's block.
//
// The parser's actions call the builders in file order on the current definition: process,
// attributes, features, the hold set (explicit entries or a generated freeze), then the code
// tree, one block at a time (open block, then close block once its sub-blocks are complete).
// Closing derives lengths, blend overlaps, normalised speeds and base fades; the compiled record
// (qsb_behavior_rec_t with its code tree and runner template, qsb_code.h) is written by compile.
//
// Names resolve through the loading layer (qsb_instance_seam_t::layer); animations, sounds and
// animation sets through the loading instance. Times in seconds, percents as given (50 = half).
// Refusals are logged on the error channel, corrections on the warning channel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "behaviour/qsb_code.h"

// Attribute value kinds as the file gives them.
enum qsb_value_kind : int { qsb_value_float = 0, qsb_value_int = 1, qsb_value_boolean = 2 };

// Time trigger and overlay units.
constexpr int qsb_unit_seconds = 0;
constexpr int qsb_unit_percent = 1;
constexpr int qsb_overlay_seconds = 1;
constexpr int qsb_overlay_percent = 2;

constexpr int qsb_event_data_max = 64;
constexpr int qsb_file_name_max = 63;

// The values a block keeps as its parameters give them (a percent time is turned into seconds
// when the block is made).
struct qsb_block_values_t {
  bool time_set = false;
  float time = 0.0f;
  bool frame_set = false;
  float frame = 0.0f;
  bool probability_set = false;
  float probability = 0.0f;
  bool speed_set = false;
  float speed = 1.0f;
  bool fade_time_set = false;  // base blocks
  float fade_time = 0.0f;
  bool fade_length_set = false;
  float fade_length = 0.0f;
};

// What the parser collected for the block being opened; cleared before each block.
struct qsb_node_params_t {
  int32_t type = qsb_node_parallel;
  qsb_block_values_t values;
  int time_unit = qsb_unit_seconds;
  bool event_set = false;
  int32_t event_type = 0;
  int32_t event_size = 0;
  uint8_t event_data[qsb_event_data_max] = {};
  bool overlay_set = false;
  int overlay_unit = qsb_overlay_seconds;
  float overlay = 0.0f;  // seconds, percent, or (built in code) a fraction of 1
  bool stretch = false;
  char file[qsb_file_name_max + 1] = {};
  bool weight_set = false;
  float weight = 0.0f;
  bool priority_set = false;
  int32_t priority = 0;
  bool freeze = false;
  bool ramp_in_set = false;
  float ramp_in = 0.0f;  // percent of the animation
  bool ramp_out_set = false;
  float ramp_out = 0.0f;
  bool ramp_event = false;
};

// A node of the code tree being built.
struct qsb_build_node_t {
  qsb_build_node_t* parent = nullptr;
  int32_t type = qsb_node_root;
  qsb_block_values_t values;
  bool fades = false;  // base: fade values present
  bool event_set = false;
  int32_t event_type = 0;
  std::vector<uint8_t> event_data;
  // blend
  int overlay_unit = 0;
  float overlay = 0.0f;
  float overlay_start = 0.0f;
  bool overlay_computed = false;
  // animation
  qsb_anim_ref_t ref{};
  bool inside_animation = false;
  std::vector<std::unique_ptr<qsb_build_node_t>> children;
  bool length_valid = false;
  float length = 0.0f;
  bool sizes_dirty = true;
  uint32_t code_size = 0;
  uint32_t state_size = 0;
};

class qsb_behavior_t {
 public:
  explicit qsb_behavior_t(int32_t number);
  ~qsb_behavior_t();
  qsb_behavior_t(const qsb_behavior_t&) = delete;
  qsb_behavior_t& operator=(const qsb_behavior_t&) = delete;

  int32_t number() const { return number_; }
  bool valid() const { return valid_; }
  void mark_not_built() { valid_ = false; }
  // Behaviours the transitions generate have no file and run on no process.
  bool created_without_file() const { return generated_; }
  void set_created_without_file() { generated_ = true; }

  // Header of the file. Each answers false (after its message) when the parse has to end.
  bool set_process(const char* name);
  bool add_attribute(const char* name, int kind, int32_t int_value, float float_value);
  bool add_feature(const char* feature, const char* from, const char* to);
  void end_features();  // sorts the feature list by feature index (stable)

  // Hold set.
  void begin_explicit_hold();
  void add_hold_entry(uint16_t animation, int32_t frame, bool value_set, float value);
  bool end_explicit_hold();
  void request_generated_freeze(bool exact);

  // Code tree.
  void begin_code();
  bool open_block(const qsb_node_params_t& params);
  bool close_block();
  bool compute_blend();
  void normalize_block();
  // Whether the block being filled (the parent of the next block) is inside an animation.
  bool current_inside_animation() const;
  bool has_open_block() const { return current_ != nullptr; }

  // Seconds of a node, cached; see the builder for the rules per block type.
  float length(qsb_build_node_t* node);
  // Scales a node to last `factor` times as long.
  void scale(qsb_build_node_t* node, float factor);

  // Bytes of the compiled record (0 for a definition that is not valid) and the compile into
  // memory of that many bytes at an 8-byte boundary; compile answers the runner size (0 when
  // not valid).
  size_t compiled_size();
  int32_t compile(void* memory);

  // Readings for the layer instance and tests.
  int32_t process() const { return process_; }
  float base_length() const { return base_length_; }
  bool has_hold_set() const { return has_hold_; }
  bool hold_not_explicit() const { return hold_not_explicit_; }
  int32_t hold_set() const { return hold_set_; }
  int32_t hold_entry_count() const { return hold_entries_; }
  bool freeze_requested() const { return freeze_requested_; }
  const std::vector<uint8_t>& feature_list() const { return features_; }  // int32 n + triples
  int32_t feature_count() const;
  int32_t attribute_count() const { return static_cast<int32_t>(attributes_.size()); }
  qsb_build_node_t* root() { return root_.get(); }

 private:
  struct attribute_t {
    int32_t index;
    uint32_t value;
  };
  void settle_overlay(qsb_build_node_t* blend, float percent_to_fraction);
  void build_generated_hold();
  void collect_hold(const qsb_build_node_t* node, bool under_base);
  void update_sizes(qsb_build_node_t* node);
  uint8_t* write_node(qsb_build_node_t* node, uint8_t* at);

  int32_t number_;
  bool valid_ = true;
  bool generated_ = false;
  int32_t process_ = 0;
  bool has_hold_ = false;
  bool hold_not_explicit_ = true;
  bool freeze_requested_ = false;
  bool freeze_exact_ = false;
  int32_t hold_entries_ = 0;
  int32_t hold_set_ = 0;
  float base_length_ = 0.0f;
  std::vector<attribute_t> attributes_;
  std::vector<uint8_t> features_;  // int32 count, then (feature, from, to) triples
  std::unique_ptr<qsb_build_node_t> root_;
  qsb_build_node_t* current_ = nullptr;
};

// The definition the behavior parser fills: set by the loading instance for one read.
qsb_behavior_t* qsb_current_behavior();
void qsb_set_current_behavior(qsb_behavior_t* behavior);

// Reads a behavior file into the current definition: true when the parser accepted it. A file
// that does not open logs "cannot find behavior file (%s)".
bool qsb_behavior_read(const char* path);
// Parses behavior-file bytes into the current definition; the parser's result (0 accepted).
int qsb_behavior_parse(const void* bytes, size_t size);
struct qsb_kind_t;
const qsb_kind_t& qsb_behavior_kind();
