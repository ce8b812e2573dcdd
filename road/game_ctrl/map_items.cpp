// Items that the map file does not store but the junction templates imply: service points of forks
// and prefabs, no-weather areas of free items and junctions, and the road hazards of prefab edges
// (variants of a prefab shown one at a time). Positions in centimetres.
#include "road/game_ctrl/map_items.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/misc.h"
#include "road/map_file.h"
#include "road/segserver/seg_files.h"
#include "road/segserver/seg_server.h"

namespace {
// Fills the road map with records derived from junction templates and keeps the list of hazards
// with their current variants. Template lookups here go through edge_def, which first writes the
// current variant into the edge, so points and areas follow the variant in place at that moment.
// reroll_hazards only changes the chosen number; the edge itself changes at the next edge_def
// call. Dealer numbering needs the service points made and the dealer count set beforehand.
constexpr eng::log_t logger{"game.ctrl"};

constexpr float service_margin = 300.0f;
constexpr float dealer_margin = 1000.0f;

// The five axes are x, y, z and the two halved diagonals in the x-z plane. For the point (1000, 0,
// 400) and margin 300, x spans 700 to 1300, the sum axis 400 to 1000 and the difference axis 0 to
// 600.
void bounds_of_point(map_bounds_t& b, const vec_t& p, float margin) {
  const float axes[map_axis_count] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
  for (int a = 0; a < map_axis_count; ++a) {
    b.min[a] = axes[a] - margin;
    b.max[a] = axes[a] + margin;
  }
}

// Only widens, so the bounds must already hold meaningful values. The axes have to keep the order
// used in bounds_of_point.
void bounds_grow(map_bounds_t& b, const vec_t& p) {
  const float axes[map_axis_count] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
  for (int a = 0; a < map_axis_count; ++a) {
    if (axes[a] < b.min[a]) b.min[a] = axes[a];
    if (axes[a] > b.max[a]) b.max[a] = axes[a];
  }
}

// Misc type of a service slot kind; second tells whether the slot has a second point.
int32_t service_misc_type(int32_t kind, bool& second) {
  // This relies on the numbering of the kinds: those above seg_service_dealer carry two points.
  second = kind > seg_service_dealer;
  switch (kind) {
    case 1:
    case 5:
      return map_misc_gas_station;
    case 2:
    case 6:
      return map_misc_service;
    case 3:
      return map_misc_truck_stop;
    case 4:
      return map_misc_station;
    case 7:
      return map_misc_scales;
    default:
      return map_misc_none;
  }
}

// Fills the unused places of a row, so the first one found ends the list of variants.
constexpr int32_t hazard_none = -1;

}  // namespace

// Appends new records on each call and does not look for existing ones, so a second call on the
// same map would double the points.
void map_items_ctrl_t::create_service_points() {
  road_map_t& map = services_->road_map();
  for (int32_t e = 0; e < map.edges.count; ++e) {
    const int32_t kind = map.edges[e].kind;
    if (kind != map_edge_fork && kind != map_edge_prefab) continue;
    const seg_prefab_def_t* def = edge_def(map.edges[e], nullptr);
    if (!def) continue;
    for (const seg_service_slot_t& slot : def->services) {
      if (slot.kind == 0) continue;
      bool second = false;
      const int32_t type = service_misc_type(slot.kind, second);
      const vec_t points[2] = {services_->place_point(e, *def, slot.first),
                               services_->place_point(e, *def, slot.second)};
      for (int k = 0; k < (second ? 2 : 1); ++k) {
        const int32_t i = services_->make_misc_item();
        if (i < 0) {
          logger.error("no memory for the service points of edge %d", e);
          return;
        }
        // The record is looked up by index after it is made, so nothing here depends on the array
        // staying in place while it grows.
        map_misc_item_t& item = map.misc_items[i];
        item.type = type;
        item.point[0] = points[k];
        // Remembers the owning edge, so that reroll_misc_values can copy the dealer number to it.
        if (type == map_misc_station) item.value[1] = e;
        bounds_of_point(item.bounds, points[k],
                        type == map_misc_station ? dealer_margin : service_margin);
      }
    }
  }
}

void map_items_ctrl_t::choose_first_dealer() {
  // Without dealers there is nothing to number: the first number stays 0.
  next_dealer_ = dealer_count_ > 0
                     ? static_cast<int32_t>(std::lround(services_->random_unit() *
                                                        static_cast<float>(dealer_count_ - 1)))
                     : 0;
}

