// Window functions of the shared library and the UI frame. A window script (".esc", root node
// "window") names the window's handler class ("ui.window" for a window without a handler); its
// "view" and "group" nodes name view classes. Every call of ui_winsert builds a new instance: the
// window view (registered class "ui.window"), the handler, and the views, each in its own
// transient item; a view's item is a child of its group's item. Script properties go through each
// class's property table; a bad property is logged and the window is still built. The views and
// the handler are initialised level by level, the window set up, then the handler's on_wcreate
// runs.
#include "engine/ui_win.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmd.h"
#include "engine/esc.h"
#include "engine/gfx.h"
#include "engine/ui.h"
#include "engine/vfs.h"
#include "host/engine/cache.h"
#include "host/engine/cmd.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_ui.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_runtime.h"
#include "host/shared/ui_win_host.h"
#include "host/shared/zml_host.h"

namespace {

constexpr const char* window_class = "ui.window";
constexpr int window_3d = 0x80;
constexpr int window_background = 0x20;
constexpr double double_click_seconds = 0.3;
constexpr int mouse_trigger_base = 262;
constexpr int joy_button_trigger_base = 280;
// The queue's own kind of event for a joystick button: `what` down or up, `scan` the button.
constexpr int32_t event_joy_button = 3;
// And for the wheel: `x` the notches (the pointer is the state's).
constexpr int32_t event_wheel = 4;
constexpr int mouse_buttons = 3;
constexpr size_t actions_kept = 20000;

// The object of a view item goes with its window; an item kept beyond that has nothing to load.
void* no_reload(c_item_t*) { return nullptr; }
const ci_ops_t view_item_ops = {no_reload, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct window_rec {
  host::window_info info;
  ui_window_t* window = nullptr;
  entity_t* handler = nullptr;
  ui_handler_t* ui_handler = nullptr;  // the handler when it is a UI handler
  bool pointer = false;
  int pointer_index = 0;
  // Where a pointer window's views stand: its script places them about the pointer's hot spot
  // (0, 0), and the host moves them along with the pointer.
  float anchor_x = 0.0f, anchor_y = 0.0f;
  long serial = 0;        // creation order
  long focus_serial = 0;  // when it was last shown with the focus flag (0: never)
  // Shown over the game: with the focus flag, or while a window shown so was shown (the pages of
  // the notebook); 0 otherwise. Such windows lie above every window shown before them.
  long raised = 0;
  // Inserted by the console command "ui", not by the module: nobody else removes it.
  bool by_command = false;
};

struct shown_text_t {
  std::string cached;  // what the view put into its layer cache
  std::string drawn;   // what it drew itself in the last frame
};

struct ui_state {
  bool ready = false;
  int recaches = 0;
  int processed = 0;
  int pointer_shown = -1;
  c_item_t* splash = nullptr;
  std::vector<std::unique_ptr<window_rec>> windows;
  // Windows removed during a UI frame: out of the list at once, destroyed when the frame ends (a
  // handler may remove its own window, the views of the event being delivered included).
  int frames_running = 0;
  std::vector<std::unique_ptr<window_rec>> removed;
  long serials = 0;
  // Input.
  std::deque<ui_event_t> queue;
  float pointer_x = 400.0f, pointer_y = 300.0f;
  uint32_t buttons = 0;
  uint8_t modifiers = 0;
  ui_view_t* highlighted = nullptr;
  ui_view_t* pressed[mouse_buttons] = {};
  ui_view_t* last_click = nullptr;
  double last_click_time = -1.0;
  double clock = 0.0;
  ui_view_t* route_target = nullptr;
  // What views show, and the views being drawn.
  std::map<const ui_view_t*, shown_text_t> shown;
  const ui_view_t* noting = nullptr;
  bool noting_drawn = false;
  // Actions handed to window handlers.
  bool trace = false;
  std::vector<host::ui_action_record> actions;
};

ui_state& state() {
  static ui_state s;
  return s;
}

window_rec* find_window(const c_item_t* item) {
  if (!item) return nullptr;
  for (auto& w : state().windows)
    if (w->info.item == item) return w.get();
  return nullptr;
}

window_rec* record_of(const ui_window_t* window) {
  if (!window) return nullptr;
  for (auto& w : state().windows)
    if (w->window == window) return w.get();
  return nullptr;
}

c_item_t* new_view_item(entity_t* view, const std::string& class_name) {
  c_item_t* item = host::cache_new_item(&view_item_ops, false);
  item->object = view;
  item->flags |= ci_flag_loaded;
  host::cache_set_label(item, view->name[0] ? view->name : class_name.c_str());
  view->item = item;
  return item;
}

// Frees the views below an item bottom up, then the item's own object, and gives back the tree's
// hold of each item.
void free_view_tree(c_item_t* item) {
  std::vector<c_item_t*> children;
  for (c_item_t* child = item->first_child; child; child = child->next_sibling)
    children.push_back(child);
  for (c_item_t* child : children) free_view_tree(child);
  auto* view = static_cast<entity_t*>(item->object);
  item->object = nullptr;
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  if (view) {
    view->item = nullptr;
    entity_free(view);
  }
  ci_dec_refs(item);
}

std::vector<entity_t*> tree_entities(ui_window_t* window, entity_t* handler) {
  std::vector<entity_t*> list;
  if (handler) list.push_back(handler);
  list.push_back(window);
  host::ui_for_each_below(window, [&](ui_view_t* v) { list.push_back(v); });
  return list;
}

// Creates an object of a registered view class; null (logged) when the class is unknown or its
// objects are no views.
ui_view_t* create_view(const std::string& class_name, const char* file, int line) {
  entity_t* e = entity_create(class_name.c_str());
  if (!e) {
    host::log(host::channel::error, "%s:%d: cannot create view class %s", file, line,
              class_name.c_str());
    return nullptr;
  }
  auto* view = dynamic_cast<ui_view_t*>(e);
  if (!view) {
    host::log(host::channel::error, "%s:%d: class %s is no view", file, line, class_name.c_str());
    entity_free(e);
  }
  return view;
}

void build_views(c_item_t* parent, const esc_node_t& node, const char* file) {
  for (const esc_node_t& child : node.children) {
    if (child.kind != "view" && child.kind != "group") {
      host::log(host::channel::error, "%s:%d: a window holds views and groups, not %s", file,
                child.line, child.kind.c_str());
      continue;
    }
    ui_view_t* view = create_view(child.class_name, file, child.line);
    if (!view) continue;
    esc_apply_properties(view, child, file);
    c_item_t* item = new_view_item(view, child.class_name);
    ci_add_child(parent, item);
    if (child.kind == "group") build_views(item, child, file);
  }
}

std::unique_ptr<window_rec> build_from(const esc_template_t& tmpl, const char* script) {
  const esc_node_t& root = tmpl.root;
  if (root.kind != "window") {
    host::log(host::channel::error, "%s:%d: not a window script (%s)", script, root.line,
              root.kind.c_str());
    return nullptr;
  }
  entity_t* handler = nullptr;
  if (strcasecmp(root.class_name.c_str(), window_class) != 0) {
    handler = entity_create(root.class_name.c_str());
    if (!handler) {
      host::log(host::channel::error, "%s:%d: cannot create window handler %s", script, root.line,
                root.class_name.c_str());
      return nullptr;
    }
  }
  ui_view_t* view = create_view(window_class, script, root.line);
  auto* window = dynamic_cast<ui_window_t*>(view);
  if (!window) {
    if (view) {
      host::log(host::channel::error, "%s:%d: class %s is no window", script, root.line,
                window_class);
      entity_free(view);
    }
    entity_free(handler);
    return nullptr;
  }
  esc_apply_properties(window, root, script);
  auto rec = std::make_unique<window_rec>();
  rec->window = window;
  rec->handler = handler;
  rec->ui_handler = dynamic_cast<ui_handler_t*>(handler);
  rec->info.script = script;
  rec->info.handler_class = root.class_name;
  rec->info.item = new_view_item(window, window_class);
  window->window_handler = handler;
  if (rec->ui_handler) rec->ui_handler->window = rec->info.item;
  build_views(rec->info.item, root, script);
  host::ui_run_init_levels(tree_entities(window, handler), "view");
  window->ui_setup();
  return rec;
}

// Builds one window instance from the script's template (the cache's ".esc" kind, parsed once per
// script); null (logged) when the script cannot be read or is no window, or the window or handler
// class cannot be created.
std::unique_ptr<window_rec> build_window(const char* script) {
  c_item_t* tmpl_item = script ? mm_precache(script) : nullptr;
  auto* tmpl = tmpl_item ? static_cast<esc_template_t*>(host::cache_acquire(tmpl_item)) : nullptr;
  if (!tmpl) {
    host::log(host::channel::error, "ui: cannot read window script %s", script ? script : "(null)");
    if (tmpl_item) ci_dec_refs(tmpl_item);
    return nullptr;
  }
  std::unique_ptr<window_rec> rec =
      tmpl->valid ? build_from(*tmpl, script) : nullptr;  // else the parser logged why
  host::cache_release(tmpl_item);
  ci_dec_refs(tmpl_item);
  if (rec) rec->serial = ++state().serials;
  return rec;
}

// Takes a window into the list and tells its handler that it exists.
c_item_t* adopt(std::unique_ptr<window_rec> rec) {
  c_item_t* item = rec->info.item;
  ui_handler_t* handler = rec->ui_handler;
  state().windows.push_back(std::move(rec));
  if (handler) handler->on_wcreate();
  return item;
}

// --- highlight, capture and focus
// ------------------------------------------------------------------

void send(ui_view_t* view, int type, void* param) {
  if (view) view->action(view, type, param);
}

ui_pointer_param_t pointer_param(uint32_t buttons) {
  return {buttons, state().modifiers, {}, state().pointer_x, state().pointer_y, 0};
}

void set_highlight(ui_view_t* view) {
  ui_state& s = state();
  if (view == s.highlighted) return;
  ui_view_t* old = s.highlighted;
  s.highlighted = view;
  ui_pointer_param_t p = pointer_param(s.buttons);
  if (old) {
    old->highlight = false;
    send(old, ui_action_unhighlight, &p);
  }
  if (view && s.highlighted == view) {
    view->highlight = true;
    send(view, ui_action_highlight, &p);
  }
}

// Ends what a hidden or removed window's views had of the pointer.
void release_window_input(window_rec* rec) {
  ui_state& s = state();
  ui_window_t* w = rec->window;
  if (s.highlighted && host::ui_window_of(s.highlighted) == w) {
    send(s.highlighted, ui_action_window_hidden, nullptr);
    set_highlight(nullptr);
  }
  for (ui_view_t*& pressed : s.pressed)
    if (pressed && host::ui_window_of(pressed) == w) {
      ui_view_t* view = pressed;
      pressed = nullptr;
      view->notify(ui_notify_press_ended);
    }
  if (w->captured) w->capture_events(w->captured, false, w->capture_pointer);
}

bool contains(const ui_rect_t& r, float x, float y) {
  const float l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
  const float b = std::min(r.top, r.bottom), t = std::max(r.top, r.bottom);
  return x >= l && x < rt && y >= b && y < t;
}

// The view under the pointer in a window: the shown view with the highest layer whose hit
// rectangle holds the pointer, the later in the tree on equal layers. Groups are passed through to
// their views; with `or_group`, where no view is hit, the group that holds the pointer stands for
// it (a map or canvas made as a group of views): the highest layer, the later in the tree and so
// the innermost on equal layers.
ui_view_t* view_under_pointer(ui_window_t* window, bool active_only, bool or_group = false) {
  ui_view_t* best = nullptr;
  ui_view_t* best_group = nullptr;
  int32_t best_layer = 0, best_group_layer = 0;
  const float x = state().pointer_x, y = state().pointer_y;
  std::function<void(ui_view_t*)> walk = [&](ui_view_t* parent) {
    if (!parent->item) return;
    for (c_item_t* c = parent->item->first_child; c; c = c->next_sibling) {
      ui_view_t* v = host::ui_view_of(c);
      if (!v || !v->visible) continue;
      const bool group = v->view_flags & ui_view_group;
      if (group && or_group && (!active_only || v->is_active()) && contains(v->rect2, x, y) &&
          (!best_group || v->layer >= best_group_layer)) {
        best_group = v;
        best_group_layer = v->layer;
      }
      if (group) {
        walk(v);
        continue;
      }
      if (active_only && !v->is_active()) continue;
      if (contains(v->rect2, x, y) && (!best || v->layer >= best_layer)) {
        best = v;
        best_layer = v->layer;
      }
    }
  };
  if (window && window->visible) walk(window);
  return best ? best : best_group;
}

bool is_input_window(const window_rec& w) {
  return w.info.visible && !w.pointer && !(w.info.flags & window_3d) && w.window;
}

// The order of a window: order flags with bit 0x20 (a background, as the menus' backdrop is
// opened) lie beneath every window without it.
long order_key(const window_rec* w) {
  return (w->info.flags & window_background) ? static_cast<long>(w->info.flags) - 0x10000
                                             : static_cast<long>(w->info.flags);
}

// Windows in drawing order: by order flags, then creation; the windows shown over the game above
// them in the order they were shown; the loading screen over all of them. Only the windows that
// `wanted` takes are listed (the order among them is the same): most of the windows a session
// keeps are hidden, and a frame asks for the visible ones.
template <class wanted_t>
std::vector<window_rec*> drawing_order(const wanted_t& wanted) {
  std::vector<window_rec*> list;
  for (auto& w : state().windows)
    if (wanted(*w)) list.push_back(w.get());
  std::stable_sort(list.begin(), list.end(), [](const window_rec* a, const window_rec* b) {
    if (a->raised || b->raised) return a->raised < b->raised;
    const long ka = order_key(a), kb = order_key(b);
    return ka != kb ? ka < kb : a->serial < b->serial;
  });
  std::stable_partition(list.begin(), list.end(),
                        [](const window_rec* w) { return w->info.item != state().splash; });
  return list;
}

// The window an event goes to: the capture's, else the focused window, else the topmost with an
// active view under the pointer, else the topmost whose rectangle holds the pointer. For the
// pointer a focused window with a rectangle of its own counts only where that rectangle holds the
// pointer (a window smaller than the screen, such as the notebook's strip of tabs over its pages,
// leaves the rest to the windows under the pointer); one without a rectangle takes it anywhere.
window_rec* event_window(bool pointer = false) {
  ui_state& s = state();
  window_rec* focused = nullptr;
  for (auto& w : s.windows) {
    if (!is_input_window(*w)) continue;
    if (w->window->captured) return w.get();
    if ((w->info.show_flags & ui_show_focus) &&
        (!focused || w->focus_serial > focused->focus_serial))
      focused = w.get();
  }
  if (focused) {
    const ui_rect_t& r = focused->window->rect2;
    const bool sized = r.right > r.left && r.top > r.bottom;  // else it stands for the screen
    if (!pointer || !sized || contains(r, s.pointer_x, s.pointer_y)) return focused;
  }
  const std::vector<window_rec*> order = drawing_order(is_input_window);
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (view_under_pointer((*it)->window, true)) return *it;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (contains((*it)->window->rect2, s.pointer_x, s.pointer_y)) return *it;
  return nullptr;
}

void follow_pointer(window_rec* target) {
  ui_window_t* w = target ? target->window : nullptr;
  if (w && w->captured && w->capture_pointer) return;  // the capture keeps the highlight
  set_highlight(w ? view_under_pointer(w, true) : nullptr);
}

// Delivers an event to the capture, or down the window's tree towards `target`.
void deliver(window_rec* rec, ui_view_t* target, ui_event_t& e) {
  ui_state& s = state();
  if (!rec) return;
  ui_view_t* saved = s.route_target;
  ui_window_t* w = rec->window;
  if (w->captured) {
    s.route_target = target && target != w->captured ? target : nullptr;
    w->captured->handle_event(&e);
  } else {
    s.route_target = target;
    w->handle_event(&e);
  }
  s.route_target = saved;
}

void dispatch_mouse(const ui_event_t& in) {
  ui_state& s = state();
  const bool moved = in.x != s.pointer_x || in.y != s.pointer_y;
  const uint32_t changed = s.buttons ^ in.buttons;
  s.pointer_x = in.x;
  s.pointer_y = in.y;
  s.buttons = in.buttons;
  s.modifiers = in.modifiers;
  host::inp_pointer_moved(in.x, in.y);
  ui_event_t e = in;
  e.type = ui_event_mouse;
  e.what = static_cast<int32_t>(changed);

  window_rec* rec = event_window(true);
  follow_pointer(rec);
  ui_window_t* w = rec ? rec->window : nullptr;
  // The window is chosen by its views alone; inside it a group takes what no view of it takes.
  ui_view_t* under = w ? view_under_pointer(w, false, true) : nullptr;
  ui_view_t* receiver = w && w->captured && w->capture_pointer ? w->captured : under;
  if (!receiver) receiver = w;
  ui_view_t* mover = w && w->captured && w->capture_pointer ? w->captured : under;
  if (moved && mover) {
    ui_pointer_param_t p = pointer_param(s.buttons);
    send(mover, ui_action_pointer_move, &p);
  }
  for (int b = 0; b < mouse_buttons; ++b) {
    const uint32_t bit = 1u << b;
    if (!(changed & bit) || !receiver) continue;
    ui_pointer_param_t p = pointer_param(bit);
    if (in.buttons & bit) {
      s.pressed[b] = under;
      if (under && (under->flags2 & ui_flag2_focusable) && w) w->focus(under);
      send(receiver, ui_action_mouse_down, &p);
      if (b == 0) {
        const bool twice =
            s.last_click == receiver && s.clock - s.last_click_time <= double_click_seconds;
        s.last_click = twice ? nullptr : receiver;
        s.last_click_time = s.clock;
        if (twice) {
          ui_pointer_param_t p2 = pointer_param(bit);
          send(receiver, ui_action_double_click, &p2);
        }
      }
    } else {
      send(receiver, ui_action_mouse_up, &p);
      ui_view_t* pressed = s.pressed[b];
      s.pressed[b] = nullptr;
      if (pressed && pressed != under) pressed->notify(ui_notify_press_ended);
    }
  }
  deliver(rec, under, e);
  if (e.type != ui_event_none)
    for (int b = 0; b < mouse_buttons; ++b)
      if (changed & (1u << b))
        host::inp_trigger_binding(mouse_trigger_base + b, in.buttons & (1u << b));
}

void dispatch_key(const ui_event_t& in) {
  ui_state& s = state();
  ui_event_t e = in;
  e.type = ui_event_key;
  window_rec* rec = event_window();
  if (rec) {
    ui_window_t* w = rec->window;
    ui_view_t* target = w->focused && w->focused->is_visible() ? w->focused : nullptr;
    if (!target && s.highlighted && host::ui_window_of(s.highlighted) == w &&
        !(s.highlighted->flags2 & ui_flag2_focusable))
      target = s.highlighted;
    deliver(rec, target, e);
    if (e.type != ui_event_none) {
      ui_view_t* source = w->captured ? w->captured : target ? target : w;
      ui_key_param_t p{e.scan, e.modifiers, e.character};
      if (source->action(source, e.what == ui_key_down ? ui_action_key_down : ui_action_key_up, &p))
        e.type = e.what = 0;
    }
  }
  if (e.type != ui_event_none) host::inp_trigger_binding(in.scan, in.what == ui_key_down);
}

// A joystick button goes down: the window that takes keys gets action 10 (the button as a mask);
// unless it answers true, and whenever the button goes up, the button's binding acts.
void dispatch_joy_button(const ui_event_t& in) {
  const bool down = in.what == ui_key_down;
  if (window_rec* rec = down ? event_window() : nullptr) {
    ui_window_t* w = rec->window;
    ui_view_t* target = w->focused && w->focused->is_visible() ? w->focused : nullptr;
    ui_view_t* source = w->captured ? w->captured : target ? target : w;
    ui_pointer_param_t p = pointer_param(1u << in.scan);
    if (source->action(source, ui_action_joy_button, &p)) return;
  }
  host::inp_trigger_binding(joy_button_trigger_base + in.scan, down);
}

// The wheel turns over the view under the pointer (action 16, the notches in the parameter's last
// word); what no view takes moves the wheel's binding.
void dispatch_wheel(const ui_event_t& in) {
  const float notches = in.x;
  bool taken = false;
  if (window_rec* rec = event_window(true)) {
    ui_window_t* w = rec->window;
    ui_view_t* receiver =
        w->captured && w->capture_pointer ? w->captured : view_under_pointer(w, false, true);
    if (receiver) {
      ui_pointer_param_t p = pointer_param(state().buttons);
      p.user = static_cast<uint32_t>(static_cast<int32_t>(std::lround(notches)));
      taken = p.user != 0 && receiver->action(receiver, ui_action_wheel, &p);
    }
  }
  if (!taken)
    host::inp_axis_motion(notches > 0 ? host::inp_trigger_wheel_up : host::inp_trigger_wheel_down,
                          std::fabs(notches));
}

// --- drawing ------------------------------------------------------------------------------------

void note_shown(const zml_buffer_t& buffer) {
  ui_state& s = state();
  if (!s.noting) return;
  shown_text_t& t = s.shown[s.noting];
  std::string& out = s.noting_drawn ? t.drawn : t.cached;
  const std::string text = host::zml_plain_text(buffer);
  if (!out.empty() && !text.empty()) out += '\n';
  out += text;
}

// A view draws itself over what is drawn already: its flat records in the UI's reference units
// (an orthographic view over the whole screen, model and camera reset), and any view of its own
// after a depth clear, so that the world drawn before does not hide it.
void draw_view(ui_view_t* v) {
  int ref_w = 0, ref_h = 0, screen_w = 0, screen_h = 0;
  ui_get_reference_mode(&ref_w, &ref_h);
  gfx_get_params(&screen_w, &screen_h, nullptr);
  gfx_view_t flat{};
  gfx_view_get(&flat);
  flat.ortho = 1;
  flat.mirror = 0;
  flat.znear = -1.0f;
  flat.zfar = 1.0f;
  const float screen[4] = {0.0f, static_cast<float>(screen_w), static_cast<float>(screen_h), 0.0f};
  const float reference[4] = {0.0f, static_cast<float>(ref_w), static_cast<float>(ref_h), 0.0f};
  std::copy(screen, screen + 4, flat.viewport);
  std::copy(reference, reference + 4, flat.window);
  gfx_view_push(&flat);
  gfx_push_identity();
  gfx_camera_push();
  gfx_camera_identity();
  host::capture_depth_clear();
  v->draw();
  gfx_camera_pop();
  gfx_pop();
  gfx_view_pop();
}

// Rebuilds the window's layer records that are marked for redraw from its views (listed into
// `views`, depth first).
void rebuild_layers(window_rec* rec, std::vector<ui_view_t*>& views) {
  ui_state& s = state();
  ui_window_t* w = rec->window;
  host::ui_for_each_below(w, [&](ui_view_t* v) { views.push_back(v); });
  for (ui_view_t* v : views)
    if (v->layer_flags & ui_layer_cached) w->layer_record(v->layer);
  for (ui_layer_record_t* r = w->layers; r; r = r->next) {
    if (!r->redraw) continue;
    r->redraw = 0;
    r->buffer.reset();
    for (ui_view_t* v : views) {
      if (!(v->layer_flags & ui_layer_cached) || v->layer != r->layer) continue;
      s.shown[v].cached.clear();
      if (!v->is_visible()) continue;
      s.noting = v;
      s.noting_drawn = false;
      v->zml_precache();
      s.noting = nullptr;
    }
    w->precache_target = nullptr;
  }
}

void draw_window(window_rec* rec) {
  ui_state& s = state();
  ui_window_t* w = rec->window;
  std::vector<ui_view_t*> views;
  rebuild_layers(rec, views);
  // Layer by layer, the lowest first: a layer's cached records, then its views drawn every frame
  // (in tree order). A view of a higher layer lies over one drawn every frame on a lower one, as
  // a map's legend over the map, an open list over a truck's preview.
  std::vector<int32_t> order;
  for (ui_layer_record_t* r = w->layers; r; r = r->next) order.push_back(r->layer);
  for (ui_view_t* v : views)
    if (v->layer_flags & ui_layer_every_frame) order.push_back(v->layer);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  ui_layer_record_t* r = w->layers;
  for (const int32_t layer : order) {
    for (; r && r->layer <= layer; r = r->next)
      if (r->layer == layer) zml_buffer_flush(&r->buffer, 0.0f, 0.0f);
    for (ui_view_t* v : views) {
      if (!(v->layer_flags & ui_layer_every_frame) || v->layer != layer) continue;
      s.shown[v].drawn.clear();
      if (!v->is_visible()) continue;
      s.noting = v;
      s.noting_drawn = true;
      draw_view(v);
      s.noting = nullptr;
    }
  }
}

void destroy_window(std::unique_ptr<window_rec>& rec) {
  if (state().splash == rec->info.item) state().splash = nullptr;
  if (rec->ui_handler) rec->ui_handler->on_wdestroy();
  release_window_input(rec.get());
  host::ui_run_destroy_levels(tree_entities(rec->window, rec->handler));
  free_view_tree(rec->info.item);
  entity_free(rec->handler);
  rec->handler = nullptr;
  rec->ui_handler = nullptr;
  rec->window = nullptr;
}

void remove_record(window_rec* rec) {
  auto& list = state().windows;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.get() == rec; });
  if (it == list.end()) return;
  std::unique_ptr<window_rec> owned = std::move(*it);
  list.erase(it);
  destroy_window(owned);
}

