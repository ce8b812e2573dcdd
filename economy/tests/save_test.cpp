// The economy section's tables: a hand-built image read back field by field, the round trip,
// and loads that must change nothing (cut short, counts that do not fit, indices into nothing).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

constexpr size_t tail = 68 + 248;  // the truck's pose items and its block

// One record of every table, built byte by byte as the file lays it out.
std::string section_image() {
  bytes_t b;
  const auto text = [&b](const char* s, size_t size) {
    const size_t n = std::strlen(s);
    b.raw(s, n);
    b.zero(size - n);
  };
  const auto f64 = [&b](double v) { b.raw(&v, 8); };
  for (int c = 0; c < 4; ++c) {  // companies
    for (int slot = 0; slot < 8; ++slot) b.i32(c == 1 && slot == 0 ? 0 : -1);
    b.i32(1000 * c - 5);     // money
    b.i32(c + 2);            // colour
    b.i32(c == 1 ? 1 : 0);   // level
    b.i32(c == 1 ? 0 : -1);  // headquarters
    text(c == 1 ? "Rival" : "Me", 32);
    b.i32(c);                                       // kind
    b.f32(12.5f);                                   // prestige
    b.f32(3.0f);                                    // hire countdown
    b.f32(4.0f);                                    // hire accumulator
    f64(123.25);                                    // last update
    for (int v = 0; v < 8; ++v) b.i32(10 * c + v);  // deliveries .. loan
    b.i32(-1);                                      // target city
    b.i32(0x55555555);                              // reserved: ignored
  }
  b.i32(1);  // drivers
  text("anna", 64);
  b.i32(0x21);                                   // flags
  b.i32(700);                                    // salary
  b.raw("\x01\x05\x02\xAA", 4);                  // owner 1, prestige 5, voice 2, reserved
  b.i32(0);                                      // truck
  b.raw("\x00\xFF\xFF\x00\xFF\xFF\x00\x00", 8);  // cities, cargos, reserved
  for (int j : {0, 1, -1, -1, -1}) b.i32(j);
  b.f32(0.25f);       // progress
  b.f32(90.0f);       // travel time
  b.i32(0x07070707);  // reserved
  f64(55.5);          // stamp
  b.i16(3);           // route edges
  b.i16(0x0909);      // reserved
  b.i32(250);         // route length
  b.i32(0x11111111);  // pointer words: ignored
  b.i32(0x22222222);
  b.raw("\x01\x00", 2);  // route flags, reserved
  b.i16(2);              // next edge
  b.i16(1);              // current edge
  b.i16(0);
  b.f32(120.0f);                 // edge distance
  b.raw("\x02\x04\x00\x00", 4);  // state, week deliveries, reserved
  b.i32(900);                    // week income
  b.i32(33);                     // week distance
  b.i32(1);                      // cities
  text("c0", 32);
  text("Town", 32);
  b.i32(1);
  for (int t : {0, 0, 0, 0}) b.i32(t);
  for (int d : {1, 2, 3, 4}) b.i32(d);
  b.i32(3000);
  b.i32(1);  // master
  b.i32(1);  // cargos, then the spare cargo
  for (int g = 0; g < 2; ++g) {
    b.i32(g ? 0 : 5);  // flags
    text(g ? "" : "wood", 32);
    text(g ? "" : "box", 32);
    b.i16(2);  // variant
    for (int d : {1, 2, 3, 4}) b.i16(d);
    b.i16(5);    // best count
    b.i16(-1);   // best company
    b.i16(100);  // income
    b.f32(8.0f);
    b.f32(0.5f);
  }
  b.i32(0);  // special cargos
  b.i32(1);  // traders
  text("mill", 32);
  b.i32(0);   // city
  b.i32(-1);  // dock
  b.i32(1);
  for (int i = 0; i < 32; ++i) b.i32(i == 0 ? 0 : 0);
  b.i32(1);
  for (int i = 0; i < 32; ++i) b.i32(0);
  b.i32(0x77777777);  // reserved
  text("/ico/mill.shd", 64);
  b.i32(0);  // first job
  b.i32(1);  // dealers
  text("dealer", 32);
  b.i32(1);  // flags, kept
  b.i32(1);  // trucks
  b.f32(0.75f);
  text("rig", 32);
  for (int a = 0; a < 64; ++a) text(a == 0 ? "cab" : "", 32);
  b.i32(2);
  b.i32(0x123456);
  b.f32(55.0f);
  b.i32(7);
  b.i32(0);
  b.i32(1);  // jobs, then the spare job
  b.i32(0);
  b.i32(0);
  b.i32(0);
  b.f32(1234.0f);
  b.i32(1);
  b.i32(-1);
  b.zero(16);
  b.i32(4);  // week
  b.i32(0);  // current job
  b.f32(1.0f);
  b.f32(2.0f);
  b.f32(3.0f);
  b.f32(3600.0f);  // time limit
  b.i32(-1);
  b.i32(2);  // difficulty
  b.i32(3);  // win kind
  b.i32(0);  // win value
  b.i32(0);  // result
  text("@@go@@", 256);
  return b.data;
}

