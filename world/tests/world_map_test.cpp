// The compiled world map's cache items, rows and collision over the data tree's generated folders
// (tools/datagen/worldmap.py) and damaged copies of their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/gdata.h"
#include "engine/vprocess.h"
#include "frame/frame.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host_tmr.h"
#include "host/testkit/testkit.h"
#include "world/map/map.h"
#include "world/map/map_collision.h"
#include "world/map/map_items.h"
#include "world/map/map_read.h"
#include "world/world.h"

namespace {

// Runs the compiled-map code on real bytes: a test reads the data tree's test folder, or writes an
// altered copy of it through the host's write_data, and then checks what the map does with it. Map
// tests put a map_e on a hand-made item with map_fixture and call init before they load rows,
// query the collision or draw. Results are read back from the map's own fields, from the host's
// log and from its render records. The world_map fixture loads the module around a test and
// afterwards compares the lock count, so a reference that a test forgets to give back fails it at
// teardown.
const std::string data_root = std::string(VK_SOURCE_DIR) + "/data";
constexpr const char* test_folder = "/worldmaps/test";

// A file that cannot be opened gives an empty string and no error, so a caller that depends on the
// content has to check for that itself.
std::string file_bytes(const std::string& vpath) {
  std::ifstream in(data_root + vpath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A map over a folder, without a process: its own item is an anonymous item whose object is the
// map, so that the collision geometry reaches it as it reaches a live entity.
struct map_fixture {
  explicit map_fixture(const char* folder) {
    std::snprintf(map.path, sizeof map.path, "%s", folder);
    item = eng::mm_sys_get_new_item();
    // No loader runs for this item, so the object pointer and the loaded flag are set by hand. The
    // item points into this fixture, which must therefore outlive every use of the item.
    item->object = &map;
    item->flags |= ci_flag_loaded;
    map.item = item;
  }
  ~map_fixture() {
    // The map gives up what it holds while its item is still attached. The map is a member of this
    // fixture and not a block of the item, so the item is stripped of its flags and object before
    // its last reference goes.
    map.destroy(0);
    map.item = nullptr;
    item->flags = 0;
    item->object = nullptr;
    eng::ci_dec_refs(item);
  }
  map_e map;
  c_item_t* item;
};

// A test's locals, map_fixture included, are destroyed before TearDown runs, so the lock count is
// compared when no map is left.
struct world_map : ::testing::Test {
  void SetUp() override {
    h.data_tree(data_root);
    ASSERT_TRUE(h.load());
    // Taken after the load, so locks that the module itself holds from loading belong to the
    // baseline.
    guard_locks = module_guard()->lock_count();
  }
  void TearDown() override {
    // Items whose references were dropped may still be in place; they are swept first, as their
    // locks would otherwise count as leaked.
    h.sweep_unreferenced();
    EXPECT_EQ(module_guard()->lock_count(), guard_locks) << "every item's lock given back";
  }
  host::test_host h;
  int guard_locks = 0;
};

// ---- noise ------------------------------------------------------------------------------------

double hash_d(int x, int y) {
  // Unsigned arithmetic wraps modulo 2^32, so negative coordinates and overflowing products are
  // well defined here.
  uint32_t n = static_cast<uint32_t>(x) + 57u * static_cast<uint32_t>(y);
  n ^= n << 13;
  // The mask keeps 31 bits and the division by 2^30 maps them to 0 up to just under 2, so the
  // result lies above -1 and reaches at most 1. For (0, 0), n is 0, which leaves 1376312589 /
  // 1073741824 = 1.2818 and gives about -0.2818.
  return 1.0 - static_cast<double>((n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu) /
                   1073741824.0;
}
// The weights add up to one: four corners at 1/16, four edge neighbours at 1/8 and the centre at
// 1/4. The result thus stays in the range of hash_d.
double smooth_d(int x, int y) {
  return (hash_d(x - 1, y - 1) + hash_d(x + 1, y - 1) + hash_d(x - 1, y + 1) +
          hash_d(x + 1, y + 1)) /
             16 +
         (hash_d(x - 1, y) + hash_d(x + 1, y) + hash_d(x, y - 1) + hash_d(x, y + 1)) / 8 +
         hash_d(x, y) / 4;
}
// The weight follows a half cosine: 0 at t = 0, 0.5 at t = 0.5 and 1 at t = 1, but only 0.146 at t
// = 0.25. Its slope is zero at both ends, so neighbouring cells join without a crease.
double lerp_cos(double a, double b, double t) {
  const double w = (1 - std::cos(t * M_PI)) / 2;
  return a * (1 - w) + b * w;
}
double interp_d(double x, double y) {
  // Floor, not truncation, keeps the fraction in 0..1 below zero as well: -0.5 gives cell -1 and
  // fraction 0.5.
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  const double fx = x - ix, fy = y - iy;
  return lerp_cos(lerp_cos(smooth_d(ix, iy), smooth_d(ix + 1, iy), fx),
                  lerp_cos(smooth_d(ix, iy + 1), smooth_d(ix + 1, iy + 1), fx), fy);
}

TEST(map_noise, table_matches_an_independent_double_computation) {
  map_noise_build();
  // At the origin the three octaves sample the same lattice point, so their weights simply add: 1
  // + 0.25 + 0.0625 = 1.3125.
  EXPECT_FLOAT_EQ(map_noise_table[0][0], 1.3125f * map_noise_interpolated(0, 0));
  for (int i : {0, 1, 7, 100, 255})
    for (int j : {0, 3, 128, 254, 255}) {
      // For whole i and j only the first octave can fall between lattice points: i = 7 samples it
      // at 3.5, the others at 7 and 14. The odd indices are therefore the ones that exercise the
      // cosine blend.
      const double want =
          interp_d(0.5 * i, 0.5 * j) + 0.25 * interp_d(i, j) + 0.0625 * interp_d(2.0 * i, 2.0 * j);
      EXPECT_NEAR(map_noise_table[i][j], want, 2e-5) << i << ", " << j;
    }
  // Sampling rounds to nearest (ties to even) and wraps by 256.
  EXPECT_EQ(map_noise_sample(2.5f, 0.0f), map_noise_table[2][0]);
  // 3.5 lies midway and goes to the even 4, while 256 wraps to column 0.
  EXPECT_EQ(map_noise_sample(3.5f, 256.0f), map_noise_table[4][0]);
  // -1 wraps to row 255. -0.4 rounds to 0 before wrapping; flooring it would pick column 255
  // instead.
  EXPECT_EQ(map_noise_sample(-1.0f, -0.4f), map_noise_table[255][0]);
}

// ---- items --------------------------------------------------------------------------------------

TEST_F(world_map, sector_tree_loader_takes_exactly_the_btr_extension) {
  struct name_case {
    const char* name;
    bool taken;
  };
  // The match is exact and case-sensitive: a longer, shorter, missing or upper-case extension
  // yields a null item, and then there is no reference to drop.
  for (const name_case& c : {name_case{"/w/aabb000100010001.btr", true},
                             {"/w/a.btrx", false},
                             {"/w/a.bt", false},
                             {"/w/a", false},
                             {"/w/a.BTR", false}}) {
    c_item_t* item = map_btr_item_create(nullptr, nullptr, c.name);
    EXPECT_EQ(item != nullptr, c.taken) << c.name;
    if (item) eng::ci_dec_refs(item);
  }
}

TEST_F(world_map, texture_list_with_no_records_loads_empty) {
  // A count of 0 and one with all bits set both mean an empty list. The bytes contain zeros, so
  // the string is built with an explicit length of 4; without it the first case would end up
  // empty.
  for (const char* count : {"\0\0\0\0", "\xff\xff\xff\xff"}) {
    h.write_data("/wm/t/textures", std::string(count, 4));
    c_item_t* item = eng::mm_map_fld("/wm/t/textures", map_textures_item_create, nullptr);
    ASSERT_NE(item, nullptr);
    auto* list = static_cast<map_textures_t*>(citem_acquire(item));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0u);
    citem_release(item);
    eng::ci_dec_refs(item);
    // Both rounds use the same path, so the unreferenced item of the first is swept before the
    // second count is written.
    h.sweep_unreferenced();
  }
  // More records than the file holds: no list.
  h.write_data("/wm/u/textures", std::string("\x05\0\0\0", 4) + std::string(68, 'a'));
  c_item_t* item = eng::mm_map_fld("/wm/u/textures", map_textures_item_create, nullptr);
  ASSERT_NE(item, nullptr);
  // The item itself is created even for a bad file; the failure shows only here, as a null object.
  // An acquire that failed is not paired with a release, and only the item's reference is dropped.
  EXPECT_EQ(citem_acquire(item), nullptr);
  eng::ci_dec_refs(item);
}

TEST_F(world_map, rows_load_lightmaps_and_survive_a_move_of_every_item) {
  map_fixture f(test_folder);
  ASSERT_EQ(f.map.init(-10), 0);
  ASSERT_EQ(f.map.mesh_count, 4u);
  ASSERT_NE(f.map.view_tree, nullptr);
  map_mesh_row_t* row = f.map.load_mesh_row(0);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->flags & map_row_loaded);
  EXPECT_EQ(f.map.loaded_items, 2u);
  // The row is held while pointers into its items are in use; release_row ends that before the
  // items are moved.
  ASSERT_TRUE(f.map.hold_row(*row));
  void* table = map_mesh_table(row->mesh);
  ASSERT_EQ(gdata_table_count(table), 2u);
  gdata_mesh_t* lit = gdata_table_mesh(table, 0);
  gdata_mesh_t* coloured = gdata_table_mesh(table, 1);
  EXPECT_EQ(lit->flags, gdata_flag_lightmapped);
  EXPECT_EQ(coloured->flags, gdata_flag_fallback);
  ASSERT_NE(lit->light_block, nullptr);
  ASSERT_TRUE(map_lblock_resident(lit->light_block));
  ASSERT_TRUE(map_lblock_resident(coloured->light_block));
  // The position and the colour are copied by value, because the pointers they are read through do
  // not survive the move below.
  const vec_t first_position = lit->positions[0];
  const uint32_t first_colour = coloured->colours[0];
  EXPECT_EQ(first_colour >> 24, 0xFFu);  // copied from the lightmap page as RGBA
  f.map.release_row(*row);

  ASSERT_GT(h.move_items(), 0);
  // The table and both sub-mesh pointers are fetched again from the row's item: the old ones still
  // name the place the data stood in before the move.
  table = map_mesh_table(row->mesh);
  lit = gdata_table_mesh(table, 0);
  coloured = gdata_table_mesh(table, 1);
  EXPECT_EQ(lit->positions[0], first_position);
  EXPECT_EQ(coloured->colours[0], first_colour);
  for (gdata_mesh_t* sub : {lit, coloured}) {
    auto* page = static_cast<map_lmap_page_t*>(sub->light_block->object);
    const char* block = static_cast<const char*>(row->lightmap->object);
    // The light block's object must point into the lightmap's present block, at or after its start
    // and before its end. A pointer that the move failed to adjust would fall outside.
    ASSERT_GE(reinterpret_cast<const char*>(page), block);
    EXPECT_LT(reinterpret_cast<const char*>(page), block + map_block_size(row->lightmap));
    EXPECT_EQ(page->format0, 1);
    EXPECT_EQ(page->update[0], page->width);  // the entry's first page
    // The page's own pixel pointer has to follow the move too: the pixels start directly behind
    // the page header.
    EXPECT_EQ(reinterpret_cast<const char*>(page->pixels),
              reinterpret_cast<const char*>(page) + sizeof(map_lmap_page_t));
  }
  // The view tree still lists every cell.
  auto* tree = static_cast<map_vtree_t*>(citem_acquire(f.map.view_tree));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->count, 4u);
  EXPECT_FALSE(tree->plane_root->is_leaf());
  EXPECT_EQ(tree->plane_root->child[0]->count, 4u);
  citem_release(f.map.view_tree);
}

// Every file of the folder cut short at several places: the load that reads it fails with a log
// line, nothing reads past the buffer.
TEST_F(world_map, truncated_files_fail_their_load_without_a_crash) {
  for (const char* file : {"mesh0000.gdt", "lmap0000", "vtree.bsp", "textures", "mesh.dat"}) {
    const std::string bytes = file_bytes(std::string(test_folder) + "/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    // The cuts leave nothing, stop inside the first and the second four-byte word, keep a third of
    // the file, and drop just the last byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(7), bytes.size() / 3, bytes.size() - 1}) {
      const std::string folder = "/cut/" + std::string(file) + std::to_string(cut);
      // The folder first gets intact copies, then the file under test is overwritten with its
      // short version, so a failure can be put down to that one file. The files of mesh 0 suffice,
      // as only row 0 is loaded.
      for (const char* other : {"mesh.dat", "mesh0000.gdt", "lmap0000", "vtree.bsp", "textures"})
        h.write_data(folder + "/" + other, file_bytes(std::string(test_folder) + "/" + other));
      h.write_data(folder + "/" + file, bytes.substr(0, cut));
      map_fixture f(folder.c_str());
      const int result = f.map.init(-10);
      // A cut file can fail at two points. A bad vtree.bsp or mesh.dat may make init fail; the
      // mesh, lightmap and texture files are read later, so init passes and the row comes back
      // non-null with its loaded flag clear.
      if (result == 0) {
        map_mesh_row_t* row = f.map.load_mesh_row(0);
        ASSERT_NE(row, nullptr);
        // An empty lightmap file is a lightmap without entries.
        const bool empty_lightmap = !std::strcmp(file, "lmap0000") && cut == 0;
        if (!empty_lightmap && (!std::strcmp(file, "mesh0000.gdt") ||
                                !std::strcmp(file, "lmap0000") || !std::strcmp(file, "textures"))) {
          EXPECT_FALSE(row->flags & map_row_loaded) << file << " cut at " << cut;
        }
      } else {
        EXPECT_TRUE(!std::strcmp(file, "vtree.bsp") || !std::strcmp(file, "mesh.dat"))
            << file << " cut at " << cut;
      }
    }
  }
  EXPECT_TRUE(host::log_contains("wrong map version !"));
}

TEST_F(world_map, corrupted_indices_fail_the_load_that_reads_them) {
  // A lightmap entry naming a reference beyond the map's, a mesh naming a texture beyond the list.
  std::string lmap = file_bytes(std::string(test_folder) + "/lmap0000");
  lmap[0] = '\x7f';
  std::string textures = file_bytes(std::string(test_folder) + "/textures");
  textures[0] = '\x01';  // one texture: the coloured sub-mesh's texture 1 is outside
  for (const auto& [file, bytes, message] :
       {std::tuple{"lmap0000", lmap, "outside the map's"},
        std::tuple{"textures", textures, "texture 1 outside the 1 textures"}}) {
    const std::string folder = std::string("/bad/") + file;
    // The view tree is left out on purpose of neither case: init returns 0 without one, and the
    // bad index is found only when the row is loaded.
    for (const char* other : {"mesh.dat", "mesh0000.gdt", "lmap0000", "textures"})
      h.write_data(folder + "/" + other, file_bytes(std::string(test_folder) + "/" + other));
    h.write_data(folder + "/" + file, bytes);
    map_fixture f(folder.c_str());
    ASSERT_EQ(f.map.init(-10), 0);
    EXPECT_FALSE(f.map.load_mesh_row(0)->flags & map_row_loaded);
    EXPECT_TRUE(host::log_contains(message)) << file;
  }
}

// ---- collision ------------------------------------------------------------------------------------

TEST_F(world_map, sector_volumes_are_shared_released_and_expire) {
  map_fixture f(test_folder);
  ASSERT_EQ(f.map.init(-10), 0);
  cd_geo_map_t* geo = f.map.collision;
  ASSERT_NE(geo, nullptr);
  ASSERT_FALSE(geo->no_sectors());
  void* cookie = nullptr;
  // A box beyond the map's sectors gives no tree and leaves no volume behind, so this cookie has
  // nothing to release.
  EXPECT_EQ(geo->get_tree_for_box(&cookie, {90000, 0, 0}, {91000, 10, 10}), nullptr);
  EXPECT_EQ(geo->volume_count(), 0);

  void* outer = nullptr;
  void* inner = nullptr;
  aabb_node_t* a = geo->get_tree_for_box(&outer, {-1000, -500, -4000}, {1000, 500, -2000});
  ASSERT_NE(a, nullptr);
  // The second box lies inside the first, so it is answered from the same volume: same tree, same
  // cookie and a use count of 2 instead of a second volume.
  aabb_node_t* b = geo->get_tree_for_box(&inner, {-100, -50, -3100}, {100, 50, -2900});
  EXPECT_EQ(a, b);
  EXPECT_EQ(outer, inner);
  EXPECT_EQ(geo->volume_count(), 1);
  const map_query_volume_t* volume = geo->volume_at(0);
  EXPECT_EQ(volume->use_count, 2);
  // Each get is paired with one release of its own cookie. At zero users the volume still exists,
  // which is why its use count can be read here; it goes only when it expires.
  geo->release_tree(&outer);
  geo->release_tree(&inner);
  EXPECT_EQ(volume->use_count, 0);

  // Triangles under the box answer through the tree.
  cd_bv_query_t query;
  ASSERT_TRUE(query.begin_box(geo, {-100, -1000, -3100}, {100, 1000, -2900}));
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices | cd_pri_plane;
  int found = 0;
  while (query.next(&pri)) {
    ++found;
    EXPECT_EQ(pri.vertex_count, 3);
    EXPECT_GT(pri.plane.y, 0.5f) << "terrain triangles face up";
  }
  query.end();
  EXPECT_GT(found, 0);

  // The host's clock is pushed just past the expiry time, so nothing waits in real time. Expiring
  // drops the unused volume and, with it, the loaded sectors.
  host::tmr_advance_usec(map_sector_expiry + 10);
  geo->expire_sectors();
  EXPECT_EQ(geo->volume_count(), 0);
  EXPECT_EQ(geo->loaded_sectors(), 0u);
}

// A copy of the test folder under `folder` whose aabb.dat is `aabb`.
void write_map_with_grid(host::test_host& h, const std::string& folder, const std::string& aabb) {
  // The nine sector files cover three steps in x, one in y and three in z; the name holds the
  // three keys in that order, four digits each.
  for (const char* file : {"mesh.dat",
                           "mesh0000.gdt",
                           "mesh0001.gdt",
                           "mesh0002.gdt",
                           "mesh0003.gdt",
                           "lmap0000",
                           "lmap0001",
                           "lmap0002",
                           "lmap0003",
                           "textures",
                           "vtree.bsp",
                           "aabb000200020002.btr",
                           "aabb000200020003.btr",
                           "aabb000200020004.btr",
                           "aabb000300020002.btr",
                           "aabb000300020003.btr",
                           "aabb000300020004.btr",
                           "aabb000400020002.btr",
                           "aabb000400020003.btr",
                           "aabb000400020004.btr"})
    h.write_data(folder + "/" + file, file_bytes(std::string(test_folder) + "/" + file));
  h.write_data(folder + "/aabb.dat", aabb);
}

// The test folder's aabb.dat with header float `i` (corners, offset, size) replaced.
std::string grid_with(std::initializer_list<std::pair<int, float>> floats) {
  std::string aabb = file_bytes(std::string(test_folder) + "/aabb.dat");
  // Header float i starts at byte 4 * i: 0 to 5 are the two corners, 6 to 8 the offset and 9 the
  // sector size, at byte 36.
  for (const auto& [i, v] : floats) std::memcpy(&aabb[4 * i], &v, 4);
  return aabb;
}

std::string test_file(const char* name) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/world/tests/data/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A header that is not a number, a sector size too small for the 16-bit keys (0.01 over the
// map's 12,000 hung the first query) or far too large a grid: the map has no collision, logged,
// and queries end at once.
TEST_F(world_map, a_malformed_sector_grid_gives_no_collision) {
  // NaN compares false with every number, so a range check that only rejects values too small or
  // too large lets it through. Corner, offset and size are therefore each tried with one.
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    const char* name;
    std::string aabb;
  } cases[] = {
      {"sector size 0.01", test_file("aabb_sector_size_hang.dat")},
      {"sector size 1e-30", test_file("aabb_sector_size_tiny.dat")},
      {"corner not a number", grid_with({{0, nan}})},
      {"corner infinite", grid_with({{4, inf}})},
      {"offset not a number", grid_with({{7, nan}})},
      {"size not a number", grid_with({{9, nan}})},
      {"65,538 sectors along z", grid_with({{5, -3000.0f + 65538 * 4000.0f}})},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ten header floats take 40 bytes. This check keeps a missing test file, which reads as an
    // empty string, from passing as a malformed grid.
    ASSERT_GE(c.aabb.size(), 44u);
    const std::string folder = "/grid/" + std::to_string(n++);
    write_map_with_grid(h, folder, c.aabb);
    // The cases expect the same message, so the log is emptied to make sure that it comes from
    // this one.
    host::log_clear();
    map_fixture f(folder.c_str());
    // A bad grid does not fail the map: init still returns 0 and the collision object exists, but
    // it has no sectors.
    ASSERT_EQ(f.map.init(-10), 0);
    cd_geo_map_t* geo = f.map.collision;
    ASSERT_NE(geo, nullptr);
    EXPECT_TRUE(geo->no_sectors());
    EXPECT_TRUE(host::log_contains("aabb.dat is malformed"));
    void* cookie = nullptr;
    EXPECT_EQ(geo->get_tree_for_box(&cookie, {-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}), nullptr);
    EXPECT_EQ(geo->volume_count(), 0);
  }
  // The largest grid the keys name still loads.
  write_map_with_grid(h, "/grid/widest", grid_with({{5, -3000.0f + 65536 * 4000.0f}}));
  map_fixture f("/grid/widest");
  ASSERT_EQ(f.map.init(-10), 0);
  EXPECT_FALSE(f.map.collision->no_sectors());
}

// On a grid of 60,000 sectors along x and z (of which the map lists nine), a box over nearly all
// of it holds billions of cells: the volume takes its sectors from the map's list instead, in
// the order of the range walk (x, then y, then z).
TEST_F(world_map, a_box_of_more_cells_than_sectors_walks_the_sector_list) {
  const float far = -3000.0f + 60000 * 4000.0f;
  write_map_with_grid(h, "/grid/wide", grid_with({{3, far}, {5, far}}));
  map_fixture f("/grid/wide");
  ASSERT_EQ(f.map.init(-10), 0);
  cd_geo_map_t* geo = f.map.collision;
  ASSERT_FALSE(geo->no_sectors());
  void* cookie = nullptr;
  // The box spans about 216 million units in x and in z, or 54,000 sectors of 4000 each way. That
  // is some 2.9 billion cells for one layer in y, so visiting them one by one would take far too
  // long for nine sectors.
  ASSERT_NE(geo->get_tree_for_box(&cookie, {-5000, -1000, -0.9f * far}, {0.9f * far, 1000, 2000}),
            nullptr);
  const map_query_volume_t* volume = geo->volume_at(0);
  ASSERT_EQ(volume->sectors.size(), 9u);
  std::vector<std::string> files;
  for (const map_sector_t* s : volume->sectors) files.push_back(s->file);
  // The keys in the names are zero-padded to a fixed width, so the order of the names as text is
  // the order by x, then y, then z.
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  EXPECT_EQ(files.front(), "/grid/wide/aabb000200020002.btr");
  geo->release_tree(&cookie);
}

TEST_F(world_map, sector_index_rounds_ties_to_even_and_rotation_only_warns) {
  map_fixture f(test_folder);
  ASSERT_EQ(f.map.init(-10), 0);
  cd_geo_map_t* geo = f.map.collision;
  // The grid offset puts the map's lowest x (-6000) at 1.5 sectors of 4000: x + 12000 over 4000.
  struct tie_case {
    float x;
    int32_t index;
  };
  // In order, the quotients are 2, 1.5, 0.5, 2.5 and 3.5. Rounding halves up would give 1 for
  // -10000 and 3 for -2000, so those two cases tell the rules apart.
  for (const tie_case& c : {tie_case{-4000, 2}, {-6000, 2}, {-10000, 0}, {-2000, 2}, {2000, 4}}) {
    int32_t index[3];
    geo->sector_index({c.x, 0, 0}, index);
    EXPECT_EQ(index[0], c.index) << c.x;
  }
  geo->apply_rotation(quat_t{});
  EXPECT_TRUE(host::log_contains("WARNING: map_e collision data rotation not supported"));
}

// ---- registration ---------------------------------------------------------------------------------

TEST_F(world_map, message_three_unregisters_every_loader_once) {
  // Loading the module in SetUp has registered the three loaders, so the count starts at 3 without
  // any call here.
  EXPECT_EQ(world_loader_count(), 3);
  world_loaders_unregister();
  EXPECT_EQ(world_loader_count(), 0);
  world_loaders_unregister();  // nothing left to unregister: no warning
  EXPECT_FALSE(host::log_contains("is not registered"));
}

}  // namespace

