// The layer instance: its load through the host's cache, the behaviour, animation and set tables
// the readers fill, and the written block with its relocation.
#include "behaviour/qsb_instance.h"

#include <algorithm>
#include <cstring>

#include "behaviour/qsb_animation.h"
#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_behaviors.h"
#include "behaviour/qsb_block.h"
#include "behaviour/qsb_info.h"
#include "behaviour/qsb_layer.h"
#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/world_services.h"

namespace {
// Loads one layer file and the behaviour and transition files it names, then writes the result as
// a single relocatable block. load() makes the instance current, and the readers it starts call
// back to add behaviours, animations and sets to its tables. Animations and behaviours are keyed
// by joined path, so a file named twice is read once. Afterwards get_size() and write_block() both
// take their offsets from layout(). A block that has been moved needs
// qsb_instance_block_relocate() before its pointers are followed.
constexpr eng::log_t logger{"qsb"};

constexpr size_t max_path = 64;  // paths hold fewer characters
// Animation ids are 16 bits.
constexpr int32_t max_animations = 0xFFFF;

// Adding n - 1 and clearing the low bits rounds up and leaves exact multiples alone: align8(13) is
// 20 with the low three bits cleared, 16, and align8(16) stays 16.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Bytes of a written set: header, entries, condition count and pairs, padded to 8.
size_t set_bytes(size_t entries, size_t pairs) {
  // The 4 is the int32 condition count and each pair takes two bytes, so 3 pairs add 4 + 6 = 10
  // bytes before the rounding. layout() and write_block() both step by this value; a change to the
  // set format has to be made here too, or the sets overlap what follows.
  return align8(sizeof(qsb_anim_set_t) + sizeof(qsb_set_entry_t) * entries + 4 + 2 * pairs);
}

}  // namespace

qsb_layer_instance_t::qsb_layer_instance_t(qsb_info_t* info) : info_(info), transitions_(*this) {}

// The tables store untyped pointers and this instance owns the objects behind them, so each is
// cast back to its real type for its destructor to run.
qsb_layer_instance_t::~qsb_layer_instance_t() {
  for (int i = 0; i < behaviors_.count(); ++i)
    delete static_cast<qsb_behavior_t*>(behaviors_.value_at(i));
  for (int i = 0; i < animations_.count(); ++i)
    delete static_cast<qsb_animation_t*>(animations_.value_at(i));
}

// Without an info object there is no directory to join, and a relative name is used as it stands.
std::string qsb_layer_instance_t::join_info_path(const char* name) const {
  if (name[0] == '/') return name;
  return info_ ? info_->join(name) : std::string(name);
}

// An empty result means refusal, which callers test with empty(). too_long serves as the log
// format and must hold exactly one %s, for the path. The limit is exclusive: with 64, a path of 63
// characters passes and one of 64 is refused.
std::string qsb_layer_instance_t::joined(const char* name, size_t limit,
                                         const char* too_long) const {
  std::string path = join_info_path(name);
  if (path.size() < limit) return path;
  logger.error(too_long, path.c_str());
  return {};
}

qsm_info_t* qsb_layer_instance_t::model_info() { return info_ ? info_->model() : nullptr; }

// Sound numbers belong to the info object, so layers loaded through the same one share them; -1
// stands for no info object as well as for a refused name.
int32_t qsb_layer_instance_t::sound_index(const char* name) {
  return info_ ? info_->add_sound(name) : -1;
}

qsb_behavior_t* qsb_layer_instance_t::behavior(int32_t index) const {
  return index >= 0 && index < behaviors_.count()
             ? static_cast<qsb_behavior_t*>(behaviors_.value_at(index))
             : nullptr;
}

// The id doubles as a position in the table. That holds as long as value_at() follows insertion
// order, since load_animation() numbers animations by a counter that rises with each insert.
qsb_animation_t* qsb_layer_instance_t::animation(int32_t id) const {
  return id >= 0 && id < animations_.count()
             ? static_cast<qsb_animation_t*>(animations_.value_at(id))
             : nullptr;
}

// --- loading -------------------------------------------------------------------------------------

