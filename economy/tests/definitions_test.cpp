// The economy's definition files: which files each folder reader takes, the cargos kept, the
// traders' places, the lists and the bad entries they drop, and the key lookups.
#include <cstring>
#include <set>
#include <string>

#include "economy/tests/economy_fixture.h"
#include "host/engine/cache.h"

namespace economy_test {
namespace {

// Writes definition files into a bare tree, runs the economy's folder readers on them and checks
// the tables, the cached shaders and the log. The helpers write one file each, and a test then
// calls the readers in the order of their references: cities and cargos before the traders and
// drivers that name them, because names are turned into indices while a file is read. Bad entries
// are dropped or left as -1 with a log line, so the tests check both the table and the message.
// Where a reader draws random numbers, a test can set them beforehand to fix the outcome.
class definitions : public bare_tree {
 protected:
  void cargo(const std::string& name, bool special = false, const std::string& extra = "") {
    // The income of 100 is what the kept cargos' 80 is worked out from. The type alone decides
    // whether a cargo goes to the regular table or to the specials.
    write_def("/defs/cargos/" + name + ".def", "cargo",
              std::string("  trailer = box\n  income = 100\n") +
                  (special ? "  type = @@ct_specials@@\n" : "  type = @@ct_general@@\n") + extra);
  }
  void city(const std::string& name) {
    // The shown name differs from the file's name, which is the one a trader's location and a
    // driver's pref_city use.
    write_def("/defs/cities/" + name + ".def", "city", "  name = " + name + "_shown\n");
  }
  void trader(const std::string& file, int id, const std::string& location,
              const std::string& lists = "") {
    // The id is the trader's index in the table, whatever the order of the files. The text in
    // lists must be whole lines of further keys.
    write_def("/defs/traders/" + file + ".def", "trader",
              "  id = " + std::to_string(id) + "\n  location = " + location + "\n" + lists);
  }
  test_economy_t e;
};

// The numbers of regular and special cargo files to write and the number of regular cargos
// expected in the table. The name becomes the end of the test's name, so it may hold only letters,
// digits and underscores.
struct cargo_case_t {
  const char* name;
  int regular, specials;
  int kept;
};

class cargo_counts : public definitions, public ::testing::WithParamInterface<cargo_case_t> {};

TEST_P(cargo_counts, keep_at_most_forty_regular_cargos_and_every_special) {
  const cargo_case_t& c = GetParam();
  // Counting from 100 keeps all names at three digits, so their order by name is also their order
  // by number.
  for (int i = 0; i < c.regular; ++i) cargo("r" + std::to_string(100 + i));
  for (int i = 0; i < c.specials; ++i) cargo("s" + std::to_string(i), true);
  // With 50 regular and 3 special files the start is round(0.5 x 52) = 26. The run takes r126 to
  // r149, which is 24 cargos, passes over the three specials and goes on with r100 to r115, which
  // makes 40.
  e.random_source.values = {0.5f};  // the start of the cyclic run
  e.load_cargos();
  ASSERT_EQ(e.cargos.count, c.kept);
  ASSERT_EQ(e.specials.count, c.specials);
  std::set<std::string> names;
  for (int i = 0; i < e.cargos.count; ++i) {
    EXPECT_EQ(e.cargos[i].def_name[0], 'r') << "no special among the kept cargos";
    names.insert(e.cargos[i].def_name);
  }
  EXPECT_EQ(static_cast<int>(names.size()), c.kept) << "each cargo kept once";
  for (int i = 0; i < e.specials.count; ++i) EXPECT_EQ(e.specials[i].def_name[0], 's');
  // The entry just past the kept cargos must exist and be empty even when all forty are kept, so
  // the table needs room for one more than its limit.
  const cargo_t& spare = e.cargos[e.cargos.count];
  EXPECT_EQ(spare.def_name[0], 0) << "the spare cargo is clear";
  // With no regular cargo there is no entry 0 to look at.
  if (c.kept) {
    EXPECT_EQ(e.cargos[0].income, 80) << "0.8 x the key's income";
  }
}

INSTANTIATE_TEST_SUITE_P(cases, cargo_counts,
                         ::testing::Values(cargo_case_t{"many", 50, 3, 40},
                                           cargo_case_t{"few", 10, 0, 10},
                                           cargo_case_t{"none_regular", 0, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(definitions, the_kept_cargos_are_a_cyclic_run_from_a_random_start) {
  // 4 regular and 2 special cargos in listing order a, b, c, d, s0, s1 with at most 40 kept: a
  // start at round(0.8 x 5) = 4 (s0) runs s0, s1 (skipped), a, b, c, d.
  for (const char* name : {"a", "b", "c", "d"}) cargo(name);
  cargo("s0", true);
  cargo("s1", true);
  e.random_source.values = {0.8f};
  e.load_cargos();
  ASSERT_EQ(e.cargos.count, 4);
  EXPECT_STREQ(e.cargos[0].def_name, "a");
  EXPECT_STREQ(e.cargos[3].def_name, "d");

  test_economy_t other;
  other.random_source.values = {0.4f};  // start 2: c, d, (s0, s1), a, b
  other.load_cargos();
  ASSERT_EQ(other.cargos.count, 4);
  EXPECT_STREQ(other.cargos[0].def_name, "c");
  EXPECT_STREQ(other.cargos[2].def_name, "a");
}

TEST_F(definitions, files_beginning_with_a_bang_are_skipped_except_dealers) {
  cargo("kept");
  cargo("!hidden");
  city("town");
  city("!ghost");
  write_def("/defs/drivers/ann.def", "driver", "  prestige = 3\n");
  write_def("/defs/drivers/!bob.def", "driver", "");
  trader("mill", 0, "town");
  trader("!mine", 1, "town");
  write_def("/defs/dealers/north.def", "dealer", "");
  write_def("/defs/dealers/!special.def", "dealer", "");
  write("/defs/cargos/notes.txt", "cargo {\n}\n");
  e.load_cities();
  e.load_cargos();
  e.load_drivers();
  e.load_traders();
  e.load_dealers();
  EXPECT_EQ(e.cities.count, 1);
  EXPECT_EQ(e.cargos.count, 1) << "only .def files are cargos";
  EXPECT_EQ(e.drivers.count, 1);
  EXPECT_EQ(e.traders.count, 1);
  ASSERT_EQ(e.dealers.count, 2);
  // The exclamation mark sorts before letters, so the special dealer comes first.
  EXPECT_STREQ(e.dealers[0].name, "!special");
  EXPECT_STREQ(e.dealers[1].name, "north");
  EXPECT_STREQ(e.cities[0].name, "town_shown");
  EXPECT_EQ(e.cities[0].best_distance, 3000);
  EXPECT_EQ(e.cities[0].master, -1);
  EXPECT_EQ(e.drivers[0].flags, 30u);
  EXPECT_EQ(e.drivers[0].prestige, 3);
}

TEST_F(definitions, a_fifth_trader_of_a_city_gets_no_city) {
  city("town");
  // The ids run from 0 to 4 and all fit the table. The fifth trader therefore keeps his entry and
  // lacks only the city, which has four places for traders.
  for (int i = 0; i < 5; ++i) trader("t" + std::to_string(i), i, "town");
  e.load_cities();
  e.load_traders();
  EXPECT_TRUE(logged("Maximum trader count exceeded for trader t4 in city town"));
  EXPECT_EQ(e.cities[0].trader_count, 4);
  EXPECT_EQ(e.traders[4].city, -1);
  EXPECT_EQ(e.traders[3].city, 0);
}

TEST_F(definitions, a_trader_with_a_bad_id_is_skipped_with_its_file_and_id) {
  city("town");
  // Files are read in order of name, so first has taken id 0 before second asks for it.
  trader("first", 0, "town");
  trader("second", 0, "town");  // repeats 0
  trader("third", 7, "town");   // beyond the three traders
  e.load_cities();
  e.load_traders();
  // The count is the number of files, not of traders accepted, so valid ids are 0 to 2 and the two
  // refused files leave entries 1 and 2 empty. Code that walks the table must expect such entries.
  ASSERT_EQ(e.traders.count, 3);
  EXPECT_STREQ(e.traders[0].name, "first");
  EXPECT_TRUE(logged("trader file /defs/traders/second.def: id 0 is taken by another trader"));
  EXPECT_TRUE(logged("trader file /defs/traders/third.def: id 7 is out of range"));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(e.traders[i].name[0], 0);
    EXPECT_EQ(e.traders[i].city, -1) << "an empty place has no city and no jobs";
    EXPECT_EQ(e.traders[i].produce_count, 0);
  }
  EXPECT_EQ(e.cities[0].trader_count, 1);
}

TEST_F(definitions, trader_lists_drop_unknown_names_and_specials_they_cannot_produce) {
  city("town");
  cargo("coal");
  cargo("iron");
  cargo("gold", true);
  trader("mine", 0, "town",
         "  produce = coal; nothing ;gold;iron\n  accept = iron;unobtainium;gold\n"
         "  ico_shd = /shaders/traders/mine.shd\n");
  trader("store", 1, "town", "  produce = coal\n  accept = everything;!all\n");
  e.load_cities();
  e.load_cargos();
  e.load_traders();
  const trader_t& mine = e.traders[0];
  ASSERT_EQ(mine.produce_count, 2);
  // The order of the cargo table depends on a random start, so the produced cargos are compared by
  // name and not by index.
  EXPECT_STREQ(e.cargos[mine.produce[0]].def_name, "coal");
  EXPECT_STREQ(e.cargos[mine.produce[1]].def_name, "iron");
  ASSERT_EQ(mine.accept_count, 2);
  // Specials share the list with regular cargos but are numbered from special_cargo_base. Gold is
  // the only special, hence 0.
  EXPECT_EQ(mine.accept[1], special_cargo_base + 0);
  EXPECT_TRUE(logged("Unknown cargo :nothing"));
  EXPECT_TRUE(logged("Unknown cargo :unobtainium"));
  EXPECT_TRUE(logged("trader mine cannot produce the special cargo gold"));
  EXPECT_STREQ(mine.ico_shd, "/shaders/traders/mine.shd");
  // The count of -1 stands for every cargo, so it must be tested for before it is used as a
  // length.
  EXPECT_EQ(e.traders[1].accept_count, -1) << "\"!all\" anywhere in the text";
  // Reading a trader's file gives him neither a dock nor jobs. Both stay at -1, meaning none,
  // until later steps fill them in.
  EXPECT_EQ(mine.dock, -1);
  EXPECT_EQ(mine.first_job, -1);
}

TEST_F(definitions, driver_preferences_keep_what_fits_a_byte) {
  // Four digits keep the order by name equal to the order by number, so c1003 has index 3 and
  // c1129 has index 129, just above the 127 an int8 can hold.
  for (int i = 0; i < 130; ++i) city("c" + std::to_string(1000 + i));
  cargo("coal");
  cargo("gold", true);
  write_def("/defs/drivers/ann.def", "driver",
            "  pref_city = c1003;nowhere;c1129;c1000\n  pref_cargo = gold;coal\n"
            "  salary_min = 1000\n  salary_max = 2000\n  voice = 2\n");
  e.load_cities();
  e.load_cargos();
  // Set only now because load_cargos draws a number of its own. The salary is then 1000 + 0.25 x
  // (2000 - 1000) = 1250.
  e.random_source.values = {0.25f};  // the salary
  e.load_drivers();
  const driver_t& ann = e.drivers[0];
  EXPECT_EQ(ann.pref_cities[0], 3);
  // Unlike a trader's lists, preferences keep their positions: a name that is dropped leaves -1 in
  // its place, so readers must skip such entries and not stop at them.
  EXPECT_EQ(ann.pref_cities[1], -1) << "an unknown city";
  EXPECT_EQ(ann.pref_cities[2], -1) << "city 129 does not fit an int8";
  EXPECT_EQ(ann.pref_cargos[0], -1) << "a special cargo cannot be preferred";
  EXPECT_EQ(ann.pref_cargos[1], 0);
  EXPECT_TRUE(logged("driver ann: city c1129 (index 129) cannot be preferred; dropped"));
  EXPECT_TRUE(logged("driver ann: cargo gold cannot be preferred; dropped"));
  EXPECT_EQ(ann.salary, 1250);
  EXPECT_EQ(ann.voice, 2);
  EXPECT_EQ(ann.owner, -1);
  EXPECT_EQ(ann.jobs[4], -1);
}

TEST_F(definitions, lookups_read_one_key_and_report_files_that_do_not_load) {
  // The missing access2 ends the list, so access3 is never reached. In the make below, the empty
  // access0 ends it at once although access1 is set.
  write_def("/makes/truck/rig/description.def", "truck",
            "  price = 90000\n  access0 = base\n  access1 = engine\n  access3 = lost\n");
  write_def("/makes/truck/bare/description.def", "truck", "  access0 =\n  access1 = engine\n");
  write("/makes/truck/.hidden/x", "");
  write("/makes/truck/Police/description.def", "truck {\n}\n");
  // Filled beforehand, so a lookup that leaves the buffer untouched is noticed.
  char text[64] = "stale";
  EXPECT_TRUE(e.get_default_accessories("rig", text, sizeof text));
  EXPECT_STREQ(text, "base|engine") << "up to the first empty key";
  EXPECT_TRUE(e.get_default_accessories("bare", text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(e.list_truck_makes(text, sizeof text));
  // The folders .hidden and Police are both left out, although Police has a description file.
  EXPECT_STREQ(text, "bare|rig");

  int32_t price = -1;
  EXPECT_TRUE(e.get_truck_int("rig", "price", &price));
  EXPECT_EQ(price, 90000);
  // The result tells whether the file was loaded, not whether the key was found. For an absent key
  // a number keeps its old value, while a text is emptied, so callers should set a default number
  // first.
  EXPECT_TRUE(e.get_truck_int("rig", "missing", &price));
  EXPECT_EQ(price, 90000) << "an absent key leaves the value";
  EXPECT_TRUE(e.get_truck_string("rig", "missing", text, sizeof text));
  EXPECT_STREQ(text, "");
  host::log_clear();
  EXPECT_FALSE(e.get_city_string("nowhere", "name", text, sizeof text));
  EXPECT_TRUE(logged("Unable to load def /defs/cities/nowhere.def"));
  EXPECT_FALSE(e.get_dealer_int("nobody", "offer", &price));
  EXPECT_EQ(price, 90000);
}

TEST_F(definitions, cargo_trailers_precache_the_base_shaders_of_their_variant) {
  // The trailer has two accessories, but only the one of type base lists shaders. Each shader key
  // belongs to one variant and can name several files separated by colons; the cargo's variant = 0
  // picks shader0.
  write_def("/makes/trailer/box/description.def", "trailer",
            "  access0 = base\n  access1 = wheel\n");
  write_def("/makes/trailer/box/acc/base/!desc.def", "accessory",
            "  type = base\n  shader0 = red.shd:frame.shd\n  shader1 = blue.shd\n");
  write_def("/makes/trailer/box/acc/wheel/!desc.def", "accessory", "  type = rear_wheel\n");
  write("/makes/trailer/box/acc/base/red.shd", "shader {\n  normals = 1\n}\n");
  write("/makes/trailer/box/acc/shared/frame.shd", "shader {\n  normals = 1\n}\n");
  cargo("crates", false, "  variant = 0\n");
  e.load_cargos();
  ASSERT_EQ(e.cargos.count, 1);
  // red.shd from the accessory folder, frame.shd from the make's shared folder.
  for (const char* path :
       {"/makes/trailer/box/acc/base/red.shd", "/makes/trailer/box/acc/shared/frame.shd"}) {
    c_item_t* item = host::cache_find(path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_EQ(item->second_count, 1) << path << " is held while the economy lives";
  }
  EXPECT_EQ(host::cache_find("/makes/trailer/box/acc/base/blue.shd"), nullptr)
      << "another variant's shader";
  // Releasing gives up the economy's hold but does not throw the shader out: it is still found in
  // the cache, now with a count of 0.
  e.release_tables();
  EXPECT_EQ(host::cache_find("/makes/trailer/box/acc/base/red.shd")->second_count, 0);
  // The log was not cleared during this test, so this covers the loading of the cargo, its trailer
  // and the accessories as well.
  EXPECT_FALSE(logged("Unable to load def"));
}

}  // namespace
}  // namespace economy_test