// ---- drawing --------------------------------------------------------------------------------------

namespace draw_test {

// These helpers copy a value's memory as it stands, so the file bytes come out in the byte order
// of the machine that runs the test.
std::string u8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string u16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A leaf of a cell's sphere tree: a zero tag, four floats of which the last is a radius of 1e6,
// then a 16-bit count and the references. With one reference it takes 21 bytes.
std::string sphere_leaf(std::initializer_list<uint16_t> refs) {
  std::string s = u8(0) + f32(0) + f32(0) + f32(0) + f32(1e6f) + u16(uint16_t(refs.size()));
  for (uint16_t r : refs) s += u16(r);
  return s;
}
// A leaf of the plane tree has no bounds: a zero tag, a 16-bit count and the cell numbers, 5 bytes
// for one cell.
std::string plane_leaf(std::initializer_list<uint16_t> cells) {
  std::string s = u8(0) + u16(uint16_t(cells.size()));
  for (uint16_t c : cells) s += u16(c);
  return s;
}

// The protos queued since the records were cleared, by vertex descriptor.
int protos(const char* descriptor) {
  int n = 0;
  for (const host::render_record& r : host::render_records())
    if (r.kind == host::draw_kind::proto && r.descriptor == descriptor) ++n;
  return n;
}

}  // namespace draw_test

