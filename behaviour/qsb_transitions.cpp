// The transitions builder: the simple section's per-feature tables, the compound store, the
// actions, and the written block with its relocation.
#include "behaviour/qsb_transitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_block.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance.h"
#include "behaviour/qsb_layer.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

// Plain pointer to the object the parser's blend values are handed to. Setting it transfers no
// ownership here, and null is allowed: qsb_transitions_blend_add then passes its values to nobody.
qsb_transitions_t* current_transitions = nullptr;

// Longest feature or state name an object holds.
constexpr size_t max_name = 64;

// Rounds up to a multiple of 4: 22 becomes 24, while 24 stays 24. The mask trick works because the
// step is a power of two.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Bytes of an entry of a feature set over k features: the action pointer, then k state pairs.
constexpr size_t entry_stride(size_t k) { return align8(sizeof(void*) + 2 * k); }

// Writes through `base` when it is not null; always answers the place.
struct cursor_t {
  // A null base turns the cursor into a measuring tool: the puts do nothing, while emit still
  // advances `at` by the same steps.
  uint8_t* base;
  size_t at = 0;
  uint8_t* here() const { return base ? base + at : nullptr; }
  template <typename T>
  void put(size_t offset, const T& value) const {
    if (base) std::memcpy(base + offset, &value, sizeof value);
  }
  template <typename T>
  void put_pointer(size_t offset, size_t target) const {
    // Stores an absolute address inside the destination, not an offset. The written block is
    // therefore right for the place it was written to, and needs qsb_transitions_block_relocate
    // once its bytes live elsewhere.
    if (base) put(offset, reinterpret_cast<T*>(base + target));
  }
};

// The parser's values of the blend being read.
struct blend_values_t {
  char file[qsb_file_name_max + 1];
  bool file_set;
  bool speed_set;
  float speed;
  bool weight_set;
  float weight;
};
// One shared set of values for the file, filled by the setters below and read by
// qsb_transitions_blend_add. They persist until qsb_transitions_blend_clear, so without a clear a
// speed given for one animation would carry over to the next.
blend_values_t blend_values{};

}  // namespace

qsb_transitions_t* qsb_current_transitions() { return current_transitions; }
void qsb_set_current_transitions(qsb_transitions_t* transitions) {
  current_transitions = transitions;
}

qsb_transitions_t::qsb_transitions_t(qsb_layer_instance_t& owner) : owner_(owner) {}

// Copies the state counts, so the caller's array may go away. Call it before the first successful
// select_feature, which sizes the per-feature tables from these counts once and does not size them
// again.
void qsb_transitions_t::set_features(int32_t feature_count, const uint8_t* state_counts) {
  feature_count_ = feature_count;
  state_counts_.assign(state_counts, state_counts + feature_count);
}

bool qsb_transitions_t::find_state(const char* feature, const char* state, uint8_t* out) const {
  const qsb_layer_t* layer = owner_.layer();
  return layer && layer->has_state(feature, state, out);
}

// --- simple section ------------------------------------------------------------------------------

void qsb_transitions_t::select_feature(const char* name) {
  // Cleared before any check, so after a failed selection the feature setters do nothing and
  // begin_single starts invalid, instead of changing the feature selected earlier.
  feature_good_ = false;
  if (std::strlen(name) > max_name) {
    eng::error("feature name too long (%s)", name);
    return;
  }
  const qsb_layer_t* layer = owner_.layer();
  uint8_t index = 0;
  if (!layer || !layer->find_feature_index(name, &index) || !feature_known(index)) {
    eng::warning("feature not found in current layer (%s)", name);
    return;
  }
  // The tables are built when the first known feature is named, for all features at once. Until
  // then emit leaves the cell pointers null and the settings zero, and the readers answer null or
  // default values.
  if (!tables_ready_) {
    cells_.resize(feature_count_);
    state_animations_.resize(feature_count_);
    settings_.assign(feature_count_, qsb_transition_settings_t{});
    for (int f = 0; f < feature_count_; ++f) {
      const size_t n = states_of(f);
      // A square table with the begin state as row and the end state as column. With 3 states
      // there are 9 cells, and the transition from 1 to 2 sits at 1 * 3 + 2 = 5.
      cells_[f].assign(n * n, qsb_block_t::none);
      state_animations_[f].assign(n, qsb_state_animation_t{});
    }
    tables_ready_ = true;
    size_dirty_ = true;
  }
  feature_ = index;
  feature_name_ = name;
  feature_good_ = true;
}