window_rec* find_pointer(int index) {
  for (auto& w : state().windows)
    if (w->pointer && w->pointer_index == index) return w.get();
  return nullptr;
}

// Whether a shown window was shown over the game.
bool over_the_game_shown() {
  for (const auto& w : state().windows)
    if (w->info.visible && w->raised) return true;
  return false;
}

void set_visible(window_rec* rec, bool on, uint32_t flags) {
  const bool was = rec->info.visible;
  if (on && !was && !rec->pointer && !(rec->info.flags & window_background))
    rec->raised = (flags & ui_show_focus) || over_the_game_shown() ? ++state().serials : 0;
  rec->info.visible = on;
  if (on) {
    rec->info.show_flags = flags;
    if (flags & ui_show_focus) rec->focus_serial = ++state().serials;
  }
  if (!rec->window) return;
  rec->window->visible = on;
  if (on == was) return;
  if (on) {
    for (ui_layer_record_t* r = rec->window->layers; r; r = r->next) r->redraw = 1;
    if (rec->ui_handler) rec->ui_handler->on_wshow();
  } else {
    release_window_input(rec);
    if (rec->ui_handler) rec->ui_handler->on_whide();
  }
}

// "ui s|h|t NAME:GROUP": shows, hides or toggles the first window of that group and name; a
// window not open yet is inserted from "/ui/NAME.esc" when that script exists.
void cmd_ui() {
  const std::string what = cmd_argc() > 1 ? cmd_argv(1) : "";
  const std::string which = cmd_argc() > 2 ? cmd_argv(2) : "";
  const size_t colon = which.find(':');
  if ((what != "s" && what != "h" && what != "t") || colon == std::string::npos) {
    host::log(host::channel::warning, "usage: ui s|h|t name:group");
    return;
  }
  const std::string name = which.substr(0, colon), group = which.substr(colon + 1);
  c_item_t* window = ui_wget(group.c_str(), name.c_str(), 0);
  const std::string script = "/ui/" + name + ".esc";
  vfs_stat_t st{};
  if (!window && what != "h" && name.find('/') == std::string::npos &&
      name.find("..") == std::string::npos && vfs_stat(script.c_str(), &st) == 0) {
    window = ui_winsert(group.c_str(), name.c_str(), 0, script.c_str(), true);
    if (window_rec* rec = find_window(window)) rec->by_command = true;
  }
  if (!window) {
    host::log(host::channel::warning, "ui: no window %s:%s", name.c_str(), group.c_str());
    return;
  }
  const bool show = what == "s" || (what == "t" && !ui_wvisible(window));
  if (show)
    ui_wshow(window, ui_show_focus);
  else
    ui_whide(window);
}

}  // namespace

