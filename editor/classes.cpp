// The map editor's class row for the module's registration table.
#include "editor/edit_ctrl.h"
#include "editor/editor.h"
#include "frame/registry.h"

constinit const module_class_t edit_ctrl_class = module_class<edit_ctrl_e>("editor.ctrl", 0);
