// Aux-segment meshes: building along the aux edge's curve, drawing, freeing.
#include "road/render/aux_segment.h"

#include <cmath>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/client_proc.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {
// Turns one aux edge of the road map into a drawable strip and manages the slots that hold such
// strips. A build checks the map record and the template first, then takes one pool block and two
// renderer packets, and fills the arrays segment by segment along the curve. The packets reach the
// geometry through the small accessor functions here, which read the slot through the packet's
// user pointer, so a slot has to stay at its address while its packets are in use. The cache turns
// slot numbers into slots and passes them the controller whose pool owns the blocks.
constexpr eng::log_t logger{"road render"};
}  // namespace

uint32_t env_light_colour = 0xFFFFFFFFu;

namespace {

// Template vertices whose along-factor is below this sit on the segment's start cross-section.
constexpr float start_fraction = 0.0001f;
// Crossing a curve direction with this gives a level sideways vector, so cross-sections stay
// upright where the edge slopes.
const vec_t aux_up{0.0f, 1.0f, 0.0f};

// Valid only for vertex packets, whose user pointer is stored as the slot type itself. Index
// packets store the base class pointer, and a void pointer has to be cast back to the type it was
// made from.
aux_segment_visual_t* slot_of(r_packet_t* packet) {
  return static_cast<aux_segment_visual_t*>(packet->user);
}
const void* positions_of(r_packet_t* p) { return slot_of(p)->positions; }
const void* normals_of(r_packet_t* p) { return slot_of(p)->normals; }
const void* uvs_of(r_packet_t* p) { return slot_of(p)->uvs; }
const void* indices_of(r_packet_t* p) {
  return static_cast<segment_index_source_t*>(p->user)->packet_indices(p->user_index);
}
int32_t index_count_of(r_packet_t* p) {
  return static_cast<segment_index_source_t*>(p->user)->packet_index_count(p->user_index);
}
int32_t vertices_of(r_packet_t* p) { return slot_of(p)->vertex_count; }
void origin_of(r_packet_t* p, float* out) {
  const vec_t& o = slot_of(p)->origin;
  out[0] = o.x, out[1] = o.y, out[2] = o.z;
}

constexpr r_vpd_t make_vpd(bool with_colour) {
  r_vpd_t d{};
  d.name = "aux_segment_vpd_vertex";
  d.fields[r_slot_position] = {&r_format_float3, positions_of};
  d.fields[r_slot_normal] = {&r_format_float3, normals_of};
  d.fields[r_slot_texture0] = {&r_format_float2, uvs_of};
  // The accessor hands out the address of one global, so all meshes with this field share that
  // colour and a change to it needs no rebuild.
  if (with_colour) d.fields[r_slot_colour] = {&r_format_shared_colour, vpd_light_colour};
  d.count = vertices_of;
  d.extra = with_colour ? origin_of : nullptr;
  return d;
}

// The template's shape as the build reads it, checked once so that every vertex and index the
// build writes stays inside the block and every index names a written vertex.
struct aux_template_t {
  const seg_mesh_part_t* part = nullptr;
  int32_t first = 0;                // F: vertices of the first segment
  int32_t added = 0;                // A: vertices of each further segment
  int32_t per_segment_indices = 0;  // G
  float step = 0.0f;                // S: the template's extent along z

  // A seam entry has two meanings. For a shared start vertex it names the template vertex of the
  // segment before that is reused in its place. For the others it is their offset among the
  // vertices each further segment writes. A start vertex linked to itself is not shared and is
  // written again in each segment.
  bool shared(int32_t j) const {
    return part->fractions[j] < start_fraction && part->seams[j] != j;
  }
};

bool read_template(const seg_aux_model_def_t& model, int32_t index, aux_template_t& out) {
  const seg_mesh_part_t& p = model.part;
  out.part = &p;
  if (!model.mesh || p.vertex_count <= 0 || p.index_count <= 0 || !p.positions || !p.normals ||
      !p.uvs || !p.fractions || !p.seams || !p.indices) {
    logger.warning("Aux model %d (%s) has no mesh; its aux edges are not drawn", index, model.path);
    return false;
  }
  const int32_t f = p.vertex_count;
  float lo = p.positions[0].z, hi = lo;
  int32_t emitted = 0;
  for (int32_t j = 0; j < f; ++j) {
    lo = std::fmin(lo, p.positions[j].z);
    hi = std::fmax(hi, p.positions[j].z);
    // The link's own link is tested too, because from the third segment on build reads
    // seams[seams[v]].
    if (p.seams[j] < 0 || p.seams[j] >= f || p.seams[p.seams[j]] < 0 || p.seams[p.seams[j]] >= f) {
      logger.warning("Aux model %d (%s): vertex %d links outside the template", index, model.path,
                     j);
      return false;
    }
  }
  out.first = f;
  out.added = p.unique_count;
  out.per_segment_indices = p.index_count;
  out.step = hi - lo;
  for (int32_t j = 0; j < f; ++j)
    if (!out.shared(j)) ++emitted;
  // The block is sized from unique_count, so it must equal the number of vertices build really
  // writes, or the arrays would overrun or keep gaps. The negated comparison also turns away a
  // step that is not a number.
  if (emitted != out.added || !(out.step > 0.0f)) {
    logger.warning("Aux model %d (%s): %d vertices a segment for %d kept, step %g; not drawn",
                   index, model.path, emitted, out.added, static_cast<double>(out.step));
    return false;
  }
  for (int32_t k = 0; k < p.index_count; ++k)
    if (p.indices[k] >= f) {
      logger.warning("Aux model %d (%s): index %d names vertex %d of %d", index, model.path, k,
                     p.indices[k], f);
      return false;
    }
  return true;
}

}  // namespace

