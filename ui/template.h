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
#include <initializer_list>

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
  // As a fresh load of the module has it: no users and no file, without touching the cache items
  // of an engine that started over (the memory of the look list is given back).
  void forget();
};

// A widget's place among its class's users: joining at init level 0 and leaving at destroy level 0
// count once each, however often the levels run.
class ui_look_member_t {
 public:
  void join(ui_look_source_t& source) {
    if (!joined_) source.add_user();
    joined_ = true;
  }
  void leave(ui_look_source_t& source) {
    if (joined_) source.drop_user();
    joined_ = false;
  }

 private:
  bool joined_ = false;
};

// Writes one key of look n into a property of the widget through the property's editor: the key
// expanded with `arguments`, or `fallback` as it stands when the look lacks the key (or there is
// no template file). Nothing is written when both are null.
void ui_look_write(entity_t* widget, const evalue_def_t& property, ui_template_t& templates, int n,
                   const char* key, const char* arguments, const char* fallback);

// Init and destroy level 0 of the common widgets.
inline constexpr level_list_t ui_level_zero = {0, nullptr};

// The look protocol's part that every common widget class shares, over its base widget class:
// the `look` number with its change byte, and the class's users of its template file, joined at
// init level 0 (after the base's init) and left at destroy level 0 (before the base's destroy).
// `Source` answers the class's template file.
template <typename Base, ui_look_source_t& (*Source)()>
class ui_look_widget_t : public Base {
 public:
  int init(int level) override {
    const int result = Base::init(level);
    if (level == 0) member_.join(Source());
    return result;
  }
  void destroy(int level) override {
    if (level == 0) member_.leave(Source());
    Base::destroy(level);
  }
  const level_list_t* get_init_list() override { return &ui_level_zero; }
  const level_list_t* get_destroy_list() override { return &ui_level_zero; }

  // The looks of the class's file, for the `look` property; the look now chosen, or null.
  static const evalue_enum_t* looks() { return Source().instance.looks(); }
  static ui_look_source_t& source() { return Source(); }
  def_obj_t* current_look() const { return Source().instance.look(look); }
  static ui_template_t& templates() { return Source().instance; }
  // Writes a key of the current look (expanded with `arguments`), or the fallback, into a
  // property of the widget (ui_look_write).
  void write_key(const evalue_def_t& property, const char* key, const char* arguments,
                 const char* fallback) {
    ui_look_write(this, property, Source().instance, look, key, arguments, fallback);
  }

  int32_t look = 0;
  uint8_t look_changes = 0;

 private:
  ui_look_member_t member_;
};

// Clears the bit 0x4 of change bytes; answers whether any of them had it.
inline bool ui_take_changes(std::initializer_list<uint8_t*> bytes) {
  bool any = false;
  for (uint8_t* b : bytes) {
    any = any || (*b & evalue_changed);
    *b &= static_cast<uint8_t>(~evalue_changed);
  }
  return any;
}

// Size keys of a look (step "sizes" of applying a look): with "width" or "height" present, the
// view's size flag 0x1 is cleared when "width" is present and set otherwise, 0x2 likewise for
// "height"; answers whether either is present.
bool ui_look_set_size_flags(ui_view_t* view, const def_obj_t* look);
// changed(0x1) of a common widget: the look's "width" puts the right edge at left + width, its
// "height" the top at bottom + height.
void ui_look_resize(ui_view_t* view, const def_obj_t* look);
