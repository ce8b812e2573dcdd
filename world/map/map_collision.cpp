// The sector grid of the compiled world map and its query volumes.
#include "world/map/map_collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/mbio.h"
#include "engine/vfs.h"
#include "world/map/map.h"
#include "world/map/map_items.h"
#include "world/map/map_read.h"

namespace {

// Answers box queries on the map's collision by joining the trees of the sectors around a box
// under one small tree, and supplies the triangles those trees name. A query becomes a range of
// grid cells; a volume that covers the range is reused, otherwise build_volume takes the sectors
// and builds one. The cookie handed out with the tree must go back through release_tree, or the
// volume stays in use and cannot expire. Volumes share sector trees through a user count kept by
// take_sector and drop_sector. The expiry pass frees idle volumes and refits the others, reading
// triangles from the map's mesh rows through get_primitive.
bool inside_block(const aabb_node_t* node, const map_query_volume_t& v) {
  const char* p = reinterpret_cast<const char*>(node);
  const char* b = static_cast<const char*>(v.tree_block);
  return b && p >= b && p < b + v.tree_size;
}

// Recomputes the bounds of the volume's own nodes bottom-up; sector roots are left alone.
void refit_own(aabb_node_t* node, const map_query_volume_t& v, int depth) {
  // Below the volume's own nodes the tree runs on into sector trees, which live in their items'
  // blocks and may be shared by other volumes. The block test ends the descent there.
  if (!inside_block(node, v) || node->is_leaf() || depth > map_tree_depth_limit) return;
  refit_own(node->left_child(), v, depth + 1);
  refit_own(node->right_child(), v, depth + 1);
  // Runs after both children are done, so the union takes their new bounds.
  node->clear_bounds();
  node->unite_bounds(*node->left_child());
  node->unite_bounds(*node->right_child());
}

// The header of aabb.dat: corners (x, y, z twice), grid offset, sector size. Every value must be
// a number, the size positive and the grid at most as many sectors an axis as the keys can name.
bool grid_usable(const float v[10]) {
  for (int i = 0; i < 10; ++i)
    if (!std::isfinite(v[i])) return false;
  if (!(v[9] > 0.0f)) return false;
  // Corners 0 and 200000 with a size of 1000 give 200 cells, which passes. The size was found
  // positive above, so the division is defined.
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(double(v[a + 3]) - double(v[a])) / double(v[9]) <= map_sector_axis_cells))
      return false;
  return true;
}

}  // namespace

// ---- cd_geo_sectors_t ---------------------------------------------------------------------------

cd_geo_sectors_t::cd_geo_sectors_t() {
  bounds_.clear_bounds();
  sphere_ = {{0, 0, 0}, 0.0f};
}

cd_geo_sectors_t::~cd_geo_sectors_t() { reset(); }

aabb_node_t* cd_geo_sectors_t::get_tree(void** cookie) {
  // There is no tree for the map as a whole; a caller has to ask with a box.
  if (cookie) *cookie = nullptr;
  return nullptr;
}

void cd_geo_sectors_t::release_tree(void** cookie) {
  // reset frees the volumes and sets no_sectors_, so a cookie kept from before must not be
  // followed then.
  if (!cookie || !*cookie || no_sectors_) return;
  auto* volume = static_cast<map_query_volume_t*>(*cookie);
  // A count of 0 frees nothing here. The volume stays for later queries until expire_sectors finds
  // it too old, counted from its last query and not from this release.
  if (volume->use_count > 0) --volume->use_count;
  *cookie = nullptr;
}

void cd_geo_sectors_t::apply_rotation(quat_t) {
  log_message("WARNING: map_e collision data rotation not supported");
}

void cd_geo_sectors_t::sector_index(const vec_t& p, int32_t out[3]) const {
  // Clamped to one cell beyond the 16-bit keys on either side before the conversion, so that a
  // point far outside the grid (or not a number) still gives a defined index.
  auto axis = [this](float v, float offset) {
    // Cells are centred on whole numbers: with size 1000 and offset 0, x = 1400 gives cell 1 and x
    // = 1600 gives cell 2.
    const float cell = std::nearbyint((v + offset) * inverse_size_);
    if (!(cell >= -1.0f)) return int32_t{-1};
    if (!(cell <= float(map_sector_axis_cells))) return int32_t{map_sector_axis_cells};
    return static_cast<int32_t>(cell);
  };
  out[0] = axis(p.x, grid_offset_.x);
  out[1] = axis(p.y, grid_offset_.y);
  // The grid counts along negative z, so the highest world z has the lowest index. Code that turns
  // a box into a range must swap its z ends.
  out[2] = axis(-p.z, grid_offset_.z);
}

