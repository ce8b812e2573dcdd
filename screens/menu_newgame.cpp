// The new-game menu.
#include "screens/menu_newgame.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/world_proc.h"
#include "screens/def_folder.h"
#include "screens/menu_load.h"
#include "screens/menu_main.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"ui_menu_newgame_t"};

constexpr int view_name = 100;
constexpr int view_face = 110;
constexpr int view_city = 120;
constexpr int view_colour = 150;
constexpr int view_back = 160;
constexpr int view_start = 170;
constexpr int view_level_0 = 180;
constexpr int view_level_1 = 190;
constexpr int view_level_2 = 200;
constexpr int view_scenario = 300;
constexpr uint16_t scan_escape = 1;
constexpr int name_block = 127;
constexpr int def_path_size = 256;
constexpr int markup_limit = 255;
constexpr const char* default_scenario = "free_mode.def";

// The array reference fixes the target size at compile time, so sizeof is the full 128 bytes;
// longer text is cut to 127 characters plus the terminator, and null is stored as "".
void copy_field(char (&field)[newgame_text_size], const char* text) {
  std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// Runs fn on the list of the window's dropdown `id` (acquired for the call).
template <typename F>
void with_dropdown(c_item_t* window, int id, F&& fn) {
  // When the view is no dropdown or has no list, fn does not run and nothing is reported, so a
  // field that fn would have set keeps its earlier value.
  with_window_view(window, id, [&](ui_view_t& view) {
    auto* dropdown = dynamic_cast<ui_dropdown_t*>(&view);
    ui_list_t* list = dropdown ? dropdown->list() : nullptr;
    if (list) fn(*dropdown, *list);
  });
}

void append_item(ui_list_t& list, const char* markup, const char* text, uint32_t data,
                 uint8_t present) {
  // `present` must name exactly the parts the caller filled in (markup, text, data). Text may be
  // null and is then left out; markup is measured up to 255 characters only.
  ui_list_item_t item;
  item.zml.set(markup, static_cast<int>(strnlen(markup, markup_limit)));
  if (text) item.text.set(text);
  item.data = data;
  item.present = present;
  list.insert_item(item, list.count());
}

// The markup of item `index`.
std::string item_markup(const ui_list_t& list, uint32_t index) {
  ui_list_item_t item;
  // Set before the call, since it tells get_item which part of the item is wanted;
  // scenario_changed asks for the text in the same way.
  item.present = ui_item_zml;
  return list.get_item(index, item) ? item.zml.text() : "";
}

// A random item (nearest integer to sys_rand x (count - 1)), selected; its markup, or "" for an
// empty list.
std::string choose_random(ui_dropdown_t& dropdown, ui_list_t& list) {
  // Has to come before the arithmetic below, because count() - 1 is no usable index for an empty
  // list.
  if (list.count() == 0) return "";
  // With 5 items the product runs from 0 to 4: a draw of 0.6 gives 2.4, which rounds to item 2.
  // The first and last items own half as wide a range as the inner ones (item 0 needs a draw below
  // 0.125).
  const double r = eng::sys_rand() * static_cast<double>(list.count() - 1);
  auto index = static_cast<uint32_t>(std::lround(r));
  // Keeps the index inside the list even if the draw should exceed 1.
  if (index >= list.count()) index = list.count() - 1;
  dropdown.select_item(index);
  return item_markup(list, index);
}

// Appends an item with the "name" of object "city" of the file, when it has one.
void add_city(ui_list_t& list, const char* path) {
  // A file without a "city" object adds no row. The item carries markup only, and that markup is
  // what later becomes headq.
  with_def_object(path, "city", [&](const def_obj_t& city) {
    append_item(list, city.get_value("name"), nullptr, 0, ui_item_zml);
  });
}

// The definition files of a folder, by file name.
void for_each_def_file(const char* folder,
                       const std::function<void(const char*, const char*)>& fn) {
  scan_folder(folder, name_block, [&](const char* entry) {
    char path[def_path_size];
    // snprintf returns the length the whole path would need, so a path that was cut short is
    // recognised and skipped instead of being opened under a wrong name. Entries that are not
    // regular files are skipped too.
    const int length = std::snprintf(path, sizeof path, "%s/%s", folder, entry);
    if (length < 0 || length >= static_cast<int>(sizeof path) || !is_regular_file(path)) return;
    fn(entry, path);
  });
}

}  // namespace

bool is_plain_city_name(const char* name) {
  // The ".." test is needed because single dots are allowed below: "a.b" passes, "a..b" does not.
  if (!name || !*name || std::strstr(name, "..")) return false;
  for (const char* c = name; *c; ++c) {
    // isalnum is undefined for negative values, which a plain char above 127 can be.
    const auto ch = static_cast<unsigned char>(*c);
    // isalnum follows the locale, so the limit of 128 keeps accented letters out whatever the
    // locale is. A slash fails here as well, which keeps the name within its folder.
    if (!(std::isalnum(ch) && ch < 128) && ch != '_' && ch != '-' && ch != '.') return false;
  }
  return true;
}