void map_items_ctrl_t::reroll_misc_values() {
  // Leaves before the modulo below could divide by zero; fuel prices keep their values in that
  // case too.
  if (dealer_count_ <= 0) return;
  // Only a damaged save gives a first number that is no dealer's; the numbering starts over.
  if (next_dealer_ < 0 || next_dealer_ >= dealer_count_) {
    logger.warning("first dealer number %d is not one of the %d dealers; 0 is used", next_dealer_,
                   dealer_count_);
    next_dealer_ = 0;
  }
  road_map_t& map = services_->road_map();
  // Counts in a local copy, in the order of the misc items, and wraps at the dealer count: with 3
  // dealers and first number 2 the points get 2, 0, 1, 2.
  int32_t n = next_dealer_;
  for (map_misc_item_t& item : map.misc_items) {
    if (item.type == map_misc_gas_station || item.type == map_misc_truck_stop) {
      // The cast drops the fraction: a draw of 0 gives 125 and 0.5 gives 185.
      item.value[0] = static_cast<int32_t>(125.0f + 120.0f * services_->random_unit());
    } else if (item.type == map_misc_station) {
      item.value[0] = n;
      if (item.value[1] >= 0 && item.value[1] < map.edges.count)
        map.edges[item.value[1]].fields[7] = n;
      n = (n + 1) % dealer_count_;
    }
  }
}

// Works in two passes: the rows of the definition file first, then each prefab edge against the
// first number of each row. The map's edges must be loaded by then, and signs are made for all
// variants up front.
void map_items_ctrl_t::load_road_hazards() {
  std::vector<std::array<int32_t, road_hazard_variants>> rows;
  {
    seg_def_file_t file((std::string(seg_defs_dir) + "prefabs.def").c_str(), "prefabs");
    const def_obj_t* obj = file.obj();
    const char* count_text = obj ? obj->get_dvalue("road_hazard_count") : nullptr;
    // A missing file or count gives -1, so the loop does not run and obj is never null inside it.
    const int32_t count = count_text ? v_atoi(count_text) : -1;
    for (int32_t r = 0; r < count; ++r) {
      std::array<int32_t, road_hazard_variants> row;
      row.fill(hazard_none);
      const std::string key = "hazard" + std::to_string(r);
      // Empty pieces (a missing key, ";;", a trailing ';') hold no integer.
      const std::string text = obj->get_value(key.c_str());
      int k = 0;
      // For "12;;40;" the pieces end at 2, 3 and 6: 12 and 40 are stored, the empty piece is
      // passed over, and at becomes 7, the text's size, which ends the loop.
      for (size_t at = 0; at < text.size() && k < road_hazard_variants;) {
        // Without a further ';' find answers npos, which min turns into the end of the text.
        const size_t end = std::min(text.find(';', at), text.size());
        if (end > at) row[k++] = v_atoi(text.substr(at, end - at).c_str());
        at = end + 1;
      }
      // A row without numbers would start with -1 and could match an edge whose model is -1.
      if (k > 0) rows.push_back(row);
    }
  }
  // Cleared before the server check, so that no hazards of an earlier load remain when there is no
  // server.
  hazards_.clear();
  const seg_server_t* server = services_->segment_server();
  if (!server) return;
  road_map_t& map = services_->road_map();
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (map.edges[e].kind != map_edge_prefab) continue;
    const int32_t model = map.edges[e].model;
    for (const auto& row : rows) {
      if (row[0] != model) continue;
      road_hazard_t hazard;
      hazard.edge = e;
      for (int k = 0; k < road_hazard_variants && row[k] != hazard_none; ++k) {
        const int32_t v = row[k];
        hazard.models[k] = v;
        // Stays -1 when the variant has no signs or the first one cannot be made; edge_def checks
        // for that.
        hazard.first_signs[k] = -1;
        if (v >= 0 && v < server->prefab_count) {
          const seg_prefab_def_t& def = server->prefabs[v];
          for (int32_t s = 0; s < def.sign_count; ++s) {
            const int32_t sign = services_->make_sign();
            if (sign < 0) {
              logger.error("no memory for the signs of road hazard variant %d", v);
              break;
            }
            map_sign_t& made = map.signs[sign];
            made = map_sign_t{};
            made.model = def.signs[s].model_id;
            made.edge = e;
            if (hazard.first_signs[k] < 0) hazard.first_signs[k] = sign;
          }
        } else {
          logger.warning("road hazard variant %d names no prefab of %d", v, server->prefab_count);
        }
        ++hazard.variant_count;
      }
      hazards_.push_back(hazard);
    }
  }
}

