// The economy page "ui.handler.screen.economy" (page 2 of the notebook, "/ui/notebook/economy.esc"):
// the player company's totals, this week's account and the loan, one row per fleet slot (truck,
// driver, the driver's week and performance), borrowing and repaying 10,000 at a time and the
// quick help of the field under the pointer. Filled on every show and after every loan change.
#pragma once
#include <cstdint>

#include "screens/notebook/notebook.h"

constexpr int economy_repay_button = 1000;
constexpr int economy_borrow_button = 1100;
constexpr int economy_quick_help_view = 2000;
constexpr int32_t economy_loan_step = 10000;
// Repaying needs more than this on the account.
constexpr int32_t economy_repay_reserve = 11000;

class ui_screen_economy_t : public notebook_screen_t {
 public:
  void on_wshow() override;
  // Quick help on entering and leaving a view; repay and borrow on their buttons.
  bool handle(ui_view_t* view, int type, void* param) override;
  virtual const char* get_class_name();

  // Fills the rows, the totals and the buttons' activation.
  void refresh_economy_page();
  // Writes the quick help of a component id (-1 a blank).
  void economy_quick_help(int id);
  // The loan operations; each checks its own condition again and does nothing without it.
  // False when nothing was done.
  bool repay();
  bool borrow();
};

// The quick-help key of a component id of the economy page (" " when none applies).
const char* economy_quick_help_text(int id, char* out, int size);
// The player's truck rating as the page computes it: 30 + 0.25 x the accessories' power (at most
// 100) + 0.1 x the prestige.
float economy_player_rating(economy_t& economy, const truck_record_t& truck, int32_t prestige);
