// The virtual file system: real folders mounted at virtual points with priorities, reads from the
// highest mount that has a name, writes into the fallback device, merged folder listings.
#include "host/engine/vfs_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "engine/vfs.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

// Resolves virtual paths against one list of mounts and gives out integer handles for the files
// and folders it opens. A path first passes vfs_normalize, because map_path, locate and
// write_target expect the normal form. Reads then use the first mount where the path exists, while
// writes go to the mount that write_target picks, with parent folders made there as needed.
// Mounts, handles and the fallback id live in the single vfs_state. Lookups fetch the list through
// mounts(), which first brings the data trees up to date.
struct mount_t {
  int id;
  std::string point;  // normal form: "/" or "/a/b"
  std::string dir;    // real folder without a trailing slash ("" for the root "/")
  int priority;
  int mode;
  int order;
  bool data_tree;  // a mount that follows host::data_dirs()
};

struct handle_t {
  // Stays -1 for a folder handle, so closing code tests it before calling ::close.
  int fd = -1;
  bool folder = false;
  // The merged listing taken when the folder was opened; later changes on disk do not show in it.
  std::vector<std::string> names;
  // Index of the first name not yet handed out by read_folder.
  size_t next = 0;
  std::string device;
};

struct vfs_state {
  std::vector<mount_t> mounts;  // highest priority first, newer first among equals
  int next_id = 1;
  int next_order = 0;
  // -1 stands for no fallback; mount ids start at 1, so find_mount never matches it.
  int fallback = -1;
  // A std::map keeps its elements in place, so a handle_t pointer survives the opening and closing
  // of other handles.
  std::map<int, handle_t> handles;
  int next_handle = 1;
  // The folder list from which the present data tree mounts were made; sync_data_tree compares
  // against it.
  std::vector<std::string> data_dirs;
};

vfs_state& state() {
  static vfs_state s;
  return s;
}

void sort_mounts() {
  auto& m = state().mounts;
  // Mounts with (priority, order) of (5, 0), (5, 3) and (9, 1) end up as (9, 1), (5, 3), (5, 0).
  std::stable_sort(m.begin(), m.end(), [](const mount_t& a, const mount_t& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.order > b.order;
  });
}

std::string strip_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The root becomes "" so that joining it with "/a" gives "/a" and not "//a".
  if (dir == "/") return "";
  return dir;
}

// Keeps the data trees mounted below every other mount, following host::data_dirs(): each later
// tree one priority above the one before it.
void sync_data_tree() {
  vfs_state& s = state();
  const std::vector<std::string>& dirs = host::data_dirs();
  // Runs on each lookup, so an unchanged list must cost no more than this comparison.
  if (dirs == s.data_dirs) return;
  s.mounts.erase(std::remove_if(s.mounts.begin(), s.mounts.end(),
                                [](const mount_t& m) { return m.data_tree; }),
                 s.mounts.end());
  s.data_dirs = dirs;
  // Three folders get -1000000, -999999 and -999998, so the last one listed is searched first. An
  // empty entry uses up no priority.
  int priority = -1000000;
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    s.mounts.push_back(
        {s.next_id++, "/", strip_dir(dir), priority++, vfs_mount_read, s.next_order++, true});
  }
  sort_mounts();
}

const std::vector<mount_t>& mounts() {
  sync_data_tree();
  return state().mounts;
}

// The real path of vpath (normal form) inside the mount, or "" when vpath is outside it.
std::string map_path(const mount_t& m, const std::string& vpath) {
  // With dir "/srv", "/a" becomes "/srv/a" and "/" becomes "/srv/".
  if (m.point == "/") return m.dir + (vpath == "/" ? "/" : vpath);
  if (vpath == m.point) return m.dir + "/";
  // The slash test keeps a mount at "/a" from claiming "/ab"; "/a/b" passes and keeps "/b" below
  // the mount's folder.
  if (vpath.compare(0, m.point.size(), m.point) == 0 && vpath[m.point.size()] == '/')
    return m.dir + vpath.substr(m.point.size());
  return "";
}