const void* vpd_light_colour(r_packet_t*) { return &env_light_colour; }

void segment_drop_packet(r_packet_t*& packet) {
  if (packet && packet->release() == 0) eng::gfx_free_packet(packet);
  packet = nullptr;
}

const r_vpd_t aux_segment_vpd_normals = make_vpd(false);
const r_vpd_t aux_segment_vpd_colour = make_vpd(true);
const r_ipd_t segment_ipd = {"segment_ipd", &r_format_index16, indices_of, index_count_of, {}};

bool aux_segment_visual_t::build(base_ctrl_e& controller, int32_t index) {
  // Freeing comes first, so each false return below leaves the slot without a mesh, even if it
  // held one before.
  free_mesh(controller);
  road_map_t& map = controller.map;
  const seg_server_t* server = controller.server;
  if (index < 0 || index >= map.aux_edges.count) {
    logger.warning("Aux edge %d does not exist; nothing built", index);
    return false;
  }
  const map_aux_edge_t& e = map.aux_edges[index];
  if (e.model == -1) return false;
  if (!server || e.model < 0 || e.model >= server->aux_model_count) {
    logger.warning("Aux edge %d names aux model %d, which is not loaded; nothing built", index,
                   e.model);
    return false;
  }
  const int32_t na = e.node[0], nb = e.node[1];
  if (na < 0 || nb < 0 || na >= map.aux_nodes.count || nb >= map.aux_nodes.count) {
    logger.warning("Aux edge %d names aux nodes %d and %d outside the map; nothing built", index,
                   na, nb);
    return false;
  }
  aux_template_t t;
  if (!read_template(server->aux_models[e.model], e.model, t)) return false;
  const float length = e.length;
  if (!(length > 0.0f) || !std::isfinite(length)) {
    logger.warning("Aux edge %d has length %g; nothing built", index, static_cast<double>(length));
    return false;
  }

  // Counts, in 64 bits so that a long edge cannot wrap them.
  const double segments_f = std::ceil(static_cast<double>(length) / t.step);
  // An infinite template step passes the earlier test and shows up here as 0 segments.
  if (!(segments_f >= 1.0)) {
    logger.warning("Aux edge %d: %g cm at a step of %g cm gives no segment; nothing built", index,
                   static_cast<double>(length), static_cast<double>(t.step));
    return false;
  }
  // Tested before the cast, since converting a double too large for the integer type is undefined.
  // No mesh that would fit is lost, because each segment has at least one index of two bytes.
  if (segments_f > aux_mesh_block_bytes) return false;
  // Rounding up squeezes the strip to fit: 1000 cm at a step of 300 cm gives 4 segments, each
  // covering a quarter of the curve.
  const int64_t h = static_cast<int64_t>(segments_f);
  // The first segment writes its whole template, the later ones leave out the shared vertices.
  // With F = 8, A = 4, G = 12 and 3 segments that is 8 + 2 * 4 = 16 vertices and 36 indices, or 16
  // * 32 + 36 * 2 = 584 bytes.
  const int64_t v_count = static_cast<int64_t>(t.added) * (h - 1) + t.first;
  const int64_t i_count = static_cast<int64_t>(t.per_segment_indices) * h;
  if (aux_vertex_bytes * v_count + aux_index_bytes * i_count >= aux_mesh_block_bytes) return false;

  const map_aux_node_t& a = map.aux_nodes[na];
  const map_aux_node_t& b = map.aux_nodes[nb];
  const vec_t pa = a.position, pb = b.position;
  const vec_t ca = a.direction * (length * 0.33333334f);
  const vec_t cb = b.direction * (length * 0.33333334f);

  int32_t shader_index = e.shader;
  if (shader_index < -1 || shader_index >= server->aux_shader_count) {
    logger.warning("Aux edge %d names aux shader %d of %d; drawn with the spare shader", index,
                   shader_index, server->aux_shader_count);
    // This value is used as an index below, so the server's shader and flag tables both need an
    // entry at -1.
    shader_index = -1;
  }
  const bool lit = server->aux_flags[shader_index] != 0;

  // Nothing is held before this point, so the checks above simply return. Once the block is taken,
  // a failure has to go through free_mesh.
  block = controller.mesh_pool().alloc();
  if (!block) return false;
  ipacket = eng::gfx_alloc_packet();
  vpacket = eng::gfx_alloc_packet();
  if (!ipacket || !vpacket) {
    logger.warning("No render packets for aux edge %d; nothing built", index);
    free_mesh(controller);
    return false;
  }
  origin = (pa + pb) * 0.5f;
  vertex_count = static_cast<int32_t>(v_count);
  index_count = static_cast<int32_t>(i_count);
  auto* bytes = static_cast<unsigned char*>(block);
  // For 16 vertices the normals start at byte 192, the texture coordinates at 384 and the indices
  // at 512. The two-byte indices come last, so they cannot upset the alignment of the floats.
  positions = reinterpret_cast<vec_t*>(bytes);
  normals = reinterpret_cast<vec_t*>(bytes + 12 * v_count);
  uvs = reinterpret_cast<float*>(bytes + 24 * v_count);
  indices = reinterpret_cast<uint16_t*>(bytes + 32 * v_count);
  shader = server->aux_shaders[shader_index];
  ipacket->set_idesc(&segment_ipd);
  vpacket->set_vdesc(lit ? &aux_segment_vpd_normals : &aux_segment_vpd_colour);
  ipacket->set_user(static_cast<segment_index_source_t*>(this), 0);
  vpacket->set_user(this, 0);

  const seg_mesh_part_t& p = *t.part;
  const int32_t f = t.first, added = t.added;
  const float step_t = 1.0f / static_cast<float>(h);
  float t0 = 0.0f;
  int32_t out = 0;
  bool bad_index = false;
  uint16_t* idx = indices;
  for (int64_t i = 0; i < h; ++i) {
    // The last segment ends at exactly 1, because adding a rounded 1 / h repeatedly may miss it
    // and leave the strip off its end node. Elsewhere t1 is the same sum the next segment starts
    // from, so the joints meet.
    const float t1 = i == h - 1 ? 1.0f : t0 + step_t;
    vec_t q0, d0, q1, d1;
    smooth_curve(pa, ca, pb, cb, t0, q0, d0);
    smooth_curve(pa, ca, pb, cb, t1, q1, d1);
    const vec_t n0 = vec_normalise(vec_cross(d0, aux_up));
    const vec_t n1 = vec_normalise(vec_cross(d1, aux_up));
    mat_sq_t turn{};
    // One rotation, taken at the segment's start, serves all its normals. Shared vertices keep the
    // normal written by the segment before.
    if (lit) turn = matrix_set_rotate(cartes_2_ypr(-d0));
    for (int32_t j = 0; j < f; ++j) {
      // This must skip just the vertices read_template counted as shared, since the index formulas
      // below depend on where each vertex lands.
      if (i != 0 && t.shared(j)) continue;
      const vec_t& tp = p.positions[j];
      // Template x goes sideways and y straight up. Template z is not used here: the fraction sets
      // the place along the segment, so 0.25 lies a quarter of the way from s0 to s1.
      const vec_t s0 = q0 - n0 * tp.x + vec_t{0.0f, tp.y, 0.0f};
      const vec_t s1 = q1 - n1 * tp.x + vec_t{0.0f, tp.y, 0.0f};
      positions[out] = s0 + (s1 - s0) * p.fractions[j];
      uvs[2 * out] = p.uvs[2 * j];
      // Each segment moves the texture on by one whole repeat: 0.5 in the template becomes 2.5 in
      // the third segment.
      uvs[2 * out + 1] = p.uvs[2 * j + 1] + static_cast<float>(i);
      // Shaders without normals take the shared colour; their normals are zero, never stale.
      if (lit)
        mult_normal_matrix_fast(turn, &p.normals[j], &normals[out], 1);
      else
        normals[out] = vec_t{};
      ++out;
    }
    for (int32_t k = 0; k < t.per_segment_indices; ++k) {
      const int32_t v = p.indices[k];
      const int32_t m = p.seams[v];
      const bool shared = t.shared(v);
      int64_t value;
      // Take F = 8, A = 4 and a shared vertex with m = 6 and seams[6] = 2. Segment 0 uses the
      // vertex itself, segment 1 uses vertex 6 of the first segment, and segment 2 uses 0 * 4 + 2
      // + 8 = 10. That is where segment 1 wrote its own copy of template vertex 6 (8 + 2), so
      // neighbours join on one vertex.
      if (i == 0)
        value = v;
      else if (i == 1)
        value = shared ? m : f + m;
      else
        value = shared ? (i - 2) * added + p.seams[m] + f : (i - 1) * added + f + m;
      // Tested in 64 bits, because the cast below would wrap a bad value into one that looks
      // valid.
      if (value < 0 || value >= v_count) bad_index = true;
      *idx++ = static_cast<uint16_t>(value);
    }
    t0 += step_t;
  }
  if (bad_index) {
    // Links that point past the vertices written would make the renderer read outside the mesh.
    logger.warning("Aux model %d (%s): a seam link leaves the mesh of aux edge %d; nothing built",
                   e.model, server->aux_models[e.model].path, index);
    free_mesh(controller);
    return false;
  }
  aux_edge = index;
  return true;
}

