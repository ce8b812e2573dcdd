// Animations of a model info, the animation descriptors of an instance (one clock each) and the
// bone matrices they pose. No skinning: a pose moves bones, not vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/qsm_internal.h"

namespace host {

qsm_adesc_t* qsm_adesc_checked(const qsm_t* model, int desc, const char* call) {
  qsm_t* m = qsm_checked(model, call);
  if (!m) return nullptr;
  if (desc >= 0 && desc < static_cast<int>(m->descs.size()) && m->descs[desc].live)
    return &m->descs[desc];
  log(channel::error, "qsm: %s: model %s has no animation descriptor %d", call,
      m->info->path.c_str(), desc);
  return nullptr;
}

namespace {

constexpr size_t max_path = 1023;

const qsm_anim& anim_of(const qsm_t* m, const qsm_adesc_t& d) { return m->info->anims[d.anim]; }

double length_of(const qsm_anim& a) { return double(a.frames) / a.fps; }

// Seconds at which the descriptor ends: its stop frame, or the animation's end.
double end_time(const qsm_anim& a, const qsm_adesc_t& d) {
  if (d.stop_frame >= 0 && d.stop_frame < a.frames) return double(d.stop_frame) / a.fps;
  return length_of(a);
}

// The frame to pose with: wrapped for looping descriptors, else held at the last frame.
double pose_frame(const qsm_anim& a, const qsm_adesc_t& d) {
  double f = d.time * a.fps;
  if (d.flags & qsm_adesc_flag_loop) return std::fmod(f, double(a.frames));
  return std::clamp(f, 0.0, double(a.frames - 1));
}

// Advances one descriptor; true while it has not reached its end.
bool advance(qsm_t* m, qsm_adesc_t& d, double seconds) {
  if (!std::isfinite(seconds)) {
    log(channel::error, "qsm: animation time step is not finite");
    return false;
  }
  if (d.stopped) {
    d.rtime = static_cast<float>(seconds);
    return false;
  }
  const qsm_anim& a = anim_of(m, d);
  m->bones_dirty = true;
  d.time = std::max(0.0, d.time + seconds);
  d.rtime = 0.0f;
  if (d.flags & qsm_adesc_flag_loop) {
    // Keep the clock bounded over a long run; whole loops do not change the frame.
    double len = length_of(a);
    if (d.time > 1e6 * len) d.time = std::fmod(d.time, len);
    return true;
  }
  double end = end_time(a, d);
  if (d.time < end) return true;
  d.rtime = static_cast<float>(d.time - end);
  d.time = end;
  d.stopped = true;
  return false;
}

// The pose of a bone track at a frame: keys interpolated, held before the first and after the last.
void sample(const qsm_bone_track& t, double frame, vec_t& pos, quat_t& rot) {
  const auto& k = t.keys;
  if (frame <= k.front().frame) {
    pos = k.front().position;
    rot = k.front().rotation;
    return;
  }
  if (frame >= k.back().frame) {
    pos = k.back().position;
    rot = k.back().rotation;
    return;
  }
  size_t i = 1;
  while (k[i].frame < frame) ++i;
  const qsm_anim_key& a = k[i - 1];
  const qsm_anim_key& b = k[i];
  float s = b.frame == a.frame ? 0.0f : static_cast<float>((frame - a.frame) / (b.frame - a.frame));
  pos = a.position + (b.position - a.position) * s;
  rot = quat_t::slerp(a.rotation, b.rotation, s);
}

// Recomputes every bone's model-space matrix: rest pose, replaced (by weight) with the pose of the
// highest-priority descriptor that moves the bone, then the instance's own offset and turn.
void pose(qsm_t* m) {
  const qsm_info_rec& info = *m->info;
  for (int b = 0; b < info.bone_count; ++b) {
    const qsm_bone_t& bone = info.bone_table[b];
    vec_t pos = bone.position;
    quat_t rot = bone.rotation;
    const qsm_adesc_t* best = nullptr;
    const qsm_bone_track* track = nullptr;
    for (const qsm_adesc_t& d : m->descs) {
      if (!d.live || (best && d.priority <= best->priority)) continue;
      for (const qsm_bone_track& t : anim_of(m, d).tracks)
        if (t.bone == b) {
          best = &d;
          track = &t;
        }
    }
    if (best) {
      vec_t kp;
      quat_t kr;
      sample(*track, pose_frame(anim_of(m, *best), *best), kp, kr);
      float w = std::clamp(best->weight, 0.0f, 1.0f);
      pos = pos + (kp - pos) * w;
      rot = quat_t::slerp(rot, kr, w);
    }
    quat_t q = rot * m->ext_rot[b];  // the instance's turn about the bone's own axes first
    mat_sq_t local = matrix_set_quat(q);
    vec_t t = pos + m->ext_pos[b];
    local.m[3][0] = t.x;
    local.m[3][1] = t.y;
    local.m[3][2] = t.z;
    m->global[b] = bone.parent < 0 ? local : mult_matrix_matrix_lo(local, m->global[bone.parent]);
  }
  m->bones_dirty = false;
}

bool anim_ok(const qsm_info_rec* info, int anim, const char* call) {
  if (anim >= 0 && anim < static_cast<int>(info->anims.size())) return true;
  log(channel::error, "qsm: %s: model %s has no animation %d", call, info->path.c_str(), anim);
  return false;
}

int load_anim(qsm_info_rec* info, const char* path) {
  if (!path || !*path) {
    log(channel::error, "qsm: qsm_anim_add_file: no animation path given");
    return -1;
  }
  if (std::strlen(path) > max_path) {
    log(channel::error, "qsm: qsm_anim_add_file: animation path too long");
    return -1;
  }
  std::string normal;
  if (!vfs_normalize(path, normal)) return -1;
  for (size_t i = 0; i < info->anims.size(); ++i)
    if (info->anims[i].path == normal) return static_cast<int>(i);
  std::string text, why;
  if (!read_file(normal, text)) {
    log(channel::error, "qsm: cannot read animation %s", normal.c_str());
    return -1;
  }
  qsm_anim_data data;
  if (!qsm_parse_anim(text, data, why)) {
    log(channel::error, "qsm: bad animation file %s: %s", normal.c_str(), why.c_str());
    return -1;
  }
  qsm_anim anim{normal, data.frames, data.fps, {}};
  for (qsm_anim_key& key : data.keys) {
    int bone = -1;
    for (int b = 0; b < info->bone_count && bone < 0; ++b)
      if (key.bone == info->bone_table[b].name) bone = b;
    if (bone < 0) {
      log(channel::error, "qsm: bad animation file %s: model %s has no bone %s", normal.c_str(),
          info->path.c_str(), key.bone.c_str());
      return -1;
    }
    auto t = std::find_if(anim.tracks.begin(), anim.tracks.end(),
                          [&](const qsm_bone_track& x) { return x.bone == bone; });
    if (t == anim.tracks.end()) t = anim.tracks.insert(anim.tracks.end(), {bone, {}});
    t->keys.push_back(std::move(key));
  }
  for (qsm_bone_track& t : anim.tracks)
    std::stable_sort(
        t.keys.begin(), t.keys.end(),
        [](const qsm_anim_key& a, const qsm_anim_key& b) { return a.frame < b.frame; });
  info->anims.push_back(std::move(anim));
  return static_cast<int>(info->anims.size() - 1);
}

}  // namespace
}  // namespace host

