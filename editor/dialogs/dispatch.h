// The property dialog dispatcher: the dialog for a record and a dispatcher code, run modally with
// the Win32 pointer shown.
//   code 0 (an edge, by its kind): city road 107, road 100, fork 105, cross 104, prefab 101;
//   code -1 (an edge): city road 107, road 100, fork, cross and prefab 103 (origin and orientation);
//   1 node 102, 2 signs of an edge 106, 3 free item 108, 4 used stamps of an edge 109,
//   5 stamp brush 110, 6 aux edge 111, 7 find edge 112, 8 misc item 113.
#pragma once
#include <cstdint>
#include <memory>

#include "editor/dialogs/edit_dialog.h"

struct c_item_t;

// The dialog class of a code (and of the edge's kind for codes 0 and -1) over the record; null
// when there is none (another code, a kind outside 0 to 4, no edge).
std::unique_ptr<edit_dialog_t> make_property_dialog(void* record, edit_ctrl_e* owner, int32_t code);

// Shows the pointer, runs the dialog with `initial`, hides the pointer again (also when no dialog
// was made). Answers 1 (OK), 0 (Cancel), 2 ("Use as defaults") or -1 (no dialog, or a dialog
// that could not be shown).
int32_t run_properties(void* record, edit_ctrl_e* owner, int32_t code, int32_t initial);
// The same with the owner given as a resource item, whose object is acquired for the call.
int32_t run_properties_item(void* record, c_item_t* owner, int32_t code, int32_t initial);