// The view bounds are not consulted, so deciding whether the strip is visible is left to the
// caller.
void aux_segment_visual_t::draw(const map_bounds_t&, client_proc_t* proc) {
  if (!block) return;
  r_proto_t* proto = eng::gfx_alloc_proto(1);
  if (!proto) return;
  proto->set_vpacket(0, vpacket);
  proto->set_ipacket(ipacket);
  proto->set_shader(shader);
  proto->set_user(0);
  proto->set_lights(proc ? proc->get_lights() : nullptr);
  eng::gfx_queue_proto(proto);
  if (proto->release() == 0) eng::gfx_free_proto(proto);
}

void aux_segment_visual_t::free_mesh(base_ctrl_e& controller) {
  segment_drop_packet(ipacket);
  segment_drop_packet(vpacket);
  // A null block marks an empty slot, which makes repeated calls harmless. The arrays lie inside
  // the block, so they are cleared and not freed one by one.
  if (!block) return;
  controller.mesh_pool().free(block);
  block = nullptr;
  positions = normals = nullptr;
  uvs = nullptr;
  indices = nullptr;
  vertex_count = index_count = 0;
  shader = nullptr;
}

void aux_segment_visual_t::release(base_ctrl_e& controller) {
  free_mesh(controller);
  aux_edge = -1;
}

