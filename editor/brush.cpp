// The stamp brush (painting terrain stamps beside a road), the background map overlay and the walk
// through the bug reports of "bugs.txt".
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_parts.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_server.h"

namespace {
// Finds the ground cell beside a road under the cursor and writes stamps there, lays out the
// background map's grid, and steps the top camera through the bug list. find_stamp_cell leaves its
// hit in stamp_edge, stamp_x and stamp_y, and set_stamp works from those, so the search must run
// first. stamp_x is the step along the road and stamp_y the cell outwards, negative on the left.
// An edge's stamps are four consecutive records of map.stamps, where a stamp value of -1 marks a
// free one.
constexpr eng::log_t logger{"editor.ctrl"};

constexpr int bg_side = 9;  // points a side
constexpr int bg_cells = bg_side - 1;
constexpr int stamp_slots = 4;
// Slots searched for a free record or the same cell; the fourth is the fallback when these three
// hold other cells.
constexpr int stamp_checked_slots = 3;
// A bugs.txt line as the bug report writes it: up to 2048 characters.
constexpr size_t bug_line_size = 2048;
constexpr size_t bug_file_limit = 1 << 20;
constexpr int select_stamp_dialog = 5;
// Ground cells beside a road: the first starts this far beyond the road model's side, each is
// this wide.
constexpr float stamp_cell_gap = 100.0f;
constexpr float stamp_cell_width = 400.0f;

// The user's text shown as it stands: one verbatim run, split inside every "</VERBATIM>" (any
// case) the text holds, since that would end the run and let the rest be read as markup.
std::string shown_verbatim(const std::string& text) {
  static constexpr char closing[] = "</verbatim>";
  constexpr size_t closing_length = sizeof closing - 1;
  std::string out = "<VERBATIM>";
  size_t from = 0;
  for (size_t at = 0; at + closing_length <= text.size(); ++at) {
    if (strncasecmp(text.c_str() + at, closing, closing_length) != 0) continue;
    // The '<' ends one run and the rest of the tag opens the next, so neither run holds a complete
    // closing tag.
    out.append(text, from, at + 1 - from);  // up to and with the '<'
    out += "</VERBATIM><VERBATIM>";
    from = at + 1;
  }
  out.append(text, from, std::string::npos);
  return out + "</VERBATIM>";
}

// The brush template's size; 1 x 1 for an index the segment server lacks.
void brush_size(const seg_server_t* server, int32_t brush, int32_t& w, int32_t& h) {
  w = h = 1;
  if (server && server->brushes && brush >= 0 && brush < server->brush_count) {
    w = server->brushes[brush].width > 0 ? server->brushes[brush].width : 1;
    h = server->brushes[brush].height > 0 ? server->brushes[brush].height : 1;
  }
}

}  // namespace

// Works in the x-z plane and ignores heights: it counts the sides that cross the cursor's z at a
// smaller x, and an odd count means inside. The corners must therefore follow one another around
// the cell.
bool edit_ctrl_e::point_in_cell(const vec_t (&quad)[4]) const {
  int crossings = 0;
  for (int i = 0; i < 4; ++i) {
    const vec_t& a = quad[i];
    const vec_t& b = quad[(i + 1) % 4];
    // A side of constant z has no single crossing and would divide by zero below.
    if (a.z == b.z) continue;
    const bool between =
        (cursor.z >= a.z && cursor.z <= b.z) || (cursor.z >= b.z && cursor.z <= a.z);
    if (!between) continue;
    // For a side from (0, 0) to (10, 20) in x and z, a cursor z of 5 gives x = 2.5.
    const float x = a.x + (cursor.z - a.z) * (b.x - a.x) / (b.z - a.z);
    if (x < cursor.x) ++crossings;
  }
  return (crossings & 1) != 0;
}

