// The economy's definition files: the folder readers of a new career and the key lookups that the
// economy, the screens and the game controller make later.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "economy/def_files.h"
#include "economy/economy_core.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/vfs.h"

namespace {
// Fills the economy's tables from definition folders and answers later key lookups by opening the
// file again. Most readers count the files, allocate the table and then fill one record per file,
// while traders choose their record by the id in their file. Cities and cargos must be loaded
// before drivers and traders, whose files name them and are turned into indexes through find_city
// and find_cargo. Loading cargos also splits off the specials, thins the regular ones and
// precaches trailer shaders. The lookups build a path from a name and go through read_def_string
// or read_def_int.
constexpr eng::log_t logger{"economy"};

constexpr const char* cargo_folder = "/defs/cargos";
constexpr const char* city_folder = "/defs/cities";
constexpr const char* driver_folder = "/defs/drivers";
constexpr const char* trader_folder = "/defs/traders";
constexpr const char* dealer_folder = "/defs/dealers/";
constexpr const char* truck_folder = "/makes/truck";
// The "type" value that moves a cargo into the specials table; load_cargos compares it exactly,
// with case.
constexpr const char* special_type = "@@ct_specials@@";

// A leading "!" keeps a file out of the tables whose reader asks to skip hidden names.
bool hidden(const char* name) { return name[0] == '!'; }

// The files of a folder that a table takes, in listing order.
template <typename F>
int for_each_taken(const char* folder, bool skip_hidden, bool def_only, F&& fn) {
  // Both passes of a reader go through this one filter, so they count and read by the same rules.
  return for_each_entry(folder, entry_kind_t::file, [&](const char* name) {
    if (skip_hidden && hidden(name)) return;
    if (def_only && !ends_with_nocase(name, ".def")) return;
    fn(name);
  });
}

// The two passes of a folder reader: the files it takes are counted, the table is allocated
// with `extra` records more, then each file is read into the next record. Answers the count.
template <typename T, typename F>
int32_t read_folder(econ_table_t<T>& table, const char* folder, bool skip_hidden, bool def_only,
                    int32_t extra, F&& read) {
  int32_t n = 0;
  for_each_taken(folder, skip_hidden, def_only, [&](const char*) { ++n; });
  // A failed allocation answers 0, and no file is read.
  if (!table.allocate(n + extra)) return 0;
  table.count = n;
  int32_t i = 0;
  for_each_taken(folder, skip_hidden, def_only, [&](const char* name) {
    // The folder is listed a second time, so the index is checked again: a file that was not
    // counted has no record to go to.
    if (i < n) read(name, i++);
  });
  // If the second pass found fewer files, the count shrinks to the records really read.
  table.count = i;
  return i;
}

// Appends text to a "|"-joined list in out (size bytes), as far as it fits.
void join(char* out, int32_t size, const char* text) {
  if (size <= 0) return;
  // The out buffer must already hold a terminated string, so callers empty it first. Joining "a"
  // and then "b" gives "a|b"; the separator is left out while the list is empty.
  const size_t used = std::strlen(out);
  std::snprintf(out + used, static_cast<size_t>(size) - used, "%s%s", used ? "|" : "", text);
}

}  // namespace

void economy_t::copy_name(char* field, size_t size, const char* file, const char* what) {
  char name[256];
  copy_text(name, sizeof name, file);
  // Cuts at the last dot only: "wood.def" becomes "wood" and "a.b.def" becomes "a.b". The lookups
  // add ".def" to such a name to find the file again.
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  // A name as long as the field does not fit either, because the terminator needs one byte.
  if (std::strlen(name) >= size)
    logger.warning("%s name %s is longer than %d characters; cut", what, name,
                   static_cast<int>(size) - 1);
  copy_text(field, size, name);
}

// --- folder readers -----------------------------------------------------------------------------

void economy_t::load_cities() {
  read_folder(cities, city_folder, true, false, 0,
              [this](const char* name, int32_t i) { load_city(name, i); });
}

