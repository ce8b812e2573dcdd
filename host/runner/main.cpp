// gamehost: loads the module, registers it with the engine, starts the game and runs frames.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/eproc.h"
#include "engine/evalue.h"
#include "engine/report.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "host/engine/bind.h"
#include "host/engine/cache.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"
#include "host/engine/report.h"
#include "host/engine/snd_host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/driver.h"
#include "host/qsm/qsm_host.h"
#include "host/runner/dialog_person.h"
#include "host/runner/pictures.h"
#include "host/runner/sound_out.h"
#include "host/runner/window.h"
#include "host/shared/input_script.h"
#include "host/shared/shared_init.h"
#include "host/shared/state_digest.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_win_host.h"
#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace {

struct options {
  std::vector<std::string> data;  // the project's data/ when none is given
  std::string home;
  std::string module;
  long frames = -1;
  double dt = 0.02;
  std::vector<std::string> exec;
  std::string trace_bind;
  uint32_t seed = host::default_random_seed;
  bool state_digest = false;
  std::string state_dump;
  std::string input;
  std::string dialogs;
  bool report = false;
  bool trace_ui = false;
  std::vector<std::string> game_args;
  runner::picture_options pictures;
  runner::window_options window;
  std::string record;
  std::string sound_out;
  bool summary = false;
  double seconds = 0.0;  // --seconds: the run ends after this much real time (0: no limit)
  bool frame_stats = false;
  bool draws_at_reports = false;  // --draws-at-reports: record draws only for the reports
};

void usage() {
  std::fprintf(
      stderr,
      "usage: gamehost [--data DIR]... [--home DIR] [--module FILE] [--frames N] [--dt S]\n"
      "                [--seed N] [--state-digest] [--state-dump F] [--exec CMD]...\n"
      "                [--trace-bind FILE] [--input FILE] [--dialogs FILE] [--report]\n"
      "                [--trace-ui]\n"
      "                [game switches...]\n"
      "  --data DIR      a data tree mounted at \"/\"; a later --data lies above the earlier\n"
      "  --seed N        seed of the engine's random numbers (0 to 4294967295, default %u)\n"
      "  --state-digest  print a digest of the session's state at the end of the run\n"
      "  --state-dump F  write the state that the digest hashes to the file F\n"
      "  --input FILE    replays a timeline of input lines \"<frame> mouse <x> <y> <buttons>\",\n"
      "                  \"<frame> key <scan> down|up [char] [modifiers]\",\n"
      "                  \"<frame> behaviour <model> <layer> <number>\",\n"
      "                  \"<frame> feature <model> <layer> <feature> <state>\",\n"
      "                  \"<frame> exec <command line>\", \"<frame> report\" (the report now) and\n"
      "                  \"<frame> <impulse number or alias> <value>\" (held until changed)\n"
      "  --dialogs FILE  answers of the modal dialogs, one a line in the order they open, as\n"
      "                  expect(100).select(1020, 3).check(1130, true).set_text(1000, \"250\")\n"
      "                  .scroll(1110, 5, 400).press(1); the common file dialogs take\n"
      "                  \"file open|save <name> [folder]\" and \"file cancel\" lines in their\n"
      "                  own order; a dialog without an answer takes the window's input, or\n"
      "                  the --input lines still ahead, as a person's (else it is cancelled)\n"
      "  --report        prints at exit the player's truck (position, km/h, gear), every\n"
      "                  window and the state and text of its views,\n"
      "                  every sound, the last frame's draws by kind and shader, and every model\n"
      "                  with a behaviour block: layers, running behaviours, animation\n"
      "                  descriptors and the events of its sink, the console variables that\n"
      "                  differ from their defaults, the key bindings, the sound system's\n"
      "                  restarts and applies, the session (mode, pause flags, game-start\n"
      "                  context, message box) and the traffic's status line\n"
      "  --trace-ui      logs every action a window handler receives\n"
      "  --record FILE   writes the input of the run (the window's and the --input lines) as\n"
      "                  a timeline that --input replays (with the same other switches)\n"
      "  --sound-out F   writes what the mixer plays to the WAV file F (16-bit stereo)\n"
      "  --summary       prints at exit a few lines on the run: frames and time played, the\n"
      "                  game's clock, how far the player's truck drove and where it stands,\n"
      "                  the money, and where the frame images are\n"
      "  --seconds S     ends the run after S seconds of real time\n"
      "  --frame-stats   prints at exit what a window session measured from its first frame\n"
      "                  shown: frames shown a second, the game's time over real time, and the\n"
      "                  work of a frame (median, 90th and 99th percentile)\n"
      "  --draws-at-reports  records the draws that a report lists only on the three frames\n"
      "                  before each report line and before the end of a run of --frames N\n"
      "                  (not every frame): a long replay with reports runs some three times\n"
      "                  faster; a run that ends before N frames reports no draws\n",
      host::default_random_seed);
  runner::picture_usage(stderr);
  runner::window_usage(stderr);
}