// --- the classes' runtime parts ------------------------------------------------------------------

bool ui_window_t::action(ui_view_t* source, int type, void* param) {
  window_rec* rec = record_of(this);
  const char* group = rec ? rec->info.group.c_str() : "";
  const char* name = rec ? rec->info.name.c_str() : "";
  ui_state& s = state();
  if (rec && rec->ui_handler) {
    host::ui_action_record a{group, name, type, source ? source->id : 0,
                             source && source->reg ? source->reg->name : ""};
    // A long run keeps the newest half when the record grows large.
    if (s.actions.size() >= actions_kept)
      s.actions.erase(s.actions.begin(), s.actions.begin() + actions_kept / 2);
    s.actions.push_back(a);
    if (s.trace)
      host::log(host::channel::message, "ui: %s:%s gets action %d from view %d (%s)", group, name,
                type, a.view_id, a.view_class.c_str());
    return rec->ui_handler->handle(source, type, param);
  }
  return false;
}

namespace host {

ui_view_t* ui_route_target() { return state().route_target; }

bool ui_window_markup(c_item_t* window, std::vector<zml_item_t>& items, ui_rect_t& area) {
  window_rec* rec = find_window(window);
  if (!rec || !rec->window) return false;
  std::vector<ui_view_t*> views;
  rebuild_layers(rec, views);
  for (ui_layer_record_t* r = rec->window->layers; r; r = r->next)
    items.insert(items.end(), r->buffer.items(), r->buffer.items() + r->buffer.count());
  const ui_rect_t& own = rec->window->rect;
  const bool sized = own.right > own.left && own.top > own.bottom;
  int w = 0, h = 0;
  ui_get_reference_mode(&w, &h);
  area = sized ? own : ui_rect_t{0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f};
  return true;
}

void ui_remove_command_windows() {
  std::vector<c_item_t*> made;
  for (const auto& w : state().windows)
    if (w->by_command) made.push_back(w->info.item);
  for (c_item_t* window : made) ui_wremove(window);
}

void ui_forget_view(const ui_view_t* view) {
  ui_state& s = state();
  if (s.highlighted == view) s.highlighted = nullptr;
  for (ui_view_t*& p : s.pressed)
    if (p == view) p = nullptr;
  if (s.last_click == view) s.last_click = nullptr;
  if (s.route_target == view) s.route_target = nullptr;
  if (s.noting == view) s.noting = nullptr;
  s.shown.erase(view);
  for (auto& w : s.windows) {
    ui_window_t* win = w->window;
    if (!win) continue;
    if (win->focused == view) win->focused = nullptr;
    if (win->input_view == view) win->input_view = nullptr;
    if (win->captured == view) {
      win->captured = nullptr;
      win->capture_pointer = false;
    }
  }
}

}  // namespace host