const char* ui_menu_newgame_t::get_class_name() { return "ui.handler.menu.newgame"; }

void ui_menu_newgame_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  // These values stand until the first show, when fill_page replaces them; they remain where the
  // matching dropdown cannot be found.
  copy_field(face_img, "face01.shd");
  headq[0] = 0;
  scenario[0] = 0;
  comp_color = 0;
}

void ui_menu_newgame_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_page();
}

void ui_menu_newgame_t::on_whide() {
  // The flag separates moving to another menu from leaving the menus. Starting a game hides the
  // window without setting it here, so that path also drops the background and resumes the world.
  if (!switching) {
    game_sound_mode();
    hide_menu_background();
    game_bridge_t* bridge = current_bridge();
    if (bridge && bridge->world) bridge->world->set_paused(false, false);
  }
  // Names ui_handler_t directly, so any hide work of menu_handler_t is passed over.
  ui_handler_t::on_whide();
}

bool ui_menu_newgame_t::handle(ui_view_t* view, int type, void* param) {
  // The base sees every event first and its answer is ignored; the result returned to the caller
  // is decided below.
  menu_handler_t::handle(view, type, param);
  // An event without a view gets id 0, which matches none of the cases.
  const int id = view ? view->id : 0;
  if (type == ui_action_click) {
    switch (id) {
      case view_back:
        go_back();
        return true;
      case view_start: {
        const char* name = "";
        with_window_view(window, view_name, [&](ui_view_t& v) {
          if (auto* line = dynamic_cast<ui_inputline_t*>(&v); line && line->text) name = line->text;
        });
        // A refused name leaves the menu open under the message box, with nothing written to the
        // context.
        if (!is_valid_save_name(name)) {
          msgbox_show("@@ui_error@@", "@@ui_wrong_plr_character@@", 2, false);
          return false;
        }
        menu_music_stop();
        // start_game reads the name from this window again, so its views must still exist after
        // the hide.
        if (window) ui_whide(window);
        start_game();
        return true;
      }
      case view_level_0:
      case view_level_1:
      case view_level_2:
        // The ids are 10 apart, so 200 gives (200 - 180) / (190 - 180) = 2. The three ids must
        // stay evenly spaced and in level order.
        level = (id - view_level_0) / (view_level_1 - view_level_0);
        return false;
      default:
        return false;
    }
  }
  if (type == ui_action_key_up) {
    if (param && static_cast<const ui_key_param_t*>(param)->scan == scan_escape) {
      go_back();
      return true;
    }
    return false;
  }
  if (type == ui_action_row_click && param) {
    // Each list keeps its value in a different part of the item: face and city in the markup,
    // colour in the data, scenario in the text, which is its file name.
    const auto* chosen = static_cast<const ui_list_action_t*>(param);
    switch (id) {
      case view_face:
        copy_field(face_img, chosen->zml);
        break;
      case view_city:
        copy_field(headq, chosen->zml);
        break;
      case view_colour:
        comp_color = static_cast<int32_t>(chosen->data);
        break;
      case view_scenario:
        copy_field(scenario, chosen->text);
        // The refill reads the list's selected row rather than the `scenario` field, so the
        // selection must already have moved when this event arrives. It also replaces the chosen
        // city with a new random one.
        scenario_changed();
        break;
      default:
        break;
    }
  }
  return false;
}

