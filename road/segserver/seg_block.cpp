// The segment server's block: sizing and laying out every table, the rotation table, the shader
// lists with their spare slot, the transition tables and the scratch areas; loading and unloading
// in their fixed order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/ui_win.h"
#include "frame/frame.h"
#include "road/segserver/seg_files.h"
#include "road/segserver/seg_server.h"

namespace {
// Builds and tears down one memory block that holds the segment server's tables, and answers which
// shader blends a road into a terrain or one terrain into another. Loading first counts the
// entries of the definition files, then lays the tables out in a single zeroed allocation, then
// fills them; the same walk over the tables computes the size, sets the pointers and later clears
// them. The counts must therefore stay the same between sizing and filling. Meshes, models and
// shaders live outside the block and are reached through its tables, so unloading releases them
// before it frees the block. The blend lookups rest on name ids gathered once the shaders are
// loaded.
constexpr eng::log_t logger{"segment server"};

// Bytes by which the scratch buffer grows at a time, so that slightly larger requests do not each
// cause a reallocation.
constexpr size_t scratch_step = 65536;
// A scratch buffer that grew beyond this many bytes shrinks back to it as soon as a request fits
// in it again.
constexpr size_t scratch_keep = 131072;
// The arrow packets keep a pointer to this value, so it needs static storage and cannot become a
// local of init_arrow_buffers.
const uint32_t arrow_colour = 0xFFFFFFFFu;
const char* const arrow_shader_paths[seg_arrow_buffers] = {
    "/shaders/signs/arrow_l.shd", "/shaders/signs/arrow_s.shd", "/shaders/signs/arrow_sr.shd",
    "/shaders/signs/arrow_r.shd"};

// The short name of a shader: its path after the last '/' without the extension.
void short_name(const c_item_t* item, char* out, size_t size) {
  // The output is a valid empty string before the early return, so an item that is null or has no
  // name yields "", which name_ids_t::add turns into id -1. Otherwise "/shaders/road/asphalt.shd"
  // gives "asphalt"; only the text from the last dot on is cut, so "a.b.shd" gives "a.b".
  out[0] = '\0';
  if (!item || !item->name) return;
  const char* name = std::strrchr(item->name, '/');
  name = name ? name + 1 : item->name;
  v_snprintf0(out, size, "%s", name);
  if (char* dot = std::strrchr(out, '.')) *dot = '\0';
}

}  // namespace

seg_server_t::seg_server_t() = default;

// This also runs for a server that never loaded or whose load failed; unload tests block_ before
// it walks any table.
seg_server_t::~seg_server_t() { unload(); }

// Walks the tables in block order and answers the block size. carve also points every table into
// the block (lists with a spare slot point past it); clear empties every table pointer.
size_t seg_server_t::plan_block(plan_t mode) {
  const bool carve = mode == plan_t::carve;
  size_t offset = 0;
  // Reserves room for one table at the current offset and moves the offset on, rounded by
  // seg_align8. A negative count takes no room. With a spare slot one more element is reserved and
  // the table pointer is set one element into its room, so table[-1] is valid: a list of 3
  // pointers of 8 bytes takes 32 bytes and its table starts at byte 8 of them.
  auto take = [&](auto*& table, int count, bool spare) {
    using element_t = std::remove_reference_t<decltype(*table)>;
    const size_t n = static_cast<size_t>(count > 0 ? count : 0) + (spare ? 1 : 0);
    if (carve) table = reinterpret_cast<element_t*>(block_ + offset) + (spare ? 1 : 0);
    if (mode == plan_t::clear) table = nullptr;
    offset += seg_align8(n * sizeof(element_t));
  };
  // Like take, for a plain run of bytes. Outside the carve mode it answers null, which is what
  // resets the arrow pointers in the clear mode.
  auto area = [&](size_t bytes) {
    char* at = carve ? block_ + offset : nullptr;
    offset += seg_align8(bytes);
    return at;
  };
  // The order is free, but sizing and carving must walk the same tables with the same counts, or
  // the last tables would run past the end of the block. A new table needs its count set before
  // the sizing pass in load.
  take(city_roads, city_road_count, false);
  take(roads, road_count, false);
  take(aux_models, aux_model_count, false);
  take(railings, railing_count, false);
  take(forks, fork_count, false);
  take(crosses, cross_count, false);
  take(prefabs, prefab_count, false);
  take(prefab_looks, prefab_look_count, false);
  take(profiles, profile_count, false);
  take(sidewalk_shaders, sidewalk_shader_count, true);
  take(prefab_shaders, prefab_shader_count, true);
  take(road_shaders, road_shader_count, true);
  take(railing_shaders, railing_shader_count, true);
  take(railing_flags, railing_shader_count, true);
  take(aux_shaders, aux_shader_count, true);
  take(aux_flags, aux_shader_count, true);
  take(prefab_flags, prefab_shader_count, true);
  take(terrain_shaders, terrain_family_count, true);
  take(veg_models, veg_model_count, false);
  take(veg_lists, veg_model_count, false);
  take(veg_looks, veg_look_count, false);
  take(road_props, road_prop_count, false);
  take(sign_models, sign_model_count, false);
  take(signs, sign_count, false);
  take(sign_texts, sign_text_count, false);
  take(city_looks, city_look_count, false);
  take(city_models, city_model_count, false);
  take(city_shaders[0], city_shader_count, false);
  take(city_shaders[1], city_shader_count, false);
  take(city_lamps, city_lamp_count, false);
  take(free_item_models, free_item_model_count, false);
  take(free_item_looks, free_item_look_count, false);
  take(free_item_shaders[0], free_item_shader_count, false);
  take(free_item_shaders[1], free_item_shader_count, false);
  take(traffic_lights, traffic_light_count, false);
  take(traders, trader_count, false);
  take(brushes, brush_count, false);
  take(scratch_lists[0], terrain_family_count, true);
  take(scratch_lists[1], terrain_family_count, true);
  take(rotations, seg_rotation_count, false);
  take(cities, city_count, false);
  take(sky_shaders, sky_shader_count, false);
  take(brush_cells, brush_cell_count, false);
  for (seg_arrow_buffer_t& arrow : arrows) {
    char* vertices = area(seg_arrow_vertex_bytes);
    char* uvs = area(seg_arrow_uv_bytes);
    char* values = area(seg_arrow_value_bytes);
    // Sizing only adds up the offset and must leave the pointers alone. The other two modes both
    // assign them, to places in the block or to null.
    if (mode == plan_t::size) continue;
    arrow.vertices = reinterpret_cast<vec_t*>(vertices);
    arrow.uvs = reinterpret_cast<float*>(uvs);
    arrow.values = reinterpret_cast<int32_t*>(values);
    arrow.packet.positions = arrow.vertices;
    arrow.packet.texcoords = arrow.uvs;
  }
  return offset;
}

