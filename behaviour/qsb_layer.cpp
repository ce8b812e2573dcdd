// The layer object, its builders and lookups, and the reading of layer files.
#include "behaviour/qsb_layer.h"

#include <strings.h>

#include <cstring>

#include "behaviour/qsb_frame.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

// Borrowed, and used by the parser actions without a null test, so it must be set before a parse
// starts.
qsb_layer_t* current_layer = nullptr;

// Longest name a table of the object holds, and longest name a file may give.
constexpr size_t max_name = 64;
// The parser actions refuse process, attribute, feature and state names over this limit before
// they call the layer, so the max_name tests in the add_ methods only trip for other callers.
constexpr size_t max_file_name = 63;

}  // namespace

qsb_layer_t* qsb_current_layer() { return current_layer; }
void qsb_set_current_layer(qsb_layer_t* layer) { current_layer = layer; }

qsb_layer_t::qsb_layer_t() = default;
qsb_layer_t::~qsb_layer_t() = default;

bool qsb_layer_t::set_name(const char* name) {
  name_ = block_.take_text(name);
  return name_ != qsb_block_t::none;
}

const char* qsb_layer_t::get_name() const {
  const char* name = block_.text(name_);
  return name ? name : "";
}

// A name that is too long or a duplicate is logged and dropped, yet the answer stays true so that
// the parse goes on; a dropped name uses up no number.
bool qsb_layer_t::add_process(const char* name, int length) {
  if (length > static_cast<int>(max_name)) {
    logger.error("process name too long (%s)", name);
  } else if (processes_.find(name)) {
    logger.error("duplicate process name (%s)", name);
  } else {
    // Counting before the insert stores index + 1: the first process is stored as 1 and
    // find_process answers 0. A stored 0 would look like a missing name.
    ++process_count_;
    processes_.insert(name, qsb_as_value(process_count_));
  }
  return true;
}

bool qsb_layer_t::add_attribute(const char* name, int length, int type) {
  if (length > static_cast<int>(max_name)) {
    logger.error("attribute name too long (%s)", name);
  } else if (attributes_.find(name)) {
    logger.error("duplicate attribute name (%s)", name);
  } else {
    // The type goes above bit 16 and the index below it; 1 is added so that untyped attribute 0
    // does not read as absent. A boolean declared as third attribute is stored as (2 << 16 | 2) +
    // 1 = 131075, and find_attribute answers 131074.
    const uintptr_t code = (static_cast<uintptr_t>(type) << 16 | attribute_count_) + 1;
    attributes_.insert(name, qsb_as_value(code));
    ++attribute_count_;
  }
  return true;
}

// Features added from here on carry the new number, so groups count from 1 and a feature declared
// before any group has group 0.
void qsb_layer_t::open_group() { ++group_count_; }

bool qsb_layer_t::add_feature(const char* name, int length) {
  if (length > static_cast<int>(max_name)) {
    logger.error("feature name too long (%s)", name);
    // Makes add_state drop the states that follow, which would otherwise be added to the previous
    // feature.
    feature_ignored_ = true;
    return true;
  }
  if (features_.find(name)) {
    logger.error("duplicate feature name (%s)", name);
    feature_ignored_ = true;
    return true;
  }
  // Feature ids are 8 bits: a 256th feature would wrap to id 0.
  if (feature_count_ >= max_features) {
    logger.error("feature (%s) refused: a layer holds at most %d features", name, max_features);
    return false;
  }
  const uint32_t offset = block_.take(record_size);
  if (offset == qsb_block_t::none) return false;
  feature_ignored_ = false;
  uint8_t* rec = block_.at(offset);
  // Byte offsets in the record are 0 for the id, 1 for the group, 5 for the state count and 9 for
  // the states table. add_state, record and states_of use the same offsets, so they must change
  // together.
  rec[0] = static_cast<uint8_t>(feature_count_ + 1);
  block_.set32(offset + 1, group_count_);
  block_.set32(offset + 5, 0);
  // Taken before the push_back below, so it is the position that the new table gets.
  block_.set32(offset + 9, static_cast<int32_t>(states_.size()));
  states_.push_back(std::make_unique<vptrhash_t>());
  ++feature_count_;
  // Stored plus 1 so that a record at offset 0 still differs from an unknown name; record_of takes
  // the 1 off again.
  features_.insert(name, qsb_as_value(offset + 1));
  current_feature_ = offset;
  return true;
}