void qsb_transitions_t::set_priority(int32_t value) {
  if (feature_good_) settings_[feature_].priority = value;
}

void qsb_transitions_t::set_overlay(float percent) {
  if (!feature_good_) return;
  // Percent becomes a fraction held within 0 to 1: 25 gives 0.25, 150 gives 1 and -5 gives 0. The
  // flag set next is what tells a given overlay of zero from none.
  settings_[feature_].overlay = std::clamp(percent * 0.01f, 0.0f, 1.0f);
  settings_[feature_].flags |= qsb_setting_overlay;
}

// Drops just the flag; the fraction stored by set_overlay stays in the settings.
void qsb_transitions_t::clear_overlay() {
  if (feature_good_) settings_[feature_].flags &= ~qsb_setting_overlay;
}

void qsb_transitions_t::set_no_stretch(bool on) {
  if (!feature_good_) return;
  uint8_t& flags = settings_[feature_].flags;
  flags = on ? (flags | qsb_setting_no_stretch) : (flags & ~qsb_setting_no_stretch);
}

void qsb_transitions_t::set_state_animation(const char* state, const char* file) {
  if (!feature_good_) return;
  if (std::strlen(state) > max_name) {
    eng::error("begin state name too long (%s)", state);
    return;
  }
  uint8_t index = 0;
  if (!find_state(feature_name_.c_str(), state, &index)) {
    eng::error("invalid single transition matrix state (%s)", state);
    return;
  }
  uint16_t id = 0;
  // The length and frame count are asked for because load_animation reports them, but the entry
  // keeps just the id.
  float length = 0.0f;
  int32_t frames = 0;
  if (!owner_.load_animation(file, &id, &length, &frames)) return;
  qsb_state_animation_t& entry = state_animations_[feature_][index];
  entry.animation = id;
  // Bit 0 marks the state as having an animation, so an id of 0 can be told from an unfilled
  // entry. Naming the same state again replaces the id. The written size does not change, as each
  // state has its entry from the start.
  entry.flags |= 1;
}

// Opens a single transition. Expected order: select_feature, begin_single, set_single_states, an
// action, end_single. `valid_` carries the outcome of each step to the next, and `single_` decides
// which kind of record the action step creates.
void qsb_transitions_t::begin_single() {
  single_ = true;
  pending_ = qsb_block_t::none;
  valid_ = feature_good_;
}

void qsb_transitions_t::set_single_states(const char* begin, const char* end) {
  if (!valid_) {
    eng::warning("ignoring single transition from (%s) to (%s) - bad feature", begin, end);
    return;
  }
  // Stays false unless every check below passes. A failed end state can leave a fresh begin_state_
  // behind, but end_single does not read it while valid_ is false.
  valid_ = false;
  const char* feature = feature_name_.c_str();
  if (std::strlen(begin) > max_name) {
    eng::error("begin state name too long (%s)", begin);
  } else if (!find_state(feature, begin, &begin_state_)) {
    eng::error("begin state (%s) not found in current layer for feature (%s)", begin, feature);
  } else if (std::strlen(end) > max_name) {
    eng::error("end state name too long (%s)", end);
  } else if (!find_state(feature, end, &end_state_)) {
    eng::error("end state (%s) not found in current layer for feature (%s)", end, feature);
  } else {
    valid_ = true;
  }
}