bool qsb_layer_instance_t::load(const char* path) {
  // The readers reach this instance while it loads.
  struct current_t {
    // This initializer runs before the constructor body, so it captures the old instance before
    // the body replaces it. The destructor then puts it back on every return path of load().
    qsb_instance_seam_t* previous = qsb_current_instance();
    explicit current_t(qsb_instance_seam_t* instance) { qsb_set_current_instance(instance); }
    ~current_t() { qsb_set_current_instance(previous); }
  } current(this);
  if (std::strlen(path) >= max_path) {
    eng::error("layer name too long (%s)", path);
    return false;
  }
  c_item_t* item = eng::mm_precache(path);
  // Only an item of the layer kind holds a layer object (a name of another kind, say "x.def",
  // gives an item of that kind).
  if (!item || item->ops != &qsb_layer_ops) {
    eng::error("cannot load layer file (%s)", path);
    // An item of the wrong kind still carries the reference taken by the precache, which has to be
    // given back.
    if (item) eng::ci_dec_refs(item);
    return false;
  }
  path_ = path;
  // The layer object is used only between this acquire and the citem_release() below; the precache
  // reference is separate and is dropped after it.
  const qsb_layer_t* layer = static_cast<const qsb_layer_t*>(citem_acquire(item));
  if (!layer) {
    eng::ci_dec_refs(item);
    return false;
  }
  layer_ = layer;
  layer_name_ = layer->get_name();
  feature_count_ = layer->feature_count();
  // The counts must be sized and filled before any file is read, because the transitions receive
  // their feature count and state counts from here.
  state_counts_.assign(feature_count_, 0);
  if (feature_count_) layer->get_state_counts(state_counts_.data());
  transitions_.set_features(feature_count_, state_counts_.data());

  // Neither file decides the load: one that fails leaves the instance with less.
  if (const char* behaviors = layer->behaviors_file()) {
    const std::string file = joined(behaviors, max_path, "behaviors filename too long ! (%s)");
    // During this call the reader reaches the instance through the current-instance pointer and
    // fills its behaviour, animation and set tables.
    if (!file.empty()) qsb_behaviors_read(file.c_str());
  }
  if (layer->has_transitions() && layer->transitions_file()) {
    const std::string file =
        joined(layer->transitions_file(), max_path, "transitions filename too long ! (%s)");
    if (!file.empty()) {
      // The transitions reader fills whichever object is current, so this instance's own is put in
      // place for the one read and the previous one restored.
      qsb_transitions_t* previous = qsb_current_transitions();
      qsb_set_current_transitions(&transitions_);
      qsb_transitions_read(file.c_str());
      qsb_set_current_transitions(previous);
    }
  }
  // Cleared before the release, so that the member does not outlast the acquired layer.
  layer_ = nullptr;
  citem_release(item);
  eng::ci_dec_refs(item);
  return true;
}

// The behaviour reader works on the current behaviour. Saving and restoring the previous one lets
// a load start while another behaviour is being read.
bool qsb_layer_instance_t::read_behavior(const std::string& path, qsb_behavior_t* behavior) {
  qsb_behavior_t* previous = qsb_current_behavior();
  qsb_set_current_behavior(behavior);
  const bool read = qsb_behavior_read(path.c_str());
  qsb_set_current_behavior(previous);
  return read;
}

bool qsb_layer_instance_t::load_behavior(const char* name) {
  const std::string path = joined(name, max_path, "behavior filename too long ! (%s)");
  if (path.empty()) return false;
  // Loading a known path again counts as a failure here; callers that accept an already loaded
  // behaviour go through find_behavior().
  if (behaviors_.find(path.c_str())) {
    logger.warning("duplicated behavior load (%s)", path.c_str());
    return false;
  }
  auto* behavior = new qsb_behavior_t(behavior_count_);
  // Inserted before the read, so a lookup of the same path made while the file is being read finds
  // this object instead of starting a second load.
  behaviors_.insert(path.c_str(), behavior);
  if (read_behavior(path, behavior)) {
    ++behavior_count_;
    size_dirty_ = true;
    return true;
  }
  // The entry leaves the table before the object is deleted, or the destructor would delete it
  // again. The counter has not moved for this behaviour.
  behaviors_.remove(path.c_str());
  delete behavior;
  logger.warning("error loading behavior file (%s) - not loaded", path.c_str());
  return false;
}