bool real_stat(const std::string& real, struct stat& st) {
  // An empty path is map_path's answer for a path outside the mount, so it counts as not existing.
  return !real.empty() && ::stat(real.c_str(), &st) == 0;
}

// The pointer leads into the mount vector, so use it before mounts are added, sorted or dropped.
const mount_t* find_mount(int id) {
  for (const mount_t& m : mounts())
    if (m.id == id) return &m;
  return nullptr;
}

// The first mount (by priority) where vpath exists, with its real path and stat.
const mount_t* locate(const std::string& vpath, std::string* real, struct stat* out) {
  for (const mount_t& m : mounts()) {
    std::string r = map_path(m, vpath);
    struct stat st;
    if (real_stat(r, st)) {
      if (real) *real = r;
      if (out) *out = st;
      return &m;
    }
  }
  return nullptr;
}

// Where writes and creations go: the fallback device, else the highest writable mount.
const mount_t* write_target(const std::string& vpath) {
  // The fallback wins even over a writable mount of higher priority, but only for paths inside its
  // mount point.
  const mount_t* fb = find_mount(state().fallback);
  if (fb && !map_path(*fb, vpath).empty()) return fb;
  for (const mount_t& m : mounts())
    if (m.mode == vfs_mount_write && !map_path(m, vpath).empty()) return &m;
  return nullptr;
}

std::string parent_of(const std::string& vpath) {
  size_t slash = vpath.rfind('/');
  // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/".
  return slash == 0 || slash == std::string::npos ? "/" : vpath.substr(0, slash);
}

// Creates in the target mount the folders of vpath's parent that exist somewhere in the union.
bool ensure_parent(const mount_t& m, const std::string& vpath) {
  std::string parent = parent_of(vpath);
  if (parent == "/") return true;
  struct stat st;
  std::string real = map_path(m, parent);
  // Whatever already has the parent's name in the target decides: only a folder will do.
  if (real_stat(real, st)) return S_ISDIR(st.st_mode);
  // A parent found in no mount is an error, so a write never invents a new folder tree.
  if (!locate(parent, nullptr, &st) || !S_ISDIR(st.st_mode)) {
    errno = ENOENT;
    return false;
  }
  // mkdir makes one level only, so outer folders come first. If "/a/b" exists only in a lower
  // mount, writing "/a/b/c" makes "/a" and then "/a/b" in the target.
  if (!ensure_parent(m, parent)) return false;
  // EEXIST counts as success because another process may make the folder after the stat above.
  return ::mkdir(real.c_str(), 0777) == 0 || errno == EEXIST;
}

bool copy_real(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  return static_cast<bool>(out);
}

int posix_flags(int flags) {
  // The low two bits hold the access mode; a value that is neither write-only nor read-write opens
  // for reading.
  int acc = flags & 3;
  int f = acc == vfs_o_wronly ? O_WRONLY : acc == vfs_o_rdwr ? O_RDWR : O_RDONLY;
  if (flags & vfs_o_append) f |= O_APPEND;
  if (flags & vfs_o_creat) f |= O_CREAT;
  if (flags & vfs_o_trunc) f |= O_TRUNC;
  if (flags & vfs_o_excl) f |= O_EXCL;
  // O_CLOEXEC keeps the descriptor from passing to a program started through exec.
  return f | O_CLOEXEC;
}

int add_handle(handle_t h) {
  vfs_state& s = state();
  // Numbers only go up until vfs_reset, so a closed handle's number gives EBADF instead of
  // reaching a newer file.
  int id = s.next_handle++;
  s.handles.emplace(id, std::move(h));
  return id;
}