// --- window functions ---------------------------------------------------------------------------

void ui_init() {
  if (state().ready) return;
  state().ready = true;
  host::zml_set_observer(note_shown);
  host::cmd_add_host("ui", cmd_ui);
}

void ui_shutdown() {
  for (auto& rec : state().removed) destroy_window(rec);
  state().removed.clear();
  while (!state().windows.empty()) remove_record(state().windows.back().get());
  const bool trace = state().trace;
  state() = ui_state{};
  state().trace = trace;
  host::window3d_reset();
}

void ui_recache() {
  ++state().recaches;
  for (auto& w : state().windows)
    if (w->window) w->window->notify(ui_notify_rerender);
}

namespace {
// One UI frame. A handler may open or remove windows: each pass works on the windows it started
// with and skips those gone meanwhile, which are destroyed when the frame ends.
void process_frame();
}  // namespace

void ui_process() {
  ui_state& s = state();
  ++s.frames_running;
  process_frame();
  if (--s.frames_running > 0) return;
  while (!s.removed.empty()) {
    std::unique_ptr<window_rec> rec = std::move(s.removed.back());
    s.removed.pop_back();
    destroy_window(rec);
  }
}

namespace {
void process_frame() {
  ui_state& s = state();
  ++s.processed;
  s.clock += sys_get_lastdelta();
  host::zml_draws_clear();
  while (!s.queue.empty()) {
    const ui_event_t e = s.queue.front();
    s.queue.pop_front();
    if (e.type == ui_event_mouse)
      dispatch_mouse(e);
    else if (e.type == ui_event_key)
      dispatch_key(e);
    else if (e.type == event_joy_button)
      dispatch_joy_button(e);
    else if (e.type == event_wheel)
      dispatch_wheel(e);
  }
  follow_pointer(event_window(true));
  for (auto& w : s.windows) {
    if (!w->pointer || !w->window) continue;
    const float dx = s.pointer_x - w->anchor_x, dy = s.pointer_y - w->anchor_y;
    if (dx == 0.0f && dy == 0.0f) continue;
    // The views move; the window's own rectangle (the screen) stays.
    const ui_rect_t rect = w->window->rect, rect2 = w->window->rect2;
    w->window->offset(dx, dy, ui_offset_rect2 | ui_offset_keep);
    w->window->rect = rect, w->window->rect2 = rect2;
    w->anchor_x = s.pointer_x, w->anchor_y = s.pointer_y;
  }
  // 3-D windows are run and drawn by their owners (ui_wadvance3d, ui_wdraw3d).
  std::vector<c_item_t*> items;
  for (window_rec* w : drawing_order(
           [](const window_rec& w) { return w.info.visible && !(w.info.flags & window_3d); }))
    items.push_back(w->info.item);
  for (c_item_t* item : items) {
    window_rec* rec = find_window(item);
    if (!rec || !rec->info.visible) continue;
    if (rec->handler) rec->handler->handler();
    if ((rec = find_window(item)) && rec->info.visible && rec->window) rec->window->handler();
  }
  // What the windows draw lies over the frame's scene; the pointer's windows go over the rest,
  // and the pointer itself over them.
  std::stable_partition(items.begin(), items.end(), [](c_item_t* item) {
    const window_rec* rec = find_window(item);
    return !rec || !rec->pointer;
  });
  host::capture_overlay(true);
  for (c_item_t* item : items) {
    window_rec* rec = find_window(item);
    if (!rec || !rec->info.visible || !rec->window) continue;
    if (rec->ui_handler) rec->ui_handler->pre_wdraw();
    if (!(rec = find_window(item)) || !rec->info.visible) continue;
    draw_window(rec);
    if (rec->ui_handler) rec->ui_handler->post_wdraw();
  }
  if (s.pointer_shown >= 0) {
    int ref_w = 0, ref_h = 0;
    ui_get_reference_mode(&ref_w, &ref_h);
    host::capture_pointer(s.pointer_x, s.pointer_y, static_cast<float>(ref_w),
                          static_cast<float>(ref_h));
  }
  host::capture_overlay(false);
}
}  // namespace