// Loads the behaviour on its first mention and gives its number from then on. On false, *index is
// left untouched.
bool qsb_layer_instance_t::find_behavior(const char* name, int32_t* index) {
  const std::string path = joined(name, max_path, "behavior filename too long ! (%s)");
  if (path.empty()) return false;
  if (!behaviors_.find(path.c_str()) && !load_behavior(name)) return false;
  *index = static_cast<const qsb_behavior_t*>(behaviors_.find(path.c_str()))->number();
  return true;
}

// Makes a behaviour that has no file. It stays current on return, so later calls add to it until
// clear_current_behavior() or drop_current_behavior() ends it.
int32_t qsb_layer_instance_t::new_blend_behavior() {
  const int32_t number = behavior_count_;
  auto* behavior = new qsb_behavior_t(number);
  behavior->set_created_without_file();
  // With no path to serve as key, the bytes of the number itself are the key.
  if (!behaviors_.insert(&number, sizeof number, behavior)) {
    delete behavior;
    return -1;
  }
  qsb_set_current_behavior(behavior);
  ++behavior_count_;
  size_dirty_ = true;
  return number;
}

void qsb_layer_instance_t::clear_current_behavior() { qsb_set_current_behavior(nullptr); }

// The behaviour stays in the table, which still owns it, so the positions of the others do not
// shift; write_block() leaves its pointer null. The caller must not delete the returned object.
qsb_behavior_t* qsb_layer_instance_t::drop_current_behavior() {
  qsb_behavior_t* behavior = qsb_current_behavior();
  if (behavior) behavior->mark_not_built();
  qsb_set_current_behavior(nullptr);
  size_dirty_ = true;
  return behavior;
}

bool qsb_layer_instance_t::load_animation(const char* name, uint16_t* id, float* length,
                                          int32_t* frames) {
  const std::string path = join_info_path(name);
  if (path.size() > max_path) {
    logger.error("animation filename too long (%s) !", path.c_str());
    return false;
  }
  if (auto* known = static_cast<qsb_animation_t*>(animations_.find(path.c_str()))) {
    // A known animation becomes current too, so the outputs below are read the same way in both
    // cases.
    current_animation_ = known;
  } else {
    // The counter is the next id, so the last one accepted is 65534 and the cast to 16 bits loses
    // nothing.
    if (animation_count_ >= max_animations) {
      logger.error("animation (%s) refused: a layer holds at most %d animations", path.c_str(),
                   max_animations);
      return false;
    }
    auto* animation = new qsb_animation_t(static_cast<uint16_t>(animation_count_));
    qsb_animation_t* previous = current_animation_;
    // The reader fills the current animation, so the new one must be current before the read. A
    // failure puts the old one back before the delete, leaving no dangling pointer.
    current_animation_ = animation;
    if (!qsb_animation_read(path.c_str())) {
      current_animation_ = previous;
      delete animation;
      logger.warning("error loading animation file (%s)", path.c_str());
      return false;
    }
    qsm_info_t* model = model_info();
    // Length and frame count come from the model library through the handle, which is why they are
    // asked for only after a successful read.
    animation->set_length(eng::qsm_anim_get_length(model, animation->handle()));
    animation->set_frames(eng::qsm_anim_get_frames(model, animation->handle()));
    animations_.insert(path.c_str(), animation);
    ++animation_count_;
    size_dirty_ = true;
  }
  *id = current_animation_->id();
  *length = current_animation_->length();
  *frames = current_animation_->frames();
  return true;
}