void ui_menu_newgame_t::fill_page() {
  // Faces.
  with_dropdown(window, view_face, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    // The page is filled on every show, so without clearing, each list would gain a second set of
    // rows.
    list.clear();
    for_each_def_file("/defs/drivers", [&](const char*, const char* path) {
      with_def_object(path, "driver", [&](const def_obj_t& driver) {
        append_item(list, driver.get_value("imgs"), nullptr, 0, ui_item_zml);
      });
    });
    // Sorting comes before the choice because items are selected by index, and a later sort would
    // move the chosen row.
    list.sort(ui_list_compare_zml);
    copy_field(face_img, choose_random(dropdown, list).c_str());
  });
  // Colours.
  with_dropdown(window, view_colour, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    list.clear();
    for (uint32_t row = 0; row < std::size(company_colours); ++row) {
      char markup[16];
      std::snprintf(markup, sizeof markup, "%x", company_colours[row]);
      // The row number travels as data because the sort below changes positions; it is the colour
      // index that comp_color stores.
      append_item(list, markup, nullptr, row, ui_item_zml | ui_item_data);
    }
    list.sort(ui_list_compare_zml);
    // Rounds to 0 to 5, matching the six colours: a draw of 0.5 gives 2.5, which lround takes to
    // 3. A change in the number of colours needs a change here.
    comp_color = static_cast<int32_t>(std::lround(eng::sys_rand() * 5.0));
    ui_list_find_key_t key;
    key.kind = ui_item_data;
    key.value.data = static_cast<uint32_t>(comp_color);
    // The sorted position differs from the colour index, so the row is looked up by its data.
    const int32_t index = list.find_item(key, 0);
    if (index >= 0) dropdown.select_item(static_cast<uint32_t>(index));
  });
  // Name and level.
  with_window_view(window, view_name, [](ui_view_t& v) {
    if (auto* line = dynamic_cast<ui_inputline_t*>(&v)) line->set_text("Player", false);
  });
  // Set only around the click made by code and cleared right after it, so that the player's own
  // clicks are not affected. The level is stored separately, so it is 1 even when the button is
  // not found.
  mute_click = true;
  level = 1;
  with_window_view(window, view_level_1, [](ui_view_t& v) {
    if (auto* button = dynamic_cast<ui_button_t*>(&v)) button->click();
  });
  mute_click = false;
  // Scenarios.
  with_dropdown(window, view_scenario, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    list.clear();
    for_each_def_file("/defs/scenarios", [&](const char* file, const char* path) {
      with_def_object(path, "scenario", [&](const def_obj_t& s) {
        // The markup shows the scenario's name to the player, while the text keeps the file name
        // needed to open it again.
        append_item(list, s.get_value("name"), file, 0, ui_item_zml | ui_item_text);
      });
    });
    list.sort(ui_list_compare_zml);
    // Stored before the lookup, so the default scenario stays chosen even when its file is not in
    // the list and no row can be selected.
    copy_field(scenario, default_scenario);
    ui_list_find_key_t key;
    key.kind = ui_item_text;
    key.value.text = default_scenario;
    const int32_t index = list.find_item(key, 0);
    if (index >= 0) dropdown.select_item(static_cast<uint32_t>(index));
  });
  // Must follow the selection above, since the cities depend on the selected scenario.
  scenario_changed();
}

void ui_menu_newgame_t::scenario_changed() {
  std::string file;
  with_dropdown(window, view_scenario, [&](ui_dropdown_t&, ui_list_t& list) {
    ui_list_item_t item;
    item.present = ui_item_text;
    // A negative index means no selection; the file name then stays empty and the function returns
    // below, leaving the city list and headq as they were.
    if (list.selected >= 0 && list.get_item(static_cast<uint32_t>(list.selected), item))
      file = item.text.text();
  });
  char path[def_path_size];
  const int length = std::snprintf(path, sizeof path, "/defs/scenarios/%s", file.c_str());
  if (file.empty() || length < 0 || length >= static_cast<int>(sizeof path)) return;
  with_def_object(path, "scenario",
                  [&](const def_obj_t& s) { fill_cities(s.get_dvalue("location")); });
}

void ui_menu_newgame_t::fill_cities(const char* location) {
  with_dropdown(window, view_city, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    list.clear();
    if (location && strcasecmp(location, "any") != 0) {
      std::string names = location;
      size_t start = 0;
      // For "a;b" the pieces start at 0 and 2, and the next start, 4, exceeds the size 3 and ends
      // the loop. "<=" lets a trailing ";" produce one last empty piece, which is skipped.
      while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string city = names.substr(start, end - start);
        start = end + 1;
        if (city.empty()) continue;
        // The name becomes part of a path, so it is checked before the path is built. One bad name
        // is logged and skipped while the others still load.
        if (!is_plain_city_name(city.c_str())) {
          logger.warning("scenario city \"%.64s\" is no plain name, skipped", city.c_str());
          continue;
        }
        char path[def_path_size];
        std::snprintf(path, sizeof path, "/defs/cities/%s.def", city.c_str());
        add_city(list, path);
      }
    } else {
      for_each_def_file("/defs/cities",
                        [&](const char*, const char* path) { add_city(list, path); });
    }
    list.sort(ui_list_compare_zml);
    // An empty list stores "" as the headquarters, so no city of an earlier scenario is kept.
    copy_field(headq, choose_random(dropdown, list).c_str());
  });
}

void ui_menu_newgame_t::start_game() {
  // Without a context the choices are not recorded, but the map command below still runs.
  if (def_obj_t* context = context_def()) {
    std::string player;
    with_window_view(window, view_name, [&](ui_view_t& v) {
      if (auto* line = dynamic_cast<ui_inputline_t*>(&v); line && line->text) player = line->text;
    });
    // Keeps the part before the first "|": "a.shd|b.shd" becomes "a.shd", and markup without a bar
    // is kept whole.
    const std::string face(face_img, strcspn(face_img, "|"));
    context->set_value("player_name", player.c_str());
    context->set_value("face_img_name", face.c_str());
    context->set_value("headq_name", headq);
    // Emptied so that the name of a previously loaded game does not stay in the context of a new
    // one.
    context->set_value("load_game_name", "");
    context->set_int("comp_color", comp_color);
    context->set_int("level", level);
    context->set_value("scenario_def", scenario);
  }
  // Comes last, so the context is complete before the command is executed.
  eng::cmd_execute("map tavenor");
}
