// The sound and draw lines of a run's report.
#include "host/engine/report.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"

namespace host {
namespace {

// Formats the mixer's sounds and the recorded draws as lines of text. sound_report_lines writes
// one line per sound in the order snd_sounds gives them. draw_report_lines first finds the newest
// frame among the render records, then counts that frame's draws in maps keyed by kind, format and
// shader, and finally names the draw that came first. Both give a "none" line instead of an empty
// list.
const char* kind_name(draw_kind kind) {
  switch (kind) {
    case draw_kind::proto:
      return "proto";
    case draw_kind::light_proto:
      return "light_proto";
    case draw_kind::cache:
      return "cache";
    case draw_kind::sprite:
      return "sprite";
  }
  return "?";
}

}  // namespace

std::vector<std::string> sound_report_lines() {
  std::vector<std::string> lines;
  for (const snd_sound_view& s : snd_sounds()) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "sound %s %s%s flags %d volume %.2f rate %.2f distances %g..%g at %g %g %g",
                  s.path.c_str(), s.playing ? "playing" : "stopped", s.muted ? " muted" : "",
                  s.flags, static_cast<double>(s.volume), static_cast<double>(s.rate),
                  static_cast<double>(s.min_distance), static_cast<double>(s.max_distance),
                  static_cast<double>(s.where[0]), static_cast<double>(s.where[1]),
                  static_cast<double>(s.where[2]));
    lines.emplace_back(line);
  }
  if (lines.empty()) lines.emplace_back("sounds: none");
  return lines;
}

std::vector<std::string> draw_report_lines() {
  const std::vector<render_record>& records = render_records();
  // The highest frame number found in the records themselves, so frames that recorded no draws do
  // not matter.
  int last = -1;
  for (const render_record& r : records)
    if (r.frame > last) last = r.frame;
  // The map's order is the order of the lines: by the numeric value of the kind, then format, then
  // shader name.
  std::map<std::tuple<int, uint32_t, std::string>, int> counts;
  std::map<std::tuple<int, uint32_t, std::string>, int> lightmapped;
  for (const render_record& r : records)
    if (r.frame == last) {
      // The format counts only for cache draws; for the other kinds it is set to 0, so draws that
      // differ in nothing else share a line.
      const std::tuple<int, uint32_t, std::string> key{
          static_cast<int>(r.kind), r.kind == draw_kind::cache ? r.format : 0u, r.shader_name};
      ++counts[key];
      if (r.lmap) ++lightmapped[key];
    }
  std::vector<std::string> lines;
  for (const auto& [key, count] : counts) {
    const auto& [kind, format, shader] = key;
    char line[512];
    char format_text[32] = "";
    if (static_cast<draw_kind>(kind) == draw_kind::cache)
      std::snprintf(format_text, sizeof format_text, " format 0x%x", format);
    std::snprintf(line, sizeof line, "draws frame %d: %s%s %s x %d", last,
                  kind_name(static_cast<draw_kind>(kind)), format_text,
                  shader.empty() ? "-" : shader.c_str(), count);
    // The suffix is added outside the fixed buffer, so it survives even when a long shader name
    // fills the 512 bytes. Ten draws, four of them with lmap set, end in "x 10 lightmapped 4".
    std::string text = line;
    if (const auto lit = lightmapped.find(key); lit != lightmapped.end())
      text += " lightmapped " + std::to_string(lit->second);
    lines.push_back(text);
  }
  if (lines.empty()) {
    lines.emplace_back("draws: none");
  } else {
    // The sorted maps have lost the drawing order, so the records are walked again up to the first
    // one of that frame.
    for (const render_record& r : records)
      if (r.frame == last) {  // what the frame drew first (a sky before the world)
        lines.push_back("draws frame " + std::to_string(last) + ": first " + kind_name(r.kind) +
                        " " + (r.shader_name.empty() ? "-" : r.shader_name));
        break;
      }
  }
  return lines;
}

}  // namespace host
