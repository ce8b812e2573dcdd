// Pins: states inside entities, set by name or through their own record.
#include <gtest/gtest.h>

#include "engine/entity.h"
#include "engine/pin.h"
#include "host/engine/host.h"

namespace {

// Sets two bool pins of a test entity in two ways: mp_gen_set_bool writes through the pin's own
// record, and pin_set_bool finds the pin by name in the chain that get_pin_root returns. The chain
// holds only definitions; value, changed and locked sit in the entity's records, which
// pin_gen_init ties to their definitions first.
struct switched_e : entity_t {
  static const pin_def_t pins;
  const pin_def_t* get_pin_root() override { return &pins; }
  pin_gen_t power{};
  pin_gen_t alarm{};
};

// Defined before pins, whose initializer takes its address as the link to follow; nullptr ends the
// chain.
const pin_def_t alarm_pin = pin_def<&switched_e::alarm>("alarm", pin_kind_bool, 1, nullptr);
const pin_def_t switched_e::pins =
    pin_def<&switched_e::power>("power", pin_kind_bool, 0, &alarm_pin);

TEST(pins, start_at_their_default_locked_and_unmarked_and_every_set_marks_them) {
  host::log_clear();
  switched_e e;
  pin_gen_init(&e.power, &switched_e::pins);
  pin_gen_init(&e.alarm, &alarm_pin);
  EXPECT_EQ(e.power.value, 0);
  EXPECT_EQ(e.alarm.value, 1);
  EXPECT_EQ(e.power.changed, 0);
  EXPECT_EQ(e.power.locked, 1);

  mp_gen_set_bool(&e.power, true);  // the entity's own set, while still locked
  EXPECT_EQ(e.power.value, 1);
  EXPECT_EQ(e.power.changed, 1);
  pin_gen_ent_unlock(&e.power);
  EXPECT_EQ(e.power.locked, 0);
  e.power.changed = 0;
  mp_gen_set_bool(&e.power, true);  // the same value is marked again
  EXPECT_EQ(e.power.changed, 1);

  // Found in capitals too: the name lookup ignores case.
  EXPECT_EQ(pin_find(e.get_pin_root(), "ALARM"), &alarm_pin);
  EXPECT_EQ(pin_find(e.get_pin_root(), "none"), nullptr);
  EXPECT_TRUE(pin_set_bool(&e, "alarm", false));
  EXPECT_EQ(e.alarm.value, 0);
  EXPECT_EQ(e.alarm.changed, 1);
  EXPECT_FALSE(pin_set_bool(&e, "none", true));
  EXPECT_FALSE(pin_set_bool(nullptr, "power", true));
  EXPECT_TRUE(host::log_contains("has no bool pin \"none\""));

  pin_gen_destroy(&e.power);
  EXPECT_EQ(e.power.def, nullptr);
  mp_gen_set_bool(nullptr, true);  // ignored
}

}  // namespace
