// Files of the frame written by their owners and then renamed over their targets together, as
// frame_replace_files does for bytes in memory (frame/file_replace.h): the save game streams its
// sections into the temporary file.
#pragma once
#include <cstddef>
#include <functional>

// `write` gets the open temporary and answers whether everything went into it.
using frame_file_writer_t = std::function<bool(int file)>;
struct frame_file_job_t {
  const char* path = nullptr;
  frame_file_writer_t write;
};

// Each file is written whole to "<target>.tmp" beside its target; only when every writer
// succeeded are they renamed over their targets, all or none (as frame_replace_files). A writer
// that answers false counts as a short write: every temporary is removed and no target changes.
// False with a log line and `why` set.
bool frame_replace_files_with(const frame_file_job_t* files, int count, char* why, size_t room);
