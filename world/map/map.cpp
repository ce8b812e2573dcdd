// The compiled world map: directory, rows, unload pass, drawing through the view tree.
#include "world/map/map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/gdata.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/mbio.h"
#include "engine/vprocess.h"
#include "frame/client_proc.h"
#include "frame/world_proc.h"
#include "world/map/map_collision.h"
#include "world/map/map_items.h"
#include "world/map/map_read.h"

namespace {

// Loads the meshes and lightmaps of a world map on demand, draws those the camera can see and
// unloads those left unused. At level -10 init pins the view tree, reads the directory into rows
// and references, and enters the collision geometry into the physics. Drawing goes from the
// camera's leaf through sphere trees to references, and for each one load_mesh_row, hold_row, the
// drawing and release_row run in that order. load_mesh_row stamps last_use, by which handler picks
// the rows to unload, and it passes over rows that still have users.
constexpr int32_t map_init_level = -10;
constexpr int32_t map_destroy_level = 0;

// The name "<path>/<file>" of a folder file.
template <typename... args_t>
void folder_name(char (&out)[160], const char* fmt, args_t... args) {
  std::snprintf(out, sizeof out, fmt, args...);
}

// mm_map_fld with the owner made current on an item that already existed.
c_item_t* map_folder_item(const char* name, mm_factory_fn factory, map_e* owner) {
  c_item_t* item = eng::mm_map_fld(name, factory, owner);
  if (item) item->user = owner;
  return item;
}

// Drops a view tree whose leaves name references outside the map.
bool sphere_refs_ok(const map_sphere_node_t* node, uint32_t references, int depth) {
  // An empty child and a node below the depth limit both pass, which bounds the recursion;
  // draw_vtree_node tests each reference again before it uses it.
  if (!node || depth > map_tree_depth_limit) return true;
  if (!node->is_leaf())
    return sphere_refs_ok(node->child[0], references, depth + 1) &&
           sphere_refs_ok(node->child[1], references, depth + 1);
  for (uint16_t i = 0; i < node->count; ++i)
    if (node->refs[i] >= references) return false;
  return true;
}

}  // namespace

// ---- world_base_e -----------------------------------------------------------------------------

const evalue_def_t world_base_e::evalue_table =
    evd<&world_base_e::path>("path", &object_e::evalue_table);

world_base_e::world_base_e() = default;
world_base_e::~world_base_e() = default;
const evalue_def_t* world_base_e::get_evalue_root() { return &evalue_table; }
const char* world_base_e::get_default_name() { return "world"; }

// ---- map_e ------------------------------------------------------------------------------------

map_e::map_e() {
  // One list node per block of the shared pool (a 12-byte node of the 32-bit layout).
  if (map_block_pool().blocks_out() == 0)
    map_block_pool().set_pars(sizeof(vptrlist_t::node_t), 256);
  map_noise_build();
}

map_e::~map_e() { free_rows(); }

float map_e::now() const { return process ? static_cast<float>(process->running_time) : 0.0f; }

void map_e::shut_down() {
  if (process) process->shutdown();
}

const level_list_t* map_e::get_init_list() {
  static const level_list_t list{map_init_level, object_e::get_init_list()};
  return &list;
}

const level_list_t* map_e::get_destroy_list() {
  static const level_list_t list{map_destroy_level, entity_t::get_destroy_list()};
  return &list;
}

// The items name the map as their user, so when the entity moves in memory the pinned meshes,
// lightmaps and view tree must all receive the shifted address. Rows that are not loaded have null
// items and are skipped.
void map_e::mem_move(ptrdiff_t delta) {
  self = reinterpret_cast<map_e*>(reinterpret_cast<char*>(self) + delta);
  for (uint32_t i = 0; rows && i < mesh_count; ++i) {
    if (rows[i].mesh) rows[i].mesh->user = self;
    if (rows[i].lightmap) rows[i].lightmap->user = self;
  }
  if (view_tree) view_tree->user = self;
  entity_t::mem_move(delta);
}

