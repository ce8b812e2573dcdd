// The save-game frame: version, the four sections in their order, the time stamp at the end, and
// the checks on reading. Section contents come from their owners.
#include "frame/save_game.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/byte_io.h"
#include "engine/engine_api.h"
#include "engine/entity.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/file_jobs.h"
#include "frame/file_replace.h"
#include "frame/frame.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "frame/services/game_ctrl.h"
#include "frame/services/neighbour.h"
#include "frame/services/save_section.h"
#include "frame/services/traffic.h"

namespace {
constexpr eng::log_t logger{"game_bridge_t"};

constexpr int open_read = vfs_o_rdonly;
constexpr int open_mode = 438;

// A section of the frame: the slot of its owner, its tag and how to find the owner's interface.
struct section_t {
  const char* label;
  c_item_t* game_bridge_t::*slot;
  const char* tag;
  int tag_size;
  save_section_owner_t* (*owner_of)(entity_t* entity);
};

template <typename T>
save_section_owner_t* owner_as(entity_t* entity) {
  return neighbour_as<T>(entity);
}

const section_t sections[] = {
    {"environment", &game_bridge_t::environment, save_tag_environment, sizeof save_tag_environment,
     owner_as<environment_services_t>},
    {"game controller", &game_bridge_t::base_ctrl, save_tag_game_ctrl, sizeof save_tag_game_ctrl,
     owner_as<game_ctrl_services_t>},
    {"traffic", &game_bridge_t::traffic, save_tag_traffic, sizeof save_tag_traffic,
     owner_as<traffic_services_t>},
    {"economy", &game_bridge_t::economy, save_tag_economy, sizeof save_tag_economy,
     owner_as<economy_services_t>},
};

// One use of a slot's entity: acquired on construction, released on destruction.
class slot_use_t {
 public:
  explicit slot_use_t(c_item_t* item)
      : item_(item), entity_(item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr) {}
  ~slot_use_t() {
    if (entity_) citem_release(item_);
  }
  slot_use_t(const slot_use_t&) = delete;
  slot_use_t& operator=(const slot_use_t&) = delete;
  entity_t* entity() const { return entity_; }

 private:
  c_item_t* item_;
  entity_t* entity_;
};

int write_bytes(int file, const void* data, int size) {
  return eng::vfs_write(file, data, size) == size ? size : -1;
}

int read_bytes(int file, void* data, int size) {
  return eng::vfs_read(file, data, size) == size ? size : -1;
}

// Owners without a section of their own (classes still waiting for their subsystem, or an empty
// slot) keep the frame valid with their tag alone.
int write_section(game_bridge_t& bridge, const section_t& section, int file) {
  slot_use_t use(bridge.*section.slot);
  if (save_section_owner_t* owner = section.owner_of(use.entity()))
    return owner->save_section(file);
  if (!use.entity())
    logger.warning("no %s registered: its save section holds only its tag", section.label);
  return save_write_tag(file, section.tag, section.tag_size);
}

int read_section(game_bridge_t& bridge, const section_t& section, int file) {
  slot_use_t use(bridge.*section.slot);
  if (save_section_owner_t* owner = section.owner_of(use.entity()))
    return owner->load_section(file);
  return save_read_tag(file, section.tag, section.tag_size);
}

// Without an economy's own time stamp: week 0 and the game controller's clock (0 without one).
int write_time_stamp(game_bridge_t& bridge, int file) {
  slot_use_t economy(bridge.economy);
  if (auto* owner = neighbour_as<economy_services_t>(economy.entity()))
    return owner->save_time_stamp(file);
  slot_use_t control(bridge.base_ctrl);
  auto* clock_owner = neighbour_as<game_ctrl_services_t>(control.entity());
  int written = save_write_tag(file, save_tag_time_stamp);
  written = save_add(written, save_write_i32(file, 0));
  return save_add(written, save_write_f32(file, clock_owner ? clock_owner->get_week_time() : 0.0f));
}

int read_time_stamp(game_bridge_t& bridge, int file) {
  slot_use_t economy(bridge.economy);
  if (auto* owner = neighbour_as<economy_services_t>(economy.entity()))
    return owner->load_time_stamp(file);
  int32_t week = 0;
  float clock = 0.0f;
  int read = save_read_tag(file, save_tag_time_stamp);
  read = save_add(read, save_read_i32(file, &week));
  return save_add(read, save_read_f32(file, &clock));
}

// Settles what replacements cut off left beside the files of the normal path's folder that share
// its ending: a save killed among its renames left its file aside. Every save and load does it.
void settle_folder_of(const char* normal) {
  std::string folder = normal;
  folder.erase(folder.find_last_of('/') + 1);
  const char* dot = std::strrchr(normal, '.');
  const char* slash = std::strrchr(normal, '/');
  if (dot && dot > slash) frame_clear_stale(folder.c_str(), dot);
}

// Answers the version word, or -1 when the file holds fewer than four bytes.
int32_t read_version(int file) {
  int32_t version = 0;
  return save_read_i32(file, &version) < 0 ? -1 : version;
}

}  // namespace

// --- helpers for section owners
// --------------------------------------------------------------------

int save_write_tag(int file, const char* tag, int size) { return write_bytes(file, tag, size); }

int save_read_tag(int file, const char* tag, int size) {
  char buffer[64];
  if (size <= 0 || size > static_cast<int>(sizeof buffer)) return -1;
  if (read_bytes(file, buffer, size) < 0) return -1;
  return std::strncmp(buffer, tag, static_cast<size_t>(size)) == 0 ? size : -1;
}