void economy_t::load_city(const char* file, int32_t index) {
  city_t& city = cities[index];
  // Clearing the record also empties the city's trader list, which load_trader fills later;
  // loading cities after traders would lose those entries.
  std::memset(&city, 0, sizeof city);
  copy_name(city.def_name, sizeof city.def_name, file, "city");
  // A company must drive more than this distance to the city to become its master;
  // complete_delivery raises the mark with each better total.
  city.best_distance = 3000;
  // Zero would name company 0 as master, so "nobody" has to be -1.
  city.master = -1;
  char path[256];
  // On a path or file that fails, the record stays in the table with its file name and defaults.
  if (!format_path(path, sizeof path, "%s/%s", city_folder, file)) return;
  def_file_t def(path, "city");
  if (def.obj()) copy_text(city.name, sizeof city.name, def.obj()->get_value("name"));
}

void economy_t::load_cargos() {
  // Drops the specials of an earlier load before the table is filled again.
  specials.release();
  // One record more than the files: the spare cargo.
  const int32_t n = read_folder(cargos, cargo_folder, true, true, 1,
                                [this](const char* name, int32_t i) { load_cargo(name, i); });

  // The special cargos, in table order.
  std::vector<char> is_special(static_cast<size_t>(n > 0 ? n : 0), 0);
  int32_t special_count = 0;
  for (int32_t k = 0; k < n; ++k) {
    char type[64];
    // Opens each cargo file a second time, since the type is not kept in the record. The lookup
    // empties the buffer first, so a file that cannot be read counts as regular.
    get_cargo_string(cargos[k].def_name, "type", type, sizeof type);
    is_special[k] = std::strcmp(type, special_type) == 0;
    special_count += is_special[k];
  }
  // The specials are copied out before the regular table is replaced below. Their order here fixes
  // the index that find_cargo adds to special_cargo_base.
  if (specials.allocate(special_count)) {
    for (int32_t k = 0; k < n; ++k)
      if (is_special[k]) specials[specials.count++] = cargos[k];
  }

  // A cyclic run of at most 40 regular cargos from a random start.
  const int32_t regular = n - special_count;
  // With 50 files of which 4 are special, 46 are regular and kept is regular_cargos_max; with 30
  // regular ones all 30 stay.
  const int32_t kept = regular < regular_cargos_max ? regular : regular_cargos_max;
  econ_table_t<cargo_t> chosen;
  // Allocates one record beyond the kept cargos, so the new table has a spare one like the table
  // it replaces.
  if (n > 0 && chosen.allocate(kept + 1)) {
    const int32_t start = econ_pick(random(), n);
    for (int32_t step = 0; step < n && chosen.count < kept; ++step) {
      // The modulo wraps the walk round the table: with 5 files and start 3 it visits 3, 4, 0, 1,
      // 2. Each file is visited at most once, so no cargo is chosen twice.
      const int32_t k = (start + step) % n;
      if (!is_special[k]) chosen[chosen.count++] = cargos[k];
    }
    // Cargo indexes change here. An index taken before this point would name another cargo
    // afterwards, which is why drivers and traders have to be read later.
    cargos.release();
    cargos = chosen;
  } else {
    // With no files, or no memory for the chosen cargos, the economy has no regular cargos; the
    // specials already copied remain.
    cargos.count = 0;
  }
}

void economy_t::load_cargo(const char* file, int32_t index) {
  cargo_t& cargo = cargos[index];
  std::memset(&cargo, 0, sizeof cargo);
  copy_name(cargo.def_name, sizeof cargo.def_name, file, "cargo");
  // complete_delivery asks for more than this count, so a company first becomes best at its sixth
  // delivery of the cargo.
  cargo.best_count = 5;
  cargo.best_company = -1;
  char path[256];
  if (!format_path(path, sizeof path, "%s/%s", cargo_folder, file)) return;
  {
    def_file_t def(path, "cargo");
    const def_obj_t* obj = def.obj();
    if (!obj) {
      // A file that loaded but lacks the object is reported here; def_file_t itself reports one
      // whose pool cannot be acquired.
      if (def.loaded()) logger.error("cargo file %s has no object cargo", path);
      return;
    }
    copy_text(cargo.trailer, sizeof cargo.trailer, obj->get_value("trailer"));
    cargo.variant = static_cast<int16_t>(obj->get_int("variant"));
    // Keeps 80 percent of the income in the file, rounded: 1000 becomes 800.
    cargo.income =
        static_cast<int16_t>(econ_round(static_cast<float>(obj->get_int("income")) * 0.8f));
    if (obj->get_int("can_overweight") != 0) cargo.flags |= cargo_can_overweight;
    cargo.weight = obj->get_real("weight");
    cargo.fragility = obj->get_real("fragility");
  }
  // Needs trailer and variant already set. The block above has ended, so the cargo file is
  // released before the trailer files are opened.
  precache_cargo_trailer(&cargo);
}

