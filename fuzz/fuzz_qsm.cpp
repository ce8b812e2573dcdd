// The model library's text formats: a .qsm model, and a .qsa animation when the input holds a
// line starting with "qsa" (everything from there on). The model is made an instance of, its parts
// and bones are read, the animation is played on it and the model drawn.
#include <string>

#include "engine/engine_api.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.rfind("\nqsa", std::string::npos);
  if (text.rfind("qsa", 0) == 0) split = 0;
  const size_t model_end = split == std::string::npos ? text.size() : split;
  fuzz::write_file("/fz/input.qsm", data, model_end);
  fuzz::write_file("/fz/input.qsa", data + model_end, size - model_end);
  if (qsm_t* model = eng::qsm_alloc("/fz/input.qsm", 0, 0, 16)) {
    qsm_info_t* info = eng::qsm_get_info(model);
    const int parts = eng::qsm_get_num_parts(info);
    vec_t centre{};
    float radius = 0.0f;
    for (int p = 0; p < parts && p < 256; ++p) {
      eng::qsm_get_part_bsphere(model, p, &centre, &radius);
      eng::qsm_update_gdata(model, p);
    }
    eng::qsm_part_find(info, "zcoll");
    const int anim =
        split == std::string::npos ? -1 : eng::qsm_anim_add_file(info, "/fz/input.qsa", nullptr);
    if (anim >= 0) {
      eng::qsm_anim_get_frames(info, anim);
      const int desc = eng::qsm_adesc_create(model, anim, 0, 0, -1);
      if (desc >= 0) {
        eng::qsm_adesc_loop_forever(model, desc);
        eng::qsm_adesc_add_time(model, desc, 0.5);
        eng::qsm_adesc_get_nw_frame(model, desc);
      }
      eng::qsm_add_time(model, 0.25f);
    }
    mat_sq_t m;
    for (int b = 0; b < 64 && eng::qsm_bone_get_matrix(model, b, &m); ++b)
      eng::qsm_bone_comp_inv_matrix(model, b, &m);
    eng::qsm_draw(model, 0, 0xffffffffu);
    eng::qsm_free(model);
  }
  fuzz::end_input();
  return 0;
}