// Files the pending action under its begin and end states. The first action for a pair of states
// wins: a later one is reported and gets no cell, so its record stays in the store but emit never
// reaches it.
void qsb_transitions_t::end_single() {
  if (valid_ && pending_ != qsb_block_t::none && feature_good_) {
    uint32_t& cell = cells_[feature_][size_t(begin_state_) * states_of(feature_) + end_state_];
    if (cell != qsb_block_t::none) {
      eng::error("item already present !");
    } else {
      cell = pending_;
      size_dirty_ = true;
    }
  }
  // Both values are reset whether or not the action was filed, so nothing of this transition leaks
  // into the next.
  valid_ = true;
  pending_ = qsb_block_t::none;
}

// --- compound section ----------------------------------------------------------------------------

void qsb_transitions_t::begin_compound() {
  // Makes set_behavior_action and begin_blend create compound records, sized from the feature list
  // gathered up to then.
  single_ = false;
  pending_ = qsb_block_t::none;
  valid_ = true;
  compound_list_.clear();
}

void qsb_transitions_t::add_compound_feature(const char* feature, const char* begin,
                                             const char* end) {
  // One bad feature spoils the whole transition: valid_ stays false, so later features are
  // skipped, the actions are ignored and end_compound stores nothing.
  if (!valid_) return;
  valid_ = false;
  const qsb_layer_t* layer = owner_.layer();
  triple_t t{};
  if (std::strlen(feature) > max_name) {
    eng::error("feature name too long (%s)", feature);
  } else if (!layer || !layer->has_feature(feature, &t.feature) || !feature_known(t.feature)) {
    eng::warning("feature (%s) not found in current layer", feature);
  } else if (std::strlen(begin) > max_name) {
    eng::error("begin state name too long (%s)", begin);
  } else if (std::strlen(end) > max_name) {
    eng::error("end state name too long (%s)", end);
  } else if (!find_state(feature, begin, &t.begin)) {
    eng::warning("state (%s) not found in current layer feature (%s)", begin, feature);
  } else if (!find_state(feature, end, &t.end)) {
    eng::warning("state (%s) not found in current layer feature (%s)", end, feature);
  } else {
    compound_list_.push_back(t);
    valid_ = true;
  }
}

// Stores the transition if it survived every step, then empties the list either way.
void qsb_transitions_t::end_compound() {
  if (valid_ && pending_ != qsb_block_t::none) store_compound();
  compound_list_.clear();
  pending_ = qsb_block_t::none;
}

void qsb_transitions_t::store_compound() {
  // k is the number of features in the transition. It selects the group below and fixes the length
  // of the keys: k feature bytes and 2k state bytes.
  const size_t k = compound_list_.size();
  if (k < 2) {
    eng::error("compound transition has to contain two and more features !");
    return;
  }
  // The action was sized when the action element came, after every feature of the transition.
  if (action_feature_capacity(pending_) < k) return;
  // Sorting by feature index makes the key independent of the order in the source. Feature 5 with
  // states 1 to 3, then feature 2 with states 0 to 4, gives features {2, 5} and pairs {0, 4, 1,
  // 3}. Each triple moves as a whole, so states stay with their feature.
  std::stable_sort(compound_list_.begin(), compound_list_.end(),
                   [](const triple_t& a, const triple_t& b) { return a.feature < b.feature; });
  block_.set32(pending_ + 12, static_cast<int32_t>(k));
  uint8_t* triples = block_.at(pending_ + 16);
  feature_set_t key;
  entry_t entry{pending_, {}};
  for (size_t i = 0; i < k; ++i) {
    triples[3 * i] = compound_list_[i].feature;
    triples[3 * i + 1] = compound_list_[i].begin;
    triples[3 * i + 2] = compound_list_[i].end;
    key.features.push_back(compound_list_[i].feature);
    entry.pairs.push_back(compound_list_[i].begin);
    entry.pairs.push_back(compound_list_[i].end);
  }
  // Group 0 holds transitions over 2 features, group 1 those over 3, and so on. If the first
  // transition stored has 4 features, three groups are made and the lower two stay empty; emit
  // writes those with a count of zero.
  if (groups_.size() < k - 1) groups_.resize(k - 1);
  std::vector<feature_set_t>& sets = groups_[k - 2];
  // Sets and entries stay in descending order of their bytes.
  auto set = std::find_if(sets.begin(), sets.end(),
                          [&](const feature_set_t& s) { return s.features <= key.features; });
  // The search stops at the first set not greater than the key, which is either the same set or
  // the place to insert. With {5, 7} and {1, 2} present, {3, 4} goes before {1, 2}. The iterator
  // is taken again from insert, since the old one is no longer valid.
  if (set == sets.end() || set->features != key.features) set = sets.insert(set, std::move(key));
  auto place = std::find_if(set->entries.begin(), set->entries.end(),
                            [&](const entry_t& e) { return e.pairs <= entry.pairs; });
  // The set cannot be a new one here, because it already holds an entry, so nothing has changed
  // and the cached size still holds.
  if (place != set->entries.end() && place->pairs == entry.pairs) return;  // the first stays
  set->entries.insert(place, std::move(entry));
  size_dirty_ = true;
}

