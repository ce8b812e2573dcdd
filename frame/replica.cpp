// Replication: the entity id table, spawning of entity blocks, and the client process's messages.
//
// Client to server, one frame per message:
//   u8 type 11, u32 header value (little-endian), payload (0 .. 1024 bytes)
// Server to client, frames of at most net_frame_max bytes holding messages back to back, each a
// type byte and its body:
//   2  accepted       -           the server's interface and address are adopted
//   3  rejected       -           the process shuts down
//   5  disconnect     -           the socket is closed, the process shuts down
//   10 replicate      u16 ebid, u8 name length, name bytes (no terminator): spawn and register
//   11 update         u8 rid low, u8 rid high (bit 7 clear), u16 ebid, then the data of
//                     sub-object rid of that entity, read by its own net_receive
// Bodies of unknown types and updates that reach no sub-object have no known length: the rest of
// their frame is dropped.
#include <cstring>

#include "engine/entity.h"
#include "engine/mbio.h"
#include "frame/client_proc.h"
#include "frame/frame.h"

// --- replication base ----------------------------------------------------------------------------

replica_proc_t::replica_proc_t() { ids_.set_fifo(0); }
replica_proc_t::~replica_proc_t() = default;

void replica_proc_t::entity_remove(c_item_t* item) {
  if (auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr) {
    if (ids_.is_used(entity->ebid) && ids_.get_data(entity->ebid) == item) ids_.put(entity->ebid);
    citem_release(item);
  }
  entity_proc_t::entity_remove(item);
}

c_item_t* replica_proc_t::clone_entity(c_item_t* template_item) {
  return clone_eblock(template_item, 0);
}

c_item_t* replica_proc_t::spawn_entity(const char* path) {
  c_item_t* template_item = eng::mm_precache(path);
  if (!template_item) return nullptr;
  c_item_t* block = clone_entity(template_item);
  eng::ci_dec_refs(template_item);
  return block;
}

int replica_proc_t::assign_id(c_item_t* block, int ebid) {
  c_item_t* item = eblock_of(block) == block ? eblock_entity(block, 0) : block;
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) {
    verror("replicated block %p holds no entity", static_cast<void*>(block));
    return -1;
  }
  const int id = ids_.get(ebid < 0 ? -1 : ebid);
  if (id < 0) {
    verror("ebid %d cannot be assigned: taken or out of range", ebid);
    citem_release(item);
    return -1;
  }
  entity->ebid = static_cast<uint16_t>(id);
  ids_.set_data(id, item);
  replica_set_tree_id(block, id);
  citem_release(item);
  return id;
}

c_item_t* replica_proc_t::find_id(int ebid) const {
  return static_cast<c_item_t*>(ids_.get_data(ebid));
}

// The host keeps a block's entities as the block item's children; nothing deeper is an entity of
// the block, so only that level is walked.
void replica_set_tree_id(c_item_t* block, int id) {
  const int count = eblock_entity_count(block);
  for (int i = 0; i < (count ? count : 1); ++i) {
    c_item_t* item = count ? eblock_entity(block, i) : block;
    if (!item) continue;
    if (auto* entity = static_cast<entity_t*>(citem_acquire(item))) {
      entity->tree_id = static_cast<uint16_t>(id);
      citem_release(item);
    }
  }
}

// --- client messages -----------------------------------------------------------------------------

void client_proc_t::set_socket(int sock, const net_addr_t& server) {
  socket_ = sock;
  server_ = server;
  accepted_ = false;
}

void client_proc_t::send_message(const net_message_t& message) {
  if (socket_ < 0) {
    error("cannot send: no socket");
    return;
  }
  if (message.length < 0 || message.length > static_cast<int32_t>(sizeof message.payload)) {
    error("message length %d out of range", message.length);
    return;
  }
  const uint8_t type = static_cast<uint8_t>(msg_cs_update);
  const uint8_t header[4] = {
      static_cast<uint8_t>(message.header), static_cast<uint8_t>(message.header >> 8),
      static_cast<uint8_t>(message.header >> 16), static_cast<uint8_t>(message.header >> 24)};
  const net_iovec_t pieces[3] = {
      {&type, 1}, {header, sizeof header}, {message.payload, static_cast<size_t>(message.length)}};
  if (eng::net_sock_sendv(socket_, pieces, 3, message.flags) < 0)
    error("message of %d bytes not sent", message.length);
}

