// The dialogs over one edge or aux edge: road, prefab, junction origin and orientation, cross,
// fork, city road, aux edge and the small find-edge dialog.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/dialogs/dispatch.h"
#include "editor/dialogs/table_dialog.h"
#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// Quad counts are stored within 0 to 31: the mesh and stamp code index by them.
constexpr int32_t max_quads = 31;

// Base of the dialogs over a map edge. It works on the record in place and does not own it, so the
// edge must stay where it is in memory while the dialog runs.
class edge_dialog_t : public table_dialog_t {
 public:
  edge_dialog_t(void* record, edit_ctrl_e* ctrl) : table_dialog_t(record, ctrl) {
    edge = static_cast<map_edge_t*>(record);
  }

 protected:
  // Gives a reference into the edge, so combo_get can write straight into a slot; a box with
  // nothing selected leaves the slot as it was. The slot number is not checked.
  int32_t& field(int slot) { return edge->fields[slot]; }
  // The box has to be filled before the selection, which searches the entries for the value. A
  // value that no entry carries leaves the box blank.
  void combo_show(int id, seg_list_t list, int32_t value, const char* none_text = nullptr) {
    combo_fill(id, list, none_text);
    combo_select(id, value);
  }
  void short_info() {
    char text[32];
    std::snprintf(text, sizeof text, "Edge index : %d", edge_number());
    set_caption(900, text);
  }
  // The definition table of a junction kind.
  const seg_prefab_def_t* defs_of(int32_t kind, int32_t& count) const {
    // Zeroed first, so the early null returns also report a count of 0. In the returns below, the
    // comma operator stores the count and then yields the table.
    count = 0;
    const seg_server_t* s = server();
    if (!s) return nullptr;
    if (kind == map_edge_fork) return count = s->fork_count, s->forks;
    if (kind == map_edge_cross) return count = s->cross_count, s->crosses;
    if (kind == map_edge_prefab) return count = s->prefab_count, s->prefabs;
    return nullptr;
  }
  // No server, a kind without a table or a model out of range gives 0 nodes, so callers can loop
  // over or compare the result without a check of their own.
  int32_t node_count_of(int32_t kind, int32_t model) const {
    int32_t count = 0;
    const seg_prefab_def_t* defs = defs_of(kind, count);
    return defs && model >= 0 && model < count ? defs[model].node_count : 0;
  }
  static seg_list_t def_list(int32_t kind) {
    return kind == map_edge_fork    ? seg_list_t::forks
           : kind == map_edge_cross ? seg_list_t::crosses
                                    : seg_list_t::prefabs;
  }
};

// ---------------------------------------------------------------------------------------------

// Each pair of flag bits is shown by three radios: both bits clear the third, the low bit the
// second, the high bit the first (both set shows the second too).
struct radio_pair_t {
  // First of three consecutive control ids; the other two radios are first_id + 1 and first_id +
  // 2.
  int first_id;
  // Position of the pair's low bit in the edge's flags.
  int shift;
};
// The pairs take up bits 4-5, 8-9, 12-13 and 16-17 of the flags, and the radios run from 1090 to
// 1101 without a gap.
constexpr radio_pair_t road_radio_pairs[] = {{1090, 4}, {1093, 8}, {1096, 12}, {1099, 16}};

