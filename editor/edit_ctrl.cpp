// edit_ctrl_e: construction, levels, edit state, cameras, start marker and "g_info".
#include "editor/edit_ctrl.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "editor/editor.h"
#include "editor/editor_parts.h"
#include "engine/cmd.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/evalue.h"
#include "engine/light.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "engine/zml.h"
#include "frame/bridge.h"
#include "frame/file_replace.h"
#include "frame/frame.h"
#include "frame/world_proc.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_server.h"

namespace {
// Carries the editor controller through its levels: init runs its own steps at -10 (services), 0
// (shader, pins, cameras) and 10 (mode, map, light, command), and destroy undoes them at level 0.
// The constructor only prepares memory and item templates, and its allocation failures are
// reported as an error by init. In between, the setters switch mode, item type and camera,
// clearing any half-finished action where it would no longer make sense. Opening a map clears the
// old one, loads the new one and then rebuilds whatever depends on it. One static pointer and one
// counter are shared by all controllers for the console command.
constexpr eng::log_t logger{"editor.ctrl"};

// Fixed size of the pin buffer; once it is full, pin_writer_t drops further pins and counts them.
constexpr size_t pins_bytes = 32768;
constexpr float light_ambient = 0.45f;
constexpr float light_diffuse = 0.65f;

// Indexed by the mode value, so the order must follow the enumeration. Value 8 has no text:
// set_mode then stores the mode but leaves the displayed line as it was.
const char* const mode_texts[edit_mode_count] = {
    "Mode : None",        "Mode : New Item",   "Mode : Move Node",
    "Mode : Delete",      "Mode : Properties", "Mode : Node Properties",
    "Mode : Place start", "Mode : Import",     nullptr,
    "Mode : Brush",       "Mode : Height",     "Mode : Rotate X",
    "Mode : Rotate Y",    "Mode : Rotate Z"};

const char* const item_texts[edit_item_type_count] = {
    "City Road", "Road", "Fork", "Cross", "Prefab", "Free Item", "Aux Item", "Misc Item"};

// The live controller: set by init at every level, cleared by destroy at every level.
c_item_t* live_controller = nullptr;

// live_controller holds no reference, so the item is acquired for the time of the printout and
// released afterwards. The cast guards against an item whose entity is not an editor controller.
void info_command() {
  c_item_t* item = live_controller;
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (auto* ctrl = dynamic_cast<edit_ctrl_e*>(entity)) ctrl->print_info();
  if (entity) citem_release(item);
}

cmd_t info_cmd = {"g_info", info_command, {0, 0}};
// Controllers that asked for "g_info": the command is registered while one of them lives.
int info_users = 0;

// The index of a record in an array, -1 when it lies elsewhere.
template <class T>
int32_t record_index(const T* data, int32_t count, const T* record) {
  // Addresses are compared as integers because the record may belong to another array altogether.
  // With records of 100 bytes and a base of 1000, address 1200 gives index 2, while 1250 falls
  // inside a record and gives -1. Anything below the base, such as a hidden record at -1, also
  // gives -1.
  const auto base = reinterpret_cast<uintptr_t>(data);
  const auto at = reinterpret_cast<uintptr_t>(record);
  if (!data || at < base || (at - base) % sizeof(T) != 0) return -1;
  const uintptr_t index = (at - base) / sizeof(T);
  return index < static_cast<uintptr_t>(count) ? static_cast<int32_t>(index) : -1;
}

map_edge_t make_road_template() {
  map_edge_t t{};
  t.kind = map_edge_road;
  t.model = 0;
  t.look = 0;
  t.visual_slot = -1;
  // Every field starts as -1, and only those with a different default are set below, so a newly
  // added field is -1 in all templates that don't override it.
  for (int32_t& f : t.fields) f = -1;
  t.fields[map_field_left_base_shader] = 0;
  t.fields[map_field_left_quads] = 8;
  map_edge_set_field_float(t, map_field_left_coefficient, 5.0f);
  t.fields[map_field_right_base_shader] = 0;
  t.fields[map_field_right_quads] = 8;
  map_edge_set_field_float(t, map_field_right_coefficient, 5.0f);
  t.fields[map_field_flags] = 0x110;
  t.fields[map_field_centre] = 0;
  t.length = 0.0f;
  t.noise_row = 0;
  t.road_number = -1;
  t.first_sign = -1;
  t.semaphore = -1;
  t.stamp_group = -1;
  return t;
}

// Links the records of a table into one list in the table's order, the last record first and
// the first followed by `base`; answers the list's head.
template <size_t N>
const evalue_def_t* link_evalue_table(evalue_def_t (&table)[N], const evalue_def_t* base) {
  for (size_t i = 0; i < N; ++i) table[i].next = i ? &table[i - 1] : base;
  return &table[N - 1];
}

}  // namespace

