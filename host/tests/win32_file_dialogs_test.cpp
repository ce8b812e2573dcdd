// The shim's common file dialogs: scripted answers fill the caller's buffers, every call's
// parameters are recorded, and what cannot be answered is cancelled and recorded, never hung.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/testkit/file_dialogs.h"
#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace {

constexpr char filter[] = "Maps (*.mbd)\0*.mbd\0All (*.*)\0*.*\0";

class Win32FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override { win32::dialogs_reset(); }
  void TearDown() override { win32::dialogs_reset(); }
  BOOL run(bool open, DWORD file_room = sizeof file, DWORD title_room = sizeof title) {
    std::memset(file, 0, sizeof file);
    std::memset(title, 0, sizeof title);
    OPENFILENAMEA p{};
    p.lStructSize = sizeof p;
    p.lpstrFilter = filter;
    p.lpstrFile = file;
    p.nMaxFile = file_room;
    p.lpstrFileTitle = title;
    p.nMaxFileTitle = title_room;
    p.lpstrInitialDir = initial_dir;
    p.lpstrDefExt = "mbd";
    p.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const BOOL result = open ? GetOpenFileNameA(&p) : GetSaveFileNameA(&p);
    offset = p.nFileOffset;
    extension = p.nFileExtension;
    return result;
  }
  const char* initial_dir = "\\home\\maps\\";
  char file[512] = {};
  char title[32] = {};
  WORD offset = 0, extension = 0;
};

