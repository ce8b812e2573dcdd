// The game-over dialog and the high-score table.
#include "screens/ingame/gameover.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "engine/containers.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/file_replace.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "screens/ingame/dialog_pause.h"
#include "ui/ui.h"

namespace {
// Ends a game by showing why it ended and how its time ranks among a scenario's best.
// show_high_scores gathers the session's data into a high_score_game_t, update_high_scores turns
// it into sorted rows and keeps the table file up to date, and the rows then fill the list view.
// The table file holds one object per city, with numbered name and time values whose order in the
// file is not the ranking. The dialog's buttons lead on to a new game, a load or quitting.
constexpr eng::log_t logger{"ui_gameover_t"};

constexpr int view_reason = 100;
constexpr int view_title = 110;
constexpr int view_new_game = 200;
constexpr int view_load = 210;
constexpr int view_quit = 220;
constexpr int view_scores = 300;
constexpr uint32_t dialog_show = 0x20000000u;
constexpr float time_limit_without_scenario = 1000.0f;
constexpr int write_mode = 438;    // 0666
constexpr int write_create = 769;  // write, create, truncate

// A def pool held through a cache item for one use.
class held_pool_t {
 public:
  // Takes over the caller's reference to the item, which may be null. The pool stays null when it
  // cannot be acquired, and the destructor then drops only the reference.
  explicit held_pool_t(c_item_t* item) : item_(item) {
    if (item_) pool_ = static_cast<def_pool_t*>(citem_acquire(item_));
  }
  ~held_pool_t() {
    if (!item_) return;
    if (pool_) citem_release(item_);
    eng::ci_dec_refs(item_);
  }
  // A copy would release the pool and drop the reference a second time.
  held_pool_t(const held_pool_t&) = delete;
  held_pool_t& operator=(const held_pool_t&) = delete;
  def_pool_t* pool() const { return pool_; }
  // Tells a file that could not be mapped at all from one that was mapped but gave no pool; only
  // the second case leads to a rebuild.
  bool mapped() const { return item_ != nullptr; }

 private:
  c_item_t* item_ = nullptr;
  def_pool_t* pool_ = nullptr;
};

bool file_exists(const char* path) {
  vfs_stat_t st{};
  return eng::vfs_stat(path, &st) == 0;
}

// Writes the pool to "<path>.tmp", enciphers it and renames it over the path.
bool write_table(const def_pool_t& pool, const std::string& path) {
  // The table is completed under another name first, so a failed write or encipherment leaves the
  // existing table as it was.
  const std::string temporary = path + ".tmp";
  const int file = eng::vfs_open(temporary.c_str(), write_create, write_mode);
  if (file < 0) {
    logger.error("cannot open %s", temporary.c_str());
    return false;
  }
  const int written = pool.write_to(file, nullptr, -1);
  // Closed before cipher_file and the move, which both work on the file by its path.
  eng::vfs_close(file);
  if (written < 0 || !cipher_file(temporary.c_str(), cipher_key_gen())) {
    logger.error("cannot write %s", temporary.c_str());
    eng::vfs_unlink(temporary.c_str());
    return false;
  }
  if (!frame_move_file(temporary.c_str(), path.c_str())) {
    logger.error("cannot open %s [cannot replace it]", path.c_str());
    eng::vfs_unlink(temporary.c_str());
    return false;
  }
  return true;
}

// A new table with one empty object per location of the scenario.
bool create_table(const def_obj_t& scenario, const high_score_game_t& game,
                  const std::string& path) {
  arg_t locations;
  const int count = locations.separate(scenario.get_value("location"), ';', -1, true, false);
  def_pool_t pool(path.c_str());
  for (int i = 0; i < count; ++i) {
    // Objects are named after the city's display name, falling back to the location's own text
    // when there is no lookup or it gives nothing. The key must come out the same as the one
    // update_high_scores makes from headq_name, or the table is not found.
    const std::string city = game.city_name ? game.city_name(locations.get(i)) : std::string();
    pool.add_object(
        pool.new_object(high_score_key(city.empty() ? locations.get(i) : city).c_str()));
  }
  return write_table(pool, path);
}

void fill_defaults(def_obj_t& table, const std::string& key, float time_limit,
                   const std::vector<std::string>& drivers) {
  // Seeded from the city's key, so a city starts from the same sequence whenever its defaults are
  // made again.
  randomizer_t random(v_strhash(key.c_str()));
  // With a time limit of 1000 the base is 1200 and the spread 204, so random numbers from 0 to 1
  // give times from 1200 down to 996.
  const float base = time_limit * 1.2f;
  const float spread = base * 0.17f;
  for (int n = 0; n < high_score_entries; ++n) {
    // Drawn even when there are no drivers, so the times that follow do not depend on whether
    // names were available.
    const float r = random.rand();
    std::string name;
    if (!drivers.empty()) {
      // Rounds to the nearest index: with 5 drivers, 0.6 gives 2.4 and so index 2. The min below
      // keeps the index inside the list.
      const auto pick = static_cast<size_t>(std::lrint(r * static_cast<float>(drivers.size() - 1)));
      name = drivers[std::min(pick, drivers.size() - 1)];
    }
    const float time = base - random.rand() * spread;
    char k[16];
    std::snprintf(k, sizeof k, "name%d", n);
    table.set_value(k, name.c_str());
    char value[32];
    // %g keeps six significant digits, so a time of 1234.567 is stored as 1234.57.
    std::snprintf(value, sizeof value, "%g", static_cast<double>(time));
    std::snprintf(k, sizeof k, "time%d", n);
    table.set_value(k, value);
  }
}

}  // namespace

