// The module's class table and the class registration.
#include "game/registry.h"

#include <iterator>

#include "economy/economy.h"
#include "editor/editor.h"
#include "frame/frame.h"
#include "frame/waiting_classes.h"
#include "frame/world_services.h"
#include "road/road.h"
#include "screens/screens.h"
#include "ui/ui.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace {

// The game's classes in registration order; each subsystem exports the rows of its classes from
// its public header. Rows of waiting_* classes stand in for classes whose subsystem is not built
// yet (see frame/waiting_classes.h):
// WAITING(vehicles): actors.ai.
// WAITING(editor): editor.camera.top, editor.camera.free, ui.handler.editor.hud and
//   ui.handler.editor.help.
// WAITING(screens): every other ui.handler row.
const module_class_t game_classes[] = {
    car_player_class,
    car_trailor_class,
    module_class<waiting_police_e>("actors.ai", 0),
    traffic_class,
    edit_ctrl_class,
    module_class<waiting_e<"ui.handler.editor.hud", waiting_handler_base_t>>(
        "ui.handler.editor.hud", 0),
    module_class<waiting_e<"ui.handler.editor.help", waiting_handler_base_t>>(
        "ui.handler.editor.help", 0),
    module_class<waiting_e<"editor.camera.top", object_e>>("editor.camera.top", 0),
    module_class<waiting_e<"editor.camera.free", object_e>>("editor.camera.free", 0),
    game_ctrl_class,
    economy_ctrl_class,
    decal_wrap_vk_class,
    module_class<waiting_e<"ui.handler.system.console", waiting_handler_base_t>>(
        "ui.handler.system.console", 0),
    module_class<waiting_e<"ui.handler.system.bugreport", waiting_handler_base_t>>(
        "ui.handler.system.bugreport", 0),
    ui_menu_main_class,
    module_class<waiting_e<"ui.handler.menu.game", waiting_handler_base_t>>("ui.handler.menu.game",
                                                                            0),
    ui_menu_load_class,
    module_class<waiting_e<"ui.handler.menu.save", waiting_handler_base_t>>("ui.handler.menu.save",
                                                                            0),
    ui_menu_optionsbase_class,
    ui_menu_options1_class,
    ui_menu_options2_class,
    ui_menu_options3_class,
    ui_options_informer_class,
    ui_menu_newgame_class,
    module_class<waiting_job_hud_e<"ui.handler.hud.job3d">>("ui.handler.hud.job3d", 0),
    module_class<waiting_job_hud_e<"ui.handler.hud.job">>("ui.handler.hud.job", 0),
    module_class<waiting_hud_e>("ui.handler.hud", 0),
    module_class<waiting_e<"ui.handler.jukebox", waiting_handler_base_t>>("ui.handler.jukebox", 0),
    module_class<waiting_unnamed_e<"ui.handler.call911", waiting_handler_base_t>>(
        "ui.handler.call911", 0),
    module_class<waiting_e<"ui.handler.gameover", waiting_handler_base_t>>("ui.handler.gameover",
                                                                           0),
    ui_mbackground_class,
    ui_msgbox_class,
    ui_menu_credits_class,
    ui_menu_notebook_class,
    ui_screen_routes_class,
    module_class<waiting_e<"ui.handler.screen.trucks", waiting_handler_base_t>>(
        "ui.handler.screen.trucks", 0),
    ui_screen_economy_class,
    ui_screen_competition_class,
    ui_screen_roadmap_class,
    module_class<waiting_e<"ui.handler.dialog.driver", waiting_handler_base_t>>(
        "ui.handler.dialog.driver", 0),
    module_class<waiting_e<"ui.handler.dialog.color", waiting_handler_base_t>>(
        "ui.handler.dialog.color", 0),
    ui_dialog_gfxtest_class,
    module_class<ui_window_t>("ui.window", 0),
    ui_historyline_class,
    ui_logview_class,
    ui_text_class,
    ui_button_class,
    module_class<ui_group_t>("ui.comp.group", 0),
    ui_common_button_class,
    ui_common_text_class,
    ui_common_slider_class,
    ui_common_frame_class,
    ui_common_list_class,
    ui_common_dropdown_class,
    ui_common_inputline_class,
    ui_gauge_class,
    ui_area_map_class,
    ui_mirror_class,
    ui_make_class,
    ui_menu_model_class,
    ui_truckbutton_class,
    ui_arrow_class,
    ui_progress_class,
    ui_double_bar_class,
    ui_color_pick_class,
    ui_tooltip_class,
    environment_class,
    env_snow_class,
    env_rain_class,
    car_smoke_class,
};
static_assert(std::size(game_classes) == 70, "the game registers seventy classes");

}  // namespace

int game_class_count() { return static_cast<int>(std::size(game_classes)); }

const module_class_t& game_class(int index) { return game_classes[index]; }

void register_classes() {
  module_hooks_set(module_guard_lock, module_guard_unlock);
  world_classes_register();
  for (const module_class_t& c : game_classes) entity_register(&c.reg);
}
