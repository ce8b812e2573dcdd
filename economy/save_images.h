// The little-endian writer and the bounded reader of the economy's save section, and the sizes
// of its record images. Private to economy/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr size_t image_company = 144;
constexpr size_t image_driver = 168;
constexpr size_t image_city = 108;
constexpr size_t image_cargo = 92;
constexpr size_t image_trader = 376;
constexpr size_t image_dealer = 36;
constexpr size_t image_truck = 2104;
constexpr size_t image_job = 20;
// Items 21 to 27: truck pose, trailer flag, trailer pose and damage, fuel.
constexpr size_t image_pose_items = 12 + 16 + 4 + 12 + 16 + 4 + 4;
constexpr size_t image_truck_block = 248;

class byte_writer_t {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  void zero(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // A fixed text field: the text up to its zero byte, zeros after it (no memory contents leak).
  void text(const char* s, size_t size) {
    const size_t n = strnlen(s, size);
    bytes.insert(bytes.end(), s, s + n);
    zero(size - n);
  }
};

class byte_reader_t {
 public:
  byte_reader_t(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  bool failed() const { return failed_; }
  size_t left() const { return failed_ ? 0 : left_; }
  size_t used() const { return used_; }
  // Whether count records of a size fit in what is left (false also for a negative count).
  bool fits(int32_t count, size_t size, size_t after = 0) const {
    if (failed_ || count < 0) return false;
    const auto need = static_cast<uint64_t>(count) * size;
    return need <= left_ && left_ - need >= after;
  }

  uint32_t u8() { return take(1) ? p_[0] : 0; }
  uint32_t u16() { return take(2) ? uint32_t{p_[0]} | uint32_t{p_[1]} << 8 : 0; }
  uint32_t u32() {
    return take(4) ? uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 |
                         uint32_t{p_[3]} << 24
                   : 0;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double f64() {
    const uint64_t low = u32();
    const uint64_t bits = low | uint64_t{u32()} << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  void skip(size_t n) { take(n); }
  // A fixed text field; the last byte becomes the terminator.
  void text(char* out, size_t size) {
    if (take(size)) std::memcpy(out, p_, size);
    out[size - 1] = 0;
  }

 private:
  bool take(size_t n) {
    if (failed_ || n > left_) {
      failed_ = true;
      return false;
    }
    p_ = data_;
    data_ += n;
    left_ -= n;
    used_ += n;
    return true;
  }
  const uint8_t* data_;
  const uint8_t* p_ = nullptr;
  size_t left_;
  size_t used_ = 0;
  bool failed_ = false;
};