struct draw_case {
  const char* name;
  std::string vtree;  // empty: no view tree
  int lit, coloured;  // protos expected by descriptor
};

TEST_F(world_map, view_tree_choice_fallback_and_one_queue_per_frame) {
  using namespace draw_test;
  // References 0 and 1 are mesh 0's lit and coloured sub-meshes. Plane z = 0 through the camera
  // at the origin: point_right holds, so the walk takes the file's first child.
  const std::string two_cells = u32(2) + sphere_leaf({0}) + sphere_leaf({1});
  // A tag of 1 opens an inner node, followed by its four floats and two children. In the second
  // case the walk reaches only cell 0, so just the lit reference is queued. In the third,
  // reference 0 stands in both leaves of the cell but is queued once, which gives one lit and one
  // coloured proto.
  const draw_case cases[] = {
      {"no view tree: flag-4 sub-meshes only", "", 0, 4},
      {"camera on the plane",
       two_cells + u8(1) + f32(0) + f32(0) + f32(1) + f32(0) + plane_leaf({0}) + plane_leaf({1}), 1,
       0},
      {"a reference in two leaves",
       u32(1) + u8(1) + f32(0) + f32(0) + f32(0) + f32(1e6f) + sphere_leaf({0, 1}) +
           sphere_leaf({0}) + plane_leaf({0}),
       1, 1},
  };
  int n = 0;
  for (const draw_case& c : cases) {
    const std::string folder = "/draw/" + std::to_string(n++);
    for (const char* file :
         {"mesh.dat", "mesh0000.gdt", "mesh0001.gdt", "mesh0002.gdt", "mesh0003.gdt", "lmap0000",
          "lmap0001", "lmap0002", "lmap0003", "textures"})
      h.write_data(folder + "/" + file, file_bytes(std::string(test_folder) + "/" + file));
    if (!c.vtree.empty()) h.write_data(folder + "/vtree.bsp", c.vtree);
    map_fixture f(folder.c_str());
    ASSERT_EQ(f.map.init(-10), 0) << c.name;
    // Cleared after init and right before drawing, so the counts below cover this one draw_visible
    // call.
    host::render_records_clear();
    f.map.draw_visible();
    EXPECT_EQ(protos("map_vpd_lmap"), c.lit) << c.name;
    EXPECT_EQ(protos("map_vpd_vertex"), c.coloured) << c.name;
  }
}

