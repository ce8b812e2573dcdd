// The UI classes of the shared library: views, groups, windows and window handlers, and views made
// by class name.
#include "engine/ui.h"

#include <algorithm>
#include <set>
#include <vector>

#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/shared/ui_runtime.h"

namespace {

// These two are the unit space of the UI: a new window's rectangle spans it, uiref2view scales
// from it and ui_get_reference_mode reports it, so all three stay in agreement.
constexpr int reference_width = 800;
constexpr int reference_height = 600;

bool contains_level(const level_list_t* list, int level) { return level_list_has(list, level); }

// Merges the entities' level lists into one ascending list without duplicates: lists 3, 1 and 1, 5
// give 1, 3, 5. Null entities are skipped.
std::vector<int> levels_of(const std::vector<entity_t*>& entities, bool init) {
  std::set<int> levels;
  for (entity_t* e : entities) {
    if (!e) continue;
    // Bounds the walk at 1024 nodes, so that a list linked into a ring still ends.
    int guard = 0;
    for (const level_list_t* l = init ? e->get_init_list() : e->get_destroy_list();
         l && guard < 1024; l = l->next, ++guard)
      levels.insert(l->level);
  }
  return {levels.begin(), levels.end()};
}

// Items of spawned views: the object belongs to the item until a window takes the view; a view
// that dies with its item is destroyed then.
void spawned_free(c_item_t* item) {
  auto* view = static_cast<ui_view_t*>(item->object);
  // Cut before the destroy levels run, so nobody reaches the dying view through the item.
  item->object = nullptr;
  item->flags &= static_cast<uint16_t>(~ci_flag_loaded);
  if (!view) return;
  // Only a view marked by ui_run_init_levels has anything to undo; one that was spawned but never
  // initialised is just freed.
  if (view->initialised) host::ui_run_destroy_levels({view});
  view->item = nullptr;
  entity_free(view);
}
void* spawned_reload(c_item_t*) { return nullptr; }
const ci_ops_t spawned_ops = {spawned_reload, spawned_free, nullptr, nullptr,
                              nullptr,        nullptr,      nullptr};

}  // namespace

namespace host {

// The level is the outer loop: with A on levels 1 and 3 and B on 2, the calls are A1, B2, A3. An
// entity may therefore rely on the lower levels of all the others having run.
bool ui_run_init_levels(const std::vector<entity_t*>& entities, const char* what) {
  bool ok = true;
  for (int level : levels_of(entities, true))
    for (entity_t* e : entities) {
      if (!e || !contains_level(e->get_init_list(), level)) continue;
      // Set before init, so an entity whose init fails still counts as initialised and gets its
      // destroy levels later.
      e->initialised = true;
      if (const int result = e->init(level); result != 0) {
        log(channel::error, "ui: %s %s failed to initialise at level %d (code %d)", what, e->name,
            level, result);
        ok = false;
      }
    }
  // Entities without init levels were not reached above; they are marked too, since spawned_free
  // looks at this mark before it runs destroy levels.
  for (entity_t* e : entities)
    if (e) e->initialised = true;
  return ok;
}

// Goes upward through the levels like the init pass, not in reverse. It neither tests nor clears
// the initialised mark; that is left to the caller.
void ui_run_destroy_levels(const std::vector<entity_t*>& entities) {
  for (int level : levels_of(entities, false))
    for (entity_t* e : entities)
      if (e && contains_level(e->get_destroy_list(), level)) e->destroy(level);
}

void ui_for_each_below(const ui_view_t* view, const std::function<void(ui_view_t*)>& fn) {
  if (!view || !view->item) return;
  // The siblings are copied before the first call, so fn may relink them without derailing the
  // walk. Views that fn adds below its own child are still visited, because the descent comes
  // after the call.
  std::vector<c_item_t*> children;
  for (c_item_t* c = view->item->first_child; c; c = c->next_sibling) children.push_back(c);
  for (c_item_t* c : children) {
    ui_view_t* child = ui_view_of(c);
    if (!child) continue;
    fn(child);
    ui_for_each_below(child, fn);
  }
}

// The search starts at the view itself, so a window answers with itself. The mark, set in the
// constructor of ui_window_t, is what justifies the cast.
ui_window_t* ui_window_of(const ui_view_t* view) {
  for (const ui_view_t* v = view; v; v = v->parent_view())
    if (v->flags & entity_mark_window)
      return const_cast<ui_window_t*>(static_cast<const ui_window_t*>(v));
  return nullptr;
}

}  // namespace host

