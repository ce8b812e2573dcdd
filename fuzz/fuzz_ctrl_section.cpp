// The game controller's save section, read into the controller of a running tavenor session, then
// the controller's post-load and one frame.
// With VK_FUZZ_SEEDS set, the controller's own section is written there as the seed.
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "fuzz/support.h"
#include "road/game_ctrl/game_ctrl.h"

namespace {

game_ctrl_e* controller() {
  game_bridge_t* bridge = current_bridge();
  auto* ctrl = bridge && bridge->base_ctrl
                   ? dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object))
                   : nullptr;
  if (!ctrl) std::abort();
  return ctrl;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::make_tavenor_seed("/fz/seed.bin", "tavenor.section", [](const char* vpath) {
    const int file = eng::vfs_open(vpath, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    const bool written = file >= 0 && controller()->save_section(file) >= 0;
    if (file >= 0) eng::vfs_close(file);
    return written;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::test_host& h = fuzz::tavenor_host();
  fuzz::write_file("/fz/section.bin", data, size);
  game_ctrl_e* ctrl = controller();
  const int file = eng::vfs_open("/fz/section.bin", vfs_o_rdonly, 438);
  if (file >= 0) {
    const bool read = ctrl->load_section(file) >= 0;
    eng::vfs_close(file);
    if (read) {
      ctrl->post_load();
      h.run_frames(1);
    }
  }
  fuzz::end_input();
  return 0;
}
