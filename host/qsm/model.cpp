// Model infos (loaded once per path through the engine's file system, shared by reference count;
// the parsed file is kept by path until the engine's reset, so a model loaded again after its last
// release is not parsed again while its file holds the same text), the preload that parses the
// data tree's models on a thread of its own, model instances, their parts, shaders, visibility
// and bones, and the record of model draws.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "engine/host_types.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/qsm_internal.h"

namespace host {
namespace {

struct library_state {
  std::map<std::string, qsm_info_rec*> infos;                          // by normal path
  std::map<std::string, std::shared_ptr<const qsm_model_file>> files;  // parsed, by normal path
  std::set<const qsm_info_t*> live_infos;
  std::set<const qsm_t*> live_models;
  std::vector<qsm_draw_record> draws;
  int keep_frames = 0;  // 0: every draw
  bool recording = true;
};

library_state& state() {
  static library_state s;
  return s;
}

// The preload's thread, and the lock over the kept files that it shares with the loads.
struct preload_state {
  std::mutex files_lock;  // state().files
  std::thread worker;
  std::atomic<bool> stop{false};
  // At the program's end the thread is stopped before the kept files go (qsm_preload makes the
  // library's state first, so it outlives this one).
  ~preload_state() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
};

preload_state& preload() {
  static preload_state p;
  return p;
}

void preload_join() {
  preload_state& p = preload();
  if (!p.worker.joinable()) return;
  p.stop = true;
  p.worker.join();
  p.stop = false;
}

void copy_name(char (&dst)[qsm_name_size], const std::string& src) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src.data(), std::min(src.size(), sizeof dst - 1));
}

// Points the part record at its geometry (counts, arrays). The record's arrays are not const for
// the module's sake; the module only reads them.
template <typename T>
T* array_of(const std::vector<T>& v) {
  return v.empty() ? nullptr : const_cast<T*>(v.data());
}
void expose_geometry(qsm_part_t& rec, const qsm_part_data& g) {
  rec.vertex_count = static_cast<int32_t>(g.positions.size());
  rec.index_count = static_cast<int32_t>(g.indices.size());
  rec.positions = array_of(g.positions);
  rec.normals = array_of(g.normals);
  rec.uvs = array_of(g.uvs);
  rec.indices = array_of(g.indices);
}