// Turns "New York" into "new_york". The cast to unsigned char is needed because tolower is
// undefined for negative values other than EOF.
std::string high_score_key(const std::string& city) {
  std::string key = city;
  for (char& c : key)
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The name is appended to two folder paths, so separators, a colon and the dot names are refused
// to keep it a plain file in those folders.
bool high_score_name_valid(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// Compares the plain text of the items as numbers, so 9 sorts before 10. An item that cannot be
// read makes the pair count as equal.
int compare_high_scores(ui_list_t* list, uint32_t a, uint32_t b) {
  ui_list_item_t first, second;
  first.present = second.present = ui_item_text;
  if (!list || !list->get_item(a, first) || !list->get_item(b, second)) return 0;
  const double x = std::atof(first.text.text());
  const double y = std::atof(second.text.text());
  return x > y ? 1 : (x < y ? -1 : 0);
}

// Answers whether this game's time was entered, not whether the table could be read: rows may be
// filled although the result is false. Callers get empty rows when the scenario, the table or the
// city's object is lacking.
bool update_high_scores(const high_score_game_t& game, std::vector<high_score_row_t>& rows) {
  rows.clear();
  if (game.scenario_def.empty()) return false;
  if (!high_score_name_valid(game.scenario_def)) {
    logger.warning("scenario %s is no plain file name: no high scores", game.scenario_def.c_str());
    return false;
  }
  const std::string path = "/highscores/" + game.scenario_def;
  const std::string scenario_path = "/defs/scenarios/" + game.scenario_def;
  held_pool_t scenario_file(eng::mm_precache(scenario_path.c_str()));
  const def_obj_t* scenario =
      scenario_file.pool() ? scenario_file.pool()->find("scenario") : nullptr;
  // An existing table can still be shown without the scenario's definition, using the fallback
  // limit; building a new table needs the definition for its locations.
  const float time_limit =
      scenario ? scenario->get_real("time_limit") : time_limit_without_scenario;

  // Kept behind a pointer so that the mapping can be let go in the middle of the function and made
  // again.
  auto table_file = std::make_unique<held_pool_t>(eng::mm_map(path.c_str(), 16));
  if (!table_file->mapped()) return false;
  // A table that does not decipher or parse reads as no pool or an empty one (a sound table
  // holds an object per location).
  if (!table_file->pool() || table_file->pool()->object_count() == 0) {
    // Releases the hold on the unreadable table before its file is moved aside and a new one is
    // written under the same path.
    table_file.reset();
    if (file_exists(path.c_str())) {
      const std::string bad = path + ".bad";
      logger.error("%s cannot be read: kept as %s", path.c_str(), bad.c_str());
      frame_move_file(path.c_str(), bad.c_str());
    }
    if (!scenario || !create_table(*scenario, game, path)) return false;
    // Mapped again to read the file just written, which also shows that it can be read back before
    // it is used.
    table_file = std::make_unique<held_pool_t>(eng::mm_map(path.c_str(), 16));
    if (!table_file->pool()) return false;
  }
  def_pool_t& pool = *table_file->pool();
  const std::string key = high_score_key(game.headq_name);
  def_obj_t* table = pool.find(key.c_str());
  if (!table) return false;
  // A table without entries gets its defaults (an entry may have an empty name: no drivers).
  if (!table->get_dvalue("time0")) fill_defaults(*table, key, time_limit, game.driver_names);

  for (int n = 0; n < high_score_entries; ++n) {
    char k[16];
    high_score_row_t row;
    // Remembers the number under which the entry is stored, since sorting changes the row's place
    // but not its keys in the file.
    row.slot = n;
    std::snprintf(k, sizeof k, "name%d", n);
    row.name = table->get_value(k);
    std::snprintf(k, sizeof k, "time%d", n);
    row.time = table->get_real(k);
    rows.push_back(row);
  }
  // The shortest time comes first; equal times keep the order of their slots.
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const high_score_row_t& a, const high_score_row_t& b) { return a.time < b.time; });

  bool entered = false;
  // Reason 6 is the cargo delivered on time, the one ending that on_wshow congratulates for; other
  // endings only show the table.
  if (game.reason == 6 && game.enter_time) {
    // Each difficulty step below 2 adds a tenth to the limit, and what is left is subtracted. With
    // a limit of 1000 and 300 left, difficulty 2 gives 700 and difficulty 0 gives 1200 - 300 =
    // 900.
    const float taken =
        time_limit * (1.0f + static_cast<float>(2 - game.difficulty) * 0.1f) - game.time_left;
    // Finds the first row that is not faster, so on a tie the new time ranks ahead of the old one.
    // If all rows are faster, nothing is entered.
    const auto place = std::find_if(rows.begin(), rows.end(),
                                    [taken](const high_score_row_t& r) { return r.time >= taken; });
    if (place != rows.end()) {
      high_score_row_t entry;
      // The slowest row gives up its slot, read here before that row is removed. Only this slot's
      // two values change in the table, and the next sorting finds the right order again.
      entry.slot = rows.back().slot;
      entry.time = taken;
      entry.name = game.company_name;
      entry.new_entry = true;
      rows.pop_back();
      rows.insert(rows.begin() + (place - rows.begin()), entry);
      char k[16], value[32];
      std::snprintf(value, sizeof value, "%g", static_cast<double>(taken));
      std::snprintf(k, sizeof k, "time%d", entry.slot);
      table->set_value(k, value);
      std::snprintf(k, sizeof k, "name%d", entry.slot);
      table->set_value(k, game.company_name.c_str());
      entered = true;
    }
  }
  // Written even without a new entry, because defaults may just have been filled in. A failed
  // write is logged and does not change the answer, so the rows can still be shown.
  write_table(pool, path);
  return entered;
}