TEST_F(world_map, an_empty_folder_draws_and_loads_nothing) {
  // Zeroed headers describe a map without meshes and a texture list without records; init accepts
  // both.
  h.write_data("/empty/mesh.dat", std::string(8, '\0'));
  h.write_data("/empty/textures", std::string(4, '\0'));
  map_fixture f("/empty");
  ASSERT_EQ(f.map.init(-10), 0);
  host::render_records_clear();
  f.map.draw_visible();
  EXPECT_EQ(f.map.loaded_items, 0u);
  EXPECT_TRUE(host::render_records().empty());
}

TEST_F(world_map, sky_init_fails_without_its_directory) {
  world_sky_e sky;
  std::snprintf(sky.path, sizeof sky.path, "%s", "/nowhere");
  EXPECT_EQ(sky.init(-10), -1);
}

// The sky is modelled around its entity's position and drawn around the camera: its draws stand
// under a translation by (camera - position), and moving the camera moves every draw with it, so
// the sky keeps its distance and direction from the camera.
TEST_F(world_map, the_sky_is_drawn_around_the_camera) {
  world_sky_e sky;
  std::snprintf(sky.path, sizeof sky.path, "%s", "/worldmaps/sky");
  c_item_t* item = eng::mm_sys_get_new_item();
  item->object = &sky;
  item->flags |= ci_flag_loaded;
  sky.item = item;
  sky.placement.position = {300.0f, -50.0f, 700.0f};
  ASSERT_EQ(sky.init(-10), 0);
  const auto camera_at = [](const vec_t& p) {
    // The camera is not rotated, so negating the translation is enough for the inverse.
    mat_sq_t world = mat_sq_t::identity(), inverse = mat_sq_t::identity();
    world.m[3][0] = p.x, world.m[3][1] = p.y, world.m[3][2] = p.z;
    inverse.m[3][0] = -p.x, inverse.m[3][1] = -p.y, inverse.m[3][2] = -p.z;
    eng::gfx_camera_load(&inverse, &world);
  };
  struct drawn_t {
    vec_t offset, lo, hi;
  };
  const auto draw_from = [&](const vec_t& camera) {
    camera_at(camera);
    host::render_records_clear();
    sky.draw();
    // The sky pushes its translation on the shared matrix stack; a depth other than 0 would shift
    // whatever is drawn next.
    EXPECT_EQ(host::matrix_depth(), 0) << "pushed and popped";
    std::vector<drawn_t> out;
    for (const host::render_record& r : host::render_records())
      if (r.kind == host::draw_kind::proto && r.has_bounds)
        out.push_back(
            {{r.matrix.m[3][0], r.matrix.m[3][1], r.matrix.m[3][2]}, r.world_lo, r.world_hi});
    return out;
  };
  const vec_t here{1000.0f, 200.0f, -3000.0f}, there{-25000.0f, 900.0f, 40000.0f};
  const std::vector<drawn_t> first = draw_from(here), second = draw_from(there);
  ASSERT_FALSE(first.empty()) << "the sky's flag-4 sub-meshes are drawn";
  // The two draws are compared record by record, which needs the same number of records in the
  // same order.
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    // With these positions the offset is (700, 250, -3700).
    const vec_t expect = here - sky.placement.position;
    EXPECT_NEAR(first[i].offset.x, expect.x, 1e-3f);
    EXPECT_NEAR(first[i].offset.y, expect.y, 1e-3f);
    EXPECT_NEAR(first[i].offset.z, expect.z, 1e-3f);
    // Seen from the camera, the sky stands where it stood.
    const vec_t a = first[i].lo - here, b = second[i].lo - there;
    // The bounds are larger here because world coordinates near 40,000 have a float step of about
    // 0.004, which the subtraction carries into the difference.
    EXPECT_NEAR(a.x, b.x, 0.05f);
    EXPECT_NEAR(a.y, b.y, 0.05f);
    EXPECT_NEAR(a.z, b.z, 0.05f);
    const vec_t c = first[i].hi - here, d = second[i].hi - there;
    EXPECT_NEAR(c.x, d.x, 0.05f);
    EXPECT_NEAR(c.z, d.z, 0.05f);
  }
  // The camera is engine state and not part of the sky, so it is put back to the origin, where the
  // view tree test expects it.
  eng::gfx_camera_identity();
  sky.destroy(0);
  sky.item = nullptr;
  item->flags = 0;
  item->object = nullptr;
  eng::ci_dec_refs(item);
}

