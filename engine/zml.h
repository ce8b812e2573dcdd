// The shared library's zml markup system: it lays markup text out into items (one per character,
// one per image) and draws item buffers.
//
// Markup: text with tags in angle brackets, names and attributes without regard to letter case:
//   <img src=PATH width=W height=H xscale=repeat|stretch yscale=... color=AARRGGBB
//        left=0.5 right=0.5 top=0.5 bottom=0.5>   an image (the four keys pick half of it)
//   <align hstyle=left|center|right vstyle=top|center|bottom> ... </align>
//   <font NAME type=N> ... </font>   (also name=NAME; NAME is a ".font" path, usually a
//                                     localisation key such as @@__fnt_big@@)
//   <color value=AARRGGBB> ... </color>
//   <offset hshift=X vshift=Y>       moves the pen X right and Y down
//   <tab at=F>                        moves the pen to the share F (0..1) of the bounds' width
//                                     from their left edge (a column of a row)
//   <br>                              a new line
//   <ret>                             back to the start of the bounds (to draw over what is there)
//   <VERBATIM> ... </VERBATIM>        text taken as it stands: no tags, keys or escapes
//   <stars value=V src=PATH count=5 size=S color=AARRGGBB dim=AARRGGBB>
//                                     a rating 0..count as `count` square images of S pixels
//                                     (the font's height) side by side: lit in `color` (the text
//                                     colour) up to V, the image V ends in lit in proportion,
//                                     the rest faint in `dim` (40FFFFFF)
//   <bar value=F src=PATH width=W height=H color=AARRGGBB back=AARRGGBB>
//                                     a fraction 0..1 as a bar of W x H pixels (to the right edge
//                                     and the font's height when not given): faint in `back`
//                                     (40FFFFFF) over its length, filled in `color` up to F
// The colour escapes \r \g \b \w \y \k (a backslash and a letter) switch the text colour to red,
// green, blue, white, yellow and black. While localisation is on (zml_localized), "@@key@@"
// outside VERBATIM is replaced through lcl_translate before the layout.
//
// Layout: monospace from ".font" records (cell width `advance`, glyph height `height`, line pitch
// `line0` + `line1`); the first line's glyphs stand `line0` below the top of the bounds. Text
// wraps at the right edge (at the last blank of the line when there is one); characters outside
// the bounds keep their place and carry the clipped flag. Without a font the layout uses
// "/fonts/default.font", and without that built-in metrics (8 x 16, lines of 18).
//
// Units: bounds given with the reference flag are in the UI's reference units (800 x 600, see
// ui_get_reference_mode); font metrics, image sizes (the natural size of a shader's texture and
// the width and height of an img tag) and offset shifts are screen pixels and are scaled to
// reference units (horizontal values by 800 / screen width, vertical ones and font metrics by
// 600 / screen height). Without the flag everything is in screen pixels. y grows upwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math_types.h"

// Item flags.
constexpr uint8_t zml_item_clipped = 0x1;   // outside the bounds: not drawn
constexpr uint8_t zml_item_not_char = 0x4;  // no character of the text (images)
// Image repeat bits (zml_item_t::repeat).
constexpr uint8_t zml_repeat_x = 0x1;
constexpr uint8_t zml_repeat_y = 0x2;

// One laid-out item. Its rectangle: left x + hoffset, right x + hoffset + width, bottom y, top
// y + height. Characters are numbered from 0 in the order of the text (`id`); images have id -1.
struct zml_item_t {
  int32_t id;
  uint8_t flags;
  uint8_t code;    // the character (byte); 0 for images
  uint8_t repeat;  // images: zml_repeat_x, zml_repeat_y (else stretched)
  uint8_t font_type;
  uint32_t color;  // AARRGGBB, after the colour modulation
  float x;         // left edge of the item's cell
  float y;         // bottom edge
  float hoffset;   // where the drawn part starts within the cell
  float width;     // drawn width, after hoffset
  float height;
  const char* src;       // images: the shader path (a text that lives as long as the program)
  float u0, v0, u1, v1;  // images: the part of the image drawn, 0..1
  uint8_t face;          // characters: the face of their font (zml_face_*)
};

