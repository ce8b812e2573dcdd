// Services the start-up registers or calls whose owners are not built yet. WAITING FOR THEIR
// SUBSYSTEMS: frame/waiting_services.cpp holds stand-ins that log what they were asked; the
// sessions issue (console commands and world process), the bridge and the controls page replace
// them.
#pragma once

// The callback of the eight session commands "quit", "map", "preview", "exit", "edit", "pause",
// "menu" and "game_menu"; reads its words with cmd_argc / cmd_argv.
void game_on_command();
// The console command "g_traffic_info".
void traffic_info_command();
// Installs the default key binding of every row of the controls table.
void input_map_apply_defaults();