void client_proc_t::receive_messages() {
  uint8_t buffer[net_frame_max];
  while (socket_ >= 0) {
    const int waiting = eng::net_sock_avail(socket_);
    if (waiting <= 0) return;
    int iface = -1;
    net_addr_t from{};
    if (waiting > net_frame_max) {
      // Taken off the socket all the same, or it would block every later frame.
      error("frame error!!!");
      eng::net_sock_recvfrom(socket_, buffer, sizeof buffer, &iface, &from);
      return;
    }
    const int size = eng::net_sock_recvfrom(socket_, buffer, sizeof buffer, &iface, &from);
    if (size <= 0) return;
    mbio_t reader(buffer, static_cast<size_t>(size));
    uint8_t type = 0;
    while (!reader.failed() && reader.read_u8(type)) handle_message(type, &reader, iface, from);
  }
}

void client_proc_t::handle_message(int type, mbio_t* reader, int iface, const net_addr_t& from) {
  switch (type & 0xff) {
    case msg_sc_accepted:
      if (!net_addr_equal(from, server_)) {
        error("acceptance from %u.%u.%u.%u:%u ignored: not the server", from.host >> 24,
              (from.host >> 16) & 0xff, (from.host >> 8) & 0xff, from.host & 0xff, from.port);
        return;
      }
      message("client accepted !");
      eng::net_sock_iface(socket_, iface);
      eng::net_sock_connect(socket_, &from);
      accepted_ = true;
      return;
    case msg_sc_connect_rej:
      message("MSG_SC_CONNECT_REJ - client rejected!");
      shutdown();
      return;
    case msg_sc_disconnect:
      message("received disconnect message from server");
      if (socket_ >= 0) eng::net_sock_close(socket_);
      socket_ = -1;
      shutdown();
      message("terminating client");
      return;
    case msg_sc_replicate:
      message("MSG_SC_REPLICATE received");
      replicate(reader);
      return;
    case msg_sc_update:
      update(reader);
      return;
    default:
      error("unknown message type: %d", type & 0xff);
      reader->skip_rest();
      return;
  }
}

void client_proc_t::replicate(mbio_t* reader) {
  uint16_t ebid = 0;
  uint8_t length = 0;
  char name[256];
  if (!reader->read_u16(ebid) || !reader->read_u8(length) || !reader->read(name, length)) {
    error("replicate message cut short");
    reader->skip_rest();
    return;
  }
  name[length] = '\0';
  message("replicating: %s @ ebid: %d", name, ebid);
  c_item_t* block = spawn_entity(name);
  if (!block) {
    error("cannot replicate %s", name);
    return;
  }
  if (!init_eblock(block)) return;  // the host logged and undid the block
  if (assign_id(block, ebid) < 0) destroy_eblock(block);
}

void client_proc_t::update(mbio_t* reader) {
  uint8_t rid_low = 0, rid_high = 0;
  uint16_t ebid = 0;
  if (!reader->read_u8(rid_low) || !reader->read_u8(rid_high) || !reader->read_u16(ebid)) {
    error("update message cut short");
    reader->skip_rest();
    return;
  }
  c_item_t* item = find_id(ebid);
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) {
    reader->skip_rest();
    return;
  }
  const int rid = rid_high * 256 + rid_low;
  bool delivered = false;
  if ((rid_high & 0x80) || rid >= entity->sub_count) {
    error("rid (%d) out of range!!!", rid);
  } else if (c_item_t* sub = entity->sub_items ? entity->sub_items[rid] : nullptr) {
    if (auto* object = static_cast<entity_t*>(citem_acquire(sub))) {
      object->net_receive(reader);
      citem_release(sub);
      delivered = true;
    }
  }
  if (!delivered) reader->skip_rest();
  citem_release(item);
}
