// The high-score table of a scenario and the game-over dialog that shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "screens/ingame/gameover.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace screens_test {
namespace {

// Checks how a finished game enters the ten-row table kept in highscores/race.def under the home
// folder, first by calling update_high_scores directly and then by showing the dialog. The fixture
// writes a scenario with a time limit of 1000, builds a game record and can seed the table as
// plain text. The tests compare the returned rows, the raw bytes on disk and the table read back
// through mm_map. A row's index is its rank, while its slot is the number its keys carry in the
// file, so the two differ once a new time enters.
class high_scores : public menu_session {
 protected:
  void SetUp() override {
    menu_session::SetUp();
    h.write_data("/defs/scenarios/race.def",
                 "scenario {\n  location = tavenor;new_town\n  time_limit = 1000\n}\n");
  }
  // The defaults describe a game that enters nothing: reason 1 with no time left. Difficulty 2
  // leaves the scenario's limit unscaled, so with reason 6 the entered time is simply 1000 -
  // time_left.
  high_score_game_t game(int32_t reason = 1, float time_left = 0.0f) {
    high_score_game_t g;
    g.scenario_def = "race.def";
    g.headq_name = "New Town";
    g.reason = reason;
    g.difficulty = 2;
    g.time_left = time_left;
    g.company_name = "Player Co";
    g.driver_names = {"Ann", "Bob", "Cid"};
    // Turns a location's name in the scenario into its displayed name. The update has to match
    // headq_name against these results to find the object new_town; an unknown location gives an
    // empty string.
    g.city_name = [](const std::string& city) {
      const std::map<std::string, std::string> names = {{"tavenor", "Tavenor"},
                                                        {"new_town", "New Town"}};
      return names.count(city) ? names.at(city) : std::string();
    };
    return g;
  }
  std::string file(const std::string& name) {
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look alike to the callers.
    std::ifstream in(fs::path(home) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const std::string& bytes) {
    // An ofstream makes no folders, so the parent comes first. The bytes go out unenciphered, so a
    // seeded table also checks that plain text is accepted as input.
    fs::create_directories((fs::path(home) / name).parent_path());
    std::ofstream(fs::path(home) / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The table as mm_map reads it back: object -> key -> value.
  std::map<std::string, std::map<std::string, std::string>> table(
      const char* path = "/highscores/race.def") {
    std::map<std::string, std::map<std::string, std::string>> out;
    c_item_t* item = eng::mm_map(path, 16);
    if (!item) return out;
    // The strings are copied into the map before the release, so the result outlives the pool. The
    // release belongs to a successful acquire, while the reference from mm_map is dropped either
    // way.
    if (auto* pool = static_cast<def_pool_t*>(citem_acquire(item))) {
      for (int i = 0; i < pool->object_count(); ++i) {
        def_obj_t* o = pool->object_at(i);
        // Creates the entry even when the object has no values, which is how an empty location
        // still counts towards the table's size.
        auto& values = out[o->get_name()];
        for (int k = 0; k < o->value_count(); ++k) values[o->key_at(k)] = o->value_at(k);
      }
      citem_release(item);
    }
    eng::ci_dec_refs(item);
    return out;
  }
  // A plain table of New Town: times 100 .. 1000, slot n holding (n + 1) x 100.
  void put_round_table() {
    // The times rise with the slot, so rank and slot agree at the start: slot 2 holds D2 with 300,
    // and slot 9 holds D9 with 1000, the first to drop out when a better time enters.
    std::string text = "tavenor {\n}\nnew_town {\n";
    for (int n = 0; n < 10; ++n)
      text += "  name" + std::to_string(n) + " = D" + std::to_string(n) + "\n  time" +
              std::to_string(n) + " = " + std::to_string((n + 1) * 100) + "\n";
    put("highscores/race.def", text + "}\n");
  }
};

TEST_F(high_scores, the_first_game_over_writes_the_locations_and_ten_same_defaults) {
  std::vector<high_score_row_t> rows;
  // False means that no new row was entered, not that the call failed: the rows are still filled.
  EXPECT_FALSE(update_high_scores(game(), rows));
  ASSERT_EQ(rows.size(), 10u);
  const std::string bytes = file("highscores/race.def");
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 6), std::string(cipher_magic, 6)) << "enciphered";
  EXPECT_EQ(bytes.find("new_town"), std::string::npos);
  auto t = table();
  // Checked before the lookups below, because operator[] would add a missing location and let it
  // pass as an empty one.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t["tavenor"].empty()) << "an empty object per location";
  // Ten name keys and ten time keys.
  EXPECT_EQ(t["new_town"].size(), 20u);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(rows[i - 1].time, rows[i].time) << "best first";
  for (const high_score_row_t& row : rows) {
    // The default times lie between 83% of 1200 and 1200 itself, so from 996 up, with 0.01 allowed
    // for float rounding at the lower end.
    EXPECT_GT(row.time, 1200.0f * 0.83f - 0.01f);
    EXPECT_LE(row.time, 1200.0f);
    EXPECT_TRUE(row.name == "Ann" || row.name == "Bob" || row.name == "Cid") << row.name;
    EXPECT_FALSE(row.new_entry);
  }
  // Made again from nothing: the same defaults.
  fs::remove(fs::path(home) / "highscores" / "race.def");
  // With the file gone, the same game must produce the same names, times and slots, so the
  // defaults cannot come from a seed that changes between calls.
  std::vector<high_score_row_t> again;
  update_high_scores(game(), again);
  ASSERT_EQ(again.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(again[i].name, rows[i].name);
    EXPECT_FLOAT_EQ(again[i].time, rows[i].time);
    EXPECT_EQ(again[i].slot, rows[i].slot);
  }
}

TEST_F(high_scores, a_goal_reached_in_time_enters_above_equal_times_and_others_enter_nothing) {
  const struct {
    int32_t reason;
    float time_left;
    bool entered;
    size_t place;
  } cases[] = {
      {6, 700.0f, true, 2}, {6, -1000.0f, false, 0}, {1, 700.0f, false, 0}, {5, 700.0f, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reason " << c.reason << " left " << c.time_left);
    put_round_table();
    std::vector<high_score_row_t> rows;
    // The three refused cases differ in one respect each from the accepted one: a negative time
    // left, or a reason other than 6.
    EXPECT_EQ(update_high_scores(game(c.reason, c.time_left), rows), c.entered);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(file("highscores/race.def").substr(0, 6), std::string(cipher_magic, 6))
        << "written in every case";
    auto t = table()["new_town"];
    if (!c.entered) {
      // Nothing was entered, so the order is still that of the seeded slots.
      for (int n = 0; n < 10; ++n) EXPECT_EQ(rows[static_cast<size_t>(n)].slot, n);
      EXPECT_EQ(t["name9"], "D9");
      continue;
    }
    // 1000 x (1 + 0 x 0.1) - 700 = 300: above the 300 of slot 2; slot 9 (1000) drops out.
    EXPECT_TRUE(rows[c.place].new_entry);
    EXPECT_EQ(rows[c.place].name, "Player Co");
    EXPECT_FLOAT_EQ(rows[c.place].time, 300.0f);
    // The new row takes over the slot of the row that dropped out instead of shifting the others,
    // so rank 2 is stored as name9 and time9.
    EXPECT_EQ(rows[c.place].slot, 9);
    EXPECT_EQ(rows[c.place + 1].slot, 2);
    EXPECT_EQ(rows.back().slot, 8);
    EXPECT_EQ(t["name9"], "Player Co");
    EXPECT_EQ(std::stof(t["time9"]), 300.0f);
  }
  // An easier level gives more time: 1000 x 1.2 - 1000 = 200 on the easy level.
  put_round_table();
  // The 200 made here equals the seeded time of slot 1, so the new row has to come out at index 1,
  // above its equal.
  high_score_game_t easy = game(6, 1000.0f);
  easy.difficulty = 0;
  std::vector<high_score_row_t> rows;
  ASSERT_TRUE(update_high_scores(easy, rows));
  EXPECT_FLOAT_EQ(rows[1].time, 200.0f);
  EXPECT_TRUE(rows[1].new_entry);
}

TEST_F(high_scores, a_corrupt_table_is_kept_aside_and_foreign_names_write_nothing) {
  // The unclosed quote makes the table unreadable. Its bytes must survive unchanged under the .bad
  // name before a new table replaces it.
  put("highscores/race.def", "new_town {\n  name0 = \"unclosed\n");
  std::vector<high_score_row_t> rows;
  update_high_scores(game(), rows);
  EXPECT_EQ(file("highscores/race.def.bad"), "new_town {\n  name0 = \"unclosed\n");
  EXPECT_EQ(rows.size(), 10u) << "a new table in its place";
  EXPECT_EQ(table().size(), 2u);

  // A name with a path separator, or an empty one, is refused. The rows still hold the ten from
  // the call above, so their being empty afterwards shows that a refusal clears them.
  for (const char* name : {"../x", "a/b.def", ""}) {
    SCOPED_TRACE(name);
    high_score_game_t g = game();
    g.scenario_def = name;
    EXPECT_FALSE(update_high_scores(g, rows));
    EXPECT_TRUE(rows.empty());
  }
  EXPECT_FALSE(fs::exists(fs::path(home) / "x"));
  EXPECT_FALSE(fs::exists(fs::path(home) / "highscores" / "a"));

  high_score_game_t unknown = game();
  unknown.headq_name = "Elsewhere";
  EXPECT_FALSE(update_high_scores(unknown, rows));
  EXPECT_TRUE(rows.empty()) << "no object of that city";
}

TEST_F(high_scores, without_drivers_the_default_names_are_empty) {
  high_score_game_t g = game();
  g.driver_names.clear();
  std::vector<high_score_row_t> rows;
  update_high_scores(g, rows);
  ASSERT_EQ(rows.size(), 10u);
  for (const high_score_row_t& row : rows) EXPECT_EQ(row.name, "");
  // A table whose names are empty keeps its entries on the next show.
  put_round_table();
  std::vector<high_score_row_t> entered;
  ASSERT_TRUE(update_high_scores(game(6, 700.0f), entered));
  // This call has reason 1 and no driver names. Were the defaults made again here, name9 would
  // come back empty and the entered game would be lost.
  update_high_scores(g, rows);
  EXPECT_EQ(table()["new_town"]["name9"], "Player Co");
}

// The dialog in a game session: its list, its texts and one entry per game.
TEST_F(high_scores, the_dialog_lists_places_and_enters_a_game_once) {
  h.exec("map tavenor");
  h.run_frames(3);
  ASSERT_EQ(bridge().mode, session_game);
  // Longer frames shorten the wait: at most 100 of them, or 10 s of game time, until pausing is
  // allowed. The short step is put back before the dialog is opened.
  h.frame_time(0.1);  // through the truck's start-up hold
  for (int i = 0; i < 100 && !bridge().world->pausing_allowed; ++i) h.run_frames(1);
  h.frame_time(0.02);
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  // The dialog gets its scenario and home city from the context, so both are set before it is
  // shown, as is the seeded table.
  context->set_value("scenario_def", "race.def");
  context->set_value("headq_name", "New Town");
  put_round_table();
  auto* economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge().economy->object));
  ASSERT_NE(economy, nullptr);
  economy->game_over_reason = 6;
  economy->difficulty = 2;
  // Here the economy's time_limit plays the part of the time left: 1000 - 700 = 300, which puts
  // the game in third place, the row at index 2.
  economy->time_limit = 700.0f;
  c_item_t* w = open("dialog", "game_over", 1, "/ui/gameover.esc");
  ASSERT_NE(w, nullptr);
  ui_wshow(w, 0x20000000u);
  h.run_frames(1);
  EXPECT_EQ(bridge().mode, session_game_over);
  EXPECT_TRUE(bridge().world->is_paused());
  EXPECT_EQ(property(w, 110), "@@ui_congratulations@@");
  EXPECT_EQ(property(w, 100), "@@ui_cargo_on_time@@");
  auto* list = dynamic_cast<ui_list_t*>(host::ui_find_view(w, 300));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 10u);
  for (uint32_t i = 0; i < list->count(); ++i) {
    ui_list_item_t item;
    // Names the fields wanted from get_item, so it has to be set before the call.
    item.present = ui_item_zml | ui_item_text | ui_item_data | ui_item_active;
    ASSERT_TRUE(list->get_item(i, item));
    char place[16];
    std::snprintf(place, sizeof place, "#%02u|", i + 1);
    const std::string zml = item.zml.text();
    EXPECT_NE(zml.find(place), std::string::npos) << zml;
    EXPECT_FALSE(item.active);
    // Searching backwards from position 0 tests for a prefix. The new entry at index 2 has its own
    // colour and the other rows are white.
    EXPECT_EQ(zml.rfind(i == 2 ? "<color value=FF00FFFF>" : "<color value=FFFFFFFF>", 0), 0u)
        << zml;
  }
  EXPECT_EQ(compare_high_scores(list, 0, 1), -1);
  EXPECT_EQ(compare_high_scores(list, 1, 0), 1);

  // Shown again (back from the new-game menu): the table keeps the one entry.
  ui_whide(w);
  ui_wshow(w, 0x20000000u);
  auto t = table()["new_town"];
  // The first show put the game in slot 9, which leaves slot 8 with 900 as the slowest. A second
  // entry would therefore overwrite D8 and raise this count to 2.
  int entries = 0;
  for (int n = 0; n < 10; ++n)
    entries += t["name" + std::to_string(n)] == std::string(economy->companies[0].name);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(t["name8"], "D8") << "the second show dropped nothing";
}

}  // namespace
}  // namespace screens_test
