// The replication client over the engine's in-memory sockets: the server's messages, the entity
// id table and what the client sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mbio.h"
#include "frame/client_proc.h"
#include "host/engine/net_host.h"
#include "host/tests/ents_probe.h"

namespace {

// The list outlives a single test, so SetUp empties it before each one.
std::vector<std::string>& received() {
  static std::vector<std::string> list;
  return list;
}

// A replicated entity with two sub-objects: itself (rid 0) and an empty slot (rid 1). Its network
// receiver reads one 32-bit word.
class net_e : public entity_t {
 public:
  // The tag entry links on to the entity_t table, so a script can set tag as well as the inherited
  // properties. It is static because callers keep using the pointer after the return.
  const evalue_def_t* get_evalue_root() override {
    static const evalue_def_t tag_d = evd<&net_e::tag>("tag", &entity_t::evalue_table);
    return &tag_d;
  }
  // Rid 0 leads back to this entity's own item, so an update with rid 0 ends in net_receive. Rid 1
  // is within the count but holds null, which is the empty_slot case.
  int init(int) override {
    subs[0] = item;
    subs[1] = nullptr;
    sub_items = subs;
    sub_count = 2;
    return 0;
  }
  const level_list_t* get_init_list() override {
    static const level_list_t zero = {0, nullptr};
    return &zero;
  }
  // Takes exactly the four bytes that update() writes, which leaves the reader at the next message
  // of the frame. The record joins tag and value, such as "truck 8".
  void net_receive(mbio_t* reader) override {
    uint32_t value = 0;
    reader->read_u32(value);
    received().push_back(std::string(tag) + " " + std::to_string(value));
  }
  c_item_t* subs[2] = {};
  // The "?" would appear in the records if the script's tag were not applied.
  char tag[16] = "?";
};

const entity_reg_t net_reg = {"test.net",     0, sizeof(net_e), probe::create<net_e>,
                              probe::destroy, 0, nullptr,       nullptr};

constexpr net_addr_t server = {0x0a000001, 5000, 0};
// Same port as the server, so only the address tells the two senders apart.
constexpr net_addr_t stranger = {0x0a000002, 5000, 0};
constexpr net_addr_t client_address = {0x0a000009, 6000, 0};

// A frame built message by message.
struct frame_t {
  // The builders append here and return the frame itself, so calls chain in wire order.
  std::vector<uint8_t> bytes;
  frame_t& u8(int v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first: 0x1234 becomes 0x34, 0x12, the order that mbio_t reads.
  frame_t& u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
  frame_t& u32(uint32_t v) {
    return u16(static_cast<int>(v & 0xffff)).u16(static_cast<int>(v >> 16));
  }
  // Type, two bytes of ebid, one byte of name length, then the name without a terminator.
  // "/scripts/net.esc" has 16 characters, so its message takes 20 bytes. A name over 255
  // characters would not fit the length byte.
  frame_t& replicate(int ebid, const std::string& name) {
    u8(msg_sc_replicate).u16(ebid).u8(static_cast<int>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return *this;
  }
  // Nine bytes: type 1, rid 2, ebid 2, value 4. No length is sent for the value, so a reader that
  // finds no receiver cannot tell where the next message starts.
  frame_t& update(int rid, int ebid, uint32_t value) {
    return u8(msg_sc_update).u8(rid & 0xff).u8(rid >> 8).u16(ebid).u32(value);
  }
};

class client_net : public probe::ents_test {
 protected:
  void SetUp() override {
    probe::ents_test::SetUp();
    // The type has to be registered before a replicate message loads the script that names it.
    ASSERT_TRUE(entity_register(&net_reg));
    received().clear();
    host::net_reset();
    // Two entities in one block: the tests find truck under the ebid, while wheel lets them check
    // that the tree id reaches the whole block.
    write("/scripts/net.esc",
          "block { entity \"test.net\" { tag = truck } entity \"test.probe\" { tag = wheel } }");
    proc = new client_proc_t;
    proc->set_name("client");
    sock = host::net_open(client_address);
    // Tells the process which sender counts as the server; the acceptance test depends on it.
    proc->set_socket(sock, server);
  }
  void TearDown() override {
    // The process goes first, while its socket and the base fixture still exist.
    delete proc;
    host::net_reset();
    probe::ents_test::TearDown();
  }
  // The 3 is the interface number that the acceptance test later expects in the socket's info. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void from_server(const frame_t& f, const net_addr_t& from = server) {
    ASSERT_TRUE(host::net_inject(sock, f.bytes.data(), f.bytes.size(), 3, from));
  }
  // Null when the ebid is unknown. The cast holds because the ebid belongs to the block's test.net
  // entity.
  net_e* replicated(int ebid) {
    c_item_t* item = proc->find_id(ebid);
    return item ? static_cast<net_e*>(item->object) : nullptr;
  }
  client_proc_t* proc = nullptr;
  int sock = -1;
};

TEST_F(client_net, replicate_then_update_creates_the_entity_and_feeds_it) {
  // Both messages share a frame, so the update must find an entity created moments earlier. The
  // value has its top bit set and must be recorded as 3735928559, not as a negative number.
  from_server(frame_t{}.replicate(7, "/scripts/net.esc").update(0, 7, 0xdeadbeef));
  proc->receive_messages();
  net_e* truck = replicated(7);
  ASSERT_NE(truck, nullptr);
  EXPECT_EQ(truck->ebid, 7);
  EXPECT_EQ(truck->process, proc);
  const std::vector<std::string> expected = {"truck " + std::to_string(0xdeadbeefu)};
  EXPECT_EQ(received(), expected);
  // Every entity of the block carries the id in its tree-id field.
  c_item_t* block = eblock_of(truck->item);
  for (int i = 0; i < eblock_entity_count(block); ++i)
    EXPECT_EQ(static_cast<entity_t*>(eblock_entity(block, i)->object)->tree_id, 7);
  EXPECT_TRUE(host::log_contains("<client> [client/cl] MSG_SC_REPLICATE received"));
  EXPECT_TRUE(host::log_contains("<client> [client/cl] replicating: /scripts/net.esc @ ebid: 7"));
  EXPECT_EQ(host::net_info(sock).waiting, 0u);
}

// out_of_range says whether the log line is expected; an empty slot is dropped without one.
struct rid_case {
  const char* name;
  int rid;
  bool out_of_range;
};

class client_rid : public client_net, public ::testing::WithParamInterface<rid_case> {};

// After an update that reaches no sub-object the rest of the frame is dropped: its body has no
// known length, so the next update in the frame must not be read.
TEST_P(client_rid, update) {
  from_server(frame_t{}.replicate(1, "/scripts/net.esc"));
  proc->receive_messages();
  host::log_clear();
  // The second update is valid and would record "truck 6" if it were read, so an empty list proves
  // that the rest was dropped.
  from_server(frame_t{}.update(GetParam().rid, 1, 5).update(0, 1, 6));
  proc->receive_messages();
  const std::string line = "rid (" + std::to_string(GetParam().rid) + ") out of range!!!";
  // Compares both ways: the line must be absent for the empty slot.
  EXPECT_EQ(host::log_contains(line), GetParam().out_of_range);
  EXPECT_TRUE(received().empty());
}

// Both high_bit values have a zero low byte, so a reader that ignored the high byte would take
// them for rid 0 and feed the truck. Rid 2 is the first one past the count of two.
INSTANTIATE_TEST_SUITE_P(
    client, client_rid,
    ::testing::Values(rid_case{"high_bit", 0x8000, true}, rid_case{"high_bit_any", 0xff00, true},
                      rid_case{"past_the_count", 2, true}, rid_case{"empty_slot", 1, false}),
    [](const ::testing::TestParamInfo<rid_case>& info) { return std::string(info.param.name); });

TEST_F(client_net, update_for_an_unknown_ebid_is_dropped_silently) {
  from_server(frame_t{}.update(0, 42, 1).u8(msg_sc_disconnect));
  proc->receive_messages();
  EXPECT_TRUE(received().empty());
  EXPECT_FALSE(proc->is_shut_down());  // the trailing bytes were not read as messages
  EXPECT_EQ(proc->socket(), sock);
}

TEST_F(client_net, unknown_type_ends_its_frame) {
  // The bytes after the unknown type would read as a disconnect.
  from_server(frame_t{}.u8(99).u8(msg_sc_disconnect));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("<client> [client/cl] unknown message type: 99"));
  EXPECT_FALSE(proc->is_shut_down());
  EXPECT_TRUE(host::net_info(sock).open);
}

TEST_F(client_net, oversized_frame_is_reported_and_drained) {
  frame_t big;
  // One byte over the limit, and each byte would read as a disconnect if the content were parsed.
  big.bytes.assign(net_frame_max + 1, msg_sc_disconnect);
  from_server(big);
  from_server(frame_t{}.replicate(3, "/scripts/net.esc"));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("<client> [client/cl] frame error!!!"));
  EXPECT_EQ(replicated(3), nullptr);  // receiving stopped for this call
  EXPECT_FALSE(proc->is_shut_down());
  // The second call gets the waiting replicate, which shows that the oversized frame no longer
  // blocks the queue.
  proc->receive_messages();
  EXPECT_NE(replicated(3), nullptr);
}

