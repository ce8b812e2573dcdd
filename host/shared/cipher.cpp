// The file cipher: a header with the key, then the bytes combined with a key-seeded stream.
#include <cstring>
#include <string>

#include "engine/def.h"
#include "engine/misc.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

namespace {

// xorshift32 from the key; the stream never depends on anything but the key.
void combine(char* data, size_t size, cipher_key_t key) {
  uint32_t x = key ^ 0x9E3779B9u;
  // xorshift maps zero to zero, so the key 0x9E3779B9, which cancels against the constant above,
  // would leave the data unchanged without this replacement.
  if (x == 0) x = 0x6D2B79F5u;
  // Each step gives four bytes, low byte first; 6 bytes take one whole word and two bytes of the
  // next. Being an XOR, the same call enciphers and deciphers.
  for (size_t i = 0; i < size; i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    for (size_t k = 0; k < 4 && i + k < size; ++k)
      data[i + k] ^= static_cast<char>((x >> (8 * k)) & 0xFF);
  }
}

bool has_magic(const char* data, size_t size) {
  return size >= sizeof cipher_magic && std::memcmp(data, cipher_magic, sizeof cipher_magic) == 0;
}

}  // namespace

cipher_key_t cipher_key_gen(const char* phrase) {
  cipher_key_t key = v_strhash(phrase ? phrase : "varnok host file cipher");
  return key ? key : 1;
}

bool cipher_file(const char* path, cipher_key_t key) {
  std::string bytes;
  if (!path || !host::read_file(path, bytes)) {
    host::log(host::channel::error, "<cipher> cannot read %s", path ? path : "(null)");
    return false;
  }
  // A marked file stays as it is, so a second run adds no second header; `key` is not compared
  // with the stored one.
  if (has_magic(bytes.data(), bytes.size())) {
    host::log(host::channel::verbose, "<cipher> %s is enciphered already", path);
    return true;
  }
  std::string out(cipher_magic, sizeof cipher_magic);
  // Low byte first whatever the machine's byte order, as cipher_decode reads it back.
  for (int k = 0; k < 4; ++k) out += static_cast<char>((key >> (8 * k)) & 0xFF);
  size_t start = out.size();
  out += bytes;
  combine(out.data() + start, bytes.size(), key);
  return host::write_file(path, out);
}

bool cipher_decode(char* data, size_t& size) {
  // Plain text passes through untouched and counts as success.
  if (!data || !has_magic(data, size)) return true;
  if (size < cipher_header_size) {
    host::log(host::channel::error, "<cipher> enciphered text cut short in its header (%zu bytes)",
              size);
    return false;
  }
  // The key must be read before the memmove below, which overwrites the header.
  const auto* k = reinterpret_cast<const unsigned char*>(data + sizeof cipher_magic);
  cipher_key_t key = k[0] | (k[1] << 8) | (k[2] << 16) | (static_cast<uint32_t>(k[3]) << 24);
  size -= cipher_header_size;
  std::memmove(data, data + cipher_header_size, size);
  combine(data, size, key);
  return true;
}
