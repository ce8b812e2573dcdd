// Segment render slots: packet descriptors and their accessors, the build dispatch by edge kind,
// drawing, visibility, freeing with the undoing of what a build registered, and the slot cache.
#include "road/render/segment_visual.h"

#include <cmath>
#include <functional>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/client_proc.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_server.h"
#include "road/spatial_index.h"

namespace {
constexpr eng::log_t logger{"road render"};
}  // namespace

const vec_t world_up{0.0f, 1.0f, 0.0f};

// Rotations about world_up, (0, sin(a/2), 0, cos(a/2)) for a = -90, 90, 0, 180 degrees.
const quat_t quarter_turn_quats[4] = {{0.0f, -0.70710677f, 0.0f, 0.70710677f},
                                      {0.0f, 0.70710677f, 0.0f, 0.70710677f},
                                      {0.0f, 0.0f, 0.0f, 1.0f},
                                      {0.0f, 1.0f, 0.0f, 0.0f}};

namespace {

// Pieces times sub-parts a slot may allocate: far more than an edge of 65,536-byte pieces needs.
constexpr int64_t max_subparts = 1 << 20;

// make_packets stores the slot's address and the flat sub-part index in each packet, so a slot
// must not move while its packets live.
segment_visual_t* slot_of(r_packet_t* p) { return static_cast<segment_visual_t*>(p->user); }
const segment_subpart_t* part_of(r_packet_t* p) { return slot_of(p)->subpart_at(p->user_index); }

// Like the accessors below, this looks the sub-part up on each call, so a packet whose index no
// longer fits the slot yields null or a count of 0, not a stale pointer.
const void* segment_vpd_positions(r_packet_t* p) {
  const segment_subpart_t* s = part_of(p);
  return s ? s->positions : nullptr;
}
const void* segment_vpd_normals(r_packet_t* p) {
  const segment_subpart_t* s = part_of(p);
  return s ? s->normals : nullptr;
}
const void* segment_vpd_texcoords(r_packet_t* p) {
  const segment_subpart_t* s = part_of(p);
  return s ? s->uvs : nullptr;
}
int32_t segment_vpd_vertex_count(r_packet_t* p) {
  const segment_subpart_t* s = part_of(p);
  return s ? s->vertex_count : 0;
}
void segment_vpd_origin(r_packet_t* p, float* out) {
  const vec_t& o = slot_of(p)->origin;
  out[0] = o.x, out[1] = o.y, out[2] = o.z;
}

constexpr r_vpd_t make_vpd(bool with_colour) {
  r_vpd_t d{};
  d.name = "segment_vpd_vertex";
  d.fields[r_slot_position] = {&r_format_float3, segment_vpd_positions};
  d.fields[r_slot_normal] = {&r_format_float3, segment_vpd_normals};
  d.fields[r_slot_texture0] = {&r_format_float2, segment_vpd_texcoords};
  if (with_colour) d.fields[r_slot_colour] = {&r_format_shared_colour, vpd_light_colour};
  d.count = segment_vpd_vertex_count;
  d.extra = segment_vpd_origin;
  return d;
}

}  // namespace

const r_vpd_t segment_vpd_plain = make_vpd(false);
const r_vpd_t segment_vpd_colour = make_vpd(true);

segment_visual_t::segment_visual_t() = default;

// Only packets and arrays go here. Registrations and pool blocks need the controller, so release()
// has to run before this for a slot that is still bound to an edge.
segment_visual_t::~segment_visual_t() {
  // Blocks belong to the controller's pool, which frees them with itself; packets and the arrays
  // are the slot's own.
  if (subparts)
    for (int64_t i = 0, n = int64_t{piece_count} * subpart_count; i < n; ++i) {
      segment_drop_packet(subparts[i].vpacket);
      segment_drop_packet(subparts[i].ipacket);
    }
  eng::mem_sys_free(arrays);
}

// ---- build -------------------------------------------------------------------------------------

int32_t map_edge_index(const road_map_t& map, const map_edge_t& edge) {
  const map_edge_t* first = map.edges.data;
  if (!first) return -1;
  // The built-in < on pointers into different arrays has no specified result; std::less orders
  // them consistently, which matters because a preview's edge may lie outside the map's array.
  const std::less<const map_edge_t*> before;
  if (before(&edge, first) || !before(&edge, first + map.edges.count)) return -1;
  return static_cast<int32_t>(&edge - first);
}

