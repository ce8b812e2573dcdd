// City-block buildings: generation along the outline, the wall shell, references and drawing.
#include "road/segserver/seg_city.h"

#include <cmath>
#include <new>

#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"segment server"};

constexpr int ring_size = 64;
constexpr uint32_t ground_format =
    r_cache_positions | r_cache_normals | r_cache_texcoords | r_cache_lit | r_cache_blend;
static_assert(ground_format == 331, "city-block ground draw record format");
constexpr uint32_t ground_mode = 2;
constexpr float wall_height = seg_city_setback;
constexpr float wall_depth = seg_city_setback;

// The wall shell of one edge in its eight corners: faces towards the street, the two ends, the
// top and the ground line.
constexpr uint16_t edge_triangles[24] = {1, 2, 0, 0, 2, 3, 4, 0, 5, 5, 0, 3,
                                         6, 7, 1, 1, 7, 2, 1, 6, 0, 0, 6, 4};
constexpr uint8_t edge_materials[8] = {
    seg_city_material_wall, seg_city_material_wall, seg_city_material_wall, seg_city_material_wall,
    seg_city_material_wall, seg_city_material_wall, seg_city_material_end,  seg_city_material_end};

// 2000 / tan of the corner angle whose cosine is c, kept finite for a corner folded onto itself.
float corner_setback(float c) {
  const float q = 1.0f / (c * c) - 1.0f;
  return seg_city_setback / std::sqrt(q > 1e-6f ? q : 1e-6f);
}

physproc_t* physics_of(void* light_process) {
  return light_process ? &static_cast<world_proc_t*>(light_process)->physics : nullptr;
}

// Takes the instance's collision geometry out of the physics and drops the instance's reference.
void drop_geometry(seg_city_block_t& instance) {
  cd_geo_mesh_t* geo = instance.geometry;
  if (!geo) return;
  if (instance.physics) phys_remove_geom(instance.physics, geo);
  if (--geo->ref_count <= 0) delete geo;
  instance.geometry = nullptr;
  instance.physics = nullptr;
}

// The outline points a block uses: none for an empty outline, at most map_block_points (with a log
// line for more).
int usable_outline_points(const seg_city_block_t& instance, const map_city_block_t& block) {
  const int k = block.point_count;
  if (k <= 0) return 0;
  if (k > map_block_points) {
    logger.error("segment server: city block %d has %d outline points; %d used",
                 instance.block_index, k, map_block_points);
    return map_block_points;
  }
  return k;
}

// One edge of the outline with the setbacks of its corners: the shell and the buildings start s1
// after `start` and take `avail` along `dir`.
struct city_edge_t {
  vec_t start;
  vec_t dir;
  float length;
  float s1;
  float avail;
};

// Edge j of an outline of k points (four points close the ring; other outlines run from point 1 to
// point k - 1).
city_edge_t city_edge(const vec_t* p, int k, int j) {
  const bool four = k == 4;
  const int first_edge = four ? 0 : 1;
  const vec_t& start = p[j];
  const vec_t& end = p[four ? (j + 1) % 4 : j + 1];
  city_edge_t edge;
  edge.start = start;
  edge.length = std::sqrt(vec_len_sq(end - start));
  edge.dir = vec_normalise(end - start);
  const vec_t prev_corner = j == first_edge ? p[four ? 3 : k - 2] : p[j - 1];
  const vec_t next_corner = four ? p[(j + 2) % 4] : (j == k - 2 ? p[1] : p[j + 2]);
  const vec_t to_prev = vec_normalise(prev_corner - start);
  const vec_t to_next = vec_normalise(next_corner - end);

  const float c1 = vec_dot(edge.dir, to_prev);
  edge.s1 = c1 > 0.02f ? corner_setback(c1) : 0.0f;
  const float c2 = -vec_dot(edge.dir, to_next);
  float s2 = 0.0f;
  if (c2 > 0.02f) {
    const float t = corner_setback(c2);
    s2 = t + std::sqrt(t * t + 4000000.0f);
  } else if (c2 > -0.8f) {
    s2 = seg_city_setback;
  }
  edge.avail = edge.length - s2;
  if (edge.avail < seg_city_setback) edge.avail = seg_city_setback;
  return edge;
}