bool map_e::read_directory() {
  char name[160];
  folder_name(name, "%s/mesh.dat", path);
  map_file_t file;
  if (!file.read_path(name)) return false;
  mbio_t in(file.data, file.size);
  uint32_t meshes = 0, refs = 0;
  in.read_u32(meshes);
  in.read_u32(refs);
  // A reference takes four bytes, two 16-bit values, so 40 remaining bytes allow at most 10
  // references. Dividing the remainder instead of multiplying refs avoids an overflow, and passing
  // this test means the loop below cannot run out of data. The old rows are still intact when a
  // bad header is refused.
  if (in.failed() || refs > in.remaining() / 4 || meshes > 0xffff) {
    eng::log_t{name}.error("malformed mesh directory");
    return false;
  }
  free_rows();
  // One spare element keeps the allocation from being of zero size when the directory is empty.
  rows = static_cast<map_mesh_row_t*>(eng::mem_sys_alloc(sizeof(map_mesh_row_t) * (meshes + 1)));
  references =
      static_cast<map_mesh_ref_t*>(eng::mem_sys_alloc(sizeof(map_mesh_ref_t) * (refs + 1)));
  if (!rows || !references) {
    free_rows();
    return false;
  }
  // Zeroed rows have the loaded flag clear and null items, which is the state load_mesh_row
  // expects before a first load.
  std::memset(rows, 0, sizeof(map_mesh_row_t) * (meshes + 1));
  for (uint32_t i = 0; i < refs; ++i) {
    uint16_t m = 0, s = 0;
    in.read_u16(m);
    in.read_u16(s);
    if (m >= meshes) {
      eng::log_t{name}.error("reference %u names mesh %u of %u", i, m, meshes);
      free_rows();
      return false;
    }
    references[i] = {static_cast<int16_t>(m), static_cast<int16_t>(s)};
  }
  // The counts are set last: until then mesh_count is 0 from free_rows, so the error exits above
  // free the two arrays without visiting any row.
  mesh_count = meshes;
  reference_count = refs;
  return true;
}

void map_e::free_rows() {
  // Rows must be unloaded while the array still exists, as it holds the only pointers to their
  // packets and pins. The pointers and counts are cleared afterwards, so a second call, such as
  // the destructor's after destroy, does nothing.
  for (uint32_t i = 0; rows && i < mesh_count; ++i) unload_mesh_row(i);
  if (rows) eng::mem_sys_free(rows);
  if (references) eng::mem_sys_free(references);
  rows = nullptr;
  references = nullptr;
  mesh_count = reference_count = 0;
}

bool map_e::check_view_tree() {
  // The tree is acquired only for the length of the test, and it can run only after
  // read_directory, which sets reference_count.
  auto* tree = static_cast<map_vtree_t*>(citem_acquire(view_tree));
  if (!tree) return false;
  bool ok = true;
  for (uint32_t i = 0; ok && i < tree->count; ++i)
    ok = sphere_refs_ok(tree->cells[i]->root, reference_count, 0);
  citem_release(view_tree);
  if (!ok) eng::log_t{view_tree->name}.error("view tree names references outside the map");
  return ok;
}

int map_e::init(int level) {
  const int result = object_e::init(level);
  // The base class runs at every level, but the map sets itself up only at its own one and only if
  // the base succeeded.
  if (result != 0 || level != map_init_level) return result;
  char name[160];
  folder_name(name, "%s/%s", path, "vtree.bsp");
  view_tree = map_folder_item(name, map_vtree_item_create, this);
  // A map without a view tree is accepted, and draw_visible then takes its fallback path; a tree
  // that exists but cannot be loaded ends the process.
  if (view_tree) {
    if (!citem_acquire(view_tree)) {
      eng::log_t{this->name}.error("view tree %s cannot be loaded", name);
      eng::ci_dec_refs(view_tree);
      view_tree = nullptr;
      shut_down();
      return -1;
    }
    // This second reference is the pin, on top of the one from the lookup, so letting the tree go
    // takes two ci_dec_refs. The acquire above served to prove that the tree loads and is given
    // back.
    eng::ci_inc_refs(view_tree);
    citem_release(view_tree);
  }
  if (!read_directory()) {
    eng::log_t{this->name}.error("%s/mesh.dat cannot be read", path);
    shut_down();
    return -1;
  }
  if (view_tree && !check_view_tree()) {
    eng::ci_dec_refs(view_tree);
    eng::ci_dec_refs(view_tree);
    view_tree = nullptr;
    shut_down();
    return -1;
  }
  collision = new cd_geo_map_t(item);
  collision->owner_item = item;
  if (auto* world = dynamic_cast<world_proc_t*>(process)) world->physics.insert_geom(collision);
  return 0;
}