// Not a pure lookup: for a hazard edge it rewrites the model and first sign in the map, even
// though the parameter is const. A copy of an edge is outside the array and gets the template of
// its own model.
const seg_prefab_def_t* map_items_ctrl_t::edge_def(const map_edge_t& edge, uint8_t* variant_flag) {
  if (variant_flag) *variant_flag = 0;
  road_map_t& map = services_->road_map();
  // Only an edge of the map's own array can carry a hazard.
  const map_edge_t* first = map.edges.begin();
  // std::less orders unrelated pointers too, where the plain operator gives no dependable answer.
  const bool own_edge = first && !std::less<const map_edge_t*>()(&edge, first) &&
                        std::less<const map_edge_t*>()(&edge, map.edges.end());
  const int32_t e = own_edge ? static_cast<int32_t>(&edge - first) : -1;
  if (edge.kind == map_edge_prefab && e >= 0) {
    // The first record of an edge decides; later ones for the same edge are not looked at.
    for (const road_hazard_t& hazard : hazards_) {
      if (hazard.edge != e) continue;
      if (hazard.current >= 0 && hazard.current < hazard.variant_count) {
        // This is the same record as the parameter, so template_def below already sees the new
        // model.
        map_edge_t& own = map.edges[e];
        own.model = hazard.models[hazard.current];
        // The first signs of all variants are detached before the current one is attached again;
        // the other way round the loop would detach it as well.
        for (int k = 0; k < hazard.variant_count; ++k) {
          const int32_t s = hazard.first_signs[k];
          if (s >= 0 && s < map.signs.count) map.signs[s].edge = -1;
        }
        own.first_sign = hazard.first_signs[hazard.current];
        if (own.first_sign >= 0 && own.first_sign < map.signs.count)
          map.signs[own.first_sign].edge = e;
        if (variant_flag) *variant_flag = hazard.current != 0;
      }
      break;
    }
  }
  return services_->template_def(edge);
}

void map_items_ctrl_t::reroll_hazards(float dt) {
  hazard_timer_ += dt;
  if (hazard_timer_ < road_hazard_period) return;
  // Subtracting keeps the overshoot: 600.5 leaves 0.5 for the next period. One call draws at most
  // once, however large dt is.
  hazard_timer_ -= road_hazard_period;
  const road_map_t& map = services_->road_map();
  for (road_hazard_t& hazard : hazards_) {
    if (hazard.edge < 0 || hazard.edge >= map.edges.count || hazard.variant_count < 1) continue;
    // A built segment may be on screen: it keeps its variant.
    if (services_->edge_built(hazard.edge)) continue;
    // With 3 variants a draw of 0.8 gives 1.6, hence variant 2; the same variant may come up
    // again.
    hazard.current = static_cast<int32_t>(
        std::lround(services_->random_unit() * static_cast<float>(hazard.variant_count - 1)));
  }
}

void map_items_ctrl_t::create_noweather_areas() {
  road_map_t& map = services_->road_map();
  const auto add_area = [this, &map](const vec_t& a, const vec_t& b) {
    const int32_t i = services_->make_misc_item();
    if (i < 0) {
      logger.error("no memory for a no-weather area");
      return;
    }
    map_misc_item_t& item = map.misc_items[i];
    item.type = map_misc_no_weather;
    item.point[1] = a;
    item.point[2] = b;
    // Uses both corners as given, and widens whatever bounds the new record came with.
    bounds_grow(item.bounds, a);
    bounds_grow(item.bounds, b);
    item.point[3] = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    // Rotation can swap which corner is the lower one, so each axis is sorted by itself: (500, 0,
    // -200) and (100, 300, 400) become (100, 0, -200) and (500, 300, 400). The midpoint is the
    // same either way.
    vec_t& lo = item.point[1];
    vec_t& hi = item.point[2];
    if (hi.x < lo.x) std::swap(lo.x, hi.x);
    if (hi.y < lo.y) std::swap(lo.y, hi.y);
    if (hi.z < lo.z) std::swap(lo.z, hi.z);
  };
  if (const seg_server_t* server = services_->segment_server()) {
    for (int32_t f = 0; f < map.free_items.count; ++f) {
      const map_free_item_t item = map.free_items[f];
      if (item.model < 0 || item.model >= server->free_item_model_count) continue;
      const seg_free_item_model_t& model = server->free_item_models[item.model];
      // Corners no more than 1 cm apart count as no area.
      if (vec_dist_sq(model.noweather[0], model.noweather[1]) <= 1.0f) continue;
      // Rotates about the item's own origin first, then moves to its place; the other order would
      // swing the position round as well.
      add_area(point_rotate(model.noweather[0], item.rotation) + item.position,
               point_rotate(model.noweather[1], item.rotation) + item.position);
    }
  }
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (!map_edge_is_junction(map.edges[e].kind)) continue;
    // Takes the boxes of the variant in place now; a later hazard draw does not move the areas
    // made here.
    const seg_prefab_def_t* def = edge_def(map.edges[e], nullptr);
    if (!def) continue;
    for (const auto& box : def->noweather) {
      if (vec_dist_sq(box[0], box[1]) <= 1.0f) continue;
      add_area(services_->place_point(e, *def, box[0]), services_->place_point(e, *def, box[1]));
    }
  }
}
