// Network stand-in (in-memory datagram sockets) and the renderer's light registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/gfx_light.h"
#include "host/engine/host.h"
#include "host/engine/net_host.h"

namespace {

// The three addresses differ in their first field, and peer and other differ in nothing else, so
// telling those two apart depends on that field alone.
constexpr net_addr_t me = {0x7f000001, 6000, 0};
constexpr net_addr_t peer = {0x7f000002, 5000, 0};
constexpr net_addr_t other = {0x7f000003, 5000, 0};

// Each test starts with a reset network, an empty log and one socket opened on me. Clearing the
// log matters to the frame limit test, whose log check could otherwise match a message left by an
// earlier test.
struct net_test : ::testing::Test {
  void SetUp() override {
    host::net_reset();
    host::log_clear();
    sock = host::net_open(me);
  }
  void TearDown() override { host::net_reset(); }
  int sock = -1;
};

TEST_F(net_test, frames_arrive_whole_in_order_and_a_short_buffer_loses_the_rest) {
  const uint8_t first[] = {1, 2, 3, 4, 5};
  const uint8_t second[] = {9};
  ASSERT_TRUE(host::net_inject(sock, first, sizeof first, 2, peer));
  ASSERT_TRUE(host::net_inject(sock, second, sizeof second, 2, other));
  // Two frames of 5 and 1 bytes are queued, yet the answer is 5 and not 6: it is the size of the
  // next frame, not the total waiting.
  EXPECT_EQ(net_sock_avail(sock), 5);

  uint8_t buffer[3] = {};
  int iface = -1;
  net_addr_t from{};
  EXPECT_EQ(net_sock_recvfrom(sock, buffer, sizeof buffer, &iface, &from), 3);
  EXPECT_EQ(std::memcmp(buffer, first, 3), 0);
  EXPECT_EQ(iface, 2);
  EXPECT_TRUE(net_addr_equal(from, peer));
  // The frame is gone, its tail with it.
  EXPECT_EQ(net_sock_avail(sock), 1);
  EXPECT_EQ(net_sock_recvfrom(sock, buffer, sizeof buffer, &iface, &from), 1);
  EXPECT_TRUE(net_addr_equal(from, other));
  EXPECT_EQ(net_sock_avail(sock), 0);
  // An open socket with nothing queued answers 0; -1 is kept for closed or unknown sockets.
  EXPECT_EQ(net_sock_recvfrom(sock, buffer, sizeof buffer, &iface, &from), 0);
}

TEST_F(net_test, connected_socket_takes_only_its_peer_and_sends_to_it) {
  // The 4 set here is what net_info must report at the end of the test.
  EXPECT_EQ(net_sock_iface(sock, 4), 0);
  EXPECT_EQ(net_sock_connect(sock, &peer), 0);
  const uint8_t byte = 7;
  EXPECT_FALSE(host::net_inject(sock, &byte, 1, 4, other));
  EXPECT_TRUE(host::net_inject(sock, &byte, 1, 4, peer));

  const uint8_t a[] = {1, 2};
  const uint8_t b[] = {3};
  // The pieces are gathered into one datagram of 2 + 0 + 1 = 3 bytes; the empty piece with a null
  // pointer adds nothing and is no error.
  const net_iovec_t pieces[] = {{a, sizeof a}, {nullptr, 0}, {b, sizeof b}};
  EXPECT_EQ(net_sock_sendv(sock, pieces, 3, 8), 3);
  ASSERT_EQ(host::net_sent(sock).size(), 1u);
  EXPECT_EQ(host::net_sent(sock)[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(host::net_sent(sock)[0].flags, 8);
  EXPECT_TRUE(net_addr_equal(host::net_sent(sock)[0].to, peer));
  EXPECT_EQ(host::net_info(sock).iface, 4);
}

TEST_F(net_test, closed_or_unknown_sockets_refuse_every_call) {
  EXPECT_EQ(net_sock_close(sock), 0);
  uint8_t buffer[4];
  // The first was open and is now closed, the second was never opened; both must fail alike, so a
  // second close also gives -1.
  for (int s : {sock, 99}) {
    EXPECT_EQ(net_sock_avail(s), -1);
    EXPECT_EQ(net_sock_recvfrom(s, buffer, sizeof buffer, nullptr, nullptr), -1);
    EXPECT_EQ(net_sock_sendv(s, nullptr, 0, 0), -1);
    EXPECT_EQ(net_sock_close(s), -1);
    EXPECT_FALSE(host::net_inject(s, buffer, 1, 0, peer));
  }
}

TEST_F(net_test, a_send_above_the_frame_limit_is_refused) {
  // One byte over the limit; the refused send must leave no record in net_sent.
  std::vector<uint8_t> big(net_frame_max + 1, 0);
  const net_iovec_t piece = {big.data(), big.size()};
  EXPECT_EQ(net_sock_sendv(sock, &piece, 1, 0), -1);
  EXPECT_TRUE(host::net_sent(sock).empty());
  EXPECT_TRUE(host::log_contains("exceeds 4096"));
}

TEST(light_registry, registers_each_light_once) {
  host::lights_reset();
  r_light_t a, b;
  EXPECT_EQ(gfx_register_light(&a), 1);
  EXPECT_EQ(gfx_register_light(&a), 0);
  EXPECT_EQ(gfx_register_light(&b), 1);
  EXPECT_EQ(gfx_unregister_light(&a), 1);
  EXPECT_EQ(gfx_unregister_light(&a), 0);
  EXPECT_EQ(host::registered_lights(), (std::vector<r_light_t*>{&b}));
  // Registering a, registering b and unregistering a make three events; the two calls that
  // answered 0 add none.
  EXPECT_EQ(host::light_events().size(), 3u);
  // The registry still holds the address of b, a local, so it is emptied before b goes out of
  // scope.
  host::lights_reset();
}

}  // namespace