bool qsb_layer_t::add_state(const char* name, int length) {
  if (length > static_cast<int>(max_name)) {
    logger.error("state name too long (%s)", name);
    return true;
  }
  if (feature_ignored_ || current_feature_ == qsb_block_t::none) {
    logger.warning("ignoring state (%s) (duplicate feature)", name);
    return true;
  }
  vptrhash_t& states = *states_[block_.get32(current_feature_ + 9)];
  if (states.find(name)) {
    logger.error("duplicate state name (%s)", name);
    return true;
  }
  const int32_t count = block_.get32(current_feature_ + 5);
  // State counts are kept in bytes: a 256th state would wrap to 0.
  if (count >= max_states) {
    logger.error("state (%s) refused: a feature holds at most %d states", name, max_states);
    return false;
  }
  // The record's count and the stored number rise together: the first state is stored as 1 and
  // looked up as 0, and get_state_counts reads this same count.
  block_.set32(current_feature_ + 5, count + 1);
  states.insert(name, qsb_as_value(count + 1));
  return true;
}

// A name of 64 characters or more is logged and leaves the earlier file name in place; the true
// answer lets the parse continue.
bool qsb_layer_t::set_behaviors_file(const char* name) {
  if (std::strlen(name) >= max_name) {
    eng::error("behaviors filename too long ! (%s)", name);
    return true;
  }
  behaviors_file_ = block_.take_text(name);
  return behaviors_file_ != qsb_block_t::none;
}

bool qsb_layer_t::set_transitions_file(const char* name) {
  if (std::strlen(name) >= max_name) {
    logger.error("transitions filename too long ! (%s)", name);
    return true;
  }
  // Set only after the length test, so a refused name does not make the layer claim transitions.
  has_transitions_ = true;
  transitions_file_ = block_.take_text(name);
  return transitions_file_ != qsb_block_t::none;
}

qsb_feature_t qsb_layer_t::record(uint32_t offset) const {
  return {block_.at(offset)[0], block_.get32(offset + 1), block_.get32(offset + 5)};
}

const vptrhash_t& qsb_layer_t::states_of(uint32_t offset) const {
  return *states_[block_.get32(offset + 9)];
}

uint32_t qsb_layer_t::record_of(const char* name) const {
  const uintptr_t value = qsb_of_value(features_.find(name));
  return value ? static_cast<uint32_t>(value - 1) : qsb_block_t::none;
}

// A name of exactly 64 characters still passes. `out` may be null when only existence matters, and
// is left alone on failure.
bool qsb_layer_t::find_feature(const char* name, qsb_feature_t* out) const {
  if (std::strlen(name) > max_name) {
    eng::error("feature name too long (%s) !", name);
    return false;
  }
  const uint32_t offset = record_of(name);
  if (offset == qsb_block_t::none) {
    logger.error("invalid feature name (%s) !", name);
    return false;
  }
  if (out) *out = record(offset);
  return true;
}

// Ids run from 1 to 255, so the index runs from 0 to 254 and fits the byte.
bool qsb_layer_t::find_feature_index(const char* name, uint8_t* out) const {
  qsb_feature_t feature;
  if (!find_feature(name, &feature)) return false;
  *out = static_cast<uint8_t>(feature.id - 1);
  return true;
}

// Checks the feature before the state, since the state table is reached through the feature's
// record; `out` is written only on success.
bool qsb_layer_t::find_state(const char* feature, const char* state, uint8_t* out) const {
  if (std::strlen(feature) > max_name) {
    logger.error("feature name too long (%s) !", feature);
    return false;
  }
  const uint32_t offset = record_of(feature);
  if (offset == qsb_block_t::none) {
    logger.error("invalid feature name (%s) !", feature);
    return false;
  }
  if (std::strlen(state) > max_name) {
    eng::error("feature (%s) state name too long (%s) !", feature, state);
    return false;
  }
  const uintptr_t value = qsb_of_value(states_of(offset).find(state));
  if (!value) {
    logger.error("invalid feature (%s) state name (%s) !", feature, state);
    return false;
  }
  *out = static_cast<uint8_t>(value - 1);
  return true;
}

bool qsb_layer_t::has_feature(const char* name, uint8_t* index) const {
  const uint32_t offset = record_of(name);
  if (offset == qsb_block_t::none) return false;
  *index = static_cast<uint8_t>(record(offset).id - 1);
  return true;
}

bool qsb_layer_t::has_state(const char* feature, const char* state, uint8_t* index) const {
  const uint32_t offset = record_of(feature);
  if (offset == qsb_block_t::none) return false;
  const uintptr_t value = qsb_of_value(states_of(offset).find(state));
  if (!value) return false;
  *index = static_cast<uint8_t>(value - 1);
  return true;
}