c_item_t* ui_winsert(const char* group, const char* name, int flags, const char* script, bool) {
  if (!group || !name) {
    host::log(host::channel::error, "ui_winsert: window without group or name");
    return nullptr;
  }
  auto rec = build_window(script);
  if (!rec) {
    host::log(host::channel::error, "ui_winsert: window %s:%s not created", group, name);
    return nullptr;
  }
  rec->info.group = group;
  rec->info.name = name;
  rec->info.flags = flags;
  // A 3-D window is shown where its owner draws it (ui_wdraw3d): its views count as shown, so that
  // they render what the owner gives them.
  if (flags & window_3d) rec->window->visible = true;
  return adopt(std::move(rec));
}

c_item_t* ui_wget(const char* group, const char* name, int index) {
  if (!group || !name || index < 0) return nullptr;
  for (auto& w : state().windows)
    if (!w->pointer && w->info.group == group && w->info.name == name && index-- == 0)
      return w->info.item;
  return nullptr;
}

namespace {
// The record of an open window, or null with a warning naming the call.
window_rec* open_window(c_item_t* window, const char* call) {
  window_rec* rec = find_window(window);
  if (!rec)
    host::log(host::channel::warning, "%s: %p is no open window", call, static_cast<void*>(window));
  return rec;
}
}  // namespace

