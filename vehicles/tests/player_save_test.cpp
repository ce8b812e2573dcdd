// The player truck's block of the economy's save section in a tavenor session: its bytes, the
// round trip of dents, damage and a pending offence, and what a cut or damaged block leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"

namespace vehicle_test {
namespace {

using bytes_t = std::vector<uint8_t>;
// Saving and loading share this one file. Both helpers open it with truncation before writing, so
// a shorter block is not followed by the tail of a longer one.
constexpr const char* block_path = "/truck_block.bin";

// Gives the float's bit pattern lowest byte first, whatever the host's byte order. 0.5f is
// 0x3F000000 and becomes 00 00 00 3F. Copying the bits also carries a NaN through.
bytes_t f32(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A block of the amounts, the damage and the offence code.
bytes_t block(const std::vector<float>& amounts, float damage, int32_t offence) {
  // Builds the expected bytes independently of save_state. Records past the end of amounts are
  // written as 0, so the block has full length even for an empty list: 60 amounts, the damage and
  // the offence, 4 bytes each, make 248.
  bytes_t out;
  for (int i = 0; i < car_deform_max; ++i) {
    const bytes_t b = f32(i < static_cast<int>(amounts.size()) ? amounts[i] : 0.0f);
    out.insert(out.end(), b.begin(), b.end());
  }
  const bytes_t d = f32(damage);
  out.insert(out.end(), d.begin(), d.end());
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(offence) >> (8 * i)));
  return out;
}

class truck_block : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    traffic = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(traffic, nullptr);
    // The tests dent record 2 and read its bone, so records 0 to 2 must all be in use.
    ASSERT_GT(truck->deform_count, 2) << "the basic cabin has dent bones";
    run(170);  // past the start-up hold
  }
  bytes_t save(int* answered) {
    const int file = eng::vfs_open(block_path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    EXPECT_GE(file, 0);
    *answered = truck->save_state(file);
    // Closed before the file is opened again for reading, so that the read sees the finished
    // block.
    eng::vfs_close(file);
    // Larger than the 248 bytes expected, so that extra bytes written by save_state show up in the
    // comparison.
    bytes_t bytes(512);
    const int in = eng::vfs_open(block_path, vfs_o_rdonly, 438);
    const int n = eng::vfs_read(in, bytes.data(), static_cast<int>(bytes.size()));
    eng::vfs_close(in);
    // A failed or empty read gives an empty vector, which then fails the comparison, rather than a
    // negative count turned into a huge size.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  int load(const bytes_t& bytes) {
    const int out = eng::vfs_open(block_path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    if (!bytes.empty()) eng::vfs_write(out, bytes.data(), static_cast<int>(bytes.size()));
    eng::vfs_close(out);
    const int file = eng::vfs_open(block_path, vfs_o_rdonly, 438);
    const int read = truck->load_state(file);
    eng::vfs_close(file);
    return read;
  }
  // Reads the bone from the cabin model, which shows whether a dent reached the model and not just
  // the stored amount.
  vec_t bone_position(int record) {
    mat_sq_t m{};
    EXPECT_TRUE(eng::qsm_bone_get_matrix(truck->cabin_model(), truck->deform[record].bone, &m));
    return mult_zero_matrix(m);
  }
  void set_dents(const std::vector<float>& amounts) {
    for (int i = 0; i < car_deform_max; ++i) {
      // The amount is set before apply_dent, which takes only the record's index. Records not
      // listed go back to 0, so an empty list removes all dents.
      truck->deform[i].amount = i < static_cast<int>(amounts.size()) ? amounts[i] : 0.0f;
      truck->apply_dent(i);
    }
  }

  car_player_e* truck = nullptr;
  traffic_e* traffic = nullptr;
};

TEST_F(truck_block, is_the_amounts_the_damage_and_the_pending_offence) {
  struct case_t {
    const char* name;
    std::vector<float> amounts;
    float damage;
    int32_t offence;
  } cases[] = {
      {"an undamaged truck", {}, 0.0f, -1},
      {"dents, damage and a pending offence", {0.25f, 0.0f, 0.75f}, 0.5f, 150},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    set_dents(c.amounts);
    truck->damage = c.damage;
    // The offence is set in the traffic's core, not on the truck, yet it has to appear in the
    // truck's block.
    traffic->core()->pending_offence = c.offence;
    int answered = 0;
    EXPECT_EQ(save(&answered), block(c.amounts, c.damage, c.offence));
    EXPECT_EQ(answered, 248);
  }
  traffic->core()->pending_offence = -1;
}

TEST_F(truck_block, loading_restores_the_dents_damage_ticket_and_trails) {
  const vec_t rest = bone_position(2);
  set_dents({0.4f, 0.0f, 0.8f});
  const vec_t dented = bone_position(2);
  // The dent must move the bone clearly, or the comparison after loading would also pass on an
  // undented cabin.
  ASSERT_GT(vec_len(dented - rest), 10.0f);
  // Clears the dents and damage again, so that what is found after loading can only come from the
  // block.
  set_dents({});
  truck->damage = 0.0f;
  ASSERT_EQ(truck->ticket_window, nullptr);
  const vec_t at = truck->geometry->position();

  EXPECT_EQ(load(block({0.4f, 0.0f, 0.8f}, 0.3f, 150)), 248);
  EXPECT_FLOAT_EQ(truck->deform[0].amount, 0.4f);
  EXPECT_FLOAT_EQ(truck->deform[2].amount, 0.8f);
  EXPECT_LT(vec_len(bone_position(2) - dented), 1e-3f) << "the dent is re-applied";
  EXPECT_FLOAT_EQ(truck->damage, 0.3f);
  EXPECT_NE(truck->ticket_window, nullptr) << "the pending offence's ticket";
  EXPECT_TRUE(truck->is_ticket_hold());
  for (int i = 0; i < truck_trail_points; ++i) {
    EXPECT_LT(vec_len(truck->trail_positions[i] - at), 1e-3f) << "trail point " << i;
  }
}

// The block is read in order, so a cut at 100 bytes yields 100 / 4 = 25 amounts and leaves the
// rest alone. At 246 bytes the amounts and damage are complete (244), but only 2 of the offence's
// 4 bytes remain and no ticket opens.
TEST_F(truck_block, a_cut_or_damaged_block_keeps_what_it_cannot_read) {
  struct case_t {
    const char* name;
    size_t cut;    // bytes of the block in the file
    float amount;  // written for every record
    float damage;
    int32_t offence;
    int read;     // answered
    int records;  // records taken
    float taken;  // their amount
    float damage_after;
    bool ticket;
  } cases[] = {
      {"cut at 100 bytes", 100, 0.5f, 0.5f, 150, 100, 25, 0.5f, 0.125f, false},
      {"cut before the offence", 246, 0.5f, 0.5f, 150, 246, 60, 0.5f, 0.5f, false},
      {"amounts and damage above 1", 248, 5.0f, 2.0f, -1, 248, 60, 1.0f, 1.0f, false},
      {"amounts that are no number", 248, std::numeric_limits<float>::quiet_NaN(), -3.0f, -1, 248,
       60, 0.0f, 0.0f, false},
      {"an offence code beyond a byte", 248, 0.0f, 0.0f, 1000, 248, 60, 0.0f, 0.0f, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // 0.125 differs from every value the cases expect to be taken, so a record that kept its old
    // amount can be told from one that was read.
    set_dents(std::vector<float>(car_deform_max, 0.125f));
    truck->damage = 0.125f;
    bytes_t bytes = block(std::vector<float>(car_deform_max, c.amount), c.damage, c.offence);
    // Cuts must not exceed 248, as a larger size would append zero bytes.
    bytes.resize(c.cut);
    EXPECT_EQ(load(bytes), c.read);
    for (int i = 0; i < car_deform_max; ++i) {
      const float expected = i < c.records ? c.taken : 0.125f;
      ASSERT_FLOAT_EQ(truck->deform[i].amount, expected) << "record " << i;
    }
    EXPECT_FLOAT_EQ(truck->damage, c.damage_after);
    // The cases share one truck and nothing closes a ticket between them. A case that opens one
    // would have to come last.
    EXPECT_EQ(truck->ticket_window != nullptr, c.ticket);
  }
}

}  // namespace
}  // namespace vehicle_test
