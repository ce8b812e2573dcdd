// The Win32 shim's modal dialogs: templates from the module's resource script, controls and
// their messages, scripted answers, nesting, and the faults it records instead of hanging.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/testkit/dialogs.h"
#include "host/testkit/testkit.h"
#include "host/win32/win32.h"

namespace {

// Binary mode keeps the bytes as they are stored, with no line-end conversion. A file that cannot
// be opened gives an empty string rather than an error, so the caller must check what it makes of
// the text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the address of this token matters: it stands in for a module handle, and SetUp ties the
// resource file to it. Any other address counts as a module without resources, which a later test
// uses by passing &log.
int instance_token;
HINSTANCE const instance = &instance_token;

// A dialog procedure that acts as the module's dialogs do and writes down what it got.
struct procedure_log {
  // One string per message, in order of arrival: "init", "command <id> <notification code>" or
  // "hscroll <scroll code> <position>". Nested dialogs write into the same list.
  std::vector<std::string> events;
  // When true, the outer dialog takes activation and focus back after a nested dialog returns;
  // when false it leaves them alone, so a test can see the difference.
  bool restore_focus = true;
  // Return values of the nested DialogBoxParamA calls, added as each call returns. The innermost
  // call therefore comes first, and a refused one adds -1.
  std::vector<INT_PTR> nested_results;
  int nested_template = 106;
  // Makes the procedure leave the dialog open on IDCANCEL, so that closing it is left to the shim.
  bool ignore_cancel = false;
  bool fill_combo = true;  // fills combo 1020 at WM_INITDIALOG
};
// The dialog procedure is a plain function and its LPARAM goes unused, so it finds the running
// test's log here. SetUp must set this before a dialog opens, because the procedure dereferences
// it without a check.
procedure_log* log_of = nullptr;

// Records each message it handles before acting on it, then closes the dialog with a result that
// tells the buttons apart: OK gives 1, control 890 gives 2, Cancel gives 0. Control 1050 opens
// another dialog with this same procedure, so the function can be re-entered before its first call
// has returned.
INT_PTR test_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  procedure_log& log = *log_of;
  if (message == WM_INITDIALOG) {
    log.events.push_back("init");
    // Looking up a control that the template lacks is itself recorded as a problem. Tests on such
    // templates that expect no problems, or do not need the rows, switch fill_combo off first.
    if (HWND combo = log.fill_combo ? GetDlgItem(dialog, 1020) : nullptr) {
      for (int i = 0; i < 3; ++i) {
        // The item data is attached to the row number that the add returned, not to i, because a
        // sorted combo box may insert a text before the existing rows. The data values are 10 and
        // 11 for the two "m" entries and -1 for "!None".
        const LRESULT row =
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i == 2 ? "!None" : "m"));
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), i == 2 ? -1 : 10 + i);
      }
    }
    // Nonzero from WM_INITDIALOG tells the dialog manager to set the default focus itself.
    return 1;
  }
  if (message == WM_HSCROLL) {
    log.events.push_back("hscroll " + std::to_string(LOWORD(wparam)) + " " +
                         std::to_string(HIWORD(wparam)));
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  const int id = LOWORD(wparam);
  // Logged before the click filter below, so that selection and edit notifications show up in the
  // events although they trigger no action.
  log.events.push_back("command " + std::to_string(id) + " " + std::to_string(HIWORD(wparam)));
  // BN_CLICKED is 0. Without this check an edit or combo notification from a control with one of
  // the ids below would act like a button press.
  if (HIWORD(wparam) != BN_CLICKED) return 0;
  if (id == IDOK) EndDialog(dialog, 1);
  if (id == 890) EndDialog(dialog, 2);
  if (id == IDCANCEL && !log.ignore_cancel) EndDialog(dialog, 0);
  if (id == 1050) {
    // This call is modal: it returns only after the inner dialog has closed, or at once with -1 if
    // it is refused. The focus can therefore be restored only after it.
    log.nested_results.push_back(DialogBoxParamA(instance, MAKEINTRESOURCEA(log.nested_template),
                                                 GetDesktopWindow(), test_procedure, 0));
    if (log.restore_focus) {
      SetActiveWindow(dialog);
      SetFocus(dialog);
    }
  }
  return 0;
}

