// Replacing files together through temporaries beside their targets.
#include "frame/file_replace.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/file_jobs.h"

namespace {

constexpr int open_write = vfs_o_wronly | vfs_o_creat | vfs_o_trunc;  // 769
constexpr int open_mode = 438;
constexpr int write_chunk = 1 << 16;

struct pending_t {
  std::string target, temporary, device;
};

void say(char* why, size_t room, const char* text, const char* path) {
  if (why && room) std::snprintf(why, room, text, path);
  eng::error(text, path);
}

// Writes the bytes whole; false on a short or failed write.
bool write_all(int file, const void* bytes, size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const int part = size > static_cast<size_t>(write_chunk) ? write_chunk : static_cast<int>(size);
    if (eng::vfs_write(file, at, part) != part) return false;
    at += part;
    size -= static_cast<size_t>(part);
  }
  return true;
}

}  // namespace

bool frame_normal_vpath(const char* path, char* out, size_t room) {
  if (!path || !out || room == 0) return false;
  const std::string_view text(path);
  if (text.find(':') != std::string_view::npos || (!text.empty() && text[0] == '~')) return false;
  std::string normal;
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view name = text.substr(start, stop - start);
    start = stop + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return false;
    normal += '/';
    normal += name;
  }
  if (normal.empty() || normal.size() >= room) return false;
  std::memcpy(out, normal.c_str(), normal.size() + 1);
  return true;
}

