// The map's AI data (dock points) and route table, the route lookups of jobs, and the route
// queries of the game controller and the traffic about a hired driver.
//
// Both files are read whole and then field by field through a bounded reader: a count that does
// not fit the file refuses the file, a route whose place does not lie inside the loaded data is
// no route.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "economy/def_files.h"
#include "economy/economy_core.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/mbio.h"
#include "engine/vfs.h"
#include "road/game_ctrl/neighbour_records.h"

namespace {
// Errors and notes of the loaders below go through this logger or eng::error, and a refused file
// does not end the program: the tables involved stay empty or are emptied.
constexpr eng::log_t logger{"economy"};

constexpr int32_t ai_data_version = 2;
// The bytes one dock record takes in the file: edge and slot count 8, states and jobs 32,
// positions 96, rotations 128, trailer handles 32, target 12 and trader 4, together 312. The reads
// in read_ai_records must add up to this.
constexpr uint32_t ai_record_size = 312;

// A whole file in the engine allocator; null when it does not open or cannot be read.
struct file_bytes_t {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Stays true when the file opened but could not be read whole. Then data is null and size 0, so
  // the caller's first read fails and the file is reported as cut short, not as missing.
  bool opened = false;

  explicit file_bytes_t(const char* path) {
    const int file = eng::vfs_open(path, vfs_o_rdonly | vfs_o_binary, 0);
    if (file < 0) return;
    opened = true;
    vfs_stat_t st{};
    if (eng::vfs_fstat(file, &st) == 0) {
      data = static_cast<uint8_t*>(eng::mem_sys_alloc(st.size ? st.size : 1));
      if (data && eng::vfs_read(file, data, static_cast<int>(st.size)) == static_cast<int>(st.size))
        size = st.size;
      else if (data) {
        eng::mem_sys_free(data);
        data = nullptr;
      }
    }
    eng::vfs_close(file);
  }
  ~file_bytes_t() {
    if (data) eng::mem_sys_free(data);
  }
  // The object owns its block, and a copy would free the same memory twice.
  file_bytes_t(const file_bytes_t&) = delete;
  file_bytes_t& operator=(const file_bytes_t&) = delete;
};

// The path with the text after its last "." replaced by ext (or ext appended after a "." when
// the name has none); false when it does not fit `room` characters.
bool replace_extension(char* out, size_t room, const char* path, const char* ext) {
  char base[512];
  copy_text(base, sizeof base, path);
  const char* slash = std::strrchr(base, '/');
  char* dot = std::strrchr(base, '.');
  // A dot before the last slash belongs to a directory: "maps.v2/north" becomes
  // "maps.v2/north.aid", while "maps/north.map" becomes "maps/north.aid".
  if (dot && (!slash || dot > slash)) *dot = 0;
  // The buffer must hold room + 1 bytes, because room does not count the closing zero.
  const int length = std::snprintf(out, room + 1, "%s.%s", base, ext);
  return length >= 0 && static_cast<size_t>(length) <= room;
}

void read_i16(mbio_t& in, int16_t& v) {
  uint16_t u = 0;
  in.read_u16(u);
  v = static_cast<int16_t>(u);
}

void read_vec(mbio_t& in, vec_t& v) {
  in.read_float(v.x);
  in.read_float(v.y);
  in.read_float(v.z);
}

}  // namespace

// Takes back a dock index that lies outside the table or whose dock names another trader. Such an
// index can come from a saved game, whose reader checks a trader's dock for no more than being -1
// or above.
void economy_t::keep_own_docks() {
  for (int32_t t = 0; t < traders.count; ++t) {
    int32_t& dock = traders[t].dock;
    if (dock == -1 || (docks.valid(dock) && docks[dock].trader == t)) continue;
    logger.error(
        "trader %s names dock point %d, which the map's %d dock points do not "
        "give him; he has none",
        traders[t].name, dock, docks.count);
    dock = -1;
  }
}

int32_t economy_t::read_ai_data(const char* map_path) {
  const int32_t result = read_ai_records(map_path);
  // Runs after a failed read too. The dock table is empty then, so the traders lose their old
  // indices instead of keeping ones that point nowhere.
  keep_own_docks();
  return result;
}

