// Textures of shader looks: PNG files of the data tree decoded with libpng, once per path.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_glyphs.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

#ifdef HOST_HAVE_PNG
#include <png.h>
#endif

namespace host {
namespace {

// Larger textures are refused rather than decoded (a corrupt header must not allocate gigabytes).
constexpr uint32_t max_texture_side = 4096;

// Shared: the picture thread holds the images of the textures it was handed (gl_draw_picture).
std::unordered_map<std::string, std::shared_ptr<const texture_image>>& textures() {
  // A null entry is kept too: it marks a path whose file could not be read or decoded.
  static std::unordered_map<std::string, std::shared_ptr<const texture_image>> t;
  return t;
}

}  // namespace

#ifdef HOST_HAVE_PNG
// Fills `out` only on success; on failure `out` stays untouched and `error` holds the reason.
bool decode_png(const std::string& bytes, texture_image& out, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This step parses only the header, so the size can be checked before memory for the pixels is
  // allocated.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > max_texture_side ||
      image.height > max_texture_side) {
    error = "size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " is outside 1 .. " + std::to_string(max_texture_side);
    // Giving up between the begin and finish calls leaves libpng's read state allocated, so it is
    // released here.
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer from it: four bytes a pixel, so
  // at most 4096 * 4096 * 4 = 64 MiB.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba = std::move(pixels);
  return true;
}
#else
bool decode_png(const std::string&, texture_image&, std::string& error) {
  error = "built without PNG support";
  return false;
}
#endif

// Halves each side by averaging 2 x 2 blocks. A 1 x 1 image, or one whose byte count does not
// match its size, gives back a default texture_image.
texture_image mip_level(const texture_image& image) {
  texture_image level;
  const int w = image.width, h = image.height;
  const int channels = image.channels == 1 ? 1 : 4;
  if ((w <= 1 && h <= 1) || image.rgba.size() != static_cast<size_t>(w) * h * channels)
    return level;
  level.width = std::max(1, w / 2);
  level.height = std::max(1, h / 2);
  level.channels = image.channels;
  level.exact = image.exact;
  level.rgba.resize(static_cast<size_t>(level.width) * level.height * channels);
  const auto at = [&](int x, int y, int c) {
    return static_cast<unsigned>(image.rgba[(static_cast<size_t>(y) * w + x) * channels + c]);
  };
  for (int y = 0; y < level.height; ++y) {
    // The clamp matters once a side is down to 1: with h = 1 both rows are row 0. An odd side
    // loses its last line: h = 5 gives 2 rows, from source rows 0 to 3.
    const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (int x = 0; x < level.width; ++x) {
      const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      // Adding 2 before dividing rounds to nearest: 0, 0, 1, 1 gives 4 / 4 = 1, and four times 255
      // gives 1022 / 4 = 255.
      for (int c = 0; c < channels; ++c)
        level.rgba[(static_cast<size_t>(y) * level.width + x) * channels + c] =
            static_cast<uint8_t>(
                (at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) / 4);
    }
  }
  return level;
}

std::shared_ptr<const texture_image> texture_shared(const std::string& path) {
  auto& t = textures();
  auto found = t.find(path);
  if (found != t.end()) return found->second;
  std::shared_ptr<texture_image> image;
  std::string bytes;
  if (read_file(path, bytes)) {
    image = std::make_shared<texture_image>();
    std::string error;
    if (!decode_png(bytes, *image, error)) {
      log(channel::error, "renderer: texture %s does not decode (%s); the shader's colour is used",
          path.c_str(), error.c_str());
      image.reset();
    }
  }
  // Failures are stored as null, so a bad path is read and logged once, until it is registered,
  // forgotten or reset.
  t.emplace(path, image);
  return image;
}

// The raw pointer owns nothing: replacing or erasing the entry frees the image unless a shared_ptr
// still holds it.
const texture_image* texture_of(const std::string& path) { return texture_shared(path).get(); }

// Replaces any earlier entry, a remembered failure included; holders of the old shared_ptr keep
// the old image.
void texture_register(const std::string& path, texture_image image) {
  textures().insert_or_assign(path, std::make_shared<const texture_image>(std::move(image)));
  gl_forget_texture(path);
}

void texture_forget(const std::string& path) {
  textures().erase(path);
  gl_forget_texture(path);
}

void textures_reset() {
  textures().clear();
  glyphs_reset();
}

}  // namespace host
