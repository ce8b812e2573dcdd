// What the editor controller draws each frame over the road map: the view slab, the city outline,
// stamp cells, the creation preview and chain line, props, misc-item figures and the screen pins.
#include <cmath>
#include <cstdio>

#include "editor/editor_parts.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/zml.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_server.h"

namespace {
// Each frame draw() reads the camera, widens view_slab around what it can see, passes that slab to
// draw_map and then lays line figures over the result. build_pins runs in the middle of that pass
// but only fills the pin buffer; flush_pins is a separate, later call that puts the buffer on
// screen. Items are reached through index lists and slots, and each index is checked against its
// array before the record is read. The creation preview treats the node array's record at index -1
// as a node standing at the cursor.
constexpr eng::log_t logger{"editor.ctrl"};

constexpr uint32_t colour_city = 0xFF0000FFu;
constexpr uint32_t colour_selected = 0xFF6464FFu;
constexpr uint32_t colour_node_in = 0xFFF05050u;
constexpr uint32_t colour_node = 0xFFE010E0u;
constexpr uint32_t colour_white = 0xFFFFFFFFu;
constexpr uint32_t colour_stamp_mark = 0xFF2010FFu;
constexpr uint32_t colour_sky_swap = 0xFFFF0000u;
constexpr uint32_t colour_no_weather = 0xFFFF2F2Fu;
constexpr uint32_t colour_mover = 0xFFF7777Fu;
constexpr float marker_raise = 15.0f;
constexpr float marker_cross = 10.0f;
constexpr float marker_length = 300.0f;
constexpr float cell_raise = 20.0f;
constexpr float chain_raise = 17.0f;
// Compared with the top camera's zoom: props are drawn only below it. The free camera has no such
// limit.
constexpr float props_zoom_limit = 0.35f;
constexpr float pins_zoom_limit = 0.5f;
constexpr float pin_half = 6.0f;
constexpr float sky_swap_arm = 3000.0f;
constexpr float station_arm = 300.0f;
constexpr int mover_curve_steps = 16;

constexpr const char* pin_selected = "/shaders/editor/ico_node_sel.shd";
constexpr const char* pin_in = "/shaders/editor/ico_node_in.shd";
constexpr const char* pin_all = "/shaders/editor/ico_node_all.shd";
constexpr const char* pin_sign = "/shaders/editor/ico_node_sign.shd";
constexpr const char* pin_height = "/shaders/editor/ico_height_sel.shd";

void line(const vec_t& a, const vec_t& b, uint32_t colour) { eng::gfx_line_plain(&a, &b, colour); }

// The modulo closes the outline: side 3 runs from corner 3 back to corner 0. The corners must
// therefore come in order around the quad, not crosswise.
void loop(const vec_t (&quad)[4], float raise, uint32_t colour) {
  for (int i = 0; i < 4; ++i) {
    const vec_t a = quad[i] + vec_t{0.0f, raise, 0.0f};
    const vec_t b = quad[(i + 1) % 4] + vec_t{0.0f, raise, 0.0f};
    line(a, b, colour);
  }
}

// An X of two lines at the point's height.
void cross_mark(const vec_t& p, float arm, uint32_t colour) {
  line({p.x - arm, p.y, p.z + arm}, {p.x + arm, p.y, p.z - arm}, colour);
  line({p.x + arm, p.y, p.z + arm}, {p.x - arm, p.y, p.z - arm}, colour);
}

// Zero means the type has no mark; draw_misc_items tests for it and draws nothing.
uint32_t station_colour(int32_t type) {
  switch (type) {
    case 2:
      return 0xFF00FF00u;
    case 3:
      return 0xFF00FFFFu;
    case 4:
      return 0xFFFF00FFu;
    case 5:
      return 0xFFFFFF00u;
    case 10:
      return 0xFF3F3FFFu;
    default:
      return 0;
  }
}

// The node's data pointer is not an address but the index itself, stored in pointer form. Indices
// outside 0 to count - 1 are passed over, so a list entry that no longer fits its array is never
// used to read it. fn must leave the list alone, because node->next is read after it returns.
template <typename F>
void for_each_listed(const vptrlist_t& list, int32_t count, F&& fn) {
  for (const auto* node = list.head; node; node = node->next) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(node->data));
    if (index >= 0 && index < count) fn(index);
  }
}

