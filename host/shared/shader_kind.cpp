// The ".shd" resource kind: a shader item's object is an r_shader_t read from the text form
//   shader { texture = /textures/road.png  normals = 1  width = 256  height = 256
//            colour = FF5A5A5A  blend = alpha }
// A shader whose file cannot be read is loaded from "/specials/notfound.shd" (with a log line),
// so every precached shader draws; a malformed file gives an empty record. `colour` is eight hex
// digits AARRGGBB; without one (or with a malformed one, logged) the colour is made from the
// shader's name. The renderer reads shaders through the same reader (set_shader_reader).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/def.h"
#include "engine/render.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_capture.h"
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

// Eight hex digits, optionally after "0x".
bool parse_argb(const char* text, uint32_t& out) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint32_t value = 0;
  int digits = 0;
  for (; std::isxdigit(static_cast<unsigned char>(text[digits])); ++digits) {
    if (digits == 8) return false;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits])));
    value = value << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (digits != 8 || text[digits] != '\0') return false;
  out = value;
  return true;
}

// Fills the record from the file; false when the file cannot be read. The colour falls back to
// the one made from `name` (the shader asked for, also when its file is the fallback's).
bool read_shader(const char* path, const char* name, r_shader_t& out) {
  out.colour = shader_hash_colour(name);
  def_pool_t* pool = load_def_pool(path, false);
  if (!pool) return false;
  if (def_obj_t* obj = pool->find("shader")) {
    copy_text(out.texture, sizeof out.texture, obj->get_value("texture"), "the texture name", path);
    if (const char* colour = obj->get_dvalue("colour"); colour && !parse_argb(colour, out.colour))
      log(channel::error, "shader %s: colour \"%s\" is not AARRGGBB; using its name's colour", path,
          colour);
    out.normals = obj->get_int("normals") != 0 ? 1 : 0;
    if (const char* blend = obj->get_dvalue("blend")) {
      if (std::strcmp(blend, "light") == 0)
        out.blend = r_shader_blend_light;
      else if (std::strcmp(blend, "alpha") != 0)
        log(channel::error, "shader %s: blend \"%s\" is neither alpha nor light; using alpha", path,
            blend);
    }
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

// The record of a shader file, or of the fallback when the file cannot be read.
bool load_record(const char* path, r_shader_t& shader) {
  if (!copy_text(shader.name, sizeof shader.name, path, "the name", path)) shader.name[0] = '\0';
  if (read_shader(path, path, shader)) return true;
  log(channel::warning, "shader %s not found, using %s", path, fallback_path);
  shader.fallback = 1;
  if (!read_shader(fallback_path, path, shader))
    log(channel::error, "fallback shader %s not found either; %s has no texture", fallback_path,
        path);
  return true;
}

void* shader_load(c_item_t*, const char* path) {
  auto* shader = new r_shader_t{};
  load_record(path, *shader);
  return shader;
}

void shader_unload(c_item_t*, void* object) { delete static_cast<r_shader_t*>(object); }

}  // namespace

void register_shader_kind() {
  cache_register_kind({".shd", shader_load, shader_unload});
  set_shader_reader(load_record);
}

}  // namespace host
