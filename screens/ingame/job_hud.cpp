// The job windows and the suggested route.
#include "screens/ingame/job_hud.h"

#include <cstdio>

#include "economy/economy.h"
#include "economy/economy_ctrl.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/shell.h"
#include "road/road.h"
#include "road/segserver/seg_server.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"ui_hud_job_t"};

constexpr int view_cargo = 100;
constexpr int view_source = 110;
constexpr int view_destination = 120;
constexpr int view_payment = 130;
constexpr int view_overweight = 150;
constexpr int view_frame = 160;
constexpr int view_picture = 200;
constexpr int cargo_name_size = 129;  // 128 characters
// Longer road names are cut to this many characters, so "Longest Highway" shows as "Longest High".
constexpr int road_name_length = 12;

// The session's economy and game controller, or null.
template <typename T>
T* session_entity(c_item_t* game_bridge_t::*slot) {
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->*slot : nullptr;
  // Null also when the object is not a T, so callers need a single check for no session, no entity
  // and the wrong class.
  return item && item->object ? dynamic_cast<T*>(static_cast<entity_t*>(item->object)) : nullptr;
}

bool valid_job(const economy_ctrl_e& economy, int32_t job) {
  // The upper bound is inclusive because the special offer sits at index count: with 5 jobs, 5 is
  // valid and 6 is not.
  return economy.jobs.data && job >= 0 && job <= economy.jobs.count;
}

void write_city(c_item_t* window, int id, const economy_ctrl_e& economy, int32_t city) {
  // An unknown city writes an empty text, so the name from the job shown before does not stay in
  // the view.
  set_view_property(window, id, "value",
                    economy.cities.valid(city) ? economy.cities[city].name : "");
}

}  // namespace

// Appends to a string that must already be terminated, putting ", " before all names but the
// first. Nothing is added unless there is room for one more character; otherwise the name is cut
// to fit: with size 8, "Foo" and "Bar" give "Foo, Ba".
void append_route_name(char* out, int size, const char* name) {
  const size_t used = std::strlen(out);
  if (used + 1 >= static_cast<size_t>(size)) return;
  std::snprintf(out + used, static_cast<size_t>(size) - used, "%s%s", used ? ", " : "", name);
}

// Looks other than these four pass through unchanged, and applying the result again changes
// nothing (3 becomes 7 for the special offer, and 7 stays 7), so the same window can be refilled
// for one job after another.
int job_frame_look(int look, bool special_offer) {
  if (special_offer) return look == 3 ? 7 : (look == 4 ? 8 : look);
  return look == 7 ? 3 : (look == 8 ? 4 : look);
}

const char* ui_hud_job_t::get_class_name() { return "ui.handler.hud.job"; }
const char* ui_hud_job3d_t::get_class_name() { return "ui.handler.hud.job3d"; }

void ui_hud_job_t::on_wshow() { menu_handler_t::on_wshow(); }

void ui_hud_job_t::set_job(int32_t job) {
  auto* economy = session_entity<economy_ctrl_e>(&game_bridge_t::economy);
  if (!economy || !valid_job(*economy, job)) {
    logger.warning("no job %d to show", job);
    return;
  }
  const job_t& record = economy->jobs[job];
  // Zeroed so that an unknown cargo clears the view.
  char cargo[cargo_name_size] = {};
  if (economy->cargos.valid(record.cargo))
    economy->get_cargo_string(economy->cargos[record.cargo].def_name, "name", cargo, sizeof cargo);
  set_view_property(window, view_cargo, "value", cargo);
  write_city(window, view_source, *economy, economy->get_job_source_city(job));
  write_city(window, view_destination, *economy, economy->get_job_destination_city(job));
  char money[64];
  format_money(economy->compute_job_payment(job), money, sizeof money, 0xFFFFFFFFu);
  set_view_property(window, view_payment, "value", money);
  show_window_view(window, view_overweight, (record.flags & 1u) != 0);
  with_window_view(window, view_frame, [&](ui_view_t& view) {
    // The look reads back as its name; its number is the widget's.
    int look = -1;
    if (auto* frame = dynamic_cast<ui_common_frame_t*>(&view)) look = frame->look;
    if (auto* text = dynamic_cast<ui_common_text_t*>(&view)) look = text->look;
    const int changed = job_frame_look(look, job == economy->jobs.count);
    if (look < 0 || changed == look) return;
    char text[32];
    std::snprintf(text, sizeof text, "%d", changed);
    evalue_set(&view, "look", text);
  });
}

void ui_hud_job_t::show_job(int32_t job, char* out, int32_t size) {
  set_job(job);
  auto* economy = session_entity<economy_ctrl_e>(&game_bridge_t::economy);
  // set_job reports no failure to its caller, so the same checks are made again here. On this
  // return, and when a trader or a dock is unknown, out is not written; the caller must have given
  // it a value beforehand.
  if (!economy || !valid_job(*economy, job)) return;
  const job_t& record = economy->jobs[job];
  const bool traders_known =
      economy->traders.valid(record.source) && economy->traders.valid(record.destination);
  if (traders_known) {
    const int32_t from = economy->traders[record.source].dock;
    const int32_t to = economy->traders[record.destination].dock;
    auto* game = session_entity<game_ctrl_e>(&game_bridge_t::base_ctrl);
    if (from != -1 && to != -1 && out && size > 0) {
      route_t route;
      // The route is requested with the lower dock first whichever way the job runs: 3 to 7 and 7
      // to 3 both ask for (3, 7). The direction only enters below, as the backwards argument of
      // join_route_names.
      if (from != to) economy->get_route(from < to ? from : to, from < to ? to : from, route);
      const road_map_t* map = game ? &game->map : nullptr;
      const seg_server_t* server = game ? game->server : nullptr;
      // Only the two road kinds give a name, taken from the edge's first node; -1 makes
      // join_route_names skip the edge. Without a map all edges are skipped and the route text
      // ends after its dash.
      auto name_of = [map](uint16_t edge) -> int32_t {
        if (!map || edge >= map->edges.count) return -1;
        const map_edge_t& e = map->edges[edge];
        if (e.kind != map_edge_city_road && e.kind != map_edge_road) return -1;
        const int32_t node = e.node[0];
        return node >= 0 && node < map->nodes.count ? map->nodes[node].road_name : -1;
      };
      char entry[road_name_length + 1];
      // The returned text lives in entry and is overwritten by the next call; join_route_names
      // copies it before it asks again.
      auto text_of = [server, &entry](int32_t name) -> const char* {
        if (!server || name < 0 || name >= server->road_prop_count || !server->road_props)
          return nullptr;
        const char* text = server->road_props[name].name;
        // The length is bounded by the name array, so a name that fills it without a terminator is
        // not read past its end.
        std::snprintf(entry, sizeof entry, "%.*s",
                      static_cast<int>(strnlen(text, sizeof server->road_props[name].name)), text);
        return entry;
      };
      char names[job_route_names_size];
      join_route_names(route.edges, route.count, from < to, name_of, text_of, names, sizeof names);
      std::snprintf(out, static_cast<size_t>(size), "@@ui_suggested_route@@ - %s", names);
    }
    // The picture does not depend on the docks, so it is set even when no route could be made.
    char picture[160];
    std::snprintf(picture, sizeof picture, "<img width=100 height=50 src=%s>",
                  economy->traders[record.destination].ico_shd);
    set_view_property(window, view_picture, "text", picture);
  }
}
