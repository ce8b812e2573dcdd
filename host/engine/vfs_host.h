// The engine's virtual file system as the host's own code uses it. Paths are virtual ("/defs/x");
// a name without a leading "/" resolves from "/". Paths with "..", drive letters, or names too
// long are refused with a log line.
#pragma once
#include <string>
#include <vector>

namespace host {

constexpr size_t vfs_max_path = 1023;  // characters of a virtual path
constexpr size_t vfs_max_name = 255;   // characters of one path element

// The normal form "/a/b" of a virtual path (backslashes become slashes, "." and empty elements
// drop out); false with a log line for a refused path.
bool vfs_normalize(const std::string& path, std::string& out);

// Reads a whole file from the highest mount that has it; false when none has it.
bool read_file(const std::string& vpath, std::string& out);
// Writes a whole file where writes go (the fallback device), through a temporary beside it:
// "<vpath>.tmp" is written (short writes carried on), flushed to the disk and renamed over the
// file, so that a run killed or cut short (a full disk, a file-size limit) leaves the old file or
// the new one, never a part of either. False with a log line naming the call that failed and its
// error (also into `why` when given); the temporary is then removed.
bool write_file(const std::string& vpath, const std::string& data, std::string* why = nullptr);
// The real path a read of vpath would open (file or folder); "" when no mount has it.
std::string real_path(const std::string& vpath);
// The real path a write to vpath would create or replace (in the fallback device, else the highest
// writable mount); "" when nothing takes writes there.
std::string write_path(const std::string& vpath);
// The merged listing of a folder: names sorted, each once, without "." and "..".
std::vector<std::string> list_folder(const std::string& vpath);

// The write fault switch: the vfs_write calls from now on count from 0, and the one numbered
// `position` fails (answers -1, errno EIO, nothing written); a negative position turns the
// switch off. vfs_writes_counted answers how many calls were counted since it was set.
void vfs_fail_write_at(long position);
long vfs_writes_counted();

// Forgets every mount and closes every open handle (tests; the data tree mount comes back from
// host::data_dir() on the next use).
void vfs_reset();
int vfs_open_handles();

}  // namespace host