const map_sector_t* cd_geo_sectors_t::sector(uint16_t x, uint16_t y, uint16_t z) const {
  auto it = sectors_.find(map_sector_key(x, y, z));
  return it == sectors_.end() ? nullptr : &it->second;
}

bool cd_geo_sectors_t::take_sector(map_sector_t& s) {
  // Only the first user loads; later ones find the item already held.
  if (s.users++ > 0) return true;
  c_item_t* item = eng::mm_precache(s.file);
  // The reference from mm_precache and the acquire are both kept while the sector has users;
  // drop_sector gives them back in reverse order.
  void* root = item ? citem_acquire(item) : nullptr;
  if (!root) {
    log_error("sector tree %s cannot be loaded: skipped", s.file);
    if (item) eng::ci_dec_refs(item);
    // Back to no users, so the next volume that wants this sector tries the load again.
    s.users = 0;
    return false;
  }
  s.item = item;
  total_bytes_ += static_cast<uint32_t>(map_block_size(item));
  ++loaded_sectors_;
  return true;
}

void cd_geo_sectors_t::drop_sector(map_sector_t& s) {
  if (s.users <= 0 || --s.users > 0) return;
  if (s.item) {
    // The size is read while the item is still held. The minimum keeps the unsigned total from
    // wrapping below zero.
    total_bytes_ -= std::min<uint32_t>(total_bytes_, static_cast<uint32_t>(map_block_size(s.item)));
    citem_release(s.item);
    eng::ci_dec_refs(s.item);
    --loaded_sectors_;
  }
  s.item = nullptr;
  // A later load can bring back the bounds stored in the file, so the refit has to be done again.
  s.refitted = false;
  s.built_root = nullptr;
}

void cd_geo_sectors_t::reset() {
  // Volumes go first: they point into sectors_ and drop their users there.
  for (auto& v : volumes_) free_volume(v.get());
  volumes_.clear();
  // load_sectors took this user for itself, so no volume gives it back.
  if (single_sector_ && single_) drop_sector(*single_);
  single_ = nullptr;
  sectors_.clear();
  sector_order_.clear();
  no_sectors_ = true;
  single_sector_ = false;
}

void cd_geo_sectors_t::load_sectors(const char* folder) {
  reset();
  char name[160];
  std::snprintf(name, sizeof name, "%s/aabb.dat", folder ? folder : "");
  vec_t a{}, b{};
  vfs_stat_t st{};
  map_file_t file;
  // Without an aabb.dat the geometry stays empty and no_sectors_ stays true.
  if (eng::vfs_stat(name, &st) >= 0 && file.read_path(name)) {
    mbio_t in(file.data, file.size);
    float v[10];
    for (float& f : v) in.read_float(f);
    uint32_t count = 0;
    in.read_u32(count);
    // An entry is three 16-bit keys, 6 bytes: 20 bytes left admit at most 3 entries. With this
    // checked first, the loop below cannot run past the data.
    if (in.failed() || count > in.remaining() / 6 || !grid_usable(v)) {
      log_error("%s is malformed", name);
    } else {
      // World z is the negated file z, so the two z values also change places: a file range of 100
      // to 900 becomes -900 to -100, and a keeps the lower end.
      a = {v[0], v[1], -v[5]};
      b = {v[3], v[4], -v[2]};
      grid_offset_ = {v[6], v[7], v[8]};
      inverse_size_ = 1.0f / v[9];
      single_sector_ = count == 1;
      for (uint32_t i = 0; i < count; ++i) {
        uint16_t k[3];
        for (uint16_t& c : k) in.read_u16(c);
        const uint64_t key = map_sector_key(k[0], k[1], k[2]);
        auto [it, added] = sectors_.try_emplace(key);
        // A repeated key is skipped, so sector_order_ names a sector once and a whole-map volume
        // does not take it twice.
        if (!added) continue;
        std::snprintf(it->second.file, sizeof it->second.file, "%s/aabb%04x%04x%04x.btr", folder,
                      k[0], k[1], k[2]);
        sector_order_.push_back(key);
        // A lone sector is loaded now and held until reset. The pointer stays good because an
        // unordered_map does not move its elements when it grows; the sector links of the volumes
        // rely on this too.
        if (single_sector_ && take_sector(it->second)) single_ = &it->second;
      }
      no_sectors_ = false;
    }
  }
  const vec_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const vec_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  bounds_.set_children(nullptr, nullptr);
  bounds_.set_box_bounds(lo, hi);
  // a and b are opposite corners, so half their distance reaches every corner, plus 1 cm of
  // margin. Corners (0, 0, 0) and (600, 800, 0) give centre (300, 400, 0) and radius 501.
  sphere_.centre = (a + b) * 0.5f;
  sphere_.radius = vec_len(sphere_.centre - a) + 1.0f;
}

