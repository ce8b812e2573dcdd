// The dialogs over records other than whole edges: a node, the signs of an edge, a free item, the
// four stamps of a road edge, the stamp brush and a misc item. The signs, used-stamps and
// select-stamp dialogs change their records at once from each notification and have no apply.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/dialogs/table_dialog.h"
#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// The kind is the index into the table, so 2 reads "Fork". A number outside 0 to 4 gives an empty
// text instead of a read past the table.
const char* kind_text(int32_t kind) {
  static const char* const texts[] = {"City Road", "Road", "Fork", "Cross", "Prefab"};
  return kind >= 0 && kind <= 4 ? texts[kind] : "";
}

// Position fields: shown rounded to whole numbers, read back as floats.
template <class D>
void show_position(D& d, int first, const vec_t& p) {
  // lround takes halves away from zero, so 2.5 shows as 3 and -2.5 as -3. The ids run x, y, z from
  // `first`, the order in which read_floats reads them back.
  d.put_int(first, static_cast<int32_t>(std::lround(p.x)));
  d.put_int(first + 1, static_cast<int32_t>(std::lround(p.y)));
  d.put_int(first + 2, static_cast<int32_t>(std::lround(p.z)));
}

// Base for records that hold vectors. One vector takes three consecutive control ids, so a
// template has to number those fields without a gap.
class vec_dialog_t : public table_dialog_t {
 public:
  using table_dialog_t::table_dialog_t;
  // Public because show_position is a free function template and cannot reach the protected
  // set_int.
  void put_int(int id, int32_t v) { set_int(id, v); }

 protected:
  void show_floats(int first, const vec_t& v) {
    set_float(first, v.x);
    set_float(first + 1, v.y);
    set_float(first + 2, v.z);
  }
  void read_floats(int first, vec_t& v) {
    get_float(first, v.x);
    get_float(first + 1, v.y);
    get_float(first + 2, v.z);
  }
  // Replaces the bits of `mask` in `flags` with `value` shifted by `shift`.
  static void put_bits(uint32_t& flags, uint32_t mask, int shift, uint32_t value) {
    // The mask is given unshifted and the value is cut to it, so a value that is too large cannot
    // spill into neighbouring bits. With mask 7, shift 4 and value 3, the bits 0x70 are cleared
    // and 0x30 is put in.
    flags = (flags & ~(mask << shift)) | ((value & mask) << shift);
  }
};

// ---------------------------------------------------------------------------------------------

