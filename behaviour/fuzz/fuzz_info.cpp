// Fuzzes the info reader through the host's cache: the input is an ".info.xml" file, loaded as
// an item (its layers load with it); a block that loads is moved by the host and has to read the
// same looks and sounds afterwards. Every item is swept after each input.
#include <fstream>
#include <string>
#include <vector>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/qsb_records.h"
#include "fuzz_host.h"
#include "host/engine/cache.h"

namespace {

std::vector<std::string> texts_of(const qsb_model_block_t* block) {
  std::vector<std::string> out;
  for (int32_t l = 0; l < block->look_count; ++l)
    for (int32_t s = 0; s < block->looks[l].shader_count; ++s)
      out.push_back(block->looks[l].shaders[s]);
  for (int32_t s = 0; s < block->sound_count; ++s) out.push_back(block->sounds[s]);
  for (int32_t l = 0; l < block->layer_count; ++l)
    out.push_back(qsb_model_layers(const_cast<qsb_model_block_t*>(block))[l]->path);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_init();
  qsb_fuzz_register_kinds();
  std::ofstream(qsb_fuzz_dir() + "/i.info.xml", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  c_item_t* item = eng::mm_precache("/i.info.xml");
  if (!item) __builtin_trap();
  if (auto* block = static_cast<qsb_model_block_t*>(citem_acquire(item))) {
    const std::vector<std::string> before = texts_of(block);
    if (!host::cache_move_item(item) ||
        texts_of(static_cast<qsb_model_block_t*>(item->object)) != before)
      __builtin_trap();
    citem_release(item);
  }
  eng::ci_dec_refs(item);
  host::cache_sweep();
  qsb_fuzz_end_run();
  return 0;
}
