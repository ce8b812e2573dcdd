// Fuzzes the transitions reader through a loading layer instance: the input is the layer's
// transitions file. What loads is written into memory of exactly its size, copied elsewhere and
// relocated there, and every pointer of the copy's transitions block has to point into the copy.
#include <cstring>
#include <fstream>
#include <vector>

#include "behaviour/qsb_info.h"
#include "behaviour/qsb_instance.h"
#include "fuzz_host.h"

namespace {

// A half-open range of bytes. Null passes, because optional parts of a block are null; a pointer
// equal to the end traps.
struct bounds_t {
  const uint8_t* begin;
  const uint8_t* end;
  void check(const void* p) const {
    const uint8_t* at = static_cast<const uint8_t*>(p);
    if (at && (at < begin || at >= end)) __builtin_trap();
  }
};

// Walks down from the block and tests each pointer before following it, so one that was not
// relocated traps here instead of reading the wrong buffer.
void check_transitions(qsb_instance_block_t* block, const bounds_t& b) {
  qsb_transitions_block_t* t = block->transitions;
  b.check(t);
  b.check(t->state_animations);
  b.check(t->settings);
  for (int32_t f = 0; f < block->feature_count; ++f) {
    qsb_action_t** cells = qsb_transition_cells(t)[f];
    b.check(cells);
    // The cells form a square of from-state by to-state, so a feature with 3 states has 9 of them.
    const int n = block->state_counts[f];
    for (int i = 0; cells && i < n * n; ++i) b.check(cells[i]);
    if (t->state_animations) b.check(t->state_animations[f]);
  }
  b.check(t->compound);
  qsb_compound_group_t** groups = qsb_compound_groups(t->compound);
  for (int32_t g = 0; g < t->compound->group_count; ++g) {
    b.check(groups[g]);
    for (int32_t s = 0; s < groups[g]->set_count; ++s) {
      qsb_feature_set_t* set = qsb_group_sets(groups[g])[s];
      b.check(set);
      // Entries are stride bytes apart and each begins with its action pointer, which is why they
      // are stepped through as bytes.
      b.check(set->entries);
      for (int32_t e = 0; e < set->entry_count; ++e)
        b.check(*reinterpret_cast<qsb_action_t**>(set->entries + set->stride * e));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_init();
  qsb_fuzz_register_kinds();
  // Has to come before add_layer, since l.layer.xml names this file.
  std::ofstream(qsb_fuzz_dir() + "/t.xml", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  qsb_info_t info("/i.info.xml");
  qsb_set_current_info(&info);
  if (info.set_model("m.qsm") && info.add_layer("l.layer.xml") && info.layer_count() == 1) {
    qsb_layer_instance_t* instance = info.layer(0);
    const size_t bytes = instance->get_size();
    // Words of 8 bytes keep the blocks aligned. With a size such as 100 they would hold only 96
    // bytes, so the remainder test stands first and traps before anything is written.
    std::vector<uint64_t> first(bytes / 8), second(bytes / 8);
    if (bytes % 8 || instance->write_block(first.data()) != bytes) __builtin_trap();
    std::memcpy(second.data(), first.data(), bytes);
    auto* block = reinterpret_cast<qsb_instance_block_t*>(second.data());
    // The shift is new address minus old. The first buffer is still alive, so the two cannot
    // overlap, and a pointer left unshifted falls outside the range checked next.
    qsb_instance_block_relocate(block, reinterpret_cast<uint8_t*>(second.data()) -
                                           reinterpret_cast<uint8_t*>(first.data()));
    const uint8_t* base = reinterpret_cast<const uint8_t*>(second.data());
    check_transitions(block, {base, base + bytes});
  }
  info.release_model();
  qsb_set_current_info(nullptr);
  qsb_fuzz_end_run();
  return 0;
}
