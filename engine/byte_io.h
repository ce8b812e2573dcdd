// The little-endian writer and the checked reader of every stored file format (saves, maps, the
// editor's files, the economy's section, sound files). Header only, so the host may use it too.
//
// byte_writer_t appends words to a byte vector, its own or one it is given. byte_reader_t is a
// cursor over bytes it does not own; every read checks the bytes left, and a short read reports
// one way: the reader fails for good (failed() stays true, nothing more is read), a read that
// returns its value returns 0, a read into a field leaves the field as it was, and the cursor
// never moves past the end. A caller may read a whole record and test failed() once.
//
// Both offer the field-visitor form (i32, u32, f32, zero taking the field) so that one visitor
// function over a record's fields both reads and writes it (road/map_records.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class byte_writer_t {
 public:
  // Writes into its own vector, `bytes`.
  byte_writer_t() : out_(&bytes) {}
  // Appends to `out`, which must outlive the writer.
  explicit byte_writer_t(std::vector<uint8_t>& out) : out_(&out) {}
  byte_writer_t(const byte_writer_t&) = delete;
  byte_writer_t& operator=(const byte_writer_t&) = delete;

  // The writer's own bytes (empty when it appends to a given vector).
  std::vector<uint8_t> bytes;

  std::vector<uint8_t>& out() { return *out_; }
  size_t size() const { return out_->size(); }

  void u8(uint32_t v) { out_->push_back(static_cast<uint8_t>(v)); }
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
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
  }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  void zero(size_t n) { out_->insert(out_->end(), n, uint8_t{0}); }
  void raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), p, p + n);
  }
  // A fixed text field: the text up to its zero byte, zeros after it (no memory contents leak).
  void text(const char* s, size_t size) {
    const size_t n = strnlen(s, size);
    raw(s, n);
    zero(size - n);
  }

 private:
  std::vector<uint8_t>* out_;
};

class byte_reader_t {
 public:
  byte_reader_t(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), left_(data ? size : 0) {}

  bool failed() const { return failed_; }
  // The bytes left to read (none once the reader failed).
  size_t left() const { return failed_ ? 0 : left_; }
  // The bytes read so far.
  size_t used() const { return used_; }
  // Whether count records of a size fit in what is left with `after` bytes to spare (false also
  // for a negative count).
  bool fits(int64_t count, size_t size, size_t after = 0) const {
    if (failed_ || count < 0) return false;
    if (size && static_cast<uint64_t>(count) > left_ / size) return false;
    const auto need = static_cast<uint64_t>(count) * size;
    return left_ - need >= after;
  }

  uint32_t u8() { return take(1) ? p_[0] : 0; }
  uint32_t u16() { return take(2) ? uint32_t{p_[0]} | uint32_t{p_[1]} << 8 : 0; }
  uint32_t u32() {
    return take(4) ? uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 |
                         uint32_t{p_[3]} << 24
                   : 0;
  }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  double f64() {
    if (!fits(1, 8)) {
      failed_ = true;
      return 0.0;
    }
    const uint64_t low = u32();
    const uint64_t bits = low | uint64_t{u32()} << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Skips n bytes; false (and failed) where fewer are left.
  bool skip(size_t n) { return take(n); }
  // Copies n bytes out; false (and failed, `out` untouched) where fewer are left.
  bool raw(void* out, size_t n) {
    if (!take(n)) return false;
    if (n) std::memcpy(out, p_, n);
    return true;
  }
  // A fixed text field; the last byte becomes the terminator.
  void text(char* out, size_t size) {
    if (!size) return;
    raw(out, size);
    out[size - 1] = 0;
  }

  // The field-visitor form: the field takes the value read, or keeps its own on a short read.
  bool i32(int32_t& v) { return into(v, i32()); }
  bool u32(uint32_t& v) { return into(v, u32()); }
  bool f32(float& v) { return into(v, f32()); }
  bool zero(int n) { return n >= 0 && skip(static_cast<size_t>(n)); }

 private:
  template <class T>
  bool into(T& field, T value) {
    if (failed_) return false;
    field = value;
    return true;
  }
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