void ui_wshow(c_item_t* window, uint32_t flags) {
  if (window_rec* rec = open_window(window, "ui_wshow")) set_visible(rec, true, flags);
}

void ui_whide(c_item_t* window) {
  if (window_rec* rec = open_window(window, "ui_whide")) set_visible(rec, false, 0);
}

void ui_wremove(c_item_t* window) {
  window_rec* rec = open_window(window, "ui_wremove");
  if (!rec) return;
  // A shown window is hidden first, so that its handler's on_whide runs.
  if (rec->info.visible) set_visible(rec, false, 0);
  ui_state& s = state();
  if (s.frames_running == 0) {
    remove_record(rec);
    return;
  }
  auto it = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const auto& w) { return w.get() == rec; });
  if (it == s.windows.end()) return;  // its on_whide removed it already
  s.removed.push_back(std::move(*it));
  s.windows.erase(it);
}

const char* ui_wgroup(c_item_t* window) {
  window_rec* rec = find_window(window);
  return rec ? rec->info.group.c_str() : nullptr;
}

const char* ui_wname(c_item_t* window) {
  window_rec* rec = find_window(window);
  return rec ? rec->info.name.c_str() : nullptr;
}

bool ui_wvisible(c_item_t* window) {
  window_rec* rec = find_window(window);
  return rec && rec->info.visible;
}

