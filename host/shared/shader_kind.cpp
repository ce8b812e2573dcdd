// The ".shd" resource kind: a shader item's object is an r_shader_t read from the text form
//   shader { texture = /textures/road.png  normals = 1  width = 256  height = 256 }
// A shader whose file cannot be read is loaded from "/specials/notfound.shd" (with a log line),
// so every precached shader draws; a malformed file gives an empty record.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/def.h"
#include "engine/render.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/engine/mm_map.h"

namespace host {
namespace {

constexpr const char* fallback_path = "/specials/notfound.shd";

bool copy_text(char* out, size_t size, const char* text, const char* what, const char* path) {
  if (std::strlen(text) >= size) {
    log(channel::error, "shader %s: %s is longer than %zu characters", path, what, size - 1);
    return false;
  }
  std::snprintf(out, size, "%s", text);
  return true;
}

// Fills the record from the file; false when the file cannot be read.
bool read_shader(const char* path, r_shader_t& out) {
  def_pool_t* pool = load_def_pool(path, false);
  if (!pool) return false;
  if (def_obj_t* obj = pool->find("shader")) {
    copy_text(out.texture, sizeof out.texture, obj->get_value("texture"), "the texture name", path);
    out.normals = obj->get_int("normals") != 0 ? 1 : 0;
    out.width = obj->get_int("width");
    out.height = obj->get_int("height");
    if (out.width < 0 || out.height < 0) {
      log(channel::error, "shader %s: negative texture size %d x %d", path, out.width, out.height);
      out.width = out.height = 0;
    }
  } else {
    log(channel::error, "shader %s has no shader object", path);
  }
  free_def_pool(pool);
  return true;
}

void* shader_load(c_item_t*, const char* path) {
  auto* shader = new r_shader_t{};
  if (!copy_text(shader->name, sizeof shader->name, path, "the name", path)) shader->name[0] = '\0';
  if (read_shader(path, *shader)) return shader;
  log(channel::warning, "shader %s not found, using %s", path, fallback_path);
  shader->fallback = 1;
  if (!read_shader(fallback_path, *shader))
    log(channel::error, "fallback shader %s not found either; %s has no texture", fallback_path,
        path);
  return shader;
}

void shader_unload(c_item_t*, void* object) { delete static_cast<r_shader_t*>(object); }

}  // namespace

void register_shader_kind() { cache_register_kind({".shd", shader_load, shader_unload}); }

}  // namespace host