TEST_F(world_map, a_used_row_stays_and_an_unused_one_goes_within_twenty_seconds) {
  // Declared before the fixture, so it is destroyed after the map that points to it.
  world_proc_t world;
  map_fixture f(test_folder);
  f.map.process = &world;
  ASSERT_EQ(f.map.init(-10), 0);
  ASSERT_TRUE(f.map.load_mesh_row(0)->flags & map_row_loaded);
  ASSERT_TRUE(f.map.load_mesh_row(1)->flags & map_row_loaded);
  float gone = -1.0f;
  world.frame_time = 0.5;
  // Fifty steps of half a second reach 25 s, beyond the 20 s limit. The clock is set by hand, and
  // row 0 is requested before the handler runs in each step, so only row 1 ages.
  for (int step = 1; step <= 50; ++step) {
    world.running_time = 0.5 * step;
    f.map.load_mesh_row(0);  // used every frame
    f.map.handler();
    // Records the first step at which row 1 is found unloaded. If it never goes, the time stays -1
    // and the lower bound below fails.
    if (gone < 0.0f && !(f.map.rows[1].flags & map_row_loaded))
      gone = static_cast<float>(world.running_time);
  }
  EXPECT_TRUE(f.map.rows[0].flags & map_row_loaded);
  EXPECT_GT(gone, 10.0f);
  EXPECT_LE(gone, 20.0f);
  // The map is destroyed while its process is still attached. The fixture's destructor calls
  // destroy once more, so destroy has to accept a map that is already emptied.
  f.map.destroy(0);
  f.map.process = nullptr;
}
