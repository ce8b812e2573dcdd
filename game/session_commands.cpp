// The game process's eight session commands: "quit", "map", "preview", "exit", "edit", "pause",
// "menu" and "game_menu". Each session command closes the current world process (its bridge goes
// with it) and opens a new one that the game process holds one lock on while it is current.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/services/economy.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/world_proc.h"
#include "game/commands.h"

namespace {
constexpr eng::log_t logger{"game"};

constexpr const char* avatar_script = "/scripts/game/car_actor.esc";

world_proc_t* world_of(game_proc_t* game) { return static_cast<world_proc_t*>(game->world); }

// The loading screen belongs to the session whose start it shows: a session closed before its
// truck's start-up hold ended (the menu or the editor opened meanwhile) takes it along, or it would
// stay over the next session's windows and take their clicks.
void close_session(game_proc_t* game) {
  splash_close();
  world_proc_t* world = world_of(game);
  if (!world) return;
  world->close_session();
  world->unlock();
  game->world = nullptr;
}

world_proc_t* open_world_process(game_proc_t* game) {
  void* memory = eng::mem_sys_alloc(sizeof(world_proc_t));
  if (!memory) {
    logger.error("world process could not be allocated");
    return nullptr;
  }
  auto* world = new (memory) world_proc_t;
  game->world = world;
  eng::process_add(world, 0, -1, 0);
  world->lock();
  return world;
}

void hide_console(game_proc_t* game) {
  if (game->console_window) ui_whide(game->console_window);
}

// Runs fn on an interface of the entity in a bridge slot, acquired for the call.
template <typename T, typename F>
void with_neighbour(c_item_t* item, F fn) {
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (T* services = neighbour_as<T>(entity)) fn(*services);
  if (entity) citem_release(item);
}

void apply_player_truck(world_proc_t* world) {
  if (world->bridge)
    with_neighbour<player_truck_source_t>(
        world->bridge->economy, [](player_truck_source_t& e) { e.apply_player_truck(1); });
}

void show_on_avatar(world_proc_t* world, const char* key) {
  if (world->bridge)
    with_neighbour<player_truck_services_t>(
        world->bridge->avatar, [key](player_truck_services_t& t) { t.show_message(key, false); });
}

// A session that could not be started (a map that does not spawn, a saved game that cannot be
// restored, a preview or an editor that cannot be made) is not played half-way: the loading
// screen closes, the session closes, `fallback` (the main menu, or the editor the player came
// from) opens and a message box tells the player.
void abandon_session(game_proc_t* game, const char* title, const char* text,
                     const char* fallback = "menu") {
  splash_close();
  close_session(game);
  eng::cmd_execute(fallback);
  msgbox_show(title, text, 2, false);
}

void command_map(game_proc_t* game, int words) {
  if (words < 2) return;
  const char* name = eng::cmd_argv(1);
  eng::bind_add_cmd("esc", "game_menu", 1, 0);
  eng::inp_set_active(0);
  close_session(game);
  splash_open(15);
  world_proc_t* world = open_world_process(game);
  if (!world) return;
  world->pausing_allowed = 0;
  if (!world->spawn_game(name, session_game)) {
    abandon_session(game, "@@ui_map_failed_title@@", "@@ui_map_failed@@");
    return;
  }
  if (words <= 2) world->spawn_avatar(avatar_script);
  def_obj_t* context = context_def();
  const char* save = context ? context->get_value("load_game_name", -1) : nullptr;
  if (save && *save) {
    if (!world->bridge->load_game(save)) {
      // The refused save is no longer the one to load: a later "map" starts the map anew.
      context->set_value("load_game_name", "");
      abandon_session(game, "@@ui_load_failed_title@@", "@@ui_load_failed@@");
      return;
    }
    world->bridge->post_load();
  } else {
    apply_player_truck(world);
  }
  hide_console(game);
  loading_screen_message("@@ui_precaching_world@@");
}

void command_preview(game_proc_t* game, int words) {
  if (words < 2) return;
  const char* name = eng::cmd_argv(1);
  eng::bind_add_cmd("esc", "game_menu", 1, 0);
  eng::inp_set_active(0);
  close_session(game);
  if (def_obj_t* context = context_def()) context->set_value("headq_name", "Unknown");
  world_proc_t* world = open_world_process(game);
  if (!world) return;
  world->pausing_allowed = 0;
  if (!world->spawn_game(name, session_preview)) {
    // Back to the editor on the map the preview was for; it shows what it can of it.
    char back[bridge_map_path_size + 8];
    const bool plain = map_name_is_plain(name);
    std::snprintf(back, sizeof back, "edit %s", plain ? name : "");
    abandon_session(game, "@@ui_preview_failed_title@@", "@@ui_preview_failed@@", back);
    return;
  }
  if (words > 2) return;
  world->spawn_avatar(avatar_script);
  apply_player_truck(world);
}

void command_exit(game_proc_t* game) {
  world_proc_t* world = world_of(game);
  const bool preview = world && world->bridge && world->bridge->mode == session_preview;
  char base[bridge_map_path_size] = {};
  if (preview) {
    const char* path = world->bridge->get_map_path();
    const char* slash = std::strrchr(path, '/');
    std::snprintf(base, sizeof base, "%s", slash ? slash + 1 : path);
    if (char* dot = std::strrchr(base, '.')) *dot = '\0';
  }
  hide_console(game);
  close_session(game);
  if (preview) {
    char command[sizeof base + 8];
    std::snprintf(command, sizeof command, "edit %s", base);
    eng::cmd_execute(command);
  } else {
    eng::cmd_execute("menu");
  }
}

void command_edit(game_proc_t* game, int words) {
  close_session(game);
  eng::inp_set_active(1);
  world_proc_t* world = open_world_process(game);
  if (!world) return;
  const char* name = words == 2 ? eng::cmd_argv(1) : "";
  if (!world->spawn_editor(name)) {
    // An editor session without an editor is no session: an empty editor when a map of this name
    // could not be opened, else the main menu.
    abandon_session(game, "@@ui_edit_failed_title@@", "@@ui_edit_failed@@",
                    *name ? "edit" : "menu");
    return;
  }
  hide_console(game);
}

void command_pause(game_proc_t* game) {
  world_proc_t* world = world_of(game);
  if (!world) return;
  if (world->is_paused()) {
    show_on_avatar(world, "@@ui_game_unpaused@@");
    world->set_paused(false, false);
    eng::snd_enable_tag(10, 0);
  } else {
    eng::snd_disable_tag(10);
    world->set_paused(true, false);
    show_on_avatar(world, "@@ui_game_paused@@");
  }
}

void command_menu(game_proc_t* game) {
  close_session(game);
  eng::snd_disable_tag(10);
  eng::snd_set_current_tag(20);
  eng::snd_enable_tag(20, 0);
  if (world_proc_t* world = open_world_process(game)) world->spawn_menu();
}

void command_game_menu(game_proc_t* game) {
  world_proc_t* world = world_of(game);
  if (!world || !world->bridge) return;
  game_bridge_t* bridge = world->bridge;
  c_item_t* window = bridge->find_window("menu", "game");
  if (!window) {
    window = ui_winsert("menu", "game", 1, "/ui/mgame.esc", true);
    if (!window || !bridge->keep_window(window)) return;
  }
  const bool visible = ui_wvisible(window);
  if (!visible) {
    bridge->hide_open_windows();
    game->paused_before_menu = world->is_paused() ? 1 : 0;
    // Also during the start-up hold, before the truck allows pausing: no world runs under the menu.
    world->force_paused(true, true);
    ui_wshow(window, 0);
    ui_pshow(0);
  } else {
    bridge->show_hidden_windows();
    ui_whide(window);
    ui_pshow(-1);
    world->set_paused(game->paused_before_menu != 0, false);
  }
}

void command_quit(game_proc_t* game) {
  eng::bind_del_command("game_menu");
  ui_premove(0);
  if (game->console_window) {
    ui_wremove(game->console_window);
    game->console_window = nullptr;
  }
  close_session(game);
  // Every command record of the module goes, so none of them points into the module after it
  // is unloaded.
  for (int i = 0; i < game_command_count(); ++i) eng::cmd_unregister_command(&game_command(i));
  eng::process_terminate_all();
}

}  // namespace

void game_on_command() {
  game_proc_t* game = game_proc();
  if (!game) return;
  const int words = eng::cmd_argc();
  const char* word = words > 0 ? eng::cmd_argv(0) : nullptr;
  if (!word) return;
  if (!strcasecmp(word, "quit"))
    command_quit(game);
  else if (!strcasecmp(word, "map"))
    command_map(game, words);
  else if (!strcasecmp(word, "preview"))
    command_preview(game, words);
  else if (!strcasecmp(word, "exit"))
    command_exit(game);
  else if (!strcasecmp(word, "edit"))
    command_edit(game, words);
  else if (!strcasecmp(word, "pause"))
    command_pause(game);
  else if (!strcasecmp(word, "menu"))
    command_menu(game);
  else if (!strcasecmp(word, "game_menu"))
    command_game_menu(game);
}
