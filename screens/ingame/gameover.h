// The end of a game: "ui.handler.gameover" ("dialog"/"game_over" from "/ui/gameover.esc", shown
// by the economy): 110 the title and 100 the reason, 300 the high-score table, 200 new game, 210
// load, 220 quit. Showing it puts the session into game-over mode and pauses the world.
//
// High scores: one file per scenario, "/highscores/<scenario_def>" (a plain file name only), in
// the def format and enciphered. It holds one object per location of the scenario, named after
// the city's display name lower-cased with '_' for blanks, with up to ten entries "name%d" and
// "time%d" (game seconds, smaller is better). A location without entries gets ten defaults made
// from the location's name (the same every time). A game whose goal cargo arrived in time
// (reason 6) enters the time it took once, above equal times. The file is written whole to a
// temporary, enciphered and renamed over the old one; a file that does not decipher or parse is
// kept as "<path>.bad".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screens/menu_handler.h"

class ui_list_t;

constexpr int high_score_entries = 10;

// What a finished game gives the table.
struct high_score_game_t {
  std::string scenario_def;  // the context's scenario_def
  std::string headq_name;    // the context's headq_name (a city's display name)
  int32_t reason = 0;        // the economy's game-over reason
  int32_t difficulty = 0;    // 0..2
  float time_left = 0.0f;    // game seconds
  std::string company_name;  // the player company's
  std::vector<std::string> driver_names;
  // The display name of a city definition ("tavenor" -> "Tavenor"), "" when unknown.
  std::function<std::string(const std::string&)> city_name;
  bool enter_time = true;  // false once this game's time was entered
};

// One row of the table as shown: its slot in the file, time and name; new_entry marks the time
// just entered.
struct high_score_row_t {
  int32_t slot = 0;
  float time = 0.0f;
  std::string name;
  bool new_entry = false;
};

// Reads (making it when missing), updates and writes the scenario's table; rows in order, best
// first. Answers whether the game's time was entered.
bool update_high_scores(const high_score_game_t& game, std::vector<high_score_row_t>& rows);

// The object name of a city's display name: lower case, '_' for each blank.
std::string high_score_key(const std::string& city);
// Whether a scenario name is a plain file name (no folder, no "..").
bool high_score_name_valid(const std::string& name);
// The list order: the rows' "text" as numbers, ascending.
int compare_high_scores(ui_list_t* list, uint32_t a, uint32_t b);

class ui_gameover_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  virtual const char* get_class_name();

  // Fills the list 300 from the table of the session's game.
  void show_high_scores();

  bool time_entered = false;  // this game's time went into the table
};
