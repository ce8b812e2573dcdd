// Sign boards: a sign instance of the segment server for a map sign record, with its boards filled
// from the record and from the road beyond the next junction. Each board is a window whose child
// views show the compass direction (100), the road name shield (110) and two lines of text (120,
// 130), written through their "value" property.
#include <cstdio>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_server.h"
#include "road/window_views.h"

namespace {
constexpr eng::log_t logger{"road render"};

constexpr int board_direction_view = 100;
constexpr int board_road_view = 110;
constexpr int board_first_text_view = 120;
constexpr int board_second_text_view = 130;

// Indexed by a record's compass value: 1 to 4 pick north, east, south and west, and 0 is a single
// space, which blanks the view.
const char* const direction_texts[5] = {" ", "@@gb_north@@", "@@gb_east@@", "@@gb_south@@",
                                        "@@gb_west@@"};
// Node slots of a junction seen from the slot a road enters it by: straight ahead, and the slot
// taken when that one is empty.
constexpr int straight_slot[4] = {2, 3, 1, 0};
// Read as a pair with straight_slot: a road entering at slot 0 tries slot 2, then slot 1; one
// entering at slot 2 tries slot 1, then slot 3.
constexpr int fallback_slot[4] = {1, 0, 3, 2};

constexpr uint32_t name_dark = 0xFF000000u;
constexpr uint32_t name_light = 0xFFFFFFFFu;

// A null board is skipped silently, since a sign may have fewer boards than seg_sign_boards; a
// missing view only logs, so the other views still get their text.
void set_view_text(c_item_t* board, int view, const char* text) {
  if (board && !set_window_view_text(board, view, text))
    logger.warning("Sign board has no view %d", view);
}

}  // namespace

// Answers null when the server is not loaded, the sign index is out of range or the server gives
// no instance. sign_placed runs last, when pose, boards and record index are all set.
seg_sign_instance_t* base_ctrl_e::place_sign(const vec_t& position, const quat_t& rotation,
                                             int32_t edge, int32_t sign, int32_t road_name) {
  if (!server || !server->loaded()) {
    logger.error("No segment server to place sign %d", sign);
    return nullptr;
  }
  if (sign < 0 || sign >= map.signs.count) {
    logger.error("Sign %d of %d cannot be placed", sign, map.signs.count);
    return nullptr;
  }
  const map_sign_t& record = map.signs[sign];
  // The record's model names the sign template: its model, shaders and boards.
  seg_sign_instance_t* instance = server->add_sign_instance(record.model);
  if (!instance) return nullptr;
  instance->position = position;
  instance->rotation = rotation;
  // The side flag picks the direction of the search: clear follows node[1] and the forward links,
  // set follows node[0] and the back links.
  const bool forward = !(record.boards & map_sign_left_side);
  set_board_road_names(instance->boards, instance->road_kinds, road_name,
                       road_name_ahead(edge, forward), -1);
  // Arrow values are stored one higher than used, so a stored 0 becomes -1.
  for (int b = 0; b < seg_sign_boards; ++b)
    instance->arrows[b] = static_cast<int32_t>(map_sign_arrow(record.boards, b)) - 1;
  set_board_directions(instance->boards, map_sign_compass(record.boards, 0),
                       map_sign_compass(record.boards, 1), map_sign_compass(record.boards, 2));
  set_board_texts(instance->boards, board_first_text_view, record.first_text[0],
                  record.first_text[1], record.first_text[2]);
  set_board_texts(instance->boards, board_second_text_view, record.second_text[0],
                  record.second_text[1], record.second_text[2]);
  instance->record = sign;
  sign_placed(*instance);
  return instance;
}