// A buffer of items. Made without a capacity it grows as needed; made with one (in bytes) it holds
// capacity / sizeof(zml_item_t) items and refuses more. The position is where offset() starts.
class zml_buffer_t {
 public:
  zml_buffer_t();
  explicit zml_buffer_t(size_t capacity);
  ~zml_buffer_t();
  zml_buffer_t(const zml_buffer_t&) = delete;
  zml_buffer_t& operator=(const zml_buffer_t&) = delete;

  int count() const { return count_; }
  zml_item_t* items() { return items_; }
  const zml_item_t* items() const { return items_; }

  // Appends one item; false when a fixed buffer is full or memory runs out.
  bool insert(const zml_item_t& item);
  // Appends the other buffer's items; false (with what fitted appended) when not all fit.
  bool append_from(const zml_buffer_t& other);
  // Empties the buffer; the position goes back to 0.
  void reset();
  void set_position(int index);
  int get_position() const { return position_; }
  // Moves the items from the position to the end.
  void offset(float dx, float dy);
  // The union of the items' rectangles (clipped ones too); false and an empty rectangle at 0 when
  // the buffer holds nothing.
  bool get_bounds(ui_rect_t& out) const;

 private:
  bool reserve(int items);
  zml_item_t* items_ = nullptr;
  int count_ = 0;
  int room_ = 0;
  int limit_ = -1;  // items a fixed buffer may hold; -1 grows
  int position_ = 0;
};

// A window's layer cache buffer: the views precache their rendered buffers into it and the
// window draws it every frame.
class zml_bin_buffer_t : public zml_buffer_t {
 public:
  // Appends the source's items moved by (x, y).
  void precache(const zml_buffer_t* source, float x, float y);
};

// The font record of a ".font" item (text form: font { height = 16 advance = 8 line0 = 16
// line1 = 2 style = bold }); values in screen pixels. `kind` tells a font item from other items.
constexpr uint32_t zml_font_kind = 0x544E4F46u;  // "FONT"
// Faces of the glyphs drawn in a font's cells.
constexpr uint8_t zml_face_regular = 0;
constexpr uint8_t zml_face_bold = 1;
struct zml_font_t {
  uint32_t kind;
  float height;   // glyph height
  float advance;  // cell width of every character
  float line0;    // from the top of a line to the bottom of its glyphs
  float line1;    // spacing below the glyphs; the line pitch is line0 + line1
  uint8_t face;   // zml_face_*: "style = regular" (the default) or "bold"
};

// Life cycle: zml_init and zml_shutdown count users.
void zml_init();
void zml_shutdown();
bool zml_is_active();
void zml_localized(bool on);
bool zml_is_localized();

// The layout: set the bounds, render a text (which replaces the current output), then take the
// output into a buffer (replacing the buffer's items, or appended) or measure it. zml_reset
// empties the output.
void zml_set_bounds(const ui_rect_t& rect, int reference);
// Answers the number of items laid out.
int zml_render(const char* text);
void zml_buffer_get(zml_buffer_t* buffer, bool append);
void zml_reset();
// The union of the current output's item rectangles; false when it is empty.
bool zml_get_bounds(ui_rect_t& out);
// Draws a buffer moved by (x, y): the host records the draw (clipped items are left out).
void zml_buffer_flush(const zml_buffer_t* buffer, float x, float y);
// Loads the fonts and images a text names, so that its first layout finds them cached.
void zml_precache(const char* text);
// Colour modulation multiplied into the colours of every following render (per channel, 255 = 1);
// 0xFFFFFFFF is none.
void zml_colormod(uint32_t modulation);