// Clears the previous hit first, so with no cell under the cursor stamp_edge stays -1 and
// set_stamp does nothing.
void edit_ctrl_e::find_stamp_cell() {
  stamp_hit = false;
  stamp_edge = -1;
  const map_bounds_t around = [this] {
    map_bounds_t b;
    const float lo[3] = {cursor.x - 1.0f, cursor.y - 100000.0f, cursor.z - 1.0f};
    const float hi[3] = {cursor.x + 1.0f, cursor.y + 100000.0f, cursor.z + 1.0f};
    for (int k = 0; k < 3; ++k) {
      b.min[k] = lo[k];
      b.max[k] = hi[k];
    }
    // Axes 3 and 4 are (x + z) / 2 and (x - z) / 2, so the least x - z takes the low x and the
    // high z. With x 9 to 11 and z 3 to 5 they run 6 to 8 and 2 to 4.
    b.min[3] = (lo[0] + lo[2]) * 0.5f;
    b.max[3] = (hi[0] + hi[2]) * 0.5f;
    b.min[4] = (lo[0] - hi[2]) * 0.5f;
    b.max[4] = (hi[0] - lo[2]) * 0.5f;
    return b;
  }();
  for (int32_t s = 0; s < visual_slot_count; ++s) {
    const int32_t e = visual_slots[s].item;
    if (e < 0 || !valid_edge(e) || map.edges[e].kind != map_edge_road) continue;
    const map_bounds_t& eb = map.edges[e].bounds;
    bool overlaps = true;
    for (int k = 0; k < map_axis_count; ++k)
      overlaps = overlaps && eb.min[k] <= around.max[k] && eb.max[k] >= around.min[k];
    if (!overlaps) continue;
    int32_t x = 0, y = 0;
    // The first hit ends the search; another call would also clear the marks this one has set.
    if (hit_stamp_cell(e, s, x, y)) {
      stamp_hit = true;
      stamp_edge = e;
      stamp_x = x;
      stamp_y = y;
      return;
    }
  }
}

// Rebuilds the road's ground cells from the curve, step by step and right side before left, until
// one holds the cursor. x and y are written just on a hit. On the way it records the outlines of
// cells that carry stamps.
bool edit_ctrl_e::hit_stamp_cell(int32_t edge, int32_t slot, int32_t& x, int32_t& y) {
  for (bool& shown : stamp_mark_shown) shown = false;
  if (!valid_edge(edge) || !server || !slot_services_) return false;
  const segment_visual_t* built = slot_services_->segments().slot(slot);
  const map_edge_t& e = map.edges[edge];
  // The slot must still hold this edge, because its section count and height profile belong to the
  // edge it was built for.
  if (!built || built->edge_index != edge || e.kind != map_edge_road) return false;
  if (e.model < 0 || e.model >= server->road_count || !server->roads) return false;
  if (!valid_node(e.node[0]) || !valid_node(e.node[1])) return false;
  const seg_road_def_t& road = server->roads[e.model];
  const map_node_t& a = map.nodes[e.node[0]];
  const map_node_t& b = map.nodes[e.node[1]];
  const float reach = e.length * 0.33333334f;  // the float nearest a third, as the build takes it
  const vec_t ta = a.direction * reach, tb = b.direction * reach;
  const int32_t n = built->section_count;
  const map_stamp_t* stamps = e.stamp_group >= 0 && e.stamp_group + stamp_slots <= map.stamps.count
                                  ? &map.stamps[e.stamp_group]
                                  : nullptr;
  // Where the curve is at parameter t, with its unit vector to the right.
  auto frame = [&](float t, vec_t& centre, vec_t& side) {
    vec_t tangent{};
    smooth_curve(a.position, ta, b.position, tb, t, centre, tangent);
    side = vec_cross(tangent, vec_t{0.0f, 1.0f, 0.0f});
    const float length = vec_len(side);
    // A tangent with no horizontal part leaves a zero vector in place of a division by zero.
    side = length > 1e-6f ? side * (1.0f / length) : vec_t{};
  };
  for (int32_t k = 0; k < n; ++k) {
    vec_t c0{}, s0{}, c1{}, s1{};
    frame(static_cast<float>(k) / static_cast<float>(n), c0, s0);
    frame(static_cast<float>(k + 1) / static_cast<float>(n), c1, s1);
    const int32_t row = e.noise_row + k;
    for (const bool right : {true, false}) {
      const int32_t quads = e.fields[right ? map_field_right_quads : map_field_left_quads];
      const float border = right ? road.right_x : road.left_x;
      const float border_y = right ? road.right_y : road.left_y;
      const float sign = right ? 1.0f : -1.0f;
      // Column j >= 1 of the step's near (far = 0) or far end, as the build lays the ground.
      auto column = [&](int32_t j, bool far) {
        const vec_t& centre = far ? c1 : c0;
        const vec_t& side = far ? s1 : s0;
        // With right_x = 500, column 1 lies 600 from the centre line and column 2 lies 1000, so
        // cell 1 spans 600 to 1000; sign mirrors this on the left.
        vec_t p = centre + side * (border + sign * (stamp_cell_gap +
                                                    stamp_cell_width * static_cast<float>(j - 1)));
        // Column 1 keeps the curve's height; the profile applies from column 2 outwards.
        if (j >= 2)
          p.y +=
              built->step_profile_height(right, k, far ? row + 1 : row, j, far ? 1 : 0) + border_y;
        return p;
      };
      // Cells count from 1, so the sign of signed_cell tells the sides apart. A cell also needs
      // the column after it: 5 quads give cells 1 to 4.
      for (int32_t cell = 1; cell < quads; ++cell) {
        const vec_t quad[4] = {column(cell, false), column(cell, true), column(cell + 1, true),
                               column(cell + 1, false)};
        const int32_t signed_cell = right ? cell : -cell;
        for (int i = 0; i < stamp_slots && stamps; ++i) {
          if (stamps[i].stamp == -1 || stamps[i].x != k || stamps[i].y != signed_cell) continue;
          for (int c = 0; c < 4; ++c) stamp_mark_quads[i][c] = quad[c];
          stamp_mark_shown[i] = true;
        }
        if (point_in_cell(quad)) {
          for (int c = 0; c < 4; ++c) stamp_quad[c] = quad[c];
          x = k;
          y = signed_cell;
          return true;
        }
      }
    }
  }
  return false;
}