// Walks from edge to edge until a junction, crosses it and answers the road name of the node on
// the far side. An open end gives -1 quietly, a broken link gives -1 with a log line. The name
// itself is not range-checked here; set_board_road_names does that.
int32_t base_ctrl_e::road_name_ahead(int32_t edge, bool forward) const {
  const int32_t end = forward ? 1 : 0;
  if (edge < 0 || edge >= map.edges.count) {
    logger.error("Road ahead of edge %d of %d: no such edge", edge, map.edges.count);
    return -1;
  }
  int32_t node = map.edges[edge].node[end];
  int32_t junction = -1;
  // A consistent map reaches a junction or an open end within as many edges as it has; a ring of
  // roads without a junction would not.
  for (int32_t steps = 0; junction < 0; ++steps) {
    if (node == -1) return -1;
    if (node < 0 || node >= map.nodes.count) {
      logger.error("Road ahead of edge %d: node %d of %d", edge, node, map.nodes.count);
      return -1;
    }
    const map_node_t& n = map.nodes[node];
    const int32_t next = forward ? n.forward_edge : n.back_edge;
    if (next == -1) return -1;
    if (next < 0 || next >= map.edges.count) {
      logger.error("Road ahead of edge %d: node %d links edge %d of %d", edge, node, next,
                   map.edges.count);
      return -1;
    }
    // Relies on the order of the edge kinds: every kind numbered above map_edge_road ends the walk
    // as a junction.
    if ((forward ? n.forward_kind : n.back_kind) > map_edge_road) {
      junction = next;
      break;
    }
    // With 3 edges in the map, steps 0 to 2 each pass one edge and step 3 gives up. The test
    // follows the junction test, so a junction found at that last step still counts.
    if (steps >= map.edges.count) {
      logger.error("Road ahead of edge %d meets no junction within %d edges", edge, steps);
      return -1;
    }
    node = map.edges[next].node[end];
  }
  // The loop breaks before advancing `node`, so it is still the node the junction is entered by,
  // and its place in the junction's list gives the slot.
  const map_edge_t& j = map.edges[junction];
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; ++i)
    if (j.node[i] == node) slot = i;
  if (slot < 0) {
    logger.error("Road ahead of edge %d: junction %d does not list node %d", edge, junction, node);
    return -1;
  }
  int32_t beyond = j.node[straight_slot[slot]];
  if (beyond == -1) beyond = j.node[fallback_slot[slot]];
  if (beyond == -1) return -1;
  if (beyond < 0 || beyond >= map.nodes.count) {
    logger.error("Road ahead of edge %d: junction %d lists node %d of %d", edge, junction, beyond,
                 map.nodes.count);
    return -1;
  }
  return map.nodes[beyond].road_name;
}

// Writes the shield text as a hexadecimal colour, a bar and the name, and sets the kind: 0 for
// names starting with 'I', 1 for other shown names, -1 for none.
void base_ctrl_e::set_board_road_names(c_item_t* const* boards, int32_t* kinds, int32_t name0,
                                       int32_t name1, int32_t name2) const {
  const int32_t names[seg_sign_boards] = {name0, name1, name2};
  const int32_t known = server && server->road_props ? server->road_prop_count : 0;
  // Reset in a loop of its own because the next one skips missing boards, whose kinds must not
  // keep old values.
  for (int b = 0; b < seg_sign_boards; ++b) kinds[b] = -1;
  for (int b = 0; b < seg_sign_boards; ++b) {
    if (!boards[b]) continue;
    int32_t a = names[b];
    const char* name = "  ";
    if (a != -1 && (a < 0 || a >= known)) {
      logger.error("Sign board names road name %d of %d", a, known);
      a = -1;
    }
    if (a != -1) name = server->road_props[a].name;
    // The colour and bar take 9 characters, so snprintf cuts a name after 54.
    char text[64];
    // Testing name[0] first keeps name[1] from being read past an empty name. A second letter 'c'
    // blanks the shield and leaves the kind at -1, even when the first letter is 'I'.
    if (name[0] && name[1] == 'c') {
      std::snprintf(text, sizeof text, "%x|  ", name_dark);
    } else if (name[0] == 'I') {
      // The leading 'I' selects the light colour and is dropped from the text: "I95" becomes
      // "ffffffff|95".
      kinds[b] = 0;
      std::snprintf(text, sizeof text, "%x|%s", name_light, name + 1);
    } else {
      // The blank placeholder also comes through here, so only a real name gets kind 1.
      if (a != -1) kinds[b] = 1;
      std::snprintf(text, sizeof text, "%x|%s", name_dark, name);
    }
    set_view_text(boards[b], board_road_view, text);
  }
}

// The values are unsigned, so one comparison bounds them; anything above 4 shows the blank entry.
void base_ctrl_e::set_board_directions(c_item_t* const* boards, uint32_t d0, uint32_t d1,
                                       uint32_t d2) const {
  const uint32_t values[seg_sign_boards] = {d0, d1, d2};
  for (int b = 0; b < seg_sign_boards; ++b)
    if (boards[b])
      set_view_text(boards[b], board_direction_view,
                    direction_texts[values[b] <= 4 ? values[b] : 0]);
}

void base_ctrl_e::set_board_texts(c_item_t* const* boards, int view, int32_t t0, int32_t t1,
                                  int32_t t2) const {
  const int32_t texts[seg_sign_boards] = {t0, t1, t2};
  // Without a text table the count is 0, so every index but -1 is logged and shown as a space.
  const int32_t known = server && server->sign_texts ? server->sign_text_count : 0;
  for (int b = 0; b < seg_sign_boards; ++b) {
    if (!boards[b]) continue;
    const int32_t t = texts[b];
    const char* text = " ";
    if (t != -1 && (t < 0 || t >= known))
      logger.error("Sign board names sign text %d of %d", t, known);
    else if (t != -1)
      text = server->sign_texts[t].text;
    set_view_text(boards[b], view, text);
  }
}
