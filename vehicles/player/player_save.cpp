// car_player_e: the truck's block of the economy's save section. 248 bytes, little-endian, no
// padding and no tag of its own:
//
//   offset 0    60 x float32  the amount of each deformation record, in record order
//   240         float32       the damage, 0..1
//   244         int32         the traffic's pending offence code, -1 none
//
// Only the amounts are stored: the records' bones and directions come from the truck's build,
// which is in place before the block is read. A load re-applies the dents, reopens the ticket of
// a pending offence and refills both trails at the truck's (and its trailer's) pose.
#include <cmath>
#include <cstring>

#include "engine/byte_io.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/services/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"

namespace {
constexpr eng::log_t logger{"car_player_e"};

constexpr int block_amounts = car_deform_max;
constexpr int damage_offset = 4 * block_amounts;
constexpr int offence_offset = damage_offset + 4;
constexpr int block_size = offence_offset + 4;
static_assert(block_size == 248, "the truck's block of the economy's section is 248 bytes");

// A stored fraction (a dent amount, the damage) in 0..1; anything else is logged and clamped, a
// value that is no number taken as 0.
float stored_fraction(float v, const char* what, int index) {
  if (v >= 0.0f && v <= 1.0f) return v;
  const float kept = std::isnan(v) ? 0.0f : v < 0.0f ? 0.0f : 1.0f;
  logger.warning("saved %s %d is %g; taken as %g", what, index, static_cast<double>(v),
                 static_cast<double>(kept));
  return kept;
}

}  // namespace

int32_t car_player_e::save_state(int file) {
  byte_writer_t w;
  for (int i = 0; i < block_amounts; ++i) w.f32(deform[i].amount);
  w.f32(damage);
  int32_t offence = -1;
  game_bridge_t* b = bridge();
  call_neighbour<traffic_vehicle_services_t>(
      b ? b->traffic : nullptr,
      [&](traffic_vehicle_services_t& t) { offence = t.get_pending_offence(); });
  w.i32(offence);
  return eng::vfs_write(file, w.bytes.data(), block_size);
}

int32_t car_player_e::load_state(int file) {
  uint8_t block[block_size] = {};
  const int read = eng::vfs_read(file, block, block_size);
  if (read < 0) {
    logger.error("the truck's saved block could not be read");
    return read;
  }
  if (read < block_size)
    logger.warning("the truck's saved block ends after %d of %d bytes", read, block_size);
  // Only the fields read whole are taken; the rest keep what they hold.
  byte_reader_t r(block, static_cast<size_t>(read));
  for (int i = 0; i < block_amounts; ++i) {
    float amount = 0.0f;
    if (!r.f32(amount)) break;
    deform[i].amount = stored_fraction(amount, "dent", i);
    apply_dent(i);
  }
  float stored_damage = 0.0f;
  if (r.f32(stored_damage)) damage = stored_fraction(stored_damage, "damage", 0);
  int32_t offence = -1;
  if (r.i32(offence)) {
    if (offence >= 0 && offence <= 255)
      show_ticket(static_cast<uint8_t>(offence), -1);
    else if (offence != -1)
      logger.warning("saved offence %d is no offence code; no ticket", offence);
  }
  refill_trails();
  return read;
}
