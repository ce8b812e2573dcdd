// PNG compression: a captured screen written through png_compress decodes with libpng to the
// screen's size and colour; failures are reported as negative results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx.h"
#include "engine/png.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/host.h"

#ifdef HOST_HAVE_PNG
#include <png.h>
#endif

namespace {

// A writer over an in-memory file table: handle 1 appends to `bytes`, handle 2 fails after
// `budget` bytes.
std::vector<unsigned char> bytes;
int budget = 0;
// A write larger than what is left of budget is refused whole and leaves budget unchanged: with 40
// left, a write of 8 leaves 32, and one of 33 then fails. Writes accepted on handle 2 are appended
// to bytes as well.
int test_write(int file, const void* data, int size) {
  if (file == 2) {
    if (size > budget) return -1;
    budget -= size;
  }
  auto* p = static_cast<const unsigned char*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return size;
}

// Gives the format 1, depth 8 record that png_compress accepts; the braces zero every member not
// set here.
png_conv_struct_t conv_for(int width, int height) {
  png_conv_struct_t conv{};
  conv.width = width;
  conv.height = height;
  conv.format = 1;
  conv.depth = 8;
  return conv;
}

struct PngTest : ::testing::Test {
  void SetUp() override {
    bytes.clear();
    host::log_clear();
    host::gfx_reset();
  }
  void TearDown() override { host::gfx_reset(); }
};

#ifdef HOST_HAVE_PNG
TEST_F(PngTest, CapturedScreenDecodesWithTheScreensSizeAndColour) {
  // Static, so the lambda can write it without a capture. It is set again on each run, and -100
  // fails the check below if the callback never ran.
  static int result;
  result = -100;
  host::gfx_set_screen_size(40, 24);
  gfx_swap_clear(-1, 0xff302010);  // red 0x10 lowest
  gfx_screen_capture([](gfx_image_t* image) {
    png_conv_struct_t conv = conv_for(image->width, image->height);
    result = png_compress(&conv, test_write, 1, image->pixels);
  });
  ASSERT_EQ(gfx_try_capture(), 1);
  ASSERT_GE(result, 0);
  EXPECT_EQ(result, static_cast<int>(bytes.size()));

  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
      << image.message;
  EXPECT_EQ(image.width, 40u);
  EXPECT_EQ(image.height, 24u);
  // Must be set before PNG_IMAGE_SIZE, which works from the format: 40 * 24 pixels at 4 bytes give
  // 3840.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 0x10);
    ASSERT_EQ(pixels[i + 1], 0x20);
    ASSERT_EQ(pixels[i + 2], 0x30);
    ASSERT_EQ(pixels[i + 3], 0xff);
  }
}

TEST_F(PngTest, DistinctPixelsSurviveTheRoundTrip) {
  const int w = 7, h = 5;  // odd sizes catch row-stride slips
  std::vector<unsigned char> in(w * h * 4);
  // 37 is odd, so no value repeats within 256 bytes and all 140 here differ; a swapped channel,
  // row or alpha byte shows up.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 37 + 11);
  png_conv_struct_t conv = conv_for(w, h);
  ASSERT_GE(png_compress(&conv, test_write, 1, in.data()), 0);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
  EXPECT_EQ(out, in);
}

TEST_F(PngTest, FailingWriteIsReportedNegative) {
  std::vector<unsigned char> pixels(16 * 16 * 4, 0x80);
  png_conv_struct_t conv = conv_for(16, 16);
  // A PNG starts with an 8-byte signature and a 25-byte header chunk, so the limits fall before
  // the signature, right after it, and 7 bytes past the header.
  for (int allowed : {0, 8, 40}) {
    SCOPED_TRACE(allowed);
    budget = allowed;
    bytes.clear();
    EXPECT_LT(png_compress(&conv, test_write, 2, pixels.data()), 0);
  }
  EXPECT_TRUE(host::log_contains("png_compress: write failed"));
}
#endif

// Outside the HOST_HAVE_PNG guard, so these calls must give -1 in a build without libpng too.
TEST_F(PngTest, UnsupportedRecordsAndMissingArgumentsAreRefused) {
  std::vector<unsigned char> pixels(4 * 4 * 4, 0);
  struct row {
    int width, height, format, depth;
  };
  // Each row spoils one field of a valid 4 by 4 record: format, depth, zero width, negative
  // height, then too great a width.
  const row rows[] = {{4, 4, 2, 8}, {4, 4, 1, 16}, {0, 4, 1, 8}, {4, -1, 1, 8}, {20000, 4, 1, 8}};
  for (const auto& r : rows) {
    png_conv_struct_t conv{r.width, r.height, r.format, r.depth, {}};
    EXPECT_EQ(png_compress(&conv, test_write, 1, pixels.data()), -1);
  }
  png_conv_struct_t conv = conv_for(4, 4);
  EXPECT_EQ(png_compress(nullptr, test_write, 1, pixels.data()), -1);
  EXPECT_EQ(png_compress(&conv, nullptr, 1, pixels.data()), -1);
  EXPECT_EQ(png_compress(&conv, test_write, 1, nullptr), -1);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
