// The shared library's window functions: windows are built from ".esc" window scripts and live in
// resource items whose object is the window view (ui_view_t). Windows are known by a group and a
// name ("menu" and "main"); several instances of one group and name may exist.
//
// Lifetimes: ui_winsert answers the window item with one reference held by the window list;
// ui_wremove drops it. A caller that keeps the item beyond the window's removal takes its own
// reference (ci_inc_refs). The mouse pointer windows are indexed from 0.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"

class entity_t;

// Show flag: the window takes the keyboard focus.
constexpr uint32_t ui_show_focus = 0x20000000;

// Starts the window system (once; further calls do nothing) and ends it, removing every window.
void ui_init();
void ui_shutdown();
// Re-reads the screen size for the layout of every window (after a display mode change).
void ui_recache();
// Runs the handlers of the visible windows once (one UI frame).
void ui_process();

// Creates a new window instance from the window script: group, name, order flags (higher draws
// above and gets input first) and load (true: build the views now). Answers the window item, or
// null with a log line when the script cannot be read or built. The window starts hidden.
c_item_t* ui_winsert(const char* group, const char* name, int flags, const char* script, bool load);
// The index-th instance (creation order) of a group and name, or null.
c_item_t* ui_wget(const char* group, const char* name, int index);
void ui_wshow(c_item_t* window, uint32_t flags);
void ui_whide(c_item_t* window);
// Destroys the window and its views and takes it out of the list; the item dies with its last
// reference.
void ui_wremove(c_item_t* window);

// What a window item is. Group and name are the texts given to ui_winsert (null when the item is
// no open window); the handler is the window's handler object (null likewise). A window is
// visible between ui_wshow and ui_whide.
const char* ui_wgroup(c_item_t* window);
const char* ui_wname(c_item_t* window);
bool ui_wvisible(c_item_t* window);
entity_t* ui_whandler(c_item_t* window);

// 3-D windows (opened with order flag 0x80; ui_process does not run them): ui_wadvance3d runs the
// window's handler once (its animation steps), then its views' handlers; ui_wdraw3d draws it in the scene as a flat quad
// centred on `position` in the current model frame, `x_axis` wide and `y_axis` high (full extents
// in cm; the window's top edge lies towards +y_axis). With `face_camera` the quad turns to face
// the camera and keeps the extents' lengths. `colour` (0xAARRGGBB) tints it, blended. A window
// that is not open is a warning and draws nothing.
void ui_wadvance3d(c_item_t* window);
void ui_wdraw3d(c_item_t* window, const vec_t& position, const vec_t& x_axis, const vec_t& y_axis,
                bool face_camera, uint32_t colour);

// Mouse pointer windows: insert the pointer script at an index, show one (-1 hides the pointer),
// get and remove. A pointer window goes with the pointer: its script places its views about the
// pointer's hot spot (0, 0), y up (a tooltip box below and right of it has a negative top), and
// every UI frame moves them to where the pointer is.
c_item_t* ui_pinsert(int index, const char* script);
void ui_pshow(int index);
c_item_t* ui_pget(int index);
void ui_premove(int index);

// The loading-screen window drawn over everything (null: none).
void ui_set_splash(c_item_t* window);
c_item_t* ui_get_splash();
