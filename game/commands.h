// The module's console commands: the table that DLL_game_init hands to the game process's
// start-up, and the callback of the session commands.
#pragma once
#include "engine/cmd.h"

// The thirteen commands in registration order.
constexpr int module_command_count = 13;
extern cmd_t module_commands[module_command_count];

// The callback of the eight session commands "quit", "map", "preview", "exit", "edit", "pause",
// "menu" and "game_menu" (game/session_commands.cpp); reads its words with cmd_argc / cmd_argv.
void game_on_command();