int32_t economy_t::read_ai_records(const char* map_path) {
  // The dock points are read anew; the list of built docks is sized to them when next needed.
  active_docks.release();
  char ai_path[128];
  if (!map_path || !replace_extension(ai_path, 127, map_path, "aid") ||
      !replace_extension(route_table.path, 128, map_path, "rte")) {
    logger.error("map path %s is too long for its AI data", map_path ? map_path : "");
    route_table.path[0] = 0;
    release_route_table();
    docks.release();
    return -1;
  }
  // The routes are loaded before the dock file is opened, so a missing or refused dock file does
  // not stop them from loading.
  release_route_table();
  load_route_table();
  docks.release();

  file_bytes_t file(ai_path);
  if (!file.opened) {
    eng::error("Cannot open %s map file", ai_path);
    return -1;
  }
  mbio_t in(file.data, file.size);
  int32_t version = 0, count = 0;
  in.read_i32(version);
  // A file too short to hold a version skips this test and is reported as cut short below.
  if (!in.failed() && version != ai_data_version) {
    eng::error("Incorrect version of AI data ! (%s)", ai_path);
    return -1;
  }
  in.read_i32(count);
  // Dividing what is left avoids an overflow that count * 312 could bring: 1000 bytes left hold 3
  // records, so a count of 4 is refused before anything is allocated.
  if (in.failed() || count < 0 || in.remaining() / ai_record_size < static_cast<uint32_t>(count)) {
    logger.error("AI data %s is cut short: %d records do not fit its %u bytes", ai_path, count,
                 file.size);
    return -1;
  }
  if (!docks.allocate(count)) return -1;
  for (int32_t i = 0; i < count; ++i) {
    dock_point_t& d = docks[i];
    in.read_i32(d.edge);
    in.read_i32(d.slot_count);
    // States and jobs are read to keep the reader in step with the record; the loop after the sort
    // overwrites them with an inactive slot and no job.
    for (int16_t& s : d.slot_state) read_i16(in, s);
    for (int16_t& j : d.slot_job) read_i16(in, j);
    for (vec_t& p : d.slot_pos) read_vec(in, p);
    for (quat_t& q : d.slot_rot) {
      in.read_float(q.x);
      in.read_float(q.y);
      in.read_float(q.z);
      in.read_float(q.w);
    }
    in.skip(32);  // the writer's place of the run-time trailer handles
    read_vec(in, d.target);
    in.read_i32(d.trader);
  }
  docks.count = count;
  // The place after sorting is the dock's index, which traders keep and get_job_route uses to look
  // up pairs in the route table. The stable sort leaves docks of one edge in file order, so the
  // numbering is the same at each load.
  std::stable_sort(docks.data, docks.data + count,
                   [](const dock_point_t& a, const dock_point_t& b) { return a.edge < b.edge; });
  for (int32_t i = 0; i < count; ++i) {
    dock_point_t& d = docks[i];
    if (d.slot_count < 0 || d.slot_count > dock_slots_max) {
      logger.error("AI data %s: dock of edge %d has %d places; held at 0 to %d", ai_path, d.edge,
                   d.slot_count, dock_slots_max);
      d.slot_count = d.slot_count < 0 ? 0 : dock_slots_max;
    }
    for (int s = 0; s < dock_slots_max; ++s) {
      d.slot_state[s] = slot_inactive;
      d.slot_job[s] = -1;
      d.slot_trailer[s] = nullptr;
    }
    if (d.trader == -1) continue;
    // The traders must be loaded before the dock points, or each dock that names one loses him
    // here.
    if (!traders.valid(d.trader)) {
      logger.error("AI data %s: dock of edge %d names trader %d of %d; no trader", ai_path, d.edge,
                   d.trader, traders.count);
      d.trader = -1;
      continue;
    }
    // When several docks name the same trader, the last in edge order is the one he keeps.
    traders[d.trader].dock = i;
  }
  eng::message("AI data %s successfuly loaded....", ai_path);
  return 1;
}

// Frees the block that route_t and the drivers' route lists point into without touching those
// pointers, so routes must be looked up again after a reload. The path is kept for
// load_route_table.
void economy_t::release_route_table() {
  if (route_table.offsets) eng::mem_sys_free(route_table.offsets);
  if (route_table.data) eng::mem_sys_free(route_table.data);
  route_table.offsets = nullptr;
  route_table.data = nullptr;
  route_table.data_size = 0;
  route_table.points = 0;
}