class node_dialog_t : public vec_dialog_t {
 public:
  node_dialog_t(void* record, edit_ctrl_e* ctrl) : vec_dialog_t(record, ctrl) {
    // The cast is unchecked: the caller must pass a map_node_t with template 102. The other
    // methods work on the map's record through this pointer.
    node = static_cast<map_node_t*>(record);
  }
  int32_t template_id() const override { return 102; }
  void on_init() override {
    char text[64];
    // The index is the node's distance from the start of the map's node array. A missing owner, an
    // empty map or an index that valid_node refuses shows as -1.
    const int32_t index = owner && owner->map.nodes.count > 0
                              ? static_cast<int32_t>(node - owner->map.nodes.data)
                              : -1;
    std::snprintf(text, sizeof text, "Node index : %d",
                  owner && owner->valid_node(index) ? index : -1);
    set_caption(900, text);
    show_position(*this, 1000, node->position);
    show_floats(1003, node->direction);
    set_text(1006, kind_text(node->forward_kind));
    set_int(1007, node->forward_edge);
    set_text(1008, kind_text(node->back_kind));
    set_int(1009, node->back_edge);
    combo_fill(1020, seg_list_t::road_names, "!Unknown");
    combo_select(1020, node->road_name);
    set_check(1130, (node->flags & map_node_show_name) != 0);
    static const char* const compass[] = {"", "North", "East", "South", "West"};
    combo_reset(1021);
    // The entry's value is the number kept in the three compass bits, so 3 is South and 0 is the
    // blank entry.
    for (int32_t i = 0; i < 5; ++i) combo_add(1021, compass[i], i);
    combo_select(1021, static_cast<int32_t>(map_node_compass(node->flags)));
    for (int id : {1022, 1023}) {
      combo_reset(id);
      const seg_server_t* s = server();
      // A place is stored in eight bits as the text's index plus one, with 0 for the blank entry.
      // Hence at most 255 texts are offered: index 254 is stored as 255, the largest value that
      // fits.
      const int32_t count = s ? std::min(s->sign_text_count, 255) : 0;
      for (int32_t j = 0; j < count; ++j) combo_add(id, s->sign_texts[j].text, j + 1);
      combo_add(id, "", 0);
      combo_select(id, static_cast<int32_t>(map_node_place(node->flags, id - 1022)));
    }
    // The name, compass and place combos can be changed only when the edge on one side of the node
    // is a cross. Elsewhere they still show the stored values, and apply writes those back.
    const bool at_cross = node->back_kind == map_edge_cross || node->forward_kind == map_edge_cross;
    for (int id = 1020; id <= 1023; ++id) enable(id, at_cross);
  }
  void apply() override {
    // A field left alone gives back the whole number on_init put there. A field without a number
    // leaves its component as it was.
    read_floats(1000, node->position);
    read_floats(1003, node->direction);
    combo_get(1020, node->road_name);
    if (get_check(1130))
      node->flags |= map_node_show_name;
    else
      node->flags &= ~map_node_show_name;
    // Starts from the stored value because combo_get leaves its target alone when nothing is
    // selected. A stored number with no entry in the combo therefore survives OK. The places below
    // work the same way.
    int32_t compass = static_cast<int32_t>(map_node_compass(node->flags));
    combo_get(1021, compass);
    put_bits(node->flags, 7u, 4, static_cast<uint32_t>(compass));
    for (int which = 0; which < 2; ++which) {
      int32_t place = static_cast<int32_t>(map_node_place(node->flags, which));
      combo_get(1022 + which, place);
      // The first place fills bits 8 to 15 and the second bits 16 to 23, clear of the compass in
      // bits 4 to 6.
      put_bits(node->flags, 0xFFu, which ? 16 : 8, static_cast<uint32_t>(place));
    }
  }
};

// ---------------------------------------------------------------------------------------------

class signs_dialog_t : public table_dialog_t {
 public:
  signs_dialog_t(void* record, edit_ctrl_e* ctrl) : table_dialog_t(record, ctrl) {
    edge = static_cast<map_edge_t*>(record);
  }
  int32_t template_id() const override { return 106; }

  void on_init() override {
    fill();
    // The slider counts thousandths of the sign's position. The range is set before choose_sign
    // can place the slider within it.
    slider_range(1110, 0, 1000);
    slider_set(1110, 0);
    char name[8];
    const int32_t name_id = road_name_of_edge(name);
    char text[160];
    if (edge->kind < map_edge_fork)
      std::snprintf(text, sizeof text,
                    "Edge index : %d     noise : %d     ai : %d     name_id : %d (%s)",
                    edge_number(), edge->noise_row, edge->road_number, name_id, name);
    else
      std::snprintf(text, sizeof text, "Edge index : %d", edge_number());
    set_caption(900, text);
    // `initial` is one-based, with 0 for no sign asked for: 5 means the sign at index 4.
    // list_select fails for a sign that is not in this edge's list, which keeps choose_sign from
    // getting a missing index.
    if (initial != 0 && list_select(1070, initial - 1)) choose_sign(initial - 1);
  }

  void on_sel_change(int id) override {
    if (id != 1070) return;
    // The -1 stays when the list has no selection, and sign_record then answers null.
    int32_t s = -1;
    list_get(1070, s);
    if (sign_record(s)) choose_sign(s);
  }

