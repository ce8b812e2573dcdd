// Collision filter evaluation.
#include "physics/cd_filter.h"

void cd_filter_t::clear(uint8_t verdict) {
  default_verdict = verdict;
  rules.clear();
  overrides.clear();
}

// Without `append` the new rule goes to the front and shifts the others back, so it is tried
// before all of them.
cd_filter_rule_t& cd_filter_t::add_rule(uint32_t mask, uint32_t second_mask, uint8_t verdict,
                                        uint32_t match, bool append) {
  const cd_filter_rule_t rule{mask, second_mask, verdict, match};
  if (append) {
    rules.push_back(rule);
    return rules.back();
  }
  rules.insert(rules.begin(), rule);
  return rules.front();
}

cd_filter_rule_t& cd_filter_t::add_ignore_rule(uint32_t mask, uint32_t second_mask, bool append) {
  return add_rule(mask, second_mask, 0, cd_match_subset, append);
}

namespace {

// The first word must hold every bit of `mask`, so a mask of 0 accepts any entity. A zero
// `second_mask` skips the match type altogether.
bool rule_matches(const cd_filter_rule_t& rule, uint32_t first, uint32_t second) {
  if ((first & rule.mask) != rule.mask) return false;
  if (rule.second_mask == 0) return true;
  // Without this exit a zero word gives d == 0 and would satisfy both subset and none.
  if (second == 0) return false;
  const uint32_t d = second & rule.second_mask;
  // With second_mask 0x6, a word of 0xA gives d = 0x2: any matches, while subset, all and none
  // fail.
  switch (rule.match) {
    case cd_match_subset:
      return d == second;
    case cd_match_all:
      return d == rule.second_mask;
    case cd_match_any:
      return d != 0;
    case cd_match_none:
      return d == 0;
    default:
      return false;
  }
}

}  // namespace

uint8_t cd_filter_t::evaluate(const void* object, uint32_t first, uint32_t second) const {
  for (const auto& o : overrides)
    if (o.object == object) return o.verdict;
  for (const auto& rule : rules)
    if (rule_matches(rule, first, second)) return rule.verdict;
  return default_verdict;
}
