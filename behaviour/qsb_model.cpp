// The model block: its size, write and relocation; and the ".layer.xml" and ".info.xml" cache-item
// kinds with their loaders.
#include "behaviour/qsb_model.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "behaviour/qsb_block.h"
#include "behaviour/qsb_info.h"
#include "behaviour/qsb_instance.h"
#include "behaviour/qsb_layer.h"
#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/frame.h"
#include "frame/world_services.h"

namespace {
constexpr eng::log_t logger{"qsb"};

// Rounds up to a multiple of 8: 12 becomes 16, 16 stays 16.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }
// A name in the block: NUL-terminated, padded to its length + 4 rounded down to a multiple of 4.
constexpr size_t text_bytes(size_t length) { return (length + 4) & ~size_t(3); }

// Lays the block out, writing it when `base` is not null; answers its size.
size_t emit(qsb_info_t& info, uint8_t* base) {
  // The function runs twice over the same steps: with a null base only `at` advances, then with
  // memory the same offsets are filled. Both passes must move `at` alike, so write_block has to
  // answer what get_size answered, or the block would outgrow its memory.
  const int32_t layers = info.layer_count();
  // The instance pointers follow the 40-byte header directly: two layers put the first instance
  // block at 40 + 16 = 56.
  size_t at = sizeof(qsb_model_block_t) + sizeof(void*) * layers;
  auto* header = reinterpret_cast<qsb_model_block_t*>(base);
  if (base) header->layer_count = layers;
  for (int32_t i = 0; i < layers; ++i) {
    qsb_layer_instance_t* instance = info.layer(i);
    if (base) {
      qsb_model_layers(header)[i] = reinterpret_cast<qsb_instance_block_t*>(base + at);
      at += instance->write_block(base + at);
    } else {
      at += instance->get_size();
    }
  }

  const int32_t looks = info.look_count();
  const size_t table = at;
  // `at` is not rounded up here, so the table is aligned only if the instance blocks take
  // multiples of 8 bytes.
  at += sizeof(qsb_look_entry_t) * looks;
  if (base) {
    header->look_count = looks;
    header->looks = reinterpret_cast<qsb_look_entry_t*>(base + table);
  }
  for (int32_t i = 0; i < looks; ++i) {
    const qsb_info_t::look_t& look = info.look(i);
    const size_t list = at;
    // A look with a single 3-character shader name takes 8 bytes of pointer and 4 of text; the 12
    // are rounded up to 16 below so that the next pointer list is aligned.
    at += sizeof(char*) * look.shaders.size();
    if (base) {
      header->looks[i].shader_count = static_cast<int32_t>(look.shaders.size());
      header->looks[i].shaders = reinterpret_cast<const char**>(base + list);
    }
    for (size_t s = 0; s < look.shaders.size(); ++s) {
      if (base) {
        std::memcpy(base + at, look.shaders[s].c_str(), look.shaders[s].size() + 1);
        header->looks[i].shaders[s] = reinterpret_cast<const char*>(base + at);
      }
      at += text_bytes(look.shaders[s].size());
    }
    at = align8(at);
  }

  const int32_t sounds = info.sound_count();
  if (base) header->sound_count = sounds;
  // Without sounds the pointer keeps the null that qsb_model_block_write cleared it to, which the
  // relocation tests for.
  if (sounds) {
    const size_t list = at;
    at += sizeof(char*) * sounds;
    if (base) header->sounds = reinterpret_cast<const char**>(base + list);
    for (int32_t s = 0; s < sounds; ++s) {
      const std::string& name = info.sound(s);
      if (base) {
        std::memcpy(base + at, name.c_str(), name.size() + 1);
        header->sounds[s] = reinterpret_cast<const char*>(base + at);
      }
      at += text_bytes(name.size());
    }
  }
  const size_t size = align8(at);
  if (base) header->size = static_cast<int32_t>(size);
  return size;
}

// A new item of a kind for a resource name: one guard lock per item, given back by ops entry 6.
c_item_t* new_item(ci_ops_t* ops, void* value, const char* name) {
  // The lock is taken only after the null test, so a failed call leaves nothing to give back.
  c_item_t* item = eng::mm_sys_get_new_item();
  if (!item) return nullptr;
  module_hooks_lock();
  item->ops = ops;
  item->object = value;
  eng::ci_set_name(item, name);
  return item;
}

bool ends_with(const char* name, const char* suffix) {
  if (!name) return false;
  const size_t length = std::strlen(name);
  const size_t n = std::strlen(suffix);
  return length >= n && std::memcmp(name + length - n, suffix, n) == 0;
}

void item_unlock(c_item_t*) { module_hooks_unlock(); }

}  // namespace

size_t qsb_model_block_size(qsb_info_t& info) { return emit(info, nullptr); }

// Clears the memory before writing, so that padding is zero and an absent sound list stays null.
// `memory` must hold the size that qsb_model_block_size gave.
size_t qsb_model_block_write(qsb_info_t& info, void* memory) {
  const size_t size = emit(info, nullptr);
  uint8_t* base = static_cast<uint8_t*>(memory);
  std::memset(base, 0, size);
  emit(info, base);
  // Done last: from here the block holds the model handle, and qsb_info_item_unload releases it
  // instead of the info object.
  reinterpret_cast<qsb_model_block_t*>(base)->model_info = info.take_model();
  return size;
}