void economy_t::load_drivers() {
  read_folder(drivers, driver_folder, true, false, 0,
              [this](const char* name, int32_t i) { load_driver(name, i); });
}

void economy_t::load_driver(const char* file, int32_t index) {
  driver_t& driver = drivers[index];
  std::memset(&driver, 0, sizeof driver);
  copy_name(driver.name, sizeof driver.name, file, "driver");
  driver.flags = driver_unknown_all;
  // Zero is a valid company, truck, city, cargo and job index, so each of these links is set to -1
  // after the clearing.
  driver.owner = -1;
  driver.truck = -1;
  driver.last_city = -1;
  for (int k = 0; k < 3; ++k) driver.pref_cities[k] = driver.pref_cargos[k] = -1;
  for (int32_t& job : driver.jobs) job = -1;
  char path[256];
  if (!format_path(path, sizeof path, "%s/%s", driver_folder, file)) return;
  def_file_t def(path, "driver");
  const def_obj_t* obj = def.obj();
  if (!obj) {
    if (def.loaded()) logger.error("driver file %s has no object driver", path);
    return;
  }
  const float low = static_cast<float>(obj->get_int("salary_min"));
  const float high = static_cast<float>(obj->get_int("salary_max"));
  // Picks a salary between the two ends: with 1000, 3000 and a random value of 0.5 it is 2000.
  driver.salary = econ_trunc(random() * (high - low) + low);

  arg_t cities_list;
  cities_list.separate(obj->get_value("pref_city"), ';', -1, true, false);
  for (int k = 0; k < 3 && k < cities_list.count(); ++k) {
    // An unknown city gives -1, which is stored and leaves the slot without a preference. Slots
    // keep their place in the list, so a bad first name does not move the second one up.
    const int32_t city = find_city(cities_list.get(k));
    // The preference is stored in eight signed bits; index 128 would turn negative, so the slot
    // keeps its -1 instead.
    if (city > 127) {
      logger.error("driver %s: city %s (index %d) cannot be preferred; dropped", driver.name,
                   cities_list.get(k), city);
      continue;
    }
    driver.pref_cities[k] = static_cast<int8_t>(city);
  }
  arg_t cargo_list;
  cargo_list.separate(obj->get_value("pref_cargo"), ';', -1, true, false);
  for (int k = 0; k < 3 && k < cargo_list.count(); ++k) {
    const int32_t cargo = find_cargo(cargo_list.get(k));
    // The same eight-bit limit holds for cargo indexes, whether they come from the regular table
    // or from special_cargo_base upwards.
    if (cargo > 127) {
      logger.error("driver %s: cargo %s cannot be preferred; dropped", driver.name,
                   cargo_list.get(k));
      continue;
    }
    driver.pref_cargos[k] = static_cast<int8_t>(cargo);
  }
  driver.voice = static_cast<uint8_t>(obj->get_int("voice"));
  int prestige = obj->get_int("prestige");
  // Held to the range of int8_t before the cast: 200 becomes 127 instead of wrapping to -56.
  if (prestige < -128 || prestige > 127) {
    logger.error("driver %s: prestige %d is out of range; held at its end", driver.name, prestige);
    prestige = prestige < 0 ? -128 : 127;
  }
  driver.prestige = static_cast<int8_t>(prestige);
}

// Does not use read_folder, because a trader's record is chosen by the id in the file and not by
// the listing order.
void economy_t::load_traders() {
  int32_t n = 0;
  for_each_taken(trader_folder, true, false, [&](const char*) { ++n; });
  if (!traders.allocate(n)) return;
  traders.count = n;
  for (int32_t i = 0; i < n; ++i) {
    trader_t& t = traders[i];
    // Done for all records before any file is read, so an id that no file claims still has no
    // city, dock or job.
    t.city = t.dock = t.first_job = -1;
  }
  int32_t seen = 0;
  for_each_taken(trader_folder, true, false, [&](const char* name) {
    // Stops at the number of files counted in the first pass, even if the second listing gives
    // more.
    if (seen++ < n) load_trader(name);
  });
}