// --- actions -------------------------------------------------------------------------------------

// A compound action's count word holds the triples it has room for until the transition is
// stored (then the same number: every feature comes before the action element).
uint32_t qsb_transitions_t::new_action(int32_t kind, int32_t behavior) {
  // The list length is read now, so a feature added after the action would not fit; store_compound
  // checks this before it writes triples.
  const size_t triples = kind == qsb_action_compound ? compound_list_.size() : 0;
  // Records stay on 4-byte boundaries of the block, so that they can be read as records.
  const size_t bytes = align4(kind == qsb_action_compound ? 16 + 3 * triples : 12);
  const uint32_t offset = block_.take(static_cast<uint32_t>(bytes));
  if (offset == qsb_block_t::none) return offset;
  // Clears the word at +4, which end_blend later fills with the behaviour's length and
  // set_behavior_action leaves at zero, as well as the triples and padding.
  std::memset(block_.at(offset), 0, bytes);
  block_.set32(offset, kind);
  block_.set32(offset + 8, behavior);
  if (kind == qsb_action_compound) block_.set32(offset + 12, static_cast<int32_t>(triples));
  return offset;
}

// Answers 0 for single and voided records, whose word at +12 must not be read as a count.
// store_compound relies on this to turn away a voided action.
size_t qsb_transitions_t::action_feature_capacity(uint32_t offset) const {
  return block_.get32(offset) == qsb_action_compound ? size_t(block_.get32(offset + 12)) : 0;
}

void qsb_transitions_t::set_behavior_action(const char* file) {
  if (!valid_) {
    eng::warning("ignoring transition behavior action (%s)", file);
    return;
  }
  int32_t index = -1;
  if (!owner_.find_behavior(file, &index)) {
    // An unknown behaviour gives up the whole transition, not just the action, because a cell or
    // entry needs a record to point to.
    valid_ = false;
    if (!single_) compound_list_.clear();
    return;
  }
  pending_ = new_action(single_ ? qsb_action_single : qsb_action_compound, index);
  if (pending_ == qsb_block_t::none) valid_ = false;
}

// Starts a behaviour built in place instead of one found by file name. The base and blend nodes
// are left open on purpose: add_blend_animation hangs its nodes inside them and end_blend closes
// them.
void qsb_transitions_t::begin_blend(float overlay, int unit) {
  if (!valid_) {
    eng::warning("ignoring single transition blend action");
    return;
  }
  const int32_t index = owner_.new_blend_behavior();
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (index < 0 || !behavior) {
    valid_ = false;
    return;
  }
  behavior->begin_code();
  qsb_node_params_t base;
  base.type = qsb_node_base;
  qsb_node_params_t blend;
  blend.type = qsb_node_blend;
  blend.overlay_set = true;
  blend.overlay_unit = unit;
  blend.overlay = overlay;
  if (!behavior->open_block(base) || !behavior->open_block(blend)) {
    owner_.drop_current_behavior();
    valid_ = false;
    return;
  }
  // The record is made after the nodes have opened, so a failure above leaves no record behind. If
  // the record itself cannot be made, the behaviour is dropped, since no action would refer to it.
  pending_ = new_action(single_ ? qsb_action_single : qsb_action_compound, index);
  if (pending_ == qsb_block_t::none) {
    owner_.drop_current_behavior();
    valid_ = false;
  }
}