// A mover keeps its point count less one in the low two flag bits: flags & 3 equal to 2 means 3
// points, so the range is 1 to 4. Sky swaps and cut planes are pairs, the other lists single
// points.
int32_t listed_points(int list, const map_misc_item_t& item) {
  if (list == ctrl_list_movers) return static_cast<int32_t>(item.flags & 3) + 1;
  return list == ctrl_list_sky_swaps || list == ctrl_list_cut_planes ? 2 : 1;
}

// The pins of one build: a pin is one image item on a 12 x 12 square around the projected point.
class pin_writer_t {
 public:
  // Buffer and matrix are kept by reference and must outlive the writer. The screen size has to be
  // known before the first add, which scales by it.
  pin_writer_t(zml_buffer_t& buffer, const mat_sq_t& m) : buffer_(buffer), m_(m) {
    ui_get_reference_mode(&width_, &height_);
  }
  // Answers whether a pin was written; a full buffer drops it with a warning.
  bool add(const vec_t& p, const char* image) {
    // Projected coordinates run from -1 to 1 and are mapped to 0 to the screen size: with a width
    // of 800, x = 0 gives 400 and x = 1 gives 800. The pin is then shifted back by half its size
    // so that it is centred on the point.
    const edit_projected_t s = edit_project(m_, p);
    const float cx = (s.x + 1.0f) * static_cast<float>(width_) * 0.5f;
    const float cy = (s.y + 1.0f) * static_cast<float>(height_) * 0.5f;
    zml_item_t item{};
    item.id = -1;
    item.flags = zml_item_not_char;
    item.color = 0xFFFFFFFFu;
    item.x = cx - pin_half;
    item.y = cy - pin_half;
    item.width = pin_half * 2.0f;
    item.height = pin_half * 2.0f;
    item.src = image;
    item.u1 = item.v1 = 1.0f;
    if (!buffer_.insert(item)) {
      logger.warning("ui_pins buffer overflow");
      ++dropped;
      return false;
    }
    ++written;
    return true;
  }
  int32_t written = 0;
  int32_t dropped = 0;

 private:
  zml_buffer_t& buffer_;
  const mat_sq_t& m_;
  int width_ = 800, height_ = 600;
};

}  // namespace

