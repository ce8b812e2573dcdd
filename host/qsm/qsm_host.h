// The model library's own C++ interface for the runner, the test kit and tests: the parsers of the
// host's text formats, the record of model draws and the live counts. The module reaches the
// library only through the qsm_ functions.
//
// ".qsm" (text, '#' starts a comment line):
//   qsm 1
//   part <name> [flags]                      flags 0..255, decimal or 0x hex
//   v x y z nx ny nz u v [RRGGBB]            a vertex of the current part; with a colour (six
//                                            hex digits) it keeps that colour, in place of the
//                                            part's shader colour and of the colour a draw
//                                            paints the model in (the draw's alpha still fades it)
//   t a b c                                  a triangle of the current part (vertex numbers)
//   bone <name> <parent> x y z [qx qy qz qw] parent: an earlier bone's name or number, or -1
// ".qsa":
//   qsa 1 frames <n> fps <r>
//   key <bone> <frame> x y z [qx qy qz qw]   the bone's pose relative to its parent at a frame
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/qsm.h"

namespace host {

// Geometry of one part as the file gives it.
struct qsm_part_data {
  std::string name;
  uint8_t flags = 0;
  std::vector<vec_t> positions, normals;
  std::vector<float> uvs;  // two per vertex
  std::vector<uint16_t> indices;
  // Per vertex when any vertex of the part has a colour of its own: 0xFFRRGGBB for those, 0 for
  // the others (painted); empty otherwise.
  std::vector<uint32_t> own_colours;
};

struct qsm_bone_data {
  std::string name;
  int parent = -1;
  vec_t position{};
  quat_t rotation = quat_t::identity();
};

struct qsm_model_data {
  std::vector<qsm_part_data> parts;
  std::vector<qsm_bone_data> bones;
};

struct qsm_anim_key {
  std::string bone;
  int frame = 0;
  vec_t position{};
  quat_t rotation = quat_t::identity();
};

struct qsm_anim_data {
  int frames = 0;
  float fps = 0.0f;
  std::vector<qsm_anim_key> keys;
};

// Parse a whole file; false with the reason (line number and what is wrong) in `error`.
bool qsm_parse_model(const std::string& text, qsm_model_data& out, std::string& error);
bool qsm_parse_anim(const std::string& text, qsm_anim_data& out, std::string& error);

// One recorded draw of one part (qsm_draw records every visible part, qsm_draw_part the one).
struct qsm_draw_record {
  int frame;  // host::frame_number() at the draw
  const qsm_t* model;
  std::string file;  // the model's virtual path
  int part;
  std::string part_name;
  std::string shader;  // the shader given to the draw, else the part's own; "" for none
  int lit;
  uint32_t colour;
  bool is_static;
  int vertex_count;
  int index_count;
  mat_sq_t matrix;  // the model matrix stack's top (model space -> world)
  mat_sq_t camera;  // the camera in effect (world -> camera space)
  void* lights;     // the light callback's answer (null without a callback)
  void* fogs;       // the fog callback's answer
};
const std::vector<qsm_draw_record>& qsm_draws();
void qsm_draws_clear();
// Keeps only the draws of the last `frames` frames (0, as at start: every draw).
void qsm_draws_keep_frames(int frames);
// Whether draws are recorded at all (the default); a run that reports nothing keeps none.
void qsm_draws_enable(bool on);

// Model infos and instances alive now (for leak checks in tests).
int qsm_live_infos();
int qsm_live_instances();
// Frees every instance and info, forgets the parsed model files and the draws (test set-up); a
// preload still running is stopped first.
void qsm_reset();

// Parses every ".qsm" file under the folders (and their sub-folders) on a thread of its own and
// keeps each as a load keeps it, so that the first load of a model (a make's first truck in
// traffic) finds it parsed and only reads its file to see that the text is the same. The folders
// are listed here, on the calling thread; the thread reads the files they hold. A load that comes
// first parses the file itself, as without a preload. A second call stops the first.
void qsm_preload(const std::vector<std::string>& folders);
// Waits until the preload has gone through its files (none running: at once).
void qsm_preload_wait();
// Model files parsed and kept now.
int qsm_kept_files();

}  // namespace host