void qsb_transitions_t::add_blend_animation(const char* file, bool speed_given, float speed,
                                            bool weight_given, float weight) {
  if (!valid_ || pending_ == qsb_block_t::none || block_.get32(pending_) == qsb_action_voided)
    return;
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (!behavior) return;
  if (std::strlen(file) >= max_name) {
    eng::error("animation name to long (%s)", file);
    // The space taken from the store is not given back; the record is marked instead. A voided
    // record reports no feature capacity and makes further animations of this blend return early.
    block_.set32(pending_, qsb_action_voided);
    valid_ = false;
    // The half-built behaviour is not compiled.
    owner_.drop_current_behavior();
    return;
  }
  qsb_node_params_t params;
  params.type = qsb_node_animation;
  std::snprintf(params.file, sizeof params.file, "%s", file);
  params.values.speed_set = speed_given;
  // Speed falls back to 1 when it was not given. Weight is passed as it came, with weight_set
  // telling whether it counts.
  params.values.speed = speed_given ? speed : 1.0f;
  params.weight_set = weight_given;
  params.weight = weight;
  // The animation node is opened and closed at once, so the blend is again the innermost open node
  // for the next animation.
  if (!behavior->open_block(params) || !behavior->close_block()) {
    block_.set32(pending_, qsb_action_voided);
    valid_ = false;
    owner_.drop_current_behavior();
  }
}

// Does nothing if an earlier step failed, as that step has already dropped the behaviour.
void qsb_transitions_t::end_blend() {
  if (!valid_) return;
  qsb_behavior_t* behavior = qsb_current_behavior();
  // The blend, its base and the root close in turn.
  if (!behavior || !behavior->close_block() || !behavior->close_block() ||
      !behavior->close_block()) {
    logger.error("blend transition dropped: its behaviour could not be built");
    owner_.drop_current_behavior();
    if (pending_ != qsb_block_t::none) block_.set32(pending_, qsb_action_voided);
    valid_ = false;
    return;
  }
  // Read after the last close, when the behaviour is complete.
  const float length = behavior->base_length();
  int32_t bits;
  // Keeps the float's bit pattern in an integer word instead of converting it: 1.0f is stored as
  // 0x3F800000, not as 1.
  std::memcpy(&bits, &length, 4);
  block_.set32(pending_ + 4, bits);
  // The behaviour is kept, as the action refers to it by index; it just stops being the current
  // one.
  owner_.clear_current_behavior();
}

// --- readings ------------------------------------------------------------------------------------

const qsb_action_t* qsb_transitions_t::action(uint32_t offset) const {
  return offset == qsb_block_t::none ? nullptr
                                     : reinterpret_cast<const qsb_action_t*>(block_.at(offset));
}

int32_t qsb_transitions_t::action_feature_count(uint32_t offset) const {
  return static_cast<int32_t>(action_feature_capacity(offset));
}

const uint8_t* qsb_transitions_t::action_triples(uint32_t offset) const {
  // The triples start after the 16-byte head. The caller must pass a compound record, as the kind
  // is not checked here.
  return block_.at(offset + 16);
}

// Null stands both for a cell without a transition and for a feature or state outside the tables,
// so callers cannot tell the two apart.
const qsb_action_t* qsb_transitions_t::cell(int feature, int begin, int end) const {
  if (!tables_ready_ || !feature_known(feature) || begin < 0 || end < 0 ||
      begin >= states_of(feature) || end >= states_of(feature))
    return nullptr;
  return action(cells_[feature][size_t(begin) * states_of(feature) + end]);
}

