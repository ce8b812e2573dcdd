// The host's UI classes as the module sees them: views, groups, windows and window handlers.
//
// Views are entities: scripts and ui_spawn_ci create them by registered class name ("ui.window"
// and "ui.comp.group" are the module's names for the host's window and group). Each view lives in
// its own resource item (`entity_t::item`) whose children are the items of the views it contains;
// a window is the root of such a tree.
//
// Coordinates are the UI's reference units (800 x 600, ui_get_reference_mode) with y growing
// upwards; a rectangle is (left, right, top, bottom).
//
// Per UI frame (ui_process) the host delivers the queued input events, lets the pointer's
// highlight follow, runs every shown window's handler and view handlers, then draws each shown
// window: layer records marked for redraw are rebuilt through the views' zml_precache, every
// record is drawn, then the views with layer flag 0x2 draw themselves.
//
// Input: an event goes to the view holding the capture, else to the focused window (shown with
// ui_show_focus), else to the topmost shown window with a view under the pointer. Inside the
// window, key events are routed to the focused view (else to the highlighted view when it does not
// take the focus), mouse events to the view under the pointer; ui_group_t::handle_event passes an
// event down to the child on that path. An event is handled once its type is 0. A key event no
// view handled becomes action 7 (down) or 8 (up) of the focused, highlighted or window view; what
// is still unhandled goes to the key bindings while game input is active.
//
// Actions go up: ui_view_t::action passes them to the parent view, and the window passes them to
// its handler's ui_handler_t::handle. The host's own action types:
//   0, 1   the view gained, lost the highlight (the pointer entered, left it)
//   7, 8   key down, up (parameter ui_key_param_t)
//   12, 13 a mouse button went down, up over the view (parameter ui_pointer_param_t)
//   14     a double click: the left button pressed twice within 0.3 s on one view
//   15     the pointer moved over the view (or over anywhere while the view holds the capture)
//   16     the mouse wheel turned over the view (parameter ui_pointer_param_t, `user` the notches
//          as a signed number, positive away from the player); a view that takes it answers true
//   17     the window of the highlighted view was hidden (the view also gets action 1)
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/entity.h"
#include "engine/host_types.h"
#include "engine/math_types.h"
#include "engine/zml.h"

class ui_window_t;
class ui_handler_t;

// --- events ------------------------------------------------------------------------------------
constexpr int32_t ui_event_none = 0;
constexpr int32_t ui_event_mouse = 1;
constexpr int32_t ui_event_key = 2;
// Mouse buttons: bit i is button i (left, right, middle).
constexpr uint32_t ui_mouse_left = 0x1;
constexpr uint32_t ui_mouse_right = 0x2;
constexpr uint32_t ui_mouse_middle = 0x4;
// Action types (the `type` of ui_view_t::action and ui_handler_t::handle). The host's own (see
// above):
constexpr int ui_action_highlight = 0;       // the view gained the highlight
constexpr int ui_action_unhighlight = 1;     // the view lost the highlight
constexpr int ui_action_key_down = 7;        // ui_key_param_t
constexpr int ui_action_key_up = 8;          // ui_key_param_t
constexpr int ui_action_joy_button = 10;     // ui_pointer_param_t, the button as a mask
constexpr int ui_action_mouse_down = 12;     // ui_pointer_param_t
constexpr int ui_action_mouse_up = 13;       // ui_pointer_param_t
constexpr int ui_action_double_click = 14;   // ui_pointer_param_t
constexpr int ui_action_pointer_move = 15;   // ui_pointer_param_t
constexpr int ui_action_wheel = 16;          // ui_pointer_param_t, `user` the notches
constexpr int ui_action_window_hidden = 17;  // the highlighted view's window was hidden
// The widgets' own (ui/): a button's click, a slider's new value or an input line's confirmed
// text; an input line's text about to change and changed; a slider's drag; the list's (and the
// dropdown's) row actions with a ui_list_action_t.
constexpr int ui_action_click = 2;
constexpr int ui_action_text_changing = 3;
constexpr int ui_action_text_changed = 4;
constexpr int ui_action_drag_begin = 5;
constexpr int ui_action_drag_end = 6;
constexpr int ui_action_row_highlight = 18;
constexpr int ui_action_row_unhighlight = 19;
constexpr int ui_action_row_click = 20;     // a row was clicked; its item is now selected
constexpr int ui_action_row_deselect = 21;  // the selected item is being deselected
constexpr int ui_action_row_activate = 22;  // a row was double-clicked
// Key events: ui_event_t::what.
constexpr int32_t ui_key_down = 1;
constexpr int32_t ui_key_up = 2;
// Key modifiers: ui_event_t::modifiers.
constexpr uint8_t ui_mod_lshift = 0x1;
constexpr uint8_t ui_mod_rshift = 0x2;
constexpr uint8_t ui_mod_lalt = 0x4;
constexpr uint8_t ui_mod_ralt = 0x8;
constexpr uint8_t ui_mod_lctrl = 0x10;
constexpr uint8_t ui_mod_rctrl = 0x20;