// Writes or clears a stamp at the cell the search left. A refused stamp returns before modified is
// set, so nothing is rebuilt.
void edit_ctrl_e::set_stamp(bool remove) {
  if (!valid_edge(stamp_edge)) return;
  map_edge_t& edge = map.edges[stamp_edge];
  if (edge.stamp_group < 0 || edge.stamp_group + stamp_slots > map.stamps.count) {
    const int32_t group = new_stamp_group();
    if (group < 0) return;
    map_edge_t& fresh = map.edges[stamp_edge];
    fresh.stamp_group = group;
    for (int i = 0; i < stamp_slots; ++i) map.stamps[group + i] = map_stamp_t{};
  }
  map_edge_t& e = map.edges[stamp_edge];
  map_stamp_t* group = &map.stamps[e.stamp_group];
  // Stays the choice when the first three slots hold stamps of other cells; a new stamp then
  // replaces the one here.
  int slot = stamp_slots - 1;
  for (int i = 0; i < stamp_checked_slots; ++i) {
    if (group[i].stamp == -1 || (group[i].x == stamp_x && group[i].y == stamp_y)) {
      slot = i;
      break;
    }
  }
  if (remove) {
    group[slot] = map_stamp_t{};
  } else {
    int32_t w = 1, h = 1;
    brush_size(server, brush_template, w, h);
    // The brush is centred on the cell with integer halves: at x 10 a width of 3 covers 9 to 11, a
    // width of 2 covers 9 to 10.
    const int32_t x0 = stamp_x - w / 2, y0 = stamp_y - h / 2;
    // Every other stamp in use, the fourth slot included, must leave room on the same side.
    for (int i = 0; i < stamp_slots; ++i) {
      const map_stamp_t& other = group[i];
      if (i == slot || other.stamp == -1) continue;
      int32_t ow = 1, oh = 1;
      brush_size(server, other.stamp, ow, oh);
      const int32_t ox0 = other.x - ow / 2, oy0 = other.y - oh / 2;
      // Ranges meet when each starts no later than the other ends: 9 to 11 and 12 to 13 do not, so
      // stamps may lie edge to edge.
      const bool along = x0 <= ox0 + ow - 1 && ox0 <= x0 + w - 1;
      const bool across = y0 <= oy0 + oh - 1 && oy0 <= y0 + h - 1;
      // Needed because a tall brush near the road reaches over 0: height 4 at cell 1 covers -1 to
      // 2, which takes in a cell number of the left side.
      const bool same_side = (other.y > 0) == (stamp_y > 0);
      if (along && across && same_side) {
        logger.error("Stamps are too close !");
        return;
      }
    }
    const int32_t ground =
        e.fields[stamp_y < 0 ? map_field_left_base_shader : map_field_right_base_shader];
    if (brush_shader == ground) {
      logger.error("This stamp has same shader as background !");
      return;
    }
    if (slot == stamp_slots - 1 && group[slot].stamp != -1)
      logger.message("stamp of edge %d at (%d, %d) replaced", stamp_edge, group[slot].x,
                     group[slot].y);
    group[slot] = map_stamp_t{brush_template, brush_shader, stamp_x, stamp_y};
  }
  modified = true;
  rebuild_changed();
}

