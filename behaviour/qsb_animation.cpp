// The animation object and the reading of animation files.
#include "behaviour/qsb_animation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance_seam.h"
#include "behaviour/qsb_layer.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/qsb_records.h"

namespace {
constexpr eng::log_t logger{"qsb"};

// Counts the terminating null, so the longest path accepted has 63 characters.
constexpr size_t max_path = 64;
constexpr size_t entry_bytes = 3;
}  // namespace

qsb_animation_t::qsb_animation_t(uint16_t id) : id_(id) {}

// The list comes from the engine's allocator and has to go back to it.
qsb_animation_t::~qsb_animation_t() {
  if (list_) eng::mem_sys_free(list_);
}

// The list grows to the requested bytes plus twice its old capacity.
bool qsb_animation_t::reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  // One entry needs 7 bytes and gets 7; the second needs 10 and gets 10 + 14 = 24, which lasts for
  // six entries; the seventh needs 25 and gets 73.
  const size_t grown = bytes + 2 * capacity_;
  void* moved = eng::mem_sys_realloc(list_, grown);
  // The members change only after this has succeeded, so a refusal leaves the object with its old
  // list and capacity.
  if (!moved) {
    logger.error("no memory for the feature list of animation %d", id_);
    return false;
  }
  // A first allocation has no count yet; start it at zero.
  if (!list_) std::memset(moved, 0, 4);
  list_ = static_cast<uint8_t*>(moved);
  capacity_ = grown;
  return true;
}

// An object that never got a feature has no list and counts as empty.
int qsb_animation_t::feature_count() const {
  int32_t count = 0;
  if (list_) std::memcpy(&count, list_, 4);
  return count;
}

// The index is not checked: it must be at least 0 and below feature_count().
qsb_anim_feature_t qsb_animation_t::feature(int index) const {
  const uint8_t* e = list_ + 4 + entry_bytes * index;
  return {e[0], e[1], e[2]};
}

// On success the handle and the frame count are set. The length is not; it stays 0 until
// set_length is called.
bool qsb_animation_t::add_file(const char* name) {
  qsb_instance_seam_t* instance = qsb_current_instance();
  if (!instance) return false;
  const std::string path = instance->join_info_path(name);
  if (path.size() >= max_path) {
    eng::error("animation filename too long (%s) !", path.c_str());
    return false;
  }
  qsm_info_t* model = instance->model_info();
  // The call may have written to the handle before it failed, so it is put back to -1, the mark
  // for no animation.
  if (!model || eng::qsm_anim_add_file(model, path.c_str(), &handle_) == -1) {
    handle_ = -1;
    eng::error("cannot add animation to qsm (%s) !", path.c_str());
    return false;
  }
  frames_ = eng::qsm_anim_get_frames(model, handle_);
  return true;
}

// All lookups and the growth of the list come before the first write, so a false answer leaves the
// list as it was.
bool qsb_animation_t::add_feature(const char* feature, const char* from, const char* to) {
  const qsb_instance_seam_t* instance = qsb_current_instance();
  const qsb_layer_t* layer = instance ? instance->layer() : nullptr;
  qsb_anim_feature_t entry{};
  if (!layer || !layer->find_feature_index(feature, &entry.feature) ||
      !layer->find_state(feature, from, &entry.from))
    return false;
  entry.to = entry.from;
  if (to && !layer->find_state(feature, to, &entry.to)) return false;
  const int count = feature_count();
  if (!reserve(4 + entry_bytes * (count + 1))) return false;
  std::memcpy(list_ + 4 + entry_bytes * count, &entry, entry_bytes);
  const int32_t grown = count + 1;
  std::memcpy(list_, &grown, 4);
  return true;
}

// Two features take 6 bytes, padded to 8 after the head; five take 15, padded to 16.
size_t qsb_animation_t::compiled_size() const {
  return sizeof(qsb_anim_entry_t) + ((entry_bytes * feature_count() + 3) & ~size_t(3));
}

// The memory must hold compiled_size() bytes. Sorting is done in the object's own list, so
// feature(index) may answer differently afterwards.
size_t qsb_animation_t::compile(void* memory) {
  const int count = feature_count();
  if (count > 1) {
    qsb_anim_feature_t* entries = reinterpret_cast<qsb_anim_feature_t*>(list_ + 4);
    static_assert(sizeof(qsb_anim_feature_t) == entry_bytes);
    std::stable_sort(entries, entries + count,
                     [](const qsb_anim_feature_t& a, const qsb_anim_feature_t& b) {
                       return a.feature < b.feature;
                     });
  }
  const size_t size = compiled_size();
  uint8_t* out = static_cast<uint8_t*>(memory);
  // Gives the padding after the last entry a fixed value.
  std::memset(out, 0, size);
  const qsb_anim_entry_t head{handle_, frames_, length_, count};
  std::memcpy(out, &head, sizeof head);
  if (count) std::memcpy(out + sizeof head, list_ + 4, entry_bytes * count);
  return size;
}

namespace {
qsb_animation_t* current_animation() {
  qsb_instance_seam_t* instance = qsb_current_instance();
  return instance ? instance->current_animation() : nullptr;
}
}  // namespace

bool qsb_animation_action_file(const char* name) {
  qsb_animation_t* animation = current_animation();
  return animation && animation->add_file(name);
}

bool qsb_animation_action_feature(const qsb_parse_t* p, const char* feature, const char* from,
                                  const char* to) {
  qsb_animation_t* animation = current_animation();
  // The message covers every failure alike: no current animation, an unknown feature or state, or
  // no memory.
  if (animation && animation->add_feature(feature, from, to)) return true;
  qsb_parse_message(p, "invalid feature or state");
  return false;
}

bool qsb_animation_read(const char* path) {
  const int result = qsb_parse_file(path, qsb_animation_parse);
  // Only a missing file is reported here; a file that opens but is not accepted just answers
  // false.
  if (result == qsb_file_missing) logger.error("cannot find qsb_animation file (%s)", path);
  return result == qsb_parse_accepted;
}