// Process and attribute lookups: the stored value is the answer + 1.
bool qsb_layer_t::find_numbered(const vptrhash_t& table, const char* kind, const char* name,
                                int* out) {
  if (std::strlen(name) > max_name) {
    logger.error("%s name too long (%s) !", kind, name);
    return false;
  }
  const uintptr_t value = qsb_of_value(table.find(name));
  if (!value) {
    logger.error("invalid %s name (%s) !", kind, name);
    return false;
  }
  *out = static_cast<int>(value - 1);
  return true;
}

bool qsb_layer_t::find_process(const char* name, int* out) const {
  return find_numbered(processes_, "process", name, out);
}

bool qsb_layer_t::find_attribute(const char* name, int* code) const {
  return find_numbered(attributes_, "attribute", name, code);
}

// Relies on the table keeping insertion order, so that entry `index` is the feature with id index
// + 1. With size 4, "walk" becomes "wal" and the answer is false. An unknown index answers true
// even when its text is cut, and a size of 0 or less writes nothing.
bool qsb_layer_t::get_feature_name(int index, char* buffer, int size) const {
  if (size <= 0) return false;
  const char* name = "unknown feature";
  const bool known = index >= 0 && index < features_.count();
  if (known) name = static_cast<const char*>(features_.key_at(index));
  const size_t length = std::strlen(name);
  const size_t kept = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, name, kept);
  buffer[kept] = '\0';
  return !known || kept == length;
}

// `out` needs room for feature_count() bytes. add_state stops at 255 states, so no count is cut by
// the cast.
void qsb_layer_t::get_state_counts(uint8_t* out) const {
  for (int i = 0; i < features_.count(); ++i) {
    const uint32_t offset = static_cast<uint32_t>(qsb_of_value(features_.value_at(i)) - 1);
    out[i] = static_cast<uint8_t>(record(offset).state_count);
  }
}

// --- semantic actions of the layer grammar ---------------------------------------------------

void qsb_layer_action_name(const qsb_parse_t* p, const char* name) {
  if (std::strlen(name) > max_file_name) qsb_parse_message(p, "qsb_layer name too long !");
  current_layer->set_name(name);
}

bool qsb_layer_action_process(const qsb_parse_t* p, const char* name) {
  const size_t length = std::strlen(name);
  if (length > max_file_name) {
    qsb_parse_message(p, "process name too long (%s)", name);
    return false;
  }
  return current_layer->add_process(name, static_cast<int>(length));
}

bool qsb_layer_action_attribute(const qsb_parse_t* p, const char* name, int type) {
  const size_t length = std::strlen(name);
  if (length > max_file_name) {
    qsb_parse_message(p, "attribute name too long (%s)", name);
    return false;
  }
  return current_layer->add_attribute(name, static_cast<int>(length), type);
}

// Case does not matter, so "Integer" and "INT" both give qsb_attr_integer.
int qsb_layer_action_type(const qsb_parse_t* p, const char* type) {
  if (strcasecmp(type, "boolean") == 0) return qsb_attr_boolean;
  if (strcasecmp(type, "integer") == 0 || strcasecmp(type, "int") == 0) return qsb_attr_integer;
  qsb_parse_message(p, "unknown attribute type (%s) at line %i col %i", type, p->scanner.line(),
                    p->scanner.column());
  return -1;
}

bool qsb_layer_action_feature(const qsb_parse_t* p, const char* name) {
  const size_t length = std::strlen(name);
  if (length > max_file_name) {
    qsb_parse_message(p, "feature name too long (%s)", name);
    return false;
  }
  return current_layer->add_feature(name, static_cast<int>(length));
}

bool qsb_layer_action_state(const qsb_parse_t* p, const char* name) {
  const size_t length = std::strlen(name);
  if (length > max_file_name) {
    qsb_parse_message(p, "state name too long (%s)", name);
    return false;
  }
  return current_layer->add_state(name, static_cast<int>(length));
}

void qsb_layer_processes_missing(const qsb_parse_t* p) {
  qsb_parse_message(p, "<verbatim><</verbatim>processes<verbatim>></verbatim> tag missing");
}

void qsb_layer_attributes_missing(const qsb_parse_t* p) {
  qsb_parse_message(p, "<verbatim><</verbatim>attributes<verbatim>></verbatim> tag missing");
}

// Needs the current layer set by the caller. Only a missing file is logged here; other failures
// just answer false.
bool qsb_layer_read(const char* path) {
  const int result = qsb_parse_file(path, qsb_layer_parse);
  if (result == qsb_file_missing) eng::error("cannot find naming file (%s)", path);
  return result == qsb_parse_accepted;
}