// Fills in the parts of each packet that plan_block does not set; the position and texture
// coordinate pointers come from the carve mode. The packets start out empty, with vertex and index
// counts of 0.
void seg_server_t::init_arrow_buffers() {
  for (int i = 0; i < seg_arrow_buffers; ++i) {
    gfx_cache_t& packet = arrows[i].packet;
    packet.format = seg_arrow_format;
    packet.mode = 0;
    packet.vertex_count = 0;
    packet.index_count = 0;
    packet.colours = &arrow_colour;
    packet.shader = seg_shader(arrow_shader_paths[i]);
  }
}

namespace {

// A key of the transition lookups: two name ids and a step (0 for road to terrain).
uint64_t transition_key(int32_t first_name, int32_t second_name, int step) {
  // The step takes the low 4 bits, the second id the next 32 and the first id the bits from 36 up,
  // so the step must stay below 16 for keys to be distinct. First id 2, second id 3 and step 5
  // give 0x2000000035.
  return (uint64_t{static_cast<uint32_t>(first_name)} << 36) |
         (uint64_t{static_cast<uint32_t>(second_name)} << 4) | static_cast<uint64_t>(step);
}

}  // namespace

int seg_server_t::road_terrain_shader(int road_shader, int terrain_shader) const {
  // The name id lists are tested as well as the counts, because read_road_segs sets the counts
  // long before build_transition_tables fills the ids. A query in between, or with an index out of
  // range, gets the plain terrain shader back.
  if (road_shader < 0 || road_shader >= road_shader_count || terrain_shader < 0 ||
      terrain_shader >= terrain_shader_count ||
      static_cast<size_t>(road_shader_count) > road_name_ids_.size() ||
      static_cast<size_t>(terrain_shader_count) > terrain_name_ids_.size())
    return terrain_shader;
  const int32_t road = road_name_ids_[static_cast<size_t>(road_shader)];
  const int32_t terrain = terrain_name_ids_[static_cast<size_t>(terrain_shader)];
  if (road < 0 || terrain < 0) return terrain_shader;
  const int32_t found = road_terrains_.find(transition_key(road, terrain, 0));
  // The table holds positions among the transition shaders, which follow the terrain shaders in
  // terrain_shaders. With 10 terrain shaders, position 2 becomes index 12.
  return found < 0 ? terrain_shader : terrain_shader_count + found;
}

