// Render paths and their pools. The host has one path, "vert"; pools are kept in insertion order
// and every insert, remove and queue insert is recorded for tests.
#include <algorithm>

#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/host.h"

struct gfx_path_t {
  // The head the module reads (gfx_path_head_t).
  const char* name;
  int32_t lighting_mode;
  std::vector<gfx_pool_t*> pools;
  // Queue records handed to pools; the host owns them and frees them with the pool.
  std::vector<std::pair<gfx_pool_t*, gfx_queue_t*>> queues;
};

namespace host {
namespace {
gfx_path_t& vert_path() {
  static gfx_path_t path{"vert", 1, {}, {}};
  return path;
}
std::vector<pool_event>& events() {
  static std::vector<pool_event> list;
  return list;
}
std::vector<clear_call>& clear_list() {
  static std::vector<clear_call> list;
  return list;
}
int& clears_kept() {
  static int frames = 0;  // 0: every call
  return frames;
}
std::string pool_name(const gfx_pool_t* pool) { return pool && pool->name ? pool->name : ""; }
}  // namespace

const std::vector<pool_event>& pool_events() { return events(); }
std::vector<std::string> path_pools(const char* path) {
  std::vector<std::string> names;
  if (path && std::string(path) == "vert")
    for (auto* pool : vert_path().pools) names.push_back(pool_name(pool));
  return names;
}
void path_set_lighting_mode(int32_t mode) { vert_path().lighting_mode = mode; }
void pools_reset() {
  vert_path().lighting_mode = 1;
  vert_path().pools.clear();
  vert_path().queues.clear();
  events().clear();
  clear_list().clear();
  clears_kept() = 0;  // a long session's window of frames ends with it
}
const std::vector<clear_call>& clears() { return clear_list(); }
void clears_keep_frames(int frames) { clears_kept() = frames > 0 ? frames : 0; }

}  // namespace host

extern "C" gfx_path_t* gfx_path_get(const char* name) {
  if (name && std::string(name) == "vert") return &host::vert_path();
  host::log(host::channel::warning, "gfx_path_get: no render path %s", name ? name : "(null)");
  return nullptr;
}

extern "C" gfx_path_t* gfx_path_get_current(void) { return &host::vert_path(); }

extern "C" int gfx_path_pool_insert(gfx_path_t* path, gfx_pool_t* pool) {
  if (!path || !pool) return 0;
  path->pools.push_back(pool);
  host::events().push_back({"insert", path->name, host::pool_name(pool)});
  return 1;
}

extern "C" int gfx_path_pool_remove(gfx_path_t* path, gfx_pool_t* pool) {
  if (!path || !pool) return 0;
  auto it = std::find(path->pools.begin(), path->pools.end(), pool);
  if (it == path->pools.end()) return 0;
  path->pools.erase(it);
  auto& queues = host::vert_path().queues;
  for (auto q = queues.begin(); q != queues.end();) {
    if (q->first == pool) {
      mem_sys_free(q->second->words);
      mem_sys_free(q->second);
      q = queues.erase(q);
    } else {
      ++q;
    }
  }
  host::events().push_back({"remove", path->name, host::pool_name(pool)});
  return 1;
}

extern "C" int gfx_pool_queue_insert(gfx_pool_t* pool, gfx_queue_t* queue) {
  if (!pool || !queue) return 0;
  host::vert_path().queues.emplace_back(pool, queue);
  host::events().push_back({"queue", "", host::pool_name(pool)});
  return 1;
}

// Sorting recorded geometry is the recorder's business; with nothing queued there is nothing to
// order, so the sort functions only have to exist and be callable.
extern "C" void gfx_common_hash_sort(gfx_pool_t*) {}
extern "C" void gfx_priority_sort(gfx_pool_t*) {}

// `what` bit 2 clears the depth buffer: in a drawn frame, what follows is drawn over everything
// before it (gfx_capture.h).
extern "C" void gfx_clear(int what, uint32_t colour) {
  host::append_in_window(host::clear_list(), {what, colour, host::gfx_frames().frames_begun},
                         host::clears_kept());
  if (what & 2) host::capture_depth_clear();
}
