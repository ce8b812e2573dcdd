// The save-game file "/saves/%s.sav" (little-endian, no padding):
//
//   offset 0        int32 version, 12
//   4               environment section      tag "3nv1r0nm3nth34d3r" + zero byte, its data
//   ...             game controller section  tag "g4m3ctrlh34d3r" + zero byte, its data
//   ...             traffic section          tag "tr4ff1ch34d3r" + zero byte (nothing else)
//   ...             economy section          tag "3c0n0m7ctrlh34d3r" + zero byte, its data
//   size - 24       time stamp               tag "t1m3st4mph34d3r" + zero byte (16),
//                                            int32 week, float game clock (s into the week)
//
// game_bridge_t (frame/bridge.h) writes and reads the frame; each section's contents belong to
// its owner (frame/services/save_section.h). The helpers below are the one way section owners write and read
// their tags and numbers: each answers the bytes it moved, or -1 on a failed or short transfer,
// so that owners can add the results up and pass a -1 on.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t save_version = 12;
constexpr int save_time_stamp_size = 24;
constexpr int save_path_size = 256;

// The time-stamp section as it lies in the file.
struct save_time_stamp_t {
  char tag[16];
  int32_t week;
  float clock;
};
static_assert(sizeof(save_time_stamp_t) == save_time_stamp_size,
              "the time stamp takes the last 24 bytes");

// The tag with its zero byte; reading compares exactly that many bytes.
int save_write_tag(int file, const char* tag, int size);
int save_read_tag(int file, const char* tag, int size);
template <size_t N>
int save_write_tag(int file, const char (&tag)[N]) {
  return save_write_tag(file, tag, static_cast<int>(N));
}
template <size_t N>
int save_read_tag(int file, const char (&tag)[N]) {
  return save_read_tag(file, tag, static_cast<int>(N));
}

int save_write_i32(int file, int32_t value);
int save_write_f32(int file, float value);
int save_read_i32(int file, int32_t* value);
int save_read_f32(int file, float* value);

// Sums section results: -1 as soon as one part is -1. Its two arguments are not sequenced:
// write the parts in separate statements, never as nested calls.
inline int save_add(int total, int part) { return total < 0 || part < 0 ? -1 : total + part; }