// Frees what the slot held, picks a builder by the edge's kind, and binds edge_index only once a
// real build has succeeded. A successful preview leaves edge_index at -1, so freeing it later
// returns its mesh but undoes no registrations.
bool segment_visual_t::build(base_ctrl_e& controller, map_edge_t& edge, bool preview,
                             const segment_builders_t& builders) {
  road_map_t& map = controller.map;
  // A preview may show a record that is not in the map (the editor's template of a junction at
  // the cursor); it answers to index -1 in log lines.
  const int64_t index = map_edge_index(map, edge);
  if (index < 0 && !preview) {
    logger.error("Render slot asked to build an edge that is not in the map");
    return false;
  }
  if (arrays || edge_index != -1) {
    // A preview keeps the registrations of an edge the slot is bound to.
    if (preview) edge_index = -1;
    // On a real rebuild edge_index still names the previous edge here, and free_mesh needs it to
    // undo that edge's registrations; it may be reset only afterwards.
    free_mesh(controller);
  }
  edge_index = -1;

  // A preview builds with first_sign at -1 and gets the saved value back below, whether or not the
  // build succeeds. A real build instead seeds random with the edge's index, so rebuilding the
  // same edge starts from the same sequence.
  const int32_t first_sign = edge.first_sign;
  if (preview)
    edge.first_sign = -1;
  else
    random.seed(static_cast<uint32_t>(index));

  const bool terrain_only =
      static_cast<uint32_t>(edge.fields[map_field_flags]) & map_edge_terrain_only;
  segment_builders_t::build_fn builder = nullptr;
  switch (edge.kind) {
    case map_edge_city_road:
      builder = builders.city_road;
      break;
    case map_edge_road:
      builder = terrain_only ? builders.terrain_only : builders.road;
      break;
    case map_edge_fork:
    case map_edge_cross:
    case map_edge_prefab:
      builder = builders.prefab;
      break;
    default:
      logger.error("Render slot: edge %d has kind %d", static_cast<int>(index), edge.kind);
      break;
  }
  bool built = false;
  // Every kind but terrain-only needs its model; without one nothing is built or allocated.
  if (builder && (terrain_only || edge.model != -1)) {
    // Set only around the builder call: place_vegetation, announce_dock and take_city_block read
    // it and register nothing during a preview.
    previewing_ = preview;
    built = builder(*this, controller, edge, preview);
    previewing_ = false;
  }

  if (preview) {
    edge.first_sign = first_sign;
    if (!built) free_mesh(controller);
  } else if (built) {
    // Until this point edge_index is -1, even inside the builder. The failure branch below
    // therefore sets it for a moment, because free_mesh skips the registrations of an unbound
    // slot.
    edge_index = static_cast<int32_t>(index);
  } else if (arrays || prop_count || sign_count || dock_announced_) {
    // A builder that failed after taking something gives it back as the release would.
    edge_index = static_cast<int32_t>(index);
    free_mesh(controller);
    edge_index = -1;
  }
  return built;
}

// ---- draw, visibility --------------------------------------------------------------------------

void segment_visual_t::draw(const map_bounds_t* view, client_proc_t* proc) {
  if (!pieces || !subparts) return;
  for (int32_t p = 0; p < piece_count; ++p) {
    // Each piece is tested by its own bounds; a null view draws every piece that passes the later
    // tests.
    if (view && !map_bounds_overlap(pieces[p].bounds, *view)) continue;
    for (int32_t j = 0; j < subpart_count; ++j) {
      // Sub-parts are stored piece by piece: with 3 per piece, sub-part 1 of piece 2 is at 2 * 3 +
      // 1 = 7.
      const segment_subpart_t& s = subparts[int64_t{p} * subpart_count + j];
      if (s.vertex_count <= 0 || !s.vpacket || !s.ipacket) continue;
      // A sub-part with a radius of 1 or less skips the sphere test and is drawn whenever its
      // piece passes.
      if (s.radius > 1.0f && !eng::gfx_sphere_visible(&s.centre, s.radius)) continue;
      r_proto_t* proto = eng::gfx_alloc_proto(1);
      // Without a proto the rest of the slot is left undrawn for this call.
      if (!proto) return;
      proto->set_vpacket(0, s.vpacket);
      proto->set_ipacket(s.ipacket);
      proto->set_shader(s.shader);
      proto->set_user(0);
      proto->set_lights(proc ? proc->get_lights() : nullptr);
      eng::gfx_queue_proto(proto);
      // Gives up this function's own hold after queueing; the proto is freed here only if
      // release() reports that none is left.
      if (proto->release() == 0) eng::gfx_free_proto(proto);
    }
  }
}

