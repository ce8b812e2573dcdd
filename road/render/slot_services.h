// The render slots, aux slots and segment-server run time of one controller, as the road view
// services its map drawing asks for (road_view_services_t, road/base_ctrl.h): the controller
// decides which edge holds which slot; these build, draw and release the slots' meshes and keep
// the segment server's model instances (free items in view, movers).
//
// The controller makes one after its slot counts are set (game.ctrl at init level -10 with 80
// render and 64 aux slots; the editor with 128 of each), installs it with set_services and
// releases every slot before its segment server unloads. The slots' meshes live in the
// controller's mesh pool, so the services go before the controller's pools do.
#pragma once
#include <cstdint>

#include "road/base_ctrl.h"
#include "road/render/aux_segment.h"
#include "road/render/segment_visual.h"

class road_slot_services_t final : public road_view_services_t {
 public:
  explicit road_slot_services_t(base_ctrl_e& controller);
  ~road_slot_services_t() override = default;
  road_slot_services_t(const road_slot_services_t&) = delete;
  road_slot_services_t& operator=(const road_slot_services_t&) = delete;

  // The controller moved in memory.
  void bind(base_ctrl_e& controller);

  bool build_segment(int32_t slot, int32_t edge) override;
  void release_segment(int32_t slot) override;
  void set_segment_active(int32_t slot, bool active) override;
  void draw_segment(int32_t slot, const map_bounds_t& view) override;
  bool build_aux_segment(int32_t slot, int32_t aux_edge) override;
  void release_aux_segment(int32_t slot) override;
  void draw_aux_segment(int32_t slot, const map_bounds_t& view) override;

  void advance_models(float dt) override;
  void clear_instances() override;
  void expire_free_items(const map_bounds_t& view) override;
  void show_free_item(int32_t index) override;
  void hide_free_item(int32_t index) override;
  void* add_mover(int32_t model, int32_t look) override;
  void remove_mover(void* instance) override;
  void set_mover_rotation(void* instance, const quat_t& rotation) override;
  void set_mover_position(void* instance, const vec_t& position) override;

  // Releases every render and aux slot.
  void release_all();

  segment_visual_cache_t& segments() { return segments_; }
  aux_segment_cache_t& aux() { return aux_; }

 private:
  // The segment server while it is loaded, else null.
  seg_server_t* server() const;
  // The lights of the controller's process.
  client_proc_t* drawing_proc() const;

  base_ctrl_e* controller_;
  segment_visual_cache_t segments_;
  aux_segment_cache_t aux_;
};
