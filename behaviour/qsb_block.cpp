/*
 * Packs variable-sized data into one reallocated buffer: a request moves the used mark forward, so
 * offsets survive a growth while pointers from at() or text() may not.
 */
#include "behaviour/qsb_block.h"

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};
}  // namespace

qsb_block_t::~qsb_block_t() {
  if (data_) eng::mem_sys_free(data_);
}

uint32_t qsb_block_t::take(uint32_t n) {
  if (n > capacity_ - used_) {
    // The part of n that n & ~63u drops is below 64, so the added 64 covers it: 100 bytes on an
    // empty block give 128. The 64-bit sum cannot wrap.
    const uint64_t grown = uint64_t(capacity_) + (n & ~63u) + 64;
    void* moved = grown < none ? eng::mem_sys_realloc(data_, grown) : nullptr;
    if (!moved) {
      logger.error("no memory for %u more bytes of a block of %u", n, used_);
      return none;
    }
    data_ = static_cast<uint8_t*>(moved);
    capacity_ = static_cast<uint32_t>(grown);
  }
  const uint32_t offset = used_;
  used_ += n;
  return offset;
}

uint32_t qsb_block_t::take_text(const char* text) {
  const size_t length = std::strlen(text);
  if (length >= none) return none;
  const uint32_t offset = take(static_cast<uint32_t>(length + 1));
  if (offset != none) std::memcpy(data_ + offset, text, length + 1);
  return offset;
}