// Each test gets the module's real dialog templates, compiled afresh and served from a resource
// file in a temporary folder. A test queues its answers in dialogs first and then calls run, since
// the modal call leaves no later chance to act.
class Win32Dialogs : public ::testing::Test {
 protected:
  // The order matters: the shim is reset first, then the templates are compiled and written, and
  // only then is the file registered for the instance. ASSERT_TRUE stops the setup if the script
  // does not compile, so no partial set is written.
  void SetUp() override {
    win32::dialogs_reset();
    std::vector<win32::dialog_template> dialogs;
    std::string error;
    ASSERT_TRUE(win32::compile_resource_script(
        read_file(VK_SOURCE_DIR "/editor/dialogs/dialogs.rc"), dialogs, error))
        << error;
    const std::string path = h.tmp("lib") + "/game.res";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the shim.
    std::ofstream(path, std::ios::binary) << win32::write_resources(dialogs);
    win32::set_resource_file(instance, path);
    // Tests start over with log = procedure_log{}, which assigns into the same object, so this
    // pointer stays valid for the whole test.
    log_of = &log;
  }
  // The log is a member and dies with the fixture, so the global pointer is cleared before it can
  // dangle.
  void TearDown() override {
    log_of = nullptr;
    win32::dialogs_reset();
  }
  // Blocks until the dialog closes and returns the value given to EndDialog, or -1 if the dialog
  // could not be opened. The id travels as a WORD inside the pointer argument, as MAKEINTRESOURCEA
  // requires.
  INT_PTR run(int template_id) {
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(static_cast<WORD>(template_id)),
                           GetDesktopWindow(), test_procedure, 0);
  }
  // Matches a part of the text, so callers name only the telling words of a problem. Problems pile
  // up until they are cleared, so a match may stem from an earlier dialog of the same test.
  bool problem_with(const std::string& text) const {
    for (const std::string& p : win32::dialog_problems())
      if (p.find(text) != std::string::npos) return true;
    return false;
  }

  host::test_host h;
  host::dialog_script dialogs;
  procedure_log log;
};

// Checks the templates after a full round trip of compiling, writing and reading back, so a field
// lost in either direction shows up here as well as one misread from the script.
TEST_F(Win32Dialogs, TheResourceScriptHoldsEveryTemplateWithItsControls) {
  std::vector<win32::dialog_template> all;
  std::string error;
  ASSERT_TRUE(win32::compile_resource_script(read_file(VK_SOURCE_DIR "/editor/dialogs/dialogs.rc"),
                                             all, error));
  std::vector<win32::dialog_template> back;
  ASSERT_TRUE(win32::read_resources(win32::write_resources(all), back, error)) << error;
  ASSERT_EQ(back.size(), 14u);
  // Ordered by template id: entry i belongs to dialog 100 + i. A new template needs a caption here
  // and a higher count in the checks around it.
  const char* captions[] = {"Road Edge Properties",
                            "Prefab Edge Properties",
                            "Node Properties",
                            "Prefab Edge Properties",
                            "Cross Edge Properties",
                            "Fork Edge Properties",
                            "Signs Properties",
                            "City Road Edge Properties",
                            "Free Item Properties",
                            "Used Stamps",
                            "Select Stamp",
                            "Auxiliary Edge Properties",
                            "Find Edge",
                            "Free Item Properties"};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(back[i].id, 100 + i);
    EXPECT_EQ(back[i].caption, captions[i]) << back[i].id;
  }
  struct expected_control {
    int dialog, id;
    const char* class_name;
    const char* text;
    bool visible;
  };
  // A sample of controls across the templates, not the full set. It covers several window classes
  // and the hidden controls of dialog 113, which must keep their text although they lack
  // WS_VISIBLE.
  const expected_control table[] = {
      {100, 1032, "ComboBox", "", true},
      {100, 1092, "Button", "100%", true},
      {100, 1101, "Button", "16", true},
      {100, 1130, "Button", "Terrain only", true},
      {100, 890, "Button", "Use as defaults", true},
      {102, 1009, "Edit", "", true},
      {104, 1025, "ComboBox", "", true},
      {106, 1110, "msctls_trackbar32", "", true},
      {106, 1103, "Button", "W", true},
      {106, 1, "Button", "Close", true},
      {107, 1131, "Button", "City block on right", true},
      {109, 1050, "Button", "Clear All", true},
      {110, 1071, "ListBox", "", true},
      {112, 1, "Button", "Find", true},
      {113, 900, "Static", "Skybox", false},
      {113, 1092, "Button", "4", false},
      {113, 1133, "Button", "Enable at night", false},
      {113, 1020, "ComboBox", "", true},
  };
  for (const expected_control& e : table) {
    // Indexing by id works because the loop above expects the ids to run from 100 to 113 without a
    // gap.
    const win32::dialog_template& d = back[e.dialog - 100];
    const win32::control_template* found = nullptr;
    for (const win32::control_template& c : d.controls)
      if (c.id == e.id) found = &c;
    ASSERT_NE(found, nullptr) << e.dialog << "/" << e.id;
    EXPECT_EQ(found->class_name, e.class_name) << e.dialog << "/" << e.id;
    EXPECT_EQ(found->text, e.text) << e.dialog << "/" << e.id;
    EXPECT_EQ((found->style & WS_VISIBLE) != 0, e.visible) << e.dialog << "/" << e.id;
  }
}