namespace {

// Opens "<target>.tmp" for the file and has it written; false with `why` set (the temporary
// removed) when the path is refused, the temporary cannot be opened or the writer fails.
bool write_temporary(const char* path, const frame_file_writer_t& write, pending_t& p, char* why,
                     size_t room) {
  char normal[512];
  if (!frame_normal_vpath(path, normal, sizeof normal)) {
    say(why, room, "%s is not a path of the home; nothing is written", path ? path : "");
    return false;
  }
  p.target = normal;
  p.temporary = p.target + ".tmp";
  const int file = eng::vfs_open(p.temporary.c_str(), open_write, open_mode);
  if (file < 0) {
    say(why, room, "%s cannot be written; nothing is replaced", p.target.c_str());
    return false;
  }
  const char* device = eng::vfs_get_device_name(file);
  p.device = device ? device : "";
  const bool whole = write(file);
  eng::vfs_close(file);
  if (!whole) {
    say(why, room, "%s could not be written whole; nothing is replaced", p.target.c_str());
    eng::vfs_unlink(p.temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

namespace {

bool is_file(const std::string& real) {
  std::error_code error;
  return std::filesystem::is_regular_file(real, error);
}

// A target's old file moved aside by a replacement that was cut off (the process killed between
// its renames): put back when the target is missing, else dropped as stale.
void settle_aside(const pending_t& p) {
  const std::string aside = p.device + p.target + frame_aside_suffix;
  if (!is_file(aside)) return;
  if (is_file(p.device + p.target))
    std::remove(aside.c_str());
  else
    std::rename(aside.c_str(), (p.device + p.target).c_str());
}

}  // namespace

bool frame_replace_files_with(const frame_file_job_t* files, int count, char* why, size_t room) {
  std::vector<pending_t> pending;
  for (int i = 0; i < count; ++i) {
    pending_t p;
    if (!write_temporary(files[i].path, files[i].write, p, why, room)) {
      for (const pending_t& done : pending) eng::vfs_unlink(done.temporary.c_str());
      return false;
    }
    pending.push_back(p);
  }
  // All or nothing: every old target is first moved aside; the temporaries are then renamed over
  // the targets, and on any failure the targets renamed so far are taken out again and the old
  // files put back, so that the set stays as it was.
  std::vector<bool> moved(pending.size(), false), placed(pending.size(), false);
  auto undo = [&]() {
    for (size_t j = 0; j < pending.size(); ++j) {
      const pending_t& p = pending[j];
      const std::string real = p.device + p.target;
      if (placed[j]) std::remove(real.c_str());
      if (moved[j]) std::rename((real + frame_aside_suffix).c_str(), real.c_str());
      if (!placed[j]) eng::vfs_unlink(p.temporary.c_str());
    }
  };
  for (size_t i = 0; i < pending.size(); ++i) {
    const pending_t& p = pending[i];
    settle_aside(p);
    const std::string real = p.device + p.target;
    if (!is_file(real)) continue;
    if (std::rename(real.c_str(), (real + frame_aside_suffix).c_str()) != 0) {
      say(why, room, "%s could not be moved aside; nothing is replaced", p.target.c_str());
      undo();
      return false;
    }
    moved[i] = true;
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    const pending_t& p = pending[i];
    if (std::rename((p.device + p.temporary).c_str(), (p.device + p.target).c_str()) != 0) {
      say(why, room, "%s could not be replaced; nothing is replaced", p.target.c_str());
      undo();
      return false;
    }
    placed[i] = true;
  }
  for (size_t i = 0; i < pending.size(); ++i)
    if (moved[i]) std::remove((pending[i].device + pending[i].target + frame_aside_suffix).c_str());
  return true;
}

bool frame_replace_files(const frame_file_t* files, int count, char* why, size_t room) {
  std::vector<frame_file_job_t> jobs;
  for (int i = 0; i < count; ++i) {
    const frame_file_t& f = files[i];
    jobs.push_back({f.path, [&f](int file) {
                      vfs_stat_t st{};
                      return write_all(file, f.bytes, f.size) && eng::vfs_fstat(file, &st) == 0 &&
                             st.size == f.size;
                    }});
  }
  return frame_replace_files_with(jobs.data(), count, why, room);
}

bool frame_move_file(const char* from, const char* to) {
  char source[512], target[512];
  if (!frame_normal_vpath(from, source, sizeof source) || !frame_normal_vpath(to, target, sizeof target))
    return false;
  const int file = eng::vfs_open(source, vfs_o_rdonly, open_mode);
  if (file < 0) return false;
  const char* name = eng::vfs_get_device_name(file);
  const std::string device = name ? name : "";
  eng::vfs_close(file);
  // Only a file of the home moves: one of a lower tree stays as it is.
  const int probe = eng::vfs_open(target, open_write, open_mode);
  if (probe < 0) return false;
  const char* written = eng::vfs_get_device_name(probe);
  const bool home = written && device == written;
  eng::vfs_close(probe);
  if (!home) {
    eng::vfs_unlink(target);
    return false;
  }
  return std::rename((device + source).c_str(), (device + target).c_str()) == 0;
}

void frame_clear_stale(const char* folder, const char* ending) {
  char normal[512];
  if (!ending || !frame_normal_vpath(folder, normal, sizeof normal)) return;
  const std::string temporary = std::string(ending) + ".tmp";
  const std::string aside = std::string(ending) + frame_aside_suffix;
  std::vector<std::string> names;
  const int list = eng::vfs_open(normal, vfs_o_rdonly, open_mode);
  if (list < 0) return;
  char block[2048];
  for (int got; (got = eng::vfs_read(list, block, sizeof block - 1)) > 0;) {
    block[got] = '\0';
    for (const char* name = block; name < block + got && *name; name += std::strlen(name) + 1)
      names.emplace_back(name);
  }
  eng::vfs_close(list);
  auto ends_in = [](const std::string& name, const std::string& tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const std::string& name : names) {
    const std::string path = std::string(normal) + "/" + name;
    if (ends_in(name, temporary)) {
      if (eng::vfs_unlink(path.c_str()) == 0)
        eng::warning("%s was left by a save that did not end; removed", path.c_str());
    } else if (ends_in(name, aside)) {
      const std::string target = path.substr(0, path.size() - std::strlen(frame_aside_suffix));
      vfs_stat_t st{};
      if (eng::vfs_stat(target.c_str(), &st) >= 0)
        eng::vfs_unlink(path.c_str());
      else if (frame_move_file(path.c_str(), target.c_str()))
        eng::warning("%s was left aside by a save that did not end; put back", target.c_str());
    }
  }
}