// Null comes back only for an index outside the directory. After a failed load the row itself is
// returned with its loaded flag clear, and hold_row then refuses it, so callers must go through
// hold_row before touching the data.
map_mesh_row_t* map_e::load_mesh_row(uint32_t index) {
  if (!rows || index >= mesh_count) return nullptr;
  map_mesh_row_t& row = rows[index];
  const float t = now();
  if (row.flags & map_row_loaded) {
    // Each request renews the time of use, which is what keeps a visible row from being unloaded
    // by handler.
    row.last_use = t;
    return &row;
  }
  char name[160];
  auto map_pinned = [&](const char* fmt, mm_factory_fn factory) -> c_item_t* {
    // The index is written as four hex digits: row 26 reads mesh001a.gdt and lmap001a.
    folder_name(name, fmt, path, index);
    c_item_t* item = map_folder_item(name, factory, this);
    if (!item) {
      eng::log_t{this->name}.error("%s is missing", name);
      return nullptr;
    }
    if (!citem_acquire(item)) {
      eng::log_t{this->name}.error("%s cannot be loaded", name);
      eng::ci_dec_refs(item);
      return nullptr;
    }
    // The size is counted while the item is acquired. On success the caller owns two references,
    // the lookup's and the pin, and both must be dropped later.
    loaded_bytes += static_cast<uint32_t>(map_block_size(item));
    ++loaded_items;
    eng::ci_inc_refs(item);
    citem_release(item);
    return item;
  };
  row.mesh = map_pinned("%s/mesh%04x.gdt", map_gdt_item_create);
  if (!row.mesh) {
    shut_down();
    return &row;
  }
  row.lightmap = map_pinned("%s/lmap%04x", map_lmap_item_create);
  if (!row.lightmap) {
    // A row is loaded whole or not at all, so a failed lightmap takes back the mesh's share of the
    // counters and both of its references.
    loaded_bytes -= static_cast<uint32_t>(map_block_size(row.mesh));
    --loaded_items;
    eng::ci_dec_refs(row.mesh);
    eng::ci_dec_refs(row.mesh);
    row.mesh = nullptr;
    shut_down();
    return &row;
  }
  void* table = citem_acquire(row.mesh);
  const uint32_t count = table ? gdata_table_count(table) : 0;
  // The packet arrays run parallel to the sub-mesh table, one vertex and one index packet per
  // sub-mesh. If an allocation fails the loop is skipped and packet_count stays 0, so
  // draw_sub_mesh queues nothing for the row.
  row.vertex_packets = static_cast<r_packet_t**>(eng::mem_sys_alloc(sizeof(void*) * (count + 1)));
  row.index_packets = static_cast<r_packet_t**>(eng::mem_sys_alloc(sizeof(void*) * (count + 1)));
  row.packet_count = 0;
  for (uint32_t i = 0; table && row.vertex_packets && row.index_packets && i < count; ++i) {
    const gdata_mesh_t* sub = gdata_table_mesh(table, i);
    r_packet_t* v = eng::gfx_alloc_packet();
    r_packet_t* x = eng::gfx_alloc_packet();
    if (v) {
      // The vertex layout follows the sub-mesh's own flag, and the user value i lets a packet be
      // traced back to its sub-mesh.
      v->set_vdesc((sub->flags & gdata_flag_lightmapped) ? &map_vpd_lmap : &map_vpd_vertex);
      v->set_item(row.mesh);
      v->set_user(this, static_cast<int32_t>(i));
    }
    if (x) {
      x->set_idesc(&map_ipd);
      x->set_item(row.mesh);
      x->set_user(this, static_cast<int32_t>(i));
    }
    row.vertex_packets[i] = v;
    row.index_packets[i] = x;
    // The count grows with each filled entry, so unload_mesh_row releases exactly the entries that
    // were written.
    row.packet_count = i + 1;
  }
  if (table) citem_release(row.mesh);
  row.last_use = t;
  row.flags |= map_row_loaded;
  row.users = 0;
  last_load_time = t;
  return &row;
}

