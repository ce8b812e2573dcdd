// Window functions of the shared library. A window script (".esc", root node "window") names the
// window's handler class; its "view" and "group" nodes name view classes. Every call of
// ui_winsert builds a new instance: the window view (registered class "ui.window"), the handler,
// and the views, each in its own transient item; a view's item is a child of its group's item.
// Script properties go through each class's property table; a bad property is logged and the
// window is still built.
#include "engine/ui_win.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/esc.h"
#include "engine/ui.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_win_host.h"

namespace {

constexpr const char* window_class = "ui.window";

// The object of a view item goes with its window; an item kept beyond that has nothing to load.
void* no_reload(c_item_t*) { return nullptr; }
const ci_ops_t view_item_ops = {no_reload, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct window_rec {
  host::window_info info;
  ui_view_t* window = nullptr;
  entity_t* handler = nullptr;
  bool pointer = false;
  int pointer_index = 0;
};

struct ui_state {
  bool ready = false;
  int recaches = 0;
  int processed = 0;
  int pointer_shown = -1;
  c_item_t* splash = nullptr;
  std::vector<std::unique_ptr<window_rec>> windows;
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

c_item_t* new_view_item(entity_t* view, const std::string& class_name) {
  c_item_t* item = host::cache_new_item(&view_item_ops, false);
  item->object = view;
  item->flags |= ci_flag_loaded;
  host::cache_set_label(item, view->name[0] ? view->name : class_name.c_str());
  view->item = item;
  return item;
}

// Destroys the views below an item, then the item's own object, and gives back the item's hold.
void destroy_view_tree(c_item_t* item) {
  std::vector<c_item_t*> children;
  for (c_item_t* child = item->first_child; child; child = child->next_sibling)
    children.push_back(child);
  for (c_item_t* child : children) destroy_view_tree(child);
  auto* view = static_cast<entity_t*>(item->object);
  item->object = nullptr;
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  if (view) {
    view->item = nullptr;
    entity_free(view);
  }
  ci_dec_refs(item);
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

// Builds one window instance from the script's template (the cache's ".esc" kind, parsed once per
// script); null (logged) when the script cannot be read or is no window, or the window or handler
// class cannot be created.
std::unique_ptr<window_rec> build_from(const esc_template_t& tmpl, const char* script);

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
  return rec;
}

std::unique_ptr<window_rec> build_from(const esc_template_t& tmpl, const char* script) {
  const esc_node_t& root = tmpl.root;
  if (root.kind != "window") {
    host::log(host::channel::error, "%s:%d: not a window script (%s)", script, root.line,
              root.kind.c_str());
    return nullptr;
  }
  entity_t* handler = entity_create(root.class_name.c_str());
  if (!handler) {
    host::log(host::channel::error, "%s:%d: cannot create window handler %s", script, root.line,
              root.class_name.c_str());
    return nullptr;
  }
  ui_view_t* window = create_view(window_class, script, root.line);
  if (!window) {
    entity_free(handler);
    return nullptr;
  }
  esc_apply_properties(window, root, script);
  auto rec = std::make_unique<window_rec>();
  rec->window = window;
  rec->handler = handler;
  rec->info.script = script;
  rec->info.handler_class = root.class_name;
  rec->info.item = new_view_item(window, window_class);
  build_views(rec->info.item, root, script);
  return rec;
}

void destroy_window(std::unique_ptr<window_rec>& rec) {
  if (state().splash == rec->info.item) state().splash = nullptr;
  destroy_view_tree(rec->info.item);
  entity_free(rec->handler);
  rec->handler = nullptr;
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

}  // namespace

void ui_init() { state().ready = true; }

void ui_shutdown() {
  while (!state().windows.empty()) remove_record(state().windows.back().get());
  state() = ui_state{};
  host::window3d_reset();
}

void ui_recache() { ++state().recaches; }
// Runs the handler of every visible window once, in list order. A handler may open or remove
// windows: the pass works on the items it started with and skips those gone meanwhile.
void ui_process() {
  ++state().processed;
  std::vector<c_item_t*> items;
  for (const auto& w : state().windows)
    if (w->info.visible) items.push_back(w->info.item);
  for (c_item_t* item : items)
    if (window_rec* rec = find_window(item); rec && rec->info.visible && rec->handler)
      rec->handler->handler();
}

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
  c_item_t* item = rec->info.item;
  state().windows.push_back(std::move(rec));
  return item;
}

c_item_t* ui_wget(const char* group, const char* name, int index) {
  if (!group || !name || index < 0) return nullptr;
  for (auto& w : state().windows)
    if (!w->pointer && w->info.group == group && w->info.name == name && index-- == 0)
      return w->info.item;
  return nullptr;
}

void ui_wshow(c_item_t* window, uint32_t flags) {
  window_rec* rec = find_window(window);
  if (!rec) {
    host::log(host::channel::warning, "ui_wshow: %p is no open window", static_cast<void*>(window));
    return;
  }
  rec->info.visible = true;
  rec->info.show_flags = flags;
}

void ui_whide(c_item_t* window) {
  window_rec* rec = find_window(window);
  if (!rec) {
    host::log(host::channel::warning, "ui_whide: %p is no open window", static_cast<void*>(window));
    return;
  }
  rec->info.visible = false;
}

void ui_wremove(c_item_t* window) {
  window_rec* rec = find_window(window);
  if (!rec) {
    host::log(host::channel::warning, "ui_wremove: %p is no open window",
              static_cast<void*>(window));
    return;
  }
  remove_record(rec);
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
  rec->info.visible = state().pointer_shown == index;
  c_item_t* item = rec->info.item;
  state().windows.push_back(std::move(rec));
  return item;
}

void ui_pshow(int index) {
  state().pointer_shown = index < 0 ? -1 : index;
  for (auto& w : state().windows)
    if (w->pointer) w->info.visible = w->pointer_index == state().pointer_shown;
}

c_item_t* ui_pget(int index) {
  window_rec* rec = find_pointer(index);
  return rec ? rec->info.item : nullptr;
}

void ui_premove(int index) {
  if (window_rec* rec = find_pointer(index)) remove_record(rec);
}

void ui_set_splash(c_item_t* window) {
  if (window && !find_window(window)) {
    host::log(host::channel::warning, "ui_set_splash: %p is no open window",
              static_cast<void*>(window));
    return;
  }
  state().splash = window;
}

c_item_t* ui_get_splash() { return state().splash; }

namespace host {

std::vector<window_info> windows() {
  std::vector<window_info> list;
  for (const auto& w : state().windows) list.push_back(w->info);
  return list;
}
int pointer_shown() { return state().pointer_shown; }
int ui_recache_count() { return state().recaches; }
int ui_process_count() { return state().processed; }

}  // namespace host