// The wall shell of edge e: eight corners, their triangles and materials.
void write_wall_shell(seg_city_block_t& instance, int e, const city_edge_t& edge) {
  const vec_t up{0.0f, 1.0f, 0.0f};
  const vec_t& dir = edge.dir;
  vec_t* c = instance.vertices + 4 + 8 * e;
  const vec_t out{-dir.z * wall_depth, 0.0f, dir.x * wall_depth};
  c[0] = edge.start + dir * edge.s1;
  c[1] = c[0] + dir * (edge.avail - edge.s1);
  c[2] = c[1] + up * wall_height;
  c[3] = c[0] + up * wall_height;
  c[4] = c[0] + out;
  c[5] = c[3] + out;
  c[6] = c[1] + out;
  c[7] = c[2] + out;
  const auto base = static_cast<uint16_t>(4 + 8 * e);
  for (int i = 0; i < 24; ++i)
    instance.indices[6 + 24 * e + i] = static_cast<uint16_t>(base + edge_triangles[i]);
  for (int i = 0; i < 8; ++i) instance.materials[2 + 8 * e + i] = edge_materials[i];
  instance.edge_count = e + 1;
}

// The ground under the block closes the shell.
void write_ground(seg_city_block_t& instance, const vec_t* p) {
  for (int i = 0; i < 4; ++i) instance.vertices[i] = p[i];
  constexpr uint16_t ground[6] = {1, 2, 0, 0, 2, 3};
  for (int i = 0; i < 6; ++i) instance.indices[i] = ground[i];
  instance.materials[0] = instance.materials[1] = seg_city_material_ground;
  instance.vertex_count = 4 + 8 * instance.edge_count;
  instance.index_count = 6 + 24 * instance.edge_count;
}

// Files the shell as a collision mesh in the physics (none without a physics).
void file_shell(seg_city_block_t& instance, physproc_t* physics) {
  if (!physics) return;
  auto* geo = new (std::nothrow) cd_geo_mesh_t(1);
  if (!geo) {
    logger.error("segment server: no memory for the shell of city block %d", instance.block_index);
    return;
  }
  geo->build_begin(false);
  // Every triangle carries its material: the ground pair and eight per edge.
  if (!geo->build_mesh(instance.vertices, instance.vertex_count, instance.indices,
                       instance.index_count, instance.materials, instance.index_count / 3, nullptr,
                       0)) {
    logger.error("segment server: the shell of city block %d was refused", instance.block_index);
    delete geo;
    return;
  }
  geo->build_tree(10.0f, 4);
  if (!phys_insert_geom(physics, geo)) {
    delete geo;
    return;
  }
  instance.geometry = geo;
  instance.physics = physics;
}

// The buildings of one block: models of the block's city look drawn from a ring of 64 numbers of
// the block's seed, placed in rows along the outline edges and stretched to fill each row.
class city_block_builder_t {
 public:
  city_block_builder_t(const seg_server_t& server, seg_city_block_t& instance,
                       const map_city_block_t& block, int k)
      : server_(server), instance_(instance), p_(block.outline), k_(k) {
    randomizer_t random(static_cast<uint32_t>(block.seed));
    for (float& r : ring_) r = random.rand();
    if (block.look >= 0 && block.look < server.city_look_count && server.city_looks)
      look_ = &server.city_looks[block.look];
    else
      logger.error("segment server: city block %d names city look %d of %d", instance.block_index,
                   block.look, server.city_look_count);
    n_ = look_ ? look_->model_count : 0;
  }

  // With one model the block holds one building in its middle (four points) or at its first point.
  bool single_building() {
    if (n_ != 1) return false;
    seg_city_building_t& b = instance_.buildings[0];
    b.slot = 0;
    b.position = k_ == 4 ? (p_[0] + p_[2]) * 0.5f : p_[0];
    b.rotation = quat_t::identity();
    b.stretch = 1.0f;
    instance_.building_count = 1;
    return true;
  }

