// Trucks, the truck market and the values read from the make and accessory definitions.
#include <cstring>
#include <string>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

// Exercises the truck side of the economy on two small makes, rig and van, written as definition
// files before each test. The accessory figures are chosen so that sums such as prestige,
// maintenance and rating can be checked by hand. Trucks come either from a record filled with its
// make's defaults or from the economy's own creation and market calls. Where a test scripts the
// random source, the values are used up in call order, so one more or one fewer draw in the
// economy code shifts the results after it.
class trucks : public bare_tree {
 protected:
  void SetUp() override {
    bare_tree::SetUp();
    write_def("/makes/truck/rig/description.def", "truck",
              "  price = 80000\n  access0 = chassis\n  access1 = eng\n  access2 = brk\n"
              "  access3 = whl\n  access4 = paint\n");
    // The figures are power, prestige, handling and maint. Over rig's five defaults prestige sums
    // to 0+5+1+1+0 = 7 and maint to 20+30+10+8+0 = 68, which a later test expects; bigeng is no
    // default and stays out of both.
    accessory("rig", "chassis", "base", 0, 0, 0, 20);
    accessory("rig", "eng", "engine", 40, 5, 0, 30);
    accessory("rig", "bigeng", "engine", 70, 10, 0, 60);
    accessory("rig", "brk", "brakes", 0, 1, 4, 10);
    accessory("rig", "whl", "wheels", 0, 1, 3, 8);
    accessory("rig", "paint", "paint", 0, 0, 0, 0);
    write_def("/makes/truck/van/description.def", "truck", "  price = 30000\n  access0 = box\n");
    // Van has no power, so a van's rating shows the driver's share alone.
    accessory("van", "box", "base", 0, 2, 0, 5);
  }
  void accessory(const std::string& make, const std::string& name, const std::string& type,
                 int power, int prestige, int handling, int maint) {
    write_def("/makes/truck/" + make + "/acc/" + name + "/!desc.def", "accessory",
              "  type = " + type + "\n  power = " + std::to_string(power) + "\n  prestige = " +
                  std::to_string(prestige) + "\n  handling = " + std::to_string(handling) +
                  "\n  maint = " + std::to_string(maint) + "\n");
  }
  // The make must be in the record before the defaults are filled in, as the record is all that
  // call is given to find them by.
  truck_record_t rig(float condition) {
    truck_record_t t{};
    std::strcpy(t.make, "rig");
    t.condition = condition;
    e.fill_default_accessories(t);
    return t;
  }
  int32_t price(const char* make, const char* accessory) {
    // Starts at -1, below every expected range, so a lookup that writes nothing cannot pass for a
    // price.
    int32_t p = -1;
    EXPECT_TRUE(e.compute_accessory_price(make, accessory, &p));
    return p;
  }
  test_economy_t e;
};

// The expected values follow 0.3 + 0.7 x condition: at 0.5 that is 0.65 x 80000 = 52000, and a
// truck at condition 0 keeps 24000.
TEST_F(trucks, a_truck_with_its_default_accessories_is_worth_its_condition_of_the_price) {
  const struct {
    float condition;
    int32_t value;
  } cases[] = {{0.0f, 24000}, {0.5f, 52000}, {1.0f, 80000}};
  for (const auto& c : cases) {
    const truck_record_t t = rig(c.condition);
    EXPECT_EQ(e.compute_truck_value(&t), c.value) << c.condition;
  }
  // A bigger engine adds what it costs more than the default one; a paint changes nothing.
  truck_record_t upgraded = rig(1.0f);
  // Slot 1 is rig's access1, the engine, so this replaces eng rather than adding a second engine.
  std::strcpy(upgraded.accessories[1], "bigeng");
  std::strcpy(upgraded.accessories[4], "");
  EXPECT_EQ(e.compute_truck_value(&upgraded), 80000 + price("rig", "bigeng") - price("rig", "eng"));
}

TEST_F(trucks, accessory_prices_come_from_their_keys_and_are_the_same_every_time) {
  // The price before the random tenth is 100 x trunc(trunc(sum x make price x 0.0015) / 100).
  write_def("/makes/truck/dear/description.def", "truck", "  price = 100000\n");
  write_def("/makes/truck/odd/description.def", "truck", "  price = 1000\n");
  // The sum is 0, yet a price of at least 100 is expected.
  accessory("dear", "zero", "engine", 0, 0, 0, 0);
  accessory("dear", "brakes9000", "brakes", 60, 0, 0, 0);     // 9000: held at 7000
  accessory("dear", "engine9000", "engine", 60, 0, 0, 0);     // 9000 stays
  // 3333 x 1000 x 0.0015 = 4999.5 is cut to 4999 and then to 49 hundreds; rounding at either step
  // would give 5000.
  accessory("odd", "wheels4999", "wheels", 3000, 333, 0, 0);  // 4999.5: 4900
  accessory("dear", "wheels6000", "wheels", 40, 0, 0, 0);     // 6000: held at 5000
  const struct {
    const char* make;
    const char* name;
    int32_t low;
  } cases[] = {{"dear", "zero", 100},
               {"dear", "brakes9000", 7000},
               {"dear", "engine9000", 9000},
               {"odd", "wheels4999", 4900},
               {"dear", "wheels6000", 5000}};
  for (const auto& c : cases) {
    const int32_t first = price(c.make, c.name);
    EXPECT_GE(first, c.low) << c.name;
    // The random part adds at most a tenth: 4900 may become anything up to 5390.
    EXPECT_LE(first, c.low + c.low / 10) << c.name;
    EXPECT_EQ(price(c.make, c.name), first) << c.name << " is repeatable";
  }
}