  void on_radio(int id) override {
    map_sign_t* sign = sign_record(selected_sign);
    if (!sign) return;
    if (id == 1090) sign->boards |= map_sign_left_side;
    if (id == 1091) sign->boards &= ~map_sign_left_side;
    // Picking a board changes selected_board at once. The arrow and compass buttons below act on
    // the board picked earlier, so they need one.
    if (id >= 1092 && id <= 1094) select_board(id - 1092);
    if (selected_board < 0) return;
    if (id >= 1095 && id <= 1098) {
      // Each board has two arrow bits, four bits apart. Board 1 with id 1097 gives shift 4 and
      // value 2, so bits 4 and 5 become 0x20.
      const int shift = 4 * selected_board;
      sign->boards = (sign->boards & ~(3u << shift)) | (static_cast<uint32_t>(id - 1095) << shift);
    }
    if (id >= 1099 && id <= 1103) {
      // The compass fields are four bits wide and start at bit 12. Board 2 with id 1100 gives
      // shift 20 and value 1, replacing bits 20 to 23.
      const int shift = 12 + 4 * selected_board;
      sign->boards = (sign->boards & ~(15u << shift)) | (static_cast<uint32_t>(id - 1099) << shift);
    }
  }

  void on_sel_end_ok(int id) override {
    map_sign_t* sign = sign_record(selected_sign);
    if (!sign) return;
    if (id == 1020) {
      int32_t model = -1;
      combo_get(1020, model);
      // The "-------" entry carries -1, and a combo without a selection leaves the -1 above.
      // Either way the sign keeps its model.
      if (model == -1) return;
      sign->model = model;
      // Only kinds 1 and 2 have preset board bits. With any other kind the sign keeps the bits it
      // had.
      const int32_t kind = sign_kind(model);
      if (kind == 1) sign->boards = (sign->boards & ~sign_kind1_clear) | sign_kind1_set;
      if (kind == 2) sign->boards = (sign->boards & ~sign_kind2_clear) | sign_kind2_set;
      // Shows the sign again, since its board bits may just have changed. This also goes back to
      // board 0.
      choose_sign(selected_sign);
    } else if ((id == 1021 || id == 1022) && selected_board >= 0) {
      // combo_get writes straight into the sign's text field for the selected board. The blank
      // entry stores -1.
      combo_get(id,
                id == 1021 ? sign->first_text[selected_board] : sign->second_text[selected_board]);
    }
  }

  void on_edit_change(int id) override {
    if (map_sign_t* sign = sign_record(selected_sign); sign && id == 1000)
      get_int(1000, sign->offset);
  }

  void on_hscroll(int code, int position, HWND control) override {
    const int p = slider_get(control);
    int v = p;
    switch (code) {
      case 0:
        v = p < 1000 ? p + 1 : p;
        break;
      case 1:
        v = p > 0 ? p - 1 : p;
        break;
      case 2:
        v = std::max(p - 100, 0);
        break;
      case 3:
        v = std::min(p + 100, 1000);
        break;
      // Win32 sends a scroll position only with the two thumb codes, so the other cases work from
      // the slider's own position.
      case 4:
      case 5:
        v = position;
        break;
      case 6:
        v = 1000;
        break;
      case 7:
        v = 0;
        break;
      default:
        break;
    }
    // Thousandths become a fraction of one: 250 is stored as 0.25.
    if (map_sign_t* sign = sign_record(selected_sign))
      sign->position = static_cast<float>(v) * 0.001f;
  }

  void on_button(int id) override {
    if (!owner) return;
    if (id == 1050) {
      // The new index is kept across fill, which drops the selection, and is then selected in the
      // rebuilt list. A negative answer selects nothing.
      const int32_t s = owner->add_sign(*edge);
      fill();
      if (s >= 0 && list_select(1070, s)) choose_sign(s);
    } else if (id == 1051 && sign_record(selected_sign)) {
      // The list is rebuilt because its entries hold sign indices. fill also resets selected_sign,
      // so later notifications cannot act on the removed index.
      owner->remove_sign(*edge, selected_sign);
      fill();
    }
  }

  // An index into the map's whole sign array, or -1 for none. The handlers look the record up
  // again through sign_record instead of keeping a pointer between notifications.
  int32_t selected_sign = -1;
  // Board 0 to 2 of the selected sign, or -1 while no sign is selected.
  int32_t selected_board = -1;

 private:
  // The one bounds check for sign indices. Handlers rely on its null answer for a missing owner,
  // no selection or an index past the end.
  map_sign_t* sign_record(int32_t s) {
    if (!owner || s < 0 || s >= owner->map.signs.count) return nullptr;
    return &owner->map.signs[s];
  }
  // Goes from a sign definition to its model and answers that model's board count. An index out of
  // range at either step, or a missing server, gives 0, which matches no preset.
  int32_t sign_kind(int32_t def) const {
    const seg_server_t* s = server();
    if (!s || def < 0 || def >= s->sign_count) return 0;
    const int32_t model = s->signs[def].model;
    return model >= 0 && model < s->sign_model_count ? s->sign_models[model].board_count : 0;
  }