// --- the dialog ----------------------------------------------------------------------------------

const char* ui_gameover_t::get_class_name() { return "ui.handler.gameover"; }

void ui_gameover_t::show_high_scores() {
  high_score_game_t game;
  // Without a context the scenario name stays empty, and update_high_scores then answers with no
  // rows.
  if (def_obj_t* context = context_def()) {
    game.scenario_def = context->get_value("scenario_def");
    game.headq_name = context->get_value("headq_name");
  }
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->economy : nullptr;
  auto* economy = item && item->object
                      ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(item->object))
                      : nullptr;
  if (economy) {
    game.reason = economy->game_over_reason;
    game.difficulty = economy->difficulty;
    // The time limit counts down to -1 when it ran out; what is left of it, else none.
    game.time_left = economy->time_limit > 0.0f ? economy->time_limit : 0.0f;
    game.company_name = economy->companies[0].name;
    for (int32_t i = 0; i < economy->drivers.count; ++i) {
      char name[64] = {};
      economy->get_driver_string(economy->drivers[i].name, "name", name, sizeof name);
      game.driver_names.emplace_back(name);
    }
    // The lambda holds the bare economy pointer, which is enough because game lives only as long
    // as this function.
    game.city_name = [economy](const std::string& city) {
      char name[64] = {};
      economy->get_city_string(city.c_str(), "name", name, sizeof name);
      return std::string(name);
    };
  }
  // Once the time has been entered, showing the dialog again must not enter it a second time. The
  // flag is set only on success, so a failed attempt can be repeated.
  game.enter_time = !time_entered;
  std::vector<high_score_row_t> rows;
  if (update_high_scores(game, rows)) time_entered = true;

  c_item_t* component = window_component(window, view_scores);
  ui_view_t* view = component ? acquire_view(component) : nullptr;
  auto* list = dynamic_cast<ui_list_t*>(view);
  if (list) {
    list->clear();
    int place = 1;
    for (const high_score_row_t& row : rows) {
      char time[64];
      format_days_time(row.time, time, sizeof time);
      char zml[256];
      // The place, the name and the time are separated by '|'; a row entered by this call gets a
      // colour of its own.
      std::snprintf(zml, sizeof zml, "<color value=%s>#%02d|%s|%s",
                    row.new_entry ? "FF00FFFF" : "FFFFFFFF", place++, row.name.c_str(), time);
      char text[32];
      // The bare number goes along as the item's text, since compare_high_scores needs a value it
      // can parse and not the formatted time.
      std::snprintf(text, sizeof text, "%g", static_cast<double>(row.time));
      ui_list_item_t entry;
      entry.zml.set(zml);
      entry.text.set(text);
      entry.data = static_cast<uint32_t>(row.slot);
      entry.active = false;
      entry.present = ui_item_zml | ui_item_text | ui_item_data | ui_item_active;
      list->insert_item(entry, list->count());
    }
  }
  // Tests the view, not the list, so a view of another type is released as well.
  if (view) release_view(component);
}