// One input event. A view that handles it sets type and what to 0.
struct ui_event_t {
  int32_t type;       // ui_event_*
  int32_t what;       // mouse: the buttons that changed with this event; key: ui_key_down/up
  uint32_t buttons;   // mouse: the buttons held after the event
  float x, y;         // mouse: the pointer, reference units
  uint16_t scan;      // key: DirectInput scan code
  uint8_t character;  // key: the character typed, 0 none
  uint8_t modifiers;  // key: ui_mod_* held
};

// Parameter of actions 7 and 8.
struct ui_key_param_t {
  uint16_t scan;
  uint8_t modifiers;
  uint8_t character;
};
// Parameter of actions 12 to 15: the buttons that changed (12, 13, 14) or are held (15), the
// modifier keys held, the pointer, and a word the receivers may use (the list writes a row's item index
// into it).
struct ui_pointer_param_t {
  uint32_t buttons;
  uint8_t modifiers;  // ui_mod_* held (the modifier bits of the input line)
  uint8_t reserved[3];
  float x, y;
  uint32_t user;
};
static_assert(sizeof(ui_pointer_param_t) == 20, "five 32-bit words");

// The control callback classifies an event.
constexpr uint32_t ui_ctrl_press = 0x1;     // left button or Enter went down
constexpr uint32_t ui_ctrl_release = 0x2;   // left button or Enter went up
constexpr uint32_t ui_ctrl_left = 0x4;      // key Left went down
constexpr uint32_t ui_ctrl_right = 0x8;     // key Right went down
constexpr uint32_t ui_ctrl_up = 0x10;       // key Up went down
constexpr uint32_t ui_ctrl_down = 0x20;     // key Down went down
constexpr uint32_t ui_ctrl_cancel = 0x100;  // Escape went down
using ui_ctrl_fn = uint32_t (*)(const ui_event_t* event);
ui_ctrl_fn ui_get_ctrlcallback();

// --- views -----------------------------------------------------------------------------------
// ui_view_t::view_flags.
constexpr uint8_t ui_view_group = 0x80;
// ui_view_t::layer_flags.
constexpr uint8_t ui_layer_cached = 0x1;       // drawn through the window's layer cache
constexpr uint8_t ui_layer_every_frame = 0x2;  // draw() runs every frame
// The second flag word (entity_t::flags2) of a view.
constexpr uint32_t ui_flag2_own_rect2 = 0x1;    // the second rectangle is set apart from the first
constexpr uint32_t ui_flag2_focusable = 0x2;    // a press on the view gives it the focus
constexpr uint32_t ui_flag2_tab_stop = 0x4;     // Tab moves the focus to it, in "tab" order
constexpr uint32_t ui_flag2_keeps_input = 0x8;  // while focused it is the window's input view
// ui_view_t::size_flags: the width (0x1) and height (0x2) are the view's own; clear when a
// template gives them.
constexpr uint32_t ui_size_own_width = 0x1;
constexpr uint32_t ui_size_own_height = 0x2;
// changed() flags the host acts on: 0x1 the first rectangle moved (the second follows unless it
// is the view's own or 0x2 comes with it), 0x2 the second rectangle was set (it becomes the
// view's own), 0x20 the layer changed. A view drawn through the layer cache has its layer
// redrawn after 0x1 or 0x2, every layer of its window after 0x20.
constexpr uint32_t ui_changed_rect = 0x1;
constexpr uint32_t ui_changed_rect2 = 0x2;
constexpr uint32_t ui_changed_content = 0x4;
constexpr uint32_t ui_changed_layer = 0x20;
// notify() flags the host sends: 0x4 a mouse press on the view ended elsewhere (or its window was
// hidden), 0x8 the view lost the window's capture; bit 31 set: everything must render again.
constexpr uint32_t ui_notify_press_ended = 0x4;
constexpr uint32_t ui_notify_capture_lost = 0x8;
constexpr uint32_t ui_notify_rerender = 0x80000000u;
// offset() flags: 0x1 also the second rectangle (when it is the view's own), 0x2 the view may
// move what it rendered instead of rendering again.
constexpr uint32_t ui_offset_rect2 = 0x1;
constexpr uint32_t ui_offset_keep = 0x2;

