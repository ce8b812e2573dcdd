// The info object: what one parse of a model's ".info.xml" file gives: the model-info handle of
// the model library, the layer instances under their layers' names, the looks (named lists of
// shader files, by slot) and the names of the sounds the behaviours play. The ".info.xml" load
// makes one as a temporary, writes it into the model block (qsb_model.h) and destroys it.
//
// Paths named in the file join the info file's directory unless they begin with "/"; a joined
// path of 64 characters or more is refused with the kind's too-long message (a shader refused so
// keeps its slot with the fallback shader). An info file whose directory holds more than 63
// characters is refused as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers.h"

class qsb_layer_instance_t;
struct qsm_info_t;

class qsb_info_t {
 public:
  static constexpr size_t max_directory = 63;
  static constexpr size_t max_path = 64;  // paths hold fewer characters
  static constexpr size_t max_name = 64;  // look and sound names hold at most this many
  static constexpr const char* fallback_shader = "specials/notfound.shd";

  explicit qsb_info_t(const char* path);
  ~qsb_info_t();
  qsb_info_t(const qsb_info_t&) = delete;
  qsb_info_t& operator=(const qsb_info_t&) = delete;

  // Builders, called by the info parser's actions in file order.
  bool set_model(const char* file);
  bool add_layer(const char* file);
  void begin_look(const char* name);
  void add_shader(const char* file);
  void skip_shaders(int count);
  // The index of a sound name, registered on its first use; -1 for a name of 65 characters or
  // more.
  int32_t add_sound(const char* name);

  // A name joined with the directory, unless it begins with "/" (the whole text).
  std::string join(const char* name) const;
  const std::string& directory() const { return directory_; }
  bool directory_fits() const { return directory_.size() <= max_directory; }

  qsm_info_t* model() const { return model_; }
  // Releases the model-info handle (a failed read); the block build takes it over instead.
  void release_model();
  qsm_info_t* take_model();

  struct look_t {
    std::string name;
    std::vector<std::string> shaders;  // by slot
    int32_t capacity = 4;              // slots the list has room for, growing by 4
    int32_t text_total = 0;            // bytes the names take in the block
  };
  int32_t layer_count() const { return static_cast<int32_t>(layers_.size()); }
  qsb_layer_instance_t* layer(int32_t index) const { return layers_[index].get(); }
  int32_t look_count() const { return static_cast<int32_t>(looks_.size()); }
  const look_t& look(int32_t index) const { return looks_[index]; }
  const look_t* find_look(const char* name) const;
  int32_t sound_count() const { return static_cast<int32_t>(sounds_.size()); }
  const std::string& sound(int32_t index) const { return sounds_[index]; }

 private:
  void append_shader(look_t& look, std::string name);
  bool slots_fit(int32_t count) const;

  qsm_info_t* model_ = nullptr;
  std::string directory_;
  vptrhash_t layer_names_;  // layer name -> index + 1
  std::vector<std::unique_ptr<qsb_layer_instance_t>> layers_;
  vptrhash_t look_names_;  // look name -> index + 1
  std::vector<look_t> looks_;
  int32_t slots_ = 0;          // of all looks
  int32_t current_look_ = -1;  // -1 while a refused look is read
  vptrhash_t sound_names_;     // sound name -> index + 1
  std::vector<std::string> sounds_;
};

// The info object the info parser fills and through which the layer instances register sounds:
// set by the ".info.xml" load for one read.
qsb_info_t* qsb_current_info();
void qsb_set_current_info(qsb_info_t* info);

// Reads an info file into the current info object: true when the parser accepted it. A file that
// does not open logs "cannot find qsb_info file (%s)"; a failed read releases the model handle.
bool qsb_info_read(const char* path);
int qsb_info_parse(const void* bytes, size_t size);
struct qsb_kind_t;
const qsb_kind_t& qsb_info_kind();