// Takes a row apart in reverse: packets first, since they refer to the mesh item, then the
// lightmap with its children, then the mesh. It does not test users itself; handler does so before
// calling.
void map_e::unload_mesh_row(uint32_t index) {
  if (!rows || index >= mesh_count || !(rows[index].flags & map_row_loaded)) return;
  map_mesh_row_t& row = rows[index];
  for (uint32_t i = 0; i < row.packet_count; ++i) {
    // A packet is freed only when this was its last reference; otherwise another holder keeps it
    // alive.
    if (row.vertex_packets[i] && row.vertex_packets[i]->release() == 0)
      eng::gfx_free_packet(row.vertex_packets[i]);
    if (row.index_packets[i] && row.index_packets[i]->release() == 0)
      eng::gfx_free_packet(row.index_packets[i]);
  }
  if (row.vertex_packets) eng::mem_sys_free(row.vertex_packets);
  if (row.index_packets) eng::mem_sys_free(row.index_packets);
  row.vertex_packets = row.index_packets = nullptr;
  row.packet_count = 0;
  auto unpin = [&](c_item_t* item) {
    if (item->flags & ci_flag_loaded) {
      // The subtraction is limited to the running total, so the unsigned counter cannot wrap: 100
      // counted bytes less an item of 150 gives 0.
      loaded_bytes -= std::min<uint32_t>(loaded_bytes, static_cast<uint32_t>(map_block_size(item)));
    }
    if (loaded_items) --loaded_items;
    eng::ci_dec_refs(item);
  };
  if (row.lightmap) {
    unpin(row.lightmap);
    // The first child is read anew on each pass, because removing it moves the list on; each child
    // leaves the list before its reference is dropped.
    while (c_item_t* child = row.lightmap->first_child) {
      eng::ci_remove_child(row.lightmap, child);
      eng::ci_dec_refs(child);
    }
    eng::ci_dec_refs(row.lightmap);
    row.lightmap = nullptr;
  }
  if (row.mesh) {
    // The sub-meshes' light blocks are gone with the lightmap's children.
    if (void* table = map_mesh_table(row.mesh))
      for (uint32_t i = 0; i < gdata_table_count(table); ++i)
        gdata_table_mesh(table, i)->light_block = nullptr;
    unpin(row.mesh);
    eng::ci_dec_refs(row.mesh);
    row.mesh = nullptr;
  }
  row.flags &= static_cast<uint8_t>(~map_row_loaded);
  row.users = 0;
}

// Only the first user acquires the mesh and the lightmap; further ones just raise the count. On
// failure nothing stays acquired and users remains 0, so release_row must be called only after a
// true answer.
bool map_e::hold_row(map_mesh_row_t& row) {
  if (!(row.flags & map_row_loaded) || !row.mesh) return false;
  if (row.users == 0) {
    if (!citem_acquire(row.mesh)) return false;
    if (row.lightmap && !citem_acquire(row.lightmap)) {
      citem_release(row.mesh);
      return false;
    }
  }
  ++row.users;
  return true;
}

void map_e::release_row(map_mesh_row_t& row) {
  if (row.users <= 0) return;
  // The data is released with the last user; a row held twice goes from 2 to 1 here and stays
  // acquired.
  if (--row.users == 0) {
    citem_release(row.mesh);
    if (row.lightmap) citem_release(row.lightmap);
  }
}

// Turns an index of the reference table into its sub-mesh, or null if the row is not loaded or the
// number is outside its table. It acquires nothing, so the caller holds the row for as long as it
// uses the pointer.
gdata_mesh_t* map_e::sub_mesh(uint32_t reference) {
  if (reference >= reference_count) return nullptr;
  const map_mesh_ref_t ref = references[reference];
  const map_mesh_row_t& row = rows[ref.mesh];
  void* table = (row.flags & map_row_loaded) ? map_mesh_table(row.mesh) : nullptr;
  if (!table || ref.sub_mesh < 0 || static_cast<uint32_t>(ref.sub_mesh) >= gdata_table_count(table))
    return nullptr;
  return gdata_table_mesh(table, static_cast<uint32_t>(ref.sub_mesh));
}