// --- ui_view_t -----------------------------------------------------------------------------------

const evalue_def_t ui_view_t::evd_area =
    evd<&ui_view_t::area>("area", &entity_t::evalue_table).hidden();
// Each entry names the one before it, which makes the table a chain ending at evd_id, the entry
// get_evalue_root returns. A property added at the end must be returned there instead, and
// ui_group_t's chain must then start from it.
const evalue_def_t ui_view_t::evd_tab = evd<&ui_view_t::tab>("tab", &ui_view_t::evd_area);
const evalue_def_t ui_view_t::evd_reference =
    evd<&ui_view_t::reference>("reference", &ui_view_t::evd_tab);
const evalue_def_t ui_view_t::evd_tooltip =
    evd<&ui_view_t::tooltip>("tooltip", &ui_view_t::evd_reference);
const evalue_def_t ui_view_t::evd_active =
    evd<&ui_view_t::active>("active", &ui_view_t::evd_tooltip);
const evalue_def_t ui_view_t::evd_visible =
    evd<&ui_view_t::visible>("visible", &ui_view_t::evd_active);
const evalue_def_t ui_view_t::evd_layer = evd<&ui_view_t::layer>("layer", &ui_view_t::evd_visible);
// The change mask lets ui_setup tell a rect2 that was set through the table from one that should
// follow rect.
const evalue_def_t ui_view_t::evd_rect2 =
    evd<&ui_view_t::rect2>("rect2", &ui_view_t::evd_layer).changes<&ui_view_t::rect2_changes>();
const evalue_def_t ui_view_t::evd_rect = evd<&ui_view_t::rect>("rect", &ui_view_t::evd_rect2);
const evalue_def_t ui_view_t::evd_id = evd<&ui_view_t::id>("id", &ui_view_t::evd_rect);

ui_view_t::ui_view_t() = default;
// The runtime keeps plain pointers to views for highlight, press, focus and capture; they must be
// dropped before the memory goes.
ui_view_t::~ui_view_t() { host::ui_forget_view(this); }
const evalue_def_t* ui_view_t::get_evalue_root() { return &evd_id; }

void ui_view_t::zml_precache() {}
// Consumes nothing itself: true means that some handler has already set the event's type to none.
bool ui_view_t::handle_event(ui_event_t* event) { return event && event->type == ui_event_none; }

// Climbs parent by parent with the source unchanged until an override answers; in a window the
// climb ends at ui_window_t::action, which asks the window's handler.
bool ui_view_t::action(ui_view_t* source, int type, void* param) {
  ui_view_t* parent = parent_view();
  return parent ? parent->action(source, type, param) : false;
}

void ui_view_t::offset(float dx, float dy, uint32_t flags) {
  rect.left += dx, rect.right += dx, rect.top += dy, rect.bottom += dy;
  const bool own = flags2 & ui_flag2_own_rect2;
  // A separate rect2 moves only when the caller asks for it. One that follows rect needs no move
  // here, as changed() copies the moved rect into it.
  if (own && (flags & ui_offset_rect2)) {
    rect2.left += dx, rect2.right += dx, rect2.top += dy, rect2.bottom += dy;
    changed(ui_changed_rect | ui_changed_rect2);
  } else {
    changed(ui_changed_rect);
  }
}

void ui_view_t::notify(uint32_t) {}

void ui_view_t::changed(uint32_t flags) {
  // Reporting a rect2 change makes rect2 independent: later changes of rect no longer overwrite
  // it.
  if (flags & ui_changed_rect2)
    flags2 |= ui_flag2_own_rect2;
  else if ((flags & ui_changed_rect) && !(flags2 & ui_flag2_own_rect2))
    rect2 = rect;
  ui_window_t* w = flags & (ui_changed_rect | ui_changed_rect2 | ui_changed_layer)
                       ? host::ui_window_of(this)
                       : nullptr;
  if (!w || w == this) return;
  // The view's previous layer is not known here, so every record is marked; layer_change knows
  // both layers and marks just those two.
  if (flags & ui_changed_layer)
    for (ui_layer_record_t* r = w->layers; r; r = r->next) r->redraw = 1;
  else if (layer_flags & ui_layer_cached)
    w->layer_record(layer)->redraw = 1;
}