// Sphere around the box of the positions: centre at the box middle, radius to the farthest vertex.
void bounding_sphere(const std::vector<vec_t>& points, vec_t& centre, float& radius) {
  centre = {0.0f, 0.0f, 0.0f};
  radius = 0.0f;
  if (points.empty()) return;
  vec_t lo = points[0], hi = points[0];
  for (const vec_t& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  centre = (lo + hi) * 0.5f;
  double best = 0.0;
  for (const vec_t& p : points) {
    vec_t d = p - centre;
    best = std::max(best, double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  }
  radius = static_cast<float>(std::sqrt(best));
}

// The part and bone records of a parsed file, as every info made from it starts.
std::shared_ptr<qsm_model_file> model_file(qsm_model_data&& data) {
  auto file = std::make_shared<qsm_model_file>();
  file->geometry = std::move(data.parts);
  file->parts.resize(file->geometry.size());
  file->boxes.resize(file->geometry.size());
  for (size_t i = 0; i < file->geometry.size(); ++i) {
    qsm_part_t& rec = file->parts[i];
    const qsm_part_data& g = file->geometry[i];
    std::memset(&rec, 0, sizeof rec);
    copy_name(rec.name, g.name);
    rec.flags = g.flags;
    bounding_sphere(g.positions, rec.centre, rec.radius);
    bool empty = true;
    for (const vec_t& p : g.positions) grow_box(file->boxes[i][0], file->boxes[i][1], empty, p);
    if (!(g.flags & qsm_part_gdata_pending)) expose_geometry(rec, g);
  }
  file->bones.resize(data.bones.size());
  for (size_t i = 0; i < data.bones.size(); ++i) {
    qsm_bone_t& b = file->bones[i];
    std::memset(&b, 0, sizeof b);
    copy_name(b.name, data.bones[i].name);
    b.parent = data.bones[i].parent;
    b.position = data.bones[i].position;
    b.rotation = data.bones[i].rotation;
  }
  return file;
}

qsm_info_rec* build_info(const std::string& path, std::shared_ptr<const qsm_model_file> file) {
  auto* info = new qsm_info_rec;
  info->path = path;
  info->part_table = file->parts;
  info->bone_table = file->bones;
  info->model = std::move(file);
  info->part_count = static_cast<int32_t>(info->part_table.size());
  info->bone_count = static_cast<int32_t>(info->bone_table.size());
  info->parts = info->part_table.empty() ? nullptr : info->part_table.data();
  info->bones = info->bone_table.empty() ? nullptr : info->bone_table.data();
  info->file = info->path.c_str();
  return info;
}

// The parsed file at a normal path: the one kept from an earlier load when the file still holds
// the same text, else parsed now (null, logged, when it cannot be read or parsed; a file that
// failed is tried again on the next load).
std::shared_ptr<const qsm_model_file> load_model_file(const std::string& normal) {
  auto& files = state().files;
  std::string text, why;
  if (!read_file(normal, text)) {
    log(channel::error, "qsm: cannot read model %s", normal.c_str());
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(preload().files_lock);
    auto kept = files.find(normal);
    if (kept != files.end() && kept->second->text == text) return kept->second;
  }
  qsm_model_data data;
  if (!qsm_parse_model(text, data, why)) {
    log(channel::error, "qsm: bad model file %s: %s", normal.c_str(), why.c_str());
    return nullptr;
  }
  std::shared_ptr<qsm_model_file> file = model_file(std::move(data));
  file->text = std::move(text);
  std::lock_guard<std::mutex> hold(preload().files_lock);
  files[normal] = file;
  return file;
}

// The model files under a folder and its sub-folders, by normal virtual path, with the real path
// that a read opens.
void find_models(const std::string& folder, std::vector<std::pair<std::string, std::string>>& out) {
  for (const std::string& name : list_folder(folder)) {
    const std::string vpath = folder == "/" ? "/" + name : folder + "/" + name;
    const std::string real = real_path(vpath);
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      find_models(vpath, out);
    else if (S_ISREG(st.st_mode) && vpath.size() > 4 &&
             vpath.compare(vpath.size() - 4, 4, ".qsm") == 0)
      out.emplace_back(vpath, real);
  }
}

// The preload's work: each file read and parsed, and kept unless a load kept it first. It reads
// the real files, not through the engine's file system, which belongs to the main thread. A file
// that cannot be read or parsed is left to the load, which logs it.
void preload_files(std::vector<std::pair<std::string, std::string>> paths) {
  for (const auto& [normal, real] : paths) {
    if (preload().stop) return;
    std::ifstream in(real, std::ios::binary);
    if (!in) continue;
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str(), why;
    qsm_model_data data;
    if (!qsm_parse_model(text, data, why)) continue;
    std::shared_ptr<qsm_model_file> file = model_file(std::move(data));
    file->text = std::move(text);
    std::lock_guard<std::mutex> hold(preload().files_lock);
    state().files.emplace(normal, std::move(file));
  }
}

qsm_info_rec* acquire_info(const char* path) {
  if (!path || !*path) {
    log(channel::error, "qsm: no model path given");
    return nullptr;
  }
  std::string normal;
  if (!vfs_normalize(path, normal)) return nullptr;
  auto& s = state();
  auto found = s.infos.find(normal);
  if (found != s.infos.end()) {
    ++found->second->refs;
    return found->second;
  }
  std::shared_ptr<const qsm_model_file> file = load_model_file(normal);
  if (!file) return nullptr;
  qsm_info_rec* info = build_info(normal, std::move(file));
  info->refs = 1;
  s.infos[normal] = info;
  s.live_infos.insert(info);
  return info;
}

void release_info(qsm_info_rec* info) {
  if (--info->refs > 0) return;
  auto& s = state();
  s.infos.erase(info->path);
  s.live_infos.erase(info);
  delete info;
}

qsm_t* new_instance(qsm_info_rec* info) {
  auto* model = new qsm_t;
  model->info = info;
  model->visible.assign(info->part_table.size(), 1);
  model->shaders.assign(info->part_table.size(), std::string());
  model->ext_pos.assign(info->bone_table.size(), vec_t{0.0f, 0.0f, 0.0f});
  model->ext_rot.assign(info->bone_table.size(), quat_t::identity());
  model->global.assign(info->bone_table.size(), mat_sq_t::identity());
  state().live_models.insert(model);
  qsb_driver_attach(model);
  return model;
}

bool part_ok(const qsm_t* model, int part, const char* call) {
  if (part >= 0 && part < model->info->part_count) return true;
  log(channel::error, "qsm: %s: model %s has no part %d", call, model->info->path.c_str(), part);
  return false;
}

bool bone_ok(const qsm_t* model, int bone, const char* call) {
  if (bone >= 0 && bone < model->info->bone_count) return true;
  log(channel::error, "qsm: %s: model %s has no bone %d", call, model->info->path.c_str(), bone);
  return false;
}

void record_draw(qsm_t* model, int part, const char* shader, int lit, uint32_t colour, void* lights,
                 void* fogs) {
  const qsm_part_t& rec = model->info->part_table[part];
  // A part draws its triangles; one without indices (geometry not brought in yet) has none.
  if (render_capturing() && rec.indices && rec.index_count > 0) {
    mesh_source mesh;
    mesh.vertex_count = rec.vertex_count;
    mesh.positions = rec.positions;
    mesh.normals = rec.normals;
    mesh.uvs = rec.uvs;
    mesh.indices = rec.indices;
    mesh.index_count = rec.index_count;
    // The part's arrays are those of the parsed file (unless the record was pointed elsewhere),
    // which stays as it is while the copy holds it.
    const qsm_part_data& g = model->info->model->geometry[static_cast<size_t>(part)];
    if (rec.positions == g.positions.data() && rec.uvs == g.uvs.data() &&
        rec.indices == g.indices.data() &&
        rec.vertex_count == static_cast<int>(g.positions.size()) &&
        g.uvs.size() == g.positions.size() * 2) {
      mesh.owner = model->info->model;
      mesh.box = model->info->model->boxes[static_cast<size_t>(part)].data();
    }
    shader_look look = look_of(std::string(shader ? shader : model->shaders[part].c_str()));
    uint32_t tint = colour;
    // Vertices of their own colour are not painted: every vertex takes its final colour here.
    const std::vector<uint32_t>& own = g.own_colours;
    static std::vector<uint32_t> colours;  // reused from draw to draw
    if (own.size() == static_cast<size_t>(rec.vertex_count)) {
      const uint32_t painted = modulate(look_textured(look) ? 0xFFFFFFFFu : look.colour, colour);
      const uint32_t alpha = colour | 0x00FFFFFFu;
      colours.clear();
      for (const uint32_t c : own)
        colours.push_back(argb_to_abgr(c ? modulate(c, alpha) : painted));
      mesh.colours = colours.data();
      look.colour = 0xFFFFFFFFu;
      tint = 0xFFFFFFFFu;
    }
    capture_mesh(mesh, look, tint, lit != 0, (colour >> 24) != 0xFF, lights,
                 [&] { return "qsm " + model->info->path + " part " + rec.name; });
  }
  if (!state().recording) return;
  qsm_draw_record d{};
  d.frame = frame_number();
  d.model = model;
  d.file = model->info->path;
  d.part = part;
  d.part_name = rec.name;
  d.shader = shader ? shader : model->shaders[part];
  d.lit = lit;
  d.colour = colour;
  d.is_static = model->static_parts != 0;
  d.vertex_count = rec.vertex_count;
  d.index_count = rec.index_count;
  d.matrix = matrix_top();
  std::memcpy(&d.camera, gfx_camera_inverse(), sizeof d.camera);
  d.lights = lights;
  d.fogs = fogs;
  append_in_window(state().draws, std::move(d), state().keep_frames);
}

void* ask(qsm_light_fn fn, void* user, qsm_t* model) { return fn ? fn(user, model) : nullptr; }

}  // namespace

qsm_info_rec* qsm_info_checked(const qsm_info_t* info, const char* call) {
  if (info && state().live_infos.count(info))
    return static_cast<qsm_info_rec*>(const_cast<qsm_info_t*>(info));
  log(channel::error, "qsm: %s: not a live model info", call);
  return nullptr;
}

qsm_t* qsm_checked(const qsm_t* model, const char* call) {
  if (model && state().live_models.count(model)) return const_cast<qsm_t*>(model);
  log(channel::error, "qsm: %s: not a live model", call);
  return nullptr;
}

const std::vector<qsm_draw_record>& qsm_draws() { return state().draws; }
void qsm_draws_clear() { state().draws.clear(); }
void qsm_draws_keep_frames(int frames) { state().keep_frames = frames > 0 ? frames : 0; }
void qsm_draws_enable(bool on) {
  state().recording = on;
  if (!on) state().draws.clear();
}
int qsm_live_infos() { return static_cast<int>(state().live_infos.size()); }
int qsm_live_instances() { return static_cast<int>(state().live_models.size()); }

void qsm_preload(const std::vector<std::string>& folders) {
  state();
  preload_join();
  std::vector<std::pair<std::string, std::string>> paths;
  for (const std::string& folder : folders) {
    std::string normal;
    if (vfs_normalize(folder, normal)) find_models(normal, paths);
  }
  if (!paths.empty()) preload().worker = std::thread(preload_files, std::move(paths));
}

void qsm_preload_wait() {
  preload_state& p = preload();
  if (p.worker.joinable()) p.worker.join();
}

int qsm_kept_files() {
  std::lock_guard<std::mutex> hold(preload().files_lock);
  return static_cast<int>(state().files.size());
}

void qsm_reset() {
  preload_join();
  qsb_driver_reset();
  auto& s = state();
  for (const qsm_t* m : s.live_models) delete m;
  for (const qsm_info_t* i : s.live_infos) delete static_cast<const qsm_info_rec*>(i);
  s = library_state{};
}

}  // namespace host

