// The economy's save section without its tag and the player truck's parts: the companies, the
// counted tables and the controller's scalar state as little-endian record images, written field
// by field and read back into new tables that replace the old ones only when everything read and
// checked out.
#include <cstring>
#include <utility>

#include "economy/economy_core.h"
#include "economy/save_images.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"economy"};

// --- record images ---------------------------------------------------------------------------

void put(byte_writer_t& w, const company_t& c) {
  // The company image is 144 bytes. get below must read the same fields in the same order and
  // widths, since nothing in the bytes marks a field.
  for (int32_t truck : c.fleet) w.i32(truck);
  w.i32(c.money);
  w.i32(c.color);
  w.i32(c.level);
  w.i32(c.headquarters);
  w.text(c.name, sizeof c.name);
  w.i32(c.kind);
  w.f32(c.prestige);
  w.f32(c.hire_countdown);
  w.f32(c.hire_accumulator);
  w.f64(c.last_update);
  // These nine values share one type, so an order that differs from the list in get would swap
  // them without any error.
  for (int32_t v : {c.deliveries, c.distance, c.income, c.running_distance, c.week_income,
                    c.week_costs, c.week_repayment, c.loan, c.target_city})
    w.i32(v);
  w.zero(4);
}

void get(byte_reader_t& r, company_t& c) {
  for (int32_t& truck : c.fleet) truck = r.i32();
  c.money = r.i32();
  c.color = r.i32();
  c.level = r.i32();
  c.headquarters = r.i32();
  r.text(c.name, sizeof c.name);
  c.kind = r.i32();
  c.prestige = r.f32();
  c.hire_countdown = r.f32();
  c.hire_accumulator = r.f32();
  c.last_update = r.f64();
  for (int32_t* v : {&c.deliveries, &c.distance, &c.income, &c.running_distance, &c.week_income,
                     &c.week_costs, &c.week_repayment, &c.loan, &c.target_city})
    *v = r.i32();
  r.skip(4);
  c.reserved = 0;
}

// Writes 168 bytes. The zero runs stand for the reserved fields and keep later fields at their
// places: the 4 before the stamp put it at byte 120, a multiple of 8.
void put(byte_writer_t& w, const driver_t& d) {
  w.text(d.name, sizeof d.name);
  w.u32(d.flags);
  w.i32(d.salary);
  w.u8(static_cast<uint8_t>(d.owner));
  w.u8(static_cast<uint8_t>(d.prestige));
  w.u8(d.voice);
  w.zero(1);
  w.i32(d.truck);
  for (int8_t c : d.pref_cities) w.u8(static_cast<uint8_t>(c));
  for (int8_t c : d.pref_cargos) w.u8(static_cast<uint8_t>(c));
  w.zero(2);
  for (int32_t job : d.jobs) w.i32(job);
  w.f32(d.progress);
  w.f32(d.travel_time);
  w.zero(4);
  w.f64(d.stamp);
  w.u16(d.route_edges);
  w.zero(2);
  w.u32(d.route_length);
  w.zero(8);  // the two route pointers mean nothing in a file
  w.u8(d.route_flags);
  w.zero(1);
  w.u16(d.next_edge);
  w.u16(d.current_edge);
  w.zero(2);
  w.f32(d.edge_distance);
  w.u8(d.state);
  w.u8(d.week_deliveries);
  w.zero(2);
  w.i32(d.week_income);
  w.i32(d.week_distance);
}

void get(byte_reader_t& r, driver_t& d) {
  // Clearing first leaves the route pointers null and the reserved fields zero. The saved route
  // flag and edge positions are restored, but routes.cpp treats the driver as without a route
  // until his lists are set again.
  d = driver_t{};
  r.text(d.name, sizeof d.name);
  d.flags = r.u32();
  d.salary = r.i32();
  // Signed reads bring back -1 for a free driver, which was written as the byte 255.
  d.owner = r.i8();
  d.prestige = r.i8();
  d.voice = static_cast<uint8_t>(r.u8());
  r.skip(1);
  d.truck = r.i32();
  for (int8_t& c : d.pref_cities) c = r.i8();
  for (int8_t& c : d.pref_cargos) c = r.i8();
  r.skip(2);
  for (int32_t& job : d.jobs) job = r.i32();
  d.progress = r.f32();
  d.travel_time = r.f32();
  r.skip(4);
  d.stamp = r.f64();
  d.route_edges = static_cast<uint16_t>(r.u16());
  r.skip(2);
  d.route_length = r.u32();
  r.skip(8);
  d.route_flags = static_cast<uint8_t>(r.u8());
  r.skip(1);
  d.next_edge = static_cast<uint16_t>(r.u16());
  d.current_edge = static_cast<uint16_t>(r.u16());
  r.skip(2);
  d.edge_distance = r.f32();
  d.state = static_cast<uint8_t>(r.u8());
  d.week_deliveries = static_cast<uint8_t>(r.u8());
  r.skip(2);
  d.week_income = r.i32();
  d.week_distance = r.i32();
  d.last_city = -1;  // not saved: a driver without a job picks anywhere after a load
}

