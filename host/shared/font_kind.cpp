// The ".font" resource kind: a font item's object is a zml_font_t read from the text form
//   font { height = 16  advance = 8  line0 = 16  line1 = 2  style = bold }
// (style regular or bold; regular when absent).
// (screen pixels). A file that cannot be read fails to load; a file without a sound font object
// gives a record of built-in metrics with a log line, so that markup always has a font.
#include <strings.h>

#include <cmath>

#include "engine/def.h"
#include "engine/zml.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/engine/mm_map.h"

namespace host {
namespace {

constexpr zml_font_t builtin = {zml_font_kind, 16.0f, 8.0f, 16.0f, 2.0f, zml_face_regular};

// A metric from the object: positive and finite, else the built-in value (logged).
float metric(const def_obj_t& obj, const char* key, float fallback, bool& bad) {
  const char* text = obj.get_dvalue(key);
  const float v = text ? obj.get_real(key) : -1.0f;
  if (!text || !std::isfinite(v) || v < 0.0f || (v == 0.0f && key[0] != 'l')) {
    bad = true;
    return fallback;
  }
  return v;
}

void* font_load(c_item_t*, const char* path) {
  def_pool_t* pool = load_def_pool(path, false);
  if (!pool) return nullptr;
  auto* font = new zml_font_t(builtin);
  if (const def_obj_t* obj = pool->find("font")) {
    bool bad = false;
    font->height = metric(*obj, "height", builtin.height, bad);
    font->advance = metric(*obj, "advance", builtin.advance, bad);
    font->line0 = metric(*obj, "line0", builtin.line0, bad);
    font->line1 = metric(*obj, "line1", builtin.line1, bad);
    if (const char* style = obj->get_dvalue("style")) {
      if (strcasecmp(style, "bold") == 0)
        font->face = zml_face_bold;
      else if (strcasecmp(style, "regular") != 0)
        log(channel::error, "font %s: style %s is neither regular nor bold; regular stands in",
            path, style);
    }
    if (bad)
      log(channel::error,
          "font %s: height, advance, line0 and line1 must be numbers >= 0 "
          "(height and advance > 0); built-in values stand in",
          path);
  } else {
    log(channel::error, "font %s has no font object; built-in metrics stand in", path);
  }
  free_def_pool(pool);
  return font;
}

void font_unload(c_item_t*, void* object) { delete static_cast<zml_font_t*>(object); }

}  // namespace

void register_font_kind() { cache_register_kind({".font", font_load, font_unload}); }

}  // namespace host
