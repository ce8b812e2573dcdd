// Collision filter: decides for one entity whether a collision query treats it as an obstacle.
// Per-object overrides come first, then flag-mask rules in order, then the default verdict.
// Verdict 0 means ignore; any other value block (the collide callbacks turn it into their answer).
//
// Entities keep one flag word: the collide callback that asks a filter about an entity
// (collide_cb_by_filter) passes 0 as the second word, so there a rule with a non-zero second mask
// never matches (the callback says so once per filter).
#pragma once
#include <cstdint>
#include <vector>

// Match types of a rule's second mask against the entity's second flag word.
enum cd_filter_match_t : uint32_t {
  cd_match_subset = 0,  // the word has no bit outside the mask
  cd_match_all = 1,     // every bit of the mask is present
  cd_match_any = 2,     // some bit is common
  cd_match_none = 3,    // no bit is common
};

struct cd_filter_rule_t {
  uint32_t mask;
  uint32_t second_mask;
  uint8_t verdict;
  uint32_t match;
};

struct cd_filter_override_t {
  const void* object;
  uint8_t verdict;
};

class cd_filter_t {
 public:
  cd_filter_t() = default;
  ~cd_filter_t() { clear(1); }

  // Sets the default verdict and removes all rules and overrides.
  void clear(uint8_t default_verdict);
  void clear_overrides() { overrides.clear(); }
  // A new rule, at the end when `append`, else first. The reference is valid until the next change.
  cd_filter_rule_t& add_rule(uint32_t mask, uint32_t second_mask, uint8_t verdict, uint32_t match,
                             bool append);
  // A rule with verdict 0 and match type subset.
  cd_filter_rule_t& add_ignore_rule(uint32_t mask, uint32_t second_mask, bool append);
  // The verdict for an entity given with its first and second flag words (as the entity keeps
  // them).
  uint8_t evaluate(const void* object, uint32_t first_flags, uint32_t second_flags) const;

  std::vector<cd_filter_rule_t> rules;          // evaluation order
  std::vector<cd_filter_override_t> overrides;  // first match wins
  uint8_t default_verdict = 1;
};
