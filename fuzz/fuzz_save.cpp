// The save-game frame, read as the "map" command reads a saved game into a fresh tavenor session:
// the path comes from the game-start context, the sections are read by their owners, then the
// session's post-load runs and one frame is played.
// With VK_FUZZ_SEEDS set, the session's own saved game is written there as the seed.
#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::make_tavenor_seed("/saves/seed.sav", "tavenor.sav",
                          [](const char* vpath) { return current_bridge()->save_game(vpath); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::test_host& h = fuzz::tavenor_host();
  fuzz::write_file("/saves/fz.sav", data, size);
  game_bridge_t* bridge = current_bridge();
  def_obj_t* context = context_def();
  if (!bridge || !context) std::abort();
  // A fresh context, as a new game leaves it: the readers add their keys to it.
  context->clear();
  context->set_value("load_game_name", "/saves/fz.sav");
  if (bridge->load_game(context->get_value("load_game_name", -1))) {
    bridge->post_load();
    h.run_frames(1);
  }
  fuzz::end_input();
  return 0;
}
