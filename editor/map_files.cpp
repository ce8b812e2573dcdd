// The editor's map files: the save of a map with its editor trailer, AI data and route table as
// one all-or-nothing replacement; the trailer read back on open; and the settings file /edit.ini.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/edit_ctrl.h"
#include "editor/editor_parts.h"
#include "engine/byte_io.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "engine/zml.h"
#include "frame/file_replace.h"
#include "road/segserver/seg_server.h"

namespace {
// A save runs in three stages: the map is put in order, every output is built in memory, and the
// finished set is handed over for replacement in one call. The settings use one field list for
// both directions, and values read back are checked in a copy before they reach the controller. A
// trailer's camera may be read before the top camera exists, so it is stored and applied once
// there is one. Each save leaves a report in last_save, which the HUD uses for its hint.
constexpr eng::log_t logger{"editor.ctrl"};

// An array of twelve bytes without a terminator; it is written and compared by its size, never as
// a string.
constexpr char trailer_tag[12] = {'3', 'd', '1', 't', '0', 'r', 'h', '3', '4', 'd', '3', 'r'};
constexpr int open_read = vfs_o_rdonly | vfs_o_binary;

// The settings file's template records: the map file's records with their render slot word
// (an edge's behind its look, an aux edge's at its end).
template <class Io, class E>
void ini_edge(Io& io, E& e) {
  // The order of these calls is the byte layout, with the slot word between the head and the tail
  // of the edge.
  map_io_edge_head(io, e);
  io.i32(e.visual_slot);
  map_io_edge_tail(io, e);
}

template <class Io, class E>
void ini_aux_edge(Io& io, E& e) {
  map_io_aux_edge(io, e);
  io.i32(e.aux_slot);
}

// One list serves the writer, which passes the controller, and the reader, which passes a local
// struct with the same field names. A field added, removed or moved here changes the layout of
// /edit.ini, and with it the size that must equal edit_settings_size.
template <class Io, class C>
void ini_fields(Io& io, C& c) {
  ini_edge(io, c.road_template);
  ini_edge(io, c.cross_template);
  ini_edge(io, c.fork_template);
  ini_edge(io, c.prefab_template);
  ini_edge(io, c.city_road_template);
  ini_aux_edge(io, c.aux_template);
  for (auto& s : c.default_stamps) map_io_stamp(io, s);
  io.i32(c.mode);
  io.i32(c.item_type);
  io.i32(c.brush_template);
  io.i32(c.brush_shader);
  io.i32(c.node_height);
  io.i32(c.aux_node_height);
  io.i32(c.item_height);
}

// Returns a pointer into the given path, not a copy; a path without a slash comes back whole.
const char* file_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

bool edit_ctrl_e::write_settings(std::vector<uint8_t>& out) {
  out.clear();
  byte_writer_t w{out};
  ini_fields(w, *this);
  // The size check catches a field list that no longer agrees with the constant. The bytes stay in
  // out either way.
  return out.size() == edit_settings_size;
}

void edit_ctrl_e::read_settings(const uint8_t* bytes, size_t size) {
  // Read into a copy first: a bad value keeps the field it would replace.
  struct fields_t {
    map_edge_t road_template, cross_template, fork_template, prefab_template, city_road_template;
    map_aux_edge_t aux_template;
    map_stamp_t default_stamps[4];
    int32_t mode, item_type, brush_template, brush_shader, node_height, aux_node_height,
        item_height;
  } f{road_template,
      cross_template,
      fork_template,
      prefab_template,
      city_road_template,
      aux_template,
      {},
      mode,
      item_type,
      brush_template,
      brush_shader,
      node_height,
      aux_node_height,
      item_height};
  // An array member cannot be initialised from another array, so the stamps are copied here.
  // Without this, stamps that a short file does not reach would start from zero instead of their
  // current values.
  for (int k = 0; k < 4; ++k) f.default_stamps[k] = default_stamps[k];
  byte_reader_t r{bytes, size};
  ini_fields(r, f);
  // The low bound is included and the high bound is not: 0 and edit_mode_count admit 0 to
  // edit_mode_count - 1, and -1 with 0 admits only -1.
  auto check = [](int32_t& value, int32_t kept, int32_t low, int32_t high, const char* what) {
    if (value >= low && value < high) return;
    logger.warning("/edit.ini: %s %d lies outside 0 to %d; %d kept", what, value, high - 1, kept);
    value = kept;
  };
  check(f.mode, mode, 0, edit_mode_count, "mode");
  check(f.item_type, item_type, 0, edit_item_type_count, "item type");
  // The three arrays run in step: index t must name the same template in mine, read and kinds.
  map_edge_t* mine[5] = {&road_template, &cross_template, &fork_template, &prefab_template,
                         &city_road_template};
  map_edge_t* read[5] = {&f.road_template, &f.cross_template, &f.fork_template, &f.prefab_template,
                         &f.city_road_template};
  const int32_t kinds[5] = {map_edge_road, map_edge_cross, map_edge_fork, map_edge_prefab,
                            map_edge_city_road};
  for (int t = 0; t < 5; ++t) {
    map_edge_t& e = *read[t];
    const map_edge_t& kept = *mine[t];
    if (e.kind != kinds[t]) {
      logger.warning("/edit.ini: template of kind %d holds kind %d; kept", kinds[t], e.kind);
      // A record of the wrong kind is replaced whole, since its other fields cannot be trusted to
      // fit; the kept one needs no further checks.
      e = kept;
      continue;
    }
    // Stays at -1 without a loaded server, when there are no counts to check against, and the
    // model test is then skipped.
    int32_t models = -1;
    if (server && server->loaded())
      models = kinds[t] == map_edge_road        ? server->road_count
               : kinds[t] == map_edge_city_road ? server->city_road_count
               : kinds[t] == map_edge_fork      ? server->fork_count
               : kinds[t] == map_edge_cross     ? server->cross_count
                                                : server->prefab_count;
    // With no models of a kind, the range still admits 0, so a template at model 0 raises no
    // warning.
    if (models >= 0) check(e.model, kept.model, 0, models > 0 ? models : 1, "template model");
    // A template belongs to no place of a map.
    for (int32_t& n : e.node) check(n, -1, -1, 0, "template node");
    check(e.first_sign, -1, -1, 0, "template sign");
    check(e.stamp_group, -1, -1, 0, "template stamp group");
    e.visual_slot = -1;
  }
  // Default stamps go into every new edge's stamp group: a stamp in use must name a brush and a
  // terrain shader of the segment server and lie within the stamp grid, or the one it would
  // replace is kept.
  const bool loaded = server && server->loaded();
  for (int k = 0; k < 4; ++k) {
    map_stamp_t& stamp = f.default_stamps[k];
    // A stamp number of -1 marks an unused entry, whose other fields do not matter.
    if (stamp.stamp == -1) continue;
    // Without a loaded server only the sign of the brush and the grid position can be tested. Both
    // grid limits are inclusive.
    const bool usable =
        stamp.stamp >= 0 && (!loaded || stamp.stamp < server->brush_count) &&
        (!loaded || (stamp.shader >= 0 && stamp.shader < server->terrain_shader_count)) &&
        stamp.x >= -edit_stamp_cell_limit && stamp.x <= edit_stamp_cell_limit &&
        stamp.y >= -edit_stamp_cell_limit && stamp.y <= edit_stamp_cell_limit;
    if (usable) continue;
    logger.warning(
        "/edit.ini: default stamp %d (brush %d, shader %d at %d, %d) is "
        "not usable; kept",
        k, stamp.stamp, stamp.shader, stamp.x, stamp.y);
    stamp = default_stamps[k];
  }
  // The aux template is tied to no nodes and no render slot either, whatever the file held; this
  // happens without a warning.
  f.aux_template.node[0] = f.aux_template.node[1] = -1;
  f.aux_template.aux_slot = -1;
  road_template = f.road_template;
  cross_template = f.cross_template;
  fork_template = f.fork_template;
  prefab_template = f.prefab_template;
  city_road_template = f.city_road_template;
  aux_template = f.aux_template;
  for (int k = 0; k < 4; ++k) default_stamps[k] = f.default_stamps[k];
  brush_template = f.brush_template;
  brush_shader = f.brush_shader;
  node_height = f.node_height;
  aux_node_height = f.aux_node_height;
  item_height = f.item_height;
  // Mode and item type go through their setters, and last, when templates, brushes and heights
  // already hold their new values.
  set_mode(f.mode);
  set_item_type(f.item_type);
}

// The name comes from the argument, else from the open map, else from a dialog. On false,
// last_save.message tells why; an empty message means that the dialog was cancelled.
bool edit_ctrl_e::save_map_as(const char* name, bool with_routes) {
  // The report starts afresh, so a message left by an earlier save cannot be shown for this one.
  last_save = edit_save_report_t{};
  last_save.attempted = true;
  char file[128];
  if (name && *name) {
    std::snprintf(file, sizeof file, "%s", name);
  } else if (map_path[0]) {
    std::snprintf(file, sizeof file, "%s", file_part(map_path));
  } else if (!forward_->file_dialog(*this, file, sizeof file, false, false)) {
    return false;
  }
  // Separators are refused, which keeps the file directly in /maps/, and so is an empty name.
  if (std::strchr(file, '/') || std::strchr(file, '\\') || !file[0]) {
    std::snprintf(last_save.message, sizeof last_save.message,
                  "%s is not a map name of the folder /maps/; nothing is written", file);
    logger.error("%s", last_save.message);
    return false;
  }
  // These steps work on the map itself, so they must come before road_map_write for the file to
  // hold their results.
  number_roads();
  assign_semaphore_bases();
  prepare_misc_items();
  check_free_item_collision();

  frame_settle_maps();
  char path[256], aid_path[256], rte_path[256], bak_path[260], old_rte[260];
  const int length = std::snprintf(path, sizeof path, "/maps/%s", file);
  // A name of at most 127 characters makes a path of at most 133, so the tighter bounds are the
  // 128 and 129 given for the two derived names.
  if (length < 0 || length >= 200 || !edit_replace_extension(aid_path, 128, path, "aid") ||
      !edit_replace_extension(rte_path, 129, path, "rte")) {
    std::snprintf(last_save.message, sizeof last_save.message,
                  "The map name %s is too long; nothing is written", file);
    logger.error("%s", last_save.message);
    return false;
  }
  std::snprintf(bak_path, sizeof bak_path, "%s.bak", path);
  std::snprintf(old_rte, sizeof old_rte, "%s.old", rte_path);

  // Everything is built in memory before a byte is written.
  std::vector<uint8_t> mbd, aid, rte, bak;
  road_map_write(map, mbd);
  byte_writer_t trailer{mbd};
  // The trailer follows the map data directly: 12 tag bytes and four 4-byte floats, 28 bytes in
  // all. read_trailer takes them in this same order.
  trailer.raw(trailer_tag, sizeof trailer_tag);
  const vec_t camera = top_camera_position();
  trailer.f32(camera.x);
  trailer.f32(camera.y);
  trailer.f32(camera.z);
  trailer.f32(top_camera_zoom());
  char why[200] = {};
  // A failure here returns before any file is touched, so the previous save stays as it was.
  if (!build_ai_data(aid, why, sizeof why)) {
    std::snprintf(last_save.message, sizeof last_save.message, "Map %s not saved: %s", path, why);
    logger.error("%s", last_save.message);
    return false;
  }
  bool routes_written = false, disconnected = false;
  if (with_routes) {
    // Only docks that are not connected let the save go on without routes; any other failure ends
    // it. The flag is used again after the replacement, to move the old table aside.
    if (build_route_table(rte, why, sizeof why, &disconnected)) {
      routes_written = true;
    } else if (!disconnected) {
      std::snprintf(last_save.message, sizeof last_save.message, "Map %s not saved: %s", path, why);
      logger.error("%s", last_save.message);
      return false;
    }
  }
  // The old map is kept as "%s.bak".
  {
    const int old = eng::vfs_open(path, open_read, 0);
    if (old >= 0) {
      vfs_stat_t st{};
      if (eng::vfs_fstat(old, &st) == 0) {
        // A missing, empty or incompletely read old map leaves bak empty, and the set then
        // contains no backup.
        bak.resize(st.size);
        if (st.size &&
            eng::vfs_read(old, bak.data(), static_cast<int>(st.size)) != static_cast<int>(st.size))
          bak.clear();
      }
      eng::vfs_close(old);
    }
  }
  // Four is the most there can be: backup, map, AI data and routes. The entries point into the
  // vectors above, which must stay alive and unchanged until the replacement returns.
  frame_file_t files[4];
  int count = 0;
  if (!bak.empty()) files[count++] = {bak_path, bak.data(), bak.size()};
  files[count++] = {path, mbd.data(), mbd.size()};
  files[count++] = {aid_path, aid.data(), aid.size()};
  if (routes_written) files[count++] = {rte_path, rte.data(), rte.size()};
  if (!frame_replace_files(files, count, why, sizeof why)) {
    std::snprintf(last_save.message, sizeof last_save.message, "Map %s not saved: %s", path, why);
    logger.error("%s", last_save.message);
    return false;
  }
  // Path and modified flag change only after the replacement has succeeded, so after a failure the
  // map still counts as unsaved under its old name.
  std::snprintf(map_path, sizeof map_path, "%s", path);
  modified = false;
  last_save.saved = true;
  std::snprintf(last_save.files, sizeof last_save.files, "%s %s%s%s", path, aid_path,
                routes_written ? " " : "", routes_written ? rte_path : "");
  last_save.docks = find_loading_docks(nullptr, 0, false);
  // Counts each pair of docks once: 5 docks give 5 * 4 / 2 = 10 routes.
  last_save.routes = routes_written ? last_save.docks * (last_save.docks - 1) / 2 : 0;
  logger.message("AI data successfuly saved ....");
  if (disconnected) {
    // The earlier route table belongs to an earlier state of the map, so it is moved out of the
    // way. If the move fails, as it does when there is no such file, the message leaves that part
    // out.
    const bool moved = frame_move_file(rte_path, old_rte);
    std::snprintf(last_save.message, sizeof last_save.message,
                  "Map %s and its AI data saved; routes not written (docks not connected)%s%s",
                  path, moved ? ", the old route table moved to " : "", moved ? old_rte : "");
    logger.warning("%s", last_save.message);
  } else if (!with_routes) {
    // Opened only to learn whether a route table exists; nothing is read from it.
    const int kept = eng::vfs_open(rte_path, open_read, 0);
    if (kept >= 0) {
      eng::vfs_close(kept);
      logger.warning("Map %s saved without routes: %s is kept and may no longer match it", path,
                     rte_path);
    }
    std::snprintf(last_save.message, sizeof last_save.message, "Map %s and its AI data saved",
                  path);
  } else {
    std::snprintf(last_save.message, sizeof last_save.message,
                  "Map %s, its AI data and route table saved", path);
  }
  logger.message("%s", last_save.message);
  return true;
}

void edit_ctrl_e::new_map() {
  // The visible free items go first, while the records they refer to are still there.
  if (server && server->loaded()) services()->expire_free_items(map_bounds_t{});
  // Releasing the render slots drops exactly the references the city roads hold on their
  // blocks' buildings.
  clear_map();
  if (pins) pins->reset();
  map.nodes.count = 0;
  map.edges.count = 0;
  index.release();
  // With an empty path the next save without a name asks for one instead of overwriting the map
  // that was open before.
  map_path[0] = '\0';
}

void edit_ctrl_e::preview() {
  // The preview command gets only a name, so the map has to be on disk first; a failed or
  // cancelled save ends the preview.
  if (!save_map_as(nullptr, false)) return;
  char name[sizeof map_path];
  std::snprintf(name, sizeof name, "%s", file_part(map_path));
  // Only the last extension is cut: a map at /maps/a.b.mbd is previewed as a.b.
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  char command[sizeof name + 16];
  std::snprintf(command, sizeof command, "preview %s", name);
  eng::cmd_execute(command);
}

void edit_ctrl_e::import_prefab(const vec_t& offset) {
  char title[128];
  if (!forward_->file_dialog(*this, title, sizeof title, true, true)) return;
  char path[160];
  std::snprintf(path, sizeof path, "prefabs/%s", title);
  // The offset goes along by address, and a negative result means failure. The modified flag is
  // set only after a successful import.
  if (load_map(path, &offset) < 0) {
    logger.error("prefab map %s could not be imported", path);
    return;
  }
  modified = true;
  eng::message("map %s was imported with <%g %g %g> offset", title, static_cast<double>(offset.x),
               static_cast<double>(offset.y), static_cast<double>(offset.z));
}

void edit_ctrl_e::properties() {
  map_edge_t* defaults = get_edge_template(nullptr);
  if (!defaults) return;
  // The dialog is given the template itself, so what it changes applies to the defaults directly.
  forward_->run_properties_item(*this, defaults, -1, 0);
}

void edit_ctrl_e::load_settings() {
  const int file = eng::vfs_open("/edit.ini", open_read, 0);
  // A missing file is no error: the values already in the controller stay in force.
  if (file < 0) return;
  uint8_t bytes[edit_settings_size];
  const int read = eng::vfs_read(file, bytes, static_cast<int>(sizeof bytes));
  eng::vfs_close(file);
  if (read < 0) return;
  if (static_cast<size_t>(read) < edit_settings_size)
    logger.warning("/edit.ini holds %d of its %d bytes; the rest keep their values", read,
                   static_cast<int>(edit_settings_size));
  read_settings(bytes, static_cast<size_t>(read));
}

void edit_ctrl_e::save_settings() {
  // Where nothing can be written (a session without a home) nothing happens.
  const int probe = eng::vfs_open("/edit.ini.tmp", vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
  if (probe < 0) return;
  eng::vfs_close(probe);
  std::vector<uint8_t> bytes;
  write_settings(bytes);
  char why[160];
  // A single file takes the same route as a map save, so a failed write is reported and not left
  // half noticed.
  const frame_file_t file{"/edit.ini", bytes.data(), bytes.size()};
  if (!frame_replace_files(&file, 1, why, sizeof why))
    logger.warning("settings not saved: %s", why);
}

vec_t edit_ctrl_e::top_camera_position() const {
  edit_camera_hold_t camera(top_camera);
  return camera.top() ? camera->get_position() : vec_t{0, 0, 0};
}

float edit_ctrl_e::top_camera_zoom() const {
  edit_camera_hold_t camera(top_camera);
  // Without a top camera the stored zoom stands in, so a map can still be saved with a usable
  // trailer.
  return camera.top() ? camera.top()->zoom : top_zoom;
}

void edit_ctrl_e::apply_trailer_camera() {
  if (!trailer_pending) return;
  edit_camera_hold_t camera(top_camera);
  editor_camera_top_e* top = camera.top();
  // The pending flag is still set on this return, so a later call can apply the camera once it
  // exists.
  if (!top) return;
  trailer_pending = false;
  top->set_position(trailer_camera);  // x and z; the height follows from the zoom
  top->zoom = top_zoom;
  // The position is read back after the zoom is in place, so the view is not built from the raw
  // trailer values.
  top->set_view(top->get_position());
}

// The offset is where the map data end. The result tells whether a trailer was found, not whether
// its values were used: a bad camera position still returns true.
bool edit_ctrl_e::read_trailer(const char* path, int offset) {
  const int file = eng::vfs_open(path, open_read, 0);
  if (file < 0) return false;
  uint8_t bytes[edit_trailer_size];
  // The tests run in order and stop at the first failure, so the tag is compared only after a full
  // read. A map that ends without a trailer fails at the read.
  bool found = eng::vfs_seek(file, offset, 0) >= 0 &&
               eng::vfs_read(file, bytes, static_cast<int>(sizeof bytes)) ==
                   static_cast<int>(sizeof bytes) &&
               std::memcmp(bytes, trailer_tag, sizeof trailer_tag) == 0;
  eng::vfs_close(file);
  if (!found) return false;
  byte_reader_t r{bytes + sizeof trailer_tag, sizeof bytes - sizeof trailer_tag};
  vec_t position{0, 0, 0};
  float zoom = top_zoom;
  r.f32(position.x);
  r.f32(position.y);
  r.f32(position.z);
  r.f32(zoom);
  if (!std::isfinite(zoom) || zoom < 0.0f || zoom > 1.0f) {
    logger.warning("%s: trailer zoom %g held to 0 to 1", path, static_cast<double>(zoom));
    // A zoom of 1.7 becomes 1 and -0.2 becomes 0; infinity and not-a-number also become 0, because
    // only a finite value can be held to the upper end.
    zoom = std::isfinite(zoom) && zoom > 1.0f ? 1.0f : 0.0f;
  }
  // The height is not tested, since it follows from the zoom. Returning here leaves the stored
  // zoom and camera both unchanged.
  if (!std::isfinite(position.x) || !std::isfinite(position.z)) {
    logger.warning("%s: trailer camera position is not a number; kept", path);
    return true;
  }
  // Zoom and position are stored before the flag is raised, because apply_trailer_camera reads
  // them. It takes effect at once if the top camera exists and otherwise waits.
  top_zoom = zoom;
  trailer_camera = position;
  trailer_pending = true;
  apply_trailer_camera();
  return true;
}
