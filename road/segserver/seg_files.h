// Helpers of the segment server's loaders: definition files taken as resources, shaders and models
// taken by path, and text fields copied with their size limits.
#pragma once
#include <cstddef>

#include "engine/def.h"
#include "engine/host_types.h"
#include "engine/qsm.h"

// A definition file held while it is read: the named object, or null (with a log line) when the
// file does not load or lacks the object.
class seg_def_file_t {
 public:
  seg_def_file_t(const char* path, const char* object);
  ~seg_def_file_t();
  seg_def_file_t(const seg_def_file_t&) = delete;
  seg_def_file_t& operator=(const seg_def_file_t&) = delete;

  const def_obj_t* obj() const { return obj_; }

 private:
  c_item_t* item_ = nullptr;
  def_pool_t* pool_ = nullptr;
  const def_obj_t* obj_ = nullptr;
};

// A shader resource by path, precached for drawing (one reference, released with ci_dec_refs), or
// null for an empty path.
c_item_t* seg_shader(const char* path);
void seg_release(c_item_t* item);
// A model by path, made static unless animated; null (with a log line) when it does not load.
qsm_t* seg_model(const char* path, bool animated = false);
// The origin of a global bone; false (and out untouched) when the model lacks it.
bool seg_bone_position(qsm_t* model, const char* bone, vec_t& out);
// Copies text into a field of size bytes, cutting it to fit.
void seg_copy_name(char* field, size_t size, const char* text);
// A numbered key: "%s%d".
const char* seg_key(char (&buffer)[64], const char* base, int index);
