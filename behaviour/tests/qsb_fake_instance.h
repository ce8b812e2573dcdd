// A fake of the loading layer instance for tests and benchmarks: it joins names with `dir`,
// records what the readers ask, loads animations through the model library (or from a table of
// known files when it has no model), keeps animation sets and a sound registry.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_instance_seam.h"
#include "engine/engine_api.h"

namespace qsb_test {

// Answers the layer instance calls from plain public members that a test can fill beforehand or
// read back afterwards. Behaviour and animation names pass through join_info_path, so each is
// known by its joined path; sound names are kept as given. Animation ids, set numbers and sound
// indices are positions in vectors that the methods only append to, so a number once handed out
// keeps its meaning. A set is built in steps: open_animation_set comes first, then entries and
// conditions go to the newest set.
struct fake_animation {
  std::string path;
  int32_t handle;
  int32_t frames;
  float length;
};

struct fake_set_entry {
  uint16_t animation;
  float value;
  bool value_set;
  int32_t frame;
};

struct fake_set {
  std::vector<fake_set_entry> entries;
  std::vector<uint8_t> conditions;  // int32 count, then (feature, state) pairs
  // Turned on by attach_conditions; until then find_animation_set passes over the set.
  bool attached = false;
};

class fake_instance : public qsb_instance_seam_t {
 public:
  std::string dir = "/models/m/";
  std::vector<std::string> loaded;  // load_behavior, in call order, joined
  qsb_animation_t* animation = nullptr;
  // Null makes load_animation look in `files`; with a model set, that table is not consulted.
  qsm_info_t* model = nullptr;
  const qsb_layer_t* layer_object = nullptr;
  // Animation files known without a model: joined path -> (length, frames).
  std::map<std::string, std::pair<float, int32_t>> files;
  std::vector<fake_animation> animations;  // by id
  std::vector<fake_set> sets;
  std::vector<std::string> sounds;  // by sound index
  int dropped = 0;

  // No separator is added, so `dir` has to end in a slash: "a.xml" becomes "/models/m/a.xml".
  std::string join_info_path(const char* name) const override {
    return name[0] == '/' ? std::string(name) : dir + name;
  }
  // Nothing is opened or parsed: the call is recorded, repeats included, and reported as a
  // success.
  bool load_behavior(const char* name) override {
    loaded.push_back(join_info_path(name));
    return true;
  }
  qsb_animation_t* current_animation() override { return animation; }
  qsm_info_t* model_info() override { return model; }
  const qsb_layer_t* layer() const override { return layer_object; }

  // A path already in `animations` gets its old id back. A failed load stores nothing and leaves
  // the outputs unwritten, so asking again tries and warns again.
  bool load_animation(const char* name, uint16_t* id, float* length, int32_t* frames) override {
    const std::string path = join_info_path(name);
    auto known = std::find_if(animations.begin(), animations.end(),
                              [&](const fake_animation& a) { return a.path == path; });
    if (known == animations.end()) {
      fake_animation a{path, -1, 0, 0.0f};
      if (model && eng::qsm_anim_add_file(model, path.c_str(), &a.handle) != -1) {
        a.frames = eng::qsm_anim_get_frames(model, a.handle);
        a.length = eng::qsm_anim_get_length(model, a.handle);
      } else if (!model && files.count(path)) {
        a.handle = static_cast<int32_t>(animations.size());
        a.length = files[path].first;
        a.frames = files[path].second;
      } else {
        eng::warning("<qsb> error loading animation file (%s)", path.c_str());
        return false;
      }
      // Inserting may move the vector's storage, so the iterator is taken from the result instead
      // of reusing the old one.
      known = animations.insert(animations.end(), a);
    }
    *id = static_cast<uint16_t>(known - animations.begin());
    *length = known->length;
    *frames = known->frames;
    return true;
  }

  void add_hold_animation(const char* name, float amount, int unit, float value,
                          bool value_set) override {
    uint16_t id;
    float length;
    int32_t frames;
    if (!load_animation(name, &id, &length, &frames)) {
      eng::warning("hold animation (%s) ignored", name);
      return;
    }
    // Unit 2 is a percentage. With 10 frames, 50 gives 5 - 1 = 4, 150 is cut to 100% and gives 9,
    // and 0 gives -1, which the next clamp lifts to 0.
    float frame = unit == 2 ? std::clamp(amount * 0.01f, 0.0f, 1.0f) * frames - 1 : amount;
    frame = std::clamp(frame, 0.0f, static_cast<float>(frames - 1));
    if (qsb_behavior_t* behavior = qsb_current_behavior())
      behavior->add_hold_entry(id, static_cast<int32_t>(frame), value_set, value);
  }

  int32_t open_animation_set() override {
    sets.emplace_back();
    return static_cast<int32_t>(sets.size() - 1);
  }
  void add_set_entry(uint16_t animation_id, float value, bool value_set, int32_t frame) override {
    if (!sets.empty()) sets.back().entries.push_back({animation_id, value, value_set, frame});
  }
  void attach_conditions(const uint8_t* list) override {
    if (sets.empty()) return;
    int32_t count;
    std::memcpy(&count, list, 4);
    // The copy takes the count and its pairs: a count of 2 means 4 + 2 * 2 = 8 bytes.
    sets.back().conditions.assign(list, list + 4 + 2 * count);
    sets.back().attached = true;
  }
  // The query holds three bytes per feature where a set holds two; the middle byte is skipped. For
  // the second feature, set bytes 6 and 7 are compared with query bytes 7 and 9. Order matters,
  // the lowest matching set wins, and `number` is untouched when nothing matches.
  bool find_animation_set(const uint8_t* features, int32_t* number) override {
    if (!features) return false;
    int32_t count;
    std::memcpy(&count, features, 4);
    for (size_t s = 0; s < sets.size(); ++s) {
      const std::vector<uint8_t>& c = sets[s].conditions;
      if (!sets[s].attached || c.size() != size_t(4 + 2 * count) ||
          std::memcmp(c.data(), features, 4) != 0)
        continue;
      bool same = true;
      for (int32_t i = 0; i < count && same; ++i)
        same = c[4 + 2 * i] == features[4 + 3 * i] && c[5 + 2 * i] == features[6 + 3 * i];
      if (same) {
        *number = static_cast<int32_t>(s);
        return true;
      }
    }
    return false;
  }
  // The behaviour is marked before the current pointer is cleared, and the caller gets it back.
  // The counter rises even when there was no current behaviour.
  qsb_behavior_t* drop_current_behavior() override {
    qsb_behavior_t* behavior = qsb_current_behavior();
    if (behavior) behavior->mark_not_built();
    qsb_set_current_behavior(nullptr);
    ++dropped;
    return behavior;
  }
  int32_t sound_index(const char* name) override {
    // A name of exactly 64 characters is still accepted.
    if (std::strlen(name) > 64) return -1;
    auto known = std::find(sounds.begin(), sounds.end(), name);
    if (known == sounds.end()) known = sounds.insert(sounds.end(), name);
    return static_cast<int32_t>(known - sounds.begin());
  }
};

}  // namespace qsb_test