  void fill() {
    list_reset(1070);
    const int32_t me = edge_number();
    if (owner && me >= 0)
      for (int32_t s = edge->first_sign;
           s >= 0 && s < owner->map.signs.count && owner->map.signs[s].edge == me; ++s) {
        char text[16];
        std::snprintf(text, sizeof text, "Sign #%02d", s);
        list_add(1070, text, s);
      }
    combo_fill(1020, seg_list_t::sign_models, "-------");
    combo_fill(1021, seg_list_t::sign_texts, "");
    combo_fill(1022, seg_list_t::sign_texts, "");
    for (int id : {1020, 1021, 1022}) combo_select(id, no_entry);
    selected_sign = -1;
    selected_board = -1;
    enable_sign_controls(false);
  }

  void enable_sign_controls(bool flag) {
    for (int id = 1090; id <= 1103; ++id) enable(id, flag);
    for (int id : {1020, 1021, 1022, 1110, 1000}) enable(id, flag);
    // A junction's signs come from its definition: only their boards are edited here.
    if (edge->kind >= map_edge_fork)
      for (int id : {1050, 1051, 1020, 1110, 1000, 1090, 1091, 1095, 1096, 1097, 1098})
        enable(id, false);
  }

  void choose_sign(int32_t s) {
    // Set first, because select_board at the end finds the sign through selected_sign. The callers
    // have already made sure that owner is set and that s is a valid index; neither is checked
    // here.
    selected_sign = s;
    enable_sign_controls(true);
    const map_sign_t& sign = owner->map.signs[s];
    slider_set(1110, static_cast<int>(sign.position * 1000.0f));
    const bool left = (sign.boards & map_sign_left_side) != 0;
    set_check(1090, left);
    set_check(1091, !left);
    combo_select(1020, sign.model);
    set_int(1000, sign.offset);
    select_board(0);
  }

  void select_board(int b) {
    if (b < 0 || b > 2) return;  // three boards
    map_sign_t* sign = sign_record(selected_sign);
    if (!sign) return;
    for (int i = 0; i < 3; ++i) set_check(1092 + i, i == b);
    combo_select(1021, sign->first_text[b]);
    combo_select(1022, sign->second_text[b]);
    // The ids cover two groups, arrows (1095 to 1098) and compass (1099 to 1103). Both are cleared
    // before one button of each is set.
    for (int id = 1095; id <= 1103; ++id) set_check(id, false);
    set_check(1095 + static_cast<int>(map_sign_arrow(sign->boards, b)), true);
    const int compass = static_cast<int>(map_sign_compass(sign->boards, b));
    // Four bits can hold up to 15 but there are five buttons, so a larger value leaves the whole
    // group unset.
    if (compass <= 4) set_check(1099 + compass, true);
    selected_board = b;
  }
};

// ---------------------------------------------------------------------------------------------

class free_item_dialog_t : public vec_dialog_t {
 public:
  free_item_dialog_t(void* record, edit_ctrl_e* ctrl)
      : vec_dialog_t(record, ctrl), record_(static_cast<map_free_item_t*>(record)) {}
  int32_t template_id() const override { return 108; }
  void on_init() override {
    show_position(*this, 1000, record_->position);
    show_floats(1003, record_->rotation);
    // No entry for "none" is asked for here. A model outside the table selects nothing, and apply
    // then leaves it as it was.
    combo_fill(1020, seg_list_t::free_item_models);
    combo_select(1020, record_->model);
    combo_fill(1021, seg_list_t::free_item_looks);
    combo_select(1021, record_->look);
    set_check(1130, (record_->flags & map_free_item_collision) != 0);
  }
  void apply() override {
    read_floats(1000, record_->position);
    read_floats(1003, record_->rotation);
    combo_get(1020, record_->model);
    combo_get(1021, record_->look);
    // Writes bit 0, so map_free_item_collision, which on_init tests, has to stay bit 0.
    put_bits(record_->flags, 1u, 0, get_check(1130) ? 1u : 0u);
  }

