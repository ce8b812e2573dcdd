// game_bridge_t: slots, windows, map path and car colours; the current bridge, the game-start
// context, the message box and the traffic report.
#include "frame/bridge.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "engine/entity.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/ui_win.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "frame/services/traffic.h"
#include "frame/shell.h"
#include "frame/world_proc.h"

namespace {
// Holds what one game session shares: its controller items, its windows, the car colours and the
// map path. Free functions reach it by following a process to its world and from there to the
// bridge, and they look it up afresh on each call, so without a session they fall back to null, 0
// or a short notice. Items in the slots and windows in the main list carry a reference taken by
// the bridge, while the list of hidden windows only borrows from the main one. Once destruction
// has begun, no further window is accepted.
constexpr eng::log_t logger{"game_bridge_t"};

// A colour table larger than this is taken for a damaged file.
constexpr int colour_count_max = 4096;

// The window lists of every bridge take their nodes from one pool that lives as long as the
// module; the first bridge sets it up.
bmem_manager& window_node_pool() {
  static bmem_manager pool;
  // A block size of 0 marks a pool not yet set up, so the parameters are set before the first list
  // takes a node and are not set again for later bridges.
  if (pool.block_size() == 0) pool.set_pars(sizeof(vptrlist_t::node_t), 4);
  return pool;
}

const char* slot_label(bridge_slot_t slot) {
  switch (slot) {
    case bridge_slot_t::environment:
      return "environment";
    case bridge_slot_t::editor_hud:
      return "editor hud";
    case bridge_slot_t::economy:
      return "economy controller";
    case bridge_slot_t::base_ctrl:
      return "base controller";
    case bridge_slot_t::traffic:
      return "traffic";
  }
  return "controller";
}

// A null wanted text is a wildcard, while a null actual text (a window that is no longer open)
// matches only that wildcard. Letter case does not count.
bool text_matches(const char* wanted, const char* actual) {
  return !wanted || (actual && strcasecmp(wanted, actual) == 0);
}

// The message box window of the bridge, inserted when it is not among its windows yet.
c_item_t* msgbox_window(game_bridge_t& bridge) {
  // Looking first keeps repeated calls on one window. The result is null when the insertion fails
  // or the bridge is closing.
  if (c_item_t* window = bridge.find_window("dialog", "msgbox")) return window;
  return bridge.insert_window("dialog", "msgbox", 1, "/ui/msgbox.esc");
}

msgbox_services_t* msgbox_handler(c_item_t* window) {
  auto* handler = neighbour_as<msgbox_services_t>(ui_whandler(window));
  if (!handler) logger.error("the message box window has no message box handler");
  return handler;
}

}  // namespace

game_bridge_t::game_bridge_t(world_proc_t* world_process, uint32_t session_mode)
    : mode(session_mode),
      world(world_process),
      windows(&window_node_pool()),
      hidden_windows(&window_node_pool()) {
  // The lock keeps the scheduler from destroying the world process while the bridge points to it;
  // the destructor gives it back.
  if (world) world->lock();
  read_car_colours();
}

game_bridge_t::~game_bridge_t() {
  if (world) world->unlock();
  eng::mem_sys_free(colours);
  colours = nullptr;
  colour_count = 0;
  for (c_item_t** held :
       {&avatar, &environment, &editor_hud, &economy, &base_ctrl, &traffic, &police}) {
    if (*held) eng::ci_dec_refs(*held);
    *held = nullptr;
  }
  hidden_windows.clear();
  // Set before the windows go, so that code run by their removal cannot add new ones through
  // insert_window or keep_window while the loop empties the list.
  closing_ = true;
  // Each window leaves the list before it is removed (removed while still held, so the item is
  // alive for the call; a window that someone else removed already is only let go): the list never
  // names a window that is gone, whose item a new window might reuse.
  while (windows.head) {
    auto* window = static_cast<c_item_t*>(windows.head->data);
    windows.remove_node(windows.head);
    // A null group means the window is already removed. The bridge's own reference is still held
    // then, so it is dropped below in either case.
    if (ui_wgroup(window)) ui_wremove(window);
    eng::ci_dec_refs(window);
  }
}