int save_write_i32(int file, int32_t value) {
  byte_writer_t w;
  w.i32(value);
  return write_bytes(file, w.bytes.data(), 4);
}

int save_write_f32(int file, float value) {
  byte_writer_t w;
  w.f32(value);
  return write_bytes(file, w.bytes.data(), 4);
}

int save_read_i32(int file, int32_t* value) {
  uint8_t bytes[4];
  if (read_bytes(file, bytes, 4) < 0) return -1;
  byte_reader_t r(bytes, sizeof bytes);
  const int32_t read = r.i32();
  if (value) *value = read;
  return 4;
}

int save_read_f32(int file, float* value) {
  uint8_t bytes[4];
  if (read_bytes(file, bytes, 4) < 0) return -1;
  byte_reader_t r(bytes, sizeof bytes);
  const float read = r.f32();
  if (value) *value = read;
  return 4;
}

// --- the frame
// ---------------------------------------------------------------------------------------

bool game_bridge_t::save_game(const char* path) {
  if (!path || !*path) return false;
  // The finished file replaces the old one only when it was written whole.
  char normal[1024];
  if (!frame_normal_vpath(path, normal, sizeof normal)) {
    logger.error("save path %s is not a path of the home; nothing is written", path);
    return false;
  }
  // Room for the temporary's ".tmp".
  if (std::strlen(normal) + 4 >= static_cast<size_t>(save_path_size)) {
    logger.error("save path %s is too long", path);
    return false;
  }
  // What an earlier save cut off left in the folder goes first (the file-size limit's signal
  // ends the process in the middle of a write).
  settle_folder_of(normal);
  const frame_file_job_t job{normal, [this](int file) {
                               int total = save_write_i32(file, save_version);
                               for (const section_t& section : sections)
                                 total = save_add(total, write_section(*this, section, file));
                               total = save_add(total, write_time_stamp(*this, file));
                               // An owner that missed a failed write still leaves the file
                               // shorter than it claims.
                               vfs_stat_t st{};
                               return total > 0 && eng::vfs_fstat(file, &st) == 0 &&
                                      st.size == static_cast<uint32_t>(total);
                             }};
  char why[save_path_size + 64];
  if (!frame_replace_files_with(&job, 1, why, sizeof why)) {
    logger.error("savegame %s could not be written; the previous save is kept (%s)", path, why);
    return false;
  }
  return true;
}

bool game_bridge_t::load_game(const char* given) {
  // The path often points into the game-start context, whose value list the section readers grow
  // (the game controller stores the profile there): keep a copy for the checks after them.
  const std::string name = given ? given : "";
  const char* path = given ? name.c_str() : nullptr;
  // A save cut off among its renames left the file aside: it is settled before it is read.
  if (char normal[save_path_size]; path && frame_normal_vpath(path, normal, sizeof normal))
    settle_folder_of(normal);
  const int file = path ? eng::vfs_open(path, open_read, open_mode) : -1;
  if (file < 0) return false;
  if (read_version(file) != save_version) {
    logger.error("incorrect version of save file !");
    eng::vfs_close(file);
    return false;
  }
  // Every reader runs, also after an earlier one failed.
  bool intact = true;
  int64_t total = 4;
  for (const section_t& section : sections) {
    const int read = read_section(*this, section, file);
    intact = intact && read >= 0;
    total += read;
  }
  const int stamp = read_time_stamp(*this, file);
  intact = intact && stamp >= 0;
  total += stamp;

  vfs_stat_t st{};
  if (eng::vfs_stat(path, &st) == 0 && total != int64_t{st.size}) intact = false;
  if (!intact) logger.error("savegame %s is corrupted !", path);
  eng::vfs_close(file);
  return intact;
}

void game_bridge_t::post_load() {
  {
    slot_use_t control(base_ctrl);
    if (auto* owner = neighbour_as<game_ctrl_services_t>(control.entity())) owner->post_load();
  }
  slot_use_t economy_use(economy);
  if (auto* owner = neighbour_as<economy_services_t>(economy_use.entity()))
    owner->schedule_instructions();
}

bool game_bridge_t::check_save_version(const char* path) {
  const int file = path ? eng::vfs_open(path, open_read, open_mode) : -1;
  if (file < 0) return false;
  const bool current = read_version(file) == save_version;
  if (!current) logger.error("incorrect version of save file !");
  eng::vfs_close(file);
  return current;
}

bool game_bridge_t::read_save_time_stamp(const char* path, int32_t* week, float* clock) {
  const int file = path ? eng::vfs_open(path, open_read, open_mode) : -1;
  if (file < 0) return false;
  vfs_stat_t st{};
  int32_t stamp_week = 0;
  float stamp_clock = 0.0f;
  // A file shorter than the stamp has none; seeking before its start is not asked of the device.
  const bool found =
      eng::vfs_fstat(file, &st) == 0 && st.size >= static_cast<uint32_t>(save_time_stamp_size) &&
      eng::vfs_seek(file, -save_time_stamp_size, vfs_seek_end) >= 0 &&
      save_read_tag(file, save_tag_time_stamp) >= 0 && save_read_i32(file, &stamp_week) >= 0 &&
      save_read_f32(file, &stamp_clock) >= 0;
  eng::vfs_close(file);
  if (!found) return false;
  if (week) *week = stamp_week;
  if (clock) *clock = stamp_clock;
  return true;
}
