// Services the start-up calls whose owners are not built yet; frame/waiting_services.cpp holds
// stand-ins that log what they were asked.
#pragma once

// WAITING(screens): the controls page's table replaces the stand-in.
// Installs the default key binding of every row of the controls table.
void input_map_apply_defaults();