// Entries are read by numbered keys: a color_count of 3 reads color0, color1 and color2. A count
// of 0 leaves the table empty without a log line. The item is needed only during the read, since
// the values are copied into an array that the bridge owns and frees.
void game_bridge_t::read_car_colours() {
  c_item_t* item = eng::mm_precache("/defs/car_colors.def");
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  if (!pool) {
    logger.error("failed to read car color data.");
    if (item) eng::ci_dec_refs(item);
    return;
  }
  if (const def_obj_t* table = pool->find("colors")) {
    const int count = table->get_int("color_count");
    // Checked before the allocation, because a negative count would turn into a huge size when
    // cast to size_t.
    if (count < 0 || count > colour_count_max) {
      logger.error("car color count %d is out of range (0 to %d); no car colors", count,
                   colour_count_max);
    } else if (count > 0) {
      colours =
          static_cast<uint32_t*>(eng::mem_sys_alloc(sizeof(uint32_t) * static_cast<size_t>(count)));
      if (!colours) {
        logger.error("%d car colors could not be allocated", count);
      } else {
        // Set only once the array exists, so a failed allocation does not leave a count without
        // colours.
        colour_count = count;
        for (int i = 0; i < count; ++i) {
          char key[32];
          std::snprintf(key, sizeof key, "color%d", i);
          colours[i] = static_cast<uint32_t>(v_atoi(table->get_value(key)));
        }
      }
    }
  }
  // Undoes the two steps in reverse order: first the acquire, then the reference from mm_precache.
  // The early return above has no acquired object and drops only the reference.
  citem_release(item);
  eng::ci_dec_refs(item);
}

void game_bridge_t::set_avatar(c_item_t* item) {
  if (avatar) eng::ci_dec_refs(avatar);
  avatar = item;
  if (avatar) eng::ci_inc_refs(avatar);
}

// The answer is borrowed: no reference is added, so a caller that keeps the item beyond the bridge
// needs its own.
c_item_t* game_bridge_t::slot(bridge_slot_t which) const {
  switch (which) {
    case bridge_slot_t::environment:
      return environment;
    case bridge_slot_t::editor_hud:
      return editor_hud;
    case bridge_slot_t::economy:
      return economy;
    case bridge_slot_t::base_ctrl:
      return base_ctrl;
    case bridge_slot_t::traffic:
      return traffic;
  }
  return nullptr;
}

// The first registration wins: a filled slot is logged and refused, even for the same item. A null
// item or an unknown slot fails silently. On success the bridge takes a reference, which its
// destructor returns.
bool game_bridge_t::register_controller(bridge_slot_t which, c_item_t* item) {
  c_item_t** target = nullptr;
  switch (which) {
    case bridge_slot_t::environment:
      target = &environment;
      break;
    case bridge_slot_t::editor_hud:
      target = &editor_hud;
      break;
    case bridge_slot_t::economy:
      target = &economy;
      break;
    case bridge_slot_t::base_ctrl:
      target = &base_ctrl;
      break;
    case bridge_slot_t::traffic:
      target = &traffic;
      break;
  }
  if (!target || !item) return false;
  if (*target) {
    logger.error("%s already registered", slot_label(which));
    return false;
  }
  *target = item;
  eng::ci_inc_refs(item);
  return true;
}

// The views are built at once and the window starts hidden. The caller gets a borrowed pointer; if
// the bridge cannot keep the window, it is removed again and the answer is null.
c_item_t* game_bridge_t::insert_window(const char* group, const char* name, int flags,
                                       const char* script) {
  if (closing_) return nullptr;
  c_item_t* window = ui_winsert(group, name, flags, script, true);
  if (window && !keep_window(window)) {
    // Nobody else would remove it.
    ui_wremove(window);
    return nullptr;
  }
  return window;
}

// Takes over a window made elsewhere. A window already in the list is refused, so each one has a
// single entry and a single bridge reference to give back.
bool game_bridge_t::keep_window(c_item_t* window) {
  if (!window || closing_ || windows.find(window)) return false;
  if (!windows.insert(window)) {
    logger.error("window %s:%s cannot be kept", ui_wgroup(window), ui_wname(window));
    return false;
  }
  eng::ci_inc_refs(window);
  return true;
}

bool game_bridge_t::remove_window(c_item_t* window) {
  if (!window || !windows.find(window)) {
    logger.error("removing window not inserted using bridge");
    return false;
  }
  // The hidden list holds no reference, so the window must leave it here, or show_hidden_windows
  // would later use a pointer the bridge no longer keeps alive.
  hidden_windows.remove(window);
  eng::ci_dec_refs(window);
  ui_wremove(window);
  windows.remove(window);
  return true;
}

// Null for group or name matches anything, and the earliest match in list order is answered,
// without a new reference.
c_item_t* game_bridge_t::find_window(const char* group, const char* name) const {
  for (vptrlist_t::node_t* node = windows.head; node; node = node->next) {
    auto* window = static_cast<c_item_t*>(node->data);
    if (text_matches(group, ui_wgroup(window)) && text_matches(name, ui_wname(window)))
      return window;
  }
  return nullptr;
}

// Remembers just the windows that were visible, so those already hidden stay hidden afterwards.
// The memory starts anew on each call: a second call before show_hidden_windows forgets what the
// first one hid.
void game_bridge_t::hide_open_windows() {
  hidden_windows.clear();
  for (vptrlist_t::node_t* node = windows.head; node; node = node->next) {
    auto* window = static_cast<c_item_t*>(node->data);
    if (!ui_wvisible(window)) continue;
    hidden_windows.insert(window);
    ui_whide(window);
  }
}