// The dialog works on a copy, so a result of 0 or less keeps the old brush.
void edit_ctrl_e::choose_brush() {
  int32_t pair[2] = {brush_template, brush_shader};
  const int result = forward_->run_properties_item(*this, pair, select_stamp_dialog, 0);
  if (result > 0) {
    brush_template = pair[0];
    brush_shader = pair[1];
  }
}

// Lays out a flat 9 by 9 grid from the console variables, centred on the offset. With the defaults
// the points run from -1400000 to 1400000 in steps of 350000. The background key calls this again,
// so changed variables take effect then.
void edit_ctrl_e::build_bg_map() {
  const float a = static_cast<float>(cvar_int("g_bsizex", 2800000));
  const float b = static_cast<float>(cvar_int("g_bsizey", 2800000));
  const float c = static_cast<float>(cvar_int("g_boffx", 0));
  const float d = static_cast<float>(cvar_int("g_boffy", 0));
  for (int i = 0; i < bg_side; ++i)
    for (int j = 0; j < bg_side; ++j) {
      const int p = i * bg_side + j;
      bg_points[p] = {c - a * 0.5f + static_cast<float>(j) * (a / bg_cells), 0.0f,
                      d - b * 0.5f + static_cast<float>(i) * (b / bg_cells)};
      bg_uv[p * 2] = static_cast<float>(j) / bg_cells;
      bg_uv[p * 2 + 1] = static_cast<float>(i) / bg_cells;
    }
  int n = 0;
  for (int i = 0; i < bg_cells; ++i)
    for (int j = 0; j < bg_cells; ++j) {
      // h is the cell's first corner; 9 and 10 reach the next row and must follow bg_side. Cell 0
      // gives the triangles 9, 10, 0 and 0, 10, 1.
      const auto h = static_cast<uint16_t>(bg_side * i + j);
      for (uint16_t v : {static_cast<uint16_t>(h + 9), static_cast<uint16_t>(h + 10), h, h,
                         static_cast<uint16_t>(h + 10), static_cast<uint16_t>(h + 1)})
        bg_indices[n++] = v;
    }
  if (!bg_map_shader) bg_map_shader = eng::mm_precache("/shaders/editor/bcgmap.shd");
  bg_map_mesh.format = edit_marker_format;
  bg_map_mesh.vertex_count = bg_side * bg_side;
  bg_map_mesh.index_count = n;
  bg_map_mesh.positions = bg_points;
  bg_map_mesh.texcoords = bg_uv;
  bg_map_mesh.indices = bg_indices;
  bg_map_mesh.shader = bg_map_shader;
}

// Reads the file anew on each call, so lines added meanwhile are found.
void edit_ctrl_e::goto_next_bug() {
  const int file = eng::vfs_open("/bugs.txt", vfs_o_rdonly | vfs_o_binary, 0);
  if (file < 0) return;
  std::string text;
  char chunk[4096];
  // The limit is tested before the append, so the text can end just under one chunk above it.
  for (int n; (n = eng::vfs_read(file, chunk, sizeof chunk)) > 0 && text.size() < bug_file_limit;)
    text.append(chunk, static_cast<size_t>(n));
  eng::vfs_close(file);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > bug_line_size) line.resize(bug_line_size);
    lines.push_back(std::move(line));
    at = end + 1;
  }
  if (lines.empty()) return;
  // Starts over after the last line, and also when the file has become shorter.
  if (bug_index < 0 || bug_index >= static_cast<int32_t>(lines.size())) bug_index = 0;
  const std::string& line = lines[static_cast<size_t>(bug_index)];
  std::vector<std::string> fields;
  for (size_t at = 0;;) {
    const size_t semi = line.find(';', at);
    fields.push_back(line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  // The description comes first and the position in the last three fields; the second field is not
  // read. The camera takes x and z from the position and keeps its height.
  if (fields.size() == 5) {
    edit_camera_hold_t camera(top_camera);
    if (camera)
      camera->set_position({static_cast<float>(std::atoi(fields[2].c_str())),
                            static_cast<float>(std::atoi(fields[3].c_str())),
                            static_cast<float>(std::atoi(fields[4].c_str()))});
    // The description is the user's text: markup in it is shown as it stands.
    const size_t first = fields[0].find_first_not_of(' ');
    const size_t last = fields[0].find_last_not_of(' ');
    const std::string description =
        first == std::string::npos ? std::string() : fields[0].substr(first, last - first + 1);
    edit_hud_hint(shown_verbatim(description).c_str());
  }
  // Outside the test, so a line of another form is passed over instead of blocking the walk.
  ++bug_index;
}
