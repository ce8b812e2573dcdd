// The shim's common file dialogs: scripted answers fill the caller's buffers, every call's
// parameters are recorded, and what cannot be answered is cancelled and recorded, never hung.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    p.lpstrInitialDir = "\\home\\maps\\";
    p.lpstrDefExt = "mbd";
    p.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const BOOL result = open ? GetOpenFileNameA(&p) : GetSaveFileNameA(&p);
    offset = p.nFileOffset;
    extension = p.nFileExtension;
    return result;
  }
  char file[64] = {};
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
  host::file_dialog.answer_in("D:\\other\\", "x");
  ASSERT_TRUE(run(false));
  EXPECT_STREQ(file, "D:\\other\\x");
  EXPECT_EQ(extension, 0) << "no extension";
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
  const char* bad[] = {"file", "file sav x.mbd", "file open", "file open a b c",
                       "file open a \"b", "files open a", "file cancel now"};
  for (const char* line : bad) {
    win32::file_dialog_answer a;
    std::string error;
    EXPECT_FALSE(win32::parse_file_dialog_answer(line, a, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