// Turns a hold position into a whole frame and adds it to the current behaviour. The animation is
// loaded first because both units need its frame count; it stays loaded even if the unit is then
// refused.
void qsb_layer_instance_t::add_hold_animation(const char* name, float amount, int unit, float value,
                                              bool value_set) {
  uint16_t id = 0;
  float length = 0.0f;
  int32_t frames = 0;
  if (!load_animation(name, &id, &length, &frames)) {
    eng::warning("hold animation (%s) ignored", name);
    return;
  }
  float frame;
  if (unit == 2) {
    // Unit 2 is a percentage of the frames, counted from 0: 50 of 30 frames gives 0.5 * 30 - 1 =
    // 14, and 100 gives 29, the last frame.
    frame = std::clamp(amount * 0.01f, 0.0f, 1.0f) * static_cast<float>(frames) - 1.0f;
  } else if (unit == 3) {
    // Unit 3 is a frame number, capped at the last frame: 40 of 30 frames becomes 29.
    frame = amount;
    if (frame > static_cast<float>(frames - 1)) {
      logger.warning("hold frame bigger than animation frames (%i) - setting to (%i)",
                     static_cast<int>(amount), frames - 1);
      frame = static_cast<float>(frames - 1);
    }
  } else {
    eng::error("unknown unit !");
    return;
  }
  // A hold of 0 % (or of an animation without frames) holds the first frame, not frame -1.
  const int32_t whole = frame < 0.0f ? 0 : static_cast<int32_t>(frame);
  if (qsb_behavior_t* behavior = qsb_current_behavior())
    behavior->add_hold_entry(id, whole, value_set, value);
}

// --- animation sets ------------------------------------------------------------------------------

int32_t qsb_layer_instance_t::open_animation_set() {
  // The open set is simply the last one; entries, conditions and a drop all act on sets_.back().
  sets_.emplace_back();
  open_set_dropped_ = false;
  size_dirty_ = true;
  return static_cast<int32_t>(sets_.size() - 1);
}

void qsb_layer_instance_t::add_set_entry(uint16_t animation, float value, bool value_set,
                                         int32_t frame) {
  if (sets_.empty()) return;
  qsb_set_entry_t entry{};
  entry.animation = animation;
  entry.frame = frame;
  entry.flags = value_set ? qsb_set_entry_value : 0;
  if (value_set) entry.value = value;
  sets_.back().entries.push_back(entry);
  set_has_entries_ = true;
  size_dirty_ = true;
}

void qsb_layer_instance_t::drop_open_set() {
  // The flag makes a repeated drop harmless: without it, a second call would remove the finished
  // set before this one.
  if (open_set_dropped_ || sets_.empty()) return;
  sets_.pop_back();
  open_set_dropped_ = true;
  size_dirty_ = true;
}

// Copies a list made of an int32 count and that many byte pairs of feature and state. These bytes
// serve find_animation_set() alone; the written block gets its conditions from
// written_conditions(), so the size is not marked dirty.
void qsb_layer_instance_t::attach_conditions(const uint8_t* list) {
  if (sets_.empty() || !list) return;
  int32_t count;
  std::memcpy(&count, list, 4);
  if (count < 0) count = 0;
  sets_.back().conditions.assign(list, list + 4 + 2 * size_t(count));
  sets_.back().attached = true;
  set_has_entries_ = false;
}

// Looks for the first set whose attached conditions equal the given list. That list has three
// bytes per feature, of which the middle one is ignored: the triple 2, 0, 1 matches the stored
// pair 2, 1. Order counts, so the same pairs in another order do not match.
bool qsb_layer_instance_t::find_animation_set(const uint8_t* features, int32_t* number) {
  if (!features) return false;
  int32_t count;
  std::memcpy(&count, features, 4);
  if (count < 0) return false;
  for (size_t s = 0; s < sets_.size(); ++s) {
    const set_t& set = sets_[s];
    // Equal sizes also keep the pair loop below inside the stored bytes.
    if (!set.attached || set.conditions.size() != 4 + 2 * size_t(count) ||
        std::memcmp(set.conditions.data(), &count, 4) != 0)
      continue;
    bool same = true;
    for (int32_t i = 0; i < count && same; ++i)
      same = set.conditions[4 + 2 * i] == features[4 + 3 * i] &&
             set.conditions[5 + 2 * i] == features[6 + 3 * i];
    if (same) {
      *number = static_cast<int32_t>(s);
      return true;
    }
  }
  return false;
}

