// The animation object: one animation file of a layer instance, binding a model animation (added
// to the model through the model library) to the feature states it needs. Compiled into the
// instance block as a qsb_anim_entry_t followed by its feature list.
#pragma once
#include <cstddef>
#include <cstdint>

struct qsb_parse_t;

// One feature-list entry: feature index, from state, to state.
struct qsb_anim_feature_t {
  uint8_t feature, from, to;
};

class qsb_animation_t {
 public:
  explicit qsb_animation_t(uint16_t id);
  ~qsb_animation_t();
  qsb_animation_t(const qsb_animation_t&) = delete;
  qsb_animation_t& operator=(const qsb_animation_t&) = delete;

  // Joins the name with the info directory and adds the file to the model: false (with its
  // message on the error channel) for a path of 64 characters or more or a refusal.
  bool add_file(const char* name);
  // Looks the feature and its states up in the loading layer; `to` may be null (to = from).
  bool add_feature(const char* feature, const char* from, const char* to);

  int32_t handle() const { return handle_; }
  uint16_t id() const { return id_; }
  int32_t frames() const { return frames_; }
  float length() const { return length_; }
  void set_frames(int32_t frames) { frames_ = frames; }
  void set_length(float seconds) { length_ = seconds; }
  int feature_count() const;
  qsb_anim_feature_t feature(int index) const;

  // Bytes of the block entry: 12 + (4 + 3n rounded up to 4).
  size_t compiled_size() const;
  // Sorts the feature list by feature index (stable) and writes the entry; answers its size.
  size_t compile(void* memory);

 private:
  bool reserve(size_t bytes);

  int32_t handle_ = -1;  // -1 until the file is added
  uint16_t id_;
  int32_t frames_ = 0;
  float length_ = 0.0f;
  uint8_t* list_ = nullptr;  // int32 count, then 3-byte entries
  size_t capacity_ = 0;
};

// Reads an animation file into the current instance's current animation object: true when the
// parser accepted it. A file that does not open logs "<qsb> cannot find qsb_animation file (%s)".
bool qsb_animation_read(const char* path);
int qsb_animation_parse(const void* bytes, size_t size);
// The kind table of the animation scanner.
struct qsb_kind_t;
const qsb_kind_t& qsb_animation_kind();

// Semantic actions of the animation grammar.
bool qsb_animation_action_file(const char* name);
bool qsb_animation_action_feature(const qsb_parse_t* p, const char* feature, const char* from,
                                  const char* to);
