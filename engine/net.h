// Records of the engine's network family as the module uses them: datagram sockets that carry
// frames of at most net_frame_max bytes. A socket is an int handle (negative: none). The
// functions are in engine_functions.inc (net_sock_avail, net_sock_recvfrom, net_sock_sendv,
// net_sock_iface, net_sock_connect, net_sock_close).
//
//   net_sock_avail(sock)             size in bytes of the next waiting frame, 0 when none, -1 for a
//                                    socket that is not open
//   net_sock_recvfrom(sock, buffer, size, &iface, &from)
//                                    takes the next frame; copies at most size bytes of it (the
//                                    rest of a longer frame is lost, as with any datagram) and
//                                    answers the bytes copied, 0 when none waits, -1 on error
//   net_sock_sendv(sock, pieces, count, flags)
//                                    sends the pieces as one frame; answers the bytes sent or -1
//   net_sock_iface(sock, iface), net_sock_connect(sock, &address)
//                                    bind the socket to an interface, fix its peer address
//   net_sock_close(sock)             closes it; 0 or -1 for a socket that is not open
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"

constexpr int net_frame_max = 4096;

// An IPv4 address and port as the engine keeps them (host byte order).
struct net_addr_t {
  uint32_t host;
  uint16_t port;
  uint16_t reserved;
};
static_assert(sizeof(net_addr_t) == 8, "net_addr_t is shared with the engine");

inline bool net_addr_equal(const net_addr_t& a, const net_addr_t& b) {
  return a.host == b.host && a.port == b.port;
}

// One piece of a gathered send.
struct net_iovec_t {
  const void* data;
  size_t size;
};
