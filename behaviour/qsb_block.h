// The growable memory block of the behaviour layers' loading objects (layer, info, layer
// instance, transitions builder). Requests are handed out back to back without alignment; when
// one does not fit, the capacity grows by the request rounded down to a multiple of 64, plus 64.
// Parts of the block are addressed by offsets, so nothing needs shifting when it moves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// A pointer into a block moved by `distance` bytes with the block; null stays null. The
// relocation passes of every written block use it.
template <typename T>
T* qsb_moved(T* pointer, ptrdiff_t distance) {
  return pointer ? reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(pointer) + distance) : nullptr;
}

// A number kept as the value of a pointer table (vptrhash_t), and back.
inline void* qsb_as_value(uintptr_t n) { return reinterpret_cast<void*>(n); }
inline uintptr_t qsb_of_value(const void* value) { return reinterpret_cast<uintptr_t>(value); }

class qsb_block_t {
 public:
  static constexpr uint32_t none = 0xFFFFFFFFu;

  qsb_block_t() = default;
  ~qsb_block_t();
  qsb_block_t(const qsb_block_t&) = delete;
  qsb_block_t& operator=(const qsb_block_t&) = delete;

  // Offset of `n` new bytes at the end, or `none` (with a log line) when memory runs out.
  uint32_t take(uint32_t n);
  // Copies a text with its terminating zero into the block; its offset or `none`.
  uint32_t take_text(const char* text);

  uint8_t* at(uint32_t offset) { return data_ + offset; }
  const uint8_t* at(uint32_t offset) const { return data_ + offset; }
  const char* text(uint32_t offset) const {
    return offset == none ? nullptr : reinterpret_cast<const char*>(data_ + offset);
  }
  uint32_t used() const { return used_; }
  uint32_t capacity() const { return capacity_; }

  // Unaligned 32-bit words inside the block.
  int32_t get32(uint32_t offset) const {
    int32_t v;
    std::memcpy(&v, data_ + offset, 4);
    return v;
  }
  void set32(uint32_t offset, int32_t v) { std::memcpy(data_ + offset, &v, 4); }

 private:
  uint8_t* data_ = nullptr;
  uint32_t used_ = 0;
  uint32_t capacity_ = 0;
};
