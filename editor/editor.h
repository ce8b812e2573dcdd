// The map editor's public face, the one header of editor/ that other folders include. It offers
// the class row of "editor.ctrl" (edit_ctrl_e, the controller of an editor session: the road map
// with its edit state, templates, start marker, light and the console command "g_info") for the
// module's registration table.
//
// Shared: editor/edit_ctrl.h  the controller itself, for the editor's HUD, cameras and dialogs
#pragma once

struct module_class_t;  // frame/registry.h

// The rows of "editor.ctrl", "ui.handler.editor.hud", "ui.handler.editor.help",
// "editor.camera.top" and "editor.camera.free", kind 0.
extern const module_class_t edit_ctrl_class;
extern const module_class_t edit_hud_class;
extern const module_class_t edit_help_class;
extern const module_class_t edit_camera_top_class;
extern const module_class_t edit_camera_free_class;

// Module-wide state of the editor as a fresh load of the module has it (the live controller and
// the users of "g_info"); the module calls this when it is registered.
void editor_module_reset();