bool cd_geo_sectors_t::volume_current(const map_query_volume_t& volume) const {
  // The volume's tree was built over these root addresses, so a sector tree that has moved since
  // then makes it unusable.
  for (const map_sector_t* s : volume.sectors)
    if (!s->item || s->item->object != s->built_root) return false;
  return true;
}

aabb_node_t* cd_geo_sectors_t::get_tree_for_box(void** cookie, const vec_t& box_min,
                                                const vec_t& box_max) {
  if (cookie) *cookie = nullptr;
  float bmin[cd_axes], bmax[cd_axes];
  bounds_.get_bounds(bmin, bmax);
  // A box that just touches the bounds still counts as inside. One outside returns null with a
  // null cookie, and there is nothing to release.
  if (box_min.x > bmax[0] || box_min.y > bmax[1] || box_min.z > bmax[2] || box_max.x < bmin[0] ||
      box_max.y < bmin[1] || box_max.z < bmin[2])
    return nullptr;
  const vec_t lo{std::max(box_min.x, bmin[0]), std::max(box_min.y, bmin[1]),
                 std::max(box_min.z, bmin[2])};
  const vec_t hi{std::min(box_max.x, bmax[0]), std::min(box_max.y, bmax[1]),
                 std::min(box_max.z, bmax[2])};
  int32_t low[3], high[3];
  // The z ends are swapped because the index grows towards negative z. With size 1000 and offset
  // 0, a box from z = -2900 to -1200 gives indices 1 to 3.
  sector_index({lo.x, lo.y, hi.z}, low);
  sector_index({hi.x, hi.y, lo.z}, high);
  for (int a = 0; a < 3; ++a) {
    // Indices 1 to 3 become 0 to 4. The high end may pass the grid, as build_volume finds no
    // sectors there. A box that moves within its cells gives the same range again and so finds the
    // same volume.
    low[a] = std::max(low[a] - 1, 0);
    high[a] += 1;
  }
  for (auto& v : volumes_) {
    map_query_volume_t& volume = *v;
    if (volume.low[0] > low[0] || volume.low[1] > low[1] || volume.low[2] > low[2] ||
        volume.high[0] < high[0] || volume.high[1] < high[1] || volume.high[2] < high[2])
      continue;
    // Stopping is enough: the new volume goes to the front of the list and is found before this
    // one next time, while this one is left to expire.
    if (!volume.root || !volume_current(volume)) break;  // build a fresh one
    ++volume.use_count;
    volume.last_use = eng::tmr_read();
    if (cookie) *cookie = &volume;
    return volume.root;
  }
  map_query_volume_t* volume = build_volume(low, high);
  if (!volume) return nullptr;
  if (cookie) *cookie = volume;
  return volume->root;
}

