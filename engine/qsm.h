// Records of the model library "lib/qsm" that the module reads directly, shared by the host and
// the module. A model file is loaded once into a model info (parts, bones, animations), shared by
// reference count; a model instance (`qsm_t`, opaque) draws one info with its own part
// visibility, part shaders, bone offsets and animation descriptors.
//
// The module reaches part records through the info: qsm_get_info(model)->parts[i]. Positions and
// normals are in model space (centimetres); texture coordinates are two floats per vertex;
// indices are 16-bit, three per triangle. A part whose flags carry qsm_part_gdata_pending has no
// geometry yet (counts 0, arrays null) until qsm_update_gdata brings it up to date.
#pragma once
#include <cstddef>
#include <cstdint>

#include "math.h"

struct qsm_t;  // a model instance: host-owned, reached only through the qsm_ functions

constexpr int qsm_name_size = 32;  // bytes of a part or bone name, terminator included
constexpr uint8_t qsm_part_gdata_pending = 0x40;  // geometry must be brought up to date first

struct qsm_part_t {
  char name[qsm_name_size];
  uint8_t flags;
  uint8_t reserved[3];
  int32_t vertex_count;
  int32_t index_count;
  vec_t* positions;   // vertex_count points
  vec_t* normals;     // vertex_count unit vectors
  float* uvs;         // 2 x vertex_count
  uint16_t* indices;  // index_count, a multiple of three
  vec_t centre;       // bounding sphere of the positions, model space
  float radius;
};
static_assert(offsetof(qsm_part_t, vertex_count) == 36 && offsetof(qsm_part_t, positions) == 48,
              "part record layout is read by the module");
static_assert(sizeof(qsm_part_t) == 96, "part record: name, flags, counts, four arrays, sphere");

// A bone in its rest pose: position and rotation relative to its parent (-1: the model).
struct qsm_bone_t {
  char name[qsm_name_size];
  int32_t parent;
  vec_t position;
  quat_t rotation;
};
static_assert(sizeof(qsm_bone_t) == 64, "bone record: name, parent, position, rotation");

struct qsm_info_t {
  int32_t part_count;
  int32_t bone_count;
  qsm_part_t* parts;
  qsm_bone_t* bones;  // parents always come before their children
  const char* file;   // the model's virtual path
};
static_assert(sizeof(qsm_info_t) == 32, "info record: counts, part and bone tables, file name");

// Light and fog callbacks of an instance: called with the user value given at registration and
// the instance on every draw; the answer (the caller's light or fog list, null for none) is what
// the draw is lit with.
using qsm_light_fn = void* (*)(void* user, qsm_t* model);

// Animation descriptor flag set by qsm_adesc_loop_forever; other bits are the creator's own.
constexpr int qsm_adesc_flag_loop = 0x10000;
