// The game screens: the window handlers of the menus, the message box and the other screens of
// the module, the handler base they share, and the game's own drawn UI components. Other folders
// include this header, or the shared headers it names.
// Shared: screens/comps/comps.h  the drawn components' class rows and their own operations
//
// Offers:
//   - the class rows of the registered screens for the module's registration table, and
//     screens_module_reset for the module's registration;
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

// The screens' module-wide state as a fresh load of the module has it.
void screens_module_reset();