TEST_F(Win32Dialogs, ScriptAndFileFaultsNameTheirLine) {
  struct bad_script {
    const char* text;
    const char* error;
  };
  const bad_script scripts[] = {
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", -1, 0, 0, 1, 1, WS_NOPE\nEND\n",
       "line 3: unknown name WS_NOPE"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  EDITTEXT 1000, 0, 0, 1, 1\n  EDITTEXT 1000, 0, 0, 1, "
       "1\nEND\n",
       "control 1000 twice"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n100 DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\n",
       "dialog 100 is defined twice"},
      {"100 DIALOGEX 0, 0, 10, 10\nCAPTION \"open\nBEGIN\nEND\n", "line 2: a text without"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  SLIDER 5, 0, 0, 1, 1\n", "unknown control statement"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  EDITTEXT 1000, 0, 0, 1, 1\n", "without END"},
  };
  for (const bad_script& s : scripts) {
    std::vector<win32::dialog_template> out;
    std::string error;
    EXPECT_FALSE(win32::compile_resource_script(s.text, out, error)) << s.text;
    EXPECT_NE(error.find(s.error), std::string::npos) << error;
  }
  // A resource file cut inside its second template keeps the first whole one.
  std::vector<win32::dialog_template> out;
  std::string error;
  EXPECT_FALSE(win32::read_resources(
      "vkres 1\ndialog 7 0x0 \"a\"\nend\ndialog 8 0x0 \"b\"\ncontrol 5 \"Edit\" 0x0 1 2\n", out,
      error));
  // rfind with start position 0 can match only at the beginning, so this tests that the message
  // starts with the line number.
  EXPECT_EQ(error.rfind("line 5:", 0), 0u) << error;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 7);
  // The header is required: empty text and a header number other than 1 are both refused.
  EXPECT_FALSE(win32::read_resources("", out, error));
  EXPECT_FALSE(win32::read_resources("vkres 2\n", out, error));
}

