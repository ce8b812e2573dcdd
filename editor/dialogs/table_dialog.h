// What the property dialogs share beyond the base: the segment server's tables as combo and list
// entries (each entry's value its table index), the road-name text of an edge's first node and
// the edge's index. Every table is empty when the dialog has no controller or no server.
#pragma once
#include <cstdint>
#include <memory>

#include "editor/dialogs/edit_dialog.h"

class seg_server_t;
struct map_misc_item_t;

// The segment server's tables that the dialogs list.
enum class seg_list_t {
  road_models,
  city_road_models,
  road_shaders,
  sidewalk_shaders,
  terrain_shaders,
  railing_models,
  railing_shaders,
  profiles,
  vegetation,
  forks,
  crosses,
  prefabs,
  prefab_looks,
  traffic_lights,
  traders,
  city_looks,
  city_lamps,
  aux_models,
  aux_shaders,
  sign_models,
  sign_texts,
  road_names,
  free_item_models,
  free_item_looks,
  stamp_templates,
  skies,
};

class table_dialog_t : public edit_dialog_t {
 public:
  using edit_dialog_t::edit_dialog_t;
  // A value no entry carries: selecting it selects nothing.
  static constexpr int32_t no_entry = INT32_MIN;

 protected:
  const seg_server_t* server() const;
  // Entries of a table; `none_text` (when given) is added last with -1.
  void combo_fill(int id, seg_list_t list, const char* none_text = nullptr);
  void list_fill(int id, seg_list_t list);
  // The edge's index in the map, -1 when there is no controller or the edge is not the map's.
  int32_t edge_number() const;
  // The road-name index of the edge's first node (-1 none) and its text cut to 7 characters.
  int32_t road_name_of_edge(char (&text)[8]) const;
};

// The dialog classes of each template; null for a template they do not cover.
std::unique_ptr<edit_dialog_t> make_edge_dialog(int32_t template_number, void* record,
                                                edit_ctrl_e* owner);
std::unique_ptr<edit_dialog_t> make_record_dialog(int32_t template_number, void* record,
                                                  edit_ctrl_e* owner);

// Sign models of kind 1 and 2 set these default arrows (board word bits) when chosen.
constexpr uint32_t sign_kind1_clear = 0x310, sign_kind1_set = 0x23;
constexpr uint32_t sign_kind2_clear = 0x102, sign_kind2_set = 0x231;
