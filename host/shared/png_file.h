// PNG files the host's runner writes itself (frame images): encoded for speed rather than size.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Writes width x height RGBA pixels (rows top to bottom) as a PNG file at a real path; false with
// the reason in `error` (nothing logged, nothing left behind). Safe to call from another thread
// than the engine's.
bool png_write_file(const std::string& path, int width, int height, const uint8_t* rgba,
                    std::string& error);

}  // namespace host