void edit_ctrl_e::draw() {
  eng::gfx_get_camera(&camera_pos);
  edit_camera_hold_t camera(current_camera);
  editor_camera_top_e* top = camera.top();
  std::snprintf(camera_text, sizeof camera_text, "%s", top ? "top" : camera ? "free" : "none");
  // Under the free camera the last zoom of the top camera stays in place.
  if (top) camera_zoom = top->zoom;
  camera_at = camera_pos;
  // Kinds outside 0 to 4 are not counted, which keeps the index inside the five counters.
  int32_t kinds[5] = {};
  for (int32_t e = 0; e < map.edges.count; ++e)
    if (map.edges[e].kind >= 0 && map.edges[e].kind < 5) ++kinds[map.edges[e].kind];
  std::snprintf(edge_kinds, sizeof edge_kinds,
                "roads %d city_roads %d forks %d crosses %d prefabs %d", kinds[map_edge_road],
                kinds[map_edge_city_road], kinds[map_edge_fork], kinds[map_edge_cross],
                kinds[map_edge_prefab]);
  if (bg_map_shown && bg_map_mesh.shader) eng::gfx_cache_data(&bg_map_mesh);
  if (index.root()) {
    if (server && server->loaded()) {
      const int32_t city = server->find_city(camera_pos);
      if (city >= 0 && server->cities) {
        const seg_city_rect_t& r = server->cities[city];
        const vec_t c[4] = {{r.min_x, r.height, r.min_z},
                            {r.max_x, r.height, r.min_z},
                            {r.max_x, r.height, r.max_z},
                            {r.min_x, r.height, r.max_z}};
        loop(c, 0.0f, colour_city);
        line(c[0], c[2], colour_city);
        line(c[1], c[3], colour_city);
      }
    }
    gfx_view_t view{};
    eng::gfx_view_get(&view);
    // The slab is measured at distance b in front of the camera. From a height of 1000 the top
    // camera gets b = 1200, which for a view straight down lies 200 below height zero, so ground
    // somewhat under zero is still covered. The free camera uses its far plane.
    const float b = top ? 1.2f * top->position.y : view.zfar;
    // Half the height of the view at distance b, with fov in degrees: 90 degrees and b = 1000 give
    // a = 1000. The half width a2 follows from the screen's aspect, so 4 by 3 makes it about 1333.
    const float a = std::tan(view.fov * 0.5f * 3.14159265f / 180.0f) * b;
    int w = 4, h = 3, bits = 0;
    eng::gfx_get_params(&w, &h, &bits);
    const float a2 = h > 0 ? a * static_cast<float>(w) / static_cast<float>(h) : a;
    const mat_sq_t& to_world = *eng::gfx_camera_inverse();
    // grow only ever widens, so it has to start from the empty default bounds; keeping last
    // frame's slab would make it larger with every camera move.
    view_slab = map_bounds_t{};
    auto grow = [this](const vec_t& p) {
      // Besides x, y and z the slab has two diagonal axes: x = 100, z = 40 gives 70 and 30. They
      // must be computed exactly as in grow_over_slot, since edge bounds use the same five axes.
      const float axes[map_axis_count] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
      for (int k = 0; k < map_axis_count; ++k) {
        view_slab.min[k] = std::fmin(view_slab.min[k], axes[k]);
        view_slab.max[k] = std::fmax(view_slab.max[k], axes[k]);
      }
    };
    // The camera and the four far corners together span the whole view pyramid. The corners are at
    // -b because the camera looks along negative z in its own space.
    grow(camera_pos);
    for (const auto& [sx, sy] :
         {std::pair{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}})
      grow(mult_point_matrix(to_world, {sx * a2, sy * a, -b}));
    build_pins();
  } else {
    view_slab = map_bounds_t{};
    // Without this, flush_pins would go on showing the pins of the last frame that had an index.
    if (pins) pins->reset();
  }
  if (index.root()) draw_map(view_slab);
  if (stamp_hit) loop(stamp_quad, cell_raise, colour_white);
  for (int i = 0; i < 4; ++i)
    if (stamp_mark_shown[i]) loop(stamp_mark_quads[i], cell_raise, colour_stamp_mark);
  if (mode == edit_mode_new_item) {
    if (chain_state == 0) {
      draw_creation_preview();
    } else if (chain_state == 1) {
      // drag_index points into the aux nodes or the road nodes depending on the item type, so the
      // type must be settled before the index is checked or used.
      const bool aux = item_type == edit_item_aux;
      const bool valid = aux ? valid_aux_node(drag_index) : valid_node(drag_index);
      if (valid) {
        const vec_t start =
            aux ? map.aux_nodes[drag_index].position : map.nodes[drag_index].position;
        line(start + vec_t{0.0f, chain_raise, 0.0f}, cursor + vec_t{0.0f, chain_raise, 0.0f},
             colour_selected);
      }
    }
  }
  if (!top || top->zoom < props_zoom_limit) draw_props();
  draw_misc_items();
}

// The start marker comes before the server test and is drawn even when no segment server is
// loaded.
void edit_ctrl_e::draw_props() {
  if (startpos_marker.shader) eng::gfx_cache_data(&startpos_marker);
  if (!server || !server->loaded()) return;
  server->draw_props(night != 0);
  server->draw_free_items(map.free_items.data, map.free_items.count);
}

void edit_ctrl_e::draw_creation_preview() {
  map_edge_t* t = get_edge_template(nullptr);
  if (!t) return;
  // Only the node array's hidden record may be written at index -1 (it stands for the cursor),
  // and only when the array has records: without them there is no hidden record.
  if (!map.nodes.data) return;
  t->node[0] = -1;
  map.nodes.data[-1].position = cursor;
  // Roads and city roads stop here, after the hidden record has been moved to the cursor. The test
  // relies on the junction kinds being neighbours in the enumeration, from fork to prefab.
  if (t->kind < map_edge_fork || t->kind > map_edge_prefab) return;
  // The junction's model at the cursor: the template built as a preview (its nodes stand on the
  // hidden record) and drawn from the preview slot, which keeps it until its next build.
  if (server && server->loaded() && preview_segment.build(*this, *t, true))
    preview_segment.draw(nullptr,
                         slot_services_ ? slot_services_->segments().drawing_proc : nullptr);
  draw_preview_edge(*t);
}

// The hidden record is handled apart because it is not a map node and can't be the hovered one.
// Other indices that name no valid node are skipped.
void edit_ctrl_e::draw_preview_edge(const map_edge_t& edge) {
  for (int32_t n : edge.node) {
    if (n == -1 && map.nodes.data) {
      draw_node_marker(map.nodes.data[-1], false);
    } else if (valid_node(n)) {
      draw_node_marker(map.nodes[n], &map.nodes[n] == hover_record);
    }
  }
}