// Twelve triangles over the eight corners that build_start_marker lays out: 0 to 3 form the lower
// square, 4 to 7 the upper one, each directly above its lower partner. Changing the corner order
// there breaks these triangles.
const uint16_t edit_marker_index_table[edit_marker_indices] = {3, 0, 2, 2, 0, 1, 0, 4, 1, 1, 4, 5,
                                                               4, 7, 5, 5, 7, 6, 2, 6, 3, 3, 6, 7,
                                                               1, 5, 2, 2, 5, 6, 3, 7, 0, 0, 7, 4};
// One u, v pair per corner in the same order. The upper corners repeat the lower ones with v
// flipped: corner 0 has (0, 0) and corner 4 above it (0, 1).
const float edit_marker_uv_table[edit_marker_points * 2] = {0, 0, 1, 0, 1, 1, 0, 1,
                                                            0, 1, 1, 1, 1, 0, 0, 0};

// Null for values out of range and also for the one mode in the table without a text, so callers
// must test the result.
const char* edit_mode_text(int32_t value) {
  return value >= 0 && value < edit_mode_count ? mode_texts[value] : nullptr;
}

const char* edit_item_text(int32_t type) {
  return type >= 0 && type < edit_item_type_count ? item_texts[type] : nullptr;
}

// The pointer comes without a reference; whoever uses the controller must acquire it first, as
// info_command does.
c_item_t* edit_live_controller() { return live_controller; }

// Only forgets the shared state; neither the controller nor the registered command is touched.
void editor_module_reset() {
  live_controller = nullptr;
  info_users = 0;
}

// A constructor can't report failure, so memory is requested without exceptions and a missing
// server is merely logged. init at level -10 checks the server and both slot arrays and refuses to
// go on without them.
edit_ctrl_e::edit_ctrl_e() : forward_(&edit_module_forward()) {
  server = new (std::nothrow) seg_server_t;
  if (!server) logger.error("no memory for the segment server");
  set_slot_counts(editor_visual_slots, editor_aux_slots);

  // The fork and prefab copies are taken while both profiles are still -1.
  road_template = make_road_template();
  fork_template = road_template;
  fork_template.kind = map_edge_fork;
  prefab_template = road_template;
  prefab_template.kind = map_edge_prefab;
  road_template.fields[map_field_left_profile] = 0;
  road_template.fields[map_field_right_profile] = 0;
  // Copied after the road's profiles became 0. The loop then clears the fields up to and including
  // map_field_use_lights; later fields keep the road's values.
  cross_template = road_template;
  cross_template.kind = map_edge_cross;
  for (int slot = 0; slot <= map_field_use_lights; ++slot) cross_template.fields[slot] = 0;
  city_road_template = road_template;
  city_road_template.kind = map_edge_city_road;
  city_road_template.fields[map_field_left_block] = -1;
  city_road_template.fields[map_field_right_block] = -1;
  city_road_template.fields[map_field_left_lamps] = -1;
  city_road_template.fields[map_field_right_lamps] = -1;

  aux_template = map_aux_edge_t{};
  aux_template.model = 0;
  aux_template.shader = -1;

  free_item_template.model = 0;
  free_item_template.look = 0;
  // The template's bounds are set to a zero-sized box at the origin in place of the defaults that
  // map_bounds_t starts with.
  for (int k = 0; k < map_axis_count; ++k)
    free_item_template.bounds.min[k] = free_item_template.bounds.max[k] = 0.0f;

  startpos_marker.format = edit_marker_format;
  startpos_marker.vertex_count = edit_marker_points;
  startpos_marker.index_count = edit_marker_indices;
  // Points into the controller itself, so mem_move has to shift it when the object changes its
  // address. The other two tables are static and stay put.
  startpos_marker.positions = marker_points;
  startpos_marker.texcoords = edit_marker_uv_table;
  startpos_marker.indices = edit_marker_index_table;
}