TEST_F(client_net, a_frame_of_exactly_the_limit_is_read) {
  frame_t f;
  f.replicate(4, "/scripts/net.esc");
  size_t updates = 0;
  // Adds nine-byte updates while a whole one still fits; at most eight bytes are left to pad. Each
  // update adds one record, so the count shows that even the last was read.
  for (; f.bytes.size() + 9 <= static_cast<size_t>(net_frame_max); ++updates) f.update(0, 4, 9);
  while (f.bytes.size() < static_cast<size_t>(net_frame_max)) f.u8(99);  // ends the frame
  from_server(f);
  proc->receive_messages();
  EXPECT_FALSE(host::log_contains("frame error!!!"));
  EXPECT_EQ(received().size(), updates);
}

TEST_F(client_net, acceptance_is_taken_only_from_the_server) {
  from_server(frame_t{}.u8(msg_sc_accepted), stranger);
  proc->receive_messages();
  EXPECT_FALSE(proc->is_accepted());
  EXPECT_FALSE(host::net_info(sock).connected);
  EXPECT_TRUE(host::log_contains("ignored: not the server"));

  // The same message from the server's address now takes effect: the socket is connected to that
  // peer on the interface the frame came in on.
  from_server(frame_t{}.u8(msg_sc_accepted));
  proc->receive_messages();
  EXPECT_TRUE(proc->is_accepted());
  EXPECT_TRUE(host::log_contains("<client> [client/cl] client accepted !"));
  const host::net_sock_info_t info = host::net_info(sock);
  EXPECT_TRUE(info.connected);
  EXPECT_TRUE(net_addr_equal(info.peer, server));
  EXPECT_EQ(info.iface, 3);
}