void game_bridge_t::show_hidden_windows() {
  for (vptrlist_t::node_t* node = hidden_windows.head; node; node = node->next) {
    auto* window = static_cast<c_item_t*>(node->data);
    // Flags of 0 bring the window back without giving it the keyboard focus.
    if (ui_wgroup(window)) ui_wshow(window, 0);  // skips windows removed while hidden
  }
  hidden_windows.clear();
}

// A name such as "town" becomes "/maps/town.mbd"; null or empty clears the path. The text is built
// in a local buffer first, so a name that is too long leaves the previous path untouched.
bool game_bridge_t::set_map_path(const char* name) {
  if (!name || !*name) {
    map_path[0] = '\0';
    return true;
  }
  char path[bridge_map_path_size];
  const int length = std::snprintf(path, sizeof path, "/maps/%s.mbd", name);
  // snprintf answers the length the full text would need, so a value at or above the buffer size
  // means it was cut. The fixed parts take 11 bytes: 6 for "/maps/", 4 for ".mbd" and 1 for the
  // terminator.
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
    logger.error("map name \"%s\" is too long for the map path (at most %d characters)", name,
                 bridge_map_path_size - 11);
    return false;
  }
  std::memcpy(map_path, path, static_cast<size_t>(length) + 1);
  return true;
}

// --- session-wide services ---------------------------------------------------------------------

game_bridge_t* current_bridge() {
  game_proc_t* game = game_proc();
  auto* world = game ? dynamic_cast<world_proc_t*>(game->world) : nullptr;
  return world ? world->bridge : nullptr;
}

// Goes by the entity's own process rather than the running game, and answers null when that
// process is not a world.
game_bridge_t* bridge_of(const entity_t* entity) {
  auto* world = entity ? dynamic_cast<world_proc_t*>(entity->process) : nullptr;
  return world ? world->bridge : nullptr;
}

// Creates the "context" object on first use, so even a caller that only reads may add an empty one
// to the shell's pool.
def_obj_t* context_def() {
  def_pool_t* pool = shell_def_pool();
  if (!pool) return nullptr;
  if (def_obj_t* context = pool->find("context")) return context;
  return pool->add_object(pool->new_object("context"));
}

// Does not wait for an answer: the return value is 0 in every case, and the choice is read later
// with msgbox_get_result. The texts are set before the window is shown.
int msgbox_show(const char* title, const char* text, int buttons, bool pause) {
  game_bridge_t* bridge = current_bridge();
  c_item_t* window = bridge ? msgbox_window(*bridge) : nullptr;
  if (!window) return 0;
  if (msgbox_services_t* handler = msgbox_handler(window))
    handler->setup(title, text, buttons, pause);
  ui_wshow(window, ui_show_focus);
  return 0;
}

// Also answers 0 when there is no session, window or handler. It may insert the window, hidden, if
// none is there yet.
int msgbox_get_result() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* window = bridge ? msgbox_window(*bridge) : nullptr;
  msgbox_services_t* handler = window ? msgbox_handler(window) : nullptr;
  return handler ? handler->get_state() : 0;
}

// One buffer serves every line, so the callback must copy a text it wants to keep. Longer lines
// are cut at 599 characters.
void session_report(void (*line)(const char* text, void* context), void* context) {
  char text[600];
  game_bridge_t* bridge = current_bridge();
  if (!bridge) {
    line("session none", context);
    return;
  }
  const world_proc_t* world = bridge->world;
  std::snprintf(text, sizeof text, "session mode %u paused %d pause_allowed %d",
                static_cast<unsigned>(bridge->mode), world && world->is_paused() ? 1 : 0,
                world && world->pausing_allowed ? 1 : 0);
  line(text, context);
  if (const def_obj_t* context_keys = context_def()) {
    for (int i = 0; i < context_keys->value_count(); ++i) {
      std::snprintf(text, sizeof text, "context %s \"%s\"", context_keys->key_at(i),
                    context_keys->value_at(i));
      line(text, context);
    }
  }
  // Its title, text and buttons are among the windows' views; the result is the handler's.
  if (c_item_t* window = bridge->find_window("dialog", "msgbox")) {
    auto* box = neighbour_as<msgbox_services_t>(ui_whandler(window));
    std::snprintf(text, sizeof text, "message box %s result %d",
                  ui_wvisible(window) ? "shown" : "hidden", box ? box->get_state() : 0);
    line(text, context);
  }
}

void traffic_info_command() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->traffic : nullptr;
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (auto* traffic = neighbour_as<traffic_services_t>(entity)) traffic->print_info();
  // The entity stays acquired until print_info has returned, and only a successful acquire is
  // released.
  if (entity) citem_release(item);
}
