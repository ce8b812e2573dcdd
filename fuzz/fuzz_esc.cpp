// Entity and window scripts (.esc): parsed as a resource; a block is cloned into an entity process
// with the module's classes and destroyed again, a window is inserted and removed.
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/esc.h"
#include "engine/ui_win.h"
#include "frame/replica.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  fuzz::write_file("/fz/input.esc", data, size);
  const esc_template_t parsed =
      esc_parse(reinterpret_cast<const char*>(data), size, "/fz/input.esc");
  if (parsed.valid && parsed.root.kind == "block") {
    static replica_proc_t* process = [] {
      auto* made = new replica_proc_t;
      made->set_name("fuzz");
      return made;
    }();
    if (c_item_t* template_item = eng::mm_precache("/fz/input.esc")) {
      if (c_item_t* block = process->clone_eblock(template_item, 0)) process->destroy_eblock(block);
      eng::ci_dec_refs(template_item);
    }
  } else if (parsed.valid && parsed.root.kind == "window") {
    if (c_item_t* window = ui_winsert("fuzz", "input", 0, "/fz/input.esc", true))
      ui_wremove(window);
  }
  fuzz::end_input();
  return 0;
}