// A whole decimal number from 0 to 2^32 - 1.
bool parse_seed(const char* text, uint32_t& seed) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  seed = static_cast<uint32_t>(v);
  return true;
}

bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "gamehost: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    if (const int taken = runner::parse_picture_option(argc, argv, i, o.pictures); taken != 0) {
      if (taken < 0) return false;
    } else if (const int window = runner::parse_window_option(argc, argv, i, o.window);
               window != 0) {
      if (window < 0) return false;
    } else if (a == "--sound-out") {
      if (!(v = value("--sound-out"))) return false;
      o.sound_out = v;
    } else if (a == "--record") {
      if (!(v = value("--record"))) return false;
      o.record = v;
    } else if (a == "--data") {
      if (!(v = value("--data"))) return false;
      o.data.push_back(v);
    } else if (a == "--home") {
      if (!(v = value("--home"))) return false;
      o.home = v;
    } else if (a == "--module") {
      if (!(v = value("--module"))) return false;
      o.module = v;
    } else if (a == "--frames") {
      if (!(v = value("--frames"))) return false;
      o.frames = std::atol(v);
    } else if (a == "--dt") {
      if (!(v = value("--dt"))) return false;
      char* end = nullptr;
      o.dt = std::strtod(v, &end);
      // Seconds in (0, 1]: nan, infinities, huge frames and trailing text are refused.
      if (end == v || *end || !(o.dt > 0.0 && o.dt <= 1.0)) {
        std::fprintf(stderr, "gamehost: --dt needs a frame time in seconds in (0, 1], not \"%s\"\n",
                     v);
        return false;
      }
    } else if (a == "--exec") {
      if (!(v = value("--exec"))) return false;
      o.exec.push_back(v);
    } else if (a == "--seed") {
      if (!(v = value("--seed"))) return false;
      if (!parse_seed(v, o.seed)) {
        std::fprintf(stderr, "gamehost: --seed needs a whole number from 0 to %u, not \"%s\"\n",
                     UINT32_MAX, v);
        return false;
      }
    } else if (a == "--state-digest") {
      o.state_digest = true;
    } else if (a == "--state-dump") {
      if (!(v = value("--state-dump"))) return false;
      o.state_dump = v;
    } else if (a == "--trace-bind") {
      if (!(v = value("--trace-bind"))) return false;
      o.trace_bind = v;
    } else if (a == "--input") {
      if (!(v = value("--input"))) return false;
      o.input = v;
    } else if (a == "--dialogs") {
      if (!(v = value("--dialogs"))) return false;
      o.dialogs = v;
    } else if (a == "--report") {
      o.report = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (a == "--frame-stats") {
      o.frame_stats = true;
    } else if (a == "--seconds") {
      if (!(v = value("--seconds"))) return false;
      char* end = nullptr;
      o.seconds = std::strtod(v, &end);
      if (end == v || *end != '\0' || !std::isfinite(o.seconds) || o.seconds <= 0) {
        std::fprintf(stderr, "gamehost: --seconds needs a positive number, not \"%s\"\n", v);
        return false;
      }
    } else if (a == "--draws-at-reports") {
      o.draws_at_reports = true;
    } else if (a == "--trace-ui") {
      o.trace_ui = true;
    } else if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else
      o.game_args.push_back(a);
  }
  if (o.data.empty()) o.data.push_back(VK_SOURCE_DIR "/data");
  return true;
}