// Edits a road edge. Both sides have the same set of controls, driven by the sides table, while
// on_check and centre_rule decide which controls can be used.
class road_edge_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 100; }

  void on_init() override {
    combo_show(1020, seg_list_t::road_models, edge->model);
    combo_show(1021, seg_list_t::road_shaders, edge->look);
    combo_show(1032, seg_list_t::terrain_shaders, field(map_field_centre));
    for (const side_t& s : sides) {
      combo_show(s.railing, seg_list_t::railing_models, field(s.railing_slot), "!None");
      combo_show(s.railing_shader, seg_list_t::railing_shaders, field(s.railing_shader_slot),
                 "!None");
      combo_show(s.base, seg_list_t::terrain_shaders, field(s.base_slot));
      combo_show(s.profile, seg_list_t::profiles, field(s.profile_slot));
      combo_show(s.vegetation, seg_list_t::vegetation, field(s.vegetation_slot), "!None");
      set_int(s.quads, field(s.quads_slot));
      // The coefficient is a float kept in an integer slot, so it is read and written through the
      // helpers and not through field().
      set_float(s.coef, map_edge_field_float(*edge, s.coef_slot));
    }
    const auto flags = static_cast<uint32_t>(field(map_field_flags));
    for (const radio_pair_t& p : road_radio_pairs) {
      // Takes the two bits of one pair. Flags 0x20 with shift 4 give 2, so radio 0 (1090) is
      // checked; flags 0x30 give 3, so radio 1 (1091) is checked.
      const uint32_t bits = flags >> p.shift & 3u;
      const int checked = bits == 0 ? 2 : bits == 2 ? 0 : 1;
      for (int i = 0; i < 3; ++i) set_check(p.first_id + i, i == checked);
    }
    set_check(1130, (flags & map_edge_terrain_only) != 0);
    info_line();
    // Setting a check box by message sends no click notification, so the enabling rules are
    // applied by hand once the box is set.
    on_check(1130);
  }

  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
    // The model was stored just above, so this tests the new choice. With fewer than two parts the
    // edge keeps its stored centre shader.
    if (parts_of(edge->model) >= 2) combo_get(1032, field(map_field_centre));
    for (const side_t& s : sides) {
      combo_get(s.railing, field(s.railing_slot));
      combo_get(s.railing_shader, field(s.railing_shader_slot));
      combo_get(s.base, field(s.base_slot));
      combo_get(s.profile, field(s.profile_slot));
      combo_get(s.vegetation, field(s.vegetation_slot));
      // Starts from the stored count, so text that is not a number keeps it. A typed 40 is stored
      // as 31 and -3 as 0; only the negative case is logged.
      int32_t quads = field(s.quads_slot);
      get_int(s.quads, quads);
      if (quads < 0) logger.verbose("road dialog: quad count %d stored as 0", quads);
      field(s.quads_slot) = std::clamp(quads, 0, max_quads);
      float coef = map_edge_field_float(*edge, s.coef_slot);
      get_float(s.coef, coef);
      map_edge_set_field_float(*edge, s.coef_slot, coef);
    }
    auto flags = static_cast<uint32_t>(field(map_field_flags));
    // Each pair is cleared and rebuilt: the first radio sets the high bit, the second the low bit,
    // and the third leaves both clear. A pair that had both bits set was shown as the second
    // radio, so it comes back as the low bit alone.
    for (const radio_pair_t& p : road_radio_pairs) {
      flags &= ~(3u << p.shift);
      if (get_check(p.first_id)) flags |= 2u << p.shift;
      if (get_check(p.first_id + 1)) flags |= 1u << p.shift;
    }
    flags = get_check(1130) ? flags | map_edge_terrain_only : flags & ~map_edge_terrain_only;
    field(map_field_flags) = static_cast<int32_t>(flags);
  }

  void on_sel_end_ok(int id) override {
    if (id == 1020) centre_rule();
  }

  // Ticking 1130 disables the left side's controls and the railings of both sides. The right
  // side's base shader, profile, vegetation, quad count and coefficient are not in the list and
  // stay usable.
  void on_check(int id) override {
    if (id != 1130) return;
    const bool usable = get_check(1130) == 0;
    for (int c : {1000, 1001, 1020, 1021, 1022, 1023, 1024, 1026, 1027, 1028, 1030, 1032, 1090,
                  1091, 1092, 1096, 1097, 1098, 1050})
      enable(c, usable);
    // Has to follow the loop, because it decides box 1032 afresh from the selected model, whatever
    // the loop has just set.
    centre_rule();
  }

  void on_button(int id) override {
    // Opens a second dialog over the same edge, which takes the last of the two levels that run()
    // allows.
    if (id == 1050) {
      run_properties(edge, owner, 2, 0);
    } else if (id == 1051) {
      if (edge->stamp_group == -1)
        message("Road edge", "No stamps used on this edge.");
      else
        run_properties(edge, owner, 4, 0);
    }
  }

 private:
  // One side's control ids followed by the edge slots they belong to, so that on_init and apply
  // can handle both sides in one loop.
  struct side_t {
    int railing, railing_shader, base, profile, vegetation, quads, coef;
    int railing_slot, railing_shader_slot, base_slot, profile_slot, vegetation_slot, quads_slot,
        coef_slot;
  };
  // Left comes first, then right. The ids do not run in parallel: the base shader is 1024 on the
  // left and 1025 on the right, but the railing is 1022 and 1026, so one side's ids cannot be
  // worked out from the other's.
  static constexpr side_t sides[2] = {
      {1022, 1023, 1024, 1028, 1030, 1000, 1001, map_field_left_railing_model,
       map_field_left_railing_shader, map_field_left_base_shader, map_field_left_profile,
       map_field_left_vegetation, map_field_left_quads, map_field_left_coefficient},
      {1026, 1027, 1025, 1029, 1031, 1002, 1003, map_field_right_railing_model,
       map_field_right_railing_shader, map_field_right_base_shader, map_field_right_profile,
       map_field_right_vegetation, map_field_right_quads, map_field_right_coefficient},
  };

  // No server or a model out of range counts as 0 parts, which turns the centre shader off.
  int32_t parts_of(int32_t model) const {
    const seg_server_t* s = server();
    return s && model >= 0 && model < s->road_count ? s->roads[model].render_part_count : 0;
  }
  // The centre shader belongs to road models of two or more parts.
  void centre_rule() {
    // Stays -1 when no model is selected, and parts_of then answers 0.
    int32_t model = -1;
    combo_get(1020, model);
    const bool centre = parts_of(model) >= 2;
    enable(1032, centre);
    // Selecting -2 blanks the box, provided no entry carries that value. With two or more parts
    // the box shows the shader stored in the edge.
    combo_select(1032, centre ? field(map_field_centre) : -2);
  }
  void info_line() {
    char name[8];
    const int32_t name_id = road_name_of_edge(name);
    char text[192];
    // The length is scaled by 0.01 for display, so 12345 reads as 123.45 m.
    std::snprintf(text, sizeof text,
                  "Edge index : %d     noise : %d     ai : %d     name : %d (%s)   length : %.2f m",
                  edge_number(), edge->noise_row, edge->road_number, name_id, name,
                  static_cast<double>(edge->length) * 0.01);
    set_caption(900, text);
  }
};