handle_t* get_handle(int file) {
  auto it = state().handles.find(file);
  if (it == state().handles.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

// Answers false so that vfs_normalize can refuse a path in a single return statement.
bool refuse(const std::string& path, const char* why) {
  host::log(host::channel::error, "<vfs> refused path \"%.200s\": %s", path.c_str(), why);
  errno = EACCES;
  return false;
}

int open_folder(const std::string& vpath, const mount_t& first) {
  handle_t h;
  h.folder = true;
  h.names = list_folder(vpath);
  h.device = first.dir.empty() ? "/" : first.dir;
  return add_handle(std::move(h));
}

int open_path(const char* path, int flags, int mode) {
  std::string vpath;
  if (!path || !vfs_normalize(path, vpath)) return -1;
  bool writing = (flags & 3) != 0;
  std::string real;
  struct stat st;
  const mount_t* found = locate(vpath, &real, &st);
  // A read-only open ignores the create, truncate and append flags: the path has to exist already.
  if (!writing) {
    if (!found) {
      errno = ENOENT;
      return -1;
    }
    if (S_ISDIR(st.st_mode)) return open_folder(vpath, *found);
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    return add_handle({fd, false, {}, 0, found->dir});
  }
  if (found && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // Exclusive creation is checked against all mounts here; ::open would see only the target's
  // folder and miss a file in another mount.
  if (found && (flags & vfs_o_excl) && (flags & vfs_o_creat)) {
    errno = EEXIST;
    return -1;
  }
  const mount_t* target = write_target(vpath);
  if (!target) {
    host::log(host::channel::error, "<vfs> no writable device for \"%s\"", vpath.c_str());
    errno = EROFS;
    return -1;
  }
  std::string out = map_path(*target, vpath);
  // The parent must exist in the target before either the copy below or ::open can create the
  // file.
  if (!ensure_parent(*target, vpath)) return -1;
  // A file that only a lower mount holds is copied up before it is changed in place.
  if (found && found != target && !(flags & vfs_o_trunc)) {
    // A copy the target already holds is left as it is. Without a copy, an append would start from
    // an empty file or fail.
    struct stat tst;
    if (!real_stat(out, tst) && !copy_real(real, out)) {
      errno = EIO;
      return -1;
    }
  }
  // Mode 0 means 0666; otherwise only the permission bits are kept. The process umask still
  // applies.
  int fd = ::open(out.c_str(), posix_flags(flags), static_cast<mode_t>(mode ? mode & 0777 : 0666));
  if (fd < 0) return -1;
  return add_handle({fd, false, {}, 0, target->dir});
}

// Packs whole names, each with its NUL, and closes the block with one more NUL. For "a" and "bc",
// 16 bytes of room give 6 used bytes; with room for 5, the first call returns 3 and the next
// returns 4.
int read_folder(handle_t& h, char* buffer, int size) {
  if (size < 2) {
    errno = EINVAL;
    return -1;
  }
  size_t used = 0;
  while (h.next < h.names.size()) {
    const std::string& name = h.names[h.next];
    size_t need = name.size() + 1;
    if (used + need + 1 > static_cast<size_t>(size)) {
      // A name that does not fit behind others waits for the next call. One that does not fit an
      // empty block never will, so it is logged and skipped to let the listing go on.
      if (used > 0) break;
      host::log(host::channel::warning,
                "<vfs> name \"%.200s\" does not fit a listing block of %d bytes", name.c_str(),
                size);
      ++h.next;
      continue;
    }
    std::memcpy(buffer + used, name.c_str(), need);
    used += need;
    ++h.next;
  }
  // Zero tells the caller that the listing has ended.
  if (used == 0) return 0;
  buffer[used++] = '\0';
  return static_cast<int>(used);
}

void fill_stat(const struct stat& st, vfs_stat_t* out) {
  out->size = static_cast<uint32_t>(st.st_size);
  out->mode = (S_ISDIR(st.st_mode)   ? vfs_mode_folder
               : S_ISREG(st.st_mode) ? vfs_mode_file
                                     : 0u) |
              static_cast<uint32_t>(st.st_mode & 0777);
  out->mtime = static_cast<uint32_t>(st.st_mtime);
}

}  // namespace

// Builds the result element by element and sets `out` only on success. "defs\.//x" gives
// "/defs/x", and an empty path gives "/".
bool vfs_normalize(const std::string& path, std::string& out) {
  if (path.size() > vfs_max_path) return refuse(path, "name too long");
  if (path.find(':') != std::string::npos) return refuse(path, "host path");
  if (!path.empty() && path[0] == '~') return refuse(path, "host path");
  std::string result;
  size_t i = 0;
  // `<=` lets an empty path or a trailing slash run through as an empty element; i then becomes
  // size + 1 and ends the loop.
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
    std::string element = path.substr(i, j - i);
    i = j + 1;
    if (element.empty() || element == ".") continue;
    // Refused rather than resolved, even where the result would stay inside, as in "/a/../b".
    if (element == "..") return refuse(path, "\"..\" leaves the mount");
    if (element.size() > vfs_max_name) return refuse(path, "name too long");
    result += '/';
    result += element;
  }
  out = result.empty() ? "/" : result;
  return true;
}

bool read_file(const std::string& vpath, std::string& out) {
  std::string v, real;
  struct stat st;
  if (!vfs_normalize(vpath, v) || !locate(v, &real, &st) || !S_ISREG(st.st_mode)) return false;
  // Plain reads: a stream's construction (its locale) took longer than reading a small file, and
  // cars, models and scripts read many small files when they come into play.
  const int file = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  bool failed = false;
  for (;;) {
    // Room must remain for the read that reports the end. A 100-byte file fills its buffer, which
    // grows to 4196 before that read returns 0; an empty file starts with 4096.
    if (done == text.size()) text.resize(text.size() + std::max<size_t>(text.size(), 4096));
    const ssize_t n = ::read(file, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(file);
  if (failed) return false;
  // Cuts off the spare room; `out` is set only after the whole file has been read.
  text.resize(done);
  out = std::move(text);
  return true;
}

bool write_file(const std::string& vpath, const std::string& data, std::string* why) {
  std::string v;
  const char* failed = nullptr;
  int error = 0;
  const mount_t* target = vfs_normalize(vpath, v) ? write_target(v) : nullptr;
  // The temporary shares the file's folder so that rename can replace the file in one step. Its
  // four extra characters count against vfs_max_name, so the last element can have at most 251.
  const std::string temporary = v + ".tmp";
  const int file =
      target ? vfs_open(temporary.c_str(), vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 0666) : -1;
  if (file < 0) {
    failed = "open";
    error = target ? errno : EROFS;
  } else {
    const handle_t* h = get_handle(file);
    size_t done = 0;
    while (!failed && done < data.size()) {
      // Parts of at most 1 MiB fit the int size of vfs_write; 2.5 MiB takes three calls when none
      // is short.
      const size_t part = std::min<size_t>(data.size() - done, 1u << 20);
      const int wrote = vfs_write(file, data.data() + done, static_cast<int>(part));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        failed = "write";
        // A write that returns 0 sets no errno, so a full disk is reported in its place.
        error = wrote < 0 ? errno : ENOSPC;
      } else {
        done += static_cast<size_t>(wrote);
      }
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (!failed && ::fsync(h->fd) != 0) {
      failed = "fsync";
      error = errno;
    }
    vfs_close(file);
    const std::string real_temporary = map_path(*target, temporary);
    if (!failed && ::rename(real_temporary.c_str(), map_path(*target, v).c_str()) != 0) {
      failed = "rename";
      error = errno;
    }
    if (failed) ::unlink(real_temporary.c_str());
  }
  if (!failed) return true;
  // The failing call's own error: a later call may have changed errno.
  const std::string text = std::string(failed) + " failed: " + std::strerror(error);
  host::log(host::channel::error, "<vfs> cannot write \"%s\" (through its temporary): %s",
            vpath.c_str(), text.c_str());
  if (why) *why = text;
  return false;
}

std::string real_path(const std::string& vpath) {
  std::string v, real;
  if (!vfs_normalize(vpath, v) || !locate(v, &real, nullptr)) return "";
  return real;
}

// Only computes the path: it neither checks that the file exists nor creates parent folders.
std::string write_path(const std::string& vpath) {
  std::string v;
  if (!vfs_normalize(vpath, v)) return "";
  const mount_t* target = write_target(v);
  return target ? map_path(*target, v) : "";
}

std::vector<std::string> list_folder(const std::string& vpath) {
  std::string v;
  // The set both drops names repeated across mounts and sorts them.
  std::set<std::string> names;
  if (!vfs_normalize(vpath, v)) return {};
  for (const mount_t& m : mounts()) {
    std::string real = map_path(m, v);
    if (real.empty()) continue;
    DIR* dir = ::opendir(real.c_str());
    // A mount without this folder is passed over, so a folder that exists nowhere lists as empty.
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.insert(e->d_name);
    }
    ::closedir(dir);
  }
  return {names.begin(), names.end()};
}

void vfs_reset() {
  vfs_state& s = state();
  // handle_t does not close its descriptor itself, so this must come before the state is replaced.
  for (auto& [id, h] : s.handles)
    if (h.fd >= 0) ::close(h.fd);
  s = vfs_state{};
  vfs_fail_write_at(-1);
}

int vfs_open_handles() { return static_cast<int>(state().handles.size()); }

}  // namespace host

// --- engine exports
// ---------------------------------------------------------------------------------

extern "C" int vfs_mount_device(const char* mount_point, const char* dir, int priority, int mode) {
  std::string point;
  if (!mount_point || !dir || !*dir || !host::vfs_normalize(mount_point, point)) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    host::log(host::channel::error, "<vfs> cannot mount \"%s\": not a folder", dir);
    errno = ENOENT;
    return -1;
  }
  auto& s = host::state();
  std::string real = host::strip_dir(dir);
  for (host::mount_t& m : s.mounts) {
    if (!m.data_tree && m.point == point && m.dir == real) {
      m.priority = priority;
      m.mode = mode;
      host::sort_mounts();
      return m.id;
    }
  }
  int id = s.next_id++;
  // The newest order number places this mount ahead of older ones with the same priority.
  s.mounts.push_back({id, point, real, priority, mode, s.next_order++, false});
  host::sort_mounts();
  return id;
}

