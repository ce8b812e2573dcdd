// The client process: base of the world process (frame/world_proc.h) on top of the replication
// base. It keeps the entities that draw in two lists so that one draw call runs every pre-draw
// and draw operation, holds the session's dynamic lights and fog records for the renderer, times
// the draws while the variable p_profile_draws is on, and speaks the replication protocol with a
// server over an engine socket.
//
// Draw lists. An entity whose draw flags (entity_t::draw_flags, as it is inserted) hold
// entity_pre_draw (0x4) is in the pre-draw list, one with entity_draw (0x2) in the draw list,
// both when both are set; lists keep insertion order. draw() runs pre_draw on the first list,
// then draw on the second, then flushes the render path.
//
// Lights and fogs. add_light/add_fog answer an item whose memory holds an r_light_t / r_fog_t
// (engine/light.h) and that the process holds until remove_light/remove_fog. They do not lock the
// process: an entity keeps its light for the whole session (the environment's sun) and gives it
// back at its destroy, which the process runs before it comes apart; what is left then is freed.
// The renderer reads get_lights().
//
// Replication (wire format in frame/replica.cpp). The process is unconnected until set_socket;
// a world process never connects and replaces the three message operations with empty ones.
//
// Log lines of the process carry the prefix "[<process name>/cl] ".
#pragma once
#include <cstdarg>
#include <cstdint>

#include "engine/containers.h"
#include "engine/net.h"
#include "frame/replica.h"

class mbio_t;

// Message types of the replication protocol.
constexpr int msg_sc_accepted = 2;
constexpr int msg_sc_connect_rej = 3;
constexpr int msg_sc_disconnect = 5;
constexpr int msg_sc_replicate = 10;
constexpr int msg_sc_update = 11;
constexpr int msg_cs_update = 11;

// An outgoing message: sent as the type byte, the header value and the payload.
struct net_message_t {
  uint8_t payload[1024];
  int32_t length;   // bytes of payload used
  uint8_t flags;    // send flags of the socket call
  uint32_t header;  // sent little-endian after the type byte
};

class client_proc_t : public replica_proc_t {
 public:
  client_proc_t();
  ~client_proc_t() override;

  // The host's insert, then into the pre-draw and draw lists by the entity's draw flags.
  void entity_insert(c_item_t* item) override;
  // Out of the lists, then the replication base's remove.
  void entity_remove(c_item_t* item) override;

  // --- replication ---
  // Uses an open socket; the server is the peer the connection request went to, and only its
  // acceptance is taken. The process does not close the socket unless the server disconnects.
  void set_socket(int sock, const net_addr_t& server);
  int socket() const { return socket_; }
  bool is_accepted() const { return accepted_; }

  virtual void send_message(const net_message_t& message);
  // One message of a frame whose type byte was just read; reads its body from the reader. A body
  // that cannot be read or skipped safely ends the frame (the reader is emptied).
  virtual void handle_message(int type, mbio_t* reader, int iface, const net_addr_t& from);
  // Reads every waiting frame and hands its messages to handle_message.
  virtual void receive_messages();

  // --- drawing ---
  virtual void draw();

  virtual c_item_t* add_light();
  virtual void remove_light(c_item_t* item);
  virtual vptrlist_t* get_lights() { return &lights_; }
  virtual c_item_t* add_fog();
  virtual void remove_fog(c_item_t* item);
  virtual vptrlist_t* get_fogs() { return &fogs_; }

  // The sky entity; nothing here, the world process keeps one.
  virtual void set_sky(c_item_t* item) { (void)item; }
  virtual void clear_sky() {}

  const vptrlist_t& draw_list() const { return draws_; }
  const vptrlist_t& pre_draw_list() const { return pre_draws_; }

  // The process's message and error channels with the prefix "[%s/cl] ".
  void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  void log_line(bool is_error, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
  c_item_t* add_record(vptrlist_t& list, size_t size, const char* what);
  void remove_record(vptrlist_t& list, c_item_t* item, const char* what);
  void replicate(mbio_t* reader);
  void update(mbio_t* reader);

  vptrlist_t lights_;
  vptrlist_t fogs_;
  vptrlist_t draws_;
  vptrlist_t pre_draws_;

  int socket_ = -1;
  net_addr_t server_{};
  bool accepted_ = false;
};

// --- draw profile (module-wide, filled while p_profile_draws is on) ------------------------------
constexpr int draw_profile_max = 10;
constexpr double draw_profile_min_usec = 100.0;

struct draw_profile_entry_t {
  c_item_t* item;
  uint64_t cycles;
  int32_t draw;  // 0 pre-draw, 1 draw
};

struct draw_profile_t {
  draw_profile_entry_t entries[draw_profile_max];
  int32_t count;
  uint64_t threshold;  // the longest time recorded this frame
  uint64_t total;      // cycles of every timed call this frame
};

const draw_profile_t& draw_profile();
void draw_profile_reset();
// Records one timed call: ignored under 100 microseconds; kept while fewer than ten are held;
// else it replaces the shortest held entry when it is longer than every time recorded so far.
void draw_profile_record(c_item_t* item, uint64_t cycles, int draw);
