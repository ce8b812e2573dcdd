// The game screens: window handlers and the game's own UI components. Other folders include this
// header, or the shared headers it names.
// Shared: screens/comps/comps.h  the drawn components' class rows and their own operations
#pragma once

#include "screens/comps/comps.h"
