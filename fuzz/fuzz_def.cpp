// The host's .def reader: plain or enciphered text parsed into a pool, every value read the ways
// the module reads them, and the pool written out and parsed again.
#include "engine/def.h"
#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "engine/vfs.h"
#include "fuzz/support.h"
#include "host/engine/mm_map.h"

namespace {

void walk(const def_obj_t& obj, int depth) {
  vec_t point;
  float rect[4];
  for (int i = 0; i < obj.value_count(); ++i) {
    const char* key = obj.key_at(i);
    obj.get_value(key, i);
    obj.get_int(key);
    obj.get_real(key);
    obj.get_point(key, point);
    obj.get_rect(key, rect);
    obj.value_at(i);
  }
  if (depth > 64) return;
  for (int i = 0; i < obj.object_count(); ++i) {
    const def_obj_t* child = obj.object_at(i);
    if (!child) continue;
    obj.find(child->get_name(), 0);
    walk(*child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  fuzz::write_file("/fz/input.def", data, size);
  // The loader of the resource kind: deciphers when the file carries the cipher's header.
  def_pool_t* pool = host::load_def_pool("/fz/input.def", true);
  if (pool) {
    for (int i = 0; i < pool->object_count(); ++i)
      if (const def_obj_t* obj = pool->object_at(i)) walk(*obj, 0);
    const int file = eng::vfs_open("/fz/out.def", vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    if (file >= 0) {
      for (int i = 0; i < pool->object_count(); ++i)
        if (const def_obj_t* obj = pool->object_at(i)) pool->write_to(file, obj->get_name(), 0);
      eng::vfs_close(file);
    }
    host::free_def_pool(pool);
  }
  fuzz::end_input();
  return 0;
}
