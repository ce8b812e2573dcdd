// The kind builders of the render slots, by edge kind, and the table the slots dispatch through.
//
// WAITING(road): the road, terrain-only, city-road and junction meshes. Until they exist a slot
// given such an edge allocates nothing, says so, and stays unbuilt.
#include "engine/engine_api.h"
#include "road/base_ctrl.h"
#include "road/render/segment_visual.h"

namespace {

bool not_built_yet(const char* kind, const base_ctrl_e& controller, const map_edge_t& edge) {
  eng::warning("No mesh builder for %s edges yet; edge %d is not drawn", kind,
               static_cast<int>(&edge - controller.map.edges.data));
  return false;
}

}  // namespace

bool segment_visual_t::build_city_road(base_ctrl_e& controller, map_edge_t& edge, bool) {
  return not_built_yet("city road", controller, edge);
}

bool segment_visual_t::build_road(base_ctrl_e& controller, map_edge_t& edge) {
  return not_built_yet("road", controller, edge);
}

bool segment_visual_t::build_terrain_only(base_ctrl_e& controller, map_edge_t& edge) {
  return not_built_yet("terrain-only", controller, edge);
}

bool segment_visual_t::build_prefab(base_ctrl_e& controller, map_edge_t& edge, bool preview) {
  (void)preview;
  return not_built_yet("junction", controller, edge);
}

const segment_builders_t segment_kind_builders = {
    [](segment_visual_t& slot, base_ctrl_e& controller, map_edge_t& edge, bool preview) {
      return slot.build_city_road(controller, edge, preview);
    },
    [](segment_visual_t& slot, base_ctrl_e& controller, map_edge_t& edge, bool) {
      return slot.build_road(controller, edge);
    },
    [](segment_visual_t& slot, base_ctrl_e& controller, map_edge_t& edge, bool) {
      return slot.build_terrain_only(controller, edge);
    },
    [](segment_visual_t& slot, base_ctrl_e& controller, map_edge_t& edge, bool preview) {
      return slot.build_prefab(controller, edge, preview);
    },
};