template <typename F>
F symbol(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

bool read_input(const std::string& path, std::vector<host::input_event_t>& events) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gamehost: cannot read %s\n", path.c_str());
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!host::input_script_parse(text, path, events, error)) {
    std::fprintf(stderr, "gamehost: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Queues the dialog answers of a file: one a line, blank lines and lines beginning with '#'
// skipped. A malformed line stops the run before it starts.
bool read_dialogs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gamehost: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string error;
    if (line.compare(first, 4, "file") == 0) {
      win32::file_dialog_answer file;
      if (!win32::parse_file_dialog_answer(line, file, error)) {
        std::fprintf(stderr, "gamehost: %s:%d: %s\n", path.c_str(), number, error.c_str());
        return false;
      }
      win32::expect_file_dialog(file);
      continue;
    }
    win32::dialog_answer answer;
    if (!win32::parse_dialog_answer(line, answer, error)) {
      std::fprintf(stderr, "gamehost: %s:%d: %s\n", path.c_str(), number, error.c_str());
      return false;
    }
    *win32::expect_dialog(answer.template_id) = std::move(answer);
  }
  return true;
}

// A text on one line: line breaks and quotes escaped.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

const char* event_name(int code) {
  switch (code) {
    case 0:
      return "sound";
    case 1:
      return "question";
    case 2:
      return "info";
    case 8:
      return "ramp";
    default:
      return "other";
  }
}

// The models the behaviour driver keeps: their layers, what runs, the animation descriptors on
// the model and the events their behaviours sent.
void print_models() {
  std::printf("report: models\n");
  for (const host::qsb_model_record& m : host::qsb_models()) {
    std::printf("  model %s block %s %s layers %zu looks %d sounds %d\n", m.file.c_str(),
                m.block.c_str(), m.loaded ? "loaded" : "missing", m.layers.size(), m.looks,
                m.sounds);
    for (size_t l = 0; l < m.layers.size(); ++l) {
      const host::qsb_layer_record& layer = m.layers[l];
      std::printf("    layer %zu %s features %d behaviours %d animations %d states", l,
                  layer.path.c_str(), layer.features, layer.behaviours, layer.animations);
      for (int state : layer.states) std::printf(" %d", state);
      std::printf("\n");
    }
    for (const auto& [layer, behaviour] : m.running)
      std::printf("    running layer %d behaviour %d\n", layer, behaviour);
    for (const host::qsb_descriptor_record& d : m.descriptors)
      std::printf("    descriptor %d animation %s frame %.2f weight %.2f\n", d.descriptor,
                  d.animation.c_str(), d.frame, d.weight);
    for (const host::qsb_event_record& e : m.events)
      std::printf("    event %s \"%s\"\n", event_name(e.code), one_line(e.text).c_str());
  }
}

// Calls fn(process, entity) for every entity of the class named, in every entity process.
template <typename Fn>
void for_each_entity_of(const char* class_name, Fn fn) {
  for (vprocess_t* process : host::processes()) {
    const auto* entities = dynamic_cast<entity_proc_t*>(process);
    if (!entities) continue;
    for (c_item_t* item : entities->entities()) {
      auto* entity = item ? static_cast<entity_t*>(item->object) : nullptr;
      if (entity && entity->reg && std::strcmp(entity->reg->name, class_name) == 0)
        fn(process, entity);
    }
  }
}

// The player's truck of every session: where it is, how fast it goes, in which gear and on which
// road edge its ground rays stand, from the properties it keeps for the report ("drive_position"
// in cm, "drive_speed_kmh", "drive_gear", "drive_ground_edge").
void print_trucks() {
  std::printf("report: player truck\n");
  bool any = false;
  for_each_entity_of("actors.car", [&any](vprocess_t* process, entity_t* entity) {
    char position[128] = {}, speed[64] = {}, gear[32] = {};
    if (!evalue_get(entity, "drive_position", position, sizeof position) ||
        !evalue_get(entity, "drive_speed_kmh", speed, sizeof speed) ||
        !evalue_get(entity, "drive_gear", gear, sizeof gear))
      return;
    std::printf("  truck in %s at %s cm speed %s km/h gear %s\n", process->get_name(), position,
                speed, gear);
    char edge[32] = {};
    if (evalue_get(entity, "drive_ground_edge", edge, sizeof edge))
      std::printf("  truck ground ray on edge %s\n", edge);
    any = true;
  });
  if (!any) std::printf("  none\n");
}

