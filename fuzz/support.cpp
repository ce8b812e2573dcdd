/*
 * Builds a game host once per run and gives the fuzz targets the file and clean-up steps they need
 * around each input. The hosts and the editor sit in function-local statics, so the first call
 * pays for the start-up and later inputs share whatever state earlier ones left. A failed set-up
 * or file copy aborts, so it shows up as a crash and not as an input that tested nothing.
 */
#include "fuzz/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"

namespace fuzz {
namespace {

void mount_home(host::test_host& h) {
  const int device = eng::vfs_mount_device("/", h.home().c_str(), 9999, vfs_mount_write);
  if (device >= 0) eng::vfs_set_fallback_device(device);
  eng::vfs_mkdir("/fz", 511);
  eng::vfs_mkdir("/saves", 511);
}

}  // namespace

host::test_host& loaded_host() {
  static host::test_host* h = [] {
    auto* made = new host::test_host;
    made->data_trees(host::test_host::small_map_trees());
    if (!made->load()) std::abort();
    // Comes after load(), because the eng:: file calls go through the engine table bound there.
    mount_home(*made);
    host::log_clear();
    return made;
  }();
  return *h;
}

host::test_host& tavenor_host() {
  static host::test_host* h = [] {
    auto* made = new host::test_host;
    made->data_trees(host::test_host::small_map_trees());
    if (made->start() == 0 || made->exec("map tavenor nocar") != 1) std::abort();
    made->run_frames(2);
    eng::vfs_mkdir("/fz", 511);
    eng::vfs_mkdir("/saves", 511);
    host::log_clear();
    return made;
  }();
  return *h;
}

// The "edit" command closes the game session that tavenor_host() opened, so from then on that host
// runs the editor session. The kept pointer holds only while this session stays open.
edit_ctrl_e* tavenor_editor() {
  static edit_ctrl_e* ctrl = [] {
    host::test_host& h = tavenor_host();
    if (h.exec("edit tavenor") != 1) std::abort();
    game_bridge_t* bridge = current_bridge();
    auto* c = bridge && bridge->base_ctrl
                  ? dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object))
                  : nullptr;
    if (!c) std::abort();
    host::log_clear();
    return c;
  }();
  return ctrl;
}

void write_file(const char* vpath, const uint8_t* data, size_t size) {
  const int file =
      eng::vfs_open(vpath, vfs_o_wronly | vfs_o_creat | vfs_o_trunc | vfs_o_binary, 438);
  if (file < 0) std::abort();
  if (size > 0 && eng::vfs_write(file, data, static_cast<int>(size)) != static_cast<int>(size))
    std::abort();
  eng::vfs_close(file);
}

// Bytes 02 00 00 00 41 42 43 give length 2 and rest 3: the first file gets 41 42, the second 43. A
// length beyond the rest leaves the second file empty; under five bytes, both are.
void write_two_files(const uint8_t* data, size_t size, const char* first, const char* second) {
  uint32_t length = 0;
  for (size_t i = 0; i < 4 && i < size; ++i) length |= uint32_t{data[i]} << (8 * i);
  const size_t head = size < 4 ? size : 4;
  const size_t rest = size - head;
  const size_t cut = length < rest ? length : rest;
  write_file(first, data + head, cut);
  write_file(second, data + head + cut, rest - cut);
}

void copy_out(const char* vpath, const std::string& real) {
  const int file = eng::vfs_open(vpath, vfs_o_rdonly | vfs_o_binary, 438);
  if (file < 0) std::abort();
  std::vector<char> bytes;
  char block[4096];
  for (int got; (got = eng::vfs_read(file, block, sizeof block)) > 0;)
    bytes.insert(bytes.end(), block, block + got);
  eng::vfs_close(file);
  std::filesystem::create_directories(std::filesystem::path(real).parent_path());
  std::ofstream out(real, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// References must be released before this call, since the sweep drops only unreferenced items.
void end_input() {
  host::log_clear();
  host::cache_sweep();
}

void make_tavenor_seed(const char* vpath, const char* name, bool (*write)(const char* vpath)) {
  const char* dir = std::getenv("VK_FUZZ_SEEDS");
  if (!dir) return;
  tavenor_host();
  if (!write(vpath)) std::abort();
  copy_out(vpath, std::string(dir) + "/" + name);
  std::exit(0);
}

}  // namespace fuzz
