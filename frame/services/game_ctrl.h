// What the game controller ("game.ctrl") offers: its save section and the week clock.
#pragma once
#include "frame/services/save_section.h"

// "game.ctrl".
class game_ctrl_services_t : public save_section_owner_t {
 public:
  // After a saved game was read: rebuilds what the section restored.
  virtual void post_load() = 0;
  // Game seconds into the week, 0 to 604,800.
  virtual float get_week_time() = 0;

 protected:
  ~game_ctrl_services_t() = default;
};
