// What the behaviour-list, animation and behavior readers ask of the layer instance that is
// loading: the layer instance implements this, tests use a fake. While an instance loads it is the
// current instance; the readers reach it only through qsb_current_instance().
#pragma once
#include <cstdint>
#include <string>

class qsb_animation_t;
class qsb_behavior_t;
class qsb_layer_t;
struct qsm_info_t;

class qsb_instance_seam_t {
 public:
  virtual ~qsb_instance_seam_t() = default;

  // A file name joined with the directory of the model's info file, unless it begins with "/".
  // The whole joined text: callers refuse what does not fit their limit.
  virtual std::string join_info_path(const char* name) const = 0;
  // Loads the behaviour file named in a behaviour list (once per path; the instance joins the
  // name and warns about a second load). True when it loaded.
  virtual bool load_behavior(const char* name) = 0;
  // The animation object whose file is being read.
  virtual qsb_animation_t* current_animation() = 0;
  // The model-library handle of the model's info (null when there is none).
  virtual qsm_info_t* model_info() = 0;
  // The layer object being loaded, for feature and state lookups.
  virtual const qsb_layer_t* layer() const = 0;

  // Loads an animation file by name (once per path): its id in the instance, its length in
  // seconds and its frame count. False (after the instance's warning) when it does not load.
  virtual bool load_animation(const char* name, uint16_t* id, float* length, int32_t* frames) = 0;
  // Loads an animation and adds a hold entry to the current behaviour: `amount` in percent
  // (unit 2) or frames (unit 3); `value` is the entry's weight when `value_set`.
  virtual void add_hold_animation(const char* name, float amount, int unit, float value,
                                  bool value_set) = 0;
  // Animation sets of the instance: a new empty set (its number), an entry of the set opened
  // last, its condition list (int32 count, then (feature, state) byte pairs), and the number of
  // an existing set whose conditions equal the (feature, end state) pairs of a feature list
  // (int32 count, then (feature, begin, end) triples).
  virtual int32_t open_animation_set() = 0;
  virtual void add_set_entry(uint16_t animation, float value, bool value_set, int32_t frame) = 0;
  virtual void attach_conditions(const uint8_t* list) = 0;
  virtual bool find_animation_set(const uint8_t* features, int32_t* number) = 0;
  // Marks the current behaviour as not to be built and forgets it; answers it.
  virtual qsb_behavior_t* drop_current_behavior() = 0;
  // The model's sound index for a sound name (the info object's sound registry).
  virtual int32_t sound_index(const char* name) = 0;
};

qsb_instance_seam_t* qsb_current_instance();
void qsb_set_current_instance(qsb_instance_seam_t* instance);
