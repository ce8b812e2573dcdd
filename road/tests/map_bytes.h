// Byte helpers of the road map tests: hand-built little-endian words and the committed map.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "road/road.h"

namespace map_test {

using bytes_t = std::vector<uint8_t>;

inline void put_u32(bytes_t& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_i32(bytes_t& b, size_t at, int32_t v) { put_u32(b, at, static_cast<uint32_t>(v)); }
inline void put_f32(bytes_t& b, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  put_u32(b, at, u);
}
inline void put_vec(bytes_t& b, size_t at, float x, float y, float z) {
  put_f32(b, at, x);
  put_f32(b, at + 4, y);
  put_f32(b, at + 8, z);
}
inline int32_t i32_at(const bytes_t& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}

inline bytes_t read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The small test map (the overlay that shadows the career map of data/).
inline std::string tavenor_path() {
  return VK_SOURCE_DIR "/testdata/tavenor_small/maps/tavenor.mbd";
}

inline bytes_t write_map(const road_map_t& map) {
  bytes_t out;
  road_map_write(map, out);
  return out;
}

// Appends `n` default records (every index -1) to an array, growing it as needed.
template <class A>
void add_defaults(A& array, int32_t n) {
  ASSERT_TRUE(array.reserve(array.count + n));
  for (int32_t i = 0; i < n; ++i) ASSERT_GE(array.push(), 0);
}

}  // namespace map_test