void put(byte_writer_t& w, const city_t& c) {
  w.text(c.def_name, sizeof c.def_name);
  w.text(c.name, sizeof c.name);
  w.i32(c.trader_count);
  // The whole array is written whatever trader_count says, which gives the record its fixed size.
  for (int32_t t : c.traders) w.i32(t);
  for (int32_t d : c.week_distance) w.i32(d);
  w.i32(c.best_distance);
  w.i32(c.master);
}

void get(byte_reader_t& r, city_t& c) {
  r.text(c.def_name, sizeof c.def_name);
  r.text(c.name, sizeof c.name);
  c.trader_count = r.i32();
  for (int32_t& t : c.traders) t = r.i32();
  for (int32_t& d : c.week_distance) d = r.i32();
  c.best_distance = r.i32();
  c.master = r.i32();
}

void put(byte_writer_t& w, const cargo_t& c) {
  w.u32(c.flags);
  w.text(c.def_name, sizeof c.def_name);
  w.text(c.trailer, sizeof c.trailer);
  w.u16(static_cast<uint16_t>(c.variant));
  // The 16-bit fields pass through unsigned words with their bits unchanged, and the i16 reads in
  // get restore the sign.
  for (int16_t d : c.deliveries) w.u16(static_cast<uint16_t>(d));
  w.u16(static_cast<uint16_t>(c.best_count));
  w.u16(static_cast<uint16_t>(c.best_company));
  w.u16(static_cast<uint16_t>(c.income));
  w.f32(c.weight);
  w.f32(c.fragility);
}

void get(byte_reader_t& r, cargo_t& c) {
  c.flags = r.u32();
  r.text(c.def_name, sizeof c.def_name);
  r.text(c.trailer, sizeof c.trailer);
  c.variant = r.i16();
  for (int16_t& d : c.deliveries) d = r.i16();
  c.best_count = r.i16();
  c.best_company = r.i16();
  c.income = r.i16();
  c.weight = r.f32();
  c.fragility = r.f32();
}

void put(byte_writer_t& w, const trader_t& t) {
  w.text(t.name, sizeof t.name);
  w.i32(t.city);
  w.i32(t.dock);
  w.i32(t.produce_count);
  // All 32 entries are written, also when the count is smaller or is the -1 that stands for every
  // cargo, so accept_count stays at byte 172.
  for (int32_t v : t.produce) w.i32(v);
  w.i32(t.accept_count);
  for (int32_t v : t.accept) w.i32(v);
  w.zero(4);
  w.text(t.ico_shd, sizeof t.ico_shd);
  w.i32(t.first_job);
}

void get(byte_reader_t& r, trader_t& t) {
  r.text(t.name, sizeof t.name);
  t.city = r.i32();
  t.dock = r.i32();
  t.produce_count = r.i32();
  for (int32_t& v : t.produce) v = r.i32();
  t.accept_count = r.i32();
  for (int32_t& v : t.accept) v = r.i32();
  r.skip(4);
  t.reserved = 0;
  r.text(t.ico_shd, sizeof t.ico_shd);
  t.first_job = r.i32();
}

// The dealer's flags word stands where the image keeps 4 reserved bytes; it is kept.
void put(byte_writer_t& w, const dealer_t& d) {
  w.text(d.name, sizeof d.name);
  w.u32(d.flags);
}

void get(byte_reader_t& r, dealer_t& d) {
  r.text(d.name, sizeof d.name);
  d.flags = r.u32();
}

void put(byte_writer_t& w, const truck_record_t& t) {
  w.f32(t.condition);
  w.text(t.make, sizeof t.make);
  // Empty places are written too: 64 names of 32 bytes put the state word at byte 2084 of the
  // 2104.
  for (const auto& accessory : t.accessories) w.text(accessory, sizeof accessory);
  w.u32(t.state);
  w.i32(t.color);
  w.f32(t.rating);
  w.i32(t.prestige);
  w.i32(t.owner);
}

