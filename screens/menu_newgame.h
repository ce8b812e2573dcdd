// The new-game menu "ui.handler.menu.newgame" ("menu"/"newgame" from "/ui/mnewgame.esc"): the
// player's name (100), face (110), headquarters city (120), company colour (150), scenario (300)
// and level (radio buttons 180, 190, 200 for 0, 1, 2); 160 goes back, 170 starts. Starting writes
// the choices into the game-start context and executes "map tavenor".
//
// Every show reads the definition folders again ("/defs/drivers", "/defs/scenarios",
// "/defs/cities") and makes new random choices of face, colour and city with the host's sys_rand.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

constexpr int newgame_text_size = 128;

// The six company colours, AARRGGBB, by colour index.
inline constexpr uint32_t company_colours[6] = {0xFFFF9966u, 0xFF3300FFu, 0xFF00CCFFu,
                                                0xFF009900u, 0xFFCC00CCu, 0xFF6699CCu};

// Whether a city name of a scenario's "location" may become a file name: letters, digits, '_',
// '-' and '.', not empty, no "..".
bool is_plain_city_name(const char* name);

class ui_menu_newgame_t : public menu_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  // Fills the page anew.
  void on_wshow() override;
  // Leaving without switching to another menu returns to the game's sound mode, hides the
  // background and resumes the world.
  void on_whide() override;
  virtual const char* get_class_name();

  // Writes the game-start context (when there is one) and executes "map tavenor".
  void start_game();
  // Refills the cities from the selected scenario's "location".
  void scenario_changed();
  // Cities of a location: "a;b" names city files, "any" or null offers every city.
  void fill_cities(const char* location);
  void fill_page();

  char face_img[newgame_text_size] = {};
  char headq[newgame_text_size] = {};
  int32_t comp_color = 0;
  int32_t level = 0;
  char scenario[newgame_text_size] = {};
};