// Selection outranks the node's own state. Flag bit 0 picks the colour here just as it picks the
// pin_in image in build_pins.
void edit_ctrl_e::draw_node_marker(const map_node_t& node, bool selected) {
  const vec_t p = node.position + vec_t{0.0f, marker_raise, 0.0f};
  const uint32_t colour = selected            ? colour_selected
                          : (node.flags & 1u) ? colour_node_in
                                              : colour_node;
  line({p.x - marker_cross, p.y, p.z - marker_cross}, {p.x + marker_cross, p.y, p.z + marker_cross},
       colour);
  line({p.x - marker_cross, p.y, p.z + marker_cross}, {p.x + marker_cross, p.y, p.z - marker_cross},
       colour);
  line(p, p + node.direction * marker_length, colour);
}

void edit_ctrl_e::draw_misc_items() {
  const int32_t count = map.misc_items.count;
  for_each_listed(lists[ctrl_list_sky_swaps], count, [this](int32_t i) {
    for (int k = 0; k < 2; ++k)
      cross_mark(map.misc_items[i].point[k], sky_swap_arm, colour_sky_swap);
  });
  for_each_listed(lists[ctrl_list_cut_planes], count, [this](int32_t i) {
    line(map.misc_items[i].point[0], map.misc_items[i].point[1], colour_white);
  });
  for_each_listed(lists[ctrl_list_no_weather], count, [this](int32_t i) {
    const map_misc_item_t& item = map.misc_items[i];
    const vec_t& p = item.point[0];
    // For this item type model and look are not table indices but the half extents in x and z: 500
    // and 200 outline an area of 1000 by 400 around the point.
    const auto w = static_cast<float>(item.model), h = static_cast<float>(item.look);
    const vec_t c[4] = {{p.x - w, p.y, p.z - h},
                        {p.x + w, p.y, p.z - h},
                        {p.x + w, p.y, p.z + h},
                        {p.x - w, p.y, p.z + h}};
    loop(c, 0.0f, colour_no_weather);
  });
  for_each_listed(lists[ctrl_list_movers], count, [this](int32_t i) {
    const map_misc_item_t& item = map.misc_items[i];
    const int32_t points = listed_points(ctrl_list_movers, item);
    // Flag 0x20 marks a curved mover; without it the points are joined by straight lines and the
    // vectors are ignored.
    if (item.flags & 0x20u) {
      for (int32_t s = 0; s + 1 < points; ++s) {
        const vec_t& a = item.point[s];
        const vec_t& b = item.point[s + 1];
        line(a, a + item.vector[s] * marker_length, colour_white);
        // Both end vectors of a span are scaled by a third of its value: 300 gives a factor of
        // 100.
        const float third = static_cast<float>(item.value[s]) / 3.0f;
        vec_t previous = a;
        // Starts at 1 because previous already holds the curve's start; step 16 gives a parameter
        // of exactly 1, the span's end.
        for (int k = 1; k <= mover_curve_steps; ++k) {
          vec_t p{}, tangent{};
          smooth_curve(a, item.vector[s] * third, b, item.vector[s + 1] * third,
                       static_cast<float>(k) / mover_curve_steps, p, tangent);
          line(previous, p, colour_mover);
          previous = p;
        }
      }
      // The loop draws a vector only at the start of each span, so the last point needs its own
      // line. A mover with a single point has no spans and gets just this one.
      const int32_t last = points - 1;
      line(item.point[last], item.point[last] + item.vector[last] * marker_length, colour_white);
    } else {
      for (int32_t s = 0; s + 1 < points; ++s) line(item.point[s], item.point[s + 1], colour_mover);
    }
  });
  for_each_listed(lists[ctrl_list_stations], count, [this](int32_t i) {
    const map_misc_item_t& item = map.misc_items[i];
    if (const uint32_t colour = station_colour(item.type))
      cross_mark(item.point[0], station_arm, colour);
  });
}

