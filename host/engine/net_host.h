// The engine's network stand-in: in-memory datagram sockets. A test opens a client socket, plays
// the server by injecting frames into it, and reads back what the client sent. Nothing leaves the
// process. Host-internal (test kit, tests); the module reaches the sockets only through the
// net_sock_* exports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/net.h"

namespace host {

// Opens a socket whose own address is `local`; answers its handle (>= 0).
int net_open(const net_addr_t& local);

// Queues a frame as if it came from `from` through interface `iface`. Any size is accepted, also
// above net_frame_max, so that a test can send what no real peer should. False for a socket that
// is not open, or when the socket is connected to another peer (a connected datagram socket
// drops frames of strangers).
bool net_inject(int sock, const void* data, size_t size, int iface, const net_addr_t& from);

// One frame the socket sent: the gathered bytes, the send flags and the peer it went to (the
// connected address, or zero when the socket was not connected).
struct net_sent_t {
  std::vector<uint8_t> bytes;
  int flags;
  net_addr_t to;
};
const std::vector<net_sent_t>& net_sent(int sock);

// State of a socket as the calls left it.
struct net_sock_info_t {
  bool open;
  int iface;  // -1 until net_sock_iface
  bool connected;
  net_addr_t peer;  // valid when connected
  size_t waiting;   // frames queued for receiving
};
net_sock_info_t net_info(int sock);

// Closes every socket and forgets them (between tests).
void net_reset();

}  // namespace host