void ui_view_t::ui_setup() {
  if (rect2_changes & evalue_changed) {
    rect2_changes = 0;
    flags2 |= ui_flag2_own_rect2;
  }
  if (!(flags2 & ui_flag2_own_rect2)) rect2 = rect;
}

bool ui_view_t::handle_tab(ui_event_t* event) {
  constexpr uint16_t scan_tab = 0x0F;
  if (!event || event->type != ui_event_key || event->what != ui_key_down ||
      event->scan != scan_tab)
    return false;
  ui_window_t* window = host::ui_window_of(this);
  if (!window) return false;
  std::vector<ui_view_t*> stops;
  host::ui_for_each_below(window, [&](ui_view_t* v) {
    if ((v->flags2 & ui_flag2_tab_stop) && v->is_visible() && v->is_active()) stops.push_back(v);
  });
  // A stable sort keeps tree order among views with the same tab number.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const ui_view_t* a, const ui_view_t* b) { return a->tab < b->tab; });
  if (!stops.empty()) {
    auto it = std::find(stops.begin(), stops.end(), window->focused);
    const bool back = event->modifiers & (ui_mod_lshift | ui_mod_rshift);
    const long n = static_cast<long>(stops.size());
    // With three stops and none focused, forward starts at -1 and lands on 0, while back starts at
    // 0, goes to -1 and wraps to 2. Adding n before the last remainder is needed because -1 % 3 is
    // -1 in C++.
    long at = it == stops.end() ? (back ? 0 : -1) : it - stops.begin();
    at = ((back ? at - 1 : at + 1) % n + n) % n;
    window->focus(stops[static_cast<size_t>(at)]);
  }
  // The key is used up even when there is no tab stop, so dispatch_key does not go on to its
  // binding.
  event->type = event->what = 0;
  return true;
}

void ui_view_t::show(bool on) { visible = on; }
void ui_view_t::activate(bool on) { active = on; }

// A view shows only if it and each ancestor up to and including its window are visible; nothing
// above the window counts.
bool ui_view_t::is_visible() {
  for (const ui_view_t* v = this; v; v = v->parent_view()) {
    if (!v->visible) return false;
    if (v->flags & entity_mark_window) break;
  }
  return true;
}

bool ui_view_t::is_active() {
  for (const ui_view_t* v = this; v; v = v->parent_view()) {
    if (!v->active) return false;
    if (v->flags & entity_mark_window) break;
  }
  return true;
}

// On a 1600 by 900 screen the factors are 2 and 1.5, so left 100 becomes 200 and top 100 becomes
// 150. Without the reference flag, or while the screen size is not positive, the rectangle passes
// unchanged.
void ui_view_t::uiref2view(const ui_rect_t& in, ui_rect_t& out) {
  out = in;
  if (!reference) return;
  int w = 0, h = 0;
  gfx_get_params(&w, &h, nullptr);
  if (w <= 0 || h <= 0) return;
  const float sx = static_cast<float>(w) / reference_width;
  const float sy = static_cast<float>(h) / reference_height;
  out = {in.left * sx, in.right * sx, in.top * sy, in.bottom * sy};
}

ui_view_t* ui_view_t::parent_view() const {
  return item && item->parent ? host::ui_view_of(item->parent) : nullptr;
}

// --- ui_group_t ----------------------------------------------------------------------------------

const evalue_def_t ui_group_t::evd_fitting =
    evd<&ui_group_t::fitting>("fitting", &ui_view_t::evd_id);

ui_group_t::ui_group_t() {
  // The pointer search tests this bit to walk into the group's views instead of treating the group
  // as an ordinary hit.
  view_flags |= ui_view_group;
  flags |= entity_mark_group;
}
ui_group_t::~ui_group_t() = default;
const evalue_def_t* ui_group_t::get_evalue_root() { return &evd_fitting; }

namespace {
// Visits direct children only; deeper levels are reached when a child group's own override calls
// this again.
template <typename F>
void for_each_child(ui_view_t* view, F fn) {
  if (!view->item) return;
  std::vector<c_item_t*> children;
  for (c_item_t* c = view->item->first_child; c; c = c->next_sibling) children.push_back(c);
  for (c_item_t* c : children)
    if (ui_view_t* child = host::ui_view_of(c)) fn(child);
}
}  // namespace