void edit_ctrl_e::build_pins() {
  if (!pins) return;
  pins->reset();
  pin_count = 0;
  pins_dropped = 0;
  const mat_sq_t m = mult_matrix_matrix_no(*eng::gfx_camera_matrix(), *eng::gfx_view_matrix());
  pin_writer_t pin(*pins, m);
  // Node, item and sign pins belong to the top camera. The pin of the point being raised is added
  // after this block and so appears under the free camera too.
  if (top_camera_current()) {
    for (int32_t s = 0; s < visual_slot_count; ++s) {
      const int32_t e = visual_slots[s].item;
      if (e < 0 || !visual_slots[s].in_use || !valid_edge(e)) continue;
      for (int32_t n : map.edges[e].node) {
        if (!valid_node(n)) continue;
        const map_node_t& node = map.nodes[n];
        if (!eng::gfx_sphere_visible(&node.position, 0.0f)) continue;
        // A node joining two edges is met once from each. Only its forward edge writes the pin:
        // with back edge 7 and forward edge 9, edge 7 skips it and edge 9 adds it.
        if (node.back_edge != -1 && node.forward_edge != -1 && node.forward_edge != e) continue;
        const vec_t d = node.position - cursor;
        // The limit is a squared distance, so 0.1 means within about 0.32 units of the cursor. It
        // highlights a node under the cursor while a chain is being drawn.
        const bool near_cursor = chain_state == 1 && d.x * d.x + d.y * d.y + d.z * d.z < 0.1f;
        const char* image = (&node == hover_record || near_cursor) ? pin_selected
                            : (node.flags & 1u)                    ? pin_in
                                                                   : pin_all;
        pin.add(node.position, image);
      }
    }
    for (int32_t s = 0; s < aux_slot_count; ++s) {
      const int32_t e = aux_slots[s].item;
      if (e < 0 || !aux_slots[s].in_use || !valid_aux_edge(e)) continue;
      for (int32_t n : map.aux_edges[e].node) {
        if (!valid_aux_node(n)) continue;
        const map_aux_node_t& node = map.aux_nodes[n];
        if (!eng::gfx_sphere_visible(&node.position, 0.0f)) continue;
        pin.add(node.position, &node == hover_record ? pin_selected : pin_all);
      }
    }
    if (server) {
      for_each_listed(server->visible_items, map.free_items.count,
                      [&](int32_t i) { pin.add(map.free_items[i].position, pin_all); });
      for (seg_sign_instance_t* sign = server->first_sign(); sign; sign = sign->next)
        pin.add(sign->position, pin_sign);
    }
    // These kinds are highlighted by a pin at the cursor itself, whereas nodes and aux nodes are
    // recognised above by comparing their address with hover_record.
    if (hover_kind >= 3 && hover_kind <= 5 && hover_index != -1) pin.add(cursor, pin_selected);
    for (int list : {ctrl_list_sky_swaps, ctrl_list_cut_planes, ctrl_list_movers,
                     ctrl_list_stations, ctrl_list_no_weather})
      for_each_listed(lists[list], map.misc_items.count, [&](int32_t i) {
        const map_misc_item_t& item = map.misc_items[i];
        for (int32_t k = 0; k < listed_points(list, item); ++k) pin.add(item.point[k], pin_all);
      });
    if (server && server->headquarters.visible) pin.add(server->headquarters.position, pin_all);
  }
  if (raise_index != -1) {
    vec_t p{};
    bool found = true;
    // raise_kind tells which array raise_index belongs to. An index that no longer fits, or a kind
    // not listed here, leaves found false and no pin is written.
    if (raise_kind == 1 && valid_node(raise_index))
      p = map.nodes[raise_index].position;
    else if (raise_kind == 2 && valid_aux_node(raise_index))
      p = map.aux_nodes[raise_index].position;
    else if (raise_kind == 4 && raise_index < map.free_items.count)
      p = map.free_items[raise_index].position;
    else if (raise_kind == 5 && raise_index < map.misc_items.count && raise_point >= 0 &&
             raise_point < 4)
      p = map.misc_items[raise_index].point[raise_point];
    else
      found = false;
    // A point behind the camera has no positive w and would otherwise still project to some place
    // on the screen.
    if (found && edit_project(m, p).w > 0.0f && mult_point_matrix(m, p).z <= 1.0f)
      pin.add(p, pin_height);
  }
  pin_count = pin.written;
  pins_dropped = pin.dropped;
}

// The free camera counts as zoom 0, so its pins always pass the limit; the top camera shows them
// only below 0.5. With no current camera nothing is flushed.
void edit_ctrl_e::flush_pins() {
  edit_camera_hold_t camera(current_camera);
  if (!camera || !pins) return;
  editor_camera_top_e* top = camera.top();
  const float zoom = top ? top->zoom : 0.0f;
  if (zoom < pins_zoom_limit) zml_buffer_flush(pins, 0.0f, 0.0f);
}