using namespace host;

extern "C" {

// Adds an animation file to the model (once per path) and answers its handle, also written to
// `handle` when given; -1 (and -1 written) when the file is missing or bad.
int qsm_anim_add_file(qsm_info_t* info, const char* path, int32_t* handle) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_anim_add_file");
  int result = rec ? load_anim(rec, path) : -1;
  if (handle) *handle = result;
  return result;
}

int qsm_get_num_anims(const qsm_info_t* info) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_get_num_anims");
  return rec ? static_cast<int>(rec->anims.size()) : 0;
}

int qsm_anim_find(const qsm_info_t* info, const char* path) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_anim_find");
  std::string normal;
  if (!rec || !path || !vfs_normalize(path, normal)) return -1;
  for (size_t i = 0; i < rec->anims.size(); ++i)
    if (rec->anims[i].path == normal) return static_cast<int>(i);
  return -1;
}

int qsm_anim_get_frames(const qsm_info_t* info, int anim) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_anim_get_frames");
  return rec && anim_ok(rec, anim, "qsm_anim_get_frames") ? rec->anims[anim].frames : 0;
}

// Seconds from the first frame to the end of the last: frames / fps.
float qsm_anim_get_length(const qsm_info_t* info, int anim) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_anim_get_length");
  if (!rec || !anim_ok(rec, anim, "qsm_anim_get_length")) return 0.0f;
  return static_cast<float>(length_of(rec->anims[anim]));
}