void segment_visual_t::set_visible(base_ctrl_e&, bool visible) {
  // Recorded even for a slot bound to no edge; the props and signs follow only when there is one.
  in_use = visible ? 1 : 0;
  if (edge_index == -1) return;
  for (int32_t i = 0; i < prop_count; ++i)
    if (props[i]) props[i]->visible = in_use;
  for (int32_t i = 0; i < sign_count; ++i)
    if (signs[i]) signs[i]->visible = in_use;
}

// ---- freeing -----------------------------------------------------------------------------------

void segment_visual_t::release(base_ctrl_e& controller) {
  // Must come before the reset, since free_mesh drops the registrations only while edge_index
  // names an edge.
  free_mesh(controller);
  edge_index = -1;
}

// Returns blocks to the pool, drops packets, frees the arrays and, for a bound slot, undoes the
// registrations. Each pointer is tested or cleared, so a second call finds nothing left to free.
// It leaves edge_index to the caller.
void segment_visual_t::free_mesh(base_ctrl_e& controller) {
  if (pieces)
    for (int32_t p = 0; p < piece_count; ++p)
      if (pieces[p].block) {
        controller.mesh_pool().free(pieces[p].block);
        pieces[p].block = nullptr;
      }
  if (subparts)
    for (int64_t i = 0, n = int64_t{piece_count} * subpart_count; i < n; ++i) {
      segment_drop_packet(subparts[i].vpacket);
      segment_drop_packet(subparts[i].ipacket);
    }
  // Blocks and packets are reached through the arrays and these counts, so both loops above must
  // be done first.
  piece_count = 0;
  subpart_count = 0;
  // pieces and subparts point into this one allocation, so a single free returns both and neither
  // may be used after it.
  eng::mem_sys_free(arrays);
  arrays = nullptr;
  pieces = nullptr;
  subparts = nullptr;
  terrain_subparts = terrain_vertex_counts = nullptr;
  for (vec_t*& grid : terrain_grids) grid = nullptr;
  if (edge_index != -1) drop_registrations(controller);
}