edit_ctrl_e::~edit_ctrl_e() {
  // The slots give their meshes back to the pools, which the base destroys after this.
  set_services(nullptr);
  // Must follow set_services(nullptr), otherwise the base would be left with a pointer to freed
  // services. After a regular destroy both pointers are already null and the deletes do nothing.
  delete slot_services_;
  delete pins;
  // Another controller may have become the live one since, and its pointer must survive this
  // destructor.
  if (live_controller == item) live_controller = nullptr;
}

// Null when the controller runs in a process that is not a world; the callers test for it.
world_proc_t* edit_ctrl_e::world() const { return dynamic_cast<world_proc_t*>(process); }

// Null brings back the module's default, so forward_ is never null and is called without a check
// throughout.
void edit_ctrl_e::set_forward(edit_forward_t* f) { forward_ = f ? f : &edit_module_forward(); }

// The levels are chained as -10, 0, 10 and then the base's list. Being static, the links are built
// on the first call and stay valid for as long as the caller keeps the pointer.
const level_list_t* edit_ctrl_e::get_init_list() {
  static const level_list_t ten{10, base_ctrl_e::get_init_list()};
  static const level_list_t zero{0, &ten};
  static const level_list_t minus_ten{-10, &zero};
  return &minus_ten;
}

const level_list_t* edit_ctrl_e::get_destroy_list() {
  static const level_list_t zero{0, base_ctrl_e::get_destroy_list()};
  return &zero;
}

