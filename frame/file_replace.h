// Files that replace their targets together: each is first written whole to "<target>.tmp"
// beside its target, and only when every one is complete are they renamed over their targets,
// all of them or none.
// Saved games and the map editor's saves go through here, so that a failed save never leaves a
// half-written file where a good one was.
#pragma once
#include <cstddef>

struct frame_file_t {
  const char* path = nullptr;  // virtual path of the target in the home
  const void* bytes = nullptr;
  size_t size = 0;
};

// While the temporaries are renamed, each old target waits beside itself under this suffix.
inline constexpr const char frame_aside_suffix[] = ".aside";

// Writes and then renames the set. False with a log line and `why` set when a path is refused,
// a temporary file cannot be opened or a write falls short, or when a rename fails; in every case
// every temporary is removed and every target is as it was (old targets are moved aside before
// the first rename and put back on a failure). An old target left aside by a replacement that
// was cut off is put back (or dropped when the target is there) before the set is renamed.
bool frame_replace_files(const frame_file_t* files, int count, char* why, size_t room);

// Settles what replacements cut off (the process killed) left in a folder of the home. The files
// "<name><ending>.tmp" and "<name><ending>.aside" are taken by the name they share: old files go
// aside only once every temporary of the set is written whole, so a name with a file aside was
// cut off among its renames and is completed (each temporary put in place, each file aside
// dropped, or put back where nothing replaces it); without one, its temporaries may be cut short
// and are removed. Each file settled is logged. frame_clear_stale settles one ending.
void frame_settle_folder(const char* folder, const char* const* endings, int count);
void frame_clear_stale(const char* folder, const char* ending);
// The home's saved games ("/saves", ".sav"), and its maps ("/maps": a map's ".mbd", its ".mbd.bak",
// ".aid" and ".rte" are one set). Called wherever those folders are listed or a map is opened.
void frame_settle_saves();
void frame_settle_maps();

// Renames a file of the home (replacing `to`); false when `from` is not there or the rename fails.
bool frame_move_file(const char* from, const char* to);

// The normal form of a virtual path: names joined by single "/" after a leading one, backslashes
// read as "/", empty names and "." dropped; false for a ".." name, a drive or home prefix, or a
// path without a name.
bool frame_normal_vpath(const char* path, char* out, size_t room);