  // The wall shell and the row of buildings of every edge.
  void build_edges() {
    narrowest_ = 0;
    for (int m = 1; m < n_; ++m)
      if (width_of(m) < width_of(narrowest_)) narrowest_ = m;
    const bool four = k_ == 4;
    const int first_edge = four ? 0 : 1;
    const int edge_end = n_ == 0 ? first_edge : four ? 4 : k_ - 1;
    for (int j = first_edge; j < edge_end; ++j) {
      const city_edge_t edge = city_edge(p_, k_, j);
      write_wall_shell(instance_, j - first_edge, edge);
      // An edge without a direction has nowhere to face.
      if (edge.length > 0.0f) fill_row(edge);
    }
  }

 private:
  float width_of(int slot) const {
    const int model = look_->models[slot];
    return model >= 0 && model < server_.city_model_count && server_.city_models
               ? static_cast<float>(server_.city_models[model].depth)
               : 0.0f;
  }

  // The look's slot that the ring's next number chooses by the weights (slot 0 when none does).
  int draw_slot() {
    const float r = ring_[ring_pos_];
    ring_pos_ = (ring_pos_ + 1) % ring_size;
    float sum = 0.0f;
    for (int m = 0; m < n_; ++m) {
      if (r >= sum && r < sum + look_->weights[m]) return m;
      sum += look_->weights[m];
    }
    return 0;
  }

  // Buildings along one edge until its length is used: the last one that overshoots is kept when
  // the overshoot is small, and the row is then stretched to end at the edge's setback.
  void fill_row(const city_edge_t& edge) {
    const vec_t up{0.0f, 1.0f, 0.0f};
    quat_t yaw;
    yaw.set(up, cartes_2_ypr(edge.dir).y);
    const int first = instance_.building_count;
    float offset = edge.s1;
    float remaining = edge.avail;
    while (instance_.building_count < seg_city_max_buildings) {
      int slot = draw_slot();
      float width = width_of(slot);
      if (width > remaining) {
        slot = narrowest_;
        width = width_of(slot);
      }
      // A model without depth would stand in one place until the block is full.
      if (width <= 0.0f) {
        if (!reported_flat_)
          logger.error(
              "segment server: city look %s has a building without depth; block %d left short",
              look_->name, instance_.block_index);
        reported_flat_ = true;
        return;
      }
      seg_city_building_t& b = instance_.buildings[instance_.building_count];
      b.slot = slot;
      b.position = edge.start + edge.dir * offset;
      b.rotation = yaw;
      b.stretch = 1.0f;
      offset += width;
      remaining -= width;
      if (remaining == 0.0f) {
        ++instance_.building_count;
        return;
      }
      if (remaining > 0.0f) {
        ++instance_.building_count;
        continue;
      }
      if (remaining > -seg_city_overshoot)
        ++instance_.building_count;
      else
        offset -= width;
      stretch_row(first, edge, edge.avail / offset);
      return;
    }
  }

  // Stretches the buildings from `first` by f along the edge, each after the one before it.
  void stretch_row(int first, const city_edge_t& edge, float f) {
    for (int i = first; i < instance_.building_count; ++i) {
      seg_city_building_t& s = instance_.buildings[i];
      s.stretch = f;
      if (i > first) {
        const seg_city_building_t& before = instance_.buildings[i - 1];
        s.position = before.position + edge.dir * (f * width_of(before.slot));
      }
    }
  }

  const seg_server_t& server_;
  seg_city_block_t& instance_;
  const vec_t* p_;
  int k_;
  float ring_[ring_size];
  int ring_pos_ = 0;
  const seg_city_look_t* look_ = nullptr;
  int n_ = 0;
  int narrowest_ = 0;
  bool reported_flat_ = false;
};
}  // namespace

seg_city_block_t* seg_server_t::add_city_block_instance(int index, map_city_block_t& block) {
  if (auto* held = static_cast<seg_city_block_t*>(block.buildings)) {
    ++held->refs;
    return held;
  }
  auto* instance = new (std::nothrow) seg_city_block_t{};
  if (!instance) {
    logger.error("segment server: no memory for the buildings of city block %d", index);
    return nullptr;
  }
  instance->block_index = index;
  instance->refs = 1;
  instance->next = city_block_list;
  if (city_block_list) city_block_list->prev = instance;
  city_block_list = instance;
  ++city_block_instances;
  block.buildings = instance;
  build_city_block(*instance, block);
  return instance;
}