const evalue_def_t* edit_ctrl_e::get_evalue_root() {
  // What the report shows of an editor session, in this order; hidden from the editor's own
  // property lists.
  static evalue_def_t table[] = {
      evd<&edit_ctrl_e::mode_line>("mode_text", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::item_line>("item_text", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map_path>("map_path", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::modified>("modified", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::edges, &map_array_t<map_edge_t>::count>(
          "edge_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::nodes, &map_array_t<map_node_t, true>::count>(
          "node_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::aux_edges, &map_array_t<map_aux_edge_t>::count>(
          "aux_edge_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::aux_nodes, &map_array_t<map_aux_node_t, true>::count>(
          "aux_node_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::free_items, &map_array_t<map_free_item_t>::count>(
          "free_item_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::signs, &map_array_t<map_sign_t>::count>(
          "sign_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::stamps, &map_array_t<map_stamp_t>::count>(
          "stamp_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::city_blocks, &map_array_t<map_city_block_t>::count>(
          "city_block_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::map, &road_map_t::misc_items, &map_array_t<map_misc_item_t>::count>(
          "misc_item_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::attempted>("save_attempted", nullptr,
                                                                   evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::saved>("save_result", nullptr,
                                                               evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::files>("save_files", nullptr,
                                                               evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::docks>("save_docks", nullptr,
                                                               evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::routes>("save_routes", nullptr,
                                                                evalue_flag_hidden),
      evd<&edit_ctrl_e::last_save, &edit_save_report_t::message>("save_message", nullptr,
                                                                 evalue_flag_hidden),
      evd<&edit_ctrl_e::camera_text>("camera", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::camera_zoom>("zoom", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::hover_kind>("hover_kind", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::hover_index>("hover_index", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::pin_count>("pin_count", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::edge_kinds>("edge_kinds", nullptr, evalue_flag_hidden),
      evd<&edit_ctrl_e::camera_at>("camera_at", nullptr, evalue_flag_hidden),
  };
  // Static so that the table is linked only once; later calls return the same head, the table's
  // last record.
  static const evalue_def_t* const root = link_evalue_table(table, &object_e::evalue_table);
  return root;
}

// Called once per level. The base goes first, and a failure there ends the level before anything
// of the editor's is created. The allocations are guarded by null tests, so a repeated level
// doesn't create a second object.
int edit_ctrl_e::init(int level) {
  live_controller = item;
  const int result = base_ctrl_e::init(level);
  if (result != 0) return result;
  game_bridge_t* bridge = bridge_of(this);
  if (level == -10) {
    if (!server || !visual_slots || !aux_slots) {
      logger.error("no memory for the segment server or the render slots");
      return -1;
    }
    if (!slot_services_) slot_services_ = new (std::nothrow) road_slot_services_t(*this);
    if (!slot_services_) {
      logger.error("no memory for the render slots");
      return -1;
    }
    // The services must be in place before any map is loaded, because building and releasing slots
    // goes through them.
    set_services(slot_services_);
    forward_->build_bg_map(*this);
    if (bridge) registered_ = bridge->register_controller(bridge_slot_t::base_ctrl, item);
  } else if (level == 0) {
    // The reference obtained here is given back by destroy at level 0.
    startpos_shader = eng::mm_precache("/shaders/editor/startpos.shd");
    startpos_marker.shader = startpos_shader;
    if (!pins) pins = new (std::nothrow) zml_buffer_t(pins_bytes);
    if (!pins) {
      logger.error("no memory for the screen pins");
      return -1;
    }
    ui_pshow(0);
    if (world_proc_t* w = world()) {
      // Both cameras are spawned at this level because select_camera(1) at level 10 uses whatever
      // set_top_camera has stored by then.
      for (const char* script :
           {"/scripts/editor/top_camera.esc", "/scripts/editor/free_camera.esc"})
        if (c_item_t* block = w->spawn_entity(script)) w->init_eblock(block);
    }
  } else if (level == 10) {
    if (bridge) {
      // An existing window is reused, so running this level again doesn't insert a second one.
      c_item_t* hud = bridge->find_window("editorui_hud", "hud");
      if (!hud) hud = bridge->insert_window("editorui_hud", "hud", 4, "/ui/editorhud.esc");
      if (hud) ui_wshow(hud, 0);
    }
    set_mode(edit_mode_none);
    set_item_type(edit_item_road);
    select_camera(1);
    // An empty path starts the editor without a map. A failed load is not treated as an init
    // failure either.
    if (bridge && bridge->get_map_path()[0]) open_map(bridge->get_map_path());
    // open_map builds the marker only when it succeeds, so this call covers a start with no map or
    // with one that failed to load.
    build_start_marker();
    if (auto* client = dynamic_cast<client_proc_t*>(process)) {
      if (!light) light = client->add_light();
      if (auto* record = light ? static_cast<r_light_t*>(light->object) : nullptr) {
        for (int k = 0; k < 3; ++k) {
          record->ambient[k] = light_ambient;
          record->diffuse[k] = light_diffuse;
          record->vector[k] = 1.0f;
        }
        record->ambient[3] = record->diffuse[3] = 1.0f;
        for (float& s : record->specular) s = 0.0f;
        record->vector[3] = 0.0f;
      }
    }
    forward_->load_settings(*this);
    // The flag makes each controller count once, however often this level runs. With two
    // controllers the first registers the command, the second only raises the count to 2, and the
    // command goes away when the count is back at 0.
    if (!command_registered_) {
      command_registered_ = true;
      if (info_users++ == 0) eng::cmd_register_command(&info_cmd);
    }
  }
  return 0;
}

// The live pointer is cleared at whichever level comes first, so the console command can't reach a
// controller that is being taken down.
void edit_ctrl_e::destroy(int level) {
  if (live_controller == item) live_controller = nullptr;
  if (level == 0) {
    // Settings are saved before anything is released, while the cameras and the map can still be
    // read.
    forward_->save_settings(*this);
    // Gives back the references taken in set_top_camera and set_free_camera. current_camera is
    // only a copy of one of them without a reference of its own, so it is simply cleared
    // afterwards.
    for (c_item_t** camera : {&free_camera, &top_camera}) {
      if (*camera) eng::ci_dec_refs(*camera);
      *camera = nullptr;
    }
    current_camera = nullptr;
    // The previews are kept apart from the visual slots and are released explicitly, before the
    // base takes its part down.
    preview_segment.release(*this);
    preview_aux_segment.release(*this);
    delete pins;
    pins = nullptr;
    if (startpos_shader) eng::ci_dec_refs(startpos_shader);
    startpos_shader = nullptr;
    // draw_props tests this copy of the pointer, so it has to be cleared together with the
    // reference.
    startpos_marker.shader = nullptr;
    if (light) {
      if (auto* client = dynamic_cast<client_proc_t*>(process)) client->remove_light(light);
      light = nullptr;
    }
    if (command_registered_ && --info_users == 0) eng::cmd_unregister_command(&info_cmd);
    command_registered_ = false;
    if (bg_map_shader) eng::ci_dec_refs(bg_map_shader);
    bg_map_shader = nullptr;
  }
  // The base releases every slot through the services before the segment server unloads.
  base_ctrl_e::destroy(level);
  if (level == 0) {
    // Only now, after the base has released its slots through them, may the services be detached
    // and freed.
    set_services(nullptr);
    delete slot_services_;
    slot_services_ = nullptr;
    registered_ = false;
  }
}

// Called when the object's memory has moved by delta bytes. The slot services are bound to the new
// address, and pointers into the object itself are shifted: 0x1000 with a delta of 0x200 becomes
// 0x1200.
void edit_ctrl_e::mem_move(ptrdiff_t delta) {
  base_ctrl_e::mem_move(delta);
  if (slot_services_) slot_services_->bind(*this);
  // The records point into the controller's own arrays; the tables they name are static.
  auto rebase = [delta](auto*& pointer) {
    // Null stays null; adding delta to it would produce an address that looks valid to later
    // tests.
    if (pointer)
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
          reinterpret_cast<uintptr_t>(pointer) + static_cast<uintptr_t>(delta));
  };
  rebase(startpos_marker.positions);
  rebase(bg_map_mesh.positions);
  rebase(bg_map_mesh.texcoords);
  rebase(bg_map_mesh.indices);
}

// hq_item becomes -1 when the record is not an element of the map's array, yet the headquarters
// are still placed from its values.
void edit_ctrl_e::place_headquarters(map_misc_item_t& record) {
  hq_item = record_index(map.misc_items.data, map.misc_items.count, &record);
  if (server && server->loaded())
    server->place_headquarters(record.point[0], record.value[0], 0, 3);
}

void edit_ctrl_e::set_mode(int32_t value) {
  mode = value;
  if (const char* text = edit_mode_text(value)) {
    std::snprintf(mode_line, sizeof mode_line, "%s", text);
    forward_->set_mode_text(*this, text);
  }
  if (value == edit_mode_brush) forward_->choose_brush(*this);
  // Any mode change drops the action in progress: the chain, the dragged node, the stamp outline
  // and the raised point. This comes after the calls to forward_, so nothing they leave in these
  // fields survives. With raise_index at -1 build_pins stops showing the height pin.
  chain_state = 0;
  drag_index = -1;
  stamp_hit = false;
  raise_index = -1;
  raise_kind = 0;
}

void edit_ctrl_e::set_item_type(int32_t value) {
  // The chain has to end here because drag_index is read against a different array for aux items:
  // road node 5 would suddenly mean aux node 5.
  chain_state = 0;
  drag_index = -1;
  item_type = value;
  if (const char* text = edit_item_text(value)) {
    std::snprintf(item_line, sizeof item_line, "%s", text);
    forward_->set_item_text(*this, text);
  }
}

// Takes a reference that destroy at level 0 gives back.
void edit_ctrl_e::set_top_camera(c_item_t* camera) {
  top_camera = camera;
  if (camera) eng::ci_inc_refs(camera);
  apply_trailer_camera();
}

void edit_ctrl_e::set_free_camera(c_item_t* camera) {
  free_camera = camera;
  if (camera) eng::ci_inc_refs(camera);
}

// 1 selects the top camera, 2 the free one, anything else none. current_camera changes in every
// case; the result only tells whether the world accepted it as avatar, and is false without a
// world.
bool edit_ctrl_e::select_camera(int32_t which) {
  if (which == 1) {
    current_camera = top_camera;
    ui_pshow(0);
    eng::inp_set_mouse_state(0);
  } else if (which == 2) {
    current_camera = free_camera;
    forward_->free_camera_selected(*this);
    ui_pshow(-1);
    eng::inp_set_mouse_state(1);
  } else {
    current_camera = nullptr;
    ui_pshow(0);
  }
  world_proc_t* w = world();
  return w && w->set_avatar(current_camera);
}

void edit_ctrl_e::move_current_camera(const vec_t& position) {
  // The camera marks its view, and the top camera keeps the height of its zoom.
  edit_camera_hold_t camera(current_camera);
  if (camera) camera->take_position(position);
}

// Only widens bounds, so the caller decides whether to start from an empty range. It takes in each
// piece's own box and also every vertex of its subparts, since either may reach further than the
// other.
void edit_ctrl_e::grow_over_slot(map_bounds_t& bounds, const segment_visual_t& slot) {
  auto grow = [&bounds](const float* low, const float* high) {
    for (int k = 0; k < map_axis_count; ++k) {
      if (low[k] < bounds.min[k]) bounds.min[k] = low[k];
      if (high[k] > bounds.max[k]) bounds.max[k] = high[k];
    }
  };
  if (!slot.pieces) return;
  for (int32_t p = 0; p < slot.piece_count; ++p) {
    grow(slot.pieces[p].bounds.min, slot.pieces[p].bounds.max);
    for (int32_t j = 0; j < slot.subpart_count; ++j) {
      // Subparts are numbered through all pieces: with 3 per piece, subpart 1 of piece 2 is number
      // 7.
      const segment_subpart_t* part = slot.subpart_at(p * slot.subpart_count + j);
      for (int32_t i = 0; part && part->positions && i < part->vertex_count; ++i) {
        const vec_t& v = part->positions[i];
        const float axes[map_axis_count] = {v.x, v.y, v.z, (v.x + v.z) * 0.5f, (v.x - v.z) * 0.5f};
        // A vertex is a box of no size, so it serves as both the low and the high end.
        grow(axes, axes);
      }
    }
  }
}

// The mesh is built first because the edge's bounds are measured from it. An invalid slot or edge
// changes nothing.
void edit_ctrl_e::rebuild_slot(int32_t slot, int32_t edge) {
  if (slot < 0 || slot >= visual_slot_count || !valid_edge(edge)) return;
  visual_slots[slot].built = services()->build_segment(slot, edge);
  map_edge_t& e = map.edges[edge];
  // Emptied first so that an edge that became shorter gets smaller bounds; growing the old ones
  // could never shrink them.
  e.bounds = map_bounds_t{};
  if (slot_services_)
    if (const segment_visual_t* s = slot_services_->segments().slot(slot))
      grow_over_slot(e.bounds, *s);
}

void edit_ctrl_e::rebuild_changed() {
  if (!modified) return;
  // Only edges that hold a slot have a mesh to renew. Clearing the flag afterwards keeps the next
  // call from rebuilding everything again.
  for (int32_t i = 0; i < visual_slot_count; ++i)
    if (visual_slots[i].item >= 0) rebuild_slot(i, visual_slots[i].item);
  modified = false;
}

// Must run again whenever map.start changes, since the corners are stored in world coordinates.
// The square is centred on the start and its upper copy lies edit_marker_height above it.
void edit_ctrl_e::build_start_marker() {
  const vec_t& s = map.start;
  const float h = edit_marker_half;
  const vec_t square[4] = {{-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}};
  for (int i = 0; i < 4; ++i) {
    marker_points[i] = s + square[i];
    marker_points[i + 4] = s + square[i] + vec_t{0.0f, edit_marker_height, 0.0f};
  }
  startpos_marker.format = edit_marker_format;
  startpos_marker.vertex_count = edit_marker_points;
  startpos_marker.index_count = edit_marker_indices;
  startpos_marker.positions = marker_points;
  startpos_marker.texcoords = edit_marker_uv_table;
  startpos_marker.indices = edit_marker_index_table;
  startpos_marker.shader = startpos_shader;
}

void edit_ctrl_e::print_info() {
  using s = edit_info_sizes_t;
  eng::message("Edge count : %d", map.edges.count);
  eng::message("Node count : %d", map.nodes.count);
  eng::message("Aux Edge count : %d", map.aux_edges.count);
  eng::message("Aux Node count : %d", map.aux_nodes.count);
  eng::message("Freeitem count : %d", map.free_items.count);
  eng::message("Sign count : %d", map.signs.count);
  eng::message("Stamp count : %d", map.stamps.count);
  eng::message("Cityblock count : %d", map.city_blocks.count);
  eng::message("Miscitem count : %d", map.misc_items.count);
  eng::message("----");
  // Counts the capacity reserved, not the records in use, with the sizes from edit_info_sizes_t.
  // The products are formed in 64 bits so that large arrays don't overflow, and the division
  // rounds down: 2047 bytes print as 1 kB.
  const int64_t bytes =
      int64_t{map.nodes.capacity} * s::node + int64_t{map.aux_nodes.capacity} * s::aux_node +
      int64_t{map.edges.capacity} * s::edge + int64_t{map.aux_edges.capacity} * s::aux_edge +
      int64_t{map.signs.capacity} * s::sign + int64_t{map.stamps.capacity} * s::stamp +
      int64_t{map.city_blocks.capacity} * s::city_block +
      int64_t{map.free_items.capacity} * s::free_item +
      int64_t{map.misc_items.capacity} * s::misc_item;
  eng::message("Memory usage : %d kB", static_cast<int>(bytes / 1024));
}

// A null path asks the user through the file dialog. Cancelling returns before clear_map, so the
// open map stays as it is.
bool edit_ctrl_e::open_map(const char* given) {
  char chosen[256];
  const char* path = given;
  if (!path) {
    char title[128];
    if (!forward_->file_dialog(*this, title, sizeof title, true, false)) return false;
    std::snprintf(chosen, sizeof chosen, "/maps/%s", title);
    path = chosen;
  }
  clear_map();
  // A save cut off among its renames left the map's files aside: they are settled first.
  frame_settle_maps();
  const int read = load_map(path, nullptr);
  // The old map is already gone at this point, so a failed load leaves no map, and the path is
  // emptied to match.
  if (read < 0) {
    map_path[0] = '\0';
    return false;
  }
  std::snprintf(map_path, sizeof map_path, "%s", path);
  // load_map's result is handed on unchanged, so it is more than a success flag and must reach
  // read_trailer as returned.
  read_trailer(path, read);
  // Rebuilt from the loaded start whether or not the file had a trailer.
  build_start_marker();
  check_signs();
  return true;
}

// Gives -1 for an edge outside the map's array, such as one of the controller's templates.
int32_t edit_ctrl_e::edge_index(const map_edge_t& edge) const {
  return record_index(map.edges.data, map.edges.count, &edge);
}