// Works on the copy: each pointer is shifted first and only then followed, so nothing is read from
// the old address. `distance` is the new address minus the old one.
void qsb_model_block_relocate(qsb_model_block_t* block, ptrdiff_t distance) {
  qsb_instance_block_t** layers = qsb_model_layers(block);
  for (int32_t i = 0; i < block->layer_count; ++i) {
    layers[i] = qsb_moved(layers[i], distance);
    qsb_instance_block_relocate(layers[i], distance);
  }
  if (block->looks) {
    block->looks = qsb_moved(block->looks, distance);
    for (int32_t i = 0; i < block->look_count; ++i) {
      qsb_look_entry_t& look = block->looks[i];
      look.shaders = qsb_moved(look.shaders, distance);
      for (int32_t s = 0; s < look.shader_count; ++s)
        look.shaders[s] = qsb_moved(look.shaders[s], distance);
    }
  }
  if (block->sounds) {
    block->sounds = qsb_moved(block->sounds, distance);
    for (int32_t s = 0; s < block->sound_count; ++s)
      block->sounds[s] = qsb_moved(block->sounds[s], distance);
  }
}

// --- the item kinds ------------------------------------------------------------------------------

void* qsb_layer_item_load(c_item_t* item) {
  void* memory = eng::ci_alloc_mem_fix(item, sizeof(qsb_layer_t));
  if (!memory) {
    logger.error("no memory for the layer of %s", item->name ? item->name : "an item");
    return nullptr;
  }
  // Built in the item's own memory, so both the failure path and the unload must run the
  // destructor by hand before the memory goes.
  auto* layer = new (memory) qsb_layer_t();
  // The previous layer is put back after the read, so a load started while another layer is being
  // read does not disturb it.
  qsb_layer_t* previous = qsb_current_layer();
  qsb_set_current_layer(layer);
  const bool read = item->name && qsb_layer_read(item->name);
  qsb_set_current_layer(previous);
  if (!read) {
    layer->~qsb_layer_t();
    eng::ci_free_mem_unfix(item);
    return nullptr;
  }
  citem_release(item);
  return layer;
}

void qsb_layer_item_unload(c_item_t* item) {
  if (auto* layer = static_cast<qsb_layer_t*>(item->object)) layer->~qsb_layer_t();
  eng::citem_gen_mem_free(item);
}

void* qsb_info_item_load(c_item_t* item) {
  if (!item->name) return nullptr;
  // The info object lives only during the load: it gathers what the file names, the block is
  // written from it, and it is destroyed once the block stands alone.
  auto info = std::make_unique<qsb_info_t>(item->name);
  qsb_info_t* previous = qsb_current_info();
  qsb_set_current_info(info.get());
  const bool read = qsb_info_read(item->name);
  qsb_set_current_info(previous);
  if (!read) return nullptr;  // the read released the model handle
  const size_t size = qsb_model_block_size(*info);
  // The block records its size as an int32, so a larger block is refused as if memory had run out.
  void* memory = size <= INT_MAX ? eng::ci_alloc_mem_fix(item, size) : nullptr;
  if (!memory) {
    logger.error("no memory for the model block of %s (%zu bytes)", item->name, size);
    // The handle has not passed into a block yet, so it must be released here.
    info->release_model();
    return nullptr;
  }
  qsb_model_block_write(*info, memory);
  info.reset();
  citem_release(item);
  return memory;
}

void qsb_info_item_unload(c_item_t* item) {
  auto* block = static_cast<qsb_model_block_t*>(item->object);
  // Must come before the free, since the handle is stored in the memory being freed.
  if (block && block->model_info) eng::qsm_info_release(block->model_info);
  eng::citem_gen_mem_free(item);
}

// Leaves item->object alone when there is no block or no new address. The two ranges must not
// overlap, because memcpy copies them.
void qsb_info_item_move(c_item_t* item, void* new_address) {
  auto* old = static_cast<qsb_model_block_t*>(item->object);
  if (!old || !new_address) return;
  // A plain copy of the recorded size, then every pointer follows.
  std::memcpy(new_address, old, static_cast<size_t>(old->size));
  auto* block = static_cast<qsb_model_block_t*>(new_address);
  qsb_model_block_relocate(block,
                           static_cast<uint8_t*>(new_address) - reinterpret_cast<uint8_t*>(old));
  item->object = new_address;
}

ci_ops_t qsb_layer_ops = {qsb_layer_item_load,
                          nullptr,
                          qsb_layer_item_unload,
                          nullptr,
                          nullptr,
                          nullptr,
                          item_unlock,
                          -1,
                          8};
ci_ops_t qsb_info_ops = {qsb_info_item_load, nullptr, qsb_info_item_unload,
                         qsb_info_item_move, nullptr, nullptr,
                         item_unlock,        -1,      7};

void qsb_info_ops_init() { eng::ci_makeup_ops(&qsb_info_ops); }
void qsb_layer_ops_init() { eng::ci_makeup_ops(&qsb_layer_ops); }

// Null means either that the name has another ending or that no item was to be had.
c_item_t* qsb_info_loader(ci_manager_t*, void* value, const char* name) {
  return ends_with(name, ".info.xml") ? new_item(&qsb_info_ops, value, name) : nullptr;
}

c_item_t* qsb_layer_loader(ci_manager_t*, void* value, const char* name) {
  return ends_with(name, ".layer.xml") ? new_item(&qsb_layer_ops, value, name) : nullptr;
}
