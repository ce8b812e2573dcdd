#include "host/runner/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/eproc.h"
#include "engine/evalue.h"
#include "engine/report.h"
#include "engine/ui.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/report.h"
#include "host/engine/snd_host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/driver.h"
#include "host/runner/window.h"
#include "host/shared/ui_win_host.h"
#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace runner {
namespace {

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
    for (const char* count :
         {"edge_count", "node_count", "aux_edge_count", "aux_node_count", "free_item_count",
          "sign_count", "stamp_count", "city_block_count", "misc_item_count"})
      std::printf(" %s %s", count, value(count).c_str());
    std::printf("\n");
    std::printf("  edges %s\n", value("edge_kinds").c_str());
    std::printf("  editor camera %s at %s zoom %s hover kind %s index %s pins %s\n",
                value("camera").c_str(), value("camera_at").c_str(), value("zoom").c_str(),
                value("hover_kind").c_str(), value("hover_index").c_str(),
                value("pin_count").c_str());
    if (value("save_attempted") == "1" || value("save_attempted") == "true")
      std::printf(
          "  last save %s files \"%s\" docks %s routes %s: %s\n",
          value("save_result") == "0" || value("save_result") == "false" ? "refused" : "written",
          value("save_files").c_str(), value("save_docks").c_str(), value("save_routes").c_str(),
          one_line(value("save_message")).c_str());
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

// The text a view of a shown window shows (its first line), "" when there is none.
std::string shown_text(const char* group, const char* name, int id) {
  for (const host::window_info& w : host::windows()) {
    if (!w.visible || w.group != group || w.name != name) continue;
    for (const host::view_info& v : host::ui_views(w.item))
      if (v.id == id && v.visible) return v.text.substr(0, v.text.find('\n'));
  }
  return {};
}

// The p-th percentile (0 to 100) of the values, nearest rank; 0 without any.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

}  // namespace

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
    std::printf("  %s %s \"%s\" context %d%s\n", key ? key : "?", b.impulse ? "impulse" : "command",
                b.target.c_str(), b.a, b.b == host::bind_kept ? " (stored)" : "");
  }
  std::printf("report: sound system restarts %d applies %d\n", host::snd_state().restarts,
              host::snd_state().applies);
  std::printf("report: session\n");
  if (!report_source_run([](const char* text, void*) { std::printf("  %s\n", text); }, nullptr))
    std::printf("  none\n");
  std::printf("report: traffic\n");
  cmd_execute("g_traffic_info");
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
    std::printf(
        "summary: %d frame images%s in %s\n", images,
        host::real_path("/frames/contact_sheet.png").empty() ? "" : " and contact_sheet.png",
        folder.c_str());
  std::fflush(stdout);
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
      w.frames, w.seconds, w.seconds > 0 ? static_cast<double>(w.frames) / w.seconds : 0.0, w.steps,
      game, w.seconds > 0 ? game / w.seconds : 0.0, percentile(w.work_ms, 50),
      percentile(w.work_ms, 90), percentile(w.work_ms, 99));
  std::fflush(stdout);
}

}  // namespace runner