void economy_t::load_trader(const char* file) {
  char path[256];
  if (!format_path(path, sizeof path, "%s/%s", trader_folder, file)) return;
  def_file_t def(path, "trader");
  const def_obj_t* obj = def.obj();
  if (!obj) {
    if (def.loaded()) logger.error("trader file %s has no object trader", path);
    return;
  }
  // get_dvalue tells a missing id from a written one; a missing id must not pass for trader 0.
  const char* id_text = obj->get_dvalue("id");
  const int32_t id = id_text ? v_atoi(id_text) : -1;
  // Ids must lie within the table, so three files can use 0, 1 and 2. A name already in the record
  // marks it as taken: the first file listed keeps the id and later ones are skipped.
  if (!id_text || !traders.valid(id) || traders[id].name[0]) {
    logger.error("trader file %s: id %s is %s; the trader is skipped", path,
                 id_text ? id_text : "(none)",
                 !id_text || !traders.valid(id) ? "out of range" : "taken by another trader");
    return;
  }
  trader_t& trader = traders[id];
  // Writing the name claims the record, so it waits until the id has passed its checks.
  copy_name(trader.name, sizeof trader.name, file, "trader");
  trader.dock = -1;
  trader.first_job = -1;

  // Accept and produce lists: "!all" anywhere counts -1; names that are no cargo are dropped.
  auto read_list = [&](const char* key, int32_t& count, int32_t* list, bool produce) {
    const char* text = obj->get_value(key);
    count = 0;
    // A count of -1 stands for every cargo and leaves the list itself unfilled, so code that loops
    // over the list must test for it first.
    if (std::strstr(text, "!all")) {
      count = -1;
      return;
    }
    arg_t names;
    names.separate(text, ';', -1, true, false);
    // The limit applies to accepted entries, not to names read: "wood;nosuch;steel" with an
    // unknown middle name gives a count of 2.
    for (int k = 0; k < names.count() && count < trader_list_max; ++k) {
      const int32_t cargo = find_cargo(names.get(k));
      if (cargo < 0) continue;
      // Indexes from special_cargo_base upwards come from the specials table; a trader may accept
      // those but not produce them.
      if (produce && cargo >= special_cargo_base) {
        logger.error("trader %s cannot produce the special cargo %s; dropped", trader.name,
                     names.get(k));
        continue;
      }
      list[count++] = cargo;
    }
  };
  read_list("accept", trader.accept_count, trader.accept, false);
  read_list("produce", trader.produce_count, trader.produce, true);

  // Stays -1 when the city is unknown or full, so a trader has a city only if that city also lists
  // him.
  trader.city = -1;
  const char* location = obj->get_value("location");
  const int32_t city = find_city(location);
  if (city < 0) {
    logger.error("trader %s: unknown city %s", trader.name, location);
  } else if (cities[city].trader_count >= city_trader_max) {
    eng::error("Maximum trader count exceeded for trader %s in city %s", trader.name,
               cities[city].def_name);
  } else {
    trader.city = city;
    city_t& c = cities[city];
    // Stores the id, which is also the trader's index; the test above keeps trader_count below the
    // size of the list.
    c.traders[c.trader_count++] = id;
  }
  copy_text(trader.ico_shd, sizeof trader.ico_shd, obj->get_value("ico_shd"));
}

void economy_t::load_dealers() {
  // Hidden files are taken here too, and dealer_folder already ends in a slash, so its path
  // formats add none.
  read_folder(dealers, dealer_folder, false, false, 0,
              [this](const char* name, int32_t i) { load_dealer(name, i); });
}

void economy_t::load_dealer(const char* file, int32_t index) {
  dealer_t& dealer = dealers[index];
  std::memset(&dealer, 0, sizeof dealer);
  copy_name(dealer.name, sizeof dealer.name, file, "dealer");
  char path[256];
  if (!format_path(path, sizeof path, "%s%s", dealer_folder, file)) return;
  def_file_t def(path, "dealer");
  // Keeps nothing from the file; it is opened only to report a missing object. Dealer values are
  // read later through get_dealer_string and get_dealer_int.
  if (def.loaded() && !def.obj()) logger.error("dealer file %s has no object dealer", path);
}

// --- names ---------------------------------------------------------------------------------------

int32_t economy_t::find_cargo(const char* name) {
  // Regular cargos are searched first and answer their own index; the third special answers
  // special_cargo_base + 2. Callers must check the range before they index cargos with the result.
  for (int32_t i = 0; i < cargos.count; ++i)
    if (same_text(cargos[i].def_name, name)) return i;
  for (int32_t i = 0; i < specials.count; ++i)
    if (same_text(specials[i].def_name, name)) return special_cargo_base + i;
  eng::error("Unknown cargo :%s", name ? name : "");
  return -1;
}

