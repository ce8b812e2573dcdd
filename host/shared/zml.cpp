// The zml markup system: parser, monospace layout, item buffers and the draw record.
#include "engine/zml.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/lcl.h"
#include "engine/render.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_ui.h"
#include "host/engine/host.h"
#include "host/shared/zml_host.h"

namespace {

constexpr const char* default_font_path = "/fonts/default.font";
constexpr zml_font_t builtin_font = {zml_font_kind, 16.0f, 8.0f, 16.0f, 2.0f, zml_face_regular};
constexpr float reference_width = 800.0f;
constexpr float reference_height = 600.0f;

// One instance shared by the whole zml interface. zml_set_bounds, zml_localized and zml_colormod
// leave their settings here, zml_render reads them and replaces output, and zml_buffer_get copies
// output into a caller's buffer, which zml_buffer_flush later records in draws. There is only one
// output, so a second zml_render before zml_buffer_get loses the first result.
struct zml_state {
  int users = 0;
  bool localized = false;
  ui_rect_t bounds{0, 0, 0, 0};
  int reference = 0;
  uint32_t colormod = 0xFFFFFFFFu;
  std::vector<zml_item_t> output;
  std::set<std::string> warned;  // texts already warned about (one line each)
  std::vector<host::zml_draw_t> draws;
  host::zml_observer_fn observer = nullptr;
};
// The static local is built on first use, so a call made during another file's static
// initialisation still finds a constructed state.
zml_state& state() {
  static zml_state s;
  return s;
}

// The same markup may be laid out over and over, so a text is logged only when the set takes it as
// new. zml_forget_warnings empties the set and lets every warning appear once more.
void warn_once(const std::string& what) {
  if (state().warned.insert(what).second)
    host::log(host::channel::warning, "zml: %s", what.c_str());
}

// Texts that items point to live as long as the program.
const char* intern(const std::string& text) {
  static std::set<std::string> texts;
  return texts.insert(text).first->c_str();
}

// Multiplies two colours channel by channel, where 255 stands for 1. Adding 127 rounds to nearest:
// 128 by 128 gives (16384 + 127) / 255 = 64, and a modulation of 255 returns the channel
// unchanged.
uint32_t modulate(uint32_t colour, uint32_t mod) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF, m = (mod >> shift) & 0xFF;
    out |= ((c * m + 127) / 255) << shift;
  }
  return out;
}

