// Records and constants of the engine's virtual file system (vfs_ functions).
#pragma once
#include <cstdint>

// Open flags, as the MS C runtime numbers them.
constexpr int vfs_o_rdonly = 0x0000;
constexpr int vfs_o_wronly = 0x0001;
constexpr int vfs_o_rdwr = 0x0002;
constexpr int vfs_o_append = 0x0008;
constexpr int vfs_o_creat = 0x0100;
constexpr int vfs_o_trunc = 0x0200;
constexpr int vfs_o_excl = 0x0400;
constexpr int vfs_o_text = 0x4000;
constexpr int vfs_o_binary = 0x8000;

// Mode bits of vfs_stat_t::mode.
constexpr uint32_t vfs_mode_type_mask = 0xF000;
constexpr uint32_t vfs_mode_folder = 0x4000;
constexpr uint32_t vfs_mode_file = 0x8000;

// Seek origins.
constexpr int vfs_seek_set = 0;
constexpr int vfs_seek_cur = 1;
constexpr int vfs_seek_end = 2;

// Mount modes: 1 read only, 2 read and write.
constexpr int vfs_mount_read = 1;
constexpr int vfs_mount_write = 2;

struct vfs_stat_t {
  uint32_t size;   // bytes
  uint32_t mode;   // type bits under 0xF000, then permission bits
  uint32_t mtime;  // seconds since 1970
};
static_assert(sizeof(vfs_stat_t) == 12, "vfs_stat_t is three 32-bit words");