void economy_t::load_route_table() {
  release_route_table();
  if (!route_table.path[0]) return;
  file_bytes_t file(route_table.path);
  if (!file.opened) {
    logger.message("no route table %s: jobs get no routes", route_table.path);
    return;
  }
  mbio_t in(file.data, file.size);
  uint16_t unused = 0, n = 0;
  in.read_u16(unused);
  in.read_u16(n);
  if (in.failed()) {
    logger.error("route table %s is cut short", route_table.path);
    return;
  }
  route_table.points = n;
  // A route needs two different points. With fewer, offsets stays null and get_route answers -1.
  if (n < 2) return;
  const uint64_t entries = uint64_t{n} * n;
  // The file holds one offset for each ordered pair, n * n in all: 10 points need 100 offsets, or
  // 400 bytes.
  if (in.remaining() / 4 < entries) {
    logger.error("route table %s is cut short: %u points need %llu offsets", route_table.path, n,
                 static_cast<unsigned long long>(entries));
    route_table.points = 0;
    return;
  }
  auto* offsets = static_cast<int32_t*>(eng::mem_sys_alloc(entries * 4));
  if (!offsets) {
    route_table.points = 0;
    return;
  }
  for (uint64_t i = 0; i < entries; ++i) in.read_i32(offsets[i]);
  // Offsets are positions in the file. Entry 1 is the pair 0 to 1, whose route is taken as the
  // start of the route data, so it cannot lie before the end of the offsets: with 10 points, not
  // below 4 + 400 = 404.
  const int64_t first = offsets[1];
  if (first < static_cast<int64_t>(in.position()) || first > static_cast<int64_t>(file.size)) {
    logger.error("route table %s: its first route at %lld lies outside the file", route_table.path,
                 static_cast<long long>(first));
    eng::mem_sys_free(offsets);
    route_table.points = 0;
    return;
  }
  const uint32_t size = file.size - static_cast<uint32_t>(first);
  auto* data = static_cast<uint8_t*>(eng::mem_sys_alloc(size ? size : 1));
  if (!data) {
    eng::mem_sys_free(offsets);
    route_table.points = 0;
    return;
  }
  std::memcpy(data, file.data + first, size);
  route_table.offsets = offsets;
  route_table.data = data;
  route_table.data_size = size;
}

int32_t economy_t::get_route(int32_t a, int32_t b, route_t& out) const {
  out = route_t{};
  const route_table_t& t = route_table;
  const int32_t n = t.points;
  // Only pairs with a below b are looked up; the caller orders them and keeps the direction
  // itself.
  if (!t.offsets || !t.data || a < 0 || a >= b || b >= n) return -1;
  // The stored file position becomes a place in the copied data: with a first route at 404, an
  // offset of 460 gives byte 56, which is word 28.
  const int64_t at = int64_t{t.offsets[a * n + b]} - t.offsets[1];
  const uint64_t words = t.data_size / 2;
  if (at < 0 || at % 2 != 0) return -1;
  const uint64_t i = static_cast<uint64_t>(at) / 2;
  const auto* data16 = reinterpret_cast<const uint16_t*>(t.data);
  if (i + 3 > words) return -1;
  const uint16_t count = data16[i];
  // A record is a count, a length of two words, then the edges and as many distances. Five edges
  // take 3 + 2 * 5 = 13 words, and all must lie inside the data.
  if (i + 3 + 2 * uint64_t{count} > words) return -1;
  out.count = count;
  // The length may start at a word that is not a multiple of 4 bytes, so it is copied and not read
  // through a wider pointer.
  std::memcpy(&out.length, data16 + i + 1, 4);
  out.edges = data16 + i + 3;
  out.distances = data16 + i + 3 + count;
  return 0;
}

bool economy_t::get_job_route(int32_t job, route_t& out, bool& backwards) const {
  out = route_t{};
  backwards = false;
  // An index equal to jobs.count passes on purpose: it is the spare job kept behind the counted
  // ones.
  if (job < 0 || job > jobs.count || !jobs.data) return false;
  const job_t& j = jobs[job];
  if (!traders.valid(j.source) || !traders.valid(j.destination)) return false;
  const int32_t a = traders[j.source].dock, b = traders[j.destination].dock;
  if (a < 0 || b < 0 || a == b) return false;
  if (get_route(std::min(a, b), std::max(a, b), out) != 0) return false;
  // Stored routes run from the higher dock index to the lower. A job from dock 3 to dock 7
  // therefore walks its list from the last edge, one from 7 to 3 from the first.
  backwards = a < b;
  return true;
}