void seg_server_t::remove_city_block_instance(map_city_block_t& block) {
  auto* instance = static_cast<seg_city_block_t*>(block.buildings);
  if (!instance) return;
  if (--instance->refs > 0) return;
  drop_geometry(*instance);
  if (instance->prev)
    instance->prev->next = instance->next;
  else
    city_block_list = instance->next;
  if (instance->next) instance->next->prev = instance->prev;
  --city_block_instances;
  delete instance;
  block.buildings = nullptr;
}

void seg_server_t::renumber_city_blocks(int deleted) {
  for (seg_city_block_t* i = city_block_list; i; i = i->next)
    if (i->block_index > deleted) --i->block_index;
}

void seg_server_t::release_city_blocks() {
  if (city_block_list)
    logger.warning("segment server: %d city blocks still hold buildings; freed",
                   city_block_instances);
  while (seg_city_block_t* instance = city_block_list) {
    city_block_list = instance->next;
    // The shell leaves the physics it was filed in: the light process owns that physics and
    // outlives its controller's segment server, so no freed geometry stays filed.
    drop_geometry(*instance);
    delete instance;
  }
  city_block_instances = 0;
}

void seg_server_t::build_city_block(seg_city_block_t& instance, const map_city_block_t& block) {
  drop_geometry(instance);
  instance.building_count = 0;
  instance.edge_count = 0;
  instance.vertex_count = 0;
  instance.index_count = 0;
  const int k = usable_outline_points(instance, block);
  if (k <= 0) return;
  for (int i = 0; i < 4; ++i) instance.outline[i] = block.outline[i];

  city_block_builder_t builder(*this, instance, block, k);
  // A block of one model holds one building and no shell.
  if (builder.single_building()) return;
  builder.build_edges();
  write_ground(instance, block.outline);
  file_shell(instance, physics_of(light_process_));
}

void seg_server_t::draw_city_blocks(const map_city_block_t* blocks, bool night) {
  if (!blocks) return;
  const void* lights = nullptr;
  if (light_process_) lights = static_cast<world_proc_t*>(light_process_)->get_lights();
  c_item_t* const* shaders = city_shaders[night ? 1 : 0];
  for (const seg_city_block_t* instance = city_block_list; instance; instance = instance->next) {
    const map_city_block_t& block = blocks[instance->block_index];
    int count = block.point_count;
    if (count > map_block_points) count = map_block_points;
    if (count >= 3) {
      gfx_cache_t ground{};
      ground.format = ground_format;
      ground.mode = ground_mode;
      ground.vertex_count = count;
      ground.positions = block.outline;
      ground.normals = block.second;
      // The per-point pairs are stored as raw 32-bit words; the ground reads them as floats.
      ground.texcoords = reinterpret_cast<const float*>(block.pair);
      const int background =
          block.background >= -1 && block.background < terrain_family_count ? block.background : -1;
      ground.shader = terrain_shaders ? terrain_shaders[background] : nullptr;
      ground.lights = lights;
      eng::gfx_cache_data(&ground);
    }
    if (block.look < 0 || block.look >= city_look_count || !city_looks) continue;
    const seg_city_look_t& look = city_looks[block.look];
    for (int i = 0; i < instance->building_count; ++i) {
      const seg_city_building_t& b = instance->buildings[i];
      const int model = look.models[b.slot];
      if (model < 0 || model >= city_model_count || !city_models[model].model) continue;
      eng::gfx_push();
      eng::gfx_translate(b.position.x, b.position.y, b.position.z);
      eng::gfx_qrotate(&b.rotation);
      eng::gfx_scale(1.0f, 1.0f, b.stretch);
      for (int part = 0; part < seg_city_model_parts; ++part) {
        const int shader = look.shaders[b.slot][part];
        if (shader == -1) break;
        c_item_t* item =
            shaders && shader >= 0 && shader < city_shader_count ? shaders[shader] : nullptr;
        eng::qsm_draw_part(city_models[model].model, part, item, 1, 0xFFFFFFFFu);
      }
      eng::gfx_pop();
    }
  }
}
