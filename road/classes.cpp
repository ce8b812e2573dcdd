// The road network's class rows for the module's registration table.
#include "frame/registry.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"

constinit const module_class_t game_ctrl_class = module_class<game_ctrl_e>("game.ctrl", 0);