// Follows one answer from its steps to the messages the procedure gets and on to the state kept
// after closing. That state can still be read through dialogs.last once run has returned.
TEST_F(Win32Dialogs, AnAnswerArrivesAsTheMessagesOfThePersonActing) {
  dialogs.expect(100)
      .select(1020, 1)
      .set_text(1000, "40")
      .check(1130, true)
      .check(1130, true)  // already checked: no click
      .check(1091, true)
      .press(1);
  EXPECT_EQ(run(100), 1);
  // Selecting a row sends two notifications, CBN_SELCHANGE (1) and CBN_SELENDOK (9). Setting a
  // text sends EN_CHANGE (768), and a check or press sends BN_CLICKED (0). Control 1130 appears
  // once although two steps name it.
  const std::vector<std::string> expected = {
      "init",           "command 1020 1", "command 1020 9", "command 1000 768",
      "command 1130 0", "command 1091 0", "command 1 0"};
  EXPECT_EQ(log.events, expected);
  const win32::dialog_state* d = dialogs.last(100);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->result, 1);
  EXPECT_EQ(d->depth, 0);
  // Row 1 is the second "m" added at WM_INITDIALOG, whose item data is 10 + 1.
  EXPECT_EQ(d->control(1020)->selected_data(), 11);
  EXPECT_EQ(d->control(1020)->text, "m");
  EXPECT_EQ(d->control(1000)->text, "40");
  EXPECT_EQ(d->control(1130)->check, 1);
  EXPECT_EQ(d->control(1091)->check, 1);
  EXPECT_TRUE(dialogs.pending().empty());
  EXPECT_TRUE(dialogs.problems().empty()) << ::testing::PrintToString(dialogs.problems());
}

// Checking 1092 must clear 1090 in the same group but leave 1096 checked. The states are read in
// an inspect step, while the dialog is still open; press(2) is IDCANCEL, so the result is 0.
TEST_F(Win32Dialogs, AutomaticRadioButtonsClearOnlyTheirOwnGroup) {
  dialogs.expect(100)
      .check(1090, true)
      .check(1096, true)
      .check(1092, true)
      .inspect([](const win32::dialog_state& d) {
        EXPECT_EQ(d.control(1090)->check, 0);
        EXPECT_EQ(d.control(1092)->check, 1);
        EXPECT_EQ(d.control(1096)->check, 1) << "another group";
        EXPECT_EQ(d.control(1093)->check, 0);
      })
      .press(2);
  EXPECT_EQ(run(100), 0);
}

// The test procedure only logs WM_HSCROLL and never sets the position, so any move seen here is
// made by the trackbar itself. A page step leaves it at 300, while thumb tracking to 400 moves it.
TEST_F(Win32Dialogs, TrackbarsClampAndMoveThemselvesOnlyForTheThumb) {
  dialogs.expect(106)
      .inspect([](const win32::dialog_state& d) {
        HWND bar = d.control(1110)->hwnd;
        SendMessageA(bar, TBM_SETRANGE, 1, MAKELPARAM(0, 1000));
        // With the range 0 to 1000, a position of 1500 is cut to 1000. The later 300 gives the
        // scroll steps a known starting point.
        SendMessageA(bar, TBM_SETPOS, 1, 1500);
        EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 1000);
        SendMessageA(bar, TBM_SETPOS, 1, 300);
      })
      .scroll(1110, SB_PAGEDOWN, 0)
      .inspect([](const win32::dialog_state& d) { EXPECT_EQ(d.control(1110)->position, 300); })
      .scroll(1110, SB_THUMBTRACK, 400)
      .press(1);
  EXPECT_EQ(run(106), 1);
  EXPECT_EQ(dialogs.last(106)->control(1110)->position, 400);
  const std::vector<std::string> expected = {"init", "hscroll 3 0", "hscroll 5 400", "command 1 0"};
  EXPECT_EQ(log.events, expected);
}

TEST_F(Win32Dialogs, ComboAndListMessagesKeepEntriesSelectionAndData) {
  // This test ends by expecting no problems at all, so the procedure must not go looking for combo
  // 1020.
  log.fill_combo = false;
  dialogs.expect(110)
      .inspect([](const win32::dialog_state& d) {
        HWND list = d.control(1070)->hwnd;
        EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a")), 0);
        EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b")), 1);
        EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 1, -1), 1);
        EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 5, 3), LB_ERR);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR) << "nothing selected at first";
        EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 1, 0), 1);
        // Here -1 is the stored data of row 1. It has the same value as LB_ERR, so the return
        // value alone cannot tell such data from a failed call.
        EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), -1);
        EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 7, 0), LB_ERR);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR) << "a row outside clears it";
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), LB_OKAY);
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
      })
      .press(1);
  EXPECT_EQ(run(110), 1);
  EXPECT_TRUE(dialogs.problems().empty()) << ::testing::PrintToString(dialogs.problems());
}