int32_t economy_t::find_city(const char* name) const {
  for (int32_t i = 0; i < cities.count; ++i)
    if (same_text(cities[i].def_name, name)) return i;
  // Unlike find_cargo this logs nothing, so a caller that cares must report the unknown city
  // itself.
  return -1;
}

// --- lookups -------------------------------------------------------------------------------------

bool economy_t::read_def_string(const char* path, const char* object, const char* key, char* out,
                                int32_t size) {
  if (out && size > 0) out[0] = 0;
  def_file_t def(path, object);
  if (!def.loaded()) return false;
  if (def.obj() && out && size > 0)
    copy_text(out, static_cast<size_t>(size), def.obj()->get_value(key));
  // True means that the file was loaded, not that the key was found: without the object, out is
  // left empty and the answer is still true.
  return true;
}

bool economy_t::read_def_int(const char* path, const char* object, const char* key, int32_t* out) {
  def_file_t def(path, object);
  if (!def.loaded()) return false;
  // The number is written only when the key exists, so a caller can put its default in *out
  // beforehand and keep it.
  if (def.obj() && out && def.obj()->get_dvalue(key)) *out = def.obj()->get_int(key);
  return true;
}

namespace {

// The definition paths of the lookups.
bool truck_path(char* path, size_t size, const char* make) {
  return format_path(path, size, "%s/%s/description.def", truck_folder, make);
}
bool driver_path(char* path, size_t size, const char* driver) {
  return format_path(path, size, "%s/%s.def", driver_folder, driver);
}
bool accessory_path(char* path, size_t size, const char* make, const char* accessory) {
  return format_path(path, size, "/makes/truck/%s/acc/%s/!desc.def", make, accessory);
}

}  // namespace

bool economy_t::get_truck_string(const char* make, const char* key, char* out, int32_t size) {
  char path[256];
  // Emptied here as well as in read_def_string, because a path that does not fit ends the lookup
  // before that call.
  if (out && size > 0) out[0] = 0;
  return truck_path(path, sizeof path, make) && read_def_string(path, "truck", key, out, size);
}

bool economy_t::get_truck_int(const char* make, const char* key, int32_t* out) {
  char path[256];
  return truck_path(path, sizeof path, make) && read_def_int(path, "truck", key, out);
}

bool economy_t::get_truck_driver_string(int32_t truck, const char* key, char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
  // Follows the truck to its owner, an index into drivers, and then reads that driver's file.
  // Either index out of range gives false and an empty text.
  if (!trucks.valid(truck) || !drivers.valid(trucks[truck].owner)) return false;
  return get_driver_string(drivers[trucks[truck].owner].name, key, out, size);
}

bool economy_t::get_driver_string(const char* driver, const char* key, char* out, int32_t size) {
  char path[256];
  if (out && size > 0) out[0] = 0;
  return driver_path(path, sizeof path, driver) && read_def_string(path, "driver", key, out, size);
}

bool economy_t::get_driver_int(const char* driver, const char* key, int32_t* out) {
  char path[256];
  return driver_path(path, sizeof path, driver) && read_def_int(path, "driver", key, out);
}

bool economy_t::get_accessory_string(const char* make, const char* accessory, const char* key,
                                     char* out, int32_t size) {
  char path[256];
  if (out && size > 0) out[0] = 0;
  return accessory_path(path, sizeof path, make, accessory) &&
         read_def_string(path, "accessory", key, out, size);
}

bool economy_t::get_accessory_int(const char* make, const char* accessory, const char* key,
                                  int32_t* out) {
  char path[256];
  return accessory_path(path, sizeof path, make, accessory) &&
         read_def_int(path, "accessory", key, out);
}

bool economy_t::get_city_string(const char* city, const char* key, char* out, int32_t size) {
  char path[256];
  if (out && size > 0) out[0] = 0;
  return format_path(path, sizeof path, "%s/%s.def", city_folder, city) &&
         read_def_string(path, "city", key, out, size);
}

bool economy_t::get_city_int(const char* city, const char* key, int32_t* out) {
  char path[256];
  return format_path(path, sizeof path, "%s/%s.def", city_folder, city) &&
         read_def_int(path, "city", key, out);
}