 private:
  map_free_item_t* record_;
};

// ---------------------------------------------------------------------------------------------

class used_stamps_dialog_t : public table_dialog_t {
 public:
  used_stamps_dialog_t(void* record, edit_ctrl_e* ctrl) : table_dialog_t(record, ctrl) {
    edge = static_cast<map_edge_t*>(record);
  }
  int32_t template_id() const override { return 109; }
  void on_init() override {
    list_reset(1070);
    for (int32_t k = 0; k < 4; ++k) {
      char text[16];
      std::snprintf(text, sizeof text, "Stamp #%d", k + 1);
      list_add(1070, text, k);
    }
    // "Unused stamp" carries -1, the same number that marks an empty slot in the record.
    combo_fill(1020, seg_list_t::stamp_templates, "Unused stamp");
    combo_fill(1021, seg_list_t::terrain_shaders, "Unused stamp");
    selected_slot = 0;
    list_select(1070, 0);
    show_slot();
  }
  void on_sel_change(int id) override {
    if (id != 1070) return;
    // With no selection the slot stays the one shown before.
    list_get(1070, selected_slot);
    show_slot();
  }
  void on_sel_end_ok(int id) override {
    map_stamp_t* stamp = slot(selected_slot);
    if (!stamp) return;
    if (id == 1020) combo_get(1020, stamp->stamp);
    if (id == 1021) combo_get(1021, stamp->shader);
  }
  void on_button(int id) override {
    if (id != 1050) return;
    for (int32_t k = 0; k < 4; ++k)
      if (map_stamp_t* stamp = slot(k)) {
        // Empties the four slots but keeps the group itself, so the edge still owns its stamp
        // records.
        stamp->stamp = -1;
        stamp->shader = -1;
      }
    show_slot();
  }

  int32_t selected_slot = 0;

 private:
  // An edge's four stamps are consecutive records from stamp_group: group 8 and slot 2 give record
  // 10. A negative group means the edge has none, and the answer is null.
  map_stamp_t* slot(int32_t k) {
    if (!owner || k < 0 || k > 3 || edge->stamp_group < 0) return nullptr;
    const int32_t i = edge->stamp_group + k;
    return i < owner->map.stamps.count ? &owner->map.stamps[i] : nullptr;
  }
  void show_slot() {
    map_stamp_t* stamp = slot(selected_slot);
    if (!stamp) {
      logger.verbose("used stamps: the edge has no stamp %d", selected_slot);
      return;
    }
    combo_select(1020, stamp->stamp);
    combo_select(1021, stamp->shader);
    // A slot without a stamp shows blank coordinates and locked combos, so a stamp can be
    // exchanged here but not put into an empty slot.
    const bool used = stamp->stamp != -1;
    if (used) {
      set_int(1000, stamp->x);
      set_int(1001, stamp->y);
    } else {
      set_text(1000, "");
      set_text(1001, "");
    }
    enable(1020, used);
    enable(1021, used);
  }
};

// ---------------------------------------------------------------------------------------------

class select_stamp_dialog_t : public table_dialog_t {
 public:
  select_stamp_dialog_t(void* record, edit_ctrl_e* ctrl)
      : table_dialog_t(record, ctrl), record_(static_cast<int32_t*>(record)) {}
  int32_t template_id() const override { return 110; }
  void on_init() override {
    list_fill(1070, seg_list_t::stamp_templates);
    list_select(1070, record_[0]);
    list_fill(1071, seg_list_t::terrain_shaders);
    list_select(1071, record_[1]);
  }
  void on_sel_change(int id) override {
    // Each pick goes straight into the caller's pair. Without a selection list_get leaves the old
    // number.
    if (id == 1070) list_get(1070, record_[0]);
    if (id == 1071) list_get(1071, record_[1]);
  }

 private:
  int32_t* record_;
};

// ---------------------------------------------------------------------------------------------

class misc_item_dialog_t : public table_dialog_t {
 public:
  misc_item_dialog_t(void* record, edit_ctrl_e* ctrl)
      : table_dialog_t(record, ctrl), record_(static_cast<map_misc_item_t*>(record)) {}
  int32_t template_id() const override { return 113; }

