// The class row of the economy.
#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "frame/registry.h"

constinit const module_class_t economy_ctrl_class = module_class<economy_ctrl_e>("economy.ctrl", 0);