void ui_gameover_t::on_wshow() {
  show_high_scores();
  if (game_bridge_t* bridge = current_bridge()) bridge->set_game_over();
  take_game_menu_key();
  menu_sound_mode();
  ui_pshow(0);
  menu_handler_t::on_wshow();
  world_proc_t* world = session_world();
  // Paused directly, without a dialog_pause_t, so nothing is remembered here for resuming the
  // world later.
  if (world && !world->is_paused()) world->set_paused(true, false);
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->economy : nullptr;
  auto* economy = item && item->object
                      ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(item->object))
                      : nullptr;
  const int32_t reason = economy ? economy->game_over_reason : 0;
  const char* title = reason == 6 ? "@@ui_congratulations@@" : "@@ui_game_over@@";
  // Other reasons leave text null, and then both the title and the reason keep what the window
  // already shows.
  const char* text = reason == 1   ? "@@ui_time_limit_hit@@"
                     : reason == 5 ? "@@ui_wrong_delivery@@"
                     : reason == 6 ? "@@ui_cargo_on_time@@"
                                   : nullptr;
  if (text) {
    set_view_property(window, view_title, "value", title);
    set_view_property(window, view_reason, "value", text);
  }
}

bool ui_gameover_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_click) return false;
  const int id = view_id(view);
  if (id == view_new_game || id == view_load) {
    const bool load = id == view_load;
    // The two buttons differ only in the window they fetch; the switch to it is the same.
    c_item_t* target = session_window("menu", load ? "load" : "newgame", load ? 1 : 0,
                                      load ? "/ui/mload.esc" : "/ui/mnewgame.esc");
    switching = true;
    switch_to(target, dialog_show);
    return true;
  }
  if (id == view_quit) {
    eng::cmd_execute("quit");
    return true;
  }
  return false;
}
