// The table the render slots dispatch through: the slot's own kind builders (city roads, roads,
// terrain-only roads, junctions), each in its own file.
#include "road/render/segment_visual.h"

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