class save : public bare_tree {
 protected:
  int32_t read(test_economy_t& e, const std::string& image, size_t after = tail) {
    std::string with_tail = image + std::string(after, '\0');
    return e.read_section_tables(reinterpret_cast<const uint8_t*>(with_tail.data()),
                                 image.size() + after, after);
  }
};

TEST_F(save, a_hand_built_image_reads_back_field_by_field) {
  test_economy_t e;
  const std::string image = section_image();
  ASSERT_EQ(read(e, image), static_cast<int32_t>(image.size()));
  const company_t& rival = e.companies[1];
  EXPECT_EQ(rival.fleet[0], 0);
  EXPECT_EQ(rival.money, 995);
  EXPECT_EQ(rival.color, 3);
  EXPECT_STREQ(rival.name, "Rival");
  EXPECT_EQ(rival.prestige, 12.5f);
  EXPECT_EQ(rival.last_update, 123.25);
  EXPECT_EQ(rival.deliveries, 10);
  EXPECT_EQ(rival.loan, 17);
  EXPECT_EQ(rival.target_city, -1);
  EXPECT_EQ(rival.reserved, 0);
  const driver_t& d = e.drivers[0];
  EXPECT_STREQ(d.name, "anna");
  EXPECT_EQ(d.flags, 0x21u);
  EXPECT_EQ(d.owner, 1);
  EXPECT_EQ(d.prestige, 5);
  EXPECT_EQ(d.voice, 2);
  EXPECT_EQ(d.pref_cities[0], 0);
  EXPECT_EQ(d.pref_cities[1], -1);
  EXPECT_EQ(d.jobs[1], 1);
  EXPECT_EQ(d.progress, 0.25f);
  EXPECT_EQ(d.stamp, 55.5);
  EXPECT_EQ(d.route_edges, 3);
  EXPECT_EQ(d.route_length, 250u);
  EXPECT_EQ(d.route_edge_list, nullptr);
  EXPECT_EQ(d.route_flags, 1);
  EXPECT_EQ(d.next_edge, 2);
  EXPECT_EQ(d.current_edge, 1);
  EXPECT_EQ(d.edge_distance, 120.0f);
  EXPECT_EQ(d.state, 2);
  EXPECT_EQ(d.week_deliveries, 4);
  EXPECT_EQ(d.week_distance, 33);
  EXPECT_STREQ(e.cities[0].name, "Town");
  EXPECT_EQ(e.cities[0].week_distance[3], 4);
  EXPECT_EQ(e.cities[0].master, 1);
  ASSERT_EQ(e.cargos.count, 1);
  EXPECT_STREQ(e.cargos[0].trailer, "box");
  EXPECT_EQ(e.cargos[0].deliveries[1], 2);
  EXPECT_EQ(e.cargos[0].best_company, -1);
  EXPECT_EQ(e.cargos[0].income, 100);
  EXPECT_EQ(e.cargos[0].fragility, 0.5f);
  EXPECT_EQ(e.specials.count, 0);
  EXPECT_STREQ(e.traders[0].ico_shd, "/ico/mill.shd");
  EXPECT_EQ(e.traders[0].reserved, 0);
  EXPECT_EQ(e.traders[0].first_job, 0);
  EXPECT_EQ(e.dealers[0].flags, 1u);
  EXPECT_STREQ(e.trucks[0].accessories[0], "cab");
  EXPECT_EQ(e.trucks[0].color, 0x123456);
  EXPECT_EQ(e.trucks[0].prestige, 7);
  EXPECT_EQ(e.jobs.count, 1);
  EXPECT_EQ(e.jobs[0].length, 1234.0f);
  EXPECT_EQ(e.jobs[1].cargo, -1);
  EXPECT_EQ(e.week_number, 4);
  EXPECT_EQ(e.current_job, 0);
  EXPECT_EQ(e.target_pos.z, 3.0f);
  EXPECT_EQ(e.time_limit, 3600.0f);
  EXPECT_EQ(e.difficulty, 2);
  EXPECT_EQ(e.win_kind, 3);
  EXPECT_STREQ(e.instructions, "@@go@@");

  // Written again, the image differs only where reserved bytes and pointers lay.
  std::vector<uint8_t> written;
  e.write_section_tables(written);
  ASSERT_EQ(written.size(), image.size());
  std::vector<uint8_t> again;
  test_economy_t f;
  ASSERT_EQ(read(f, std::string(written.begin(), written.end())),
            static_cast<int32_t>(image.size()));
  f.write_section_tables(again);
  EXPECT_EQ(again, written) << "write, read, write gives the same bytes";
  size_t differing = 0;
  for (size_t i = 0; i < image.size(); ++i)
    differing += written[i] != static_cast<uint8_t>(image[i]);
  EXPECT_EQ(differing, 4u * 4 + 1 + 4 + 2 + 8 + 4) << "the reserved words and pointers, now zeros";
}

