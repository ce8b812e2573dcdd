// The module's class table and the class registration.
#include "game/registry.h"

#include <iterator>

#include "economy/economy.h"
#include "editor/editor.h"
#include "frame/frame.h"
#include "frame/world_services.h"
#include "road/road.h"
#include "screens/screens.h"
#include "ui/ui.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace {

// The game's classes in registration order; each subsystem exports the rows of its classes from
// its public header.
const module_class_t game_classes[] = {
    car_player_class,
    car_trailor_class,
    car_police_class,
    traffic_class,
    edit_ctrl_class,
    edit_hud_class,
    edit_help_class,
    edit_camera_top_class,
    edit_camera_free_class,
    game_ctrl_class,
    economy_ctrl_class,
    decal_wrap_vk_class,
    ui_system_console_class,
    ui_system_bugreport_class,
    ui_menu_main_class,
    ui_menu_game_class,
    ui_menu_load_class,
    ui_menu_save_class,
    ui_menu_optionsbase_class,
    ui_menu_options1_class,
    ui_menu_options2_class,
    ui_menu_options3_class,
    ui_options_informer_class,
    ui_menu_newgame_class,
    ui_hud_job3d_class,
    ui_hud_job_class,
    ui_hud_class,
    ui_jukebox_class,
    ui_call911_class,
    ui_gameover_class,
    ui_mbackground_class,
    ui_msgbox_class,
    ui_menu_credits_class,
    ui_menu_notebook_class,
    ui_screen_routes_class,
    ui_screen_trucks_class,
    ui_screen_economy_class,
    ui_screen_competition_class,
    ui_screen_roadmap_class,
    ui_dialog_driver_class,
    ui_dialog_color_class,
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
// The array takes its length from its rows, so a row added or removed stops the build here until
// this number is changed; the counts in the header's comments have to follow by hand.
static_assert(std::size(game_classes) == 70, "the game registers seventy classes");

}  // namespace

// Valid indexes for game_class() run from 0 to one less than this, 69 at present.
int game_class_count() { return static_cast<int>(std::size(game_classes)); }

// The index is not checked: 70 would already read past the table. The reference points into the
// static table, so it stays good while the module is loaded.
const module_class_t& game_class(int index) { return game_classes[index]; }

void register_classes() {
  // Set before the first class is registered. DLL_register creates the guard itself only after
  // this function returns.
  module_hooks_set(module_guard_lock, module_guard_unlock);
  // These eight go first, so game_class(0) is the ninth class registered and game_class(69) the
  // 78th.
  world_classes_register();
  // The loop variable has to be a reference: entity_register gets the address of the row's own
  // record in the table, while a copy would give it the address of a local that ends with each
  // pass.
  for (const module_class_t& c : game_classes) entity_register(&c.reg);
}
