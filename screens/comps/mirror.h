// "ui.comp.mirror" (ui_mirror_t): a rear-view mirror in a game window: the world drawn a second
// time into the view's rectangle from one of the player truck's mirror cameras (12 + mirror_type:
// centre, left, right, trucker), with mirror_pass_active raised for the pass. The camera is
// chosen at init; without a player's truck nothing is drawn.
#pragma once
#include <cstdint>

#include "engine/ui.h"

class game_bridge_t;

class ui_mirror_t : public ui_view_t {
 public:
  ui_mirror_t();
  ~ui_mirror_t() override;

  const evalue_def_t* get_evalue_root() override;
  int init(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.mirror"; }

  // The pass through a session's bridge (draw uses the current session's).
  void draw_from(game_bridge_t* bridge);

  // "mirror_type" ("center", "left", "right", "trucker"), then the view's table; hidden
  // "camera_mode" for reports.
  static const evalue_def_t evd_camera_mode;

  int32_t mirror_type = 0;
  int32_t camera_mode = 12;
};
