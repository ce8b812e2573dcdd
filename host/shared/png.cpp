// PNG compression over libpng. The encoded bytes go to the caller's writer as libpng produces
// them; a short write ends the encoding with a failure.
#include "engine/png.h"

#include <cstdio>

#include "host/engine/host.h"
#include "host/shared/png_file.h"

#ifdef HOST_HAVE_PNG
#include <png.h>

#include <csetjmp>

namespace {

// Both entry points refuse larger sides before encoding, so a picture is at most 16384 x 16384 x 4
// bytes, which is 1 GiB.
constexpr int32_t max_side = 16384;

// One record serves as libpng's write pointer and its error pointer, so the callbacks share it. It
// lives in the entry point's frame and so outlasts the jump back into encode. Both callers fill it
// by position, so the field order matters.
struct sink_t {
  png_write_fn write;
  int file;
  long long written;
  bool failed;
  std::FILE* stream = nullptr;   // writes go here instead when set (png_write_file)
  std::string* error = nullptr;  // the error text goes here instead of the log when set
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<sink_t*>(png_get_io_ptr(png));
  if (sink->stream) {
    if (std::fwrite(data, 1, length, sink->stream) != length) {
      sink->failed = true;
      // Does not return: control passes through on_error to the setjmp in encode.
      png_error(png, "write failed");
    }
    sink->written += static_cast<long long>(length);
    return;
  }
  while (length > 0 && !sink->failed) {
    // The writer takes an int count, so big blocks are split: 0x50000000 bytes go out as
    // 0x40000000, then 0x10000000.
    int chunk = length > 0x40000000 ? 0x40000000 : static_cast<int>(length);
    int n = sink->write(sink->file, data, chunk);
    if (n != chunk) {
      sink->failed = true;
      png_error(png, "write failed");
    }
    sink->written += n;
    data += chunk;
    length -= static_cast<png_size_t>(chunk);
  }
}

void flush_bytes(png_structp) {}

// Must not return, because libpng cannot continue after an error; the text is stored or logged
// before the jump.
void on_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<sink_t*>(png_get_error_ptr(png));
  if (sink && sink->error)
    *sink->error = text ? text : "libpng error";
  else
    host::log(host::channel::error, "png_compress: %s", text ? text : "libpng error");
  png_longjmp(png, 1);
}

// A warning lets the encoding go on, so it is dropped when the caller collects an error text.
void on_warning(png_structp png, png_const_charp text) {
  auto* sink = static_cast<sink_t*>(png_get_error_ptr(png));
  if (!sink || !sink->error)
    host::log(host::channel::warning, "png_compress: %s", text ? text : "libpng warning");
}

// Plain C control flow only between setjmp and the end: libpng leaves through longjmp. `fast`
// trades size for time: zlib's fastest level and one filter for every row instead of the best of
// five.
int encode(const png_conv_struct_t* conv, sink_t* sink, const unsigned char* pixels,
           bool fast = false) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  // Set only once both structs exist, so this branch can free the pair. Neither pointer changes
  // afterwards, which keeps their values valid after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(png, sink, write_bytes, flush_bytes);
  if (fast) {
    png_set_compression_level(png, 1);  // zlib's fastest
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  auto width = static_cast<png_uint_32>(conv->width);
  auto height = static_cast<png_uint_32>(conv->height);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding: at width 256, row 2 starts at byte 2048.
  for (png_uint_32 row = 0; row < height; ++row)
    png_write_row(png, pixels + static_cast<size_t>(row) * width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

int png_compress(const png_conv_struct_t* conv, png_write_fn write, int file, const void* pixels) {
  if (!conv || !write || !pixels) {
    host::log(host::channel::error, "png_compress: missing record, writer or pixels");
    return -1;
  }
  // Checked here because encode casts the sides to unsigned and assumes four 8-bit channels.
  if (conv->format != 1 || conv->depth != 8 || conv->width <= 0 || conv->height <= 0 ||
      conv->width > max_side || conv->height > max_side) {
    host::log(host::channel::error, "png_compress: unsupported image %dx%d format %d depth %d",
              conv->width, conv->height, conv->format, conv->depth);
    return -1;
  }
  sink_t sink{write, file, 0, false, nullptr, nullptr};
  if (encode(conv, &sink, static_cast<const unsigned char*>(pixels)) < 0 || sink.failed) return -1;
  // The count is capped to fit the int result: 3000000000 bytes are reported as 2147483647.
  return sink.written > 0x7fffffff ? 0x7fffffff : static_cast<int>(sink.written);
}

namespace host {

bool png_write_file(const std::string& path, int width, int height, const uint8_t* rgba,
                    std::string& error) {
  // Refused before fopen, which would empty a file already at the path.
  if (!rgba || width <= 0 || height <= 0 || width > max_side || height > max_side) {
    error = "no picture of " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot be opened";
    return false;
  }
  // The writer may be null because write_bytes takes the stream branch whenever stream is set.
  sink_t sink{nullptr, -1, 0, false, file, &error};
  const png_conv_struct_t conv{width, height, 1, 8, {}};
  const bool good = encode(&conv, &sink, rgba, true) == 0 && !sink.failed;
  // Closed after a failed encoding too. Its result counts because buffered bytes may reach the
  // disk only now, so a full disk can first show here.
  const bool closed = std::fclose(file) == 0;
  if (good && !closed) error = "cannot be written";
  // Covers failures that never passed through on_error, such as a struct that could not be
  // created; a text from libpng is kept.
  if (!good && error.empty()) error = "cannot be written";
  if (!good || !closed) std::remove(path.c_str());
  return good && closed;
}

}  // namespace host

#else

namespace host {
bool png_write_file(const std::string&, int, int, const uint8_t*, std::string& error) {
  error = "built without PNG support";
  return false;
}
}  // namespace host

int png_compress(const png_conv_struct_t*, png_write_fn, int, const void*) {
  host::log(host::channel::error, "png_compress: built without PNG support");
  return -1;
}

#endif
