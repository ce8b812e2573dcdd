// Mesh items, the three render-packet descriptors that read them, and the noise table that
// shades their normals.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/frame.h"
#include "world/map/map.h"
#include "world/map/map_items.h"
#include "world/map/map_read.h"

// Turns mesh files into items the renderer can draw from, and supplies the functions through which
// its packets read them. Loading reads the sub-mesh table, ties each sub-mesh to its shader in the
// folder's texture list and scales the normals by the noise table, so map_noise_build has to run
// before the first mesh loads. Freeing gives the shader references back, and moving shifts the
// pointers inside the table. The descriptors at the end find a packet's sub-mesh through its item
// and index.
float map_noise_table[map_noise_size][map_noise_size];

namespace {

// ---- meshes -----------------------------------------------------------------------------------

void drop_textures(void* table) {
  for (uint32_t i = 0; i < gdata_table_count(table); ++i) {
    gdata_mesh_t* m = gdata_table_mesh(table, i);
    if (m->texture) eng::ci_dec_refs(m->texture);
    m->texture = nullptr;
  }
}

void* gdt_load(c_item_t* item) {
  const char* name = item->name ? item->name : "";
  map_e* owner = map_item_owner(item);
  if (!owner) {
    eng::log_t{name}.error("mesh without a map");
    return nullptr;
  }
  char list_name[map_path_size + 16];
  std::snprintf(list_name, sizeof list_name, "%s/%s", owner->path, "textures");
  c_item_t* textures = eng::mm_map_fld(list_name, map_textures_item_create, owner);
  if (!textures) {
    eng::log_t{name}.error("the folder has no texture list");
    return nullptr;
  }
  map_file_t file;
  // The list is acquired only once the file has been read, so a null list stands for either
  // failure.
  auto* list = file.read(item) ? static_cast<map_textures_t*>(citem_acquire(textures)) : nullptr;
  void* table = nullptr;
  if (list) {
    if (file.size < gdata_magic_size || std::memcmp(file.data, gdata_magic, gdata_magic_size)) {
      eng::log_t{name}.error("wrong map version !");
    } else {
      const int32_t count = gdata_mesh_count(file.data, file.size);
      // A negative count becomes size 0, which is reported as malformed and skips the block below.
      const size_t size = count < 0 ? 0 : gdata_table_size(file.data, file.size, count);
      if (size == 0) eng::log_t{name}.error("malformed mesh file");
      // Runs at most once; the loop gives a failed allocation a place to break out to, with table
      // still null.
      for (int32_t pass = 0; size && pass < 1; ++pass) {
        table = map_alloc_block(item, size);
        if (!table) break;
        gdata_table_read(table, size, file.data, file.size);
        // Every index is checked before a shader reference is taken, so the failure path has just
        // the block to free.
        for (uint32_t i = 0; i < gdata_table_count(table); ++i)
          if (gdata_table_mesh(table, i)->texture_index >= list->count) {
            eng::log_t{name}.error("texture %u outside the %u textures",
                                   gdata_table_mesh(table, i)->texture_index, list->count);
            eng::ci_free_mem_unfix(item);
            table = nullptr;
            break;
          }
      }
    }
  }
  if (table) {
    for (uint32_t i = 0; i < gdata_table_count(table); ++i) {
      gdata_mesh_t* m = gdata_table_mesh(table, i);
      m->texture = list->records[m->texture_index].shader;
      // The sub-mesh's own reference, which drop_textures gives back; the list is released at the
      // end of the load.
      if (m->texture) eng::ci_inc_refs(m->texture);
      for (uint32_t v = 0; v < m->vertex_count; ++v) {
        // One table step is 125 cm, so x = 1000 reads entry 8. The pattern repeats after 256
        // steps, 320 m.
        const float s = map_noise_sample(m->positions[v].x * 0.008f, m->positions[v].z * 0.008f);
        // Noise 0 scales the normal by 0.6 and noise 1 by 1.2, so stored normals are not of unit
        // length.
        const float k = (s + 1.0f) * 0.6f;
        m->normals[v] = {m->normals[v].x * k, m->normals[v].y * k, m->normals[v].z * k};
      }
    }
    map_load_done(item);
  }
  if (list) citem_release(textures);
  eng::ci_dec_refs(textures);
  return table;
}

void gdt_free(c_item_t* item) {
  // An item that is not loaded has no table and holds no shader references.
  if ((item->flags & ci_flag_loaded) && item->object) drop_textures(item->object);
  eng::citem_gen_mem_free(item);
}

void gdt_move(c_item_t* item, void* to) {
  if (!map_make_resident(item)) return;
  const ptrdiff_t delta = map_move_block(item, to);
  gdata_mesh_t** meshes = gdata_table_meshes(item->object);
  for (uint32_t i = 0; i < gdata_table_count(item->object); ++i) {
    // The sub-mesh pointer must be shifted before it is followed, since it still holds an address
    // in the old block. The array pointers inside the sub-mesh need the same shift.
    map_shift(meshes[i], delta);
    gdata_mesh_t* m = meshes[i];
    map_shift(m->colours, delta);
    map_shift(m->texcoords0, delta);
    map_shift(m->texcoords1, delta);
    map_shift(m->normals, delta);
    map_shift(m->positions, delta);
    map_shift(m->indices, delta);
  }
}

// ---- descriptors ----------------------------------------------------------------------------------

// The packet's sub-mesh: its mesh item's table entry at the packet's sub-mesh index.
gdata_mesh_t* packet_mesh(r_packet_t* packet) {
  void* table = packet ? map_mesh_table(packet->item) : nullptr;
  // A packet without a table or with an index outside it yields null, which the accessors turn
  // into a null array or a count of 0.
  if (!table || packet->user_index < 0 ||
      static_cast<uint32_t>(packet->user_index) >= gdata_table_count(table))
    return nullptr;
  return gdata_table_mesh(table, static_cast<uint32_t>(packet->user_index));
}

// The field is a template argument, so each array gets a plain function whose address fits a
// descriptor slot.
template <auto field>
const void* get_array(r_packet_t* packet) {
  const gdata_mesh_t* m = packet_mesh(packet);
  return m ? static_cast<const void*>(m->*field) : nullptr;
}

int32_t get_vertex_count(r_packet_t* packet) {
  const gdata_mesh_t* m = packet_mesh(packet);
  return m ? static_cast<int32_t>(m->vertex_count) : 0;
}
int32_t get_index_count(r_packet_t* packet) {
  const gdata_mesh_t* m = packet_mesh(packet);
  return m ? static_cast<int32_t>(m->index_count) : 0;
}
void get_bounds(r_packet_t* packet, float* out) {
  const gdata_mesh_t* m = packet_mesh(packet);
  if (!m) return;
  out[0] = m->centre.x;
  out[1] = m->centre.y;
  out[2] = m->centre.z;
  out[3] = m->radius;
}

// The descriptors store the addresses of these constants, so they must outlive them.
constexpr uint32_t float3 = r_format_float3;
constexpr uint32_t float2 = r_format_float2;
constexpr uint32_t colour = r_format_colour;
constexpr uint32_t index16 = r_format_index16;

constexpr r_vpd_t make_vpd(const char* name, bool lightmapped) {
  r_vpd_t d{};
  d.name = name;
  d.fields[r_slot_position] = {&float3, get_array<&gdata_mesh_t::positions>};
  d.fields[r_slot_normal] = {&float3, get_array<&gdata_mesh_t::normals>};
  d.fields[r_slot_texture0] = {&float2, get_array<&gdata_mesh_t::texcoords0>};
  // The two layouts differ in this slot alone: a second set of texture coordinates for the
  // lightmap, or vertex colours.
  if (lightmapped)
    d.fields[r_slot_texture1] = {&float2, get_array<&gdata_mesh_t::texcoords1>};
  else
    d.fields[r_slot_colour] = {&colour, get_array<&gdata_mesh_t::colours>};
  d.count = get_vertex_count;
  d.extra = get_bounds;
  return d;
}

// ---- noise ------------------------------------------------------------------------------------------

float hash_noise(int32_t x, int32_t y) {
  // Unsigned arithmetic lets the products wrap without undefined behaviour, also for negative
  // coordinates. The result lies between -1 and 1; (0, 0) gives about -0.28.
  uint32_t n = static_cast<uint32_t>(x) + 57u * static_cast<uint32_t>(y);
  n = n ^ (n << 13);
  const uint32_t v = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
  return 1.0f - static_cast<float>(v) / 1073741824.0f;
}

float smooth_noise(int32_t x, int32_t y) {
  const float corners = hash_noise(x - 1, y - 1) + hash_noise(x + 1, y - 1) +
                        hash_noise(x - 1, y + 1) + hash_noise(x + 1, y + 1);
  const float sides =
      hash_noise(x - 1, y) + hash_noise(x + 1, y) + hash_noise(x, y - 1) + hash_noise(x, y + 1);
  // The weights add up to 1 (4/16 + 4/8 + 1/4), so the range stays -1 to 1.
  return corners / 16.0f + sides / 8.0f + hash_noise(x, y) / 4.0f;
}

float cosine_interpolate(float a, float b, float t) {
  // The weight runs 0, 0.5, 1 for t = 0, 0.5, 1 and is level at both ends, so neighbouring cells
  // meet without a crease.
  const float w = (1.0f - std::cos(t * std::numbers::pi_v<float>)) * 0.5f;
  return a * (1.0f - w) + b * w;
}

}  // namespace

