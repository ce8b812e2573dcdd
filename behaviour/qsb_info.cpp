// The info object: path joining, the model handle, layers, looks, sounds and the reading of info
// files.
#include "behaviour/qsb_info.h"

#include <cstring>

#include "behaviour/qsb_block.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance.h"
#include "behaviour/qsb_instance_seam.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

qsb_info_t* current_info = nullptr;

// The most shader slots one look, and all looks of a model, may hold (a slot is a part of the
// model), so that a bad file cannot ask for memory without end.
constexpr int32_t max_slots = 4096;
constexpr int32_t max_total_slots = 65536;

// Bytes a name takes in the built block: its length + 4 rounded down to a multiple of 4 (room
// for the terminating zero and the padding).
int32_t text_bytes(const std::string& name) {
  return static_cast<int32_t>((name.size() + 4) & ~size_t(3));
}

}  // namespace

qsb_info_t* qsb_current_info() { return current_info; }
void qsb_set_current_info(qsb_info_t* info) { current_info = info; }

qsb_info_t::qsb_info_t(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (slash) directory_.assign(path, slash + 1);
}

// The layer instances go; the model handle is not released here (it passes into the block).
qsb_info_t::~qsb_info_t() = default;

std::string qsb_info_t::join(const char* name) const {
  return name[0] == '/' ? std::string(name) : directory_ + name;
}

void qsb_info_t::release_model() {
  if (model_) eng::qsm_info_release(model_);
  model_ = nullptr;
}

qsm_info_t* qsb_info_t::take_model() {
  qsm_info_t* model = model_;
  model_ = nullptr;
  return model;
}

bool qsb_info_t::set_model(const char* file) {
  const std::string path = join(file);
  if (path.size() >= max_path) {
    logger.error("model filename too long (%s)", path.c_str());
    return false;
  }
  release_model();  // a second model element replaces the first
  model_ = eng::qsm_alloc_info(path.c_str());
  return model_ != nullptr;
}

bool qsb_info_t::add_layer(const char* file) {
  const std::string path = join(file);
  if (path.size() >= max_path) {
    eng::error("layer filename too long (%s)", path.c_str());
    return false;
  }
  auto instance = std::make_unique<qsb_layer_instance_t>(this);
  qsb_instance_seam_t* previous = qsb_current_instance();
  qsb_set_current_instance(instance.get());
  const bool loaded = instance->load(path.c_str());
  qsb_set_current_instance(previous);
  if (!loaded) return false;
  const std::string& name = instance->layer_name();
  if (!layer_names_.insert(name.c_str(), qsb_as_value(layers_.size() + 1))) {
    logger.error("duplicate layer name (%s) - layer file (%s) not used", name.c_str(),
                 path.c_str());
    return true;
  }
  layers_.push_back(std::move(instance));
  return true;
}

void qsb_info_t::begin_look(const char* name) {
  current_look_ = -1;
  if (std::strlen(name) > max_name) {
    eng::error("look name too long");
    return;
  }
  if (look_names_.find(name)) {
    eng::error("duplicate look name !");
    return;
  }
  look_names_.insert(name, qsb_as_value(looks_.size() + 1));
  looks_.push_back(look_t{name, {}, 4, 0});
  current_look_ = static_cast<int32_t>(looks_.size() - 1);
}

const qsb_info_t::look_t* qsb_info_t::find_look(const char* name) const {
  const uintptr_t index = qsb_of_value(look_names_.find(name));
  return index ? &looks_[index - 1] : nullptr;
}

void qsb_info_t::append_shader(look_t& look, std::string name) {
  look.text_total += text_bytes(name);
  look.shaders.push_back(std::move(name));
  ++slots_;
}

// Whether `count` more slots fit the current look and the model; logs when they do not.
bool qsb_info_t::slots_fit(int32_t count) const {
  const look_t& look = looks_[current_look_];
  const int32_t slots = static_cast<int32_t>(look.shaders.size());
  if (count <= max_slots - slots && count <= max_total_slots - slots_) return true;
  logger.error("look (%s) refuses %i more shaders: a look holds at most %d, a model %d",
               look.name.c_str(), count, max_slots, max_total_slots);
  return false;
}

void qsb_info_t::add_shader(const char* file) {
  if (current_look_ < 0) return;
  look_t& look = looks_[current_look_];
  if (!slots_fit(1)) return;
  if (static_cast<int32_t>(look.shaders.size()) >= look.capacity) {
    look.capacity += 4;
    look.shaders.reserve(look.capacity);
  }
  std::string path = join(file);
  if (path.size() >= max_path) {
    // The slot stays taken, so that later shaders keep their slot numbers.
    logger.error("shader filename too long (%s)", path.c_str());
    path = fallback_shader;
  }
  append_shader(look, std::move(path));
}

void qsb_info_t::skip_shaders(int count) {
  if (current_look_ < 0) return;
  look_t& look = looks_[current_look_];
  if (count < 0) {
    logger.warning("negative skip count (%i) in look (%s) counts as 0", count, look.name.c_str());
    return;
  }
  if (!slots_fit(count)) return;
  const int32_t slots = static_cast<int32_t>(look.shaders.size());
  if (slots + count >= look.capacity) {
    look.capacity += count;
    look.shaders.reserve(look.capacity);
  }
  for (int i = 0; i < count; ++i) append_shader(look, fallback_shader);
}

int32_t qsb_info_t::add_sound(const char* name) {
  if (std::strlen(name) > max_name) {
    eng::error("sound filename too long (%s)", name);
    return -1;
  }
  if (const uintptr_t index = qsb_of_value(sound_names_.find(name)))
    return static_cast<int32_t>(index - 1);
  sounds_.emplace_back(name);
  sound_names_.insert(name, qsb_as_value(sounds_.size()));
  return static_cast<int32_t>(sounds_.size() - 1);
}

bool qsb_info_read(const char* path) {
  qsb_info_t* info = qsb_current_info();
  if (!info) return false;
  if (!info->directory_fits()) {
    logger.error("info file directory too long (%s): at most %zu characters", path,
                 qsb_info_t::max_directory);
    return false;
  }
  const int result = qsb_parse_file(path, qsb_info_parse);
  if (result == qsb_file_missing) eng::error("cannot find qsb_info file (%s)", path);
  if (result != qsb_parse_accepted) info->release_model();
  return result == qsb_parse_accepted;
}
