// The dropdown: a group covered by a spawned check button, the "_drop button", that shows the
// chosen item's markup, and that adopts its first child list (entity mark 0x100) as its drop-down
// part. A click on the button opens or closes the list (the window's events go to the dropdown
// while it is open); choosing an item copies it, shows it on the button and closes the list;
// Escape (control bit 0x100) or losing the capture closes it too. Without a child list the
// dropdown is inactive.
//
// Actions to the owner, with the dropdown as source: the list's 18, 19 and 21, 20 for a user's
// choice (select_item chooses quietly: 21 for the former item, no 20), the button's highlight
// actions 0 and 1, and the host's key actions 7 and 8.
//
// The four button formats take the chosen item's markup at their first "%s".
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "ui/list.h"

class ui_dropdown_t : public ui_group_t {
 public:
  ui_dropdown_t();
  ~ui_dropdown_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void destroy(int level) override;
  const level_list_t* get_destroy_list() override;
  void ui_setup() override;
  bool handle_event(ui_event_t* event) override;
  bool action(ui_view_t* source, int type, void* param) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;
  bool public_component(c_item_t* component) override;

  // Empties the button's text and the list.
  virtual void clear();
  // A new drop button (null when it cannot be made): a check "ui.comp.button" showing the formats
  // with an empty text.
  virtual c_item_t* spawn_button();
  // Shows a text on the button: the four formats filled with it.
  virtual void set_button_text(c_item_t* button, const char* text);

  // Selects an item of the list as a user's choice would, without reporting 20; false without a
  // list (or when the list refuses the index).
  bool select_item(uint32_t index);
  // Opens or closes the list, pressing or releasing the button.
  void set_open(bool on);
  // Makes the button (once), adopts or releases the list and places it when managed.
  void update_list();
  // The adopted list, or null.
  ui_list_t* list() const;

  // "fitting", "tooltip", "list_management", "n_zml", "s_zml", "p_zml", "d_zml", then the
  // group's table.
  static const evalue_def_t evd_fitting;
  static const evalue_def_t evd_tooltip;
  static const evalue_def_t evd_list_management;
  static const evalue_def_t evd_n_zml;
  static const evalue_def_t evd_s_zml;
  static const evalue_def_t evd_p_zml;
  static const evalue_def_t evd_d_zml;

  c_item_t* button_item = nullptr;
  uint8_t button_tried = 0;  // the button was made (or its making was tried) once
  c_item_t* list_item = nullptr;
  uint8_t open = 0;
  uint8_t list_update = 0;
  ui_list_item_t chosen_item;  // all four fields, once an item was chosen
  uint8_t chosen = 0;
  uint8_t quiet = 0;  // select_item runs
  bool list_management = false;
  dstring_t n_zml{"%s"}, s_zml{"%s"}, p_zml{"%s"}, d_zml{"%s"};
  uint8_t format_changes = 0;
  uint8_t management_changes = 0;

 private:
  void make_button();
  void adopt_list();
  void place_list();
  void release_capture();
};