void get(byte_reader_t& r, truck_record_t& t) {
  t.condition = r.f32();
  r.text(t.make, sizeof t.make);
  for (auto& accessory : t.accessories) r.text(accessory, sizeof accessory);
  t.state = r.u32();
  t.color = r.i32();
  t.rating = r.f32();
  t.prestige = r.i32();
  t.owner = r.i32();
}

void put(byte_writer_t& w, const job_t& j) {
  w.i32(j.cargo);
  w.i32(j.source);
  w.i32(j.destination);
  w.f32(j.length);
  w.u32(j.flags);
}

void get(byte_reader_t& r, job_t& j) {
  j.cargo = r.i32();
  j.source = r.i32();
  j.destination = r.i32();
  j.length = r.f32();
  j.flags = r.u32();
}

template <typename T>
void put_table(byte_writer_t& w, const econ_table_t<T>& table, int32_t extra) {
  // The count leaves out the extra records, so the reader must be given the same extra: with 10
  // jobs and one extra, 10 is written and 11 records follow.
  w.i32(table.count);
  for (int32_t i = 0; i < table.count + extra && table.data; ++i) put(w, table[i]);
}

// Reads a count and count + extra records into a new table; false (the table left empty) when
// the count is negative or the records do not fit in what is left before `after` bytes.
template <typename T>
bool get_table(byte_reader_t& r, econ_table_t<T>& table, size_t image, int32_t extra, size_t after,
               const char* what) {
  const int32_t count = r.i32();
  // The limit on count keeps count + extra from overflowing. The records must also leave `after`
  // bytes for what follows, so a wild count is refused before memory is asked for.
  if (r.failed() || count < 0 || count > INT32_MAX - extra ||
      !r.fits(count + extra, image, after)) {
    logger.error("save: %d %s do not fit the %u bytes left", count, what,
                 static_cast<unsigned>(r.left()));
    return false;
  }
  if (!table.allocate(count + extra)) return false;
  for (int32_t i = 0; i < count + extra; ++i) get(r, table[i]);
  // The extra record stays allocated behind the counted ones and is reached by the index equal to
  // count.
  table.count = count;
  return !r.failed();
}

// Accepts -1 for none or an index below count. Callers pass count + 1 where the extra record may
// be named too.
bool in_list(int32_t v, int32_t count) { return v == -1 || (v >= 0 && v < count); }

}  // namespace

// Fixed bytes of items 11 to 20.
constexpr size_t image_scalars = 4 * 2 + 12 + 4 + 4 * 5 + 256;

// The order here is the file's layout, and read_section_tables must follow it step by step. A
// table or value added here needs its read there, and a scalar also its bytes in image_scalars.
void economy_t::write_section_tables(std::vector<uint8_t>& out) const {
  byte_writer_t w;
  for (const company_t& company : companies) put(w, company);
  put_table(w, drivers, 0);
  put_table(w, cities, 0);
  // The cargos and the jobs carry one record more than their count, and both go into the file.
  put_table(w, cargos, 1);
  put_table(w, specials, 0);
  put_table(w, traders, 0);
  put_table(w, dealers, 0);
  put_table(w, trucks, 0);
  put_table(w, jobs, 1);
  w.i32(week_number);
  w.i32(current_job);
  w.f32(target_pos.x);
  w.f32(target_pos.y);
  w.f32(target_pos.z);
  w.f32(time_limit);
  w.i32(game_over_reason);
  w.i32(difficulty);
  w.i32(win_kind);
  w.i32(win_value);
  w.i32(game_result);
  w.text(instructions, sizeof instructions);
  out = std::move(w.bytes);
}