void ui_group_t::handler() {
  for_each_child(this, [](ui_view_t* child) { child->handler(); });
}

bool ui_group_t::handle_event(ui_event_t* event) {
  ui_view_t* target = host::ui_route_target();
  // Each group hands the event one step down: it climbs from the target to the ancestor that is
  // its direct child. For a button in a panel, the window finds the panel and the panel finds the
  // button.
  if (event && target && target != this && item) {
    const c_item_t* on_path = target->item;
    while (on_path && on_path->parent != item) on_path = on_path->parent;
    if (ui_view_t* child = on_path ? host::ui_view_of(on_path) : nullptr)
      if (event->type != ui_event_none) child->handle_event(event);
  }
  return ui_view_t::handle_event(event);
}

void ui_group_t::offset(float dx, float dy, uint32_t flags) {
  ui_view_t::offset(dx, dy, flags);
  // Children's rectangles share the group's coordinates rather than being relative to it, so each
  // must move by the same amount.
  for_each_child(this, [&](ui_view_t* child) { child->offset(dx, dy, flags); });
}

void ui_group_t::notify(uint32_t flags) {
  ui_view_t::notify(flags);
  if (flags & ui_notify_rerender)
    for_each_child(this, [flags](ui_view_t* child) { child->notify(flags); });
}

void ui_group_t::ui_setup() {
  ui_view_t::ui_setup();
  bool any = false;
  ui_rect_t fit{};
  for_each_child(this, [&](ui_view_t* child) {
    // The child is set up first, so a nested fitting group has its final rectangle before it is
    // measured.
    child->ui_setup();
    const ui_rect_t& r = child->rect;
    // Seeded from the first child; starting from the zero rectangle would stretch the fit to the
    // origin.
    if (!any) fit = r;
    fit.left = std::min(fit.left, std::min(r.left, r.right));
    fit.right = std::max(fit.right, std::max(r.left, r.right));
    fit.bottom = std::min(fit.bottom, std::min(r.top, r.bottom));
    fit.top = std::max(fit.top, std::max(r.top, r.bottom));
    any = true;
  });
  // Children spanning 10 to 50 and 30 to 90 across give a group from 10 to 90. A group without
  // children keeps the rectangle it had.
  if (fitting && any) {
    rect = fit;
    if (!(flags2 & ui_flag2_own_rect2)) rect2 = rect;
  }
}

bool ui_group_t::public_component(c_item_t*) { return true; }

// --- ui_window_t ---------------------------------------------------------------------------------

ui_window_t::ui_window_t() {
  flags |= entity_mark_window;
  // The order is left, right, top, bottom, with y growing upward: top is 600 and bottom 0.
  rect = rect2 = {0.0f, static_cast<float>(reference_width), static_cast<float>(reference_height),
                  0.0f};
  fitting = false;
  visible = false;  // until the window is shown
}

ui_window_t::~ui_window_t() {
  while (layers) {
    ui_layer_record_t* next = layers->next;
    delete layers;
    layers = next;
  }
}

void ui_window_t::ui_setup() {
  ui_group_t::ui_setup();
  host::ui_for_each_below(this, [this](ui_view_t* v) {
    if (v->layer_flags & ui_layer_cached) layer_record(v->layer);
    // The first focusable view in tree order gets the focus. Its own flag is tested, not
    // is_visible(), which would be false for all views while the window is still hidden during
    // building.
    if (!focused && (v->flags2 & ui_flag2_focusable) && v->visible) focus(v);
  });
}

void ui_window_t::capture_events(ui_view_t* view, bool on, bool pointer) {
  if (!view) return;
  if (on) {
    // A view that captures again is not told that it lost the capture.
    ui_view_t* old = captured != view ? captured : nullptr;
    captured = view;
    capture_pointer = pointer;
    // Told only after the new capture is stored, so the old view sees the final state if it looks.
    // Releasing a capture held by another view does nothing.
    if (old) old->notify(ui_notify_capture_lost);
  } else if (captured == view) {
    captured = nullptr;
    capture_pointer = false;
    view->notify(ui_notify_capture_lost);
  }
}