// Each map editor controller ("editor.ctrl") by the values it shows: its HUD's mode and item
// lines, the map's path, whether it changed, the counts of the map's records and of its edges by
// kind, the current camera
// with the top camera's zoom, the hovered element and the pins of the last draw.
void print_editors() {
  std::printf("report: editor\n");
  bool any = false;
  for_each_entity_of("editor.ctrl", [&any](vprocess_t*, entity_t* entity) {
    any = true;
    auto value = [entity](const char* name) {
      char text[512];
      return evalue_get(entity, name, text, sizeof text) ? std::string(text) : std::string("?");
    };
    std::printf("  editor mode \"%s\" item \"%s\" map \"%s\" modified %s\n",
                value("mode_text").c_str(), value("item_text").c_str(), value("map_path").c_str(),
                value("modified").c_str());
    std::printf("  counts");
    for (const char* count : {"edge_count", "node_count", "aux_edge_count", "aux_node_count",
                               "free_item_count", "sign_count", "stamp_count", "city_block_count",
                               "misc_item_count"})
      std::printf(" %s %s", count, value(count).c_str());
    std::printf("\n");
    std::printf("  edges %s\n", value("edge_kinds").c_str());
    std::printf("  editor camera %s at %s zoom %s hover kind %s index %s pins %s\n",
                value("camera").c_str(), value("camera_at").c_str(), value("zoom").c_str(),
                value("hover_kind").c_str(),
                value("hover_index").c_str(), value("pin_count").c_str());
    if (value("save_attempted") == "1" || value("save_attempted") == "true")
      std::printf("  last save %s files \"%s\" docks %s routes %s: %s\n",
                  value("save_result") == "0" || value("save_result") == "false" ? "refused"
                                                                                 : "written",
                  value("save_files").c_str(), value("save_docks").c_str(),
                  value("save_routes").c_str(), one_line(value("save_message")).c_str());
  });
  if (!any) std::printf("  editor: none\n");
}

// The economy of a career: each trader that has a loading dock, with the dock's road edge.
void print_economies() {
  for_each_entity_of("economy.ctrl", [](vprocess_t*, entity_t* entity) {
    char docks[512] = {};
    if (evalue_get(entity, "trader_docks", docks, sizeof docks))
      std::printf("report: economy\n  trader docks (trader:edge) %s\n", docks);
  });
}