bool economy_t::get_cargo_string(const char* cargo, const char* key, char* out, int32_t size) {
  char path[256];
  if (out && size > 0) out[0] = 0;
  return format_path(path, sizeof path, "%s/%s.def", cargo_folder, cargo) &&
         read_def_string(path, "cargo", key, out, size);
}

bool economy_t::get_dealer_string(const char* dealer, const char* key, char* out, int32_t size) {
  char path[256];
  if (out && size > 0) out[0] = 0;
  return format_path(path, sizeof path, "%s%s.def", dealer_folder, dealer) &&
         read_def_string(path, "dealer", key, out, size);
}

bool economy_t::get_dealer_int(const char* dealer, const char* key, int32_t* out) {
  char path[256];
  return format_path(path, sizeof path, "%s%s.def", dealer_folder, dealer) &&
         read_def_int(path, "dealer", key, out);
}

bool economy_t::get_default_accessories(const char* make, char* out, int32_t size) {
  if (!out || size <= 0) return true;
  out[0] = 0;
  char path[256];
  if (!truck_path(path, sizeof path, make)) return true;
  def_file_t def(path, "truck");
  if (!def.obj()) return true;
  // Reads access0, access1 and so on up to the first empty value, so a gap in the numbering hides
  // the accessories after it. The result is a list such as "a|b|c".
  for (int i = 0; i < truck_accessory_slots; ++i) {
    char key[24], name[32];
    std::snprintf(key, sizeof key, "access%d", i);
    copy_text(name, sizeof name, def.obj()->get_value(key));
    if (!name[0]) break;
    join(out, size, name);
  }
  return true;
}

bool economy_t::list_truck_makes(char* out, int32_t size) {
  if (!out || size <= 0) return true;
  out[0] = 0;
  for_each_entry(truck_folder, entry_kind_t::folder, [&](const char* name) {
    // Leaves out names that start with a dot, which includes "." and "..", and the police folder
    // in any case of letters.
    if (name[0] == '.' || same_text(name, "police")) return;
    join(out, size, name);
  });
  return true;
}

// Finds the shaders of a cargo's trailer: the trailer's description lists accessories, those of
// type "base" name shaders for the cargo's variant, and each shader is precached and held.
void economy_t::precache_cargo_trailer(const cargo_t* cargo) {
  if (!cargo->trailer[0]) {
    logger.error("cargo %s names no trailer", cargo->def_name);
    return;
  }
  char path[256];
  if (!format_path(path, sizeof path, "/makes/trailer/%s/description.def", cargo->trailer)) return;
  def_file_t description(path, "trailer");
  if (!description.obj()) return;
  for (int i = 0; i < 256; ++i) {
    char key[24], accessory[64];
    std::snprintf(key, sizeof key, "access%d", i);
    copy_text(accessory, sizeof accessory, description.obj()->get_value(key));
    if (!accessory[0]) break;
    if (!format_path(path, sizeof path, "/makes/trailer/%s/acc/%s/!desc.def", cargo->trailer,
                     accessory))
      continue;
    def_file_t def(path, "accessory");
    // Other accessory types are passed over, but the loop goes on, so more than one base accessory
    // can add shaders.
    if (!def.obj() || std::strcmp(def.obj()->get_value("type"), "base") != 0) continue;
    // Variant 2 reads the key "shader2", whose value may name several files separated by colons.
    std::snprintf(key, sizeof key, "shader%d", cargo->variant);
    arg_t shaders;
    shaders.separate(def.obj()->get_value(key), ':', -1, true, false);
    for (int s = 0; s < shaders.count(); ++s) {
      char file[256];
      if (!format_path(file, sizeof file, "/makes/trailer/%s/acc/%s/%s", cargo->trailer, accessory,
                       shaders.get(s)))
        continue;
      // Opened only to learn whether the accessory has its own shader file; if not, file is
      // rewritten to the shared folder's path.
      const int handle = eng::vfs_open(file, vfs_o_rdonly, 0);
      if (handle >= 0) {
        eng::vfs_close(handle);
      } else if (!format_path(file, sizeof file, "/makes/trailer/%s/acc/shared/%s", cargo->trailer,
                              shaders.get(s))) {
        continue;
      }
      if (c_item_t* shader = eng::mm_precache(file)) {
        eng::gfx_shader_precache(shader);
        // Hands the item to hold_shader instead of dropping its reference here, as def_file_t does
        // for its own item.
        hold_shader(shader);
      }
    }
  }
}