TEST_F(Win32Dialogs, DialogItemNumbersAreWholeDecimalNumbersOnly) {
  struct case_t {
    const char* text;
    bool is_signed;
    bool translated;
    int value;
  };
  // Spaces around a number are accepted. A sign in an unsigned read, trailing letters, a fraction,
  // a lone minus, an empty text and a number too large for 32 bits all give 0 with the translated
  // flag off.
  const case_t cases[] = {
      {"250", true, true, 250}, {"-3", true, true, -3},
      {" 7 ", false, true, 7},  {"-3", false, false, 0},
      {"", true, false, 0},     {"12a", true, false, 0},
      {"1.5", true, false, 0},  {"99999999999", true, false, 0},
      {"-", true, false, 0},
  };
  log.fill_combo = false;
  dialogs.expect(112)
      .inspect([&](const win32::dialog_state& d) {
        for (const case_t& c : cases) {
          SetDlgItemTextA(d.hwnd, 1000, c.text);
          // Starts as 7, neither TRUE nor FALSE, so that a call which failed to write the flag
          // would be caught by the cases expecting false.
          BOOL translated = 7;
          const UINT v = GetDlgItemInt(d.hwnd, 1000, &translated, c.is_signed);
          EXPECT_EQ(translated != 0, c.translated) << c.text;
          EXPECT_EQ(static_cast<int>(v), c.value) << c.text;
        }
        SetDlgItemInt(d.hwnd, 1000, static_cast<UINT>(-12), TRUE);
        // Four bytes hold three characters and the ending zero. "-12" just fits and returns length
        // 3, while "123456" is cut to "123" and still ends with a zero.
        char text[4] = {};
        EXPECT_EQ(GetDlgItemTextA(d.hwnd, 1000, text, sizeof text), 3u);
        EXPECT_STREQ(text, "-12");
        SetDlgItemInt(d.hwnd, 1000, 123456, TRUE);
        GetDlgItemTextA(d.hwnd, 1000, text, sizeof text);
        EXPECT_STREQ(text, "123") << "cut to the buffer";
      })
      .press(1);
  EXPECT_EQ(run(112), 1);
}

TEST_F(Win32Dialogs, ADialogOpenedInsideAnotherRunsAtDepthOneAndTheOuterGetsTheFocusBack) {
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "focus restored" : "focus not restored");
    log = procedure_log{};
    log.restore_focus = restore;
    // Both answers are queued before anything opens. Pressing 1050 in dialog 100 opens dialog 106,
    // which takes the next answer; only when that one closes does dialog 100 go on to press 890
    // and return 2.
    dialogs.expect(100).press(1050).press(890);
    dialogs.expect(106)
        .inspect([](const win32::dialog_state& d) {
          EXPECT_EQ(d.depth, 1);
          EXPECT_TRUE(d.focused);
          EXPECT_EQ(win32::open_dialogs().size(), 2u);
        })
        .press(1);
    EXPECT_EQ(run(100), 2);
    EXPECT_EQ(log.nested_results, std::vector<INT_PTR>{1});
    const auto& closed = dialogs.closed();
    ASSERT_GE(closed.size(), 2u);
    // Counted from the back, since the list may also hold dialogs of the earlier round. The inner
    // dialog closes first, so it comes just before the outer one.
    EXPECT_EQ(closed[closed.size() - 2].template_id, 106);
    EXPECT_EQ(closed.back().template_id, 100);
    EXPECT_EQ(closed.back().focused, restore);
    EXPECT_EQ(closed.back().active, restore);
    EXPECT_TRUE(win32::open_dialogs().empty());
  }
  // A third dialog inside two is refused.
  log = procedure_log{};
  log.nested_template = 100;
  // Two answers for three attempts to open: the refused dialog never gets as far as using one. Its
  // call returns -1 into the log first, then the second dialog closes with 1, which gives {-1, 1}.
  dialogs.expect(100).press(1050).press(1);
  dialogs.expect(100).press(1050).press(1);
  EXPECT_EQ(run(100), 1);
  EXPECT_EQ(log.nested_results, (std::vector<INT_PTR>{-1, 1}));
  EXPECT_TRUE(problem_with("a third dialog inside two open ones"));
}

