// The list: a group that keeps a table of items in four parallel arrays (markup, active flag,
// second text, data word), shows as many as fit as rows of radio buttons (one or several
// columns), keeps one selected item, sorts, and reports row actions to its owner:
//   18 / 19  a row gained / lost the highlight
//   21       the selected item is being deselected (before a new selection, or select_item(-1))
//   20       a row was clicked; its item is now selected
//   22       a row was activated (double click)
// each with a ui_list_action_t of the item. Rows are "_list item" buttons in the "_list group"
// child group; the row that shows item i has the view id 100000 + i. A child slider (flag 0x10)
// is adopted as the scroll bar: its value is the first shown line.
//
// The item arrays are properties, written through their editors so that the change flags are
// set (the data word is stored directly); only the rows that fit exist as views.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ui.h"

// Presence bits of ui_list_item_t.
constexpr uint8_t ui_item_zml = 0x1;
constexpr uint8_t ui_item_active = 0x2;
constexpr uint8_t ui_item_text = 0x4;
constexpr uint8_t ui_item_data = 0x8;

// One item as callers insert, read and write it; only the fields marked present are meant.
struct ui_list_item_t {
  dstring_t zml;
  dstring_t text;
  uint32_t data = 0;
  bool active = true;
  uint8_t present = 0;
};

// The parameter of the list's actions 18 to 22.
struct ui_list_action_t {
  const char* zml;
  const char* text;
  uint32_t data;
  uint32_t index;
};

// The key of ui_list_t::find_item: kind is one presence bit (with several, the first of zml,
// active, text, data decides); texts match when equal, or with prefix when the item's text begins
// with the key (case counts).
struct ui_list_find_key_t {
  union {
    const char* text;
    bool active;
    uint32_t data;
  } value{};
  uint8_t prefix = 0;
  uint8_t kind = 0;
};

class ui_list_t;
// A sort order: negative, 0 or positive for items a and b.
using ui_list_compare_fn = int (*)(ui_list_t* list, uint32_t a, uint32_t b);
// The default order: the items' markup without regard to letter case, ascending.
int ui_list_compare_zml(ui_list_t* list, uint32_t a, uint32_t b);

class ui_list_t : public ui_group_t {
 public:
  ui_list_t();
  ~ui_list_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void destroy(int level) override;
  const level_list_t* get_destroy_list() override;
  void ui_setup() override;
  bool action(ui_view_t* source, int type, void* param) override;
  void changed(uint32_t flags) override;
  bool public_component(c_item_t* component) override;

  // A new row view (null when it cannot be made): a "ui.comp.button" with the row formats
  // filled with an empty text.
  virtual c_item_t* spawn_row();
  // Writes the four row formats, filled with the text, into the row's markups.
  virtual void set_row_text(c_item_t* row, const char* text);

  // Inserts at the index clamped to the count; answers the index used (the selection index is
  // kept as it is), or -1 (logged) when there is no memory.
  uint32_t insert_item(const ui_list_item_t& item, uint32_t index);
  // Inserts after the index when it is below the count (unsigned: -1 appends), else at the end.
  uint32_t insert_after(const ui_list_item_t& item, uint32_t index);
  bool remove_item(uint32_t index);
  void clear();
  // -1 clears the selection (sending 21 for the old one); with notify the row is clicked (21 and
  // 20 follow), without it the item is only selected.
  bool select_item(uint32_t index, bool notify);
  bool get_item(uint32_t index, ui_list_item_t& item) const;
  bool set_item(uint32_t index, const ui_list_item_t& item);
  int32_t find_item(const ui_list_find_key_t& key, uint32_t start) const;
  void sort(ui_list_compare_fn compare);

  // Builds and refreshes the rows; with reposition every shown row is placed again.
  void layout(bool reposition);
  // Makes the index shown: its line first, or the last page full. False when out of range.
  bool scroll_to(uint32_t index);
  // The mouse wheel (action 16) over the list: scrolls a line a notch; false when all items show.
  bool scroll_by_wheel(const ui_pointer_param_t& wheel);
  // Adopts and places the scroll-bar slider.
  void update_slider();

  uint32_t count() const { return item_zml.count; }

  // "fitting", "multi_column", "slider_management", "item_height", "item_width", "item_gap",
  // "n_zml", "s_zml", "p_zml", "d_zml", "item_zml", "item_active", "item_text", "item_data",
  // "items", then the group's table.
  static const evalue_def_t evd_fitting;
  static const evalue_def_t evd_multi_column;
  static const evalue_def_t evd_slider_management;
  static const evalue_def_t evd_item_height;
  static const evalue_def_t evd_item_width;
  static const evalue_def_t evd_item_gap;
  static const evalue_def_t evd_n_zml;
  static const evalue_def_t evd_s_zml;
  static const evalue_def_t evd_p_zml;
  static const evalue_def_t evd_d_zml;
  static const evalue_def_t evd_item_zml;
  static const evalue_def_t evd_item_active;
  static const evalue_def_t evd_item_text;
  static const evalue_def_t evd_item_data;
  static const evalue_def_t evd_items;

  uint32_t rows = 0;
  uint32_t columns = 1;
  vptrlist_t row_list;  // the row views' items, in placement order
  int32_t top = -1;
  int32_t last_count = -1;  // the item count at the last layout
  int32_t selected = -1;
  c_item_t* group_item = nullptr;   // "_list group"
  c_item_t* slider_item = nullptr;  // the adopted slider
  uint8_t slider_update = 0;
  evalue_array_t<char*> item_zml;
  evalue_array_t<bool> item_active;
  evalue_array_t<char*> item_text;
  evalue_array_t<uint32_t> item_data;
  bool multi_column = false;
  bool slider_management = false;
  float item_height = 32.0f;
  float item_width = 32.0f;
  float item_gap = 0.0f;
  dstring_t n_zml{"%s"}, s_zml{"%s"}, p_zml{"%s"}, d_zml{"%s"};
  uint8_t slider_changes = 0;  // slider_management
  uint8_t size_changes = 0;    // multi_column and the three sizes
  uint8_t item_changes = 0;    // the row formats, item_zml and item_active

 private:
  ui_list_action_t action_record(uint32_t index) const;
  // Sends a list action about an item to the owner.
  bool report(int type, uint32_t index);
  bool is_row(const ui_view_t* view) const;
  void place_row(ui_view_t* row, uint32_t n) const;
  bool make_group();
  void add_row();
  void range_slider();
  uint32_t fitting_rows() const;
  uint32_t fitting_columns() const;
};

// Fills a format with a text: the first "%s" takes the text, "%%" gives "%", every other
// character (other conversions included) is copied as it stands. ui_format_row cuts the result
// to fit `size` with its terminator.
std::string ui_format_text(const char* format, const char* text);
// Writes four formats (normal, highlighted, pressed, inactive), each filled with the text and cut
// to `room` bytes, into the n_zml, s_zml, p_zml and d_zml of the button in the item: directly, or
// through the button's property editors (so that it renders them again).
void ui_fill_button_markups(c_item_t* button_item, const dstring_t* const formats[4],
                            const char* text, size_t room, bool through_editors);
void ui_format_row(const char* format, const char* text, char* out, size_t size);