// What a person wants to know of the run, printed at its end.
void print_report() {
  print_trucks();
  std::printf("report: windows\n");
  for (const host::window_info& w : host::windows()) {
    std::printf("  window %s:%s %s handler %s script %s\n", w.group.c_str(), w.name.c_str(),
                w.visible ? "shown" : "hidden",
                w.handler_class.empty() ? "-" : w.handler_class.c_str(), w.script.c_str());
    for (const host::view_info& v : host::ui_views(w.item)) {
      std::printf("    view %d %s%s%s%s%s \"%s\"", v.id, v.class_name.c_str(),
                  v.visible ? " visible" : " hidden", v.active ? " active" : " inactive",
                  v.highlight ? " highlight" : "", v.pressed ? " pressed" : "",
                  one_line(v.text).c_str());
      // Views that keep a text value (the stand-ins of widgets not built yet show nothing).
      char value[1024];
      if (evalue_get(v.view, "value", value, sizeof value))
        std::printf(" value \"%s\"", one_line(value).c_str());
      // State that components offer for reports.
      for (const evalue_def_t* d = v.view->get_evalue_root(); d; d = d->next)
        if ((d->flags & evalue_flag_report) && std::strcmp(d->name, "value") != 0 &&
            evalue_get(v.view, d->name, value, sizeof value))
          std::printf(" %s \"%s\"", d->name, one_line(value).c_str());
      std::printf("\n");
    }
  }
  std::printf("report: sounds\n");
  for (const std::string& line : host::sound_report_lines()) std::printf("  %s\n", line.c_str());
  std::printf("report: draws of the last frame\n");
  for (const std::string& line : host::draw_report_lines()) std::printf("  %s\n", line.c_str());
  print_models();
  print_editors();
  print_economies();
  std::printf("report: dialogs\n");
  for (const win32::dialog_state& d : win32::closed_dialogs())
    std::printf("  dialog %d \"%s\" depth %d result %ld\n", d.template_id,
                one_line(d.caption).c_str(), d.depth, static_cast<long>(d.result));
  for (const win32::message_box_record& m : win32::message_boxes())
    std::printf("  message box \"%s\" \"%s\"\n", one_line(m.caption).c_str(),
                one_line(m.text).c_str());
  for (const int id : win32::pending_dialogs()) std::printf("  unused answer of dialog %d\n", id);
  for (const win32::file_dialog_record& f : win32::file_dialogs())
    std::printf("  file dialog %s in \"%s\" %s \"%s\"\n", f.open ? "open" : "save",
                one_line(f.initial_folder).c_str(), f.chosen ? "chose" : "cancelled",
                one_line(f.file).c_str());
  if (const size_t left = win32::pending_file_dialogs())
    std::printf("  %zu unused file dialog answers\n", left);
  // The session's traffic logs its status line (the module's console command; it prints nothing
  // without a traffic).
  std::printf("report: variables changed from their defaults\n");
  host::cvar_for_each([](const cvar_t& record) {
    if (std::strcmp(record.get(), record.get_default()) != 0)
      std::printf("  %s \"%s\" (default \"%s\")\n", record.name, record.get(),
                  record.get_default());
  });
  std::printf("report: bindings\n");
  for (const host::binding_t& b : host::bindings()) {
    const char* key = host::key_name(b.code);
    std::printf("  %s %s \"%s\" context %d%s\n", key ? key : "?",
                b.impulse ? "impulse" : "command", b.target.c_str(), b.a,
                b.b == host::bind_kept ? " (stored)" : "");
  }
  std::printf("report: sound system restarts %d applies %d\n", host::snd_state().restarts,
              host::snd_state().applies);
  std::printf("report: session\n");
  if (!report_source_run([](const char* text, void*) { std::printf("  %s\n", text); }, nullptr))
    std::printf("  none\n");
  std::printf("report: traffic\n");
  cmd_execute("g_traffic_info");
}

// What the summary keeps of the player's truck, frame by frame.
struct truck_track {
  bool seen = false;
  double metres = 0.0;
  double top_kmh = 0.0;
  float at[3] = {};
  std::string stands;  // position, speed and gear as the last frame left them
};

// The first player's truck: its position (cm), speed (km/h) and gear; false without one.
bool player_truck(float (&at)[3], double& kmh, std::string& gear) {
  bool found = false;
  for_each_entity_of("actors.car", [&](vprocess_t*, entity_t* entity) {
    char position[128] = {}, speed[64] = {}, g[32] = {};
    if (found || !evalue_get(entity, "drive_position", position, sizeof position) ||
        !evalue_get(entity, "drive_speed_kmh", speed, sizeof speed) ||
        !evalue_get(entity, "drive_gear", g, sizeof g) ||
        std::sscanf(position, "%f %f %f", &at[0], &at[1], &at[2]) != 3)
      return;
    kmh = std::atof(speed);
    gear = g;
    found = true;
  });
  return found;
}

void track_truck(truck_track& t) {
  float at[3];
  double kmh = 0.0;
  std::string gear;
  if (!player_truck(at, kmh, gear)) return;
  if (t.seen) {
    const double dx = at[0] - t.at[0], dy = at[1] - t.at[1], dz = at[2] - t.at[2];
    const double step = std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0;
    if (step < 100.0) t.metres += step;  // a jump (a new session, a teleport) is no driving
  }
  t.seen = true;
  std::copy(at, at + 3, t.at);
  t.top_kmh = std::max(t.top_kmh, kmh);
  char text[160];
  std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f) cm at %.0f km/h in gear %s", at[0], at[1],
                at[2], kmh, gear.c_str());
  t.stands = text;
}

