// Replacing files together through temporaries beside their targets.
#include "frame/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "frame/file_jobs.h"

namespace {
constexpr eng::log_t logger{"file_replace"};

constexpr int open_write = vfs_o_wronly | vfs_o_creat | vfs_o_trunc;  // 769
constexpr int open_mode = 438;
constexpr int write_chunk = 1 << 16;

struct pending_t {
  std::string target, temporary, device;
};

void say(char* why, size_t room, const char* text, const char* path) {
  if (why && room) std::snprintf(why, room, text, path);
  logger.error(text, path);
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

// Puts a written file's bytes on the disk, so that a crash of the machine after the renames cannot
// leave a target whose new bytes never arrived.
void flush_to_disk(const std::string& real) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The device (real folder) of the highest tree that holds the path, or "" when none does.
std::string device_of(const char* vpath) {
  const int file = eng::vfs_open(vpath, vfs_o_rdonly, open_mode);
  if (file < 0) return "";
  const char* name = eng::vfs_get_device_name(file);
  std::string device = name ? name : "";
  eng::vfs_close(file);
  return device;
}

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
  for (const pending_t& p : pending) flush_to_disk(p.device + p.temporary);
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
  if (!frame_normal_vpath(from, source, sizeof source) ||
      !frame_normal_vpath(to, target, sizeof target))
    return false;
  const std::string device = device_of(source);
  // Only a file of the home moves: one of a lower tree stays as it is. The target's folder tells
  // where the target lies without opening (or emptying) the target itself.
  std::string folder = target;
  folder.erase(folder.find_last_of('/'));
  if (device.empty() || device != device_of(folder.empty() ? "/" : folder.c_str())) return false;
  return std::rename((device + source).c_str(), (device + target).c_str()) == 0;
}

void frame_settle_folder(const char* folder, const char* const* endings, int count) {
  char normal[512];
  if (!endings || !frame_normal_vpath(folder, normal, sizeof normal)) return;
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
  auto ends_in = [](const std::string& name, std::string_view tail) {
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The files one replacement left, by the name they share without their ending.
  struct group_t {
    std::vector<std::string> temporaries, asides;
  };
  std::map<std::string, group_t> groups;
  for (const std::string& name : names) {
    const bool temporary = ends_in(name, ".tmp");
    if (!temporary && !ends_in(name, frame_aside_suffix)) continue;
    const std::string base =
        name.substr(0, name.size() - (temporary ? 4 : std::strlen(frame_aside_suffix)));
    for (int i = 0; i < count; ++i) {
      if (!endings[i] || !ends_in(base, endings[i])) continue;
      group_t& g = groups[base.substr(0, base.size() - std::strlen(endings[i]))];
      (temporary ? g.temporaries : g.asides).push_back(std::string(normal) + "/" + name);
      break;
    }
  }
  for (const auto& [stem, g] : groups) {
    // Files go aside only once every temporary of the set is written whole: a set with a file
    // aside was cut off among its renames and is completed; without one, a temporary may be cut
    // short and goes.
    const bool renaming = !g.asides.empty();
    for (const std::string& path : g.temporaries) {
      const std::string target = path.substr(0, path.size() - 4);
      if (renaming && frame_move_file(path.c_str(), target.c_str()))
        logger.warning(
            "%s was left half replaced by a save that did not end; its new file is in place",
            target.c_str());
      else if (eng::vfs_unlink(path.c_str()) == 0)
        logger.warning("%s was left by a save that did not end; removed", path.c_str());
    }
    for (const std::string& path : g.asides) {
      const std::string target = path.substr(0, path.size() - std::strlen(frame_aside_suffix));
      vfs_stat_t st{};
      if (eng::vfs_stat(target.c_str(), &st) >= 0)
        eng::vfs_unlink(path.c_str());
      else if (frame_move_file(path.c_str(), target.c_str()))
        logger.warning("%s was left aside by a save that did not end; put back", target.c_str());
    }
  }
}

void frame_clear_stale(const char* folder, const char* ending) {
  frame_settle_folder(folder, &ending, 1);
}

void frame_settle_saves() {
  static const char* const endings[] = {".sav"};
  frame_settle_folder("/saves", endings, 1);
}

void frame_settle_maps() {
  // A map's backup first: its name ends in the map's own ending too.
  static const char* const endings[] = {".mbd.bak", ".mbd", ".aid", ".rte"};
  frame_settle_folder("/maps", endings, 4);
}
