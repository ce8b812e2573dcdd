// Widget templates: the definition files under "/defs/ui/" whose objects named "template" are the
// looks of the template-styled common widgets, numbered in file order from 0. Each look has a
// "name" (its entry in the `look` choice list) and the widget's keys: markup strings that may hold
// the argument marks %0, %1, ... for the widget's texts, and sizes.
//
// The look protocol of a common widget class: the first widget of the class to initialise (level
// 0) loads the class's template file, the last one to be destroyed releases it; applying a look
// expands each markup key with the widget's texts, falling back to the class's built-in markup
// where the look lacks the key, and writes the result through the base property's editor.
#pragma once
#include <cstdint>

#include "engine/def.h"
#include "engine/evalue.h"
#include "engine/ui.h"

// Size of the module's expansion buffer; results are cut at one character less.
constexpr int ui_expansion_size = 8192;
// Characters of a look name kept in the names block.
constexpr int ui_template_name_max = 63;

class ui_template_t {
 public:
  ui_template_t() = default;
  ui_template_t(const ui_template_t&) = delete;
  ui_template_t& operator=(const ui_template_t&) = delete;

  // Reads a template file (releasing what was held). A missing file leaves no pool and an empty
  // look list; answers whether a pool was read.
  bool load(const char* path);
  void release();
  // The value of a key of look n with the argument marks replaced by the '|'-separated parts of
  // `arguments` (part i for every "%i", in order of i, each pass over the result of the last; a
  // separator at the end adds no part, one at the start an empty part 0). Null without a pool, a
  // look n or the key. The answer is the module's one expansion buffer: use or copy it before the
  // next expansion.
  const char* expand(int n, const char* key, const char* arguments);
  // The look list (ends with a null name); never null.
  const evalue_enum_t* looks() const;
  // Look n, or null.
  def_obj_t* look(int n) const;

  c_item_t* item = nullptr;
  def_pool_t* pool = nullptr;
  char* names = nullptr;  // per look: the name (63 characters and a terminator), then its number
  evalue_enum_t* enumeration = nullptr;
};

// The template file of one common widget class and the count of its initialised widgets.
struct ui_look_source_t {
  const char* path;
  ui_template_t instance;
  int users = 0;

  // A widget of the class initialised (the first loads the file) or went (the last releases it).
  void add_user();
  void drop_user();
};

// Size keys of a look (step "sizes" of applying a look): with "width" or "height" present, the
// view's size flag 0x1 is cleared when "width" is present and set otherwise, 0x2 likewise for
// "height"; answers whether either is present.
bool ui_look_set_size_flags(ui_view_t* view, const def_obj_t* look);
// changed(0x1) of a common widget: the look's "width" puts the right edge at left + width, its
// "height" the top at bottom + height.
void ui_look_resize(ui_view_t* view, const def_obj_t* look);