TEST_F(trucks, every_driver_gets_a_truck_of_a_random_make) {
  ASSERT_TRUE(e.drivers.allocate(3));
  e.drivers.count = 3;
  for (int i = 0; i < 3; ++i) std::snprintf(e.drivers[i].name, 64, "d%d", i);
  // Matches the name of driver 1; the other two drivers get no definition here.
  write_def("/defs/drivers/d1.def", "driver", "  prestige = 50\n");
  // Per truck: make, condition, colour.
  e.random_source.set({0.0f, 0.25f, 0.0f, 1.0f, 0.5f, 1.0f, 0.9f, 0.75f, 0.5f});
  e.create_trucks(3);
  ASSERT_EQ(e.trucks.count, 3);
  const struct {
    const char* make;
    float condition;
    uint32_t colour;
    const char* first_accessory;
  } expected[] = {{"rig", 0.25f, 0x102030, "chassis"},
                  {"van", 0.5f, 0x708090, "box"},
                  {"van", 0.75f, 0x405060, "box"}};
  for (int i = 0; i < 3; ++i) {
    const truck_record_t& t = e.trucks[i];
    EXPECT_STREQ(t.make, expected[i].make) << i;
    EXPECT_FLOAT_EQ(t.condition, expected[i].condition) << i;
    EXPECT_EQ(static_cast<uint32_t>(t.color), expected[i].colour) << i;
    EXPECT_STREQ(t.accessories[0], expected[i].first_accessory) << i;
    EXPECT_EQ(t.state, truck_created);
    EXPECT_EQ(t.owner, i);
    EXPECT_EQ(e.drivers[i].truck, i);
  }
  EXPECT_EQ(e.trucks[0].prestige, 7);
  // The 0.25 is a fixed weight on power, not this truck's condition: a rig offer at condition 1.0
  // also rates 40 in the market test.
  EXPECT_FLOAT_EQ(e.trucks[0].rating, 40.0f) << "30 + 0.25 x power 40";
  EXPECT_FLOAT_EQ(e.trucks[1].rating, 30.0f + 0.099999994f * 50.0f) << "driver 1's prestige";
  EXPECT_EQ(e.compute_truck_maintenance(&e.trucks[0]), 68);
}

TEST_F(trucks, the_market_keeps_its_makes_and_conditions_but_paints_anew) {
  write_def("/defs/dealers/far.def", "dealer", "  makes = rig; van\n  offer = 2\n");
  write_def("/defs/dealers/near.def", "dealer", "  makes = van\n  offer = 1\n");
  write_def("/defs/dealers/wrong.def", "dealer", "  makes = rig\n  offer = -4\n");
  e.load_dealers();
  ASSERT_EQ(e.dealers.count, 3);
  // One draw per offer, for the colour: far gives 2 rigs and 2 vans, near 1 van, wrong none.
  e.random_source.set({0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  e.build_market_offers();
  ASSERT_EQ(e.offers.count, 5);
  EXPECT_TRUE(logged("dealer wrong offers -4 trucks of each make; none taken"));
  const char* makes[] = {"rig", "rig", "van", "van", "van"};
  const int32_t owners[] = {0, 0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(e.offers[i].make, makes[i]);
    EXPECT_EQ(e.offers[i].owner, owners[i]);
    EXPECT_EQ(e.offers[i].state, truck_offer);
    EXPECT_EQ(e.offers[i].condition, 1.0f);
    EXPECT_EQ(e.offers[i].color, 0x102030);
  }
  EXPECT_FLOAT_EQ(e.offers[0].rating, 40.0f) << "an offer's rating has no driver term";
  e.random_source.set({1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  e.build_market_offers();
  // Building again replaces the offers instead of adding five more.
  ASSERT_EQ(e.offers.count, 5);
  EXPECT_STREQ(e.offers[2].make, "van");
  EXPECT_EQ(e.offers[2].color, 0x708090);
}

TEST_F(trucks, a_truck_goes_into_one_fleet_only) {
  ASSERT_TRUE(e.trucks.allocate(2));
  e.trucks.count = 2;
  e.trucks[0].state = truck_created;
  e.assign_fleet_slot(1, 3, 0);
  EXPECT_EQ(e.companies[1].fleet[3], 0);
  EXPECT_EQ(e.trucks[0].state, truck_created | truck_in_fleet);
  // Truck 0 already carries the fleet flag, so the second company's slot stays at -1.
  e.assign_fleet_slot(2, 0, 0);
  EXPECT_EQ(e.companies[2].fleet[0], -1) << "already in a fleet";
  // Each of these three calls breaks one bound: company 4 of 0 to 3, slot 8 of 0 to 7, truck 2
  // when the count is 2.
  e.assign_fleet_slot(4, 0, 1);
  e.assign_fleet_slot(0, 8, 1);
  e.assign_fleet_slot(0, 0, 2);
  EXPECT_EQ(log_count("<economy> no fleet slot"), 3);
  EXPECT_EQ(e.companies[0].fleet[0], -1);
}

}  // namespace
}  // namespace economy_test