TEST_F(save, a_load_that_fails_anywhere_changes_nothing) {
  const std::string image = section_image();
  test_economy_t e;
  ASSERT_EQ(read(e, image), static_cast<int32_t>(image.size()));
  std::vector<uint8_t> before;
  e.write_section_tables(before);
  // Cut at every byte, the tail included.
  const std::string whole = image + std::string(tail, '\0');
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::string part = whole.substr(0, cut);
    ASSERT_EQ(
        e.read_section_tables(reinterpret_cast<const uint8_t*>(part.data()), part.size(), tail), -1)
        << cut;
  }
  // Counts that cannot fit, indices that name nothing.
  const size_t drivers_at = 4 * 144;
  const struct {
    size_t offset;
    int32_t value;
    const char* what;
  } bad[] = {
      {drivers_at, -1, "a negative count"},
      {drivers_at, 0x7FFFFFFF, "a count past the bytes left"},
      {0, 5, "a fleet slot past the trucks"},
      {drivers_at + 4 + 76, 3, "a driver's truck"},
      {drivers_at + 4 + 88, 9, "a driver's job"},
      {drivers_at + 4 + 168 + 4 + 64, 7, "a city's trader count"},
      {drivers_at + 4 + 168 + 4 + 104, 4, "a city's master"},
  };
  for (const auto& c : bad) {
    std::string broken = image;
    std::memcpy(&broken[c.offset], &c.value, 4);
    EXPECT_EQ(read(e, broken), -1) << c.what;
  }
  // A driver's preferred cargo (a byte) past the cargos, a truck's driver past the drivers.
  const size_t cargos_at = drivers_at + 4 + 83;
  const size_t truck_at = drivers_at + 4 + 168 + 4 + 108 + 4 + 2 * 92 + 4 + 4 + 376 + 4 + 36 + 4;
  for (const auto& c :
       {std::pair<size_t, std::string>{cargos_at, std::string(1, '\x01')},
        std::pair<size_t, std::string>{truck_at + 2100, std::string("\x01\0\0\0", 4)}}) {
    std::string broken = image;
    broken.replace(c.first, c.second.size(), c.second);
    EXPECT_EQ(read(e, broken), -1) << c.first;
  }
  std::string no_job = image;
  const int32_t job = 5;
  std::memcpy(&no_job[image.size() - 256 - 5 * 4 - 4 - 12 - 4], &job, 4);
  EXPECT_EQ(read(e, no_job), -1) << "the current job";
  std::vector<uint8_t> after;
  e.write_section_tables(after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(logged("names no entry"));
}

// Level, colour and kind are values: out of range, each is logged and taken back into range,
// and the rest of the saved game is read.
TEST_F(save, a_company_s_level_colour_and_kind_are_held_to_their_ranges) {
  const struct {
    int company;
    size_t field;  // offset in the company record
    int32_t value;
    int32_t taken;
    const char* log;
  } cases[] = {
      {2, 40, 9, 2, "company 2's level 9 is outside 0 to 2; 2 is taken"},
      {1, 40, -4, 0, "company 1's level -4 is outside 0 to 2; 0 is taken"},
      {3, 36, 6, 0, "company 3's colour 6 is outside 0 to 5; 0 is taken"},
      {1, 80, 7, 0, "company 1's kind 7 is outside 0 to 3; 0 is taken"},
      {0, 80, -2, 0, "company 0's kind -2 is outside 0 to 3; 0 is taken"},
  };
  for (const auto& c : cases) {
    std::string image = section_image();
    std::memcpy(&image[static_cast<size_t>(c.company) * 144 + c.field], &c.value, 4);
    test_economy_t e;
    host::log_clear();
    ASSERT_EQ(read(e, image), static_cast<int32_t>(image.size())) << c.log;
    const company_t& company = e.companies[c.company];
    const int32_t got = c.field == 40   ? company.level
                        : c.field == 36 ? company.color
                                        : company.kind;
    EXPECT_EQ(got, c.taken) << c.log;
    EXPECT_TRUE(logged(c.log)) << c.log;
    EXPECT_STREQ(e.drivers[0].name, "anna") << "the rest is read";
  }
}

TEST_F(save, a_career_without_special_cargos_writes_a_count_of_0) {
  test_economy_t e;
  std::vector<uint8_t> out;
  e.write_section_tables(out);
  // Companies, then eight counts; cargos and jobs carry their spare record even when empty.
  size_t expected = 4 * 144 + 8 * 4 + 256 + 4 * 8 + 12;
  EXPECT_EQ(out.size(), expected) << "no tables: no spare records either";
  build_world(e, 1, 1, 0, {{0, {0}, {}}});
  ASSERT_TRUE(e.jobs.allocate(1));
  e.jobs[0].cargo = -1;
  e.write_section_tables(out);
  expected += 108 + 2 * 92 + 376 + 20;
  ASSERT_EQ(out.size(), expected);
  int32_t specials = -1;
  std::memcpy(&specials, &out[4 * 144 + 4 + 4 + 108 + 4 + 2 * 92], 4);
  EXPECT_EQ(specials, 0);
}

}  // namespace
}  // namespace economy_test
