/*
 * Fills the combos and lists of the property dialogs from the segment server's tables and answers
 * what a dialog needs to know about its edge. A table is picked by a seg_list_t value; view_of
 * turns that into a count and a function for the text of one entry, and combo_fill and list_fill
 * walk the two. Entries carry their table index as value, so what a dialog reads back can go
 * straight into a map record. Without an owner or server the tables count as empty.
 */
#include "editor/dialogs/table_dialog.h"

#include <cstdio>
#include <cstring>

#include "editor/edit_ctrl.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

// Shader tables hold pointers that may be null, as may the name. Such an entry gets an empty text
// but still takes its place, so later indices do not shift.
const char* item_name(c_item_t* const* items, int32_t i) {
  return items && items[i] && items[i]->name ? items[i]->name : "";
}

// The count of a table and the text of its entry i.
struct table_view_t {
  // The default, a count of 0 with a null function, is an empty table: a loop over it does not
  // reach the call.
  int32_t count = 0;
  const char* (*name)(const seg_server_t&, int32_t) = nullptr;
};

// The functions capture nothing, which is what lets them become plain pointers, and they must
// return exactly const char*. They do not check the index; callers stay below the count. A new
// seg_list_t value needs a case here or its list comes out empty.
table_view_t view_of(const seg_server_t& s, seg_list_t list) {
  using L = seg_list_t;
  using S = const seg_server_t&;
  switch (list) {
    case L::road_models:
      return {s.road_count, [](S t, int32_t i) -> const char* { return t.roads[i].path; }};
    case L::city_road_models:
      return {s.city_road_count,
              [](S t, int32_t i) -> const char* { return t.city_roads[i].path; }};
    case L::road_shaders:
      return {s.road_shader_count, [](S t, int32_t i) { return item_name(t.road_shaders, i); }};
    case L::sidewalk_shaders:
      return {s.sidewalk_shader_count,
              [](S t, int32_t i) { return item_name(t.sidewalk_shaders, i); }};
    case L::terrain_shaders:
      return {s.terrain_shader_count,
              [](S t, int32_t i) { return item_name(t.terrain_shaders, i); }};
    case L::railing_models:
      return {s.railing_count, [](S t, int32_t i) -> const char* { return t.railings[i].path; }};
    case L::railing_shaders:
      return {s.railing_shader_count,
              [](S t, int32_t i) { return item_name(t.railing_shaders, i); }};
    case L::profiles:
      return {s.profile_count, [](S t, int32_t i) -> const char* { return t.profiles[i].name; }};
    case L::vegetation:
      return {s.veg_look_count, [](S t, int32_t i) -> const char* { return t.veg_looks[i].name; }};
    case L::forks:
      return {s.fork_count, [](S t, int32_t i) -> const char* { return t.forks[i].path; }};
    case L::crosses:
      return {s.cross_count, [](S t, int32_t i) -> const char* { return t.crosses[i].path; }};
    case L::prefabs:
      return {s.prefab_count, [](S t, int32_t i) -> const char* { return t.prefabs[i].path; }};
    case L::prefab_looks:
      return {s.prefab_look_count,
              [](S t, int32_t i) -> const char* { return t.prefab_looks[i].name; }};
    case L::traffic_lights:
      return {s.traffic_light_count,
              [](S t, int32_t i) -> const char* { return t.traffic_lights[i].name; }};
    case L::traders:
      return {s.trader_count, [](S t, int32_t i) -> const char* { return t.traders[i].file; }};
    case L::city_looks:
      return {s.city_look_count,
              [](S t, int32_t i) -> const char* { return t.city_looks[i].name; }};
    case L::city_lamps:
      // Lamps are listed without names, so the entries look alike and differ only in their value.
      return {s.city_lamp_count, [](S, int32_t) -> const char* { return "lamp"; }};
    case L::aux_models:
      return {s.aux_model_count,
              [](S t, int32_t i) -> const char* { return t.aux_models[i].path; }};
    case L::aux_shaders:
      return {s.aux_shader_count, [](S t, int32_t i) { return item_name(t.aux_shaders, i); }};
    case L::sign_models:
      return {s.sign_count, [](S t, int32_t i) -> const char* { return t.signs[i].name; }};
    case L::sign_texts:
      return {s.sign_text_count,
              [](S t, int32_t i) -> const char* { return t.sign_texts[i].text; }};
    case L::road_names:
      return {s.road_prop_count,
              [](S t, int32_t i) -> const char* { return t.road_props[i].name; }};
    case L::free_item_models:
      return {s.free_item_model_count,
              [](S t, int32_t i) -> const char* { return t.free_item_models[i].name; }};
    case L::free_item_looks:
      return {s.free_item_look_count,
              [](S t, int32_t i) -> const char* { return t.free_item_looks[i].name; }};
    case L::stamp_templates:
      return {s.brush_count, [](S t, int32_t i) -> const char* { return t.brushes[i].name; }};
    case L::skies:
      return {s.sky_shader_count, [](S t, int32_t i) { return item_name(t.sky_shaders, i); }};
  }
  return {};
}

}  // namespace

const seg_server_t* table_dialog_t::server() const { return owner ? owner->server : nullptr; }

void table_dialog_t::combo_fill(int id, seg_list_t list, const char* none_text) {
  combo_reset(id);
  if (const seg_server_t* s = server()) {
    const table_view_t view = view_of(*s, list);
    for (int32_t i = 0; i < view.count; ++i) {
      char text[80];
      // Copies at most 79 characters, so a long path is cut. The "%s" keeps a percent sign in a
      // name from being read as a format.
      std::snprintf(text, sizeof text, "%s", view.name(*s, i));
      combo_add(id, text, i);
    }
  }
  // Added even without a server, so the field can still be set to -1. Only a null pointer leaves
  // the entry out; an empty text adds a blank one.
  if (none_text) combo_add(id, none_text, -1);
}

void table_dialog_t::list_fill(int id, seg_list_t list) {
  list_reset(id);
  const seg_server_t* s = server();
  // The list has been emptied by now, so without a server it does not keep old entries.
  if (!s) return;
  const table_view_t view = view_of(*s, list);
  for (int32_t i = 0; i < view.count; ++i) {
    char text[80];
    std::snprintf(text, sizeof text, "%s", view.name(*s, i));
    list_add(id, text, i);
  }
}

int32_t table_dialog_t::edge_number() const {
  return owner && edge ? owner->edge_index(*edge) : -1;
}

// Takes the name from the edge's first node alone. The answer is -1 without a valid node or name.
// An index past the table, or one that cannot be looked up without a server, is returned as it is
// with an empty text, so the caller can still show the number.
int32_t table_dialog_t::road_name_of_edge(char (&text)[8]) const {
  text[0] = '\0';
  if (!owner || !edge || !owner->valid_node(edge->node[0])) return -1;
  const int32_t name = owner->map.nodes[edge->node[0]].road_name;
  const seg_server_t* s = server();
  if (name < 0 || !s || name >= s->road_prop_count) return name < 0 ? -1 : name;
  // `text` is a reference to an array, so sizeof gives 8 and not the size of a pointer. Names are
  // cut to seven characters.
  std::snprintf(text, sizeof text, "%s", s->road_props[name].name);
  return name;
}
