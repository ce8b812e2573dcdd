// The options frame.
#include "screens/options/options_frame.h"

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "ui/ui.h"

namespace {

constexpr int first_tab = 3000;

struct page_entry_t {
  const char* name;
  const char* script;
};
constexpr page_entry_t page_windows[options_page_count] = {
    {"options1", "/ui/options/moptions1.esc"},
    {"options2", "/ui/options/moptions2.esc"},
    {"options3", "/ui/options/moptions3.esc"},
};

}  // namespace

c_item_t* options_frame_window() {
  return session_window("optionsmenu", "optionsbase", 0, "/ui/options/moptionsbase.esc");
}

const char* ui_menu_optionsbase_t::get_class_name() { return "ui.handler.menu.optionsbase"; }

void ui_menu_optionsbase_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  for (int i = 0; i < options_page_count; ++i)
    pages[i] = session_window("menu", page_windows[i].name, 0, page_windows[i].script);
  current_page = -1;
}

void ui_menu_optionsbase_t::on_wshow() {
  menu_handler_t::on_wshow();
  current_page = -1;
  // The graphics page opens through its tab, without the click sound.
  mute_click = true;
  with_window_view(window, first_tab, [](ui_view_t& view) {
    if (auto* tab = dynamic_cast<ui_button_t*>(&view)) tab->click();
  });
  mute_click = false;
}

void ui_menu_optionsbase_t::on_whide() {
  ui_handler_t::on_whide();
  eng::process_store_cfg("/config.cfg");
}

// A tab of a page with no page shown shows that page itself (the shown page's handler exists
// only while one is shown), whichever tab it is.
void ui_menu_optionsbase_t::show_page(int32_t index) {
  if (index < 0 || index >= options_page_count) return;
  c_item_t* page = pages[index];
  if (page && !ui_wvisible(page)) {
    c_item_t* shown = current_page >= 0 ? pages[current_page] : nullptr;
    menu_handler_t* shown_handler = shown && ui_wvisible(shown) ? menu_handler_of(shown) : nullptr;
    if (shown_handler) {
      shown_handler->switch_to(page, 0);
    } else {
      if (shown && ui_wvisible(shown)) ui_whide(shown);  // a page without a menu handler
      ui_wshow(page, 0);
      if (menu_handler_t* own = menu_handler_of(page)) own->switch_to(page, 0);
    }
  }
  current_page = index;
}

bool ui_menu_optionsbase_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_click || !view) return false;
  const int index = view->id - first_tab;
  if (index < 0 || index >= options_page_count) return false;
  show_page(index);
  return true;
}
