// The Win32 clipboard of the shim: one opener at a time, data owned by the clipboard once set,
// global memory by handle, and the test's view of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/win32/win32.h"

namespace {

// Resetting on both sides keeps the open state and the data of one test out of the next. The last
// clipboard_fail_open(true) is not undone by the test that sets it.
struct clipboard : ::testing::Test {
  void SetUp() override { win32::clipboard_reset(); }
  void TearDown() override { win32::clipboard_reset(); }
};

// The count includes the terminator, so "hello" takes 6 bytes. The block stays the caller's until
// SetClipboardData accepts it.
HGLOBAL text_block(const char* text) {
  const size_t n = std::strlen(text) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n);
  if (void* bytes = GlobalLock(block)) {
    std::memcpy(bytes, text, n);
    GlobalUnlock(block);
  }
  return block;
}

TEST_F(clipboard, set_and_get_need_it_open_and_it_opens_once) {
  HGLOBAL block = text_block("hello");
  ASSERT_NE(block, nullptr);
  // A refused call must leave the block with the caller, because the same block is offered again
  // below once the clipboard is open.
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr) << "closed";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr)) << "already open";
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  // GlobalFree reports failure by returning the handle and success by returning null.
  EXPECT_EQ(GlobalFree(block), block) << "the clipboard's block is not the caller's to free";
  HANDLE got = GetClipboardData(CF_TEXT);
  ASSERT_EQ(got, block);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "hello");
  GlobalUnlock(got);
  EXPECT_EQ(GetClipboardData(7), nullptr) << "no data of another format";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "closed again";
  std::string text;
  ASSERT_TRUE(win32::clipboard_text(text));
  EXPECT_EQ(text, "hello");
}

TEST_F(clipboard, emptying_frees_the_data_and_a_refused_open_changes_nothing) {
  win32::clipboard_set_text("old");
  // Counted while the block behind "old" is still held, so emptying has to lower it by exactly
  // one.
  const int blocks = win32::global_blocks();
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(win32::global_blocks(), blocks - 1);
  CloseClipboard();
  std::string text;
  EXPECT_FALSE(win32::clipboard_text(text));
  win32::clipboard_set_text("kept");
  win32::clipboard_fail_open(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  // Nobody holds the clipboard after the refused open, so emptying is refused too and "kept"
  // survives.
  EXPECT_FALSE(EmptyClipboard());
  ASSERT_TRUE(win32::clipboard_text(text));
  EXPECT_EQ(text, "kept");
}

TEST_F(clipboard, global_memory_refuses_unknown_handles_and_flags) {
  EXPECT_EQ(GlobalAlloc(0x40, 8), nullptr) << "only moveable blocks";
  int not_a_block = 0;
  EXPECT_EQ(GlobalLock(&not_a_block), nullptr);
  EXPECT_FALSE(GlobalUnlock(&not_a_block));
  EXPECT_EQ(GlobalFree(&not_a_block), &not_a_block);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalFree(block), nullptr);
  // The null returned above meant success, so the handle must now be refused like an unknown one.
  EXPECT_EQ(GlobalLock(block), nullptr) << "freed";
}

}  // namespace
