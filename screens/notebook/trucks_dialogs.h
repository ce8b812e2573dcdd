// The two dialogs of the trucks page (screens/notebook/trucks_page.h):
//   - "ui.handler.dialog.driver" ("dialog"/"driver", "/ui/dialog/driver.esc"): the drivers that
//     can be hired (mode 0) or swapped with the selected truck's driver (mode 1) in list 10, with
//     confirm (20) and cancel (21); Enter confirms, Escape cancels;
//   - "ui.handler.dialog.color" ("dialog"/"color", "/ui/dialog/color.esc"): the colour picker
//     (10) with OK (20) and Cancel (21); each pick shows on the page's preview and fleet button,
//     OK or Enter stores it, Cancel or Escape shows the stored look again.
// Both work on the session's trucks page and change nothing without it.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

class ui_list_t;
class ui_screen_trucks_t;

// The trucks page of the current session's notebook, or null.
ui_screen_trucks_t* trucks_page_handler();

// The picker keeps red in the lowest byte, as the vertex colours of draw records; truck paint is
// drawn as the car colour table gives it, 0xAARRGGBB. Swapping red and blue turns either into the
// other, so that the colour picked is the colour the truck shows.
uint32_t trucks_paint_of_picker(uint32_t colour);

class ui_dialog_driver_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  // The base's, then the list.
  void on_wshow() override;
  virtual const char* get_class_name();

  // Mode (0 hire, 1 swap), the driver the list leaves out (-1 none) and the confirm caption.
  void set_mode(int32_t new_mode, int32_t driver);
  // Hires or swaps the selected driver on the trucks page; nothing without a selected active item.
  void confirm();
  void fill_driver_list();
  // Sort order of list 10: the items' texts without regard to case.
  static int compare_driver_names(ui_list_t* list, uint32_t a, uint32_t b);

  int32_t mode = 0;
  int32_t current_driver = -1;
};

class ui_dialog_color_t : public menu_handler_t {
 public:
  // The base's, then a colour the player picked goes to the page's preview.
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  // The base's, then the picker takes the page's colour.
  void on_wshow() override;
  virtual const char* get_class_name();

  void apply();
  void cancel();

  // 1: works on the trucks page; any other value leaves every truck alone.
  int32_t target = 1;
};