entity_t* ui_whandler(c_item_t* window) {
  window_rec* rec = find_window(window);
  return rec ? rec->handler : nullptr;
}

c_item_t* ui_pinsert(int index, const char* script) {
  if (index < 0) {
    host::log(host::channel::error, "ui_pinsert: bad pointer index %d", index);
    return nullptr;
  }
  if (window_rec* old = find_pointer(index)) remove_record(old);
  auto rec = build_window(script);
  if (!rec) {
    host::log(host::channel::error, "ui_pinsert: pointer %d not created", index);
    return nullptr;
  }
  rec->pointer = true;
  rec->pointer_index = index;
  rec->info.group = "pointer";
  rec->info.name = std::to_string(index);
  const bool shown = state().pointer_shown == index;
  rec->info.visible = shown;
  rec->window->visible = shown;
  return adopt(std::move(rec));
}

void ui_pshow(int index) {
  state().pointer_shown = index < 0 ? -1 : index;
  for (auto& w : state().windows)
    if (w->pointer) set_visible(w.get(), w->pointer_index == state().pointer_shown, 0);
}

c_item_t* ui_pget(int index) {
  window_rec* rec = find_pointer(index);
  return rec ? rec->info.item : nullptr;
}

void ui_premove(int index) {
  if (window_rec* rec = find_pointer(index)) remove_record(rec);
}