// The text a view of a shown window shows (its first line), "" when there is none.
std::string shown_text(const char* group, const char* name, int id) {
  for (const host::window_info& w : host::windows()) {
    if (!w.visible || w.group != group || w.name != name) continue;
    for (const host::view_info& v : host::ui_views(w.item))
      if (v.id == id && v.visible) return v.text.substr(0, v.text.find('\n'));
  }
  return {};
}

void print_summary(long frames, double dt, const truck_track& truck, int images) {
  std::printf("summary: %ld frames, %.1f s of play\n", frames, static_cast<double>(frames) * dt);
  // The main HUD shows the game's clock and the money.
  const std::string clock = shown_text("game3", "mainhud", 100);
  const std::string money = shown_text("game3", "mainhud", 110);
  if (!clock.empty()) std::printf("summary: the game's clock shows %s\n", clock.c_str());
  if (truck.seen)
    std::printf("summary: the truck drove %.0f m (top speed %.0f km/h) and stands at %s\n",
                truck.metres, truck.top_kmh, truck.stands.c_str());
  else
    std::printf("summary: no truck was driven\n");
  if (!money.empty()) std::printf("summary: money %s\n", money.c_str());
  const std::string folder = host::real_path("/frames");
  if (images > 0 && !folder.empty())
    std::printf("summary: %d frame images%s in %s\n", images,
                host::real_path("/frames/contact_sheet.png").empty() ? ""
                                                                     : " and contact_sheet.png",
                folder.c_str());
  std::fflush(stdout);
}

// The p-th percentile (0 to 100) of the values, nearest rank; 0 without any.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