TEST_F(client_net, rejection_shuts_the_process_down) {
  from_server(frame_t{}.u8(msg_sc_connect_rej));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("<client> [client/cl] MSG_SC_CONNECT_REJ - client rejected!"));
  EXPECT_TRUE(proc->is_shut_down());
}

TEST_F(client_net, disconnect_closes_the_socket_and_shuts_down) {
  from_server(frame_t{}.u8(msg_sc_disconnect));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("received disconnect message from server"));
  EXPECT_TRUE(host::log_contains("<client> [client/cl] terminating client"));
  EXPECT_FALSE(host::net_info(sock).open);
  EXPECT_EQ(proc->socket(), -1);
  EXPECT_TRUE(proc->is_shut_down());
  proc->receive_messages();  // nothing more is asked of the closed socket
}

TEST_F(client_net, cut_short_replicate_is_reported) {
  frame_t f;
  f.u8(msg_sc_replicate).u16(5).u8(40).u8('/');  // name of 40 bytes, one present
  from_server(f);
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("replicate message cut short"));
  EXPECT_EQ(replicated(5), nullptr);
}

TEST_F(client_net, a_second_replicate_under_a_taken_ebid_is_undone) {
  // The first block keeps the id and the second leaves nothing behind, hence one block.
  from_server(frame_t{}.replicate(2, "/scripts/net.esc").replicate(2, "/scripts/net.esc"));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("ebid 2 cannot be assigned"));
  EXPECT_EQ(proc->blocks().size(), 1u);
  EXPECT_EQ(replicated(2)->ebid, 2);
}

