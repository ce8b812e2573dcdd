/*
 * Turns the chained calls of a test into scripted dialog answers and fails the test when script
 * and dialogs disagree. A builder method packs its arguments into one dialog_step and appends it
 * to the answer the builder holds, so steps keep the order of the calls. A GoogleTest listener
 * clears the shim's state before a test and reads what is left of it afterwards.
 */
#include "host/testkit/dialogs.h"
#include "host/testkit/file_dialogs.h"

#include <utility>

namespace host {

dialog_answer_builder& dialog_answer_builder::add(win32::dialog_step step) {
  answer_->steps.push_back(std::move(step));
  return *this;
}

dialog_answer_builder& dialog_answer_builder::select(int id, int row) {
  return add({win32::dialog_step::select, id, row, 0, {}, {}});
}

// Shares the field that select uses for its row; the step's kind tells the two meanings apart.
dialog_answer_builder& dialog_answer_builder::select_value(int id, int value) {
  return add({win32::dialog_step::select_value, id, value, 0, {}, {}});
}

dialog_answer_builder& dialog_answer_builder::check(int id, bool on) {
  return add({win32::dialog_step::check, id, on ? 1 : 0, 0, {}, {}});
}

dialog_answer_builder& dialog_answer_builder::set_text(int id, const std::string& text) {
  return add({win32::dialog_step::set_text, id, 0, 0, text, {}});
}

// The only step that fills the fourth field: the code takes the third, the position the fourth.
dialog_answer_builder& dialog_answer_builder::scroll(int id, int code, int position) {
  return add({win32::dialog_step::scroll, id, code, position, {}, {}});
}

dialog_answer_builder& dialog_answer_builder::press(int id) {
  return add({win32::dialog_step::press, id, 0, 0, {}, {}});
}

dialog_answer_builder& dialog_answer_builder::inspect(
    std::function<void(const win32::dialog_state&)> look) {
  return add({win32::dialog_step::inspect, 0, 0, 0, {}, std::move(look)});
}

namespace {

class dialog_listener : public ::testing::EmptyTestEventListener {
 public:
  // Runs before the fixture is built, so answers scripted in a fixture's constructor or SetUp
  // survive this reset, while those from SetUpTestSuite do not.
  void OnTestStart(const ::testing::TestInfo&) override { win32::dialogs_reset(); }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!win32::dialog_problems().empty())
      ADD_FAILURE() << "dialog problems: " << ::testing::PrintToString(win32::dialog_problems());
    if (!win32::pending_dialogs().empty())
      ADD_FAILURE() << "answers of dialogs that never opened: "
                    << ::testing::PrintToString(win32::pending_dialogs());
    if (win32::pending_file_dialogs() != 0)
      ADD_FAILURE() << win32::pending_file_dialogs() << " file dialog answers left unused";
    // Comes last because the messages above are built from the records it clears.
    win32::dialogs_reset();
  }
};

}  // namespace

void file_dialog_script::answer(const std::string& name) const {
  win32::expect_file_dialog({win32::file_dialog_answer::any, false, name, {}});
}

void file_dialog_script::answer_in(const std::string& folder, const std::string& name) const {
  win32::expect_file_dialog({win32::file_dialog_answer::any, false, name, folder});
}

void file_dialog_script::cancel() const {
  win32::expect_file_dialog({win32::file_dialog_answer::any, true, {}, {}});
}

std::unique_ptr<::testing::TestEventListener> dialog_check() {
  return std::make_unique<dialog_listener>();
}

// Append takes ownership of the raw pointer, hence the release.
void fail_tests_on_dialog_problems() {
  ::testing::UnitTest::GetInstance()->listeners().Append(dialog_check().release());
}

}  // namespace host