// A new clock on animation `anim` at its first frame, weight 1, ending at the animation's end.
// The reserved word carries no meaning here; `flags` are kept for qsm_adesc_get_flags.
int qsm_adesc_create(qsm_t* model, int anim, int, int flags, int priority) {
  qsm_t* m = qsm_checked(model, "qsm_adesc_create");
  if (!m || !anim_ok(m->info, anim, "qsm_adesc_create")) return -1;
  qsm_adesc_t d;
  d.live = true;
  d.anim = anim;
  d.flags = flags & ~qsm_adesc_flag_loop;
  d.priority = priority;
  m->bones_dirty = true;
  for (size_t i = 0; i < m->descs.size(); ++i)
    if (!m->descs[i].live) {
      m->descs[i] = d;
      return static_cast<int>(i);
    }
  m->descs.push_back(d);
  return static_cast<int>(m->descs.size() - 1);
}

bool qsm_adesc_remove(qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_remove");
  if (!d) return false;
  *d = qsm_adesc_t{};
  model->bones_dirty = true;
  return true;
}

bool qsm_adesc_stop(qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_stop");
  if (d) d->stopped = true;
  return d != nullptr;
}

bool qsm_adesc_unstop(qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_unstop");
  if (d) d->stopped = false;
  return d != nullptr;
}

bool qsm_adesc_stopped(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_stopped");
  return d && d->stopped;
}

int qsm_adesc_add_flags(qsm_t* model, int desc, int flags) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_add_flags");
  return d ? (d->flags |= flags) : 0;
}

int qsm_adesc_rem_flags(qsm_t* model, int desc, int flags) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_rem_flags");
  return d ? (d->flags &= ~flags) : 0;
}

int qsm_adesc_get_flags(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_flags");
  return d ? d->flags : 0;
}

bool qsm_adesc_set_priority(qsm_t* model, int desc, int priority) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_set_priority");
  if (!d) return false;
  d->priority = priority;
  model->bones_dirty = true;
  return true;
}

int qsm_adesc_get_priority(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_priority");
  return d ? d->priority : 0;
}

int qsm_adesc_get_anim_index(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_anim_index");
  return d ? d->anim : -1;
}

// Weight change rates per second (rising, falling), kept for the caller's blending.
bool qsm_adesc_set_wspeeds(qsm_t* model, int desc, float rise, float fall) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_set_wspeeds");
  if (!d || !std::isfinite(rise) || !std::isfinite(fall)) return false;
  d->rise = rise;
  d->fall = fall;
  return true;
}

// `which` 0: the rising rate, 1: the falling rate.
float qsm_adesc_get_wspeed(const qsm_t* model, int desc, int which) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_wspeed");
  if (!d) return 0.0f;
  return which == 0 ? d->rise : which == 1 ? d->fall : 0.0f;
}

bool qsm_adesc_set_cur_weight(qsm_t* model, int desc, float weight) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_set_cur_weight");
  if (!d || !std::isfinite(weight)) return false;
  d->weight = weight;
  model->bones_dirty = true;
  return true;
}