using namespace host;

extern "C" {

qsm_info_t* qsm_alloc_info(const char* path) { return acquire_info(path); }

void qsm_info_release(qsm_info_t* info) {
  if (qsm_info_rec* rec = qsm_info_checked(info, "qsm_info_release")) release_info(rec);
}

void qsm_info_inc_refs(qsm_info_t* info) {
  if (qsm_info_rec* rec = qsm_info_checked(info, "qsm_info_inc_refs")) ++rec->refs;
}

// The reserved words and the flags (16 from every caller) carry no meaning for this host.
qsm_t* qsm_alloc(const char* path, int, int, int) {
  qsm_info_rec* info = acquire_info(path);
  return info ? new_instance(info) : nullptr;
}

qsm_t* qsm_alloc_inst(qsm_info_t* info, int) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_alloc_inst");
  if (!rec) return nullptr;
  ++rec->refs;
  return new_instance(rec);
}

qsm_info_t* qsm_get_info(qsm_t* model) {
  qsm_t* m = qsm_checked(model, "qsm_get_info");
  return m ? m->info : nullptr;
}

void qsm_free(qsm_t* model) {
  if (!model) return;  // freeing nothing is allowed, as for free()
  qsm_t* m = qsm_checked(model, "qsm_free");
  if (!m) return;
  qsb_driver_detach(m);
  state().live_models.erase(m);
  release_info(m->info);
  delete m;
}

