// The engine's message reader: a little-endian cursor over a buffer it does not own. Every read
// checks the bytes left: a read past the end takes nothing, leaves the output cleared, marks the
// reader as failed and keeps the position, so a caller may read a whole record and test once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class mbio_t {
 public:
  mbio_t() = default;
  mbio_t(const void* data, size_t size) { open(data, size); }

  void open(const void* data, size_t size) {
    data_ = static_cast<const uint8_t*>(data);
    size_ = data ? size : 0;
    pos_ = 0;
    failed_ = false;
  }

  bool read(void* out, size_t n) {
    if (n > size_ - pos_) {
      if (out && n) std::memset(out, 0, n);
      failed_ = true;
      return false;
    }
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool read_u8(uint8_t& v) { return read_le(v); }
  bool read_u16(uint16_t& v) { return read_le(v); }
  bool read_u32(uint32_t& v) { return read_le(v); }
  bool read_i32(int32_t& v) {
    uint32_t u = 0;
    const bool ok = read_le(u);
    v = static_cast<int32_t>(u);
    return ok;
  }
  bool read_float(float& v) {
    uint32_t u = 0;
    const bool ok = read_le(u);
    std::memcpy(&v, &u, sizeof v);
    return ok;
  }
  bool skip(size_t n) {
    if (n > size_ - pos_) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  // Gives up the rest of the buffer: nothing more can be read.
  void skip_rest() { pos_ = size_; }

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  size_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  template <typename T>
  bool read_le(T& v) {
    uint8_t bytes[sizeof(T)];
    if (!read(bytes, sizeof bytes)) {
      v = 0;
      return false;
    }
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<T>(value | static_cast<T>(bytes[i]) << (8 * i));
    v = value;
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};
