/*
 * Writes the session's state as lines of text and hashes that text, so two sessions agree when
 * their dumps match byte for byte. state_digest gathers the clock and random state first, then
 * processes with their entities, spatial hashes, windows and sounds, counting items as it goes.
 * The order of the walk is part of the result. state_dump runs the same walk and keeps only the
 * text, which lets two differing digests be compared line by line.
 */
#include "host/shared/state_digest.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "engine/entity.h"
#include "engine/eproc.h"
#include "engine/evalue.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/host_tmr.h"
#include "host/engine/snd_host.h"
#include "engine/vprocess.h"
#include "host/shared/spatialhash_host.h"
#include "host/shared/ui_win_host.h"

namespace host {
namespace {

// Longest property chain walked; a longer one is taken as a broken link.
constexpr int max_properties = 4096;

class dump_t {
 public:
  // Text past 1023 characters is cut from the line, and so from the hash as well.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    text_ += buffer;
    text_ += '\n';
  }
  // Nine significant digits tell every float apart.
  static std::string floats(const float* f, int count) {
    std::string out;
    char word[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(word, sizeof word, i ? " %.9g" : "%.9g", static_cast<double>(f[i]));
      out += word;
    }
    return out;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Numeric editors are recognised by address and their fields read directly as one, three or four
// floats or a double; other kinds go through the editor's own getter. A missing field or getter
// gives an empty string.
std::string property_text(entity_t* entity, const evalue_def_t& def) {
  void* field = def.field(entity);
  if (!field) return "";
  // The editors print reals with six digits, which would hide small drifts.
  if (def.editor == &me_real) return dump_t::floats(static_cast<const float*>(field), 1);
  if (def.editor == &me_point) return dump_t::floats(static_cast<const float*>(field), 3);
  if (def.editor == &me_rect) return dump_t::floats(static_cast<const float*>(field), 4);
  if (def.editor == &me_real64) {
    char text[40];
    // Seventeen significant digits are enough to tell every double apart.
    std::snprintf(text, sizeof text, "%.17g", *static_cast<const double*>(field));
    return text;
  }
  if (!def.editor || !def.editor->get) return "";
  char text[512];
  def.editor->get(field, def, text, sizeof text);
  return text;
}

void dump_entity(dump_t& out, entity_t* entity) {
  out.line("entity \"%s\" \"%s\" sleeping=%d initialised=%d", entity->reg ? entity->reg->name : "",
           entity->name, entity->sleeping ? 1 : 0, entity->initialised ? 1 : 0);
  int walked = 0;
  // The limit ends the walk even if the chain loops back on itself.
  for (const evalue_def_t* def = entity->get_evalue_root(); def && walked < max_properties;
       def = def->next, ++walked) {
    if (def->field)
      out.line("  %s = %s", def->name ? def->name : "", property_text(entity, *def).c_str());
  }
}

// Each byte is mixed in before the multiplication, as FNV-1a requires. Reading bytes as unsigned
// keeps values above 127 from being sign-extended into the upper hash bits.
uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

state_digest_t state_digest(std::string* dump_text) {
  state_digest_t d;
  dump_t out;

  d.frames = frame_number();
  // Cycles become microseconds, then seconds: at 1000 cycles a microsecond, 2500000000 cycles give
  // 2.5. Only the raw cycle count enters the dump.
  d.seconds =
      static_cast<double>(tmr_clock_cycles()) / static_cast<double>(tmr_cycles_per_usec) / 1e6;
  d.random_draws = random_draws();
  out.line("frames %d", d.frames);
  out.line("timer %" PRIu64, tmr_clock_cycles());
  out.line("random seed=%u draws=%" PRIu64 " state=%016" PRIx64, sys_get_random_seed(),
           d.random_draws, random_state());

  for (vprocess_t* process : processes()) {
    ++d.processes;
    out.line("process \"%s\" sleeping=%d shut_down=%d frame_time=%.17g running_time=%.17g",
             process->get_name(), process->is_sleeping() ? 1 : 0, process->is_shut_down() ? 1 : 0,
             process->frame_time, process->running_time);
    // Only entity processes have entities to list; the others contribute just the line above.
    const auto* entities = dynamic_cast<entity_proc_t*>(process);
    if (!entities) continue;
    for (c_item_t* item : entities->entities()) {
      auto* entity = item ? static_cast<entity_t*>(item->object) : nullptr;
      // Empty slots and items without an object are neither counted nor written.
      if (!entity) continue;
      ++d.entities;
      dump_entity(out, entity);
    }
  }

  int hash_number = 0;
  for (const auto& boxes : spatialhash_contents()) {
    // The object count is written even when it is zero, so an empty hash still shows in the
    // digest.
    out.line("spatial hash %d: %zu objects", hash_number++, boxes.size());
    for (const spatialhash_box_t& box : boxes) {
      ++d.geoms;
      const float corners[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
      out.line("  box %s", dump_t::floats(corners, 6).c_str());
    }
  }

  for (const window_info& w : windows()) {
    ++d.windows;
    out.line("window \"%s\" \"%s\" visible=%d", w.group.c_str(), w.name.c_str(), w.visible ? 1 : 0);
    // What a shown window shows: a replay that types another text into a field ends elsewhere.
    if (!w.visible || !w.item) continue;
    // Hidden windows are counted and named above, but their views are left out.
    for (const view_info& v : ui_views(w.item)) {
      if (!v.visible || v.text.empty()) continue;
      std::string text = v.text;
      // Keeps each view on one line of the dump: a text of "a", newline, "b" is written as "a|b".
      for (char& c : text)
        if (c == '\n') c = '|';
      out.line("  view %d \"%s\"", v.id, text.c_str());
    }
  }

  for (const snd_sound_view& s : snd_sounds()) {
    ++d.sounds;
    out.line("sound \"%s\" flags=%d tag=%d playing=%d position=%.9g volume=%.9g", s.path.c_str(),
             s.flags, s.tag, s.playing ? 1 : 0, static_cast<double>(s.position),
             static_cast<double>(s.volume));
  }

  // Hashed last so that it covers every line; changing any line's format therefore changes the
  // digest of an unchanged session.
  d.hash = fnv1a(out.text());
  if (dump_text) *dump_text = out.text();
  return d;
}

std::string state_dump() {
  std::string text;
  state_digest(&text);
  return text;
}

// The hash is padded with zeros to 16 digits. The time is rounded to two decimals for reading, so
// equal times here do not prove equal timers.
std::string format_state_digest(const state_digest_t& d) {
  char line[256];
  std::snprintf(line, sizeof line,
                "state digest: %016" PRIx64
                " entities=%d geoms=%d processes=%d windows=%d sounds=%d frames=%d time=%.2f "
                "rand=%" PRIu64,
                d.hash, d.entities, d.geoms, d.processes, d.windows, d.sounds, d.frames, d.seconds,
                d.random_draws);
  return line;
}

}  // namespace host
