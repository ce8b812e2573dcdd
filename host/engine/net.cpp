// In-memory datagram sockets (see net_host.h).
#include "host/engine/net_host.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

// Keeps datagram sockets in one process-wide table keyed by handle. net_inject appends whole
// frames to a socket's inbox and net_sock_recvfrom takes them out oldest first; net_sock_sendv
// joins its pieces into one frame on the socket's sent list, which net_sent exposes. Closing marks
// the socket and empties its inbox but keeps the entry, so its state and sent frames stay readable
// until net_reset.
struct frame_t {
  std::vector<uint8_t> bytes;
  int iface;
  net_addr_t from;
};

struct socket_t {
  net_addr_t local{};
  bool open = true;
  int iface = -1;
  bool connected = false;
  net_addr_t peer{};
  std::deque<frame_t> inbox;
  std::vector<net_sent_t> sent;
};

struct net_state {
  std::map<int, socket_t> sockets;
  int next = 1;
};

net_state& state() {
  static net_state s;
  return s;
}

// Unknown and closed handles both give null. The pointer leads into a map node, so it stays valid
// while other sockets are opened, but not past net_reset.
socket_t* find_open(int sock) {
  auto it = state().sockets.find(sock);
  return it != state().sockets.end() && it->second.open ? &it->second : nullptr;
}

}  // namespace

int net_open(const net_addr_t& local) {
  const int sock = state().next++;
  state().sockets[sock].local = local;
  return sock;
}

bool net_inject(int sock, const void* data, size_t size, int iface, const net_addr_t& from) {
  socket_t* s = find_open(sock);
  if (!s || (s->connected && !net_addr_equal(s->peer, from))) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Null data queues an empty frame whatever size says, because the range then ends where it
  // starts.
  s->inbox.push_back({std::vector<uint8_t>(bytes, bytes + (data ? size : 0)), iface, from});
  return true;
}

// The reference is to the socket's own list: later sends show through it, and net_reset ends its
// life.
const std::vector<net_sent_t>& net_sent(int sock) {
  static const std::vector<net_sent_t> none;
  auto it = state().sockets.find(sock);
  return it != state().sockets.end() ? it->second.sent : none;
}

net_sock_info_t net_info(int sock) {
  auto it = state().sockets.find(sock);
  if (it == state().sockets.end()) return {false, -1, false, {}, 0};
  const socket_t& s = it->second;
  return {s.open, s.iface, s.connected, s.peer, s.inbox.size()};
}

void net_reset() {
  state().sockets.clear();
  // Handles are given out from 1 again, so one kept from before the reset may name a new socket.
  state().next = 1;
}

}  // namespace host

extern "C" int net_sock_avail(int sock) {
  host::socket_t* s = host::find_open(sock);
  if (!s) return -1;
  // The size of the oldest frame alone, not the sum: with frames of 10 and 20 bytes waiting the
  // answer is 10.
  return s->inbox.empty() ? 0 : static_cast<int>(s->inbox.front().bytes.size());
}

extern "C" int net_sock_recvfrom(int sock, void* buffer, int size, int* iface, net_addr_t* from) {
  host::socket_t* s = host::find_open(sock);
  if (!s || size < 0 || (!buffer && size > 0)) return -1;
  if (s->inbox.empty()) return 0;
  host::frame_t frame = std::move(s->inbox.front());
  s->inbox.pop_front();
  // The frame has already left the inbox, so what does not fit is dropped: a 100-byte frame read
  // with size 40 returns 40, and the next call starts on the next frame.
  const size_t copied = std::min(frame.bytes.size(), static_cast<size_t>(size));
  if (copied) std::memcpy(buffer, frame.bytes.data(), copied);
  if (iface) *iface = frame.iface;
  if (from) *from = frame.from;
  return static_cast<int>(copied);
}

extern "C" int net_sock_sendv(int sock, const net_iovec_t* pieces, int count, int flags) {
  host::socket_t* s = host::find_open(sock);
  if (!s || count < 0 || (!pieces && count > 0)) return -1;
  // The peer is copied at the time of sending, so a later connect does not alter where earlier
  // frames are recorded as having gone.
  host::net_sent_t frame{{}, flags, s->connected ? s->peer : net_addr_t{}};
  for (int i = 0; i < count; ++i) {
    if (!pieces[i].data && pieces[i].size) return -1;
    const auto* bytes = static_cast<const uint8_t*>(pieces[i].data);
    frame.bytes.insert(frame.bytes.end(), bytes, bytes + pieces[i].size);
  }
  // The limit applies to the joined frame, not to each piece; a frame above it is not recorded at
  // all.
  if (frame.bytes.size() > static_cast<size_t>(net_frame_max)) {
    host::log(host::channel::error, "net_sock_sendv: frame of %zu bytes exceeds %d",
              frame.bytes.size(), net_frame_max);
    return -1;
  }
  const int sent = static_cast<int>(frame.bytes.size());
  s->sent.push_back(std::move(frame));
  return sent;
}

extern "C" int net_sock_iface(int sock, int iface) {
  host::socket_t* s = host::find_open(sock);
  if (!s) return -1;
  s->iface = iface;
  return 0;
}

extern "C" int net_sock_connect(int sock, const net_addr_t* address) {
  host::socket_t* s = host::find_open(sock);
  if (!s || !address) return -1;
  s->connected = true;
  s->peer = *address;
  return 0;
}

extern "C" int net_sock_close(int sock) {
  host::socket_t* s = host::find_open(sock);
  if (!s) return -1;
  s->open = false;
  s->inbox.clear();
  return 0;
}
