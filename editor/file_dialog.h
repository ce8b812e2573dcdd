// The common file dialog of the editor's file commands, over the host folder behind "/maps/" (or
// "/prefabs/").
#pragma once
#include <cstddef>

class edit_ctrl_e;

// Runs the open (`open`) or save dialog with the pointer shown; the chosen file's name (without
// its folder, at most room - 2 characters) goes into `name`. False when the folder cannot be
// opened, the dialog is cancelled, or the file was picked in another folder (logged: the
// commands look for the name in their own folder only).
bool edit_file_dialog(edit_ctrl_e& ctrl, char* name, size_t room, bool open, bool prefab);