void segment_visual_t::drop_registrations(base_ctrl_e& controller) {
  // Instances die with the server's unload; a slot released after it only forgets them.
  seg_server_t* server =
      controller.server && controller.server->loaded() ? controller.server : nullptr;
  road_map_t& map = controller.map;
  // Null when the map now has too few edges; the dock and city block steps below are then skipped,
  // while props, signs and arrows are still handled.
  map_edge_t* edge = edge_index < map.edges.count ? &map.edges[edge_index] : nullptr;

  for (int32_t i = 0; i < prop_count; ++i) {
    seg_prop_instance_t* p = props[i];
    props[i] = nullptr;
    if (!p || !server) continue;
    // The kind tag decides which instance type the base pointer is cast to, so a new prop kind
    // needs its own case and removal call here.
    switch (p->kind) {
      case seg_prop_vegetation:
        server->remove_vegetation(static_cast<seg_veg_instance_t*>(p));
        break;
      case seg_prop_lamp:
        server->remove_lamp(static_cast<seg_lamp_instance_t*>(p));
        break;
      case seg_prop_traffic_light:
        server->remove_traffic_light(static_cast<seg_light_instance_t*>(p));
        break;
      default:
        logger.error("Render slot of edge %d holds a prop of kind %d", edge_index, p->kind);
        break;
    }
  }
  prop_count = 0;

  for (int32_t i = 0; i < sign_count; ++i) {
    seg_sign_instance_t* s = signs[i];
    signs[i] = nullptr;
    if (!s) continue;
    // This reads the instance, so it has to come before the server removes it.
    controller.sign_released(*s);
    if (server) server->remove_sign_instance(s);
  }
  sign_count = 0;

  if (dock_announced_ && edge) controller.dock_released(*edge);
  dock_announced_ = false;

  // A city road's blocks are not recorded in the slot but read again from the edge's fields, so
  // these must still hold the values the build used. Indices outside the map's blocks are passed
  // over.
  if (edge && edge->kind == map_edge_city_road && server)
    for (const int field : {map_field_left_block, map_field_right_block}) {
      const int32_t block = edge->fields[field];
      if (block >= 0 && block < map.city_blocks.count)
        server->remove_city_block_instance(map.city_blocks[block]);
    }

  for (int32_t e = 0; e < segment_arrow_entries; ++e) {
    const int32_t handle = arrow_handles[e];
    if (handle == -1) continue;
    // Cleared before the removal, so that a rewrite cannot bring this entry back. The moved
    // marking may belong to a later entry of this same slot: if entries hold 5 and 9 and removing
    // 5 moves 9 into its place, the second entry becomes 5 and a later turn of the loop removes
    // that.
    arrow_handles[e] = -1;
    if (!server) continue;
    const int32_t owner = server->remove_arrow(handle);
    if (owner != -1) rewrite_moved_arrow(controller, owner, handle);
  }
}

// The buffer moved the marking of `owner` into the freed place `handle`: its owner's entry follows.
void segment_visual_t::rewrite_moved_arrow(base_ctrl_e&, int32_t owner, int32_t handle) {
  // An owner packs both numbers as entry * segment_arrow_owner_unit + edge: twice the unit plus 7
  // means entry 2 of edge 7.
  const int32_t owner_edge = owner % segment_arrow_owner_unit;
  const int32_t entry = owner / segment_arrow_owner_unit;
  if (owner < 0 || entry >= segment_arrow_entries) {
    logger.error("Lane arrow moved for owner %d, which names no slot entry", owner);
    return;
  }
  // This slot is tried first, which also works without a finder.
  segment_visual_t* slot = owner_edge == edge_index ? this : nullptr;
  if (!slot && finder) slot = finder->slot_of_edge(owner_edge);
  // The map may name a slot that is now bound to another edge or to none; its handles must not be
  // touched.
  if (!slot || slot->edge_index != owner_edge) return;
  // An entry at -1 has already been given up and stays so.
  if (slot->arrow_handles[entry] != -1) slot->arrow_handles[entry] = handle;
}

// ---- for the kind builders ---------------------------------------------------------------------

bool segment_visual_t::allocate_arrays(int32_t piece_total, int32_t per_piece) {
  // free_mesh has to clear the previous arrays first; overwriting the pointer would lose them with
  // their blocks and packets.
  if (arrays) {
    logger.error("Render slot of edge %d: arrays allocated twice in one build", edge_index);
    return false;
  }
  // Multiplied in 64 bits, since 65536 pieces of 65536 sub-parts would overflow 32 bits before the
  // limit could refuse them.
  const int64_t total = int64_t{piece_total} * per_piece;
  if (piece_total < 0 || per_piece < 0 || total > max_subparts) {
    logger.error("Render slot: %d pieces of %d sub-parts refused", piece_total, per_piece);
    return false;
  }
  const size_t bytes = sizeof(segment_piece_t) * static_cast<size_t>(piece_total) +
                       sizeof(segment_subpart_t) * static_cast<size_t>(total);
  // A request for zero pieces succeeds without memory: arrays stays null, and subpart() and
  // take_vertex_block() return null.
  if (bytes > 0) {
    arrays = eng::mem_sys_alloc(bytes);
    if (!arrays) {
      logger.error("Render slot: no memory for %d pieces of %d sub-parts", piece_total, per_piece);
      return false;
    }
    pieces = static_cast<segment_piece_t*>(arrays);
    // The sub-parts start right behind the last piece: 4 pieces of 6 sub-parts give 4 piece
    // records followed by 24 sub-part records.
    subparts = reinterpret_cast<segment_subpart_t*>(pieces + piece_total);
    // The memory comes raw, and free_mesh reads block and packet pointers from every record even
    // if the builder stops early, so all records are initialised at once.
    for (int32_t p = 0; p < piece_total; ++p) new (&pieces[p]) segment_piece_t{};
    for (int64_t i = 0; i < total; ++i) new (&subparts[i]) segment_subpart_t{};
  }
  piece_count = piece_total;
  subpart_count = per_piece;
  return true;
}

