// The notebook window, its page switch and the page base.
#include "screens/notebook/notebook.h"

#include "engine/engine_api.h"
#include "engine/inp.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "screens/comps/truck_views.h"

namespace {
// Runs the in-game notebook window: it makes five page windows at creation, keeps one of them on
// screen, and holds the world paused with menu music while it is open. on_wshow and on_whide are a
// pair: what the first takes from the game (the esc binding, the pause, the sound mode) the second
// gives back. Tab clicks reach show_page through handle, which also runs the small key state that
// decides when a key release closes the window. The free functions let the page handlers find the
// notebook, its selected fleet slot and the session's economy, and answer null or -1 when these do
// not exist.
constexpr eng::log_t logger{"notebook"};

constexpr const char* music_path = "/music/Notebook Theme.ogg";
constexpr uint16_t scan_escape = 1;
constexpr int pointer_tooltip = 100;

struct page_row_t {
  const char* name;
  const char* script;
};
// The row index is the page number, and the tab ids follow it: tab 102 minus notebook_first_tab is
// 2, the economy page. Reordering rows means moving the notebook_page_ constants and the tabs too.
constexpr page_row_t page_rows[notebook_pages] = {
    {"routes", "/ui/notebook/routes.esc"},   {"trucks", "/ui/notebook/trucks.esc"},
    {"economy", "/ui/notebook/economy.esc"}, {"competition", "/ui/notebook/competition.esc"},
    {"roadmap", "/ui/notebook/roadmap.esc"},
};

world_proc_t* session_world() {
  game_bridge_t* bridge = current_bridge();
  return bridge ? bridge->world : nullptr;
}

// The scan code of the first key bound to the impulse; 0 when none is.
int32_t impulse_key(int impulse) {
  inp_impulse_t* record = eng::inp_impulse_get(impulse);
  if (!record) return 0;
  inp_trigger_t* trigger = eng::inp_trigger_impulsealias(record->alias, nullptr, 0);
  return trigger ? eng::inp_trigger_ptr2code(trigger) : 0;
}

// Looked up anew on each call, so no pointer outlives the window. A window with a handler of
// another class also answers null.
ui_menu_notebook_t* notebook_handler() {
  c_item_t* window = find_session_window("menu", "notebook");
  return window ? dynamic_cast<ui_menu_notebook_t*>(ui_whandler(window)) : nullptr;
}

}  // namespace

const char* notebook_page_name(int page) {
  return page >= 0 && page < notebook_pages ? page_rows[page].name : "";
}

const char* notebook_page_script(int page) {
  return page >= 0 && page < notebook_pages ? page_rows[page].script : "";
}

economy_ctrl_e* session_economy() {
  game_bridge_t* bridge = current_bridge();
  if (!bridge || !bridge->economy || !bridge->economy->object) return nullptr;
  return dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
}

const char* ui_menu_notebook_t::get_class_name() { return "ui.handler.menu.notebook"; }

void ui_menu_notebook_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  selected_slot = -1;
  current_page = -1;
  dealer = -1;
  for (int page = 0; page < notebook_pages; ++page) {
    // A page that could not be made stays null in the array, so later uses of pages[] test the
    // entry first.
    pages[page] = session_window("notebook", page_rows[page].name, 0, page_rows[page].script);
    if (!pages[page]) logger.warning("page window %s could not be made", page_rows[page].script);
  }
  // A track still in the slot would never be stopped again.
  menu_music_stop();
  notebook_key = 0;
  key_armed = false;
  key_again = false;
}

void ui_menu_notebook_t::on_wshow() {
  eng::bind_del_command("game_menu");
  menu_sound_mode();
  ui_pshow(0);
  menu_handler_t::on_wshow();
  // Only the first show has no page yet. The click on the first tab comes back through handle,
  // which calls show_page(0); mute_click is set just around this programmed click.
  if (current_page == -1) {
    mute_click = true;
    with_window_view(window, notebook_first_tab, [](ui_view_t& tab) {
      if (auto* button = dynamic_cast<ui_button_t*>(&tab)) button->click();
    });
    mute_click = false;
    // A window without the tab still opens on the first page.
    if (current_page == -1) show_page(notebook_page_routes);
  } else if (pages[current_page]) {
    // on_whide hides the page window but leaves current_page as it was, so the notebook reopens on
    // the page last used.
    ui_wshow(pages[current_page], 0);
  }
  if (world_proc_t* world = session_world()) {
    // Before the start-up hold has ended pausing is not allowed yet; the notebook pauses anyway.
    world->pausing_allowed = 1;
    // A pause already in force is lifted first, so that the one that follows is the notebook's
    // own. pausing_allowed goes back to 0 only after both calls.
    if (world->is_paused()) world->set_paused(false, false);
    world->set_paused(true, true);
    world->pausing_allowed = 0;
  }
  menu_music_play(music_path);
  // Looked up on each show, so a key bound differently since then is picked up. With no binding it
  // is 0, which handle never matches, and Escape or the close button remain.
  notebook_key = impulse_key(notebook_impulse);
  key_armed = false;
  key_again = false;
}