bool qsm_set_shader(qsm_t* model, int part, const char* path) {
  qsm_t* m = qsm_checked(model, "qsm_set_shader");
  if (!m || !part_ok(m, part, "qsm_set_shader")) return false;
  m->shaders[part] = path ? path : "";
  return true;
}

// `parts` not 0 makes the instance static (its geometry is not animated; -1 from every caller).
void qsm_set_static(qsm_t* model, int parts) {
  if (qsm_t* m = qsm_checked(model, "qsm_set_static")) m->static_parts = parts;
}

void qsm_set_light_callback(qsm_t* model, qsm_light_fn callback, void* user) {
  if (qsm_t* m = qsm_checked(model, "qsm_set_light_callback")) {
    m->light = callback;
    m->light_user = user;
  }
}

void qsm_set_fog_callback(qsm_t* model, qsm_light_fn callback, void* user) {
  if (qsm_t* m = qsm_checked(model, "qsm_set_fog_callback")) {
    m->fog = callback;
    m->fog_user = user;
  }
}

// Draws every visible part with its own shader under the current model matrix.
void qsm_draw(qsm_t* model, int lit, uint32_t colour) {
  qsm_t* m = qsm_checked(model, "qsm_draw");
  if (!m) return;
  void* lights = ask(m->light, m->light_user, m);
  void* fogs = ask(m->fog, m->fog_user, m);
  for (int i = 0; i < m->info->part_count; ++i)
    if (m->visible[i]) record_draw(m, i, nullptr, lit, colour, lights, fogs);
}