bool ui_window_t::insert_view(c_item_t* view_item, c_item_t* parent, c_item_t* before) {
  ui_view_t* view = host::ui_view_of(view_item);
  // A free view's item has no parent and is not the window's own item; anything else would put one
  // item in the tree twice or the window inside itself.
  if (!view || view_item->parent || view_item == item) {
    host::log(host::channel::error, "ui_window_t::insert_view: item %p is no free view",
              static_cast<void*>(view_item));
    return false;
  }
  if (!parent) parent = item;
  if (!host::ui_view_of(parent) ||
      (parent != item && host::ui_window_of(host::ui_view_of(parent)) != this) ||
      (before && before->parent != parent)) {
    host::log(host::channel::error,
              "ui_window_t::insert_view: the place for view %d is not in "
              "the window",
              view->id);
    return false;
  }
  host::cache_insert_child(parent, view_item, before);
  // This is the tree's hold on the item, given back by free_view_tree when the window is
  // destroyed.
  ci_inc_refs(view_item);
  if (view->layer_flags & ui_layer_cached) layer_record(view->layer)->redraw = 1;
  return true;
}

void ui_window_t::layer_change(ui_view_t* view, int32_t new_layer) {
  if (!view) return;
  // Must precede the assignment: the old layer still has to be rebuilt without the view, the new
  // one with it.
  if (view->layer_flags & ui_layer_cached) layer_record(view->layer)->redraw = 1;
  view->layer = new_layer;
  if (view->layer_flags & ui_layer_cached) layer_record(new_layer)->redraw = 1;
}

void ui_window_t::focus(ui_view_t* view) {
  focused = view;
  // Replaced on every focus change, so focusing null or a view without the flag also ends the
  // previous input view.
  input_view = view && (view->flags2 & ui_flag2_keeps_input) ? view : nullptr;
}

ui_layer_record_t* ui_window_t::layer_record(int32_t layer_number) {
  // Keeps the list ascending, as draw_window expects. With layers 1 and 5, asking for 3 stops at
  // the link to 5 and inserts there; holding the link's address makes the head no special case.
  // The window owns the records.
  ui_layer_record_t** at = &layers;
  while (*at && (*at)->layer < layer_number) at = &(*at)->next;
  if (*at && (*at)->layer == layer_number) return *at;
  auto* record = new ui_layer_record_t;
  record->layer = layer_number;
  record->next = *at;
  *at = record;
  return record;
}

// --- ui_handler_t --------------------------------------------------------------------------------

ui_handler_t::ui_handler_t() = default;
ui_handler_t::~ui_handler_t() = default;
// False means the action was not taken, so a key, for example, goes on to its binding.
bool ui_handler_t::handle(ui_view_t*, int, void*) { return false; }
intptr_t ui_handler_t::reserved_1() { return 0; }
intptr_t ui_handler_t::reserved_2() { return 0; }
void ui_handler_t::on_wcreate() {}
void ui_handler_t::on_wdestroy() {}
void ui_handler_t::on_wshow() {}
void ui_handler_t::on_whide() {}
void ui_handler_t::pre_wdraw() {}
void ui_handler_t::post_wdraw() {}

// --- views by class name -------------------------------------------------------------------------

c_item_t* ui_spawn_ci(const char* class_name) {
  // No init level runs here; the caller does that through ui_init_ci.
  entity_t* e = entity_create(class_name);
  if (!e) return nullptr;  // entity_create logged why
  auto* view = dynamic_cast<ui_view_t*>(e);
  if (!view) {
    host::log(host::channel::error, "ui_spawn_ci: class %s makes no view", class_name);
    entity_free(e);
    return nullptr;
  }
  c_item_t* item = host::cache_new_item(&spawned_ops, false);
  item->object = view;
  item->flags |= ci_flag_loaded;
  host::cache_set_label(item, class_name);
  // The link back to the item is what parent_view and ui_window_of climb by.
  view->item = item;
  return item;
}

bool ui_init_ci(c_item_t* item) {
  ui_view_t* view = host::ui_view_of(item);
  if (!view) {
    host::log(host::channel::error, "ui_init_ci: item %p holds no view", static_cast<void*>(item));
    return false;
  }
  // Initialises this view alone, not the views below its item.
  return host::ui_run_init_levels({view}, "view");
}

void ui_get_reference_mode(int* width, int* height) {
  if (width) *width = reference_width;
  if (height) *height = reference_height;
}
