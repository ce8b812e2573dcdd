// Scripted answers of the common file dialogs as tests write them, in the order the dialogs open:
//   host::file_dialog.answer("x.mbd");                  // chosen in the folder it starts in
//   host::file_dialog.answer_in("C:\\elsewhere", "x.mbd"); // chosen in another host folder
//   host::file_dialog.cancel();
// The dialog check of host/testkit/dialogs.h fails a test that leaves an answer unused or meets an
// unscripted file dialog.
#pragma once
#include <string>
#include <vector>

#include "host/win32/commdlg.h"

namespace host {

class file_dialog_script {
 public:
  void answer(const std::string& name) const;
  void answer_in(const std::string& folder, const std::string& name) const;
  void cancel() const;
  size_t pending() const { return win32::pending_file_dialogs(); }
  // Every file dialog that ran, with the parameters it was given.
  const std::vector<win32::file_dialog_record>& records() const { return win32::file_dialogs(); }
};

inline constexpr file_dialog_script file_dialog{};

}  // namespace host