class ui_view_t : public entity_t {
 public:
  ui_view_t();
  ~ui_view_t() override;

  const evalue_def_t* get_evalue_root() override;

  // Lays the view's markup into the window's layer cache: the window calls it for every view of a
  // layer record being rebuilt. The base has nothing to show.
  virtual void zml_precache();
  // An event for the view; answers whether it is handled (its type is 0). The base handles
  // nothing.
  virtual bool handle_event(ui_event_t* event);
  // An action from `source` (this view or one inside it); the base passes it to the parent view,
  // the window to its handler. Answers the receiver's answer.
  virtual bool action(ui_view_t* source, int type, void* param);
  // Moves the view by (dx, dy); the base moves its rectangles and calls changed(1, or 3 with the
  // second rectangle).
  virtual void offset(float dx, float dy, uint32_t flags);
  virtual void notify(uint32_t flags);
  virtual void changed(uint32_t flags);
  // After the view and its window are built (and after a spawned view is inserted): the base
  // makes the second rectangle follow the first unless it is the view's own.
  virtual void ui_setup();
  // Tab navigation: a Tab key press moves the window's focus to the next tab stop (by "tab"
  // order, then tree order; Shift goes back) and is handled. Answers whether it was handled.
  virtual bool handle_tab(ui_event_t* event);

  void show(bool visible);
  void activate(bool active);
  // The view's own flag and those of every view above it up to its window.
  bool is_visible();
  bool is_active();
  // The rectangle in screen pixels (y up) when the view works in reference units; as it is else.
  void uiref2view(const ui_rect_t& in, ui_rect_t& out);
  // The view that holds this one (null for a window or a view not inserted anywhere).
  ui_view_t* parent_view() const;

  // Property table: "id", "rect", "rect2", "layer", "visible", "active", "tooltip",
  // "reference", "tab", "area", then the entity's ("name").
  static const evalue_def_t evd_id;
  static const evalue_def_t evd_rect;
  static const evalue_def_t evd_rect2;
  static const evalue_def_t evd_layer;
  static const evalue_def_t evd_visible;
  static const evalue_def_t evd_active;
  static const evalue_def_t evd_tooltip;
  static const evalue_def_t evd_reference;
  static const evalue_def_t evd_tab;
  static const evalue_def_t evd_area;

  int32_t id = 0;
  ui_rect_t rect{};
  ui_rect_t rect2{};  // the hit rectangle
  int32_t layer = 0;
  uint8_t layer_flags = 0;
  uint8_t view_flags = 0;
  bool reference = true;   // the rectangles are in reference units
  bool highlight = false;  // the pointer is over it (set by the host)
  bool visible = true;
  bool active = true;
  uint8_t rect2_changes = 0;  // change byte of "rect2"
  uint32_t size_flags = ui_size_own_width | ui_size_own_height;
  int32_t tab = 0;
  ui_rect_t area{-3.37e38f, -3.37e38f, -3.37e38f, -3.37e38f};  // kept for the views; not set
  dstring_t tooltip;
  // The view's window as the view's own search found it; the host does not read it.
  entity_t* window = nullptr;
};

