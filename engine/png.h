// PNG compression of the shared library, over libpng.
#pragma once
#include <cstdint>

// What png_compress writes: the image size and its pixel format. Unused words stay zero.
struct png_conv_struct_t {
  int32_t width;
  int32_t height;
  int32_t format;  // 1: RGBA, four channels
  int32_t depth;   // bits a channel: 8
  int32_t reserved[4];
};
static_assert(sizeof(png_conv_struct_t) == 32, "png_conv_struct_t is eight 32-bit words");

// The writer png_compress hands the encoded bytes to, in order: vfs_write's form (file handle,
// bytes, count). Answers the number of bytes written; anything else is a failure.
using png_write_fn = int (*)(int file, const void* data, int size);

// Encodes width x height pixels (rows top to bottom) as a PNG and writes it through write. Answers
// the number of bytes written (>= 0), or -1 with a log line when the record is unsupported
// (format other than 1, depth other than 8, a size of 0 or above 16384), pixels or write are null,
// a write fails, or PNG support is not built in.
int png_compress(const png_conv_struct_t* conv, png_write_fn write, int file, const void* pixels);
