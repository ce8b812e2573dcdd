// A temporary data tree and home mounted as a session mounts them: the data tree at the lowest
// priority, the home at 9999 as the fallback device. Every host table these tests touch starts
// empty.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/engine/bind.h"
#include "host/engine/cache.h"
#include "host/engine/cmd.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/shared_init.h"

struct files_fixture : ::testing::Test {
  std::string root, data, home;

  void SetUp() override {
    host::shared_init();
    char pattern[] = "/tmp/vk_files_XXXXXX";
    root = mkdtemp(pattern);
    data = root + "/data";
    home = root + "/home";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(home);
    host::vfs_reset();
    host::cvar_reset();
    host::bind_reset();
    host::impulses_reset();
    host::cmd_reset();
    host::log_clear();
    host::set_data_dir(data);
    int device = vfs_mount_device("/", home.c_str(), 9999, 2);
    ASSERT_GE(device, 0);
    ASSERT_EQ(vfs_set_fallback_device(device), 0);
  }

  void TearDown() override {
    host::vfs_reset();
    host::set_data_dir("");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Writes a real file below a folder (data or home), creating its folders.
  static void put(const std::string& dir, const std::string& rel, const std::string& text) {
    std::filesystem::path p = dir + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string real(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }
};