// --- a driver's route
// ------------------------------------------------------------------------------

namespace {

// A driver just read from a saved game may carry the route flag and positions with null lists, so
// the flag alone is not enough.
bool has_route(const driver_t& d) {
  return (d.state & driver_has_route) && d.route_edge_list && d.current_edge < d.route_edges;
}

// The edge `steps` positions from the current one along the driver's direction, -1 past an end.
int32_t edge_ahead(const driver_t& d, int32_t steps) {
  if (!has_route(d)) return -1;
  const int32_t at =
      (d.route_flags & route_backwards) ? d.current_edge - steps : d.current_edge + steps;
  return at >= 0 && at < d.route_edges ? d.route_edge_list[at] : -1;
}

}  // namespace

// The driver borrows the route's lists and does not copy them, so they last as long as the loaded
// route table.
void economy_t::set_driver_route(driver_t& driver, const route_t& route, bool backwards) {
  driver.route_edges = route.count;
  driver.route_length = route.length;
  driver.route_edge_list = route.edges;
  driver.route_distances = route.distances;
  driver.route_flags = backwards ? route_backwards : 0;
  driver.state |= driver_has_route;
  driver.edge_distance = 0.0f;
  if (backwards) {
    driver.current_edge = static_cast<uint16_t>(route.count - 1);
    // With a single edge this wraps to 65535, which is past any count, and step_driver_route takes
    // it as the end of the route.
    driver.next_edge = static_cast<uint16_t>(route.count - 2);
  } else {
    driver.current_edge = 0;
    driver.next_edge = 1;
  }
}

int32_t economy_t::driver_edge(int32_t driver) const {
  return drivers.valid(driver) ? edge_ahead(drivers[driver], 0) : -1;
}

int32_t economy_t::driver_next_edge(int32_t driver) const {
  return drivers.valid(driver) ? edge_ahead(drivers[driver], 1) : -1;
}

// Entry 0 is the current edge and later entries follow the driver's direction; places past the end
// of the route get -1.
void economy_t::fill_route_window(int32_t driver, route_step_t* window) const {
  if (!window) return;
  for (int k = 0; k < route_window_steps; ++k) {
    window[k].driver = driver;
    window[k].edge = drivers.valid(driver) ? edge_ahead(drivers[driver], k) : -1;
    window[k].exit_node = -1;
    window[k].lane = -1;
  }
}

void economy_t::fill_route_lookahead(int32_t driver, route_step_t* window) const {
  if (!window) return;
  // The last entry gets the edge one further than fill_route_window puts there, as fits a window
  // moved up by one entry while the driver's current edge has not advanced yet.
  route_step_t& last = window[route_window_steps - 1];
  last.driver = driver;
  last.edge = drivers.valid(driver) ? edge_ahead(drivers[driver], route_window_steps) : -1;
  last.exit_node = -1;
  last.lane = -1;
}

driver_t* economy_t::step_driver_route(int32_t driver) {
  if (!drivers.valid(driver)) return nullptr;
  driver_t& d = drivers[driver];
  // During the loading pause progress holds seconds, so a step must not overwrite it. A driver at
  // the end of his route is returned unchanged.
  if ((d.flags & driver_loading) || !has_route(d) || d.next_edge >= d.route_edges) return &d;
  const float at = d.route_distances[d.next_edge];
  const bool backwards = d.route_flags & route_backwards;
  // Distances count from the list's first edge, so a backward walk mirrors them: on a route of
  // 1000 m, a listed 700 gives 300 m driven and a progress of 0.3.
  d.edge_distance = backwards ? static_cast<float>(d.route_length) - at : at;
  d.current_edge = d.next_edge;
  // Stepping back from position 0 wraps to 65535, which the test above reads as the end.
  d.next_edge = static_cast<uint16_t>(backwards ? d.next_edge - 1 : d.next_edge + 1);
  d.progress = d.route_length ? d.edge_distance / static_cast<float>(d.route_length) : 0.0f;
  return &d;
}

void economy_t::mark_driver_in_traffic(int32_t driver, bool present) {
  if (!drivers.valid(driver)) return;
  driver_t& d = drivers[driver];
  d.state = present ? (d.state | driver_in_traffic) : (d.state & ~driver_in_traffic);
  d.stamp = world_time();
  // Meeting a driver on the road makes him known to the player, and leaving traffic does not undo
  // that.
  if (present) d.flags &= ~driver_unknown;
}