// ---------------------------------------------------------------------------------------------

class prefab_edge_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 101; }
  void on_init() override {
    combo_show(1020, seg_list_t::prefabs, edge->model);
    combo_show(1021, seg_list_t::prefab_looks, edge->look);
    short_info();
  }
  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
  }
};

// Serves forks, crosses and prefabs alike: the edge's kind picks the model list, and the model's
// node count sets how many origins are offered.
class prefab_origin_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 103; }
  void on_init() override {
    combo_show(1020, def_list(edge->kind), edge->model);
    combo_show(1021, seg_list_t::prefab_looks, edge->look);
    fill_origins(edge->model);
    combo_select(1022, field(map_field_origin));
    combo_reset(1023);
    static const char* const angles[] = {"0", "90", "180", "270"};
    for (int32_t i = 0; i < 4; ++i) combo_add(1023, angles[i], i);
    // The low two flag bits count quarter turns, so 3 selects "270".
    combo_select(1023, static_cast<int32_t>(field(map_field_flags) & 3));
  }
  void on_sel_end_ok(int id) override {
    if (id != 1020) return;
    int32_t model = edge->model;
    combo_get(1020, model);
    // Another model can have a different number of nodes, so the origins are rebuilt and the
    // choice goes back to node 0. A model with no nodes leaves the list empty, and apply then
    // keeps the stored origin.
    fill_origins(model);
    combo_select(1022, 0);
  }
  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
    combo_get(1022, field(map_field_origin));
    int32_t orientation = field(map_field_flags) & 3;
    combo_get(1023, orientation);
    // Replaces the two orientation bits and keeps the other flags: 0x12 with orientation 3 becomes
    // 0x13.
    field(map_field_flags) = (field(map_field_flags) & ~3) | (orientation & 3);
  }

 private:
  void fill_origins(int32_t model) {
    combo_reset(1022);
    const int32_t c = node_count_of(edge->kind, model);
    for (int32_t i = 0; i < c; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", i);
      combo_add(1022, text, i);
    }
  }
};

