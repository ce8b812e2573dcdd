// Test entity classes for the entity, block and script tests: they record every init, destroy and
// handler call, take a lock of a stand-in guard process per live object (as module factories do)
// and expose one property of every editor kind.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/eproc.h"
#include "engine/esc.h"
#include "engine/vprocess.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/shared_init.h"

namespace probe {

inline std::vector<std::string>& calls() {
  static std::vector<std::string> list;
  return list;
}

inline vprocess_t*& guard() {
  static vprocess_t* g = nullptr;
  return g;
}

inline const evalue_enum_t* modes() {
  static const uint8_t values[3][2] = {{0, 0}, {1, 0}, {7, 0}};
  static const evalue_enum_t list[] = {
      {"center", values[0]}, {"left", values[1]}, {"trucker", values[2]}, {nullptr, nullptr}};
  return list;
}

// Levels -10, 0 and 10; fail_level makes init answer 5 at that level.
class probe_e : public entity_t {
 public:
  ~probe_e() override {
    evalue_array_free(names);
    evalue_array_free(switches);
    evalue_array_free(words);
  }
  const evalue_def_t* get_evalue_root() override;
  int init(int level) override {
    calls().push_back("init " + std::string(tag) + " " + std::to_string(level));
    return level == fail_level ? 5 : 0;
  }
  void destroy(int level) override {
    calls().push_back("destroy " + std::string(tag) + " " + std::to_string(level));
  }
  void handler() override {
    calls().push_back("handler " + std::string(tag));
    if (destroy_own_block && process) process->destroy_eblock(item);
  }
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  void mem_move(ptrdiff_t delta) override {
    self = reinterpret_cast<probe_e*>(reinterpret_cast<char*>(self) + delta);
    calls().push_back("moved " + std::string(tag));
  }

