// Inner records of the model library: the shared model info behind qsm_info_t and the model
// instance qsm_t with its animation descriptors. Private to host/qsm.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/qsm/qsm_host.h"

namespace host {

// Animation keys of one bone, sorted by frame.
struct qsm_bone_track {
  int bone;
  std::vector<qsm_anim_key> keys;
};

struct qsm_anim {
  std::string path;
  int frames;
  float fps;
  std::vector<qsm_bone_track> tracks;
};

// A model file as read and parsed once: the geometry of its parts, their records as a new info
// starts with them (bounding spheres; pending parts without geometry) and its bones. The library
// keeps it by path until the engine's reset and shares it read-only among the infos made from it,
// so that a model loaded again after its last release is not parsed again while the file holds
// the same text.
struct qsm_model_file {
  std::string text;                     // the file as it was parsed
  std::vector<qsm_part_data> geometry;  // per part
  // Per part, the box of its positions (lowest and highest corner) for the copies of drawn
  // frames.
  std::vector<std::array<vec_t, 2>> boxes;
  std::vector<qsm_part_t> parts;
  std::vector<qsm_bone_t> bones;
};

// The shared model: the public record first, then the storage its pointers point into.
struct qsm_info_rec : qsm_info_t {
  std::string path;
  int refs = 0;
  std::vector<qsm_part_t> part_table;
  // The parsed file: a pending part's record points into its geometry only after the update.
  std::shared_ptr<const qsm_model_file> model;
  std::vector<qsm_bone_t> bone_table;
  std::vector<qsm_anim> anims;
};

// Live model info from a handle the caller gave, or null (with an error line naming `call`).
qsm_info_rec* qsm_info_checked(const qsm_info_t* info, const char* call);

}  // namespace host

// Animation clock of one descriptor. Time runs in seconds from the first frame; it is not wrapped
// for looping descriptors (the frame is).
struct qsm_adesc_t {
  bool live = false;
  int anim = 0;
  int flags = 0;
  int priority = 0;
  double time = 0.0;
  float rtime = 0.0f;   // time left over past the end at the last add_time
  int stop_frame = -1;  // -1: the animation's end
  bool stopped = false;
  float rise = 0.0f, fall = 0.0f;
  float weight = 1.0f;
};

struct qsm_t {
  host::qsm_info_rec* info = nullptr;
  std::vector<uint8_t> visible;      // per part
  std::vector<std::string> shaders;  // per part, "" for none
  int static_parts = 0;
  qsm_light_fn light = nullptr;
  void* light_user = nullptr;
  qsm_light_fn fog = nullptr;
  void* fog_user = nullptr;
  std::vector<vec_t> ext_pos;    // per bone, parent space
  std::vector<quat_t> ext_rot;   // per bone, applied before the bone's own rotation
  std::vector<mat_sq_t> global;  // per bone, bone space -> model space
  bool bones_dirty = true;
  std::vector<qsm_adesc_t> descs;
};

namespace host {
// Live instance from a handle, or null with an error line naming `call`.
qsm_t* qsm_checked(const qsm_t* model, const char* call);
// Live descriptor of a live instance, or null with an error line naming `call`.
qsm_adesc_t* qsm_adesc_checked(const qsm_t* model, int desc, const char* call);
}  // namespace host

namespace host {
// The behaviour driver's part of an instance's life (driver.cpp): a new instance whose model has
// an ".info.xml" item is kept, a freed one stops what runs on it, and a reset forgets everything
// without touching items or the module.
void qsb_driver_attach(qsm_t* model);
void qsb_driver_detach(qsm_t* model);
void qsb_driver_reset();
}  // namespace host

// The library's own functions as the driver calls them.
extern "C" {
#define QFN(ret, name, args) ret name args;
#include "engine/qsm_functions.inc"
#undef QFN
}
