// Parsers of the host's text model (.qsm) and animation (.qsa) files. Every number is checked:
// a file that is truncated, malformed or out of range is refused as a whole with the line that
// broke it, never half-loaded.
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/qsm/qsm_host.h"

namespace host {
namespace {

// Turns the text of a model or an animation into plain vectors of parts, bones or keys. Both
// parsers run the same way: a line_reader yields one line's words at a time, the header is checked
// first, then each line is dispatched on its first word and its numbers go through strict
// converters. The first bad line ends the parse through fail(). Triangles are compared with the
// vertices only once the model's text has been read. These limits are tested before each push, so
// an oversized file stops early.
constexpr size_t max_parts = 1024;
constexpr size_t max_bones = 1024;
constexpr size_t max_vertices = 65536;  // indices are 16-bit
constexpr size_t max_indices = 3 * 1000000;
constexpr size_t max_keys = 1000000;
constexpr int max_frames = 1000000;
constexpr float max_fps = 1000.0f;

// A file's lines split into words (views into the text), with the line number for messages. A
// line ends at '\n'; words are separated by the blanks of the "C" locale.
struct line_reader {
  // A view, not a copy: the caller's string must outlive the reader and each word taken from it.
  std::string_view text;
  size_t at = 0;
  int number = 0;
  std::vector<std::string_view> words;

  explicit line_reader(const std::string& t) : text(t) {}

  static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

  // The next line that is not blank or a comment; false at the end.
  bool next() {
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      // On a last line without '\n' this lands one past the end of the text, which the loop
      // condition treats as finished.
      at = end + 1;
      // Blank and comment lines count too, so the number in a message matches the one an editor
      // shows.
      ++number;
      words.clear();
      for (size_t i = 0; i < line.size();) {
        while (i < line.size() && blank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
      }
      // Only a '#' that starts the first word makes a comment; later in a line it is part of an
      // ordinary word.
      if (!words.empty() && words[0][0] != '#') return true;
    }
    words.clear();
    return false;
  }

