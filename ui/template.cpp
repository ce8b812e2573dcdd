// Template files, key expansion and the shared parts of the look protocol.
#include "ui/template.h"

#include <cstdio>
#include <cstring>

#include "engine/log.h"
#include "frame/frame.h"

namespace {
// Loads a definition file's "template" objects as a numbered list, expands their keys into markup
// and writes the results into widget properties. A user count in ui_look_source_t loads the file
// for the first user and releases it after the last. Every expansion shares one static buffer, so
// a result lasts until the next call to expand. ui_look_write therefore passes it straight to the
// property editor, while the size helpers read the look directly and leave the buffer alone.
constexpr eng::log_t logger{"ui_template_t"};

// The module's expansion buffers: one result for the whole module, and the buffer a pass builds
// its result in.
char expansion[ui_expansion_size];
// Needed because replace_mark still reads the rest of the old text while it writes the new one,
// which may be longer.
char expansion_pass[ui_expansion_size];

// Holds just the terminating null name, so looks() has a list to return before a load and after a
// release.
const evalue_enum_t no_looks[] = {{nullptr, nullptr}};

// 63 characters, a terminator and two number bytes make 66 bytes per look.
constexpr size_t name_slot = ui_template_name_max + 1 + 2;

// Copies at most `size` - 1 characters of text to out, appending at *length.
void append_cut(char* out, size_t size, size_t& length, const char* text, size_t n) {
  // Once full, later pieces are dropped whole; the text stays terminated at length.
  if (length + 1 >= size) return;
  const size_t room = size - 1 - length;
  if (n > room) n = room;
  std::memcpy(out + length, text, n);
  length += n;
  out[length] = '\0';
}

// Replaces every `mark` in `expansion` by `part`.
void replace_mark(const char* mark, const char* part, size_t part_length) {
  const size_t mark_length = std::strlen(mark);
  size_t length = 0;
  expansion_pass[0] = '\0';
  const char* p = expansion;
  while (const char* hit = std::strstr(p, mark)) {
    append_cut(expansion_pass, sizeof expansion_pass, length, p, static_cast<size_t>(hit - p));
    append_cut(expansion_pass, sizeof expansion_pass, length, part, part_length);
    p = hit + mark_length;
  }
  // The tail after the last mark; with no mark found this is the whole text, copied unchanged.
  append_cut(expansion_pass, sizeof expansion_pass, length, p, std::strlen(p));
  std::memcpy(expansion, expansion_pass, length + 1);
}

}  // namespace

bool ui_template_t::load(const char* path) {
  release();
  item = path ? eng::mm_precache(path) : nullptr;
  pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  int count = 0;
  // find is asked for look 0, 1, 2 and so on until it answers null, which gives the count.
  if (pool)
    while (pool->find("template", count)) ++count;
  // One entry more than the looks, for the null name that ends the list.
  enumeration = static_cast<evalue_enum_t*>(
      eng::mem_sys_alloc(sizeof(evalue_enum_t) * static_cast<size_t>(count + 1)));
  names = count > 0 ? static_cast<char*>(eng::mem_sys_alloc(name_slot * static_cast<size_t>(count)))
                    : nullptr;
  // Without memory the pool stays loaded, so expand still works; only the choice list is empty.
  if (!enumeration || (count > 0 && !names)) {
    logger.error("no memory for the %d looks of %s", count, path ? path : "(none)");
    eng::mem_sys_free(names);
    names = nullptr;
    if (enumeration) enumeration[0] = {nullptr, nullptr};
    return pool != nullptr;
  }
  for (int j = 0; j < count; ++j) {
    char* slot = names + name_slot * static_cast<size_t>(j);
    std::snprintf(slot, ui_template_name_max + 1, "%s",
                  pool->find("template", j)->get_value("name"));
    // The look's number as a little-endian 16-bit word: the bytes j and 0 for the first 256.
    auto* value = reinterpret_cast<uint8_t*>(slot + ui_template_name_max + 1);
    // Look 300 is stored as 44, 1, since 300 = 1 x 256 + 44.
    value[0] = static_cast<uint8_t>(j & 0xFF);
    value[1] = static_cast<uint8_t>((j >> 8) & 0xFF);
    enumeration[j] = {slot, value};
  }
  enumeration[count] = {nullptr, nullptr};
  return pool != nullptr;
}