qsb_state_animation_t qsb_transitions_t::state_animation(int feature, int state) const {
  if (!tables_ready_ || !feature_known(feature) || state < 0 || state >= states_of(feature))
    return {};
  return state_animations_[feature][state];
}

qsb_transition_settings_t qsb_transitions_t::settings(int feature) const {
  if (!tables_ready_ || !feature_known(feature)) return {};
  return settings_[feature];
}

// --- the written block ---------------------------------------------------------------------------

// Written bytes of an action record: 12 for a single action, 3c + 20 rounded up to 4 for one
// sized for c compound features, 8 for a voided one.
size_t qsb_transitions_t::action_size(uint32_t offset) const {
  // Tested first, because a voided record also reports a capacity of 0 and would otherwise be
  // sized as a single action.
  if (block_.get32(offset) == qsb_action_voided) return 8;
  const size_t capacity = action_feature_capacity(offset);
  // Two features give 3 * 2 + 20 = 26, rounded up to 28. That is more than the record takes in the
  // store, so write_action must not copy the full written size.
  return capacity ? align4(3 * capacity + 20) : 12;
}

size_t qsb_transitions_t::write_action(uint32_t offset, uint8_t* at) const {
  const size_t size = action_size(offset);
  if (at) {
    const size_t capacity = action_feature_capacity(offset);
    const size_t stored = capacity ? 16 + 3 * capacity : 12;
    // Takes the smaller size so as to read no further than the stored record. For 2 features 22
    // bytes are copied into 28 and the rest stay zero from write_block; for a voided record 8 of
    // its 12 bytes are copied.
    std::memcpy(at, block_.at(offset), std::min(size, stored));
  }
  return size;
}

