// The rows of the registered screens.
#include "frame/registry.h"
#include "screens/menu_load.h"
#include "screens/menu_main.h"
#include "screens/menu_newgame.h"
#include "screens/msgbox.h"
#include "screens/notebook/competition_page.h"
#include "screens/notebook/economy_page.h"
#include "screens/notebook/notebook.h"
#include "screens/notebook/routes_page.h"
#include "screens/screens.h"

const module_class_t ui_menu_main_class = module_class<ui_menu_main_t>("ui.handler.menu.main", 0);
const module_class_t ui_menu_load_class = module_class<ui_menu_load_t>("ui.handler.menu.load", 0);
const module_class_t ui_menu_newgame_class =
    module_class<ui_menu_newgame_t>("ui.handler.menu.newgame", 0);
const module_class_t ui_mbackground_class =
    module_class<ui_mbackground_t>("ui.handler.mbackground", 0);
const module_class_t ui_msgbox_class = module_class<ui_msgbox_t>("ui.handler.msgbox", 0);
const module_class_t ui_menu_credits_class =
    module_class<ui_menu_credits_t>("ui.handler.menu.credits", 0);
const module_class_t ui_menu_notebook_class =
    module_class<ui_menu_notebook_t>("ui.handler.menu.notebook", 0);
const module_class_t ui_screen_routes_class =
    module_class<ui_screen_routes_t>("ui.handler.screen.routes", 0);
const module_class_t ui_screen_economy_class =
    module_class<ui_screen_economy_t>("ui.handler.screen.economy", 0);
const module_class_t ui_screen_competition_class =
    module_class<ui_screen_competition_t>("ui.handler.screen.competition", 0);

void screens_module_reset() { menu_module_reset(); }
