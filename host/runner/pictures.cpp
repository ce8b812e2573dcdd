#include "host/runner/pictures.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/png.h"
#include "engine/vfs.h"
#include "host/engine/dialog_picture.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"

namespace runner {
namespace {

// A whole number from 1 to 1,000,000.
bool parse_every(const char* text, long& out) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > 1000000) return false;
  out = v;
  return true;
}

// Exactly six finite numbers separated by blanks.
bool parse_camera(const char* text, float (&out)[6]) {
  const char* p = text;
  for (float& value : out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(p, &end);
    if (end == p || errno != 0 || !std::isfinite(v)) return false;
    value = v;
    p = end;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// Writes RGBA rows (top to bottom) as a PNG file at a virtual path; false (logged) when it cannot.
bool write_png(const char* path, int width, int height, const uint8_t* rgba) {
  const int file = vfs_open(path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
  if (file < 0) {
    host::log(host::channel::error, "picture %s cannot be opened", path);
    return false;
  }
  png_conv_struct_t conv{};
  conv.width = width;
  conv.height = height;
  conv.format = 1;
  conv.depth = 8;
  const int written = png_compress(&conv, vfs_write, file, rgba);
  vfs_close(file);
  if (written < 0) {
    host::log(host::channel::error, "picture %s could not be written", path);
    vfs_unlink(path);
    return false;
  }
  return true;
}

void write_dialog_picture(const win32::dialog_template& tmpl, const win32::dialog_state& state) {
  static int count = 0;
  const host::texture_image image = host::dialog_picture(tmpl, state);
  char path[64];
  std::snprintf(path, sizeof path, "/dialogs/dialog_%03d_%d.png", ++count, state.template_id);
  vfs_mkdir("/dialogs", 511);
  write_png(path, image.width, image.height, image.rgba.data());
}

}  // namespace

int parse_picture_option(int argc, char** argv, int& i, picture_options& o) {
  const char* arg = argv[i];
  if (std::strcmp(arg, "--dialog-images") == 0) {
    o.dialogs = true;
    return 1;
  }
  const bool images = std::strcmp(arg, "--frame-images") == 0;
  if (!images && std::strcmp(arg, "--camera") != 0) return 0;
  if (i + 1 >= argc) {
    std::fprintf(stderr, "gamehost: %s needs a value\n", arg);
    return -1;
  }
  const char* value = argv[++i];
  if (images && !parse_every(value, o.every)) {
    std::fprintf(stderr,
                 "gamehost: --frame-images needs a whole number from 1 to 1000000, not "
                 "\"%s\"\n",
                 value);
    return -1;
  }
  if (!images) {
    if (!parse_camera(value, o.camera)) {
      std::fprintf(stderr,
                   "gamehost: --camera needs six numbers \"x y z pitch yaw roll\", not "
                   "\"%s\"\n",
                   value);
      return -1;
    }
    o.pin = true;
  }
  return 1;
}

void picture_usage(FILE* out) {
  std::fprintf(out,
               "  --frame-images N  draw every N-th frame and write it to "
               "frames/frame_NNNNNN.png under the home\n"
               "  --dialog-images   draw every modal dialog as it opens into "
               "dialogs/dialog_NNN_TTT.png\n"
               "                    under the home (TTT its template)\n"
               "  --camera \"x y z pitch yaw roll\"  pin the camera (cm and degrees; pitch -90 "
               "looks down)\n");
}

void start_pictures(const picture_options& o) {
  if (o.dialogs) win32::set_dialog_observer(write_dialog_picture);
  if (o.pin)
    host::pin_camera({o.camera[0], o.camera[1], o.camera[2]}, o.camera[3], o.camera[4],
                     o.camera[5]);
}

void before_frame(const picture_options& o, long frame) {
  if (o.every > 0 && frame % o.every == 0) host::request_picture();
}

bool after_frame(const picture_options& o, long frame) {
  if (o.every <= 0 || frame % o.every != 0) return true;
  const host::frame_picture* picture = host::last_picture();
  if (host::picture_requested() || !picture) {
    host::log(host::channel::warning, "frame image %ld: no frame was drawn", frame);
    return true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/frames/frame_%06ld.png", frame);
  vfs_mkdir("/frames", 511);
  return write_png(path, picture->width, picture->height, picture->rgba.data());
}

}  // namespace runner
