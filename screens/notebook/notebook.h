// The notebook "ui.handler.menu.notebook": the player's office during a game. Its window ("menu"/
// "notebook", "/ui/notebook/notebook.esc") holds the close button 10 and the tabs 100 to 104; each
// tab shows one page window of group "notebook": routes, trucks, economy, competition and road
// map ("/ui/notebook/<name>.esc"), made together when the notebook window is made.
//
// While the notebook is shown the world is paused and not drawn (and may not be paused or resumed
// by anyone else), the game's sounds are muted, "/music/Notebook Theme.ogg" plays in the menu
// music slot and "esc" is unbound from the game menu. The key that opened it closes it again once
// its release was seen; Escape closes it on release.
//
// notebook_screen_t is the base of the page handlers: the pages share the selected fleet slot
// (kept by the notebook) and fill_fleet_buttons.
//
// Everything runs on the host's one thread.
#pragma once
#include <cstdint>

#include "economy/economy_ctrl.h"
#include "frame/services/screens.h"
#include "screens/menu_handler.h"

constexpr int notebook_pages = 5;
constexpr int notebook_page_routes = 0;
constexpr int notebook_page_economy = 2;
constexpr int notebook_page_roadmap = 4;
constexpr int notebook_close_button = 10;
constexpr int notebook_first_tab = 100;
// The impulse of the notebook key.
constexpr int notebook_impulse = 182;

class ui_menu_notebook_t : public menu_handler_t, public notebook_services_t {
 public:
  // The base's, then the five page windows (the session's, else made); the menu music slot is
  // emptied (a track still playing is stopped).
  void on_wcreate() override;
  // Takes over from the game: see notebook.cpp.
  void on_wshow() override;
  // Gives the game back.
  void on_whide() override;
  // Close button, tabs, the notebook key and Escape. True when a key release closed it and for
  // the armed notebook key going down.
  bool handle(ui_view_t* view, int type, void* param) override;
  virtual const char* get_class_name();

  // Shows page n (0..4) and answers the page shown before (-1 none); the current page answers
  // itself and nothing changes. Outside 0..4: logged, nothing changes, answers the current page.
  int32_t show_page(int32_t page) override;
  void set_dealer(int32_t index) override { dealer = index; }
  void set_selected(int32_t slot) { selected_slot = slot; }
  int32_t get_selected() const { return selected_slot; }

  int32_t dealer = -1;
  int32_t selected_slot = -1;
  c_item_t* pages[notebook_pages] = {};  // held by the session's window list
  int32_t current_page = -1;
  int32_t notebook_key = 0;
  bool key_armed = false;
  bool key_again = false;
};

// The page windows' names and scripts, in tab order.
const char* notebook_page_name(int page);
const char* notebook_page_script(int page);

// The selected fleet slot of the session's notebook; -1 without the notebook or its handler.
int32_t notebook_get_selected();
// Sets it when the notebook and its handler exist.
void notebook_set_selected(int32_t slot);

// The economy of the current session, or null.
economy_ctrl_e* session_economy();

// The base of the five page handlers; not registered.
class notebook_screen_t : public menu_handler_t {
 public:
  // For every fleet slot of the player's company that holds a truck, the truck button
  // first_id + slot of the page window gets the truck's make, accessories and colour. Empty
  // slots and missing buttons are left alone.
  void fill_fleet_buttons(int first_id);
};

// Sets the truck button `id` of a window from truck record t of the economy; false when the
// button or the record is missing.
bool set_truck_button(c_item_t* window, int id, const economy_t& economy, int32_t truck);
