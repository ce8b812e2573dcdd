// Scripted answers of the Win32 shim's modal dialogs, as tests write them:
//   h.dialogs.expect(100).select(1020, 3).check(1130, true).set_text(1000, "250").press(1);
// Dialogs take the answers in the order they open (one opened inside another takes the next).
// Tests of the module's programs fail when a dialog had no answer, an answer was left unused, or
// a dialog call met a control its template lacks (fail_tests_on_dialog_problems).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/win32.h"

namespace host {

// Adds the steps of one answer (see win32::dialog_step for what each does).
class dialog_answer_builder {
 public:
  explicit dialog_answer_builder(std::shared_ptr<win32::dialog_answer> answer)
      : answer_(std::move(answer)) {}
  // Row `row` (from 0) of a combo or list box; select_value: the row whose item data is `value`.
  dialog_answer_builder& select(int id, int row);
  dialog_answer_builder& select_value(int id, int value);
  dialog_answer_builder& check(int id, bool on);
  dialog_answer_builder& set_text(int id, const std::string& text);
  dialog_answer_builder& scroll(int id, int code, int position);
  dialog_answer_builder& press(int id);
  // Looks at the dialog as it is at this point of the answer.
  dialog_answer_builder& inspect(std::function<void(const win32::dialog_state&)> look);

 private:
  dialog_answer_builder& add(win32::dialog_step step);
  std::shared_ptr<win32::dialog_answer> answer_;
};

class dialog_script {
 public:
  dialog_answer_builder expect(int template_id) {
    return dialog_answer_builder(win32::expect_dialog(template_id));
  }
  std::vector<int> pending() const { return win32::pending_dialogs(); }
  const std::vector<win32::dialog_state>& closed() const { return win32::closed_dialogs(); }
  // The last closed dialog of a template; null when none closed.
  const win32::dialog_state* last(int template_id) const {
    return win32::last_closed_dialog(template_id);
  }
  const std::vector<win32::message_box_record>& message_boxes() const {
    return win32::message_boxes();
  }
  int cursor_count() const { return win32::cursor_count(); }
  const std::vector<std::string>& problems() const { return win32::dialog_problems(); }
};

// The check as a listener: each test starts with no answers, dialogs or records, and fails at its
// end on dialog problems or unused answers.
std::unique_ptr<::testing::TestEventListener> dialog_check();
void fail_tests_on_dialog_problems();

}  // namespace host