// One walk serves both measuring and writing. With a null base it just counts, with a real one it
// also stores. Every advance of the position must be the same in both runs, or the size from
// get_size would not match what write_block fills.
size_t qsb_transitions_t::emit(uint8_t* base) {
  cursor_t c{base};
  const size_t features = static_cast<size_t>(feature_count_);
  // The fixed head is followed by one cell-table pointer per feature; these are filled in as the
  // tables are placed.
  c.at = sizeof(qsb_transitions_block_t) + sizeof(void*) * features;

  // Cell tables, each followed by the action records of its filled cells.
  if (tables_ready_) {
    for (size_t f = 0; f < features; ++f) {
      const size_t table = c.at;
      c.put_pointer<uint8_t>(sizeof(qsb_transitions_block_t) + sizeof(void*) * f, table);
      c.at += sizeof(void*) * cells_[f].size();
      for (size_t i = 0; i < cells_[f].size(); ++i) {
        // The pointer of an empty cell is not written and stays null from the clearing in
        // write_block.
        if (cells_[f][i] == qsb_block_t::none) continue;
        c.put_pointer<uint8_t>(table + sizeof(void*) * i, c.at);
        c.at += align4(write_action(cells_[f][i], c.here()));
      }
      // Action records end on 4-byte boundaries, but the next table holds pointers. With 8-byte
      // pointers, a table of 4 cells and one 12-byte record end at 44 bytes from the table's
      // start, so the next one begins at 48.
      c.at = align8(c.at);
    }
  }

  // State-animation table and entries.
  const size_t animations = c.at;
  // The table of pointers is placed even when no feature was named; its pointers then stay null.
  c.put_pointer<uint8_t>(offsetof(qsb_transitions_block_t, state_animations), animations);
  c.at += sizeof(void*) * features;
  if (tables_ready_) {
    for (size_t f = 0; f < features; ++f) {
      c.put_pointer<uint8_t>(animations + sizeof(void*) * f, c.at);
      for (const qsb_state_animation_t& entry : state_animations_[f]) {
        c.put(c.at, entry);
        c.at += sizeof entry;
      }
    }
  }
  c.at = align8(c.at);

  // Settings: zeros when no feature was named.
  c.put_pointer<uint8_t>(offsetof(qsb_transitions_block_t, settings), c.at);
  if (tables_ready_)
    for (size_t f = 0; f < features; ++f)
      c.put(c.at + sizeof(qsb_transition_settings_t) * f, settings_[f]);
  c.at = align8(c.at + sizeof(qsb_transition_settings_t) * features);

  // Compound section.
  const size_t section = c.at;
  c.put_pointer<uint8_t>(offsetof(qsb_transitions_block_t, compound), section);
  // The section is written even without compound transitions, with a group count of 0.
  c.put(section, static_cast<int32_t>(groups_.size()));
  c.at += sizeof(qsb_compound_section_t) + sizeof(void*) * groups_.size();
  for (size_t g = 0; g < groups_.size(); ++g) {
    // Reverses the k - 2 indexing of store_compound.
    const size_t k = g + 2;
    const size_t group = c.at;
    c.put_pointer<uint8_t>(section + sizeof(qsb_compound_section_t) + sizeof(void*) * g, group);
    c.put(group, static_cast<int32_t>(groups_[g].size()));
    c.at += sizeof(qsb_compound_group_t) + sizeof(void*) * groups_[g].size();
    for (size_t s = 0; s < groups_[g].size(); ++s) {
      const feature_set_t& set = groups_[g][s];
      const size_t at = c.at;
      c.put_pointer<uint8_t>(group + sizeof(qsb_compound_group_t) + sizeof(void*) * s, at);
      // The stride is stored so that a reader can step through the entries without working out k.
      // With 8-byte pointers, 2 features need 8 + 4 = 12 bytes, rounded up to 16.
      c.put(at + offsetof(qsb_feature_set_t, stride), static_cast<int32_t>(entry_stride(k)));
      c.put(at + offsetof(qsb_feature_set_t, entry_count),
            static_cast<int32_t>(set.entries.size()));
      if (base) std::memcpy(base + at + sizeof(qsb_feature_set_t), set.features.data(), k);
      // The feature bytes are padded to 8 so that the action pointer at the head of each entry is
      // aligned: 3 features take 8 bytes.
      const size_t entries = at + sizeof(qsb_feature_set_t) + align8(k);
      c.put_pointer<uint8_t>(at + offsetof(qsb_feature_set_t, entries), entries);
      // Room for the whole entry array is reserved first and the action records follow it, so
      // entries stay evenly spaced although records vary in size.
      c.at = entries + entry_stride(k) * set.entries.size();
      for (size_t e = 0; e < set.entries.size(); ++e) {
        const size_t entry = entries + entry_stride(k) * e;
        c.put_pointer<uint8_t>(entry, c.at);
        if (base) std::memcpy(base + entry + sizeof(void*), set.entries[e].pairs.data(), 2 * k);
        c.at += align4(write_action(set.entries[e].action, c.here()));
      }
      c.at = align8(c.at);
    }
  }
  return align8(c.at);
}

// Runs the measuring pass only when something that adds to the block has changed: the tables being
// built, a cell filled or a compound entry inserted. Any new code that alters the layout must set
// size_dirty_ too.
size_t qsb_transitions_t::get_size() {
  if (size_dirty_) {
    size_ = emit(nullptr);
    size_dirty_ = false;
  }
  return size_;
}

// The destination needs at least get_size() bytes and should be aligned for pointers, since
// offsets are aligned relative to its start.
size_t qsb_transitions_t::write_block(void* destination) {
  const size_t size = get_size();
  uint8_t* base = static_cast<uint8_t*>(destination);
  // Must come before the writing pass, which skips empty cells, padding and unset tables and
  // counts on them being zero.
  std::memset(base, 0, size);
  emit(base);
  return size;
}

