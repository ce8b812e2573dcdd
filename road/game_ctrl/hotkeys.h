// The game controller's hotkeys: the notebook at once, the map key, the jukebox and the bug report
// each only once the 0.4 s debounce timer has run out (the first of them in a frame restarts it), and the
// fuel and service keys of the station HUDs.
//
// hotkey_ctrl_t is the game controller's component for this; it reads the impulses and opens what
// they ask for through hotkey_services_t, which the controller implements.
#pragma once

struct c_item_t;

constexpr float game_ctrl_hotkey_delay = 0.4f;  // s

// Impulses of the hotkeys.
constexpr int game_impulse_bugreport = 90;
constexpr int game_impulse_map = 160;
constexpr int game_impulse_jukebox = 161;
constexpr int game_impulse_gas_pump = 180;
constexpr int game_impulse_service = 181;
constexpr int game_impulse_notebook = 182;

class hotkey_services_t {
 public:
  // Shows the notebook when it exists.
  virtual void show_notebook() = 0;
  // Finds the window in the session's window list or makes it there, then shows it.
  virtual c_item_t* show_game_window(const char* group, const char* name, const char* script) = 0;
  // One press of the map key: steps the map window (nothing without its area map).
  virtual void step_map() = 0;
  // The fuel and service keys for the station HUDs, with the frame time (s).
  virtual void station_keys(bool fuel_held, bool service_held, float dt) = 0;

 protected:
  ~hotkey_services_t() = default;
};

class hotkey_ctrl_t {
 public:
  explicit hotkey_ctrl_t(hotkey_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(hotkey_services_t& services) { services_ = &services; }

  // Runs the debounce timer down by the frame time dt (s).
  void count_down(float dt) {
    if (timer_ > 0.0f) timer_ -= dt;
  }
  // Reads the keys of this frame (dt: the frame time in s, for the station keys).
  void handle(float dt);

  // The debounce timer (s; kept by the save game).
  float timer() const { return timer_; }
  void set_timer(float seconds) { timer_ = seconds; }

  // Reads an impulse (non-zero: pressed) in place of the host's impulse values when set.
  using impulse_fn = int (*)(void* user, int impulse);
  void set_impulse_reader(impulse_fn reader, void* user) { reader_ = reader, reader_user_ = user; }
  impulse_fn impulse_reader() const { return reader_; }

 private:
  bool pressed(int impulse) const;

  hotkey_services_t* services_;
  float timer_ = 0.0f;
  impulse_fn reader_ = nullptr;
  void* reader_user_ = nullptr;
};