class cross_edge_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 104; }
  void on_init() override {
    combo_show(1020, seg_list_t::crosses, edge->model);
    combo_show(1021, seg_list_t::prefab_looks, edge->look);
    // Boxes 1022 to 1025 belong to edge slots 0 to 3 by the same index; apply relies on the same
    // pairing.
    for (int n = 0; n < 4; ++n) combo_show(1022 + n, seg_list_t::traffic_lights, field(n));
    set_check(1130, field(map_field_use_lights) != 0);
    short_info();
    // A cross of 3 nodes disables box 1025, and one of fewer also disables 1024. Disabled boxes
    // keep their selection, so apply writes the same values back.
    const int32_t c = node_count_of(map_edge_cross, edge->model);
    if (c < 4) enable(1025, false);
    if (c < 3) enable(1024, false);
  }
  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
    for (int n = 0; n < 4; ++n) combo_get(1022 + n, field(n));
    field(map_field_use_lights) = get_check(1130) ? 1 : 0;
  }
  void on_button(int id) override {
    if (id == 1050) run_properties(edge, owner, 2, 0);
  }
};

class fork_edge_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 105; }
  void on_init() override {
    combo_show(1020, seg_list_t::forks, edge->model);
    combo_show(1021, seg_list_t::prefab_looks, edge->look);
    combo_show(1022, seg_list_t::traders, field(map_field_shipper), "---");
    short_info();
  }
  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
    combo_get(1022, field(map_field_shipper));
  }
};

// ---------------------------------------------------------------------------------------------

class city_road_dialog_t : public edge_dialog_t {
 public:
  using edge_dialog_t::edge_dialog_t;
  int32_t template_id() const override { return 107; }

  void on_init() override {
    combo_show(1020, seg_list_t::city_road_models, edge->model);
    combo_show(1021, seg_list_t::road_shaders, edge->look);
    combo_show(1026, seg_list_t::sidewalk_shaders, field(map_field_centre));
    combo_show(1027, seg_list_t::city_lamps, field(map_field_left_lamps), "No lamps");
    combo_show(1028, seg_list_t::city_lamps, field(map_field_right_lamps), "No lamps");
    // These boxes are only filled here. Their values live in the city blocks and not in the edge,
    // so block_controls makes the selections afterwards.
    combo_fill(1022, seg_list_t::terrain_shaders);
    combo_fill(1023, seg_list_t::terrain_shaders);
    combo_fill(1024, seg_list_t::city_looks);
    combo_fill(1025, seg_list_t::city_looks);
    block_controls();
    char name[8];
    const int32_t name_id = road_name_of_edge(name);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Edge index : %d   ai : %d     name : %d (%s)   length : %.2f m", edge_number(),
                  edge->road_number, name_id, name, static_cast<double>(edge->length) * 0.01);
    set_caption(900, text);
    // Aligning is offered only when the nodes are at least 0.5 apart on both x and z. A road from
    // (0, 0) to (10, 0.3) already counts as straight, while one to (10, 4) can be aligned.
    bool align = false;
    if (owner && owner->valid_node(edge->node[0]) && owner->valid_node(edge->node[1])) {
      const vec_t& a = owner->map.nodes[edge->node[0]].position;
      const vec_t& b = owner->map.nodes[edge->node[1]].position;
      align = std::fabs(a.x - b.x) >= 0.5f && std::fabs(a.z - b.z) >= 0.5f;
    }
    enable(1050, align);
  }

  // Adds or removes the block at once, without waiting for OK, and Cancel does not take it back.
  // The edge's slot decides which of the two happens, not the tick; block_controls then sets the
  // tick from the slot.
  void on_check(int id) override {
    if ((id != 1130 && id != 1131) || !owner) return;
    const uint8_t side = id == 1131 ? 1 : 0;
    if (field(side ? map_field_right_block : map_field_left_block) == -1)
      owner->add_city_block(*edge, side);
    else
      owner->remove_city_block(*edge, side);
    block_controls();
  }

  void on_button(int id) override {
    if (id == 1051) {
      run_properties(edge, owner, 2, 0);
      return;
    }
    // The nodes are tested again because they index the map's node array directly below.
    if (id != 1050 || !owner || !owner->valid_node(edge->node[0]) ||
        !owner->valid_node(edge->node[1]))
      return;
    const int32_t b_index = edge->node[1];
    const vec_t a = owner->map.nodes[edge->node[0]].position;
    // A copy, so the node in the map moves only through move_node.
    vec_t b = owner->map.nodes[b_index].position;
    // Closes the smaller gap and leaves the first node in place. From (0, 0) to (10, 4) the z gap
    // is smaller, so the second node goes to (10, 0). Equal gaps also align z.
    if (std::fabs(a.x - b.x) < std::fabs(a.z - b.z))
      b.x = a.x;
    else
      b.z = a.z;
    owner->move_node(b_index, b);
    owner->update_piece_offsets(b_index);
    owner->touch_node(b_index);
  }

  void apply() override {
    combo_get(1020, edge->model);
    combo_get(1021, edge->look);
    combo_get(1026, field(map_field_centre));
    // Side 0 uses ids 1022, 1024 and 1000, and side 1 the id after each. A side without a block
    // has nowhere to store these values and is skipped.
    for (int side = 0; side < 2; ++side)
      if (map_city_block_t* block = block_of(side)) {
        combo_get(1022 + side, block->background);
        combo_get(1024 + side, block->look);
        get_int(1000 + side, block->seed);
      }
    combo_get(1027, field(map_field_left_lamps));
    combo_get(1028, field(map_field_right_lamps));
  }

 private:
  // Looks the block up by its index on each call, so no pointer is held while blocks are added or
  // removed. No owner or an index out of range gives null.
  map_city_block_t* block_of(int side) {
    const int32_t b = field(side ? map_field_right_block : map_field_left_block);
    if (!owner || b < 0 || b >= owner->map.city_blocks.count) return nullptr;
    return &owner->map.city_blocks[b];
  }
  // Brings both sides' controls in line with the edge. The tick only needs a slot other than -1,
  // but the other controls need a block that block_of can find, so without an owner a ticked side
  // has them disabled.
  void block_controls() {
    for (int side = 0; side < 2; ++side) {
      set_check(1130 + side, field(side ? map_field_right_block : map_field_left_block) != -1);
      const map_city_block_t* block = block_of(side);
      if (block) {
        combo_select(1022 + side, block->background);
        combo_select(1024 + side, block->look);
        set_int(1000 + side, block->seed);
      } else {
        combo_select(1022 + side, no_entry);
        combo_select(1024 + side, no_entry);
      }
      for (int id : {1022 + side, 1024 + side, 1000 + side}) enable(id, block != nullptr);
    }
  }
};