TEST_F(Win32FileDialogs, AnAnswerFillsTheBuffersAndTheCallIsRecorded) {
  host::file_dialog.answer("a.b.mbd");
  ASSERT_TRUE(run(true));
  EXPECT_STREQ(file, "\\home\\maps\\a.b.mbd");
  EXPECT_STREQ(title, "a.b.mbd");
  EXPECT_EQ(offset, 11);
  EXPECT_EQ(extension, 15);
  // A name typed without an extension gets the default one, as the system's dialog gives it.
  host::file_dialog.answer_in("D:\\other\\", "x");
  ASSERT_TRUE(run(false));
  EXPECT_STREQ(file, "D:\\other\\x.mbd");
  EXPECT_STREQ(title, "x.mbd");
  EXPECT_EQ(extension, 11);
  ASSERT_EQ(host::file_dialog.records().size(), 2u);
  const win32::file_dialog_record& r = host::file_dialog.records()[0];
  EXPECT_TRUE(r.open);
  EXPECT_FALSE(host::file_dialog.records()[1].open);
  EXPECT_EQ(r.filter, (std::vector<std::string>{"Maps (*.mbd)", "*.mbd", "All (*.*)", "*.*"}));
  EXPECT_EQ(r.flags, OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
  EXPECT_EQ(r.initial_folder, "\\home\\maps\\");
  EXPECT_EQ(r.default_extension, "mbd");
  EXPECT_EQ(r.file_room, sizeof file);
  EXPECT_TRUE(r.chosen);
  EXPECT_TRUE(win32::dialog_problems().empty());
}

TEST_F(Win32FileDialogs, WhatCannotBeAnsweredIsCancelled) {
  struct case_t {
    const char* name;
    bool open;
    const char* script;  // a line of --dialogs, or null for none
    DWORD title_room;
    bool problem;
  };
  const case_t cases[] = {
      {"cancelled", true, "file cancel", 32, false},
      {"unscripted", true, nullptr, 32, true},
      {"a save answer for an open dialog", true, "file save x.mbd", 32, true},
      {"an open answer for a save dialog", false, "file open x.mbd", 32, true},
      {"a title buffer too small", true, "file open a_rather_long_name.mbd", 8, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    win32::dialogs_reset();
    if (c.script) {
      win32::file_dialog_answer a;
      std::string error;
      ASSERT_TRUE(win32::parse_file_dialog_answer(c.script, a, error)) << error;
      win32::expect_file_dialog(a);
    }
    EXPECT_FALSE(run(c.open, sizeof file, c.title_room));
    EXPECT_EQ(win32::dialog_problems().empty(), !c.problem);
    EXPECT_EQ(host::file_dialog.pending(), 0u);
    ASSERT_EQ(host::file_dialog.records().size(), 1u);
    EXPECT_FALSE(host::file_dialog.records()[0].chosen);
  }
}

// Without a scripted answer the person at the screen answers through a dialog of the file
// dialog's own template: the folder's files of the filter's kind listed, a row chosen or a name
// typed, OK or Cancel. The person here is a list of steps.
class Win32FileDialogPerson : public Win32FileDialogs {
 protected:
  void SetUp() override {
    Win32FileDialogs::SetUp();
    folder =
        std::filesystem::temp_directory_path() / ("vk_file_dialog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"b.mbd", "A.MBD", "notes.txt"}) std::ofstream(folder / name) << "x";
    std::filesystem::create_directories(folder / "sub.mbd");
    dos_folder = folder.string() + "/";
    for (char& c : dos_folder)
      if (c == '/') c = '\\';
    win32::set_dialog_person([this](const win32::dialog_template& t, const win32::dialog_state& s,
                                    win32::dialog_step& step) {
      seen_template = t.id;
      if (const win32::control_state* list = s.control(1120)) shown = list->entry_texts();
      if (const win32::control_state* name = s.control(1152)) typed = name->text;
      if (steps.empty()) return false;  // the person left
      step = steps.front();
      steps.erase(steps.begin());
      return true;
    });
  }
  void TearDown() override {
    win32::set_dialog_person(nullptr);
    std::filesystem::remove_all(folder);
    Win32FileDialogs::TearDown();
  }
  BOOL run_in_folder(bool open) {
    initial_dir = dos_folder.c_str();
    return run(open);
  }
  static win32::dialog_step step(win32::dialog_step::kind_t kind, int control, int value = 0,
                                 const char* text = "") {
    win32::dialog_step s;
    s.kind = kind;
    s.control = control;
    s.value = value;
    s.text = text;
    return s;
  }
  std::filesystem::path folder;
  std::string dos_folder;
  std::vector<win32::dialog_step> steps;
  int seen_template = 0;
  std::vector<std::string> shown;
  std::string typed;
};

TEST_F(Win32FileDialogPerson, ARowChosenOrANameTypedIsTheFileAndCancelIsNone) {
  using k = win32::dialog_step;
  // Open: the files of the filter's kind in name order; a row opened twice is chosen.
  steps = {step(k::double_click, 1120, 1)};
  ASSERT_TRUE(run_in_folder(true));
  EXPECT_EQ(seen_template, file_open_template);
  EXPECT_EQ(shown, (std::vector<std::string>{"A.MBD", "b.mbd"})) << "no text file, no folder";
  EXPECT_EQ(std::string(file), dos_folder + "b.mbd");
  EXPECT_STREQ(title, "b.mbd");

  // Save: a name typed without its extension gets it; OK takes it.
  steps = {step(k::set_text, 1152, 0, "my road"), step(k::press, IDOK)};
  ASSERT_TRUE(run_in_folder(false));
  EXPECT_EQ(seen_template, file_save_template);
  EXPECT_STREQ(title, "my road.mbd");
  // A row chosen puts its name into the field; an empty name or one with a folder keeps the
  // dialog open.
  steps = {step(k::select, 1120, 0), step(k::set_text, 1152, 0, "../up"),
           step(k::press, IDOK),     step(k::set_text, 1152, 0, "  "),
           step(k::press, IDOK),     step(k::press, IDCANCEL)};
  EXPECT_FALSE(run_in_folder(false));
  EXPECT_EQ(typed, "  ");
  EXPECT_TRUE(win32::dialog_problems().empty());
  // Nobody there to answer: cancelled, and recorded as a dialog problem.
  steps = {};
  EXPECT_FALSE(run_in_folder(true));
  ASSERT_EQ(win32::dialog_problems().size(), 1u);
  EXPECT_NE(win32::dialog_problems()[0].find("nobody to answer"), std::string::npos);
  win32::clear_dialog_problems();
  const auto& records = host::file_dialog.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[0].chosen && records[1].chosen);
  EXPECT_FALSE(records[2].chosen || records[3].chosen);
  // A scripted answer goes first: the person is not asked.
  seen_template = 0;
  host::file_dialog.answer("scripted.mbd");
  ASSERT_TRUE(run_in_folder(true));
  EXPECT_EQ(seen_template, 0);
}

TEST_F(Win32FileDialogPerson, AFolderListerGivesWhatTheProgramSeesThere) {
  win32::set_folder_lister([this](const std::string& asked, std::vector<std::string>& names) {
    if (asked != folder.string()) return false;
    names = {"from the data tree.mbd", "b.mbd", "readme.txt"};
    return true;
  });
  steps = {step(win32::dialog_step::press, IDCANCEL)};
  EXPECT_FALSE(run_in_folder(true));
  EXPECT_EQ(shown, (std::vector<std::string>{"b.mbd", "from the data tree.mbd"}));
  win32::set_folder_lister(nullptr);
}

TEST(Win32FileDialogAnswers, ScriptLinesReadAsAnswers) {
  struct good_t {
    const char* line;
    win32::file_dialog_answer::kind_t kind;
    bool cancel;
    const char* name;
    const char* folder;
  };
  const good_t good[] = {
      {"file open tavenor.mbd", win32::file_dialog_answer::open, false, "tavenor.mbd", ""},
      {"  file save \"my map.mbd\" \"C:\\\\maps\"", win32::file_dialog_answer::save, false,
       "my map.mbd", "C:\\maps"},
      {"file cancel", win32::file_dialog_answer::any, true, "", ""},
  };
  for (const good_t& g : good) {
    win32::file_dialog_answer a;
    std::string error;
    ASSERT_TRUE(win32::parse_file_dialog_answer(g.line, a, error)) << g.line << ": " << error;
    EXPECT_EQ(a.kind, g.kind) << g.line;
    EXPECT_EQ(a.cancel, g.cancel) << g.line;
    EXPECT_EQ(a.name, g.name) << g.line;
    EXPECT_EQ(a.folder, g.folder) << g.line;
  }
  const char* bad[] = {
      "file",         "file sav x.mbd", "file open", "file open a b c", "file open a \"b",
      "files open a", "file cancel now"};
  for (const char* line : bad) {
    win32::file_dialog_answer a;
    std::string error;
    EXPECT_FALSE(win32::parse_file_dialog_answer(line, a, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