extern "C" int vfs_get_fallback_device(void) { return host::state().fallback; }

extern "C" int vfs_set_fallback_device(int device) {
  const host::mount_t* m = host::find_mount(device);
  if (!m || m->mode != vfs_mount_write) {
    // EROFS means the mount exists but is not writable, EINVAL that the id is unknown. The earlier
    // fallback stays in force in both cases.
    errno = m ? EROFS : EINVAL;
    return -1;
  }
  host::state().fallback = device;
  return 0;
}

extern "C" int vfs_reset_fallback_device(void) {
  host::state().fallback = -1;
  return 0;
}

extern "C" int vfs_open(const char* path, int flags, int mode) {
  return host::open_path(path, flags, mode);
}

extern "C" int vfs_read(int file, void* buffer, int size) {
  host::handle_t* h = host::get_handle(file);
  if (!h) return -1;
  if (!buffer || size < 0) {
    errno = EINVAL;
    return -1;
  }
  // A folder handle yields packed names instead of bytes; both kinds return 0 at the end.
  if (h->folder) return host::read_folder(*h, static_cast<char*>(buffer), size);
  return static_cast<int>(::read(h->fd, buffer, static_cast<size_t>(size)));
}

namespace host {
namespace {
// The count never goes below 0, so a negative position matches no call.
long fail_write_position = -1;
long writes_counted = 0;
}  // namespace

// The parts written by write_file count too: with position 1, the second part of a 2.5 MiB file
// fails.
void vfs_fail_write_at(long position) {
  fail_write_position = position;
  writes_counted = 0;
}

long vfs_writes_counted() { return writes_counted; }
}  // namespace host