  void on_init() override {
    // The values are the stored type numbers and skip 8 and 10, so an entry's position in the
    // combo must not be taken for its type.
    static const struct {
      const char* text;
      int32_t type;
    } types[] = {{"!None", 0},        {"Sky swap", 1},        {"Gas station", 2}, {"Service", 3},
                 {"Truck stop", 4},   {"Scales", 5},          {"Cut plane", 6},   {"Mover", 7},
                 {"Headquarters", 9}, {"No weather area", 11}};
    combo_reset(1020);
    for (const auto& t : types) combo_add(1020, t.text, t.type);
    combo_select(1020, record_->type);
    // A type is chosen once. An item that has one gets a locked type combo and its own fields; a
    // new item offers just the choice of type, and its fields appear when the dialog is opened
    // again after OK.
    if (record_->type != map_misc_none) {
      enable(1020, false);
      show_type_controls(record_->type);
      fill_type_controls(record_->type);
    } else {
      show_type_controls(-1);
      enable(id_defaults, false);
    }
  }

  void on_sel_end_ok(int id) override {
    const int32_t t = record_->type;
    if (id == 1020 && t == map_misc_none) {
      int32_t chosen = 0;
      combo_get(1020, chosen);
      // Hides what an earlier choice showed, so switching from Mover to another type removes the
      // mover's buttons.
      show_type_controls(-1);
      if (chosen == map_misc_mover) {
        for (int c : {901, 1090, 1091, 1092, 1132}) show(c, true);
        // One of the three point buttons starts set, matching the count of 1 that apply assumes.
        set_check(1090, true);
      }
    } else if (id == 1021) {
      // Control 1021 serves several types: a sky for the current point, a mover's model or a
      // headquarters' rotation. The stored type decides which field the pick goes to.
      int32_t v = -1;
      if (t == map_misc_sky_swap && record_->current_point >= 0 && record_->current_point <= 2) {
        combo_get(1021, record_->value[record_->current_point]);
      } else if (t == map_misc_mover) {
        v = record_->model;
        combo_get(1021, v);
        record_->model = v;
        // The instance is replaced now, so the map shows the new model before the dialog closes.
        refresh_mover_instance();
      } else if (t == map_misc_headquarters) {
        combo_get(1021, record_->value[0]);
      }
    } else if (id == 1022 && t == map_misc_mover) {
      combo_get(1022, record_->look);
      refresh_mover_instance();
    }
  }

  void apply() override {
    // For a new item OK stores the type, plus the point count and curve flag of a mover. It
    // returns before the branches below, whose fields this dialog has not shown or filled.
    if (record_->type == map_misc_none) {
      int32_t chosen = 0;
      combo_get(1020, chosen);
      record_->type = chosen;
      if (chosen == map_misc_mover) {
        // Button 1090 needs no test, since one point is the starting value.
        uint32_t points = 1;
        if (get_check(1091)) points = 2;
        if (get_check(1092)) points = 3;
        record_->flags = (record_->flags & ~map_mover_segments_mask) | points;
        if (get_check(1132))
          record_->flags |= map_mover_use_curve;
        else
          record_->flags &= ~map_mover_use_curve;
      }
      return;
    }
    if (record_->type == map_misc_mover) {
      // One word holds both numbers: speed in bits 0 to 15 and delay in bits 16 to 30. Unpacking
      // first keeps the old half when a field holds no number.
      int32_t speed = static_cast<int32_t>(record_->speed & 0xFFFFu);
      int32_t delay = static_cast<int32_t>(record_->speed >> 16 & 0x7FFFu);
      get_int(1000, speed);
      get_int(1001, delay);
      // Speed 500 and delay 3 pack to 0x000301F4. Larger input is cut to its field, so a speed of
      // 70000 is stored as 4464.
      record_->speed = (static_cast<uint32_t>(speed) & 0xFFFFu) |
                       ((static_cast<uint32_t>(delay) & 0x7FFFu) << 16);
      set_flag(map_mover_follow, get_check(1130) != 0);
      set_flag(map_mover_bounce, get_check(1131) != 0);
      set_flag(map_mover_at_night, get_check(1133) != 0);
    } else if (record_->type == map_misc_no_weather) {
      // This type has no model or look of its own and keeps its two numbers in those fields.
      get_int(1000, record_->model);
      get_int(1001, record_->look);
    }
  }

