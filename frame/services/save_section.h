// A controller's section of the saved game: the tags that open the sections and the interface of
// the controller that writes and reads one. The frame's save game (frame/save_game.h) walks the
// owners in a fixed order; an owner that is missing leaves its tag alone in the file.
#pragma once
#include <cstdint>

// Save section tags, each written with its terminating zero byte.
inline constexpr char save_tag_environment[] = "3nv1r0nm3nth34d3r";  // 18 bytes
inline constexpr char save_tag_game_ctrl[] = "g4m3ctrlh34d3r";       // 15 bytes
inline constexpr char save_tag_traffic[] = "tr4ff1ch34d3r";          // 14 bytes
inline constexpr char save_tag_economy[] = "3c0n0m7ctrlh34d3r";      // 18 bytes
inline constexpr char save_tag_time_stamp[] = "t1m3st4mph34d3r";     // 16 bytes
static_assert(sizeof save_tag_environment == 18 && sizeof save_tag_game_ctrl == 15 &&
                  sizeof save_tag_traffic == 14 && sizeof save_tag_economy == 18 &&
                  sizeof save_tag_time_stamp == 16,
              "save tags are stored with their zero byte");

// One controller's section of the save game. save_section writes the tag (with its zero byte) and
// the data behind it and answers the bytes written, or -1 when a write failed. load_section reads
// exactly the tag's bytes, answers -1 when they differ from the tag or the data is cut short, and
// otherwise the bytes read in all.
class save_section_owner_t {
 public:
  virtual int save_section(int file) = 0;
  virtual int load_section(int file) = 0;

 protected:
  ~save_section_owner_t() = default;
};