map_query_volume_t* cd_geo_sectors_t::build_volume(const int32_t low[3], const int32_t high[3]) {
  auto owned = std::make_unique<map_query_volume_t>();
  map_query_volume_t* volume = owned.get();
  std::copy(low, low + 3, volume->low);
  std::copy(high, high + 3, volume->high);
  // Item ids are indices into part_trees_, a member that each build overwrites, so two builds must
  // not overlap.
  aabb_subtree_table_t table{part_trees_, map_volume_sector_limit};
  builder_.begin(&table, 0.0f, 1, aabb_tree_leaf_subtree, aabb_tree_leaf_size, nullptr);
  int32_t top[3];
  // The corner with the highest index on all three axes, which on z is the lowest world value.
  sector_index({bounds_.hi(0), bounds_.hi(1), bounds_.lo(2)}, top);
  // A box over the whole map, widened by one, ends at top + 1. Such a range takes the sectors
  // straight from the file's list without testing their keys.
  const bool whole = low[0] <= 0 && low[1] <= 0 && low[2] <= 0 && high[0] >= top[0] + 1 &&
                     high[1] >= top[1] + 1 && high[2] >= top[2] + 1;
  bool full = false;
  auto visit = [&](map_sector_t& s) {
    // part_trees_ has room for this many roots. Sectors beyond it are left out and logged, and the
    // volume is built from those already taken.
    if (volume->sectors.size() >= static_cast<size_t>(map_volume_sector_limit)) {
      full = true;
      return;
    }
    // A sector that cannot be loaded leaves a gap in the volume; the others still answer.
    if (!take_sector(s)) return;
    auto* root = static_cast<aabb_node_t*>(s.item->object);
    // The root is read again after the call, so the tree is built over the address that holds once
    // the item is resident.
    if (!map_make_resident(s.item) || !(root = static_cast<aabb_node_t*>(s.item->object))) {
      drop_sector(s);
      return;
    }
    // Counts only the sectors really taken, so ids run without gaps and match part_trees_.
    const auto id = static_cast<uint32_t>(volume->sectors.size());
    part_trees_[id] = root;
    s.built_root = root;
    aabb_item_t* item = builder_.add_item();
    item->id = id;
    item->min = root->box_lo();
    item->max = root->box_hi();
    item->centre = (item->min + item->max) * 0.5f;
    volume->sectors.push_back(&s);
  };
  if (whole) {
    for (uint64_t key : sector_order_) {
      visit(sectors_[key]);
      if (full) break;
    }
  } else {
    // The keys of the range, x outermost, then y, then z. A range of more cells than the map has
    // sectors takes them from the map's own list, so that a large box costs no more than the map.
    const int32_t lo[3] = {std::max(low[0], 0), std::max(low[1], 0), std::max(low[2], 0)};
    const int32_t hi[3] = {std::min(high[0], 0xffff), std::min(high[1], 0xffff),
                           std::min(high[2], 0xffff)};
    // Held as a double because three axes of 65536 cells overflow 32 bits. An axis whose range is
    // empty makes the product 0.
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= hi[a] < lo[a] ? 0.0 : double(hi[a] - lo[a] + 1);
    // On a map of 300 sectors, a range of 20 by 3 by 20 cells means 300 list tests here instead of
    // 1200 lookups.
    if (cells > double(sector_order_.size())) {
      std::vector<uint64_t> keys;
      for (uint64_t key : sector_order_) {
        const int32_t k[3] = {int32_t(key & 0xffff), int32_t(key >> 16 & 0xffff),
                              int32_t(key >> 32 & 0xffff)};
        if (k[0] >= lo[0] && k[0] <= hi[0] && k[1] >= lo[1] && k[1] <= hi[1] && k[2] >= lo[2] &&
            k[2] <= hi[2])
          keys.push_back(key);
      }
      // x outermost: compare x, then y, then z (the key packs x lowest).
      auto order = [](uint64_t k) {
        // As packed, x = 1, y = 0 would sort before x = 0, y = 5; with x moved to the top it comes
        // after. This matches the loops below, so both ways keep the same sectors when the limit
        // is reached.
        return (k & 0xffff) << 32 | (k >> 16 & 0xffff) << 16 | (k >> 32 & 0xffff);
      };
      std::sort(keys.begin(), keys.end(),
                [&](uint64_t a, uint64_t b) { return order(a) < order(b); });
      for (uint64_t key : keys) {
        visit(sectors_[key]);
        if (full) break;
      }
    } else {
      for (int32_t x = lo[0]; x <= hi[0] && !full; ++x)
        for (int32_t y = lo[1]; y <= hi[1] && !full; ++y)
          for (int32_t z = lo[2]; z <= hi[2] && !full; ++z) {
            auto it = sectors_.find(map_sector_key(uint16_t(x), uint16_t(y), uint16_t(z)));
            if (it != sectors_.end()) visit(it->second);
          }
    }
  }
  if (full)
    log_error("building %s & maximum number[%d] of sectors reached",
              whole ? "whole tree" : "volume", map_volume_sector_limit);
  size_t size = 0;
  void* block = nullptr;
  volume->root = volume->sectors.empty() ? nullptr : builder_.build(&size, &block);
  volume->tree_block = block;
  volume->tree_size = static_cast<uint32_t>(size);
  // The first use belongs to the caller, who gives it back through release_tree.
  volume->use_count = 1;
  volume->last_use = eng::tmr_read();
  if (!volume->root) {
    free_volume(volume);
    return nullptr;
  }
  total_bytes_ += volume->tree_size;
  // Moving the owning pointer leaves the volume at its address, so cookies stay valid while the
  // list shifts.
  volumes_.insert(volumes_.begin(), std::move(owned));
  return volume;
}