// Adjusts the block's inner pointers after its bytes have moved. Each pointer is moved before it
// is followed, so the block must already be at its new place. Run it once per move, with the
// feature and state counts the block was written with.
void qsb_transitions_block_relocate(qsb_transitions_block_t* block, ptrdiff_t distance,
                                    int32_t feature_count, const uint8_t* state_counts) {
  block->state_animations = qsb_moved(block->state_animations, distance);
  block->settings = qsb_moved(block->settings, distance);
  qsb_action_t*** cells = qsb_transition_cells(block);
  for (int32_t f = 0; f < feature_count; ++f) {
    // A feature's table pointer is null when the block was written before any feature was named.
    if (cells[f]) {
      cells[f] = qsb_moved(cells[f], distance);
      // The block does not record its table sizes, so they come from the caller: 3 states mean 9
      // cells to move. Without state counts n is 0 and the cells are left as they are.
      const size_t n = state_counts ? state_counts[f] : 0;
      for (size_t i = 0; i < n * n; ++i) cells[f][i] = qsb_moved(cells[f][i], distance);
    }
    if (block->state_animations)
      block->state_animations[f] = qsb_moved(block->state_animations[f], distance);
  }
  block->compound = qsb_moved(block->compound, distance);
  if (!block->compound) return;
  qsb_compound_group_t** groups = qsb_compound_groups(block->compound);
  for (int32_t g = 0; g < block->compound->group_count; ++g) {
    // The group's own pointer has to be moved before its set table and count can be read.
    groups[g] = qsb_moved(groups[g], distance);
    qsb_feature_set_t** sets = qsb_group_sets(groups[g]);
    for (int32_t s = 0; s < groups[g]->set_count; ++s) {
      sets[s] = qsb_moved(sets[s], distance);
      qsb_feature_set_t* set = sets[s];
      set->entries = qsb_moved(set->entries, distance);
      for (int32_t e = 0; e < set->entry_count; ++e) {
        // The action pointer sits at the start of each entry, and the stored stride, counted in
        // bytes, leads from one to the next.
        qsb_action_t** action = reinterpret_cast<qsb_action_t**>(set->entries + set->stride * e);
        *action = qsb_moved(*action, distance);
      }
    }
  }
}

// --- reading and the parser's blend values -------------------------------------------------------

bool qsb_transitions_read(const char* path) {
  // A missing file and one the parser does not accept both give false; just the missing file is
  // logged here.
  const int result = qsb_parse_file(path, qsb_transitions_parse);
  if (result == qsb_file_missing) logger.error("cannot find transitions file (%s)", path);
  return result == qsb_parse_accepted;
}

void qsb_transitions_blend_clear() { blend_values = {}; }

bool qsb_transitions_blend_file(const qsb_parse_t* p, const char* name) {
  // A name of exactly qsb_file_name_max characters fits, because the buffer has one more byte for
  // the terminator.
  if (std::strlen(name) > qsb_file_name_max) {
    qsb_parse_message(p, "animation filename too long (%s)", name);
    return false;
  }
  std::snprintf(blend_values.file, sizeof blend_values.file, "%s", name);
  blend_values.file_set = true;
  return true;
}

void qsb_transitions_blend_speed(float speed) {
  // The separate flag keeps an explicit speed of 0 apart from no speed at all, for which
  // add_blend_animation uses 1.
  blend_values.speed_set = true;
  blend_values.speed = speed;
}

void qsb_transitions_blend_weight(float weight) {
  blend_values.weight_set = true;
  blend_values.weight = weight;
}

// False means the file name was missing. True does not promise the animation was taken:
// add_blend_animation can still refuse it, which invalidates the transition without failing here.
bool qsb_transitions_blend_add(const qsb_parse_t* p) {
  if (!blend_values.file_set) {
    qsb_parse_message(p, "you have to enter animation filename !");
    return false;
  }
  if (qsb_transitions_t* transitions = qsb_current_transitions())
    transitions->add_blend_animation(blend_values.file, blend_values.speed_set, blend_values.speed,
                                     blend_values.weight_set, blend_values.weight);
  return true;
}
