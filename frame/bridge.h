// game_bridge_t: the record through which the controllers and screens of one session find each
// other. The world process (frame/world_proc.h) creates it when a session is spawned and destroys
// it when the session closes; code of every subsystem reaches it with current_bridge().
//
// Slots. Each controller stores its own entity item in its slot at init level -10 through
// register_controller (one long hold, ci_inc_refs) and users test a slot before they acquire it:
// a slot may stay empty (no traffic in the editor). The police slot is filled by
// world_proc_t::spawn_police, the avatar by world_proc_t::spawn_avatar and set_avatar.
//
// Windows. Windows opened through the bridge are held (one reference each) in its window list and
// removed when the bridge goes, hidden ones included.
//
// The game-start context: the def object "context" of the shell's shared def pool, in which the
// menus leave "load_game_name" ("/saves/%s.sav" or empty for a new career), "scenario_def",
// "player_name", "headq_name", "face_img_name", "comp_color" and "level" for the next game.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/host_types.h"

class def_obj_t;
class entity_t;
class world_proc_t;

// Session modes.
constexpr uint32_t session_menu = 1;
constexpr uint32_t session_game = 2;
constexpr uint32_t session_editor = 3;
constexpr uint32_t session_preview = 4;
constexpr uint32_t session_game_over = 5;

// The controller slots that register_controller fills.
enum class bridge_slot_t { environment, editor_hud, economy, base_ctrl, traffic };

constexpr int bridge_map_path_size = 64;

class game_bridge_t {
 public:
  // Locks the world process for the bridge's lifetime and reads the car colours
  // ("/defs/car_colors.def", object "colors": "color_count" and "color%d").
  game_bridge_t(world_proc_t* world, uint32_t mode);
  // Gives back the world lock, drops every slot and removes every window opened through it. A
  // window's handler that opens a window through the bridge while it closes (the game menu's hide
  // asks for the menu background) gets none.
  ~game_bridge_t();
  game_bridge_t(const game_bridge_t&) = delete;
  game_bridge_t& operator=(const game_bridge_t&) = delete;

  void set_game_over() { mode = session_game_over; }
  // Drops the old avatar (when set), holds the new one (null clears the slot).
  void set_avatar(c_item_t* item);
  // Stores a controller's item in its slot with one hold. A taken slot keeps its item and logs
  // "<game_bridge_t> %s already registered"; answers whether the item was stored.
  bool register_controller(bridge_slot_t slot, c_item_t* item);
  c_item_t* slot(bridge_slot_t which) const;

  // Inserts a window (ui_winsert with load) and holds it in the window list; null when the
  // window cannot be made or held (it is removed again then) or while the bridge closes.
  c_item_t* insert_window(const char* group, const char* name, int flags, const char* script);
  // Holds a window that the caller inserted itself; false for null, one already held, or while
  // the bridge closes.
  bool keep_window(c_item_t* window);
  // Removes a held window: drops the hold, removes the window (ui_wremove) and takes it out of
  // the list. A window the list does not hold is logged ("<game_bridge_t> removing window not
  // inserted using bridge") and left alone; answers whether it was removed.
  bool remove_window(c_item_t* window);
  // The first held window of that group and name, case ignored; a null argument matches any.
  // No reference is taken.
  c_item_t* find_window(const char* group, const char* name) const;
  // Hides every visible held window and remembers it; shows the remembered ones again.
  void hide_open_windows();
  void show_hidden_windows();

  // "/maps/%s.mbd"; an empty name gives an empty path. A name whose path does not fit the
  // 64-character field is refused (false, path unchanged, with a log line).
  bool set_map_path(const char* name);
  const char* get_map_path() const { return map_path; }

  // --- save game (frame/save_game.cpp) ---
  // Writes the save file "/saves/%s.sav": into a temporary file of the same folder that replaces
  // the old save only when every write succeeded. False (the old save untouched) otherwise.
  bool save_game(const char* path);
  // Reads the sections back into the registered controllers. False when the file cannot be
  // read, has another version, or is corrupted (a tag differs, a section is cut short, or the
  // sizes do not add up to the file's size); the last two log "savegame %s is corrupted !".
  bool load_game(const char* path);
  // After a successful load: the game controller's post-load and the economy's instructions.
  void post_load();
  // True when the file opens and starts with version 12; else false ("incorrect version of save
  // file !" for a file of another version).
  static bool check_save_version(const char* path);
  // The week and clock of the time stamp in the last 24 bytes; false when the file is shorter or
  // they do not begin with the time-stamp tag.
  static bool read_save_time_stamp(const char* path, int32_t* week, float* clock);

  // Fields, in the record's order.
  int32_t colour_count = 0;
  uint32_t* colours = nullptr;  // colour_count ARGB values, owned
  c_item_t* avatar = nullptr;   // player's truck (editor: the active camera)
  c_item_t* environment = nullptr;
  c_item_t* editor_hud = nullptr;
  c_item_t* economy = nullptr;
  c_item_t* base_ctrl = nullptr;  // "game.ctrl" or "editor.ctrl"
  c_item_t* traffic = nullptr;
  c_item_t* police = nullptr;
  uint32_t mode = 0;
  // The colour every frame is cleared to, 0xAABBGGRR (red lowest): the environment writes its
  // tinted sky colour here.
  uint32_t background_colour = 0;
  world_proc_t* world = nullptr;
  char map_path[bridge_map_path_size] = {};
  vptrlist_t windows;         // held window items
  vptrlist_t hidden_windows;  // windows the game menu hid

 private:
  void read_car_colours();
  bool closing_ = false;  // set by the destructor: nothing more is held
};

// The bridge of the game process's current world process, or null.
game_bridge_t* current_bridge();
// The bridge of the world process an entity belongs to, or null (no entity, no world process).
game_bridge_t* bridge_of(const entity_t* entity);
// The game-start context, created in the shared def pool when missing; null without that pool.
def_obj_t* context_def();

// The message box of the current session ("dialog"/"msgbox" from "/ui/msgbox.esc", found among
// the bridge's windows or inserted): set up and shown over the game. Answers 0. Nothing happens
// without a bridge or when the window cannot be made.
int msgbox_show(const char* title, const char* text, int buttons, bool pause);
// The message box handler's state: 1 while open, then 2, 8 or 4 for the button that closed it;
// 0 without a bridge or window.
int msgbox_get_result();

// The console command "g_traffic_info": the traffic's status line, when a traffic is registered.
void traffic_info_command();

// The session's lines of the host's run report: the session mode, the world's paused and
// pause-allowed flags, the game-start context keys and the message box's state
// ("session none" without a session). The game process offers it while it lives.
void session_report(void (*line)(const char* text, void* context), void* context);
