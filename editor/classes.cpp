// The map editor's class row for the module's registration table.
#include "editor/edit_ctrl.h"
#include "editor/editor.h"
#include "editor/editor_parts.h"
#include "frame/registry.h"

// Each row ties a class to the name string it is registered under. constinit makes the compiler
// build the rows itself, so they hold their data before any run-time initialiser could read them.
constinit const module_class_t edit_ctrl_class = module_class<edit_ctrl_e>("editor.ctrl", 0);
constinit const module_class_t edit_hud_class =
    module_class<ui_editor_hud_t>("ui.handler.editor.hud", 0);
constinit const module_class_t edit_help_class =
    module_class<ui_editor_help_t>("ui.handler.editor.help", 0);
constinit const module_class_t edit_camera_top_class =
    module_class<editor_camera_top_e>("editor.camera.top", 0);
constinit const module_class_t edit_camera_free_class =
    module_class<editor_camera_free_e>("editor.camera.free", 0);