TEST_F(Win32Dialogs, UnansweredDialogsAreCancelledAndRecordedNeverLeftOpen) {
  // Each case is a way for a dialog to end up without a closing answer: none scripted, one meant
  // for another template, one that stops too soon, or a procedure that ignores Cancel.
  struct case_t {
    const char* name;
    std::function<void(host::dialog_script&)> script;
    bool ignore_cancel;
    const char* problem;
  };
  const case_t cases[] = {
      {"no answer", [](host::dialog_script&) {}, false, "dialog 105 opened without a scripted"},
      {"another dialog's answer", [](host::dialog_script& s) { s.expect(104).press(1); }, false,
       "while the answer of dialog 104 was expected"},
      {"answer ends early", [](host::dialog_script& s) { s.expect(105).select(1020, 0); }, false,
       "dialog 105: its answer ended without closing it"},
      {"cancel ignored", [](host::dialog_script&) {}, true, "stayed open after Cancel"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    win32::dialogs_reset();
    log = procedure_log{};
    log.ignore_cancel = c.ignore_cancel;
    c.script(dialogs);
    // The result is 0 in every case. With ignore_cancel set the procedure never calls EndDialog,
    // so there the shim has to close the dialog itself after Cancel has had no effect.
    EXPECT_EQ(run(105), 0);
    EXPECT_EQ(log.events.back(), "command 2 0") << "cancelled as Escape does";
    EXPECT_TRUE(problem_with(c.problem)) << ::testing::PrintToString(dialogs.problems());
  }
  win32::dialogs_reset();
}

TEST_F(Win32Dialogs, MissingTemplatesControlsAndUnfitMessagesAreRecorded) {
  EXPECT_EQ(run(99), -1);
  EXPECT_TRUE(problem_with("dialog 99: no such template"));
  // The address of log differs from the instance that SetUp registered, so no resource file
  // belongs to it and the lookup fails before any template is searched.
  EXPECT_EQ(DialogBoxParamA(&log, MAKEINTRESOURCEA(100), nullptr, test_procedure, 0), -1);
  EXPECT_TRUE(problem_with("has no resource file"));
  win32::clear_dialog_problems();

  // A faulty step is recorded and skipped, and the steps after it still run, which is how the
  // final press can close the dialog with 1. The combo holds three rows from WM_INITDIALOG, so row
  // 7 is out of range.
  dialogs.expect(101)
      .inspect([](const win32::dialog_state& d) {
        EXPECT_EQ(GetDlgItem(d.hwnd, 1032), nullptr);
        EXPECT_EQ(SendMessageA(d.control(1020)->hwnd, BM_SETCHECK, 1, 0), 0);
        EXPECT_EQ(SendMessageA(d.control(1020)->hwnd, 0x9999, 0, 0), 0);
      })
      .select(1020, 7)      // no such row
      .set_text(1020, "x")  // no edit field
      .press(1050)          // no such control
      .press(1);
  EXPECT_EQ(run(101), 1);
  for (const char* text :
       {"GetDlgItem asks for control 1032, which its template lacks", "message 0xf1 does not suit",
        "message 0x9999 does not suit", "has no row numbered 7", "control 1020 is no edit field",
        "names control 1050, which the dialog lacks"})
    EXPECT_TRUE(problem_with(text))
        << text << " in " << ::testing::PrintToString(dialogs.problems());
  EXPECT_EQ(log.events, (std::vector<std::string>{"init", "command 1 0"}))
      << "faulty steps send nothing";
  // Cleared so that the checks on dialog 113 cannot be met by problems left from dialog 101.
  win32::clear_dialog_problems();

  // Controls that a person cannot use take no action.
  dialogs.expect(113)
      .inspect([](const win32::dialog_state& d) { EnableWindow(d.control(1020)->hwnd, FALSE); })
      .select(1020, 0)
      .check(1130, true)  // hidden in the template
      .press(1);
  // The log still holds the events of dialog 101; without this the comparison below would see both
  // runs.
  log.events.clear();
  EXPECT_EQ(run(113), 1);
  EXPECT_TRUE(problem_with("control 1020 is disabled"));
  EXPECT_TRUE(problem_with("control 1130 is hidden"));
  EXPECT_EQ(log.events, (std::vector<std::string>{"init", "command 1 0"}));
  win32::clear_dialog_problems();
}

TEST_F(Win32Dialogs, MessageBoxesAreRecordedAndTheCursorKeepsItsCount) {
  dialogs.expect(100)
      .inspect([](const win32::dialog_state& d) {
        // The message box needs no scripted answer: the shim notes it, together with the template
        // id of its owner, and returns IDOK at once.
        EXPECT_EQ(MessageBoxA(d.hwnd, "No stamps used on this edge.", "Road edge",
                              MB_OK | MB_ICONINFORMATION),
                  IDOK);
      })
      .press(2);
  run(100);
  ASSERT_EQ(dialogs.message_boxes().size(), 1u);
  EXPECT_EQ(dialogs.message_boxes()[0].caption, "Road edge");
  EXPECT_EQ(dialogs.message_boxes()[0].text, "No stamps used on this edge.");
  EXPECT_EQ(dialogs.message_boxes()[0].dialog, 100);
  EXPECT_EQ(dialogs.message_boxes()[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(dialogs.cursor_count(), 0);
  // ShowCursor returns the count after the change: from 0, two hides give -1 and -2, and one show
  // brings it back to -1.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(dialogs.cursor_count(), -1);
}

// Parses the written form of an answer without opening a dialog, so it needs no fixture. The
// "dialogs." prefix, spaces between the steps and the closing semicolon are all accepted.
TEST(Win32DialogAnswers, TheWordsOfTheTestKitReadAsItsSteps) {
  win32::dialog_answer a;
  std::string error;
  ASSERT_TRUE(win32::parse_dialog_answer(
      "dialogs.expect(100).select(1020, 3).check(1130, true).set_text(1000, \"2\\\"5\")"
      " .scroll(1110, 5, 400).select_value(1021,-1).press(1);",
      a, error))
      << error;
  EXPECT_EQ(a.template_id, 100);
  // The expect call supplies the template id and is not counted as a step, which leaves six.
  ASSERT_EQ(a.steps.size(), 6u);
  EXPECT_EQ(a.steps[0].kind, win32::dialog_step::select);
  EXPECT_EQ(a.steps[0].control, 1020);
  EXPECT_EQ(a.steps[0].value, 3);
  // A check step stores true as 1. A scroll step keeps its scroll code in value and the thumb in
  // position, here 5 and 400.
  EXPECT_EQ(a.steps[1].value, 1);
  EXPECT_EQ(a.steps[2].text, "2\"5");
  EXPECT_EQ(a.steps[3].value, 5);
  EXPECT_EQ(a.steps[3].position, 400);
  EXPECT_EQ(a.steps[4].value, -1);
  EXPECT_EQ(a.steps[5].kind, win32::dialog_step::press);

  struct bad {
    const char* line;
    const char* error;
  };
  // Each line breaks one rule, and the message must name it. The last one has a template number
  // too large for an int, and it is reported like a missing expect.
  const bad lines[] = {
      {"press(1)", "begins with expect"},
      {"expect(100).presss(1)", "unknown step \"presss\""},
      {"expect(100).press(1", "expected )"},
      {"expect(100).check(1130, maybe)", "true or false"},
      {"expect(100).set_text(1000, 250)", "a quoted text"},
      {"expect(100).set_text(1000, \"250)", "a quoted text"},
      {"expect(100) press(1)", "expected .<step>"},
      {"expect(99999999999)", "begins with expect"},
  };
  for (const bad& b : lines) {
    EXPECT_FALSE(win32::parse_dialog_answer(b.line, a, error)) << b.line;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.line << ": " << error;
  }
}

}  // namespace