// Eight hexadecimal digits; leading zeros beyond them are taken.
bool parse_colour(const std::string& text, uint32_t& out) {
  // Only the digits after the leading zeros count against the limit of eight: "00FF00FF00" has ten
  // characters but eight digits and passes. A text of zeros alone has no digit left and yields 0.
  // Fewer digits fill from the right, so "FFFFFF" is a colour with alpha 0.
  const size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
  if (text.empty() || digits > 8 || text.size() > 16) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // `out` is written only after the whole text was read as a number, so callers can preload it
  // with a fallback that survives a bad value.
  if (*end) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The metrics of a ".font" item; the default font, then built-in metrics, when it does not load.
zml_font_t load_font(const std::string& path) {
  const std::string& wanted = path.empty() ? std::string(default_font_path) : path;
  c_item_t* item = mm_precache(wanted.c_str());
  const auto* font = item ? static_cast<const zml_font_t*>(host::cache_acquire(item)) : nullptr;
  zml_font_t result{};
  const bool ok = font && font->kind == zml_font_kind;
  // The metrics are copied out before the cache entry is released, so the result does not depend
  // on the cached block. Release and the reference drop also happen when the item has the wrong
  // kind.
  if (ok) result = *font;
  if (font) host::cache_release(item);
  if (item) ci_dec_refs(item);
  if (ok) return result;
  if (wanted != default_font_path) {
    warn_once("font " + wanted + " cannot be read; the default font stands in");
    return load_font(default_font_path);
  }
  warn_once(std::string("font ") + default_font_path +
            " cannot be read; built-in metrics stand in");
  return builtin_font;
}

// --- markup tokens -------------------------------------------------------------------------------

struct attr_t {
  std::string key;  // lower case; empty for a bare word
  std::string value;
};

struct tag_t {
  std::string name;  // lower case
  bool closing = false;
  std::vector<attr_t> attrs;

  // The first attribute with the key wins when a key is repeated. get("") finds the first bare
  // word, which is how a font tag can name its font without "name=".
  const std::string* get(const char* key) const {
    for (const attr_t& a : attrs)
      if (a.key == key) return &a.value;
    return nullptr;
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parses the inside of "<...>".
tag_t parse_tag(const std::string& body) {
  tag_t tag;
  size_t i = 0;
  auto skip = [&] {
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
  };
  skip();
  if (i < body.size() && body[i] == '/') {
    tag.closing = true;
    ++i;
  }
  size_t start = i;
  while (i < body.size() && body[i] != ' ' && body[i] != '\t') ++i;
  tag.name = lower(body.substr(start, i - start));
  for (;;) {
    skip();
    if (i >= body.size()) break;
    start = i;
    while (i < body.size() && body[i] != ' ' && body[i] != '\t' && body[i] != '=') ++i;
    attr_t a;
    std::string word = body.substr(start, i - start);
    skip();
    if (i < body.size() && body[i] == '=') {
      ++i;
      skip();
      a.key = lower(word);
      if (i < body.size() && body[i] == '"') {
        const size_t close = body.find('"', i + 1);
        // A quote that is never closed takes the rest of the tag as its value; the next line then
        // stops at the end instead of stepping over a closing quote.
        const size_t end = close == std::string::npos ? body.size() : close;
        a.value = body.substr(i + 1, end - i - 1);
        i = end == body.size() ? end : end + 1;
      } else {
        start = i;
        while (i < body.size() && body[i] != ' ' && body[i] != '\t') ++i;
        a.value = body.substr(start, i - start);
      }
    } else {
      a.value = word;
    }
    tag.attrs.push_back(std::move(a));
  }
  return tag;
}

// Finds "</VERBATIM>" (any case) from pos; npos when absent.
size_t find_verbatim_end(const std::string& text, size_t pos) {
  static const char closing[] = "</verbatim>";
  // The length without the terminating NUL is 11, the same 11 that callers add to step past the
  // closing tag. Their 10 is the length of the opening tag.
  const size_t n = sizeof closing - 1;
  for (size_t i = pos; i + n <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, closing, n) == 0) return i;
  return std::string::npos;
}

bool is_verbatim_open(const std::string& text, size_t pos) {
  // c_str() ends in a NUL where the comparison stops, so a position near the end of the text needs
  // no length check.
  return strncasecmp(text.c_str() + pos, "<verbatim>", 10) == 0;
}

// Replaces "@@key@@" outside VERBATIM through the localisation.
std::string localise(const std::string& text) {
  std::string out;
  size_t pos = 0;
  auto translate = [&out](const std::string& part) {
    if (part.find("@@") == std::string::npos) {
      out += part;
      return;
    }
    // The first call passes no buffer and only asks for the length; the second fills a buffer one
    // byte longer. The buffer starts zeroed, so a length of 0 or less still leaves a terminated
    // string to append.
    const int n = lcl_translate(part.c_str(), nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(n > 0 ? n : 0) + 1);
    lcl_translate(part.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    out += buffer.data();
  };
  while (pos < text.size()) {
    size_t open = std::string::npos;
    for (size_t i = pos; i < text.size(); ++i)
      if (text[i] == '<' && is_verbatim_open(text, i)) {
        open = i;
        break;
      }
    if (open == std::string::npos) {
      translate(text.substr(pos));
      break;
    }
    translate(text.substr(pos, open - pos));
    const size_t close = find_verbatim_end(text, open + 10);
    const size_t end = close == std::string::npos ? text.size() : close + 11;
    // The verbatim tags are copied along with their content because layout_t still has to
    // recognise them. Without a closing tag the rest of the text is copied untouched.
    out += text.substr(open, end - open);
    pos = end;
  }
  return out;
}

// --- layout ------------------------------------------------------------------------------------

struct style_t {
  zml_font_t font;
  uint32_t colour;
  uint8_t font_type;
};

// A snapshot taken when an align tag opens. close_align uses it to find the items placed since
// then and the area to align them in. open_align fills it by position, so the field order here
// must match that list.
struct align_block_t {
  size_t first_item;
  int first_line;
  float area_left;  // the block's own left edge and top
  float area_top;
  float first_line_left;  // where the block's first line began (the pen)
  float hfactor;          // 0 left, 0.5 centre, 1 right
  float vfactor;          // 0 top, 0.5 centre, 1 bottom
  bool hstyle;            // the tag gave hstyle: its lines are placed for good
};

// Turns markup into positioned items in a single pass. y grows upwards, so lines run down from
// b_.top, and an item's x and y are its lower left corner. Text is first set flush left from the
// pen; closing an align block shifts its finished items afterwards. items_, item_lines_ and
// item_placed_ run in parallel and grow only in place().
class layout_t {
 public:
  // `scale` turns font pixels into layout units; `sx` and `sy` turn the pixels of tag sizes and
  // shifts (img width and height, offset hshift and vshift) horizontally and vertically.
  layout_t(const ui_rect_t& bounds, float scale, float sx, float sy, uint32_t colormod)
      : b_(bounds), scale_(scale), sx_(sx), sy_(sy), mod_(colormod) {
    style_t base{load_font(""), 0xFFFFFFFFu, 0};
    // The base style and colour must be pushed before carriage_return, which reads the current
    // font for the line pitch. Closing tags never pop these bottom entries, so back() is valid
    // throughout.
    styles_.push_back(base);
    colours_.push_back(base.colour);
    carriage_return();
  }

  void run(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '<') {
        if (is_verbatim_open(text, i)) {
          const size_t close = find_verbatim_end(text, i + 10);
          const size_t end = close == std::string::npos ? text.size() : close;
          // Verbatim characters bypass the tag and escape handling below, so '<' and backslash
          // colours appear as written.
          for (size_t k = i + 10; k < end; ++k) character(text[k]);
          i = close == std::string::npos ? text.size() : close + 11;
          continue;
        }
        const size_t close = text.find('>', i + 1);
        if (close == std::string::npos) {  // no tag: the rest is text
          character(c);
          ++i;
          continue;
        }
        apply(parse_tag(text.substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
      // "\c" opens a row's money column: it keeps the colour and draws nothing.
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'c' || escape_colour(text[i + 1]))) {
        i += 2;
        continue;
      }
      if (c == '\n')
        new_line();
      else if (c != '\r')
        character(c);
      ++i;
    }
    while (!aligns_.empty()) close_align();
    for (zml_item_t& item : items_)
      if (outside(item)) item.flags |= zml_item_clipped;
  }

  std::vector<zml_item_t>& items() { return items_; }

 private:
  const zml_font_t& font() const { return styles_.back().font; }
  float pitch_of(const zml_font_t& f) const { return (f.line0 + f.line1) * scale_; }

  // Goes back to the top left corner of the bounds, so what follows can overlay earlier text. This
  // also undoes the margin shift of offset tags. The line still gets a new number, so close_align
  // moves it separately from older text at the same height.
  void carriage_return() {
    line_left_ = pen_x_ = b_.left;
    line_top_ = b_.top;
    line_pitch_ = pitch_of(font());
    line_start_ = items_.size();
    ++line_;
  }

  void new_line() {
    // The step down uses the pitch of the line being left, which place() may have raised for a
    // tall image or font. Only then is the pitch set anew from the current font. The margin is
    // kept, so an offset tag's hshift carries over to following lines.
    line_top_ -= line_pitch_;
    pen_x_ = line_left_;
    line_pitch_ = pitch_of(font());
    line_start_ = items_.size();
    ++line_;
  }

  bool escape_colour(char letter) {
    static const std::map<char, uint32_t> colours = {{'r', 0xFFFF0000u}, {'g', 0xFF00FF00u},
                                                     {'b', 0xFF0000FFu}, {'w', 0xFFFFFFFFu},
                                                     {'y', 0xFFFFFF00u}, {'k', 0xFF000000u}};
    auto it = colours.find(letter);
    if (it == colours.end()) return false;
    // Overwrites the top of the colour stack instead of pushing, so the change lasts until the
    // enclosing color tag closes and the outer colour returns.
    colours_.back() = it->second;
    return true;
  }

  zml_item_t base_item(float x, float y, float w, float h) const {
    zml_item_t item{};
    item.x = x;
    item.y = y;
    item.width = w;
    item.height = h;
    item.u1 = item.v1 = 1.0f;
    return item;
  }

  void place(zml_item_t item, float pitch) {
    items_.push_back(item);
    item_lines_.push_back(line_);
    item_placed_.push_back(false);
    // The tallest thing on a line decides how far the next line drops: an image 32 units high in a
    // line of pitch 18 makes the step 32.
    line_pitch_ = std::max(line_pitch_, pitch);
  }

  void character(char c) {
    const zml_font_t& f = font();
    const float advance = f.advance * scale_;
    // Bounds 40 wide with an advance of 8 hold five characters; the sixth would end at 48 and
    // wraps. The second test keeps at least one character on a line, so bounds narrower than a
    // character do not cause endless empty lines. The 0.001 absorbs float rounding.
    if (pen_x_ + advance > b_.right + 0.001f && pen_x_ > line_left_ + 0.001f) wrap();
    zml_item_t item = base_item(pen_x_, line_top_ - f.line0 * scale_, advance, f.height * scale_);
    item.id = next_id_++;
    item.code = static_cast<uint8_t>(c);
    item.face = f.face;
    item.color = modulate(colours_.back(), mod_);
    item.font_type = styles_.back().font_type;
    place(item, pitch_of(f));
    pen_x_ += advance;
  }

  // Breaks the current line: after its last blank when characters follow it on the line (they
  // move to the new line), else before the next character.
  void wrap() {
    size_t blank = items_.size();
    // Searches backwards within the current line only, and only a real character can be a break
    // point, since images have a negative id. This must run before new_line, which resets
    // line_start_.
    for (size_t k = items_.size(); k > line_start_; --k)
      if (items_[k - 1].id >= 0 && items_[k - 1].code == ' ') {
        blank = k - 1;
        break;
      }
    const float old_top = line_top_;
    new_line();
    // With no blank on the line, or the blank as its last item, nothing moves and the next
    // character simply starts the new line. A word longer than a line is therefore split where it
    // reaches the edge.
    if (blank + 1 >= items_.size()) return;
    const size_t from = blank + 1;
    const float dx = line_left_ - items_[from].x;
    const float dy = old_top - line_top_;
    // For "ab cd" with the next character not fitting, the blank is item 2, so items 3 and 4 move
    // down to the left margin and take the new line number. The pen then continues behind "d". The
    // blank itself stays at the end of the old line.
    for (size_t k = from; k < items_.size(); ++k) {
      items_[k].x += dx;
      items_[k].y -= dy;
      item_lines_[k] = line_;
    }
    const zml_item_t& last = items_.back();
    pen_x_ = last.x + last.hoffset + last.width;
    // new_line set line_start_ behind the moved items; it is set back so that a later wrap sees
    // them as part of this line.
    line_start_ = from;
  }

  // Each side of the image comes from the first source available: the tag's size in pixels, a
  // stretch to the right or bottom edge, or the size texture_size reports. The image hangs from
  // the top of the line and moves the pen by its width. Images do not wrap; one that crosses the
  // bounds is flagged as clipped.
  void image(const tag_t& tag) {
    const std::string* src = tag.get("src");
    if (!src || src->empty()) {
      warn_once("an img tag without src is left out");
      return;
    }
    float w = 0, h = 0;
    const std::string* width = tag.get("width");
    const std::string* height = tag.get("height");
    const std::string* xscale = tag.get("xscale");
    const std::string* yscale = tag.get("yscale");
    if (width)
      w = std::strtof(width->c_str(), nullptr) * sx_;
    else if (xscale)
      w = b_.right - pen_x_;
    if (height)
      h = std::strtof(height->c_str(), nullptr) * sy_;
    else if (yscale)
      h = line_top_ - b_.bottom;
    if ((!width && !xscale) || (!height && !yscale)) {
      int tw = 0, th = 0;
      texture_size(*src, tw, th);
      if (!width && !xscale) w = static_cast<float>(tw) * sx_;
      if (!height && !yscale) h = static_cast<float>(th) * sy_;
    }
    // A size that is negative or not finite becomes 0, so it cannot spoil the pen position for
    // everything after it.
    if (!std::isfinite(w) || w < 0) w = 0;
    if (!std::isfinite(h) || h < 0) h = 0;
    zml_item_t item = base_item(pen_x_, line_top_ - h, w, h);
    item.id = -1;
    item.flags = zml_item_not_char;
    item.src = intern(*src);
    uint32_t colour = colours_.back();
    if (const std::string* c = tag.get("color"); c && !parse_colour(*c, colour))
      warn_once("img color " + *c + " is no AARRGGBB value");
    item.color = modulate(colour, mod_);
    // Any xscale or yscale value stretches when no explicit size is given, but only "repeat" also
    // tiles the image. The repeat flag applies with an explicit width or height too.
    if (xscale && lower(*xscale) == "repeat") item.repeat |= zml_repeat_x;
    if (yscale && lower(*yscale) == "repeat") item.repeat |= zml_repeat_y;
    // Only the presence of the key counts, not its value. Each one selects half of the texture and
    // leaves the item's size as it is.
    if (tag.get("left")) item.u1 = 0.5f;
    if (tag.get("right")) item.u0 = 0.5f;
    if (tag.get("top")) item.v1 = 0.5f;
    if (tag.get("bottom")) item.v0 = 0.5f;
    place(item, h);
    pen_x_ += w;
  }

  // A number of a tag's key; `fallback` when the key is missing or no number.
  static float number_of(const tag_t& tag, const char* key, float fallback) {
    const std::string* v = tag.get(key);
    if (!v) return fallback;
    char* end = nullptr;
    const float f = std::strtof(v->c_str(), &end);
    if (end == v->c_str() || !std::isfinite(f)) {
      warn_once(std::string(key) + "=" + *v + " is no number");
      return fallback;
    }
    return f;
  }

  // A colour of a tag's key; `fallback` when the key is missing or no AARRGGBB value.
  static uint32_t colour_of(const tag_t& tag, const char* key, uint32_t fallback) {
    uint32_t colour = fallback;
    if (const std::string* c = tag.get(key); c && !parse_colour(*c, colour)) {
      warn_once(std::string(key) + " " + *c + " is no AARRGGBB value");
      colour = fallback;
    }
    return colour;
  }

  // An image item of `src` at the pen, `w` x `h` layout units, the part u0..u1 of the image.
  void picture(const std::string& src, float w, float h, float u1, uint32_t colour) {
    zml_item_t item = base_item(pen_x_, line_top_ - h, w, h);
    item.id = -1;
    item.flags = zml_item_not_char;
    item.src = intern(src);
    item.u1 = u1;
    item.color = modulate(colour, mod_);
    place(item, h);
  }

  // A rating drawn as pictures: `count` (5) copies of `src` side by side, square, `size` pixels
  // (the font's height); faint (`dim`) where the rating does not reach, lit (`color`) up to
  // `value`, the one it ends in lit in proportion from its left.
  void stars(const tag_t& tag) {
    const std::string* src = tag.get("src");
    if (!src || src->empty()) {
      warn_once("a stars tag without src is left out");
      return;
    }
    const int count = std::clamp(static_cast<int>(number_of(tag, "count", 5.0f)), 1, 10);
    const float value = std::clamp(number_of(tag, "value", 0.0f), 0.0f, static_cast<float>(count));
    const float size = number_of(tag, "size", font().height);
    const float w = std::max(size, 0.0f) * sx_, h = std::max(size, 0.0f) * sy_;
    const uint32_t lit = colour_of(tag, "color", colours_.back());
    const uint32_t dim = colour_of(tag, "dim", 0x40FFFFFFu);
    for (int k = 0; k < count; ++k) {
      picture(*src, w, h, 1.0f, dim);
      // With value 3.5, stars 0 to 2 get part 1, star 3 gets 0.5 and star 4 gets 0. Width and u1
      // shrink by the same part, so the half star shows the left half of the picture instead of a
      // squeezed whole one.
      const float part = std::clamp(value - static_cast<float>(k), 0.0f, 1.0f);
      if (part > 0.0f) picture(*src, w * part, h, part, lit);
      pen_x_ += w;
    }
  }

  // A fraction drawn as a bar: `src` stretched over `width` x `height` pixels (to the right edge
  // and the font's height when not given), faint (`back`) over its whole length and filled
  // (`color`) over the part `value` (0 to 1) from its left.
  void bar(const tag_t& tag) {
    const std::string* src = tag.get("src");
    if (!src || src->empty()) {
      warn_once("a bar tag without src is left out");
      return;
    }
    const float value = std::clamp(number_of(tag, "value", 0.0f), 0.0f, 1.0f);
    const float w = tag.get("width") ? std::max(number_of(tag, "width", 0.0f), 0.0f) * sx_
                                     : std::max(b_.right - pen_x_, 0.0f);
    const float h = std::max(number_of(tag, "height", font().height), 0.0f) * sy_;
    picture(*src, w, h, 1.0f, colour_of(tag, "back", 0x40FFFFFFu));
    // A bar 100 units wide with value 0.25 gets a filled item 25 wide that shows the left quarter
    // of the image, so it lines up with the faint one beneath.
    if (value > 0.0f) picture(*src, w * value, h, value, colour_of(tag, "color", colours_.back()));
    pen_x_ += w;
  }

  // The size a shader gives its image; 32 x 32 when it names none.
  static void texture_size(const std::string& path, int& w, int& h) {
    w = h = 32;
    const size_t n = path.size();
    if (n < 4 || strcasecmp(path.c_str() + n - 4, ".shd") != 0) return;
    c_item_t* item = mm_precache(path.c_str());
    if (!item) return;
    if (const auto* shader = static_cast<const r_shader_t*>(host::cache_acquire(item))) {
      if (shader->width > 0 && shader->height > 0) w = shader->width, h = shader->height;
      host::cache_release(item);
    }
    ci_dec_refs(item);
  }

  void open_align(const tag_t& tag) {
    auto factor = [](const std::string* v, const char* low, const char* high) {
      if (!v) return 0.0f;
      const std::string s = lower(*v);
      if (s == "center" || s == "centre" || s == "middle") return 0.5f;
      if (s == high) return 1.0f;
      // An unknown style only warns and then behaves like the default, left or top.
      if (s != low) warn_once("align style " + *v + " is unknown");
      return 0.0f;
    };
    aligns_.push_back({items_.size(), line_, line_left_, line_top_, pen_x_,
                       factor(tag.get("hstyle"), "left", "right"),
                       factor(tag.get("vstyle"), "top", "bottom"), tag.get("hstyle") != nullptr});
  }

  // Moves the block's items but not the pen or the line top, so text after the closing tag goes on
  // from where the unshifted block ended. A block without items does nothing.
  void close_align() {
    const align_block_t a = aligns_.back();
    aligns_.pop_back();
    if (a.first_item >= items_.size()) return;
    const float width = b_.right - b_.left;
    const float height = b_.top - b_.bottom;
    // Horizontally, line by line: the block's items of a line move as one. A line that an inner
    // block with its own hstyle placed keeps its place (centred text inside a centring look
    // stays centred, not pushed on by the outer block).
    size_t k = a.first_item;
    while (k < items_.size()) {
      const int line = item_lines_[k];
      size_t end = k;
      float right = -3.4e38f;
      bool placed = true;
      // Items of one line are adjacent in the list with equal numbers, so a run ends where the
      // number changes. The line is left alone only when every item of this run was already
      // placed.
      while (end < items_.size() && item_lines_[end] == line) {
        right = std::max(right, items_[end].x + items_[end].hoffset + items_[end].width);
        placed = placed && item_placed_[end];
        ++end;
      }
      if (placed) {
        k = end;
        continue;
      }
      const float left = line == a.first_line ? a.first_line_left : a.area_left;
      const float room = a.area_left + width - left;
      const float shift = (room - (right - left)) * a.hfactor;
      for (size_t m = k; m < end; ++m) items_[m].x += shift;
      k = end;
    }
    // Set after the shift, so that only enclosing blocks, which close later, see these items as
    // placed. An explicit hstyle of left counts as well.
    if (a.hstyle)
      for (size_t m = a.first_item; m < items_.size(); ++m) item_placed_[m] = true;
    // Vertically, the whole block.
    float bottom = 3.4e38f;
    for (size_t m = a.first_item; m < items_.size(); ++m) bottom = std::min(bottom, items_[m].y);
    const float block = a.area_top - bottom;
    // The space left below the block is shared out by vfactor: a block 100 high in bounds 600 high
    // moves down by 250 when centred. Subtracting moves down because y grows upwards.
    const float shift = (height - block) * a.vfactor;
    for (size_t m = a.first_item; m < items_.size(); ++m) items_[m].y -= shift;
  }

  void apply(const tag_t& tag) {
    const std::string& n = tag.name;
    if (n == "br" && !tag.closing) {
      new_line();
    } else if (n == "ret" && !tag.closing) {
      carriage_return();
    } else if (n == "img" && !tag.closing) {
      image(tag);
    } else if (n == "stars" && !tag.closing) {
      stars(tag);
    } else if (n == "bar" && !tag.closing) {
      bar(tag);
    } else if (n == "offset" && !tag.closing) {
      const std::string* h = tag.get("hshift");
      const std::string* v = tag.get("vshift");
      const float dx = h ? std::strtof(h->c_str(), nullptr) * sx_ : 0.0f;
      const float dy = v ? std::strtof(v->c_str(), nullptr) * sy_ : 0.0f;
      // The shift is applied to both axes or not at all. A positive vshift moves down, and hshift
      // moves the left margin with the pen, so later lines stay indented until a ret tag.
      if (std::isfinite(dx) && std::isfinite(dy)) {
        pen_x_ += dx;
        line_left_ += dx;
        line_top_ -= dy;
      }
    } else if (n == "tab" && !tag.closing) {
      // A column of a row: the pen goes to a share of the bounds' width, whatever stands before.
      const float at = std::clamp(number_of(tag, "at", 0.0f), 0.0f, 1.0f);
      // Only the pen moves; the left margin stays, so the next line starts at the margin again. In
      // bounds from 0 to 800, at=0.5 puts the pen at 400.
      pen_x_ = b_.left + at * (b_.right - b_.left);
    } else if (n == "align") {
      if (!tag.closing)
        open_align(tag);
      else if (!aligns_.empty())
        close_align();
    } else if (n == "color") {
      if (tag.closing) {
        if (colours_.size() > 1) colours_.pop_back();
        return;
      }
      uint32_t colour = colours_.back();
      const std::string* v = tag.get("value");
      if (!v || !parse_colour(*v, colour)) warn_once("color tag without an AARRGGBB value");
      // Pushed even when the value was bad, as a repeat of the current colour, so that the closing
      // tag has its own entry to pop and does not remove an outer colour.
      colours_.push_back(colour);
    } else if (n == "font") {
      if (tag.closing) {
        if (styles_.size() > 1) styles_.pop_back();
        return;
      }
      // Starts from a copy of the current style, so a font tag without a type keeps the
      // surrounding font_type. Colours have their own stack and are not affected.
      style_t s = styles_.back();
      const std::string* name = tag.get("name");
      if (!name) name = tag.get("");
      s.font = load_font(name ? *name : "");
      if (const std::string* t = tag.get("type"))
        s.font_type = static_cast<uint8_t>(std::strtol(t->c_str(), nullptr, 10));
      styles_.push_back(s);
      // A line that has nothing on it yet takes its pitch from the font it begins with.
      if (line_start_ == items_.size()) line_pitch_ = pitch_of(s.font);
    } else if (n == "verbatim") {
      // a closing tag without its opening one: nothing
    } else {
      // Closing forms of tags that have no content, such as br or img, also arrive here and are
      // reported with their slash.
      warn_once("unknown tag <" + (tag.closing ? "/" + n : n) + ">");
    }
  }

  // An item counts as outside as soon as any part crosses an edge, beyond a tolerance of 0.01 for
  // rounding.
  bool outside(const zml_item_t& item) const {
    constexpr float eps = 0.01f;
    const float left = item.x + item.hoffset, right = left + item.width;
    return left < b_.left - eps || right > b_.right + eps || item.y < b_.bottom - eps ||
           item.y + item.height > b_.top + eps;
  }

  ui_rect_t b_;
  float scale_;
  float sx_, sy_;
  uint32_t mod_;
  std::vector<style_t> styles_;
  std::vector<uint32_t> colours_;
  std::vector<align_block_t> aligns_;
  std::vector<zml_item_t> items_;
  std::vector<int> item_lines_;
  std::vector<bool> item_placed_;  // parallel to items_: placed by an align block's hstyle
  float pen_x_ = 0, line_left_ = 0, line_top_ = 0, line_pitch_ = 0;
  size_t line_start_ = 0;
  int line_ = 0;
  int32_t next_id_ = 0;
};

}  // namespace

// --- buffers -------------------------------------------------------------------------------------

zml_buffer_t::zml_buffer_t() = default;

// The capacity is in bytes and becomes a whole number of items; less than one item's worth gives a
// limit of 0, and every insert fails. The cap of 1 << 24 keeps the value within int. A limit of 0
// or more marks the buffer as fixed.
zml_buffer_t::zml_buffer_t(size_t capacity)
    : limit_(static_cast<int>(std::min<size_t>(capacity / sizeof(zml_item_t), 1u << 24))) {}

zml_buffer_t::~zml_buffer_t() { mem_sys_free(items_); }

// Grows by doubling from 16 so that repeated inserts rarely reallocate: a request for 100 items
// makes room for 128, or exactly 100 when that is the limit. Any growth may move the block, so
// pointers from items() must not be kept across it. The members change only after the allocation
// succeeded.
bool zml_buffer_t::reserve(int items) {
  if (items <= room_) return true;
  if (limit_ >= 0 && items > limit_) return false;
  int room = room_ < 16 ? 16 : room_;
  while (room < items) room *= 2;
  if (limit_ >= 0) room = std::min(room, limit_);
  auto* block = static_cast<zml_item_t*>(mem_sys_realloc(items_, sizeof(zml_item_t) * room));
  if (!block) return false;
  items_ = block;
  room_ = room;
  return true;
}

bool zml_buffer_t::insert(const zml_item_t& item) {
  if (!reserve(count_ + 1)) return false;
  items_[count_++] = item;
  return true;
}

bool zml_buffer_t::append_from(const zml_buffer_t& other) {
  // A buffer cannot be appended to itself, because growing it could move the block that is being
  // read from.
  if (&other == this) return false;
  const int wanted = other.count_;
  int n = wanted;
  if (!reserve(count_ + n)) {  // a fixed buffer takes what fits
    // With a limit of 10, 8 items held and 5 to add, room grows to 10, two items are copied and
    // the result is false. A false return therefore does not mean that nothing was added.
    if (limit_ >= 0) reserve(limit_);
    n = std::max(0, std::min(wanted, room_ - count_));
  }
  if (n > 0) std::memcpy(items_ + count_, other.items_, sizeof(zml_item_t) * n);
  count_ += n;
  return n == wanted;
}

// Keeps the allocated block, so refilling the buffer does not need to allocate until it outgrows
// its former size.
void zml_buffer_t::reset() {
  count_ = 0;
  position_ = 0;
}

void zml_buffer_t::set_position(int index) { position_ = std::clamp(index, 0, count_); }

// Moves only the items from the position onwards. Setting the position to count() before appending
// thus lets a caller shift just the newly added items.
void zml_buffer_t::offset(float dx, float dy) {
  for (int i = std::min(position_, count_); i < count_; ++i) {
    items_[i].x += dx;
    items_[i].y += dy;
  }
}

namespace {
bool bounds_of(const zml_item_t* items, int count, ui_rect_t& out) {
  if (count <= 0) {
    out = {0, 0, 0, 0};
    return false;
  }
  // Starts with an inside-out rectangle so that the first item replaces every edge. Clipped items
  // count towards the bounds too.
  out = {3.4e38f, -3.4e38f, -3.4e38f, 3.4e38f};
  for (int i = 0; i < count; ++i) {
    const zml_item_t& it = items[i];
    out.left = std::min(out.left, it.x + it.hoffset);
    out.right = std::max(out.right, it.x + it.hoffset + it.width);
    out.bottom = std::min(out.bottom, it.y);
    out.top = std::max(out.top, it.y + it.height);
  }
  return true;
}
}  // namespace

bool zml_buffer_t::get_bounds(ui_rect_t& out) const { return bounds_of(items_, count_, out); }

// Adds the source's items behind those already held and shifts only the new ones by x and y. When
// the buffer is full, the part that fitted is kept and shifted all the same.
void zml_bin_buffer_t::precache(const zml_buffer_t* source, float x, float y) {
  if (!source || source == this) return;
  const int first = count();
  if (!append_from(*source)) host::log(host::channel::warning, "zml: a layer cache buffer is full");
  for (int i = first; i < count(); ++i) {
    items()[i].x += x;
    items()[i].y += y;
  }
  // The observer gets a separate buffer with just the added items at their final place; the copy
  // is made only when one is set.
  if (state().observer) {
    zml_buffer_t moved;
    for (int i = first; i < count(); ++i) moved.insert(items()[i]);
    state().observer(moved);
  }
}

// --- the system ----------------------------------------------------------------------------------

void zml_init() { ++state().users; }

// Calls are counted against zml_init, and only the last user's shutdown turns localisation off.
// Bounds, colour modulation and the last output stay as they were.
void zml_shutdown() {
  if (state().users == 0) {
    host::log(host::channel::warning, "zml_shutdown without zml_init");
    return;
  }
  if (--state().users == 0) state().localized = false;
}

bool zml_is_active() { return state().users > 0; }
void zml_localized(bool on) { state().localized = on; }
bool zml_is_localized() { return state().localized; }

void zml_set_bounds(const ui_rect_t& rect, int reference) {
  state().bounds = rect;
  state().reference = reference;
  // The old output was laid out for other bounds, so it is dropped; zml_render must run again
  // before zml_buffer_get or zml_get_bounds has anything to give.
  state().output.clear();
}

int zml_render(const char* text) {
  zml_state& s = state();
  s.output.clear();
  if (!text) return 0;
  float scale = 1.0f, sx = 1.0f, sy = 1.0f;
  // In reference mode, sizes in screen pixels are converted to 800 x 600 units: at 1920 x 1080, sy
  // is 0.556 and sx is 0.417. Fonts use the vertical factor for both height and advance. A screen
  // size of 0 leaves the factor at 1.
  if (s.reference) {
    int w = 0, h = 0;
    gfx_get_params(&w, &h, nullptr);
    if (h > 0) scale = sy = reference_height / static_cast<float>(h);
    if (w > 0) sx = reference_width / static_cast<float>(w);
  }
  const std::string markup = s.localized ? localise(text) : std::string(text);
  layout_t layout(s.bounds, scale, sx, sy, s.colormod);
  layout.run(markup);
  s.output = std::move(layout.items());
  return static_cast<int>(s.output.size());
}

// Copies and does not consume the output, so several buffers can be filled from one zml_render.
// When a fixed buffer runs out, the items copied so far remain in it.
void zml_buffer_get(zml_buffer_t* buffer, bool append) {
  if (!buffer) return;
  if (!append) buffer->reset();
  for (const zml_item_t& item : state().output)
    if (!buffer->insert(item)) {
      host::log(host::channel::warning, "zml: a buffer is full; %zu items left out",
                state().output.size());
      return;
    }
}

void zml_reset() { state().output.clear(); }

bool zml_get_bounds(ui_rect_t& out) {
  return bounds_of(state().output.data(), static_cast<int>(state().output.size()), out);
}

// Keeps a record of the draw instead of touching the buffer: items retain their own coordinates,
// and x and y go beside them to the record and to capture_markup. The list of draws grows until
// zml_draws_clear.
void zml_buffer_flush(const zml_buffer_t* buffer, float x, float y) {
  if (!buffer) return;
  int drawn = 0;
  for (int i = 0; i < buffer->count(); ++i) drawn += !(buffer->items()[i].flags & zml_item_clipped);
  state().draws.push_back({host::frame_number(), x, y, drawn, host::zml_plain_text(*buffer)});
  host::capture_markup(buffer->items(), buffer->count(), x, y, reference_width, reference_height);
  if (state().observer) state().observer(*buffer);
}

void zml_precache(const char* text) {
  if (!text) return;
  const std::string markup = state().localized ? localise(text) : std::string(text);
  for (size_t i = markup.find('<'); i != std::string::npos; i = markup.find('<', i + 1)) {
    const size_t close = markup.find('>', i + 1);
    // If no '>' follows this '<', none follows a later one either, so the scan can stop.
    if (close == std::string::npos) break;
    const tag_t tag = parse_tag(markup.substr(i + 1, close - i - 1));
    const std::string* path = nullptr;
    const bool picture = tag.name == "img" || tag.name == "stars" || tag.name == "bar";
    if (picture && !tag.closing) path = tag.get("src");
    if (tag.name == "font" && !tag.closing) path = tag.get("name") ? tag.get("name") : tag.get("");
    if (path && !path->empty())
      if (c_item_t* item = mm_precache(path->c_str())) {
        // Goes through the same cache calls as load_font and texture_size, then gives up both the
        // acquired content and the item reference, so nothing stays held on behalf of this call.
        if (host::cache_acquire(item)) host::cache_release(item);
        ci_dec_refs(item);
      }
  }
}

// Applies from the next zml_render on. Items already laid out keep their colours, because the
// modulation is multiplied in as each item is made.
void zml_colormod(uint32_t modulation) { state().colormod = modulation; }

namespace host {

// This is the live list, so references to its elements may become invalid at the next
// zml_buffer_flush.
const std::vector<zml_draw_t>& zml_draws() { return state().draws; }
void zml_draws_clear() { state().draws.clear(); }
void zml_set_observer(zml_observer_fn fn) { state().observer = fn; }
void zml_forget_warnings() { state().warned.clear(); }

std::string zml_plain_text(const zml_buffer_t& buffer) {
  std::string text;
  bool any = false;
  float last_y = 0;
  for (int i = 0; i < buffer.count(); ++i) {
    const zml_item_t& it = buffer.items()[i];
    if (it.id < 0 || (it.flags & (zml_item_not_char | zml_item_clipped))) continue;
    // Line breaks are recovered from positions: a change in y of more than 0.5 starts a new line.
    // Text in tab columns on one line is therefore joined without a gap, since a tab only moves
    // the pen and leaves no item.
    if (any && std::fabs(it.y - last_y) > 0.5f) text += '\n';
    text += static_cast<char>(it.code);
    last_y = it.y;
    any = true;
  }
  return text;
}

}  // namespace host