// Reads, checks and then installs the section. `after` is the number of bytes the caller still
// needs behind it. Returns the bytes used, or -1 with the running economy left as it was.
int32_t economy_t::read_section_tables(const uint8_t* data, size_t size, size_t after) {
  // Everything is read into a second economy's tables first.
  struct staged_t {
    company_t companies[economy_companies];
    econ_table_t<driver_t> drivers;
    econ_table_t<city_t> cities;
    econ_table_t<cargo_t> cargos;
    econ_table_t<cargo_t> specials;
    econ_table_t<trader_t> traders;
    econ_table_t<dealer_t> dealers;
    econ_table_t<truck_record_t> trucks;
    econ_table_t<job_t> jobs;
    // Frees whatever the staged tables hold on every way out: the new ones after a refusal, the
    // replaced ones after the swaps.
    ~staged_t() {
      drivers.release();
      cities.release();
      cargos.release();
      specials.release();
      traders.release();
      dealers.release();
      trucks.release();
      jobs.release();
    }
  } s;
  byte_reader_t r(data, size);
  // The scalars take 300 bytes: two integers 8, the target 12, the time limit 4, five integers 20
  // and the text 256. No table may eat into these or into the caller's bytes.
  const size_t rest = image_scalars + after;
  if (!r.fits(economy_companies, image_company, rest)) {
    logger.error("save: the section is cut short before its companies");
    return -1;
  }
  for (company_t& company : s.companies) get(r, company);
  // The smallest size of every later item, so that each table leaves room for the rest.
  const size_t later[] = {4 * 8 + image_cargo + image_job + rest,  // after the drivers
                          4 * 7 + image_cargo + image_job + rest,  // cities
                          4 * 6 + image_job + rest,                // cargos
                          4 * 5 + image_job + rest,                // specials
                          4 * 4 + image_job + rest,                // traders
                          4 * 3 + image_job + rest,                // dealers
                          4 * 2 + image_job + rest,                // trucks
                          rest};                                   // jobs
  // The tables are read in the order they were written, and the first that fails ends the chain,
  // because later reads would start at the wrong place.
  if (!get_table(r, s.drivers, image_driver, 0, later[0], "drivers") ||
      !get_table(r, s.cities, image_city, 0, later[1], "cities") ||
      !get_table(r, s.cargos, image_cargo, 1, later[2], "cargos") ||
      !get_table(r, s.specials, image_cargo, 0, later[3], "special cargos") ||
      !get_table(r, s.traders, image_trader, 0, later[4], "traders") ||
      !get_table(r, s.dealers, image_dealer, 0, later[5], "dealers") ||
      !get_table(r, s.trucks, image_truck, 0, later[6], "trucks") ||
      !get_table(r, s.jobs, image_job, 1, later[7], "jobs"))
    return -1;
  const int32_t week = r.i32();
  const int32_t job = r.i32();
  vec_t target{};
  target.x = r.f32();
  target.y = r.f32();
  target.z = r.f32();
  const float limit = r.f32();
  const int32_t reason = r.i32();
  const int32_t level = r.i32();
  const int32_t kind = r.i32();
  const int32_t value = r.i32();
  const int32_t result = r.i32();
  // As large as the member it is copied to, so the final memcpy fills the member exactly.
  char text[sizeof instructions];
  r.text(text, sizeof text);
  // One test covers all the scalar reads above. It comes before the checks so that they judge
  // values that were really in the file.
  if (r.failed() || r.left() < after) {
    logger.error("save: the section is cut short");
    return -1;
  }

  // Every index a later step follows must name an entry.
  const int32_t nd = s.drivers.count, nc = s.cities.count, ng = s.cargos.count;
  const int32_t nt = s.traders.count, nk = s.trucks.count, nj = s.jobs.count;
  // A cargo is a regular index, the extra record at ng, or a special one: with three specials,
  // special_cargo_base + 2 is accepted and special_cargo_base + 3 is refused. It also accepts -1,
  // which list entries must rule out themselves.
  const auto cargo_ok = [&](int32_t g) {
    return in_list(g, ng + 1) ||
           (g >= special_cargo_base && g - special_cargo_base < s.specials.count);
  };
  // Names the kind of entry that failed, for the log. The loops below stop once it is set.
  const char* bad = nullptr;
  for (const company_t& c : s.companies) {
    for (int32_t truck : c.fleet)
      if (!in_list(truck, nk)) bad = "a fleet slot";
    if (!in_list(c.headquarters, nc) || !in_list(c.target_city, nc)) bad = "a company's city";
  }
  for (int32_t i = 0; i < nd && !bad; ++i) {
    const driver_t& d = s.drivers[i];
    if (d.owner < -1 || d.owner >= economy_companies) bad = "a driver's company";
    if (!in_list(d.truck, nk)) bad = "a driver's truck";
    // A driver may hold the spare job, which has the index nj, so the limit is one higher than for
    // trader's first jobs.
    for (int32_t j : d.jobs)
      if (!in_list(j, nj + 1)) bad = "a driver's job slot";
    for (int8_t c : d.pref_cities)
      if (!in_list(c, nc)) bad = "a driver's city";
    for (int8_t g : d.pref_cargos)
      if (!in_list(g, ng)) bad = "a driver's cargo";
  }
  for (int32_t i = 0; i < nk && !bad; ++i)
    if (!in_list(s.trucks[i].owner, nd)) bad = "a truck's driver";
  for (int32_t i = 0; i < nc && !bad; ++i) {
    const city_t& c = s.cities[i];
    // The count is tested before the loop below uses it, since that loop indexes an array of 4.
    if (c.trader_count < 0 || c.trader_count > city_trader_max) bad = "a city's trader count";
    for (int32_t t = 0; t < c.trader_count && !bad; ++t)
      if (c.traders[t] < 0 || c.traders[t] >= nt) bad = "a city's trader";
    if (c.master < -1 || c.master >= economy_companies) bad = "a city's master";
  }
  // Runs to ng inclusive because the extra cargo record is part of the table.
  for (int32_t i = 0; i <= ng && !bad; ++i)
    if (s.cargos[i].best_company < -1 || s.cargos[i].best_company >= economy_companies)
      bad = "a cargo's best company";
  for (int32_t i = 0; i < nt && !bad; ++i) {
    const trader_t& t = s.traders[i];
    // A dock has no upper limit here because dock points come from the map's data and not from
    // this section; keep_own_docks settles the index once they are read.
    if (!in_list(t.city, nc) || t.dock < -1 || !in_list(t.first_job, nj)) bad = "a trader";
    if (t.produce_count < -1 || t.produce_count > trader_list_max || t.accept_count < -1 ||
        t.accept_count > trader_list_max)
      bad = "a trader's lists";
    // A count of -1, for all cargos, runs no step. Entries within the count must name a cargo, so
    // -1 is refused there although cargo_ok allows it.
    for (int32_t k = 0; k < t.produce_count && !bad; ++k)
      if (t.produce[k] < 0 || !cargo_ok(t.produce[k])) bad = "a trader's produce";
    for (int32_t k = 0; k < t.accept_count && !bad; ++k)
      if (t.accept[k] < 0 || !cargo_ok(t.accept[k])) bad = "a trader's accept list";
  }
  for (int32_t i = 0; i <= nj && !bad; ++i) {
    const job_t& j = s.jobs[i];
    // A job without a cargo, such as an unused spare one, is not checked further, so its source
    // and destination may hold anything.
    if (j.cargo == -1) continue;
    if (!in_list(j.cargo, ng + 1) || j.cargo == -1 || j.source < 0 || j.source >= nt ||
        j.destination < 0 || j.destination >= nt)
      bad = "a job";
  }
  // The player may be on the spare job, so nj itself is allowed.
  if (!bad && !in_list(job, nj + 1)) bad = "the current job";
  if (bad) {
    logger.error("save: %s names no entry; the saved game is not read", bad);
    return -1;
  }
  // A company's level, colour and kind are values, not indices: one out of range is logged and
  // taken back into range, and the rest of the saved game is kept.
  for (int32_t i = 0; i < economy_companies; ++i) {
    company_t& c = s.companies[i];
    // Corrects the staged copy, so the companies are installed with values in range.
    const auto hold = [i](const char* what, int32_t& v, int32_t low, int32_t high, int32_t taken) {
      if (v >= low && v <= high) return;
      logger.error("save: company %d's %s %d is outside %d to %d; %d is taken", i, what, v, low,
                   high, taken);
      v = taken;
    };
    // The level goes to the nearer end: 5 becomes 2 and -3 becomes 0. A colour or kind out of
    // range has no nearer meaning and becomes 0.
    hold("level", c.level, 0, company_level_max, c.level < 0 ? 0 : company_level_max);
    hold("colour", c.color, 0, company_colour_indices - 1, 0);
    hold("kind", c.kind, 0, company_kind_max, 0);  // 0 also for an opponent never set up
  }

  // Nothing from here on can fail, so the old economy is replaced as a whole or not at all.
  std::memcpy(companies, s.companies, sizeof companies);
  // The swaps hand the old tables to the staged set, whose destructor frees them on return.
  // Pointers into the old tables end with this call.
  std::swap(drivers, s.drivers);
  std::swap(cities, s.cities);
  std::swap(cargos, s.cargos);
  std::swap(specials, s.specials);
  std::swap(traders, s.traders);
  std::swap(dealers, s.dealers);
  std::swap(trucks, s.trucks);
  std::swap(jobs, s.jobs);
  week_number = week;
  current_job = job;
  target_pos = target;
  time_limit = limit;
  game_over_reason = reason;
  difficulty = level;
  win_kind = kind;
  win_value = value;
  game_result = result;
  std::memcpy(instructions, text, sizeof instructions);
  // The list of built docks belongs to the replaced economy, so it is dropped together with it.
  active_docks.release();
  // Tells the caller where the bytes after this section begin.
  return static_cast<int32_t>(r.used());
}