// Gathers a feature and target state pair for each feature of each entry's animation, keeping
// duplicates. Pairs (3,1), (1,2), (3,0) come out as (1,2), (3,1), (3,0).
std::vector<uint8_t> qsb_layer_instance_t::written_conditions(const set_t& set) const {
  std::vector<uint8_t> pairs;
  for (const qsb_set_entry_t& entry : set.entries) {
    const qsb_animation_t* a = animation(entry.animation);
    if (!a) continue;
    for (int i = 0; i < a->feature_count(); ++i) {
      const qsb_anim_feature_t f = a->feature(i);
      pairs.push_back(f.feature);
      pairs.push_back(f.to);
    }
  }
  // Sorted by feature; pairs of one feature keep their order.
  std::vector<std::pair<uint8_t, uint8_t>> sorted;
  for (size_t i = 0; i < pairs.size(); i += 2) sorted.emplace_back(pairs[i], pairs[i + 1]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pairs.clear();
  for (const auto& [feature, state] : sorted) {
    pairs.push_back(feature);
    pairs.push_back(state);
  }
  return pairs;
}

// --- the written block ---------------------------------------------------------------------------

struct qsb_layer_instance_t::layout_t {
  size_t animation_entries;  // offset of the first animation entry
  size_t state_counts;
  size_t behavior_table;
  size_t set_table;  // meaningful when there are sets
  size_t transitions;
  size_t path;
  size_t size;
};

// Computes every offset without writing anything. The order and steps here must match
// write_block(), which places its parts by these offsets and advances by the same sizes.
qsb_layer_instance_t::layout_t qsb_layer_instance_t::layout() {
  layout_t l{};
  size_t at = sizeof(qsb_instance_block_t) + sizeof(void*) * animations_.count();
  l.animation_entries = at;
  for (int i = 0; i < animations_.count(); ++i) at += animation(i)->compiled_size();
  // State counts take one byte per feature; the second rounding aligns the pointer table after
  // them, so 3 features use 8 bytes.
  l.state_counts = at = align8(at);
  at = align8(at + state_counts_.size());
  l.behavior_table = at;
  at += sizeof(void*) * behaviors_.count();
  for (int i = 0; i < behaviors_.count(); ++i) at += behavior(i)->compiled_size();
  l.set_table = at;
  if (!sets_.empty()) {
    at += sizeof(void*) * sets_.size();
    for (const set_t& set : sets_)
      at += set_bytes(set.entries.size(), written_conditions(set).size() / 2);
  }
  l.transitions = at;
  at += transitions_.get_size();
  l.path = at;
  l.size = align8(at + path_.size() + 1);
  return l;
}

// The sum walks all tables and rebuilds each set's conditions, so it is kept until a change sets
// size_dirty_. A new method that alters what is written must set that flag.
size_t qsb_layer_instance_t::get_size() {
  if (size_dirty_) {
    size_ = layout().size;
    size_dirty_ = false;
  }
  return size_;
}

// The destination must hold at least the returned number of bytes. Pointers written are absolute
// addresses within it.
size_t qsb_layer_instance_t::write_block(void* destination) {
  const layout_t l = layout();
  uint8_t* base = static_cast<uint8_t*>(destination);
  // Zeroing gives the padding fixed contents and leaves null the pointers that are not set below:
  // state counts without features, the set table without sets, and behaviours that are not built.
  std::memset(base, 0, l.size);
  qsb_instance_block_t* header = reinterpret_cast<qsb_instance_block_t*>(base);
  header->feature_count = feature_count_;
  header->animation_count = animations_.count();
  header->behavior_count = behaviors_.count();
  header->set_count = static_cast<int32_t>(sets_.size());

  uint8_t* at = base + l.animation_entries;
  void** animation_table = qsb_instance_animations(header);
  for (int i = 0; i < animations_.count(); ++i) {
    animation_table[i] = at;
    at += animation(i)->compile(at);
  }
  if (feature_count_) {
    std::memcpy(base + l.state_counts, state_counts_.data(), state_counts_.size());
    header->state_counts = base + l.state_counts;
  }

  header->behaviors = reinterpret_cast<qsb_behavior_rec_t**>(base + l.behavior_table);
  at = base + l.behavior_table + sizeof(void*) * behaviors_.count();
  int32_t largest_runner = 0;
  for (int i = 0; i < behaviors_.count(); ++i) {
    qsb_behavior_t* behavior = this->behavior(i);
    const size_t size = behavior->compiled_size();
    // Such a behaviour keeps its null slot, so the indices of the others still hold.
    if (!size) continue;  // not to be built
    header->behaviors[i] = reinterpret_cast<qsb_behavior_rec_t*>(at);
    largest_runner = std::max(largest_runner, behavior->compile(at));
    at += size;
  }
  // Only the largest runner counts, not the sum. With 3 features the first part is 80 + align4(15)
  // = 96 bytes.
  header->run_size = static_cast<int32_t>(80 + align4(5 * size_t(feature_count_))) + largest_runner;

  if (!sets_.empty()) {
    header->sets = reinterpret_cast<qsb_anim_set_t**>(base + l.set_table);
    at = base + l.set_table + sizeof(void*) * sets_.size();
    for (size_t s = 0; s < sets_.size(); ++s) {
      const set_t& set = sets_[s];
      auto* written = reinterpret_cast<qsb_anim_set_t*>(at);
      header->sets[s] = written;
      written->entry_count = static_cast<int32_t>(set.entries.size());
      if (!set.entries.empty())
        std::memcpy(qsb_set_entries(written), set.entries.data(),
                    sizeof(qsb_set_entry_t) * set.entries.size());
      uint8_t* conditions =
          at + sizeof(qsb_anim_set_t) + sizeof(qsb_set_entry_t) * set.entries.size();
      const std::vector<uint8_t> pairs = written_conditions(set);
      const int32_t count = static_cast<int32_t>(pairs.size() / 2);
      std::memcpy(conditions, &count, 4);
      if (!pairs.empty()) std::memcpy(conditions + 4, pairs.data(), pairs.size());
      written->conditions = conditions;
      at += set_bytes(set.entries.size(), pairs.size() / 2);
    }
  }

  header->transitions = reinterpret_cast<qsb_transitions_block_t*>(base + l.transitions);
  transitions_.write_block(base + l.transitions);
  std::memcpy(base + l.path, path_.c_str(), path_.size() + 1);
  header->path = reinterpret_cast<const char*>(base + l.path);
  return l.size;
}

// Corrects the pointers of a block that already lies at its new address. Each table pointer is
// moved before its elements are touched, because the old address no longer leads to this copy.
void qsb_instance_block_relocate(qsb_instance_block_t* block, ptrdiff_t distance) {
  block->path = qsb_moved(block->path, distance);
  block->state_counts = qsb_moved(block->state_counts, distance);
  if (block->behaviors) {
    block->behaviors = qsb_moved(block->behaviors, distance);
    for (int32_t i = 0; i < block->behavior_count; ++i) {
      // Null marks a behaviour that was not built; it must stay null and has no record to
      // relocate.
      if (!block->behaviors[i]) continue;
      block->behaviors[i] = qsb_moved(block->behaviors[i], distance);
      relocate_behavior_rec(block->behaviors[i], distance);
    }
  }
  if (block->sets) {
    block->sets = qsb_moved(block->sets, distance);
    for (int32_t s = 0; s < block->set_count; ++s) {
      block->sets[s] = qsb_moved(block->sets[s], distance);
      block->sets[s]->conditions = qsb_moved(block->sets[s]->conditions, distance);
    }
  }
  // This table sits directly behind the header and is found from the block's own address, so only
  // its elements need moving.
  void** animations = qsb_instance_animations(block);
  for (int32_t i = 0; i < block->animation_count; ++i)
    animations[i] = qsb_moved(animations[i], distance);
  if (block->transitions) {
    block->transitions = qsb_moved(block->transitions, distance);
    // The state counts passed here were already moved at the top, so this call has to stay after
    // that step.
    qsb_transitions_block_relocate(block->transitions, distance, block->feature_count,
                                   block->state_counts);
  }
}
