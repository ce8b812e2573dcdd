// Collision filter: overrides, rule order, match types and the default verdict.
#include <gtest/gtest.h>

#include "physics/cd_filter.h"

namespace {

struct filter_case_t {
  const char* name;
  uint32_t second_mask;
  uint32_t match;
  uint32_t second_word;
  bool matches;
};

class cd_filter_match : public ::testing::TestWithParam<filter_case_t> {};

TEST_P(cd_filter_match, second_word) {
  const auto& c = GetParam();
  cd_filter_t filter;
  filter.add_rule(0x4, c.second_mask, 7, c.match, true);
  EXPECT_EQ(filter.evaluate(nullptr, 0x4 | 0x1, c.second_word), c.matches ? 7 : 1) << c.name;
  // The first word must hold every bit of the mask.
  EXPECT_EQ(filter.evaluate(nullptr, 0x1, c.second_word), 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, cd_filter_match,
    ::testing::Values(filter_case_t{"no_second_mask", 0, cd_match_none, 0, true},
                      filter_case_t{"zero_word_skips_none", 0x30, cd_match_none, 0, false},
                      filter_case_t{"none_matches", 0x30, cd_match_none, 0x40, true},
                      filter_case_t{"none_fails", 0x30, cd_match_none, 0x50, false},
                      filter_case_t{"subset_matches", 0x30, cd_match_subset, 0x10, true},
                      filter_case_t{"subset_fails", 0x30, cd_match_subset, 0x50, false},
                      filter_case_t{"all_matches", 0x30, cd_match_all, 0x70, true},
                      filter_case_t{"all_fails", 0x30, cd_match_all, 0x10, false},
                      filter_case_t{"any_matches", 0x30, cd_match_any, 0x20, true},
                      filter_case_t{"any_fails", 0x30, cd_match_any, 0x40, false},
                      filter_case_t{"unknown_type", 0x30, 9, 0x30, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cd_filter, order_overrides_and_default) {
  cd_filter_t filter;
  int a = 0, b = 0;
  filter.add_rule(0x1, 0, 5, cd_match_subset, true);
  EXPECT_EQ(filter.evaluate(&a, 0x1, 0), 5);
  // A rule put first wins over the earlier one; 0/0 matches everything.
  filter.add_rule(0, 0, 9, cd_match_subset, false);
  EXPECT_EQ(filter.evaluate(&a, 0x1, 0), 9);
  EXPECT_EQ(filter.evaluate(&a, 0, 0xffffffff), 9);
  // An override decides before any rule, by pointer.
  filter.overrides.push_back({&b, 0});
  EXPECT_EQ(filter.evaluate(&b, 0x1, 0), 0);
  EXPECT_EQ(filter.evaluate(&a, 0x1, 0), 9);
  filter.clear_overrides();
  EXPECT_EQ(filter.evaluate(&b, 0x1, 0), 9);

  // The vehicles' set-up: default 1, three ignore rules first.
  filter.clear(1);
  for (uint32_t mask : {2u, 128u, 256u}) filter.add_ignore_rule(mask, 0, false);
  EXPECT_EQ(filter.evaluate(&a, 0x80 | 0x1, 0), 0);
  EXPECT_EQ(filter.evaluate(&a, 0x1, 0), 1);

  // Default 0 ignores everything unmatched.
  filter.clear(0);
  EXPECT_TRUE(filter.rules.empty());
  EXPECT_EQ(filter.evaluate(&a, 0xffffffff, 0xffffffff), 0);
}

}  // namespace
