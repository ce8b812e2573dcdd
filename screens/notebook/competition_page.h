// The competition page "ui.handler.screen.competition" (page 3 of the notebook,
// "/ui/notebook/competition.esc"): the four companies side by side (boss portrait, colour,
// headquarters, money, prestige, trucks, deliveries, distance and fleet), the difficulty and, once
// the contest is decided, its result. Filled on every show.
#pragma once

#include "screens/notebook/notebook.h"

class ui_screen_competition_t : public notebook_screen_t {
 public:
  // The base's; the panels 259, 359 and 459 start hidden.
  void on_wcreate() override;
  void on_wshow() override;
  // The check buttons 258, 358 and 458 show or hide their panels.
  bool handle(ui_view_t* view, int type, void* param) override;
  virtual const char* get_class_name();

  void fill_competition_page();
};

// The company colours, AARRGGBB, by colour index.
constexpr int company_colour_count = 6;
extern const uint32_t company_colors[company_colour_count];
// A company's colour; an index outside the table gives the first.
uint32_t company_color(int32_t index);