extern "C" int vfs_write(int file, const void* buffer, int size) {
  host::handle_t* h = host::get_handle(file);
  if (!h) return -1;
  if (h->folder || !buffer || size < 0) {
    errno = h->folder ? EISDIR : EINVAL;
    return -1;
  }
  // The count goes up even for the call that fails, so the next one goes through. Calls rejected
  // above are not counted.
  if (host::writes_counted++ == host::fail_write_position) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::write(h->fd, buffer, static_cast<size_t>(size)));
}

extern "C" int vfs_seek(int file, int offset, int origin) {
  host::handle_t* h = host::get_handle(file);
  if (!h) return -1;
  if (h->folder) {
    // Rewinding to the start is the only seek a folder allows; it replays the names taken at open.
    if (offset == 0 && origin == vfs_seek_set) {
      h->next = 0;
      return 0;
    }
    errno = EINVAL;
    return -1;
  }
  int whence = origin == vfs_seek_end ? SEEK_END : origin == vfs_seek_cur ? SEEK_CUR : SEEK_SET;
  return static_cast<int>(::lseek(h->fd, offset, whence));
}

extern "C" int vfs_close(int file) {
  host::handle_t* h = host::get_handle(file);
  if (!h) return -1;
  if (h->fd >= 0) ::close(h->fd);
  host::state().handles.erase(file);
  return 0;
}

