#include "host/testkit/loud_gaps.h"

#include <utility>

#include "host/engine/host.h"

namespace host {
namespace {

bool name_matches(const std::string& pattern, const std::string& name) {
  if (!pattern.empty() && pattern.back() == '*')
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == name;
}

// Reads the host's running count of unimplemented calls around each test. The check runs in
// OnTestEnd, after the fixture is gone (its teardown may reach the host too), while failures are
// still the test's own; GoogleTest calls end events in reverse order, so the verdict is printed
// after this listener has spoken.
class unimplemented_check : public ::testing::EmptyTestEventListener {
 public:
  explicit unimplemented_check(std::vector<unimplemented_allowance> allowed)
      : allowed_(std::move(allowed)) {}

  void OnTestStart(const ::testing::TestInfo&) override { start_ = unimplemented_total(); }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (unimplemented_total() == start_) return;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (const unimplemented_allowance& a : allowed_)
      if (name_matches(a.test, name)) return;
    ADD_FAILURE() << "unimplemented engine or model calls made: "
                  << ::testing::PrintToString(unimplemented_names_since(start_))
                  << " (give the call a body, or allow the test by name in the test main)";
  }

 private:
  std::vector<unimplemented_allowance> allowed_;
  int start_ = 0;
};

}  // namespace

std::unique_ptr<::testing::TestEventListener> unimplemented_call_check(
    std::vector<unimplemented_allowance> allowed) {
  return std::make_unique<unimplemented_check>(std::move(allowed));
}

void fail_tests_on_unimplemented_calls(std::vector<unimplemented_allowance> allowed) {
  ::testing::UnitTest::GetInstance()->listeners().Append(
      unimplemented_call_check(std::move(allowed)).release());
}

}  // namespace host
