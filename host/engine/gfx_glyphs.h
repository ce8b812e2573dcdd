// Glyphs of markup text. The markup's layout is monospace: every character is a cell of the
// size its ".font" record gives (advance x height, in screen pixels). A cell size and face get one
// atlas texture holding the characters 32 to 255 (read as Latin-1) drawn from DejaVu Sans Mono or
// DejaVu Sans Mono Bold (Debian's fonts-dejavu-core) with FreeType, each inside its cell at the
// largest whole pixel size that fits, leaving the cell's last column empty so that neighbouring
// glyphs never touch. Without the font file or FreeType every glyph is an outlined box (logged
// once), so text still shows where it is.
#pragma once
#include <string>

namespace host {

constexpr int glyph_first = 32;    // the atlas's first character
constexpr int glyph_columns = 16;  // cells a row of the atlas
constexpr int glyph_rows = 14;     // rows: the characters 32 to 255

// Cells of the atlas are at most this size (a larger cell takes the largest).
constexpr int glyph_cell_max = 128;

// The path under which the atlas of `cell_w` x `cell_h` pixel cells in a face (zml_face_*; an
// unknown one is regular) is known to the renderer (texture_of answers it; drawn texel for pixel).
// Made on the first call for a size and face and kept until glyphs_reset. Sizes are clamped to
// 1 .. glyph_cell_max.
const std::string& glyph_atlas(int cell_w, int cell_h, int face = 0);
// Forgets the atlases (the textures they were registered as go with textures_reset).
void glyphs_reset();
// True when the glyphs of the face come from its font (false: boxes stand in).
bool glyphs_from_font(int face = 0);

}  // namespace host
