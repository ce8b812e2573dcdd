// The rows of the registered screens.
#include "frame/registry.h"
#include "screens/ingame/bugreport.h"
#include "screens/ingame/call911.h"
#include "screens/ingame/console.h"
#include "screens/ingame/gameover.h"
#include "screens/ingame/hud.h"
#include "screens/ingame/job_hud.h"
#include "screens/ingame/jukebox.h"
#include "screens/ingame/menu_game.h"
#include "screens/menu_load.h"
#include "screens/menu_main.h"
#include "screens/menu_newgame.h"
#include "screens/msgbox.h"
#include "screens/options/capture_prompt.h"
#include "screens/options/options_controls.h"
#include "screens/options/options_frame.h"
#include "screens/options/options_graphics.h"
#include "screens/options/options_sound.h"
#include "screens/notebook/competition_page.h"
#include "screens/notebook/economy_page.h"
#include "screens/notebook/notebook.h"
#include "screens/notebook/routes_page.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/screens.h"

// Ties the text names of the game's screens to the C++ classes that run them. Each row gives the
// class as a template argument and the name as a plain string, so the compiler cannot tell when a
// text stands beside the wrong class. No row refers to another. The single function at the end has
// nothing to do with the rows; it passes the module's reset on to the menu code.
const module_class_t ui_menu_main_class = module_class<ui_menu_main_t>("ui.handler.menu.main", 0);
const module_class_t ui_menu_load_class = module_class<ui_menu_load_t>("ui.handler.menu.load", 0);
// The texts here follow one pattern: take ui_ and _t off the class name, turn the underscores into
// dots and put ui.handler. in front. ui_menu_newgame_t gives ui.handler.menu.newgame. A row that
// breaks the pattern still compiles.
const module_class_t ui_menu_newgame_class =
    module_class<ui_menu_newgame_t>("ui.handler.menu.newgame", 0);
const module_class_t ui_mbackground_class =
    module_class<ui_mbackground_t>("ui.handler.mbackground", 0);
const module_class_t ui_msgbox_class = module_class<ui_msgbox_t>("ui.handler.msgbox", 0);
const module_class_t ui_menu_credits_class =
    module_class<ui_menu_credits_t>("ui.handler.menu.credits", 0);
const module_class_t ui_menu_optionsbase_class =
    module_class<ui_menu_optionsbase_t>("ui.handler.menu.optionsbase", 0);
const module_class_t ui_menu_options1_class =
    module_class<ui_menu_options1_t>("ui.handler.menu.options1", 0);
// The word after ui.handler. comes from the class name and not from the neighbouring rows, so this
// one says dialog between two menu rows.
const module_class_t ui_dialog_gfxtest_class =
    module_class<ui_dialog_gfxtest_t>("ui.handler.dialog.gfxtest", 0);
const module_class_t ui_menu_options2_class =
    module_class<ui_menu_options2_t>("ui.handler.menu.options2", 0);
const module_class_t ui_menu_options3_class =
    module_class<ui_menu_options3_t>("ui.handler.menu.options3", 0);
const module_class_t ui_options_informer_class =
    module_class<ui_options_informer_t>("ui.handler.options.informer", 0);
const module_class_t ui_menu_notebook_class =
    module_class<ui_menu_notebook_t>("ui.handler.menu.notebook", 0);
// Screen and dialog are separate name groups: the notebook itself is a menu text, while its pages
// are screen texts.
const module_class_t ui_screen_routes_class =
    module_class<ui_screen_routes_t>("ui.handler.screen.routes", 0);
const module_class_t ui_screen_trucks_class =
    module_class<ui_screen_trucks_t>("ui.handler.screen.trucks", 0);
const module_class_t ui_dialog_driver_class =
    module_class<ui_dialog_driver_t>("ui.handler.dialog.driver", 0);
const module_class_t ui_dialog_color_class =
    module_class<ui_dialog_color_t>("ui.handler.dialog.color", 0);
const module_class_t ui_screen_economy_class =
    module_class<ui_screen_economy_t>("ui.handler.screen.economy", 0);
const module_class_t ui_screen_competition_class =
    module_class<ui_screen_competition_t>("ui.handler.screen.competition", 0);

const module_class_t ui_menu_game_class = module_class<ui_menu_game_t>("ui.handler.menu.game", 0);
const module_class_t ui_menu_save_class = module_class<ui_menu_save_t>("ui.handler.menu.save", 0);
const module_class_t ui_hud_class = module_class<ui_hud_t>("ui.handler.hud", 0);
// This text begins with the whole of the row above, and the job3d text begins with this one, so a
// comparison by prefix instead of by full text would mix the three up.
const module_class_t ui_hud_job_class = module_class<ui_hud_job_t>("ui.handler.hud.job", 0);
const module_class_t ui_hud_job3d_class = module_class<ui_hud_job3d_t>("ui.handler.hud.job3d", 0);
const module_class_t ui_call911_class = module_class<ui_call911_t>("ui.handler.call911", 0);
const module_class_t ui_jukebox_class = module_class<ui_jukebox_t>("ui.handler.jukebox", 0);
const module_class_t ui_system_console_class =
    module_class<ui_system_console_t>("ui.handler.system.console", 0);
const module_class_t ui_system_bugreport_class =
    module_class<ui_system_bugreport_t>("ui.handler.system.bugreport", 0);
const module_class_t ui_gameover_class = module_class<ui_gameover_t>("ui.handler.gameover", 0);

// The rows are constants and need no reset, so the work is left to menu_module_reset.
void screens_module_reset() { menu_module_reset(); }