// A destroyed entity gives its ebid back: a later update finds nothing (rather than a dead item)
// and the id can be replicated again.
TEST_F(client_net, destroyed_entity_frees_its_ebid) {
  from_server(frame_t{}.replicate(6, "/scripts/net.esc"));
  proc->receive_messages();
  ASSERT_NE(replicated(6), nullptr);
  proc->destroy_eblock(replicated(6)->item);
  host::cache_collect();
  EXPECT_EQ(proc->find_id(6), nullptr);
  // The update finds no entity and ends its frame, so the replicate behind it is lost too. That is
  // why the next frame has to send it again.
  from_server(frame_t{}.update(0, 6, 1).replicate(6, "/scripts/net.esc"));
  proc->receive_messages();
  EXPECT_TRUE(received().empty());
  from_server(frame_t{}.replicate(6, "/scripts/net.esc").update(0, 6, 8));
  proc->receive_messages();
  ASSERT_NE(replicated(6), nullptr);
  EXPECT_EQ(received(), std::vector<std::string>{"truck 8"});
}

TEST_F(client_net, replicate_of_an_unknown_script_creates_nothing) {
  // With no entity created, the update behind it has no ebid to find and records nothing.
  from_server(frame_t{}.replicate(8, "/scripts/none.esc").update(0, 8, 1));
  proc->receive_messages();
  EXPECT_TRUE(host::log_contains("cannot replicate /scripts/none.esc"));
  EXPECT_EQ(replicated(8), nullptr);
  EXPECT_TRUE(proc->blocks().empty());
}

TEST_F(client_net, send_message_writes_type_header_and_payload) {
  net_message_t m{};
  m.payload[0] = 'h';
  m.payload[1] = 'i';
  m.length = 2;
  m.flags = 4;
  // Goes out low byte first, as 4, 3, 2, 1 after the type byte 11.
  m.header = 0x01020304;
  proc->send_message(m);
  // The refused message must not reach the socket, so exactly one is sent.
  m.length = 1025;
  proc->send_message(m);  // refused
  const auto& sent = host::net_sent(sock);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t> expected = {11, 4, 3, 2, 1, 'h', 'i'};
  EXPECT_EQ(sent[0].bytes, expected);
  // The flags are handed to the socket beside the bytes and are not part of them.
  EXPECT_EQ(sent[0].flags, 4);
  EXPECT_TRUE(host::log_contains("message length 1025 out of range"));
}

TEST(mbio, reads_little_endian_and_refuses_reads_past_the_end) {
  // The 16-bit value starts at offset 1 and the 32-bit one at offset 3, so both reads are
  // unaligned.
  const uint8_t bytes[] = {1, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 9};
  mbio_t r(bytes, sizeof bytes);
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  EXPECT_TRUE(r.read_u8(a) && r.read_u16(b) && r.read_u32(c));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, 0x12345678u);
  // Two bytes are wanted and one is left. The failed read also clears b, which held 0x1234.
  EXPECT_FALSE(r.read_u16(b));
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.remaining(), 1u);  // a failed read takes nothing
  r.skip_rest();
  EXPECT_FALSE(r.read_u8(a));
}

}  // namespace