// ---------------------------------------------------------------------------------------------

class aux_edge_dialog_t : public table_dialog_t {
 public:
  // Derives from table_dialog_t directly, because the record is a map_aux_edge_t and the helpers
  // of edge_dialog_t work on a map_edge_t.
  aux_edge_dialog_t(void* record, edit_ctrl_e* ctrl)
      : table_dialog_t(record, ctrl), record_(static_cast<map_aux_edge_t*>(record)) {}
  int32_t template_id() const override { return 111; }
  void on_init() override {
    combo_fill(1020, seg_list_t::aux_models);
    combo_select(1020, record_->model);
    combo_fill(1021, seg_list_t::aux_shaders);
    combo_select(1021, record_->shader);
  }
  void apply() override {
    combo_get(1020, record_->model);
    combo_get(1021, record_->shader);
  }

 private:
  map_aux_edge_t* record_;
};

// The record is a single integer that receives the typed number on OK. It must outlive the dialog,
// and text that is not a number leaves it unchanged.
class find_edge_dialog_t : public table_dialog_t {
 public:
  find_edge_dialog_t(void* record, edit_ctrl_e* ctrl)
      : table_dialog_t(record, ctrl), record_(static_cast<int32_t*>(record)) {}
  int32_t template_id() const override { return 112; }
  void apply() override { get_int(1000, *record_); }

 private:
  int32_t* record_;
};

}  // namespace

// Null for a number not listed here lets make_property_dialog go on to make_record_dialog. The
// record arrives untyped, so the number has to fit what it points to: a map_edge_t for the numbers
// up to 107, a map_aux_edge_t for 111 and an int32_t for 112.
std::unique_ptr<edit_dialog_t> make_edge_dialog(int32_t template_number, void* record,
                                                edit_ctrl_e* owner) {
  switch (template_number) {
    case 100:
      return std::make_unique<road_edge_dialog_t>(record, owner);
    case 101:
      return std::make_unique<prefab_edge_dialog_t>(record, owner);
    case 103:
      return std::make_unique<prefab_origin_dialog_t>(record, owner);
    case 104:
      return std::make_unique<cross_edge_dialog_t>(record, owner);
    case 105:
      return std::make_unique<fork_edge_dialog_t>(record, owner);
    case 107:
      return std::make_unique<city_road_dialog_t>(record, owner);
    case 111:
      return std::make_unique<aux_edge_dialog_t>(record, owner);
    case 112:
      return std::make_unique<find_edge_dialog_t>(record, owner);
    default:
      return nullptr;
  }
}