segment_subpart_t* segment_visual_t::subpart(int32_t piece, int32_t index) {
  if (!subparts || piece < 0 || piece >= piece_count || index < 0 || index >= subpart_count)
    return nullptr;
  return &subparts[int64_t{piece} * subpart_count + index];
}

// Takes the flat index that make_packets hands to the packets, piece * subpart_count + index, and
// compares in 64 bits.
const segment_subpart_t* segment_visual_t::subpart_at(int32_t flat) const {
  if (!subparts || flat < 0 || int64_t{flat} >= int64_t{piece_count} * subpart_count)
    return nullptr;
  return &subparts[flat];
}

void* segment_visual_t::take_vertex_block(base_ctrl_e& controller, int32_t piece) {
  if (!pieces || piece < 0 || piece >= piece_count) return nullptr;
  // A piece keeps one block, so asking again returns the same one and not a second from the pool.
  // If the result is null, segment_writer_t refuses every carve.
  if (!pieces[piece].block) pieces[piece].block = controller.mesh_pool().alloc();
  return pieces[piece].block;
}

bool segment_visual_t::make_packets(int32_t piece, int32_t index, bool colour) {
  segment_subpart_t* s = subpart(piece, index);
  if (!s) return false;
  // Any earlier pair is dropped first, so calling this again for the same sub-part does not leak
  // packets.
  segment_drop_packet(s->vpacket);
  segment_drop_packet(s->ipacket);
  s->vpacket = eng::gfx_alloc_packet();
  s->ipacket = eng::gfx_alloc_packet();
  // A sub-part gets both packets or neither; draw() skips it unless both are there.
  if (!s->vpacket || !s->ipacket) {
    logger.error("Render slot: no render packets for sub-part %d of piece %d", index, piece);
    segment_drop_packet(s->vpacket);
    segment_drop_packet(s->ipacket);
    return false;
  }
  // Fits 32 bits because allocate_arrays caps the total at max_subparts, 1 << 20.
  const int32_t flat = piece * subpart_count + index;
  s->vpacket->set_vdesc(colour ? &segment_vpd_colour : &segment_vpd_plain);
  s->vpacket->set_user(this, flat);
  s->ipacket->set_idesc(&segment_ipd);
  // The user pointer travels as an untyped address, so it must be stored as the type it is read
  // back as. The cast gives the index side its base class, whose address may differ from that of
  // the slot.
  s->ipacket->set_user(static_cast<segment_index_source_t*>(this), flat);
  return true;
}

// On false the slot has not taken the instance, and the caller still has to remove it from the
// server.
bool segment_visual_t::hold_prop(seg_prop_instance_t* instance) {
  if (!instance) return false;
  if (prop_count >= segment_prop_handles) {
    logger.warning("Render slot holds %d props; no more are placed", segment_prop_handles);
    return false;
  }
  props[prop_count++] = instance;
  return true;
}

bool segment_visual_t::hold_sign(seg_sign_instance_t* instance) {
  if (!instance) return false;
  if (sign_count >= segment_sign_handles) {
    logger.warning("Render slot holds %d signs; no more are placed", segment_sign_handles);
    return false;
  }
  signs[sign_count++] = instance;
  return true;
}

seg_veg_instance_t* segment_visual_t::place_vegetation(seg_server_t& server, int32_t model,
                                                       const vec_t& position, const vec_t& normal,
                                                       int32_t rotation) {
  // Testing for room first avoids creating an instance only to remove it again, and keeps a full
  // slot from logging a warning for each further plant.
  if (previewing_ || prop_count >= segment_prop_handles) return nullptr;
  seg_veg_instance_t* v = server.add_vegetation(model, position, normal, rotation);
  if (v && !hold_prop(v)) {
    server.remove_vegetation(v);
    return nullptr;
  }
  return v;
}

