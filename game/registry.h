// The module's class registration table: every subsystem's class rows (frame/registry.h) in the
// order the host registers them.
#pragma once
#include "frame/registry.h"

// Registers the 78 classes: the world presentation's eight first, then the game's 70.
void register_classes();

// The game's class records in registration order (70).
int game_class_count();
const module_class_t& game_class(int index);
