// Behaviour lists: entries load in file order through the loading instance, groups read other
// lists in place, and the nesting level is 0 again after every read.
#include <string>
#include <vector>

#include "behaviour/qsb_behaviors.h"
#include "qsb_fixture.h"

namespace qsb_test {
namespace {

// Writes small list files, reads the outermost one and checks which paths reached the fake
// instance, in which order, and what was logged. The instance records each entry as it is loaded,
// so entries read before an error stay in its record and show where the parse stopped. Each group
// is one level deeper than the list that names it, and the outermost list is at level 0.
std::string list(const std::string& entries, const std::string& version = "1.0") {
  return "<?xml version=\"1.0\"?>\n<quill>\n<behaviors version=\"" + version + "\">\n" + entries +
         "\n</behaviors>\n</quill>\n";
}
// A relative name such as a.xml comes out as /models/m/a.xml in these tests, while an absolute one
// is kept.
std::string entry(const std::string& file) { return "<behavior file=\"" + file + "\"/>"; }
std::string group(const std::string& file) { return "<behavior_group file=\"" + file + "\"/>"; }

class qsb_behaviors_file : public qsb_files {
 protected:
  // The level is not part of the fixture, so one left above 0 would reach into later tests. It is
  // checked here to cover tests that end in an error too.
  void TearDown() override {
    EXPECT_EQ(qsb_behaviors_level(), 0);
    qsb_files::TearDown();
  }
};

// The group's b.xml has the same path as the outer list, but as a behavior entry it is handed to
// the instance and not read as a list.
TEST_F(qsb_behaviors_file, a_group_loads_its_entries_in_place) {
  write("/models/m/b.xml", list(entry("a.xml") + group("g.xml") + entry("/shared/d.xml")));
  write("/models/m/g.xml", list(entry("b.xml") + "<!-- two -->" + entry("c.xml")));
  qsb_behaviors_read("/models/m/b.xml");
  EXPECT_EQ(instance.loaded, (std::vector<std::string>{"/models/m/a.xml", "/models/m/b.xml",
                                                       "/models/m/c.xml", "/shared/d.xml"}));
  EXPECT_TRUE(messages().empty()) << log_text();
}

// A chain of groups: the file of level n holds entry n and a group naming level n + 1.
class nested_groups : public qsb_behaviors_file, public ::testing::WithParamInterface<int> {};

TEST_P(nested_groups, nine_levels_load_and_the_tenth_is_refused) {
  const int groups = GetParam();
  // A chain of n groups needs n + 1 files, and the last one names no group.
  for (int level = 1; level <= groups + 1; ++level) {
    const bool last = level == groups + 1;
    write("/models/m/l" + std::to_string(level) + ".xml",
          list(entry("e" + std::to_string(level) + ".xml") +
               (last ? "" : group("l" + std::to_string(level + 1) + ".xml")) + entry("after.xml")));
  }
  qsb_behaviors_read("/models/m/l1.xml");
  if (groups <= 9) {
    // Each file loads its own entry and after.xml: 4 entries for one group, 20 for nine.
    EXPECT_EQ(instance.loaded.size(), size_t(2 * (groups + 1))) << log_text();
    EXPECT_TRUE(messages().empty()) << log_text();
  } else {
    // Entries 1 to 10 load; the refused group ends the parse through the error alternative.
    EXPECT_EQ(instance.loaded.size(), 10u) << log_text();
    // l1.xml is read at level 0, so l11.xml would be at level 10. No after.xml is loaded, because
    // it follows the group that failed in each file.
    EXPECT_TRUE(logged(host::channel::error,
                       "<qsb> qsb_behaviors file (/models/m/l11.xml) refused at level (10): groups "
                       "nest at most 9 deep"))
        << log_text();
    EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid qsb behaviors file");
  }
}

// A single group, the deepest chain allowed and the first one refused.
INSTANTIATE_TEST_SUITE_P(qsb_behaviors, nested_groups, ::testing::Values(1, 9, 10));

// The file is read again at levels 0 to 9 and loads x.xml once each time, which gives 10.
TEST_F(qsb_behaviors_file, a_self_include_ends_at_the_depth_limit) {
  write("/models/m/self.xml", list(entry("x.xml") + group("self.xml")));
  qsb_behaviors_read("/models/m/self.xml");
  EXPECT_EQ(instance.loaded.size(), 10u);
  EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid qsb behaviors file");
}

TEST_F(qsb_behaviors_file, a_missing_include_ends_the_parse_before_later_entries) {
  write("/models/m/b.xml", list(entry("a.xml") + group("none.xml") + entry("c.xml")));
  qsb_behaviors_read("/models/m/b.xml");
  // What was loaded before the failing group is not taken back.
  EXPECT_EQ(instance.loaded, std::vector<std::string>{"/models/m/a.xml"});
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> cannot find qsb_behaviors file (/models/m/none.xml) at level (1)"));
  EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid qsb behaviors file");
}

TEST_F(qsb_behaviors_file, an_error_inside_a_group_ends_the_whole_parse) {
  write("/models/m/b.xml", list(entry("a.xml") + group("g.xml") + entry("c.xml")));
  // A behavior without a file attribute is the error; b.xml before it has already been loaded.
  write("/models/m/g.xml", list(entry("b.xml") + "<behavior/>"));
  qsb_behaviors_read("/models/m/b.xml");
  EXPECT_EQ(instance.loaded, (std::vector<std::string>{"/models/m/a.xml", "/models/m/b.xml"}));
  EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid qsb behaviors file");
}

// Version "1" fails as a malformed file, unlike in behavior files, while "2.0" is well formed and
// fails the version check.
TEST_F(qsb_behaviors_file, versions_and_missing_files) {
  write("/models/m/one.xml", list(entry("a.xml"), "1"));
  qsb_behaviors_read("/models/m/one.xml");
  EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid qsb behaviors file");
  write("/models/m/two.xml", list(entry("a.xml"), "2.0"));
  qsb_behaviors_read("/models/m/two.xml");
  EXPECT_EQ(messages().back(), "\\r[qsb_behaviors_parse] invalid behaviors file version");
  qsb_behaviors_read("/models/m/none.xml");
  EXPECT_TRUE(logged(host::channel::error,
                     "<qsb> cannot find qsb_behaviors file (/models/m/none.xml) at level (0)"));
  // This covers all three reads: a list with a refused version loads none of its entries.
  EXPECT_TRUE(instance.loaded.empty());
}

}  // namespace
}  // namespace qsb_test