void segment_visual_t::announce_dock(base_ctrl_e& controller, map_edge_t& edge) {
  if (previewing_) return;
  controller.dock_built(edge);
  // Remembered so that drop_registrations reports the dock as released, and does so once per
  // announcement.
  dock_announced_ = true;
}

void segment_visual_t::take_city_block(base_ctrl_e& controller, int32_t block) {
  if (previewing_) return;
  road_map_t& map = controller.map;
  if (!controller.server || !controller.server->loaded() || block < 0 ||
      block >= map.city_blocks.count) {
    logger.error("Render slot: city block %d of %d has no buildings to show", block,
                 map.city_blocks.count);
    return;
  }
  // Nothing is stored in the slot for this; drop_registrations finds the block again through the
  // edge's left and right block fields.
  controller.server->add_city_block_instance(block, map.city_blocks[block]);
}

// The index packets read through this and packet_index_count, as the vertex packets do through the
// accessors at the top; a bad flat index gives null and 0.
const uint16_t* segment_visual_t::packet_indices(int32_t flat) const {
  const segment_subpart_t* s = subpart_at(flat);
  return s ? s->indices : nullptr;
}

int32_t segment_visual_t::packet_index_count(int32_t flat) const {
  const segment_subpart_t* s = subpart_at(flat);
  return s ? s->index_count : 0;
}

// ---- the slot cache ----------------------------------------------------------------------------

segment_visual_cache_t::segment_visual_cache_t(base_ctrl_e& controller) : controller_(&controller) {
  // With no slots asked for, or no memory for them, count_ does not rise, so slot() returns null
  // and the calls below do nothing or report failure.
  const int32_t n = controller.visual_slot_count;
  if (n < 1) return;
  slots_ = new (std::nothrow) segment_visual_t[static_cast<size_t>(n)];
  if (!slots_) {
    logger.error("No memory for %d render slots", n);
    return;
  }
  count_ = n;
  // Lets a slot reach the others when removing an arrow moves a marking that one of them owns.
  for (int32_t i = 0; i < n; ++i) slots_[i].finder = this;
}

segment_visual_cache_t::~segment_visual_cache_t() {
  // Has to precede the delete, because the slots' destructors return neither blocks nor
  // registrations. The controller must therefore still be alive here.
  release_all();
  delete[] slots_;
}

segment_visual_t* segment_visual_cache_t::slot(int32_t index) {
  return index >= 0 && index < count_ ? &slots_[index] : nullptr;
}

// Trusts the map's visual_slot without checking that the slot really shows this edge, so callers
// compare edge_index themselves, as rewrite_moved_arrow does.
segment_visual_t* segment_visual_cache_t::slot_of_edge(int32_t edge) {
  const road_map_t& map = controller_->map;
  if (edge < 0 || edge >= map.edges.count) return nullptr;
  return slot(map.edges[edge].visual_slot);
}

bool segment_visual_cache_t::build(int32_t index, int32_t edge) {
  segment_visual_t* s = slot(index);
  road_map_t& map = controller_->map;
  // Both indices are checked here, before the edge is looked up; slot() gives null for a bad slot
  // index.
  if (!s || edge < 0 || edge >= map.edges.count) {
    logger.warning("Render slot %d of %d cannot build edge %d of %d", index, count_, edge,
                   map.edges.count);
    return false;
  }
  return s->build(*controller_, map.edges[edge], false, *builders_);
}

void segment_visual_cache_t::release(int32_t index) {
  if (segment_visual_t* s = slot(index)) s->release(*controller_);
}

void segment_visual_cache_t::set_active(int32_t index, bool active) {
  if (segment_visual_t* s = slot(index)) s->set_visible(*controller_, active);
}

void segment_visual_cache_t::draw(int32_t index, const map_bounds_t& view) {
  if (segment_visual_t* s = slot(index)) s->draw(&view, drawing_proc);
}

// Slots stay allocated and can be built again afterwards; releasing one that is already empty is
// harmless.
void segment_visual_cache_t::release_all() {
  for (int32_t i = 0; i < count_; ++i) slots_[i].release(*controller_);
}