// The loading screen is shown while it is the splash (its owner never shows it) and hidden when
// another window or none takes its place.
void ui_set_splash(c_item_t* window) {
  window_rec* rec = window ? find_window(window) : nullptr;
  if (window && !rec) {
    host::log(host::channel::warning, "ui_set_splash: %p is no open window",
              static_cast<void*>(window));
    return;
  }
  if (window_rec* old = find_window(state().splash); old && old != rec) set_visible(old, false, 0);
  state().splash = window;
  if (rec) set_visible(rec, true, 0);
}

c_item_t* ui_get_splash() { return state().splash; }

namespace {
uint32_t control_bits(const ui_event_t* e) {
  constexpr uint16_t enter = 28, kp_enter = 156, escape = 1, left = 203, right = 205, up = 200,
                     down = 208;
  if (!e) return 0;
  uint32_t bits = 0;
  if (e->type == ui_event_mouse && (e->what & ui_mouse_left))
    bits |= (e->buttons & ui_mouse_left) ? ui_ctrl_press : ui_ctrl_release;
  if (e->type == ui_event_key) {
    const bool down_now = e->what == ui_key_down;
    if (e->scan == enter || e->scan == kp_enter) bits |= down_now ? ui_ctrl_press : ui_ctrl_release;
    if (down_now) {
      if (e->scan == left) bits |= ui_ctrl_left;
      if (e->scan == right) bits |= ui_ctrl_right;
      if (e->scan == up) bits |= ui_ctrl_up;
      if (e->scan == down) bits |= ui_ctrl_down;
      if (e->scan == escape) bits |= ui_ctrl_cancel;
    }
  }
  return bits;
}
}  // namespace

ui_ctrl_fn ui_get_ctrlcallback() { return control_bits; }

void ui_get_pointer(float* x, float* y) {
  if (x) *x = state().pointer_x;
  if (y) *y = state().pointer_y;
}

namespace host {

std::vector<window_info> windows() {
  std::vector<window_info> list;
  for (const auto& w : state().windows) list.push_back(w->info);
  return list;
}
int pointer_shown() { return state().pointer_shown; }
int ui_recache_count() { return state().recaches; }
int ui_process_count() { return state().processed; }

void ui_post_mouse(float x, float y, uint32_t buttons, uint8_t modifiers) {
  ui_event_t e{};
  e.type = ui_event_mouse;
  e.x = x;
  e.y = y;
  e.buttons = buttons;
  e.modifiers = modifiers;
  state().queue.push_back(e);
}

void ui_post_key(uint16_t scan, bool down, uint8_t character, uint8_t modifiers) {
  ui_event_t e{};
  e.type = ui_event_key;
  e.what = down ? ui_key_down : ui_key_up;
  e.scan = scan;
  e.character = character;
  e.modifiers = modifiers;
  state().queue.push_back(e);
}

void ui_post_joy_button(int button, bool down) {
  if (button < 0 || button >= 32) return;
  ui_event_t e{};
  e.type = event_joy_button;
  e.what = down ? ui_key_down : ui_key_up;
  e.scan = static_cast<uint16_t>(button);
  state().queue.push_back(e);
}

void ui_post_wheel(float notches) {
  if (!std::isfinite(notches) || notches == 0.0f) return;
  ui_event_t e{};
  e.type = event_wheel;
  e.x = notches;
  state().queue.push_back(e);
}

float ui_pointer_x() { return state().pointer_x; }
float ui_pointer_y() { return state().pointer_y; }
uint32_t ui_buttons() { return state().buttons; }

std::vector<view_info> ui_views(c_item_t* window) {
  std::vector<view_info> list;
  window_rec* rec = find_window(window);
  if (!rec || !rec->window) return list;
  host::ui_for_each_below(rec->window, [&](ui_view_t* v) {
    view_info info;
    info.view = v;
    info.id = v->id;
    info.class_name = v->reg ? v->reg->name : "";
    info.visible = v->is_visible();
    info.active = v->is_active();
    info.highlight = v->highlight;
    for (ui_view_t* p : state().pressed) info.pressed = info.pressed || p == v;
    auto it = state().shown.find(v);
    if (it != state().shown.end()) {
      info.text = it->second.cached;
      if (!it->second.drawn.empty())
        info.text += (info.text.empty() ? "" : "\n") + it->second.drawn;
    }
    list.push_back(std::move(info));
  });
  return list;
}

ui_view_t* ui_find_view(c_item_t* window, int id) {
  for (const view_info& v : ui_views(window))
    if (v.id == id) return v.view;
  return nullptr;
}

void ui_set_trace(bool on) { state().trace = on; }
const std::vector<ui_action_record>& ui_actions() { return state().actions; }
void ui_actions_clear() { state().actions.clear(); }

}  // namespace host