class ui_group_t : public ui_view_t {
 public:
  ui_group_t();
  ~ui_group_t() override;

  const evalue_def_t* get_evalue_root() override;

  // Runs the handlers of the children, in order.
  void handler() override;
  // Passes the event to the child on the way to the event's target view, then to the base.
  bool handle_event(ui_event_t* event) override;
  // Moves the group and everything in it.
  void offset(float dx, float dy, uint32_t flags) override;
  // Passes flags with bit 31 on to the children.
  void notify(uint32_t flags) override;
  // The base's set-up, then the children's; with `fitting` the rectangle becomes the union of the
  // children's.
  void ui_setup() override;

  // Whether a component found inside the group may be handed out; the base group allows all.
  virtual bool public_component(c_item_t* component);

  // "fitting", then the view's table.
  static const evalue_def_t evd_fitting;

  bool fitting = true;
};

// One record of a window's layer cache.
struct ui_layer_record_t {
  zml_bin_buffer_t buffer;
  uint8_t redraw = 1;
  int32_t layer = 0;
  ui_layer_record_t* next = nullptr;  // the record of the next higher layer
};

class ui_window_t : public ui_group_t {
 public:
  ui_window_t();
  ~ui_window_t() override;

  bool action(ui_view_t* source, int type, void* param) override;
  void ui_setup() override;

  // Sends every event of the window to `view` (on) or ends that (off, only for the view holding
  // it); with `pointer` also the pointer actions 12 to 15 and the highlight stay with the view
  // wherever the pointer goes. The view that loses the capture gets notify(0x8).
  void capture_events(ui_view_t* view, bool on, bool pointer);
  // Puts a view made with ui_spawn_ci into the window: as the last child of `parent` (the window
  // when null), or before `before` (a child of that parent). The window takes its own hold of the
  // item. False (logged) when the item is no view or already placed.
  bool insert_view(c_item_t* view, c_item_t* parent = nullptr, c_item_t* before = nullptr);
  // Moves a view to another layer (making the layer's record); both layers are redrawn.
  void layer_change(ui_view_t* view, int32_t new_layer);
  // Gives the keyboard focus to a view of the window (null: none).
  void focus(ui_view_t* view);
  // The record of a layer, made when missing.
  ui_layer_record_t* layer_record(int32_t layer_number);

  // Layer records by ascending layer number.
  ui_layer_record_t* layers = nullptr;
  // The record buffer being precached, null otherwise.
  zml_bin_buffer_t* precache_target = nullptr;
  ui_view_t* focused = nullptr;
  ui_view_t* input_view = nullptr;
  ui_view_t* captured = nullptr;
  bool capture_pointer = false;
  // The window's handler (null for a window without one).
  entity_t* window_handler = nullptr;
  // Set while the window is shown for editing its layout: bars show sample values.
  uint8_t sample_values = 0;
};

class ui_handler_t : public entity_t {
 public:
  ui_handler_t();
  ~ui_handler_t() override;

  // An action of a view of the window; answers whether the handler handled it. The base handles
  // nothing.
  virtual bool handle(ui_view_t* view, int type, void* param);
  // Two slots the host asks nothing of; they answer 0.
  virtual intptr_t reserved_1();
  virtual intptr_t reserved_2();
  // After the window was built, before it is destroyed, when it was shown and hidden.
  virtual void on_wcreate();
  virtual void on_wdestroy();
  virtual void on_wshow();
  virtual void on_whide();
  // Before and after the window is drawn, every frame while it is shown.
  virtual void pre_wdraw();
  virtual void post_wdraw();

  // The window the handler serves.
  c_item_t* window = nullptr;
};

// A new view of a registered class in its own item, in no window yet: one hold belongs to the
// caller. Null (logged) when the class is unknown or makes no view.
c_item_t* ui_spawn_ci(const char* class_name);
// Runs the init levels of the view in the item, ascending; false (logged) when one fails.
bool ui_init_ci(c_item_t* item);
// The reference size of the UI's coordinates.
void ui_get_reference_mode(int* width, int* height);
// The pointer's last position, reference units.
void ui_get_pointer(float* x, float* y);