// Only widens what it is given, so the caller must set starting bounds. An empty slot leaves them
// unchanged and answers 0.
int32_t aux_segment_visual_t::update_bounds(map_bounds_t& bounds) const {
  for (int32_t i = 0; i < vertex_count; ++i) {
    const vec_t& v = positions[i];
    // The last two axes are the ground-plane diagonals: (4, 1, 2) gives 3 and 1. They bound a
    // strip that runs diagonally more closely than x and z alone.
    const float axes[5] = {v.x, v.y, v.z, (v.x + v.z) * 0.5f, (v.x - v.z) * 0.5f};
    for (int k = 0; k < 5; ++k) {
      bounds.min[k] = std::fmin(bounds.min[k], axes[k]);
      bounds.max[k] = std::fmax(bounds.max[k], axes[k]);
    }
  }
  return vertex_count;
}

aux_segment_cache_t::aux_segment_cache_t(base_ctrl_e& controller) : controller_(&controller) {
  const int32_t n = controller.aux_slot_count;
  // When no slots are wanted or memory runs out, count_ stays 0 and slot() answers null for each
  // index, so later calls do nothing.
  if (n < 1) return;
  slots_ = new (std::nothrow) aux_segment_visual_t[static_cast<size_t>(n)];
  if (!slots_) {
    logger.error("No memory for %d aux mesh slots", n);
    return;
  }
  count_ = n;
}

aux_segment_cache_t::~aux_segment_cache_t() {
  // The slots have no destructor that returns their blocks, so this must come before the delete,
  // while the controller is still alive.
  release_all();
  delete[] slots_;
}

aux_segment_visual_t* aux_segment_cache_t::slot(int32_t index) {
  return index >= 0 && index < count_ ? &slots_[index] : nullptr;
}

bool aux_segment_cache_t::build(int32_t index, int32_t aux_edge) {
  aux_segment_visual_t* s = slot(index);
  if (!s) {
    logger.warning("Aux mesh slot %d of %d does not exist", index, count_);
    return false;
  }
  return s->build(*controller_, aux_edge);
}

void aux_segment_cache_t::release(int32_t index) {
  if (aux_segment_visual_t* s = slot(index)) s->release(*controller_);
}

void aux_segment_cache_t::draw(int32_t index, const map_bounds_t& view) {
  if (aux_segment_visual_t* s = slot(index)) s->draw(view, drawing_proc);
}

void aux_segment_cache_t::release_all() {
  for (int32_t i = 0; i < count_; ++i) slots_[i].release(*controller_);
}
