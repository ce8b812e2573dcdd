// The module's console commands, registered in this order.
#include "game/commands.h"

#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/world_services.h"

namespace {

void cheat_command() {}

}  // namespace

// A table of another length than the declaration's does not compile.
cmd_t module_commands[] = {
    {"quit", game_on_command, {0, 0}},
    {"map", game_on_command, {0, 0}},
    {"preview", game_on_command, {0, 0}},
    {"exit", game_on_command, {0, 0}},
    {"edit", game_on_command, {0, 0}},
    {"pause", game_on_command, {0, 0}},
    {"menu", game_on_command, {0, 0}},
    {"game_menu", game_on_command, {0, 0}},
    {"cheat", cheat_command, {0, 0}},
    {"g_set_time", environment_cmd_set_time, {0, 0}},
    {"g_set_fov", environment_cmd_set_fov, {0, 0}},
    {"screenshot", screenshot_request, {0, 0}},
    {"g_traffic_info", traffic_info_command, {0, 0}},
};