float qsm_adesc_get_cur_weight(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_cur_weight");
  return d ? d->weight : 0.0f;
}

// Advances every running descriptor of the instance.
void qsm_add_time(qsm_t* model, float seconds) {
  qsm_t* m = qsm_checked(model, "qsm_add_time");
  if (!m) return;
  for (qsm_adesc_t& d : m->descs)
    if (d.live && !d.stopped) advance(m, d, seconds);
}

// True while the animation has not reached its end (never false for a looping descriptor);
// reaching the end stops the descriptor at its end and keeps the time left over (get_rtime).
bool qsm_adesc_add_time(qsm_t* model, int desc, double seconds) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_add_time");
  return d && advance(model, *d, seconds);
}

float qsm_adesc_get_rtime(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_rtime");
  return d ? d->rtime : 0.0f;
}

// The frame at which the descriptor ends; -1 (or a frame past the last) for the animation's end.
bool qsm_adesc_set_stop_frame(qsm_t* model, int desc, int frame) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_set_stop_frame");
  if (!d) return false;
  d->stop_frame = frame < 0 ? -1 : frame;
  return true;
}

bool qsm_adesc_loop_forever(qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_loop_forever");
  if (!d) return false;
  d->flags |= qsm_adesc_flag_loop;
  d->stopped = false;
  return true;
}

// Frames since the start, loops not wrapped.
float qsm_adesc_get_nw_frame(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_get_nw_frame");
  return d ? static_cast<float>(d->time * anim_of(model, *d).fps) : 0.0f;
}

// The same frame wrapped into the animation (0 .. frames).
float qsm_adesc_norm_nw_frame(const qsm_t* model, int desc) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_norm_nw_frame");
  if (!d) return 0.0f;
  const qsm_anim& a = anim_of(model, *d);
  return static_cast<float>(std::fmod(d->time * a.fps, double(a.frames)));
}

// Puts the clock on a frame (clamped into the animation) and holds it there: the frame becomes
// the stop frame, so time added later leaves the descriptor on it (and counts as left over) until
// a new stop frame is set. The stopped state is kept; a behaviour's frozen animation resets to its
// last frame and unstops, and keeps that frame however the instance's clock runs.
bool qsm_adesc_reset_anim(qsm_t* model, int desc, int frame) {
  qsm_adesc_t* d = qsm_adesc_checked(model, desc, "qsm_adesc_reset_anim");
  if (!d) return false;
  const qsm_anim& a = anim_of(model, *d);
  d->stop_frame = std::clamp(frame, 0, a.frames - 1);
  d->time = double(d->stop_frame) / a.fps;
  d->rtime = 0.0f;
  model->bones_dirty = true;
  return true;
}

void qsm_update_skeleton(qsm_t* model) {
  if (qsm_t* m = qsm_checked(model, "qsm_update_skeleton")) pose(m);
}

// The bone's matrix, bone space -> model space (identity and false for a bad bone).
bool qsm_bone_get_matrix(qsm_t* model, int bone, mat_sq_t* out) {
  if (out) *out = mat_sq_t::identity();
  qsm_t* m = qsm_checked(model, "qsm_bone_get_matrix");
  if (!m || !out) return false;
  if (bone < 0 || bone >= m->info->bone_count) {
    log(channel::error, "qsm: qsm_bone_get_matrix: model %s has no bone %d", m->info->path.c_str(),
        bone);
    return false;
  }
  if (m->bones_dirty) pose(m);
  *out = m->global[bone];
  return true;
}

// The inverse of the bone's matrix, model space -> bone space.
bool qsm_bone_comp_inv_matrix(qsm_t* model, int bone, mat_sq_t* out) {
  mat_sq_t forward;
  if (!qsm_bone_get_matrix(model, bone, &forward)) return false;
  return matrix_invert(forward, *out);
}

}  // extern "C"