  probe_e* self = this;  // a pointer into the object, fixed by mem_move
  char tag[16] = "?";
  dstring_t text;
  int32_t fail_level = 9999;
  int32_t count = 0;
  uint32_t mask = 0;
  uint32_t colour = 0;
  float volume = 1.0f;
  double clock = 0.0;
  bool useable = false;
  bool destroy_own_block = false;
  vec_t position{};
  float rect[4] = {};
  int32_t mode = 0;
  uint8_t mode_changed = 0;
  uint8_t tag_changed = 0;
  evalue_array_t<char*> names;
  evalue_array_t<bool> switches;
  evalue_array_t<uint32_t> words;
};

// Levels -2 and 10 after the base chain of level 0 only.
class late_e : public probe_e {
 public:
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
};

inline const level_list_t* probe_e::get_init_list() {
  static const level_list_t base = {0, nullptr};
  static const level_list_t mid = {10, &base};
  static const level_list_t first = {-10, &mid};
  return &first;
}
inline const level_list_t* probe_e::get_destroy_list() {
  static const level_list_t last = {10, nullptr};
  static const level_list_t first = {0, &last};
  return &first;
}
inline const level_list_t* late_e::get_init_list() {
  static const level_list_t base = {0, nullptr};
  static const level_list_t ten = {10, &base};
  static const level_list_t first = {-2, &ten};
  return &first;
}
inline const level_list_t* late_e::get_destroy_list() {
  static const level_list_t only = {0, nullptr};
  return &only;
}

inline const evalue_def_t* probe_e::get_evalue_root() {
  static const evalue_def_t text_d = evd<&probe_e::text>("text", &entity_t::evalue_table);
  static const evalue_def_t words_d = evd<&probe_e::words>("words", &text_d);
  static const evalue_def_t switches_d = evd<&probe_e::switches>("switches", &words_d);
  static const evalue_def_t names_d = evd<&probe_e::names>("names", &switches_d);
  static const evalue_def_t items_d = evd_group("items", "names switches words", &names_d);
  static const evalue_def_t mode_d =
      evd<&probe_e::mode>("mode", &items_d).enumerated(modes).changes<&probe_e::mode_changed>();
  static const evalue_def_t rect_d = evd<&probe_e::rect>("rect", &mode_d);
  static const evalue_def_t position_d = evd<&probe_e::position>("position", &rect_d, 8);
  static const evalue_def_t destroy_d =
      evd<&probe_e::destroy_own_block>("destroy_own_block", &position_d);
  static const evalue_def_t useable_d = evd<&probe_e::useable>("useable", &destroy_d);
  static const evalue_def_t clock_d = evd<&probe_e::clock>("clock", &useable_d);
  static const evalue_def_t volume_d = evd<&probe_e::volume>("volume", &clock_d);
  static const evalue_def_t colour_d = evd<&probe_e::colour>("colour", &volume_d).hex();
  static const evalue_def_t mask_d = evd<&probe_e::mask>("mask", &colour_d);
  static const evalue_def_t count_d = evd<&probe_e::count>("count", &mask_d);
  static const evalue_def_t fail_d = evd<&probe_e::fail_level>("fail_level", &count_d).hidden();
  static const evalue_def_t tag_d =
      evd<&probe_e::tag>("tag", &fail_d).changes<&probe_e::tag_changed>();
  return &tag_d;
}

// Factories shaped as the module's: lock the guard, construct (in given memory or new engine
// memory), and the shared destroy gives the lock back after the object is gone.
template <typename T>
entity_t* create(void* memory) {
  if (guard()) guard()->lock();
  if (memory) return new (memory) T();
  void* block = mem_sys_alloc(sizeof(T));
  return block ? new (block) T() : nullptr;
}
inline void destroy(entity_t* object, int in_place) {
  if (in_place) {
    if (object) object->~entity_t();
  } else {
    delete object;
  }
  if (guard()) guard()->unlock();
}
inline entity_t* create_null(void*) {
  if (guard()) guard()->lock();
  return nullptr;  // as a failed allocation: the lock is not given back
}

inline const entity_reg_t probe_reg = {
    "test.probe", 0, 0, nullptr, nullptr, sizeof(probe_e), create<probe_e>, destroy};
inline const entity_reg_t late_reg = {"test.late", 1, sizeof(late_e), create<late_e>,
                                      destroy,     0, nullptr,        nullptr};
inline const entity_reg_t null_reg = {"test.null", 0, 0, nullptr, nullptr, 8, create_null, destroy};

// A fresh host state: empty registry, cache and scheduler; data tree in a temporary folder with
// the ".esc" kind registered; a guard process counting live probes.
class ents_test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::shared_init();
    host::scheduler_reset();
    host::cache_reset();
    entity_registry_clear();
    host::log_clear();
    calls().clear();
    root_ = std::filesystem::temp_directory_path() /
            ("vk_ents_" + std::to_string(::getpid()) + "_" + std::to_string(++counter()));
    std::filesystem::create_directories(root_);
    host::set_data_dir(root_.string());
    host::vfs_reset();
    ASSERT_TRUE(entity_register(&probe_reg));
    ASSERT_TRUE(entity_register(&late_reg));
    ASSERT_TRUE(entity_register(&null_reg));
    guard() = new vprocess_t;
    guard()->set_name("guard");
  }
  void TearDown() override {
    host::scheduler_reset();
    delete guard();
    guard() = nullptr;
    host::cache_reset();
    host::vfs_reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  void write(const std::string& vpath, const std::string& text) {
    std::filesystem::path path = root_ / vpath.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Precache, clone and drop the template, as a session spawns a script.
  c_item_t* spawn(entity_proc_t& proc, const std::string& vpath) {
    c_item_t* tpl = mm_precache(vpath.c_str());
    if (!tpl) return nullptr;
    c_item_t* block = proc.clone_eblock(tpl, 0);
    ci_dec_refs(tpl);
    return block;
  }
  static probe_e* probe_at(c_item_t* block, int i) {
    c_item_t* item = eblock_entity(block, i);
    return item ? static_cast<probe_e*>(item->object) : nullptr;
  }

  std::filesystem::path root_;
};

}  // namespace probe