// Draws one part with the given shader (null: the part's own), visible or not.
void qsm_draw_part(qsm_t* model, int part, c_item_t* shader, int lit, uint32_t colour) {
  qsm_t* m = qsm_checked(model, "qsm_draw_part");
  if (!m || !part_ok(m, part, "qsm_draw_part")) return;
  void* lights = ask(m->light, m->light_user, m);
  void* fogs = ask(m->fog, m->fog_user, m);
  const char* name = shader ? (shader->name ? shader->name : "") : nullptr;
  record_draw(m, part, name, lit, colour, lights, fogs);
}

// Brings a pending part's geometry into its record. True when the part is up to date.
bool qsm_update_gdata(qsm_t* model, int part) {
  qsm_t* m = qsm_checked(model, "qsm_update_gdata");
  if (!m || !part_ok(m, part, "qsm_update_gdata")) return false;
  qsm_part_t& rec = m->info->part_table[part];
  if (rec.flags & qsm_part_gdata_pending) {
    expose_geometry(rec, m->info->model->geometry[part]);
    rec.flags &= static_cast<uint8_t>(~qsm_part_gdata_pending);
  }
  return true;
}

int qsm_get_num_parts(const qsm_info_t* info) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_get_num_parts");
  return rec ? rec->part_count : 0;
}

int qsm_get_num_parts_item(const qsm_t* model) {
  qsm_t* m = qsm_checked(model, "qsm_get_num_parts_item");
  return m ? m->info->part_count : 0;
}

int qsm_part_find(const qsm_info_t* info, const char* name) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_part_find");
  if (!rec || !name) return -1;
  for (int i = 0; i < rec->part_count; ++i)
    if (std::strcmp(rec->part_table[i].name, name) == 0) return i;
  return -1;
}

bool qsm_part_get_visible(const qsm_t* model, int part) {
  qsm_t* m = qsm_checked(model, "qsm_part_get_visible");
  return m && part_ok(m, part, "qsm_part_get_visible") && m->visible[part];
}

void qsm_part_set_visible(qsm_t* model, int part, bool visible) {
  qsm_t* m = qsm_checked(model, "qsm_part_set_visible");
  if (m && part_ok(m, part, "qsm_part_set_visible")) m->visible[part] = visible ? 1 : 0;
}

bool qsm_get_part_bsphere(const qsm_t* model, int part, vec_t* centre, float* radius) {
  qsm_t* m = qsm_checked(model, "qsm_get_part_bsphere");
  if (!m || !part_ok(m, part, "qsm_get_part_bsphere") || !centre || !radius) return false;
  *centre = m->info->part_table[part].centre;
  *radius = m->info->part_table[part].radius;
  return true;
}

const char* qsm_get_model_file(const qsm_info_t* info) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_get_model_file");
  return rec ? rec->file : nullptr;
}

int qsm_bone_find_global(const qsm_info_t* info, const char* name) {
  qsm_info_rec* rec = qsm_info_checked(info, "qsm_bone_find_global");
  if (!rec || !name) return -1;
  for (int i = 0; i < rec->bone_count; ++i)
    if (std::strcmp(rec->bone_table[i].name, name) == 0) return i;
  return -1;
}

bool qsm_bone_set_ext_pos(qsm_t* model, const vec_t* offset, int bone) {
  qsm_t* m = qsm_checked(model, "qsm_bone_set_ext_pos");
  if (!m || !offset || !bone_ok(m, bone, "qsm_bone_set_ext_pos")) return false;
  if (!std::isfinite(offset->x) || !std::isfinite(offset->y) || !std::isfinite(offset->z)) {
    log(channel::error, "qsm: qsm_bone_set_ext_pos: offset is not finite");
    return false;
  }
  m->ext_pos[bone] = *offset;
  m->bones_dirty = true;
  return true;
}

bool qsm_bone_set_ext_rot(qsm_t* model, const quat_t* rotation, int bone) {
  qsm_t* m = qsm_checked(model, "qsm_bone_set_ext_rot");
  if (!m || !rotation || !bone_ok(m, bone, "qsm_bone_set_ext_rot")) return false;
  quat_t q = *rotation;
  float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (!std::isfinite(len2) || len2 < 1e-12f) {
    log(channel::error, "qsm: qsm_bone_set_ext_rot: rotation is not a usable quaternion");
    return false;
  }
  q.normalize();
  m->ext_rot[bone] = q;
  m->bones_dirty = true;
  return true;
}

}  // extern "C"