float map_noise_interpolated(float x, float y) {
  // Rounds down for negative values too: -0.25 lies in cell -1 at fraction 0.75.
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const auto ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  const float fx = x - fx0, fy = y - fy0;
  const float top = cosine_interpolate(smooth_noise(ix, iy), smooth_noise(ix + 1, iy), fx);
  const float bottom =
      cosine_interpolate(smooth_noise(ix, iy + 1), smooth_noise(ix + 1, iy + 1), fx);
  return cosine_interpolate(top, bottom, fy);
}

void map_noise_build() {
  for (int i = 0; i < map_noise_size; ++i)
    for (int j = 0; j < map_noise_size; ++j) {
      const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
      // Three layers, each at twice the frequency and a quarter of the weight of the one before.
      // The sum is not clamped and can reach 1.3125 either way.
      map_noise_table[i][j] = map_noise_interpolated(0.5f * fi, 0.5f * fj) +
                              0.25f * map_noise_interpolated(fi, fj) +
                              0.0625f * map_noise_interpolated(2.0f * fi, 2.0f * fj);
    }
}

float map_noise_sample(float a, float b) {
  // Values far outside the int range wrap like the rest: only the low 8 bits matter.
  auto wrap = [](float v) {
    if (!std::isfinite(v)) return 0;
    // 65536 is a multiple of 256, so the remainder keeps the low 8 bits and fits the conversion:
    // 300 gives 44 and -1 gives 255.
    const double r = std::nearbyint(std::fmod(static_cast<double>(v), 65536.0));
    return static_cast<int>(static_cast<int64_t>(r) & 255);
  };
  return map_noise_table[wrap(a)][wrap(b)];
}

ci_ops_t map_gdt_ops = {gdt_load, gdt_free, nullptr, gdt_move, nullptr, nullptr, map_item_unlock};

// Built at compile time, so the descriptors are ready before any start-up code runs.
constinit const r_vpd_t map_vpd_lmap = make_vpd("map_vpd_lmap", true);
constinit const r_vpd_t map_vpd_vertex = make_vpd("map_vpd_vertex", false);
// Serves both vertex layouts, as the indices do not depend on them.
constinit const r_ipd_t map_ipd = {
    "map_ipd", &index16, get_array<&gdata_mesh_t::indices>, get_index_count, {}};