int seg_server_t::terrain_transition_shader(int a, int b, int step) const {
  // Steps run from a at 0 to b at 15, and only those in between need a blended shader. The two
  // ends are answered before any range check, so an invalid a or b is handed back unchanged there.
  if (step <= 0) return a;
  if (step >= 15) return b;
  const int n = terrain_shader_count;
  if (a < 0 || b < 0 || a >= n || b >= n || a == b) return a;
  if (static_cast<size_t>(n) > terrain_name_ids_.size()) return a;
  const int32_t first = terrain_name_ids_[static_cast<size_t>(a)];
  const int32_t second = terrain_name_ids_[static_cast<size_t>(b)];
  if (first < 0 || second < 0) return a;
  const int32_t found = terrain_transitions_.find(transition_key(first, second, step));
  // The terrain-to-terrain shaders form the third range of terrain_shaders, after the terrain and
  // the road transition shaders. With 10 and 4 of those, position 15 becomes index 29. A pair
  // without a shader for this step stays at a.
  return found < 0 ? a : found + terrain_shader_count + trans_shader_count;
}

int seg_server_t::get_terrain_scratch(int32_t** first, int32_t** second) const {
  // Both lists belong to the block and are shared by all callers: the next user overwrites them,
  // and unload makes the pointers invalid. Like terrain_shaders they have a slot at index -1,
  // which the returned count does not include.
  if (first) *first = scratch_lists[0];
  if (second) *second = scratch_lists[1];
  return terrain_family_count;
}

void seg_server_t::reserve_scratch(int a, int b, void** out1, void** out2, void** out3,
                                   void** out4) {
  // The buffer is split into four areas of 12-byte items: a items, b items, then a and b items
  // again. For a = 3000 and b = 1000 that is 36000 + 12000 bytes twice, 96000 in all, and a buffer
  // growing from nothing ends at 131072. Negative counts are taken as 0.
  const size_t sa = 12 * static_cast<size_t>(a > 0 ? a : 0);
  const size_t sb = 12 * static_cast<size_t>(b > 0 ? b : 0);
  const size_t need = 2 * (sa + sb);
  size_t size = scratch_size_;
  if (need > size) {
    while (size < need) size += scratch_step;
  } else if (size > scratch_keep && need <= scratch_keep) {
    size = scratch_keep;
  }
  // Reallocation may move the buffer, so the pointers from an earlier call must not be used after
  // the next one.
  if (size != scratch_size_) {
    char* grown = static_cast<char*>(eng::mem_sys_realloc(scratch_, size));
    if (!grown) {
      logger.error("segment server: scratch buffer of %zu bytes refused", size);
      // The old buffer and its size stay recorded, so a later, smaller request can still be
      // served. Callers have to test the outputs for null.
      if (out1) *out1 = nullptr;
      if (out2) *out2 = nullptr;
      if (out3) *out3 = nullptr;
      if (out4) *out4 = nullptr;
      return;
    }
    scratch_ = grown;
    scratch_size_ = size;
  }
  // Only the first two areas are cleared. The last two may hold data of an earlier call and must
  // be written before they are read.
  if (sa + sb) std::memset(scratch_, 0, sa + sb);
  if (out1) *out1 = scratch_;
  if (out2) *out2 = scratch_ + sa;
  if (out3) *out3 = scratch_ + sa + sb;
  if (out4) *out4 = scratch_ + 2 * sa + sb;
}

void seg_server_t::release_shader_list(c_item_t** list, int count, bool spare) {
  if (!list) return;
  // A list with a spare slot starts at -1, since the shader there holds a reference too. The flag
  // must match the one given to take for this list; with true for a list without the slot, the
  // loop would touch memory of the table before it.
  for (int i = spare ? -1 : 0; i < count; ++i) {
    seg_release(list[i]);
    list[i] = nullptr;
  }
}