void map_e::handler() {
  const float dt = process ? static_cast<float>(process->frame_time) : 0.0f;
  const float t = now();
  unload_countdown -= dt;
  // A pass runs once per unload_delay and takes rows idle for longer than that, so a row goes
  // between one and two delays after its last use. With a delay of 10, a row used at 3 survives
  // the pass near 10 (13 is not below 10) and goes at the one near 20. While unloading is disabled
  // the countdown keeps falling, so enabling it starts a pass at once.
  if (unload_enabled && unload_countdown < 0.0f) {
    for (uint32_t i = 0; i < mesh_count; ++i) {
      const map_mesh_row_t& row = rows[i];
      if ((row.flags & map_row_loaded) && row.users == 0 && row.last_use + unload_delay < t)
        unload_mesh_row(i);
    }
    unload_countdown = unload_delay;
  }
  // Collision sectors are left alone until two seconds have passed without a mesh load.
  if (collision && t > last_load_time + 2.0f) collision->expire_sectors();
  entity_t::handler();
}

void map_e::draw() { draw_visible(); }

void map_e::draw_sub_mesh(uint32_t sub, gdata_mesh_t* mesh, map_mesh_row_t& row) {
  // Several leaves can name the same sub-mesh; the stamp lets it through once per draw_visible
  // call. It is set before the visibility test, so a rejected sub-mesh is not tested again either.
  if (mesh->frame_stamp == frame_counter) return;
  mesh->frame_stamp = frame_counter;
  // A draw distance of 0 means no distance limit, leaving only the test of the bounding sphere.
  const int visible = mesh->draw_distance
                          ? eng::gfx_sphere_visible_dist(&mesh->centre, mesh->radius,
                                                         static_cast<float>(mesh->draw_distance))
                          : eng::gfx_sphere_visible(&mesh->centre, mesh->radius);
  if (visible && sub < row.packet_count)
    queue_mesh(sub, mesh, mesh->texture, row.vertex_packets, row.index_packets);
}

void map_e::draw_visible() {
  ++frame_counter;
  if (mesh_count == 0) return;
  if (view_tree) {
    if (auto* tree = static_cast<map_vtree_t*>(citem_acquire(view_tree))) {
      vec_t camera{};
      eng::gfx_get_camera(&camera);
      // Each plane sends the camera to child 1 on its right side and to child 0 otherwise, until a
      // leaf lists the cells to draw. If the walk ends without a leaf, nothing is drawn, as the
      // fallback below is only for a missing or unavailable tree.
      const map_plane_node_t* node = tree->plane_root;
      for (int depth = 0; node && !node->is_leaf() && depth <= map_tree_depth_limit; ++depth)
        node = node->child[point_right(camera, node->plane) ? 1 : 0];
      for (uint16_t i = 0; node && node->is_leaf() && i < node->count; ++i)
        draw_vtree_node(tree->cells[node->cells[i]]->root);
      citem_release(view_tree);
      return;
    }
  }
  // Without a tree every row of the map is loaded, and only the sub-meshes marked as fallback are
  // drawn.
  for (uint32_t r = 0; r < mesh_count; ++r) {
    map_mesh_row_t* row = load_mesh_row(r);
    if (!row || !hold_row(*row)) continue;
    void* table = map_mesh_table(row->mesh);
    for (uint32_t i = 0; i < gdata_table_count(table); ++i) {
      gdata_mesh_t* mesh = gdata_table_mesh(table, i);
      if (mesh->flags & gdata_flag_fallback) draw_sub_mesh(i, mesh, *row);
    }
    release_row(*row);
  }
}