 private:
  void set_flag(uint32_t bit, bool on) {
    record_->flags = on ? record_->flags | bit : record_->flags & ~bit;
  }

  // Hides every type control (t -1), then shows those of the type.
  void show_type_controls(int32_t t) {
    // Types share controls, so everything is hidden first. With -1 no branch below matches and all
    // of it stays hidden.
    for (int id : {900, 1021, 901, 902, 903, 904, 905, 906, 907, 1090, 1091, 1092, 1022, 1000, 1001,
                   1130, 1131, 1132, 1133})
      show(id, false);
    if (t == map_misc_sky_swap || t == map_misc_headquarters) {
      set_caption(900, t == map_misc_sky_swap ? "Skybox" : "Rotation");
      show(900, true);
      show(1021, true);
    } else if (t == map_misc_mover) {
      for (int id : {902, 1021, 903, 1022, 904, 1000, 905, 1001, 1130, 1131, 1133}) show(id, true);
    } else if (t == map_misc_no_weather) {
      for (int id : {906, 907, 1000, 1001}) show(id, true);
    }
  }

  void fill_type_controls(int32_t t) {
    const int32_t point = record_->current_point;
    if (t == map_misc_sky_swap) {
      combo_fill(1021, seg_list_t::skies);
      if (point >= 0 && point <= 2) combo_select(1021, record_->value[point]);
    } else if (t == map_misc_headquarters) {
      combo_reset(1021);
      static const char* const angles[] = {"0", "90", "180", "270"};
      // A rotation is stored as a count of quarter turns, not in degrees: "270" is stored as 3.
      for (int32_t i = 0; i < 4; ++i) combo_add(1021, angles[i], i);
      if (point != -1) combo_select(1021, record_->value[0]);
    } else if (t == map_misc_mover) {
      combo_fill(1021, seg_list_t::free_item_models);
      combo_select(1021, record_->model);
      combo_fill(1022, seg_list_t::free_item_looks);
      combo_select(1022, record_->look);
      set_int(1000, static_cast<int32_t>(record_->speed & 0xFFFFu));
      set_int(1001, static_cast<int32_t>(record_->speed >> 16 & 0x7FFFu));
      set_check(1130, (record_->flags & map_mover_follow) != 0);
      set_check(1131, (record_->flags & map_mover_bounce) != 0);
      set_check(1133, (record_->flags & map_mover_at_night) != 0);
    } else if (t == map_misc_no_weather) {
      set_int(1000, record_->model);
      set_int(1001, record_->look);
    }
  }

  // The mover's model instance follows its model and look at once.
  void refresh_mover_instance() {
    // Does nothing for a mover without an instance in the scene. Otherwise the old instance is
    // removed first and the pointer replaced, so the record does not keep the removed one.
    if (!record_->instance || !owner || !owner->server) return;
    seg_server_t& s = *owner->server;
    s.remove_mover(static_cast<seg_mover_instance_t*>(record_->instance));
    record_->instance = s.add_mover(record_->model, record_->look);
  }

  map_misc_item_t* record_;
};

}  // namespace

// Each case number must equal the template_id of the class it makes, and the record must be of the
// type that class casts to, as nothing checks it. The caller owns the dialog; an unknown number
// gives null.
std::unique_ptr<edit_dialog_t> make_record_dialog(int32_t template_number, void* record,
                                                  edit_ctrl_e* owner) {
  switch (template_number) {
    case 102:
      return std::make_unique<node_dialog_t>(record, owner);
    case 106:
      return std::make_unique<signs_dialog_t>(record, owner);
    case 108:
      return std::make_unique<free_item_dialog_t>(record, owner);
    case 109:
      return std::make_unique<used_stamps_dialog_t>(record, owner);
    case 110:
      return std::make_unique<select_stamp_dialog_t>(record, owner);
    case 113:
      return std::make_unique<misc_item_dialog_t>(record, owner);
    default:
      return nullptr;
  }
}
