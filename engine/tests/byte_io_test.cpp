// The byte writer and the checked reader every stored format goes through: words in
// little-endian order, and a short read that fails one way (zeros, fields kept, no read past the
// end, failed for good).
#include "engine/byte_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

TEST(byte_io, words_written_read_back_in_little_endian_order) {
  byte_writer_t w;
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0x89ABCDEFu);
  w.i32(-2);
  w.f32(-1.5f);
  w.f64(1.0 / 3.0);
  w.text("dock", 8);
  w.zero(3);
  const std::vector<uint8_t> head = {0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB,
                                     0x89, 0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(w.bytes.size(), 1u + 2 + 4 + 4 + 4 + 8 + 8 + 3);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), w.bytes.begin()));
  // The text field holds no bytes past its text.
  const uint8_t text[8] = {'d', 'o', 'c', 'k', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(w.bytes.data() + 23, text, sizeof text), 0);

  byte_reader_t r(w.bytes.data(), w.bytes.size());
  EXPECT_EQ(r.u8(), 0xABu);
  EXPECT_EQ(r.u16(), 0x1234u);
  EXPECT_EQ(r.u32(), 0x89ABCDEFu);
  EXPECT_EQ(r.i32(), -2);
  EXPECT_EQ(r.f32(), -1.5f);
  EXPECT_EQ(r.f64(), 1.0 / 3.0);
  char name[8];
  r.text(name, sizeof name);
  EXPECT_STREQ(name, "dock");
  EXPECT_TRUE(r.skip(3));
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.left(), 0u);
  EXPECT_EQ(r.used(), w.bytes.size());
}

TEST(byte_io, a_writer_given_a_vector_appends_to_it) {
  std::vector<uint8_t> out = {7};
  byte_writer_t w{out};
  w.i32(1);
  w.raw("ab", 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 1, 0, 0, 0, 'a', 'b'}));
  EXPECT_TRUE(w.bytes.empty());
}

// Each read one byte short of what it needs, over a buffer of exactly that size on the heap (so
// that a read past the end is caught by the address sanitizer).
TEST(byte_io, a_short_read_gives_zeros_moves_nothing_and_fails_for_good) {
  struct read_case_t {
    const char* what;
    size_t needs;
    std::function<bool(byte_reader_t&)> read_gives_zero;
  };
  const read_case_t cases[] = {
      {"u8", 1, [](byte_reader_t& r) { return r.u8() == 0; }},
      {"u16", 2, [](byte_reader_t& r) { return r.u16() == 0; }},
      {"u32", 4, [](byte_reader_t& r) { return r.u32() == 0; }},
      {"i32", 4, [](byte_reader_t& r) { return r.i32() == 0; }},
      {"f32", 4, [](byte_reader_t& r) { return r.f32() == 0.0f; }},
      {"f64", 8, [](byte_reader_t& r) { return r.f64() == 0.0; }},
      {"skip", 5, [](byte_reader_t& r) { return !r.skip(5); }},
      {"raw", 6,
       [](byte_reader_t& r) {
         char out[6] = {'k', 'e', 'p', 't', '!', 0};
         return !r.raw(out, sizeof out) && std::strcmp(out, "kept!") == 0;
       }},
      {"text", 9,
       [](byte_reader_t& r) {
         char out[9] = {'k', 'e', 'p', 't', 0};
         r.text(out, sizeof out);
         return std::strcmp(out, "kept") == 0;
       }},
  };
  for (const read_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t size = c.needs - 1;
    auto bytes = std::make_unique<uint8_t[]>(size ? size : 1);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0xFF;
    byte_reader_t r(bytes.get(), size);
    EXPECT_TRUE(c.read_gives_zero(r));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.used(), 0u);
    EXPECT_EQ(r.left(), 0u);
    // A later read that would fit fails too: one test at a record's end tells about all of it.
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_TRUE(r.failed());
  }
}

TEST(byte_io, a_field_read_short_keeps_the_field_it_would_replace) {
  const uint8_t bytes[] = {5, 0, 0, 0, 0, 0, 0x80};
  byte_reader_t r(bytes, sizeof bytes);
  int32_t first = -1, second = 42;
  float third = 2.5f;
  uint32_t fourth = 9;
  EXPECT_TRUE(r.i32(first));
  EXPECT_FALSE(r.i32(second));
  EXPECT_FALSE(r.f32(third));
  EXPECT_FALSE(r.u32(fourth));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 42);
  EXPECT_EQ(third, 2.5f);
  EXPECT_EQ(fourth, 9u);
  EXPECT_TRUE(r.failed());
}

TEST(byte_io, fits_refuses_negative_and_overflowing_counts) {
  const uint8_t bytes[16] = {};
  const byte_reader_t r(bytes, sizeof bytes);
  struct fit_case_t {
    int64_t count;
    size_t size, after;
    bool fits;
  };
  // The last: count * size wraps to a small number in 64 bits.
  const fit_case_t cases[] = {
      {4, 4, 0, true},   {3, 4, 4, true},  {3, 4, 5, false},  {5, 4, 0, false},
      {-1, 4, 0, false}, {0, 4, 16, true}, {0, 4, 17, false}, {int64_t{1} << 62, 8, 0, false}};

  for (const fit_case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size << " + " << c.after);
    EXPECT_EQ(r.fits(c.count, c.size, c.after), c.fits);
  }
  EXPECT_FALSE(byte_reader_t(nullptr, 8).fits(1, 1));  // no bytes behind a null pointer
}

}  // namespace
