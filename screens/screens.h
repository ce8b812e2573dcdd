// The game screens: the window handlers of the menus, the message box and the other screens of
// the module, the handler base they share, and the game's own drawn UI components. Other folders
// include this header, or the shared headers it names.
// Shared: screens/comps/comps.h  the drawn components' class rows and their own operations
// Shared: screens/map/area_map.h  the area map: road bands, markers, labels and its own view
//
// Offers:
//   - the class rows of the registered screens for the module's registration table, and
//     screens_module_reset for the module's registration;
//   - the options: options_frame_window and the input table's default bindings;
//   - menu_handler_t, the base of every screen handler (hint line, click sound, faded window
//     switch, back to the session's menu), the menu music and the two sound modes
//     (screens/menu_handler.h).
// Everything runs on the host's one thread.
#pragma once

#include "screens/comps/comps.h"
#include "screens/menu_handler.h"

struct module_class_t;  // frame/registry.h

extern const module_class_t ui_menu_main_class;
extern const module_class_t ui_menu_load_class;
extern const module_class_t ui_menu_newgame_class;
extern const module_class_t ui_mbackground_class;
extern const module_class_t ui_msgbox_class;
extern const module_class_t ui_menu_credits_class;
// The in-game windows (screens/ingame/).
extern const module_class_t ui_menu_game_class;
extern const module_class_t ui_menu_save_class;
extern const module_class_t ui_hud_class;
extern const module_class_t ui_hud_job_class;
extern const module_class_t ui_hud_job3d_class;
extern const module_class_t ui_call911_class;
extern const module_class_t ui_jukebox_class;
extern const module_class_t ui_system_console_class;
extern const module_class_t ui_system_bugreport_class;
extern const module_class_t ui_gameover_class;
extern const module_class_t ui_menu_optionsbase_class;
extern const module_class_t ui_menu_options1_class;
extern const module_class_t ui_dialog_gfxtest_class;
extern const module_class_t ui_menu_options2_class;
extern const module_class_t ui_menu_options3_class;
extern const module_class_t ui_options_informer_class;

// The options frame ("optionsmenu"/"optionsbase") of the current session, made when missing; null
// without a session. A screen opens the options with a faded switch to it (switching set, then
// menu_handler_t::switch_to(options_frame_window(), 0)); the options' back returns to the
// session's menu: the main menu in a menu session, the game menu in a game or preview session.
c_item_t* options_frame_window();

// The controls table's default bindings ("-default_controls" at start-up, the controls page's
// reset): every impulse row gets only its default key, the screenshot row F10.
void input_map_apply_defaults();
extern const module_class_t ui_menu_notebook_class;
extern const module_class_t ui_screen_routes_class;
extern const module_class_t ui_screen_trucks_class;
extern const module_class_t ui_dialog_driver_class;
extern const module_class_t ui_dialog_color_class;
extern const module_class_t ui_screen_economy_class;
extern const module_class_t ui_screen_competition_class;
extern const module_class_t ui_area_map_class;
extern const module_class_t ui_screen_roadmap_class;

// The screens' module-wide state as a fresh load of the module has it.
void screens_module_reset();