void ui_template_t::release() {
  // The acquired pool is given back before the reference from mm_precache is dropped.
  if (pool && item) citem_release(item);
  pool = nullptr;
  if (item) eng::ci_dec_refs(item);
  item = nullptr;
  eng::mem_sys_free(enumeration);
  enumeration = nullptr;
  eng::mem_sys_free(names);
  names = nullptr;
}

def_obj_t* ui_template_t::look(int n) const {
  return pool && n >= 0 ? pool->find("template", n) : nullptr;
}

const evalue_enum_t* ui_template_t::looks() const { return enumeration ? enumeration : no_looks; }

const char* ui_template_t::expand(int n, const char* key, const char* arguments) {
  const def_obj_t* t = look(n);
  const char* value = t && key ? t->get_dvalue(key) : nullptr;
  if (!value) return nullptr;
  size_t length = 0;
  expansion[0] = '\0';
  append_cut(expansion, sizeof expansion, length, value, std::strlen(value));
  if (!arguments) return expansion;
  const char* part = arguments;
  // "%0 of %1" with "3|7" becomes "3 of %1" after the first pass and "3 of 7" after the second.
  // Empty arguments run no pass, so the marks stay in the text.
  for (int i = 0; *part; ++i) {
    const char* end = std::strchr(part, '|');
    const size_t part_length = end ? static_cast<size_t>(end - part) : std::strlen(part);
    char mark[16];
    std::snprintf(mark, sizeof mark, "%%%d", i);
    replace_mark(mark, part, part_length);
    if (!end) break;
    part = end + 1;
  }
  return expansion;
}

void ui_look_source_t::add_user() {
  // The count rises even when the load fails, so later users do not retry the file.
  if (users++ == 0) instance.load(path);
}

void ui_look_source_t::drop_user() {
  // The check for users above 0 keeps a drop that arrives after forget from making the count
  // negative.
  if (users > 0 && --users == 0) instance.release();
}

void ui_look_source_t::forget() {
  // Cleared before release, which then skips both cache calls and frees just the look list and
  // names.
  instance.item = nullptr;
  instance.pool = nullptr;
  instance.release();
  users = 0;
}

void ui_look_write(entity_t* widget, const evalue_def_t& property, ui_template_t& templates, int n,
                   const char* key, const char* arguments, const char* fallback) {
  const char* value = templates.expand(n, key, arguments);
  if (!value) value = fallback;
  if (value) evalue_set_def(widget, property, value);
}

bool ui_look_set_size_flags(ui_view_t* view, const def_obj_t* look) {
  if (!look) return false;
  const bool width = look->get_dvalue("width") != nullptr;
  const bool height = look->get_dvalue("height") != nullptr;
  if (!width && !height) return false;
  // Other flag bits are kept. A look with only "width" ends with ui_size_own_width clear and
  // ui_size_own_height set.
  view->size_flags = (view->size_flags & ~(ui_size_own_width | ui_size_own_height)) |
                     (width ? 0 : ui_size_own_width) | (height ? 0 : ui_size_own_height);
  return true;
}

void ui_look_resize(ui_view_t* view, const def_obj_t* look) {
  if (!look) return;
  // With left at 100 and a "width" of 80, right becomes 180; without the key the edge stays where
  // it is.
  if (look->get_dvalue("width")) view->rect.right = view->rect.left + look->get_real("width");
  if (look->get_dvalue("height")) view->rect.top = view->rect.bottom + look->get_real("height");
}