  // Returns false in every case, so that a parser can set the message and leave in one statement.
  bool fail(std::string& error, const std::string& what) const {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  }
};

// A word as a terminated string for the C number parsers: short words (every number) in a buffer
// of their own, no allocation.
struct word_text {
  char buffer[64];
  std::string longer;
  // Points into the object itself for words of up to 63 characters, so a copy of the object would
  // still point at the original's buffer.
  const char* c_str = buffer;
  explicit word_text(std::string_view w) {
    if (w.size() < sizeof buffer) {
      std::memcpy(buffer, w.data(), w.size());
      buffer[w.size()] = '\0';
    } else {
      longer.assign(w);
      c_str = longer.c_str();
    }
  }
};

bool to_float(std::string_view s, float& out) {
  // Needed because strtof on an empty string stops at the terminator, which the test below would
  // take for a whole word read as 0.
  if (s.empty()) return false;
  // A plain decimal number (the files' numbers) the quick way; what it does not take whole as a
  // normal number or zero (a sign '+', hexadecimal, a tiny or huge value) goes to strtof.
  float quick = 0.0f;
  const auto [end_quick, error] = std::from_chars(s.data(), s.data() + s.size(), quick);
  // A zero is believed only if no digit 1 to 9 appears: "0.000" passes here, while "1e-60" goes on
  // to strtof, whose ERANGE refuses it.
  if (error == std::errc() && end_quick == s.data() + s.size() &&
      (std::fpclassify(quick) == FP_NORMAL ||
       (quick == 0.0f && s.find_first_of("123456789") == std::string_view::npos))) {
    out = quick;
    return true;
  }
  const word_text t(s);
  char* end = nullptr;
  // strtof sets errno on a range error but never clears it, so an older error would otherwise
  // refuse a good number.
  errno = 0;
  float v = std::strtof(t.c_str, &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Base 0 lets the prefix choose, so "0x1F" gives 31; with the default base 10 the same word is
// refused at the 'x'.
bool to_long(std::string_view s, long& out, int base = 10) {
  if (s.empty()) return false;
  const word_text t(s);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(t.c_str, &end, base);
  if (*end != '\0' || errno == ERANGE) return false;
  out = v;
  return true;
}

// words[first .. first + count) as floats.
bool floats(const std::vector<std::string_view>& words, size_t first, size_t count, float* out) {
  // Only too few words are refused here; callers check for extra ones. On failure, out may already
  // hold the numbers before the bad one.
  if (words.size() < first + count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!to_float(words[first + i], out[i])) return false;
  return true;
}

bool name_fits(std::string_view name) { return name.size() < static_cast<size_t>(qsm_name_size); }

// Optional rotation at words[first..first+4): absent gives the identity; present must be four
// finite numbers of non-zero length and is normalised.
bool rotation(const std::vector<std::string_view>& words, size_t first, quat_t& out) {
  if (words.size() == first) {
    out = quat_t::identity();
    return true;
  }
  float q[4];
  if (words.size() != first + 4 || !floats(words, first, 4, q)) return false;
  // Summed in double because squares of large floats overflow: 1e30 squared is 1e60, beyond float
  // but not double. For 0 0 0 2 the length is 2 and the result 0 0 0 1.
  double len = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                         double(q[3]) * q[3]);
  if (!(len > 1e-6)) return false;
  out = {float(q[0] / len), float(q[1] / len), float(q[2] / len), float(q[3] / len)};
  return true;
}

// Leaves the header's words in the reader, so each parser can check what follows the version.
bool header(line_reader& r, const char* magic, std::string& error) {
  if (!r.next()) return r.fail(error, "empty file");
  if (r.words.size() < 2 || r.words[0] != magic || r.words[1] != "1")
    return r.fail(error, std::string("not a version 1 ") + magic + " file");
  return true;
}

}  // namespace

bool qsm_parse_model(const std::string& text, qsm_model_data& out, std::string& error) {
  // Drops earlier contents. After a failure, out holds whatever was read before the bad line, so
  // use it only when the result is true.
  out = {};
  line_reader r(text);
  if (!header(r, "qsm", error)) return false;
  if (r.words.size() != 2) return r.fail(error, "extra words after the header");
  qsm_part_data* part = nullptr;
  while (r.next()) {
    const auto& w = r.words;
    if (w[0] == "part") {
      if (w.size() < 2 || w.size() > 3)
        return r.fail(error, "part needs a name and optional flags");
      if (!name_fits(w[1])) return r.fail(error, "part name too long");
      long flags = 0;
      if (w.size() == 3 && (!to_long(w[2], flags, 0) || flags < 0 || flags > 255))
        return r.fail(error, "part flags must be 0..255");
      if (out.parts.size() >= max_parts) return r.fail(error, "too many parts");
      out.parts.push_back({});
      // Taken afresh after each push, since growth of the vector can move the parts. Bone lines
      // leave it alone, so vertices after a bone still join this part.
      part = &out.parts.back();
      part->name = w[1];
      part->flags = static_cast<uint8_t>(flags);
    } else if (w[0] == "v") {
      if (!part) return r.fail(error, "vertex outside a part");
      float f[8];
      if ((w.size() != 9 && w.size() != 10) || !floats(w, 1, 8, f))
        return r.fail(error, "vertex needs eight numbers and an optional colour");
      long own = 0;
      // Six characters keep the value within 24 bits, free for the 0xFF top byte; the sign test
      // catches a word such as "-12345".
      if (w.size() == 10 && (w[9].size() != 6 || !to_long(w[9], own, 16) || own < 0))
        return r.fail(error, "vertex colour must be six hex digits RRGGBB");
      if (part->positions.size() >= max_vertices) return r.fail(error, "too many vertices");
      // The first coloured vertex fills in zeros for those before it, so this must precede the
      // push to positions. If the third vertex is the first with a colour, 112233, the list
      // becomes 0, 0, 0xFF112233. Black is stored as 0xFF000000 and stays distinct from 0.
      if (w.size() == 10 && part->own_colours.empty())
        part->own_colours.assign(part->positions.size(), 0u);
      if (!part->own_colours.empty())
        part->own_colours.push_back(w.size() == 10 ? 0xFF000000u | static_cast<uint32_t>(own) : 0u);
      part->positions.push_back({f[0], f[1], f[2]});
      part->normals.push_back({f[3], f[4], f[5]});
      part->uvs.push_back(f[6]);
      part->uvs.push_back(f[7]);
    } else if (w[0] == "t") {
      if (!part) return r.fail(error, "triangle outside a part");
      if (w.size() != 4) return r.fail(error, "triangle needs three vertex numbers");
      // One test covers three pushes, as indices grow by threes and the limit is a multiple of
      // three.
      if (part->indices.size() >= max_indices) return r.fail(error, "too many triangles");
      for (int i = 1; i <= 3; ++i) {
        long v = 0;
        // Checks only that the number fits 16 bits; the vertex itself may come later in the part.
        if (!to_long(w[i], v) || v < 0 || v >= static_cast<long>(max_vertices))
          return r.fail(error, "vertex number out of range");
        part->indices.push_back(static_cast<uint16_t>(v));
      }
    } else if (w[0] == "bone") {
      if (w.size() != 6 && w.size() != 10)
        return r.fail(error, "bone needs a name, a parent and a position");
      if (!name_fits(w[1])) return r.fail(error, "bone name too long");
      if (out.bones.size() >= max_bones) return r.fail(error, "too many bones");
      qsm_bone_data bone;
      bone.name = w[1];
      // -2 means not found, since -1 is a valid parent. Names are tried before numbers, so a bone
      // called "0" wins over bone number 0, and the first of two equal names is taken.
      long parent = -2;
      for (size_t i = 0; i < out.bones.size() && parent == -2; ++i)
        if (out.bones[i].name == w[2]) parent = static_cast<long>(i);
      if (parent == -2 && !to_long(w[2], parent))
        return r.fail(error, "unknown parent bone " + std::string(w[2]));
      // The new bone is not in the list yet, so it cannot be its own parent, and parents always
      // precede their children. The first bone can only have -1.
      if (parent < -1 || parent >= static_cast<long>(out.bones.size()))
        return r.fail(error, "a parent must be -1 or an earlier bone");
      bone.parent = static_cast<int>(parent);
      float p[3];
      if (!floats(w, 3, 3, p)) return r.fail(error, "bone position needs three numbers");
      bone.position = {p[0], p[1], p[2]};
      if (!rotation(w, 6, bone.rotation))
        return r.fail(error, "bone rotation needs four numbers, not all zero");
      out.bones.push_back(bone);
    } else {
      return r.fail(error, "unknown keyword " + std::string(w[0]));
    }
  }
  // Waits for the end because a triangle may precede its vertices. The reader's number is then
  // that of the last line, so the message names the part.
  for (const auto& p : out.parts) {
    if (p.indices.size() % 3 != 0)
      return r.fail(error, "part " + p.name + " has a broken triangle");
    for (uint16_t i : p.indices)
      if (i >= p.positions.size())
        return r.fail(error, "part " + p.name + " names a missing vertex");
  }
  return true;
}

bool qsm_parse_anim(const std::string& text, qsm_anim_data& out, std::string& error) {
  out = {};
  line_reader r(text);
  if (!header(r, "qsa", error)) return false;
  // A reference to the reader's words, which next() replaces, so the header must be fully read
  // before the loop.
  const auto& h = r.words;
  long frames = 0;
  if (h.size() != 6 || h[2] != "frames" || h[4] != "fps" || !to_long(h[3], frames) ||
      !to_float(h[5], out.fps))
    return r.fail(error, "header needs frames <n> fps <r>");
  if (frames < 1 || frames > max_frames) return r.fail(error, "frame count out of range");
  if (!(out.fps > 0.0f) || out.fps > max_fps) return r.fail(error, "fps out of range");
  out.frames = static_cast<int>(frames);
  while (r.next()) {
    const auto& w = r.words;
    if (w[0] != "key") return r.fail(error, "unknown keyword " + std::string(w[0]));
    if (w.size() != 6 && w.size() != 10)
      return r.fail(error, "key needs a bone, a frame and a position");
    if (out.keys.size() >= max_keys) return r.fail(error, "too many keys");
    qsm_anim_key key;
    // Kept as text: an animation file lists no bones to check the name against. Keys stay in file
    // order, and repeated ones are not merged.
    key.bone = w[1];
    long frame = 0;
    // Frames count from 0, so with "frames 30" the last valid key frame is 29.
    if (!to_long(w[2], frame) || frame < 0 || frame >= frames)
      return r.fail(error, "key frame out of range");
    key.frame = static_cast<int>(frame);
    float p[3];
    if (!floats(w, 3, 3, p)) return r.fail(error, "key position needs three numbers");
    key.position = {p[0], p[1], p[2]};
    if (!rotation(w, 6, key.rotation))
      return r.fail(error, "key rotation needs four numbers, not all zero");
    out.keys.push_back(key);
  }
  return true;
}

}  // namespace host