void map_e::draw_vtree_node(const map_sphere_node_t* node) {
  // A sphere out of view drops its whole subtree, so rows named only there are neither loaded nor
  // given a new time of use.
  if (!node || !eng::gfx_sphere_visible(&node->centre, node->radius)) return;
  if (!node->is_leaf()) {
    draw_vtree_node(node->child[0]);
    draw_vtree_node(node->child[1]);
    return;
  }
  for (uint16_t i = 0; i < node->count; ++i) {
    const uint32_t reference = node->refs[i];
    if (reference >= reference_count) continue;
    const map_mesh_ref_t ref = references[reference];
    map_mesh_row_t* row = load_mesh_row(static_cast<uint32_t>(ref.mesh));
    if (!row || !hold_row(*row)) continue;
    if (gdata_mesh_t* mesh = sub_mesh(reference))
      draw_sub_mesh(static_cast<uint32_t>(ref.sub_mesh), mesh, *row);
    release_row(*row);
  }
}

void map_e::queue_mesh(uint32_t i, gdata_mesh_t* mesh, c_item_t* shader,
                       r_packet_t** vertex_packets, r_packet_t** index_packets) {
  // An empty sub-mesh is reported and left out before any prototype is allocated.
  if (mesh->index_count == 0) {
    eng::log_t{name}.error("gdata with 0 indices encountered !!!");
    return;
  }
  r_proto_t* proto = eng::gfx_alloc_proto(1);
  if (!proto) return;
  proto->set_vpacket(0, vertex_packets[i]);
  proto->set_ipacket(index_packets[i]);
  proto->set_shader(shader);
  if ((mesh->flags & gdata_flag_lightmapped) && mesh->light_block)
    proto->set_lmap(mesh->light_block);
  auto* client = dynamic_cast<client_proc_t*>(process);
  // Mode 1 hands the whole light list to the one prototype. Modes 3 and 4 queue an extra prototype
  // per light ahead of the plain one, so three lights give four prototypes; in other modes the
  // mesh is queued without lights.
  const int32_t mode = gfx_path_lighting_mode(eng::gfx_path_get_current());
  if (client && mode == 1) {
    // The prototype carries one list: the lights (fogs are the renderer's own business here).
    if (client->get_lights()->head) proto->set_lights(client->get_lights());
  } else if (client && (mode == 3 || mode == 4)) {
    for (auto* n = client->get_lights()->head; n; n = n->next) {
      auto* light = static_cast<r_light_t*>(n->data);
      r_proto_t* extra = eng::gfx_alloc_proto(1);
      if (!extra) continue;
      extra->set_vpacket(0, vertex_packets[i]);
      extra->set_ipacket(index_packets[i]);
      extra->set_shader(shader);
      eng::gfx_queue_light_proto(extra, light, 1.0f);
      if (extra->release() == 0) eng::gfx_free_proto(extra);
    }
  }
  eng::gfx_queue_proto(proto);
  // This gives up the reference from the allocation; the prototype is freed here only if nobody
  // else still holds it.
  if (proto->release() == 0) eng::gfx_free_proto(proto);
}

// Prepares the shaders named by the map's texture list ahead of drawing. The list is optional and
// is not pinned, so the single reference from the lookup is dropped at the end.
void map_e::precache() {
  char name[160];
  folder_name(name, "%s/%s", path, "textures");
  c_item_t* list_item = map_folder_item(name, map_textures_item_create, this);
  if (!list_item) return;
  if (auto* list = static_cast<map_textures_t*>(citem_acquire(list_item))) {
    for (uint32_t i = 0; i < list->count; ++i)
      if (list->records[i].shader) eng::gfx_shader_precache(list->records[i].shader);
    citem_release(list_item);
  }
  eng::ci_dec_refs(list_item);
}

void map_e::destroy(int level) {
  if (level == map_destroy_level) {
    if (collision) {
      // The geometry leaves the physics before the rows it belongs to are freed, and it is deleted
      // only when no other reference to it remains.
      if (auto* world = dynamic_cast<world_proc_t*>(process)) world->physics.remove_geom(collision);
      if (--collision->ref_count <= 0) delete collision;
      collision = nullptr;
    }
    free_rows();
    if (view_tree) {
      eng::ci_dec_refs(view_tree);  // the pin
      eng::ci_dec_refs(view_tree);
      view_tree = nullptr;
    }
  }
  entity_t::destroy(level);
}