extern "C" int vfs_stat(const char* path, vfs_stat_t* out) {
  std::string v;
  struct stat st;
  if (!path || !out || !host::vfs_normalize(path, v)) return -1;
  if (!host::locate(v, nullptr, &st)) {
    errno = ENOENT;
    return -1;
  }
  host::fill_stat(st, out);
  return 0;
}

extern "C" int vfs_fstat(int file, vfs_stat_t* out) {
  host::handle_t* h = host::get_handle(file);
  if (!h || !out) return -1;
  // A folder handle has no descriptor to ask, so it reports fixed values.
  if (h->folder) {
    *out = {0, vfs_mode_folder | 0755u, 0};
    return 0;
  }
  struct stat st;
  if (::fstat(h->fd, &st) != 0) return -1;
  host::fill_stat(st, out);
  return 0;
}

extern "C" int vfs_unlink(const char* path) {
  std::string v, real;
  struct stat st;
  if (!path || !host::vfs_normalize(path, v)) return -1;
  // Removes the file a read would find, not the one in the write target; a copy in a lower mount
  // then becomes visible.
  const host::mount_t* m = host::locate(v, &real, &st);
  if (!m) {
    errno = ENOENT;
    return -1;
  }
  if (m->mode != vfs_mount_write) {
    errno = EACCES;
    return -1;
  }
  return ::unlink(real.c_str());
}

extern "C" int vfs_mkdir(const char* path, int mode) {
  std::string v;
  struct stat st;
  if (!path || !host::vfs_normalize(path, v)) return -1;
  // Creations go to the write target: a folder that only a lower mount (the data tree) holds is
  // made there too, so that the home has its own.
  const host::mount_t* target = host::write_target(v);
  if (target ? host::real_stat(host::map_path(*target, v), st)
             : host::locate(v, nullptr, &st) != nullptr) {
    errno = EEXIST;
    return -1;
  }
  if (!target) {
    errno = EROFS;
    return -1;
  }
  // Fails with ENOENT when the parent exists in no mount: only the last element may be new.
  if (!host::ensure_parent(*target, v)) return -1;
  return ::mkdir(host::map_path(*target, v).c_str(),
                 static_cast<mode_t>(mode ? mode & 0777 : 0777));
}

// The text belongs to the handle, so the pointer is good only until vfs_close or vfs_reset.
extern "C" const char* vfs_get_device_name(int file) {
  host::handle_t* h = host::get_handle(file);
  return h ? h->device.c_str() : "";
}

// System error texts for the messages that report a failed file call.
extern "C" const char* v_strerror(int err) { return std::strerror(err); }
// errno is separate for each thread, so the address serves only the calling thread.
extern "C" int* v_errno_addr(void) { return &errno; }