void ui_menu_notebook_t::on_whide() {
  // The pointer window outlives the page, so a tooltip left by the page would stay on screen in
  // the game.
  if (c_item_t* pointer = ui_pget(0)) set_view_property(pointer, pointer_tooltip, "text", " ");
  eng::bind_add_cmd("esc", "game_menu", 1, 0);
  ui_handler_t::on_whide();
  game_sound_mode();
  ui_pshow(-1);
  // A session that closes removes its windows one by one: the page may be gone already.
  if (current_page >= 0 && pages[current_page] && ui_wvisible(pages[current_page]))
    ui_whide(pages[current_page]);
  if (world_proc_t* world = session_world()) {
    // Set before set_paused and left at 1, so that the game can pause and resume by itself again.
    world->pausing_allowed = 1;
    world->set_paused(false, false);
  }
  if (economy_ctrl_e* economy = session_economy()) economy->add_money(0, true);
  dealer = -1;
  menu_music_stop();
}

int32_t ui_menu_notebook_t::show_page(int32_t page) {
  if (page < 0 || page >= notebook_pages) {
    logger.warning("no page %d", page);
    return current_page;
  }
  if (page == current_page) return page;
  const int32_t previous = current_page;
  // The old page is hidden before the new one is shown, so two pages never overlap. current_page
  // is already the new page when the tab is pressed below; should that press report a click,
  // show_page returns early.
  if (previous >= 0 && pages[previous]) ui_whide(pages[previous]);
  current_page = page;
  if (pages[page]) ui_wshow(pages[page], 0);
  // The page's tab lights whoever turned the page (a dealer's station opens the trucks page).
  with_window_view(window, notebook_first_tab + page, [](ui_view_t& view) {
    if (auto* tab = dynamic_cast<ui_button_t*>(&view)) tab->set_pressed(1);
  });
  return previous;
}

// The notebook key needs two releases. The first, from the press that opened the window, only sets
// key_armed; the next press sets key_again and is taken; its release then closes the window.
// Without the first step, the release of the opening press would close the notebook at once.
bool ui_menu_notebook_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click && view) {
    if (view->id == notebook_close_button) {
      if (window) ui_whide(window);
    } else if (view->id >= notebook_first_tab && view->id < notebook_first_tab + notebook_pages) {
      show_page(view->id - notebook_first_tab);
    }
    return false;
  }
  if ((type != ui_action_key_down && type != ui_action_key_up) || !param) return false;
  // param is read as a key parameter only after the type check above; other actions carry other
  // structures.
  const uint16_t scan = static_cast<const ui_key_param_t*>(param)->scan;
  if (type == ui_action_key_down) {
    // Taken once armed: the press that closes the notebook must not hold the notebook impulse,
    // whose key-up the notebook takes as well (a held impulse would open it again at once).
    if (notebook_key == 0 || scan != notebook_key || !key_armed) return false;
    key_again = true;
    return true;
  }
  if (scan == scan_escape) {
    if (window) ui_whide(window);
    return true;
  }
  if (notebook_key != 0 && scan == notebook_key) {
    if (key_armed && key_again) {
      if (window) ui_whide(window);
      return true;
    }
    key_armed = true;
  }
  // The arming release is not taken, so the impulse that opened the notebook still sees its key go
  // up.
  return false;
}

int32_t notebook_get_selected() {
  ui_menu_notebook_t* notebook = notebook_handler();
  return notebook ? notebook->get_selected() : -1;
}

void notebook_set_selected(int32_t slot) {
  if (ui_menu_notebook_t* notebook = notebook_handler()) notebook->set_selected(slot);
}

bool set_truck_button(c_item_t* window, int id, const economy_t& economy, int32_t truck) {
  // A slot can hold -1 or a stale index, so the record is checked before the reference is formed.
  if (!economy.trucks.valid(truck)) return false;
  const truck_record_t& record = economy.trucks[truck];
  return with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* button = dynamic_cast<ui_truckbutton_t*>(&view)) {
      button->set_truck(record.make, record.accessories);
      button->set_color(static_cast<uint32_t>(record.color));
    }
  });
}

void notebook_screen_t::fill_fleet_buttons(int first_id) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  const company_t& player = economy->companies[0];
  for (int slot = 0; slot < fleet_slots; ++slot)
    if (player.fleet[slot] != -1)
      set_truck_button(window, first_id + slot, *economy, player.fleet[slot]);
}
