/*
 * Turns paths and names into engine resources for the segment server's loaders. Failures come back
 * as null or false, so callers must test each result before use. A definition object is found in a
 * pool that its seg_def_file_t holds, so read it only while that holder lives.
 */
#include "road/segserver/seg_files.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "frame/frame.h"

namespace {
constexpr eng::log_t logger{"segment server"};
}  // namespace

seg_def_file_t::seg_def_file_t(const char* path, const char* object) {
  item_ = eng::mm_precache(path);
  if (item_) pool_ = static_cast<def_pool_t*>(citem_acquire(item_));
  if (!pool_) {
    logger.error("Cannot load definition file %s", path);
    return;
  }
  obj_ = pool_->find(object);
  if (!obj_) logger.error("Definition file %s has no object %s", path, object);
}

// Undoes the constructor in reverse: the acquired pool first, then the reference from mm_precache.
// A file that was found but gave no pool still drops its reference.
seg_def_file_t::~seg_def_file_t() {
  if (!item_) return;
  if (pool_) citem_release(item_);
  eng::ci_dec_refs(item_);
}

c_item_t* seg_shader(const char* path) {
  if (!path || !*path) return nullptr;
  c_item_t* shader = eng::mm_precache(path);
  if (shader) eng::gfx_shader_precache(shader);
  return shader;
}

void seg_release(c_item_t* item) {
  if (item) eng::ci_dec_refs(item);
}

qsm_t* seg_model(const char* path, bool animated) {
  if (!path || !*path) return nullptr;
  qsm_t* model = eng::qsm_alloc(path, 0, 0, 16);
  if (!model) {
    logger.error("Cannot load model %s", path);
    return nullptr;
  }
  if (!animated) eng::qsm_set_static(model, -1);
  return model;
}

bool seg_bone_position(qsm_t* model, const char* bone, vec_t& out) {
  if (!model) return false;
  const int index = eng::qsm_bone_find_global(eng::qsm_get_info(model), bone);
  if (index < 0) return false;
  mat_sq_t m;
  if (!eng::qsm_bone_get_matrix(model, index, &m)) return false;
  // Transforming the zero point leaves just the matrix's translation, which is the bone's origin.
  out = mult_zero_matrix(m);
  return true;
}

void seg_copy_name(char* field, size_t size, const char* text) {
  v_snprintf0(field, size, "%s", text ? text : "");
}

const char* seg_key(char (&buffer)[64], const char* base, int index) {
  v_snprintf0(buffer, sizeof buffer, "%s%d", base, index);
  return buffer;
}