void cd_geo_sectors_t::free_volume(map_query_volume_t* volume) {
  // Sectors that no other volume holds are unloaded here. The caller removes the volume from
  // volumes_.
  for (map_sector_t* s : volume->sectors) drop_sector(*s);
  volume->sectors.clear();
  if (volume->tree_block) {
    total_bytes_ -= std::min(total_bytes_, volume->tree_size);
    eng::mem_sys_free(volume->tree_block);
  }
  volume->tree_block = nullptr;
  volume->root = nullptr;
}

bool cd_geo_sectors_t::refit_volume(map_query_volume_t* volume) {
  for (map_sector_t* s : volume->sectors) {
    // The flag belongs to the sector, so one that is shared is refitted once for all its volumes.
    if (s->refitted || !s->item) continue;
    if (!map_make_resident(s->item)) continue;
    const bool done = refit_node(static_cast<aabb_node_t*>(s->item->object));
    s->refitted = true;
    // Ends the work for this pass. The sector is already marked, so the next pass goes on with the
    // one after it.
    if (!done) return false;
  }
  // The volume's upper nodes enclose the sector roots, so they are redone last, once every sector
  // has been handled.
  refit_own(volume->root, *volume, 0);
  return true;
}

void cd_geo_sectors_t::expire_sectors() {
  const uint64_t now = eng::tmr_read();
  bool refit_ok = true;
  for (size_t i = 0; i < volumes_.size();) {
    map_query_volume_t* volume = volumes_[i].get();
    // With an age of 1000000, an idle volume last used at tick 5000000 is freed by a pass after
    // tick 6000000.
    if (expiry_enabled && volume->use_count == 0 &&
        static_cast<double>(volume->last_use) + expiry_age < static_cast<double>(now)) {
      free_volume(volume);
      volumes_.erase(volumes_.begin() + static_cast<ptrdiff_t>(i));
      // The next volume has moved into slot i, so i must not advance.
      continue;
    }
    // After one incomplete refit the remaining volumes wait for a later pass, though they can
    // still expire in this one.
    if (refit_ok && !volume->refitted) {
      volume->refitted = refit_volume(volume);
      refit_ok = volume->refitted;
    }
    ++i;
  }
}

// ---- cd_geo_map_t ---------------------------------------------------------------------------------

cd_geo_map_t::cd_geo_map_t(c_item_t* map_item, bool whole_map)
    : map_item_(map_item), whole_map_(whole_map) {
  set_name("map_e collision");
  // The map is acquired just long enough to read its folder; later calls acquire it again through
  // the item.
  auto* map = map_item ? static_cast<map_e*>(citem_acquire(map_item)) : nullptr;
  if (map) {
    load_sectors(map->path);
    citem_release(map_item);
  }
}

cd_geo_map_t::~cd_geo_map_t() { reset(); }

aabb_node_t* cd_geo_map_t::get_tree_for_box(void** cookie, const vec_t& box_min,
                                            const vec_t& box_max) {
  // Without a grid the bounds are a point at the origin, which a box could still touch.
  if (no_sectors_) {
    if (cookie) *cookie = nullptr;
    return nullptr;
  }
  return cd_geo_sectors_t::get_tree_for_box(cookie, box_min, box_max);
}

void cd_geo_map_t::apply_rotation(quat_t q) { cd_geo_sectors_t::apply_rotation(q); }

int32_t cd_geo_map_t::intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id,
                                        float* t, int32_t) {
  return segment_test_standard(origin, dir, id, t);
}

void cd_geo_map_t::expire_sectors() { cd_geo_sectors_t::expire_sectors(); }