// Answers the bytes taken, summed from the block size and what several of the loaders report, or 0
// when road_segs.def or the block is not to be had. A server that is already loaded is unloaded
// first.
int seg_server_t::load() {
  if (block_) unload();
  loading_screen_message("@@ui_loading@@");
  logger.message("Loading segment server data ....");
  set_instance_pools();

  auto road_segs = std::make_unique<seg_def_file_t>(
      std::string(seg_defs_dir).append("road_segs.def").c_str(), "road_segs");
  if (!road_segs->obj()) {
    logger.error("Segment server not loaded: road_segs.def is missing or has no road_segs object");
    return 0;
  }
  // These counts size many of the tables, so they have to be known before the block is planned.
  read_road_segs(*road_segs->obj());

  using counter_t = int (*)(seg_server_t&);
  // The count passes run before the block exists, so they may set counts but not touch a table.
  // What they return is dropped by the loop below; for the road props the lambda itself stores the
  // result as the count.
  static const counter_t counters[] = {
      [](seg_server_t& s) { return s.road_prop_count = s.load_road_props(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_city_blocks(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_free_items(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_prefabs(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_railings(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_signs(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_traders(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_brushes(seg_brush_pass_t::count); },
      [](seg_server_t& s) { return s.load_aux_models(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_cities(seg_pass_t::count); },
      [](seg_server_t& s) { return s.load_skies(seg_pass_t::count); },
  };
  constexpr int counter_count = static_cast<int>(sizeof counters / sizeof counters[0]);
  for (int i = 0; i < counter_count; ++i) {
    counters[i](*this);
    loading_screen_progress(static_cast<float>(i), static_cast<float>(counter_count));
  }

  const size_t size = plan_block(plan_t::size);
  block_ = static_cast<char*>(eng::mem_sys_alloc(size));
  if (!block_) {
    logger.error("Segment server: block of %zu bytes refused", size);
    // The counts are already set while the tables are null. unload puts the counts back to 0, so
    // that no loop runs over a table that does not exist.
    unload();
    return 0;
  }
  // Zeroed entries let unload run over tables that were only partly filled: the release helpers
  // skip null meshes, models and collision data.
  std::memset(block_, 0, size);
  block_size_ = size;
  plan_block(plan_t::carve);
  // The spare slots of the flagged lists are there even when their file does not load.
  for (auto [list, flags] :
       {std::pair{aux_shaders, aux_flags}, std::pair{railing_shaders, railing_flags},
        std::pair{prefab_shaders, prefab_flags}}) {
    list[-1] = eng::mm_precache(seg_notfound_shader);
    flags[-1] = 1;
  }

  // The seed is a constant, so each load produces the same rotations and an index into this table
  // keeps its meaning.
  randomizer_t random(seg_rotation_seed);
  const vec_t up{0.0f, 1.0f, 0.0f};
  for (int i = 0; i < seg_rotation_count; ++i)
    quat_set_axis_angle(rotations[i], up, random.rand() * 720.0f);

  size_t total = size;
  logger.message("   - Loading brush templates ....");
  // The headers come first because the widths and heights read here decide where each brush's
  // cells begin. The cells pass further down writes through the pointers set in between.
  load_brushes(seg_brush_pass_t::headers);
  // Cells were counted in the first pass; a brush that grew since then gets none.
  int32_t used = 0;
  for (int i = 0; i < brush_count; ++i) {
    seg_brush_t& brush = brushes[i];
    const int32_t cells = brush.width * brush.height;
    // With room for 80 cells, a 4 by 4 brush takes cells 0 to 15 and an 8 by 8 brush the other 64.
    // Had the second grown to 9 by 8, 16 + 72 = 88 would not fit, so it is emptied. The used count
    // then does not advance, and a later smaller brush may still find room.
    if (used + cells > brush_cell_count) {
      logger.error("Brush %s changed while loading; left empty", brush.name);
      brush.width = brush.height = 0;
      continue;
    }
    brush.cells = brush_cells + used;
    used += cells;
  }
  init_arrow_buffers();
  load_brushes(seg_brush_pass_t::cells);

  total += static_cast<size_t>(read_road_templates(*road_segs->obj()));
  loading_screen_message("@@ui_loading_aux@@");
  logger.message("   - Loading aux models ....");
  total += static_cast<size_t>(load_aux_models(seg_pass_t::fill));
  loading_screen_message("@@ui_loading_railings@@");
  logger.message("   - Loading railings ....");
  total += static_cast<size_t>(load_railings(seg_pass_t::fill));
  loading_screen_message("@@ui_loading_signs@@");
  logger.message("   - Loading signs ....");
  total += static_cast<size_t>(load_signs(seg_pass_t::fill));
  loading_screen_message("@@ui_loading_prefabs@@");
  logger.message("   - Loading prefabs ....");
  total += static_cast<size_t>(load_prefabs(seg_pass_t::fill));

  char key[64];
  const def_obj_t& obj = *road_segs->obj();
  for (int i = 0; i < profile_count; ++i) {
    seg_profile_t& profile = profiles[i];
    seg_copy_name(profile.name, sizeof profile.name,
                  obj.get_value(seg_key(key, "profile_name", i)));
    arg_t heights;
    const int given =
        heights.separate(obj.get_value(seg_key(key, "profile_height", i)), ';', -1, true, false);
    float last = 0.0f;
    for (int h = 0; h < seg_profile_heights; ++h) {
      // A profile with fewer heights than seg_profile_heights repeats its last one: "10;20" gives
      // 10, 20, 20 and so on. With none given they are all 0.
      if (h < given) last = v_atof(heights.get(h));
      profile.heights[h] = last;
    }
  }

  loading_screen_message("@@ui_loading_shaders@@");
  logger.message("   - Precaching shaders ....");
  read_shaders(obj);
  // This has to follow read_shaders, because the tables are built from the names of the loaded
  // shader items.
  build_transition_tables();
  loading_screen_message("@@ui_loading_vegetation@@");
  read_vegetation(obj);
  // The reference obj points into this file object and dangles from here on, so anything that
  // reads road_segs.def belongs above this line.
  road_segs.reset();  // the later files do not need it

  loading_screen_message("@@ui_loading_roads@@");
  load_road_props(seg_pass_t::fill);
  loading_screen_message("@@ui_loading_buildings@@");
  total += static_cast<size_t>(load_city_blocks(seg_pass_t::fill));
  loading_screen_message("@@ui_loading_free_items@@");
  total += static_cast<size_t>(load_free_items(seg_pass_t::fill));
  loading_screen_message("@@ui_loading_traders@@");
  load_traders(seg_pass_t::fill);
  load_cities(seg_pass_t::fill);
  load_skies(seg_pass_t::fill);
  load_misc();

  logger.message("\\ysegment server memory usage : %d kB", static_cast<int>(total / 1024));
  return static_cast<int>(total);
}

void seg_server_t::read_road_segs(const def_obj_t& obj) {
  city_road_count = obj.get_int("city_road_count");
  road_count = obj.get_int("road_count");
  profile_count = obj.get_int("profile_count");
  road_shader_count = obj.get_int("road_shader_count");
  terrain_shader_count = obj.get_int("terrain_shader_count");
  trans_shader_count = obj.get_int("trans_shader_count");
  sidewalk_shader_count = obj.get_int("sidewalk_count");
  ter_trans_entries_ = obj.get_int("ter_trans_count");
  veg_model_count = obj.get_int("veg_model_count");
  veg_look_count = obj.get_int("veg_look_count");
  int32_t* counts[] = {&city_road_count,       &road_count,           &profile_count,
                       &road_shader_count,     &terrain_shader_count, &trans_shader_count,
                       &sidewalk_shader_count, &ter_trans_entries_,   &veg_model_count,
                       &veg_look_count};
  for (int32_t* count : counts)
    if (*count < 0 || *count > 65535) {
      logger.error("road_segs.def: count %d out of range, taken as 0", *count);
      *count = 0;
    }
  // The derived counts are computed after the range check, so a rejected count adds nothing to
  // them. Each entry stands for seg_ter_trans_steps shaders.
  ter_trans_shader_count = seg_ter_trans_steps * ter_trans_entries_;
  terrain_family_count = terrain_shader_count + trans_shader_count + ter_trans_shader_count;
  seg_copy_name(ter_trans_prefix_, sizeof ter_trans_prefix_, obj.get_value("ter_trans_prefix"));
}

void seg_server_t::read_shaders(const def_obj_t& obj) {
  // terrain_shaders holds three ranges one after the other: terrains, road transitions, and
  // terrain transitions with all steps of an entry side by side. The lookups above add the same
  // offsets, so the order here and there must change together.
  const int total = road_shader_count + sidewalk_shader_count + terrain_family_count;
  int done = 0;
  char key[64];
  auto fill = [&](c_item_t** list, int count, const char* base) {
    for (int i = 0; i < count; ++i) {
      list[i] = seg_shader(obj.get_value(seg_key(key, base, i)));
      loading_screen_progress(static_cast<float>(++done), static_cast<float>(total));
    }
  };
  // The spare slot is filled before the list, so that an index of -1 finds the "not found" shader
  // instead of needing a test of its own.
  road_shaders[-1] = eng::mm_precache(seg_notfound_shader);
  fill(road_shaders, road_shader_count, "road_shader");
  sidewalk_shaders[-1] = eng::mm_precache(seg_notfound_shader);
  fill(sidewalk_shaders, sidewalk_shader_count, "sidewalk");
  terrain_shaders[-1] = eng::mm_precache(seg_notfound_shader);
  fill(terrain_shaders, terrain_shader_count, "terrain_shader");
  fill(terrain_shaders + terrain_shader_count, trans_shader_count, "trans_shader");
  c_item_t** tt = terrain_shaders + terrain_shader_count + trans_shader_count;
  for (int i = 0; i < ter_trans_entries_; ++i) {
    arg_t names;
    names.separate(obj.get_value(seg_key(key, "tt", i)), ';', -1, true, false);
    char base[seg_path_size * 2];
    // The entry "grass;sand" with the prefix "p/" names the files p/grass_sand_1.shd,
    // p/grass_sand_2.shd and so on. Step s of entry i lands at i * seg_ter_trans_steps + s - 1,
    // since steps count from 1 and slots from 0.
    v_snprintf0(base, sizeof base, "%s%s_%s", ter_trans_prefix_, names.get(0), names.get(1));
    for (int s = 1; s <= seg_ter_trans_steps; ++s) {
      char path[sizeof base + 16];
      v_snprintf0(path, sizeof path, "%s_%d.shd", base, s);
      tt[i * seg_ter_trans_steps + s - 1] = seg_shader(path);
      loading_screen_progress(static_cast<float>(++done), static_cast<float>(total));
    }
  }
}

namespace {

// Ids for distinct names, and the names that a text holds, found by looking up each of its
// substrings whose length is that of some name: the cost grows with the text, not with the
// number of names.
class name_ids_t {
 public:
  // The name's id (a new one for a name not seen before), or -1 for an empty name.
  int32_t add(const char* name) {
    if (!*name) return -1;
    // The map size before the insertion is the new id, so ids run from 0 without gaps. A known
    // name keeps its first id, and the new value is ignored.
    const auto added = ids_.emplace(name, static_cast<int32_t>(ids_.size()));
    if (added.second) {
      const size_t length = std::strlen(name);
      // Keeping each length once matters for the cost, because held scans the whole text again for
      // every entry of this list.
      const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), length);
      if (at == lengths_.end() || *at != length) lengths_.insert(at, length);
    }
    return added.first->second;
  }
  // Every id whose name occurs in the text, once, with whether the text starts with it.
  void held(const std::string& text, std::vector<std::pair<int32_t, bool>>& out) const {
    out.clear();
    // Names count wherever they occur, not just as whole words: with the names "grass" and
    // "dry_grass", the text "dry_grass_sand" holds both, and only "dry_grass" is marked as its
    // start.
    for (const size_t length : lengths_)
      for (size_t at = 0; at + length <= text.size(); ++at) {
        const auto found = ids_.find(text.substr(at, length));
        if (found == ids_.end()) continue;
        bool seen = false;
        for (auto& h : out)
          if (h.first == found->second) {
            // A name found again is merged into its entry, and one occurrence at position 0 is
            // enough to mark it as the start.
            h.second = h.second || at == 0;
            seen = true;
          }
        if (!seen) out.emplace_back(found->second, at == 0);
      }
  }

 private:
  std::unordered_map<std::string, int32_t> ids_;
  std::vector<size_t> lengths_;  // ascending, each once
};

}  // namespace

// Both tables go by short names: an answer depends only on the names of the shaders asked about.
// So the names get ids, and each transition shader in order claims the keys of the name pairs it
// answers (the first claim stays), which keeps the work in step with the shaders named instead of
// the product of their counts.
void seg_server_t::build_transition_tables() {
  char name[seg_path_size];
  name_ids_t road_names, terrain_names;
  // An id of -1 means a shader without a usable name, for which the lookups fall back to the plain
  // shader.
  road_name_ids_.assign(static_cast<size_t>(road_shader_count), -1);
  terrain_name_ids_.assign(static_cast<size_t>(terrain_shader_count), -1);
  road_terrains_.clear();
  terrain_transitions_.clear();
  for (int r = 0; r < road_shader_count; ++r) {
    short_name(road_shaders[r], name, sizeof name);
    // Shaders with the same short name in different folders share an id, and so share their
    // transitions.
    road_name_ids_[static_cast<size_t>(r)] = road_names.add(name);
  }
  for (int t = 0; t < terrain_shader_count; ++t) {
    short_name(terrain_shaders[t], name, sizeof name);
    terrain_name_ids_[static_cast<size_t>(t)] = terrain_names.add(name);
  }
  std::vector<std::pair<int32_t, bool>> roads, terrains;

  // Road to terrain: the first transition shader whose path holds both short names.
  c_item_t** transitions = terrain_shaders + terrain_shader_count;
  for (int k = 0; k < trans_shader_count; ++k) {
    const c_item_t* item = transitions[k];
    if (!item || !item->name) continue;
    // The whole path is searched here, folders and extension included, while the terrain
    // transitions below are matched by short name only.
    const std::string path = item->name;
    road_names.held(path, roads);
    terrain_names.held(path, terrains);
    for (const auto& road : roads)
      for (const auto& terrain : terrains)
        road_terrains_.claim(transition_key(road.first, terrain.first, 0), k);
  }

  // Terrain to terrain, step s of (a, b): the first terrain-transition shader whose short name
  // holds both and whose number after the last '_' is s when it starts with a's name, else 15 - s.
  c_item_t** tt = transitions + trans_shader_count;
  for (int k = 0; k < ter_trans_shader_count; ++k) {
    short_name(tt[k], name, sizeof name);
    const char* number = std::strrchr(name, '_');
    if (!number) continue;
    const int value = v_atoi(number + 1);
    terrain_names.held(name, terrains);
    for (const auto& first : terrains) {
      // One shader serves both directions. "grass_sand_4" gives step 4 from grass to sand, and for
      // sand as the first name 15 - 4 = 11, so step 11 from sand to grass finds the same shader.
      const int step = first.second ? value : 15 - value;
      // A name ending in "_0" that starts with the first terrain gives step 0, which is the plain
      // terrain and needs no entry.
      if (step < 1 || step > seg_ter_trans_steps) continue;
      for (const auto& second : terrains)
        terrain_transitions_.claim(transition_key(first.first, second.first, step), k);
    }
  }
  road_terrains_.seal();
  terrain_transitions_.seal();
}

void seg_server_t::read_vegetation(const def_obj_t& obj) {
  char key[64];
  for (int i = 0; i < veg_model_count; ++i) {
    veg_models[i] = seg_model(obj.get_value(seg_key(key, "veg_model", i)));
    arg_t shaders;
    const int n =
        shaders.separate(obj.get_value(seg_key(key, "veg_shader", i)), ';', -1, true, false);
    // The listed shaders replace those of the model's parts in order. A model that did not load is
    // skipped, but keeps its index, so the looks still refer to the right entries.
    for (int p = 0; p < n && veg_models[i]; ++p)
      eng::qsm_set_shader(veg_models[i], p, shaders.get(p));
    // The block is raw zeroed memory in which no constructor has run, so the list is constructed
    // in place before its pool is set.
    new (&veg_lists[i]) seg_veg_list_t{};
    veg_lists[i].pool = &pools.vegetation;
  }
  for (int i = 0; i < veg_look_count; ++i) {
    seg_veg_look_t& look = veg_looks[i];
    seg_copy_name(look.name, sizeof look.name, obj.get_value(seg_key(key, "veg_look_name", i)));
    arg_t data;
    const int n =
        data.separate(obj.get_value(seg_key(key, "veg_look_data", i)), ';', -1, true, false);
    look.first = v_atoi(data.get(0));
    look.second = v_atoi(data.get(1));
    look.real = v_atof(data.get(2));
    for (int m = 0; m < 4; ++m) {
      // The first three fields are plain values and the models start at the fourth. "1;2;0.5;7"
      // gives model 7 and three times -1; if there are only 5 models, the 7 is reported and
      // becomes -1 too.
      look.models[m] = m + 3 < n ? v_atoi(data.get(m + 3)) : -1;
      if (look.models[m] >= veg_model_count) {
        logger.error("Vegetation look %s names model %d of %d", look.name, look.models[m],
                     veg_model_count);
        look.models[m] = -1;
      }
    }
    // Three values and four models make 7 fields; further ones are reported and ignored.
    if (n > 7) logger.error("Vegetation look %s names more than 4 models", look.name);
  }
}

// Gives the loaded models the callback and its process. The models in the tables are reached only
// while the block exists, whereas hq_models lies outside it and is always walked. The process is
// remembered in light_process_, the callback is not.
void seg_server_t::set_light_process(void* process, qsm_light_fn callback) {
  auto set = [&](qsm_t* model) {
    if (model) eng::qsm_set_light_callback(model, callback, process);
  };
  if (block_) {
    for (int i = 0; i < veg_model_count; ++i) set(veg_models[i]);
    for (int i = 0; i < sign_model_count; ++i) set(sign_models[i].model);
    for (int i = 0; i < city_model_count; ++i) set(city_models[i].model);
    for (int i = 0; i < free_item_model_count; ++i) set(free_item_models[i].model);
    for (int i = 0; i < traffic_light_count; ++i) set(traffic_lights[i].model);
    for (int i = 0; i < city_lamp_count; ++i) set(city_lamps[i].model);
  }
  for (qsm_t* model : hq_models) set(model);
  light_process_ = process;
}

namespace {

void free_mesh(void*& mesh) {
  // The helpers here null what they free, so calling one again on the same entry does nothing.
  if (mesh) eng::mem_sys_free(mesh);
  mesh = nullptr;
}

void free_coll(seg_coll_copy_t& coll) {
  if (coll.positions) eng::mem_sys_free(coll.positions);
  if (coll.indices) eng::mem_sys_free(coll.indices);
  // Resetting the whole record also drops its other fields, so nothing describes arrays that are
  // gone.
  coll = {};
}

void free_model(qsm_t*& model) {
  if (model) eng::qsm_free(model);
  model = nullptr;
}

}  // namespace

// Releases from the outside in: first the instances, while the models and vegetation lists they
// were made from still exist, then what the table entries own, then the block, and last the counts
// and pointers. Running it twice is harmless to the tables, because the second run finds no block.
void seg_server_t::unload() {
  clear_all_instances();
  release_city_blocks();
  lamp_decals.clear();
  // The test is on the block, not on the counts: after a refused allocation the counts are set but
  // the tables are null, and these loops would read through them.
  if (block_) {
    for (int i = 0; i < city_road_count; ++i) free_mesh(city_roads[i].mesh);
    for (int i = 0; i < road_count; ++i) free_mesh(roads[i].mesh);
    for (int i = 0; i < aux_model_count; ++i) free_mesh(aux_models[i].mesh);
    for (int i = 0; i < railing_count; ++i) free_mesh(railings[i].mesh);
    for (int i = 0; i < cross_count; ++i) free_mesh(crosses[i].mesh);
    for (int i = 0; i < fork_count; ++i) free_mesh(forks[i].mesh);
    for (int i = 0; i < prefab_count; ++i) free_mesh(prefabs[i].mesh);
    release_shader_list(road_shaders, road_shader_count, true);
    release_shader_list(sidewalk_shaders, sidewalk_shader_count, true);
    release_shader_list(aux_shaders, aux_shader_count, true);
    release_shader_list(railing_shaders, railing_shader_count, true);
    release_shader_list(terrain_shaders, terrain_family_count, true);
    release_shader_list(prefab_shaders, prefab_shader_count, true);
    for (int i = 0; i < veg_model_count; ++i) free_model(veg_models[i]);
    for (int i = 0; i < sign_model_count; ++i) free_model(sign_models[i].model);
    for (int i = 0; i < sign_count; ++i)
      for (c_item_t*& shader : signs[i].shaders) {
        seg_release(shader);
        shader = nullptr;
      }
    for (int i = 0; i < trader_count; ++i) {
      seg_release(traders[i].label_shader);
      traders[i].label_shader = nullptr;
    }
    for (int i = 0; i < free_item_model_count; ++i) {
      free_model(free_item_models[i].model);
      free_coll(free_item_models[i].coll);
      if (free_item_models[i].sound) eng::snd_delete(free_item_models[i].sound);
      free_item_models[i].sound = nullptr;
    }
    // From here on the lists have no spare slot, as plan_block carved them, so the release starts
    // at index 0.
    release_shader_list(free_item_shaders[0], free_item_shader_count, false);
    release_shader_list(free_item_shaders[1], free_item_shader_count, false);
    for (int i = 0; i < traffic_light_count; ++i) {
      free_model(traffic_lights[i].model);
      free_coll(traffic_lights[i].coll);
    }
    for (int i = 0; i < city_lamp_count; ++i) {
      seg_city_lamp_t& lamp = city_lamps[i];
      free_model(lamp.model);
      seg_release(lamp.flare);
      seg_release(lamp.decal);
      lamp.flare = lamp.decal = nullptr;
      free_coll(lamp.coll);
    }
    for (int i = 0; i < city_model_count; ++i) free_model(city_models[i].model);
    release_shader_list(city_shaders[0], city_shader_count, false);
    release_shader_list(city_shaders[1], city_shader_count, false);
    release_shader_list(sky_shaders, sky_shader_count, false);
  }
  if (scratch_) eng::mem_sys_free(scratch_);
  scratch_ = nullptr;
  scratch_size_ = 0;
  // The block goes only after the loops above, because the pointers to the meshes, models and
  // shaders are stored in it.
  if (block_) eng::mem_sys_free(block_);
  block_ = nullptr;
  block_size_ = 0;
  for (c_item_t*& shader : light_states) {
    seg_release(shader);
    shader = nullptr;
  }
  for (seg_arrow_buffer_t& arrow : arrows) {
    seg_release(arrow.packet.shader);
    // The record itself is a member and survives the block; clearing it removes the pointers to
    // vertices, uvs and values that lay inside.
    arrow = {};
  }
  for (qsm_t*& model : hq_models) free_model(model);
  for (c_item_t*& shader : misc_arrows) {
    seg_release(shader);
    shader = nullptr;
  }
  for (c_item_t*& shader : road_backgrounds) {
    seg_release(shader);
    shader = nullptr;
  }
  // Gives up the reference to each board and takes it out of the interface, then empties the stack
  // so that a later unload does not release the same boards again.
  auto drop_boards = [](c_item_t** stack, int32_t& count) {
    for (int i = 0; i < count; ++i) {
      eng::ci_dec_refs(stack[i]);
      ui_wremove(stack[i]);
      stack[i] = nullptr;
    }
    count = 0;
  };
  drop_boards(right_boards, right_board_count);
  drop_boards(left_boards, left_board_count);

  // Every count and table goes back to empty, as constructed.
  int32_t* counts[] = {&city_road_count,
                       &road_count,
                       &railing_count,
                       &prefab_count,
                       &cross_count,
                       &fork_count,
                       &prefab_look_count,
                       &profile_count,
                       &road_prop_count,
                       &sign_model_count,
                       &sign_count,
                       &sign_text_count,
                       &aux_model_count,
                       &road_shader_count,
                       &sidewalk_shader_count,
                       &railing_shader_count,
                       &prefab_shader_count,
                       &terrain_shader_count,
                       &trans_shader_count,
                       &ter_trans_shader_count,
                       &aux_shader_count,
                       &veg_model_count,
                       &veg_look_count,
                       &city_lamp_count,
                       &city_model_count,
                       &city_shader_count,
                       &city_look_count,
                       &free_item_model_count,
                       &free_item_shader_count,
                       &free_item_look_count,
                       &traffic_light_count,
                       &trader_count,
                       &brush_count,
                       &brush_cell_count,
                       &sky_shader_count,
                       &city_count,
                       &terrain_family_count,
                       &ter_trans_entries_};
  for (int32_t* count : counts) *count = 0;
  // The clear mode nulls each table whatever its count, including the spare-slot lists, whose
  // pointers would otherwise still point into freed memory.
  plan_block(plan_t::clear);
  // With the id lists empty and the counts at 0, the shader lookups answer with the plain shader
  // until the next load.
  road_name_ids_.clear();
  terrain_name_ids_.clear();
  road_terrains_.clear();
  terrain_transitions_.clear();
}