void print_frame_stats(double dt) {
  const runner::window_stats_t& w = runner::window_stats();
  if (w.frames == 0) {
    std::printf("frame stats: no frame was shown in a window\n");
    return;
  }
  const double game = static_cast<double>(w.steps) * dt;
  std::printf(
      "frame stats: %ld frames in %.2f s (%.1f a second); %ld steps, game time %.2f s (%.3f of "
      "real time); work a frame median %.2f ms, p90 %.2f ms, p99 %.2f ms\n",
      w.frames, w.seconds, w.seconds > 0 ? static_cast<double>(w.frames) / w.seconds : 0.0,
      w.steps, game, w.seconds > 0 ? game / w.seconds : 0.0, percentile(w.work_ms, 50),
      percentile(w.work_ms, 90), percentile(w.work_ms, 99));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit refuses writes as a full disk does (the writers report it) instead of
  // ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 2;
  }
  std::vector<host::input_event_t> input;
  if (!o.input.empty() && !read_input(o.input, input)) return 2;
  if (!o.dialogs.empty() && !read_dialogs(o.dialogs)) return 2;
  // Dialog faults (an unanswered dialog, a control the template lacks) go to the log.
  win32::set_dialog_report(
      [](const std::string& text) { host::log(host::channel::warning, "win32: %s", text.c_str()); });
  host::log_set_echo(true);
  host::ui_set_trace(o.trace_ui);
  host::shared_init();
  // The report reads the last frame's draws; a long run keeps no older ones, and a run that
  // reports nothing keeps none.
  const bool reporting =
      o.report || std::any_of(input.begin(), input.end(), [](const host::input_event_t& e) {
        return e.kind == host::input_event_t::kind_t::report;
      });
  // With --draws-at-reports only the draws that a report lists are recorded: the model library's
  // and the 3D windows' records (which no report reads) not at all, the renderer's on the frames
  // just before a report (the report lists the last frame that drew). A run without a known end
  // records every frame.
  std::vector<long> report_frames;
  const bool draws_at_reports = o.draws_at_reports && o.frames >= 0 && o.seconds <= 0;
  if (draws_at_reports) {
    for (const host::input_event_t& e : input)
      if (e.kind == host::input_event_t::kind_t::report) report_frames.push_back(e.frame);
    if (o.report) report_frames.push_back(o.frames);
    std::sort(report_frames.begin(), report_frames.end());
  }
  // Whether the step of `frame` records its draws: a report is due within three frames.
  auto records_draws = [&report_frames](long frame) {
    const auto next = std::lower_bound(report_frames.begin(), report_frames.end(), frame);
    return next != report_frames.end() && *next - frame <= 3;
  };
  host::render_records_enable(reporting && (!draws_at_reports || records_draws(0)));
  host::qsm_draws_enable(reporting && !draws_at_reports);
  host::window3d_draws_enable(reporting && !draws_at_reports);
  host::render_records_keep_frames(2);
  host::qsm_draws_keep_frames(2);
  host::window3d_draws_keep_frames(2);
  host::random_seed(o.seed);
  host::set_data_dirs(o.data);
  host::set_command_line(o.game_args);
  win32::set_documents_folder(o.home.c_str());
  if (o.module.empty()) o.module = host::library_dir() + "/game.so";

  void* module = dlopen(o.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "gamehost: cannot load %s: %s\n", o.module.c_str(), dlerror());
    return 1;
  }
  auto reg = symbol<int (*)(void*)>(module, "DLL_register");
  auto init = symbol<int (*)()>(module, "DLL_game_init");
  auto shutdown = symbol<void (*)()>(module, "DLL_shutdown");
  if (!reg || !init || !shutdown) {
    std::fprintf(stderr, "gamehost: %s lacks the DLL_ entry points\n", o.module.c_str());
    return 1;
  }

  // The renderer's shader cache lives in the home (none without one).
  host::renderer_environment(o.home.empty() ? std::string() : o.home + "/shader_cache");
  // The window comes first: the renderer draws into its context from the first frame on.
  if (o.window.copy && !o.window.open) {
    std::fprintf(stderr, "gamehost: --window-copy goes with --window\n");
    return 2;
  }
  if (o.window.open && !runner::window_open(o.window)) return 3;
  std::ofstream record;
  if (!o.record.empty()) {
    record.open(o.record, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::fprintf(stderr, "gamehost: cannot write %s\n", o.record.c_str());
      return 2;
    }
    record << "# Input recorded by gamehost; replay it with --input and the same other switches.\n";
  }

  reg(host::engine_handle());
  if (!o.trace_bind.empty()) {
    std::ofstream out(o.trace_bind);
    for (const auto& name : win32::trace()) out << name << '\n';
  }
  runner::start_pictures(o.pictures);
  host::set_report_output(print_report);
  init();
  // A first run in a new home: the stored configuration starts as the defaults, written where
  // the game keeps it (not without a home).
  const bool homeless =
      std::find(o.game_args.begin(), o.game_args.end(), "-homeless") != o.game_args.end();
  if (!homeless && !host::terminated() && host::real_path("/config.cfg").empty() &&
      process_store_cfg("/config.cfg") == 0)
    host::log(host::channel::message, "first run: the default configuration is in %s",
              host::real_path("/config.cfg").c_str());
  for (const auto& command : o.exec) cmd_execute(command.c_str());
  if (!o.sound_out.empty() && !runner::sound_out_open(o.sound_out)) {
    if (!host::terminated()) cmd_execute("quit");
    host::shutdown_module(shutdown);
    return 2;
  }
  // Impulse aliases are known once the start-up scripts ran: a line naming none stops the run
  // before its first frame.
  if (std::string error; !host::input_script_resolve(input, o.input, error)) {
    std::fprintf(stderr, "gamehost: %s\n", error.c_str());
    if (!host::terminated()) cmd_execute("quit");
    host::shutdown_module(shutdown);
    return 2;
  }
  int status = 0;
  size_t next_input = 0;
  std::vector<host::input_event_t> live;
  truck_track truck;
  long frames_run = 0;
  // A recording that stops taking lines (a full disk) is cut: the run says so and fails.
  int record_error = 0;
  auto record_check = [&record, &record_error]() {
    if (!record_error && !record.good()) record_error = errno ? errno : EIO;
  };
  // Every event posted before a step goes to the recording, stamped with that step: the timeline
  // counts the world's fixed steps, which a replay runs one a frame.
  auto post = [&record](host::input_event_t e, long frame) {
    e.frame = frame;
    host::input_event_post(e);
    if (record) record << host::input_script_format(e) << '\n';
  };
  // The timeline counts the world's steps and the frames of a dialog a person answers.
  long frame = 0;
  // A dialog without a scripted answer is the person's: while it is open the frames take the
  // timeline's lines and the window's events as the game's frames do, and the world waits.
  runner::dialog_person_start(
      {[&](std::vector<host::input_event_t>& events) {
         if (host::terminated() || (o.frames >= 0 && frame + 1 >= o.frames)) return false;
         if (!runner::window_is_open() && next_input >= input.size()) return false;
         ++frame;
         for (; next_input < input.size() && input[next_input].frame <= frame; ++next_input)
           events.push_back(input[next_input]);
         runner::window_poll(frame, events);
         for (host::input_event_t& e : events) {
           e.frame = frame;
           if (record) record << host::input_script_format(e) << '\n';
         }
         return true;
       },
       [&](const host::texture_image& picture) {
         runner::window_show_picture(picture, o.dt);
         if (!runner::picture_frame(o.pictures, frame + 1, picture)) status = 1;
       }});
  const auto started = std::chrono::steady_clock::now();
  auto more = [&] { return (o.frames < 0 || frame < o.frames) && !host::terminated(); };
  bool ended = false;
  while (more() && !ended) {
    if (o.seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
            o.seconds)
      break;
    // A window runs the steps that came due in real time and shows the last; without one each
    // frame is one step.
    const int due = runner::window_steps_due(o.dt);
    // Events of a frame that ran no step wait for the next step.
    runner::window_poll(frame, live);
    for (int k = 0; k < due && more(); ++k) {
      for (; next_input < input.size() && input[next_input].frame <= frame; ++next_input)
        post(input[next_input], frame);
      for (const host::input_event_t& e : live) post(e, frame);
      live.clear();
      if (record.is_open()) {
        record.flush();
        record_check();
      }
      if (k == due - 1 || (o.frames >= 0 && frame + 1 == o.frames)) runner::window_draw_next();
      if (reporting && draws_at_reports) host::render_records_enable(records_draws(frame));
      runner::before_frame(o.pictures, frame + 1);
      host::run_frame(o.dt);
      ++frames_run;
      if (o.summary) track_truck(truck);
      if (!runner::after_frame(o.pictures, frame + 1)) status = 1;
      runner::sound_frame(o.dt, runner::window_is_open());
      ++frame;
      if (o.frames < 0 && host::processes().empty()) {
        ended = true;
        break;
      }
    }
    runner::window_present(o.dt);
  }
  if (o.report) print_report();
  int images = 0;
  if (!runner::finish_pictures(o.pictures, images)) status = 1;
  if (o.summary) print_summary(frames_run, o.dt, truck, images);
  if (o.frame_stats) print_frame_stats(o.dt);
  // The digest describes the session as the last frame left it, before anything closes.
  if (o.state_digest || !o.state_dump.empty()) {
    std::string dump;
    const host::state_digest_t digest = host::state_digest(&dump);
    if (o.state_digest) {
      std::printf("%s\n", host::format_state_digest(digest).c_str());
      std::fflush(stdout);
    }
    if (!o.state_dump.empty() && !(std::ofstream(o.state_dump, std::ios::binary) << dump)) {
      std::fprintf(stderr, "gamehost: cannot write the state dump %s\n", o.state_dump.c_str());
      status = 1;
    }
  }
  if (!runner::sound_out_close()) status = 1;
  if (record.is_open()) {
    record.close();
    record_check();
    if (record_error) {
      std::fprintf(stderr, "gamehost: the recording %s is cut short: %s\n", o.record.c_str(),
                   std::strerror(record_error));
      status = 1;
    }
  }
  // The end of a run that did not quit by itself is a "quit": the session closes first.
  if (!host::terminated()) cmd_execute("quit");
  const int guard_locks = host::shutdown_module(shutdown);
  runner::window_close();
  if (guard_locks > 0) {
    std::fprintf(stderr, "gamehost: %d module objects were still alive at unload\n", guard_locks);
    return 1;
  }
  return status;
}