void cd_geo_map_t::get_primitive(cd_primitive_t* pri, bool resolve) {
  // Inside a parent the id is the parent's to resolve. refit_node_at passes false to get this
  // geometry's own triangle.
  if (resolve && parent) {
    parent->get_primitive(pri, resolve);
    return;
  }
  auto* map = map_item_ ? static_cast<map_e*>(citem_acquire(map_item_)) : nullptr;
  if (!map) {
    cd_primitive_set_missing(pri);
    return;
  }
  // The high half names a mesh reference, the low half the position of the triangle's first index,
  // not a triangle number: 0x00030006 is reference 3, indices 6, 7 and 8.
  const uint32_t r = pri->id >> 16, p = pri->id & 0xffff;
  // A negative mesh number turns into a huge unsigned one and fails the same test.
  if (r >= map->reference_count ||
      static_cast<uint32_t>(map->references[r].mesh) >= map->mesh_count) {
    log_error("primitive %08x names reference %u outside the map's %u", pri->id, r,
              map->reference_count);
    cd_primitive_set_missing(pri);
    citem_release(map_item_);
    return;
  }
  const uint32_t mesh = static_cast<uint32_t>(map->references[r].mesh);
  map_mesh_row_t* row = map->load_mesh_row(mesh);
  gdata_mesh_t* sub = nullptr;
  // The hold keeps the row's items acquired while their vertices are read; it is given back below
  // on success and failure alike.
  const bool held = row && (row->flags & map_row_loaded) && map->hold_row(*row);
  if (held) sub = map->sub_mesh(r);
  if (!sub) {
    log_error("unable to get data for chunk %u", mesh);
    cd_primitive_set_missing(pri);
  } else if (p + 2 >= sub->index_count) {
    log_error("primitive %08x lies outside its sub-mesh's %u indices", pri->id, sub->index_count);
    cd_primitive_set_missing(pri);
  } else {
    pri->type = cd_pri_triangle;
    const vec_t* v[3] = {&sub->positions[sub->indices[p]], &sub->positions[sub->indices[p + 1]],
                         &sub->positions[sub->indices[p + 2]]};
    if (pri->flags & cd_pri_vertices) {
      // These point into the mesh item and are not copies, so they last no longer than the row's
      // data stays in place.
      for (int i = 0; i < 3; ++i) pri->vertices[i] = v[i];
      pri->vertex_count = 3;
    }
    // Taking the second and third corners in swapped order turns the normal to the opposite side.
    if (pri->flags & cd_pri_plane) points_compute_equation(pri->plane, *v[0], *v[2], *v[1], 0.0f);
    if (pri->flags & cd_pri_material) pri->material = static_cast<int32_t>(sub->material);
    if (pri->flags & cd_pri_user) pri->user = -1;
    if (pri->flags & cd_pri_bounds) cd_triangle_bounds(*v[0], *v[1], *v[2], pri->min, pri->max);
  }
  if (held) map->release_row(*row);
  citem_release(map_item_);
}

bool cd_geo_map_t::refit_node(aabb_node_t* node) { return refit_node_at(node, 0); }

bool cd_geo_map_t::refit_node_at(aabb_node_t* node, int depth) {
  // The depth limit ends the recursion even on a damaged tree.
  if (!node || depth > map_tree_depth_limit) return true;
  if (!node->is_leaf()) {
    refit_node_at(node->right_child(), depth + 1);
    refit_node_at(node->left_child(), depth + 1);
    node->clear_bounds();
    node->unite_bounds(*node->right_child());
    node->unite_bounds(*node->left_child());
    return true;
  }
  auto* map = map_item_ ? static_cast<map_e*>(citem_acquire(map_item_)) : nullptr;
  if (!map) return true;
  bool done = true;
  float min[cd_axes], max[cd_axes];
  cd_bounds_clear(min, max);
  const uint32_t* ids = node->leaf_ids();
  for (uint16_t i = 0; i < node->leaf_count(); ++i) {
    const uint32_t r = ids[i] >> 16;
    if (r < map->reference_count) {
      const auto mesh = static_cast<uint32_t>(map->references[r].mesh);
      // get_primitive would load the row as well; doing it here is how the leaf learns that a load
      // was needed.
      if (mesh < map->mesh_count && !(map->rows[mesh].flags & map_row_loaded)) {
        map->load_mesh_row(mesh);
        done = false;
      }
    }
    cd_primitive_t pri{};
    pri.id = ids[i];
    pri.flags = cd_pri_bounds;
    get_primitive(&pri, false);
    // The flag is tested again after the call, so a triangle that comes back without bounds adds
    // nothing to the box.
    if (pri.flags & cd_pri_bounds) cd_bounds_unite(min, max, pri.min, pri.max);
  }
  node->set_bounds(min, max);
  citem_release(map_item_);
  return done;
}
