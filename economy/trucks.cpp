// Trucks: one per driver at the start of a career, the dealers' market offers, fleet slots, and
// the values read from the make and accessory definitions (price, prestige, rating, upkeep).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "economy/def_files.h"
#include "economy/economy_core.h"
#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"

namespace {
// Fills the truck records of the drivers and the dealers' market, and works out what a truck is
// worth, how it rates and what it costs to keep. Make and accessories are stored as names, and
// their figures are read from the definitions by those names when needed. Both builders set make,
// default accessories and owner before prestige and rating, because the later steps read the
// earlier ones. Drivers should exist before the trucks, since the rating reads the owner's
// prestige.
constexpr eng::log_t logger{"economy"};

// The words of a list text.
std::vector<std::string> split(const char* text, char separator) {
  arg_t words;
  words.separate(text, separator, -1, true, false);
  std::vector<std::string> out;
  for (int i = 0; i < words.count(); ++i) out.emplace_back(words.get(i));
  return out;
}

// Must list the same four types as compute_truck_value, which uses this test to keep type_index's
// -1 out of its array.
bool priced_type(const char* type) {
  return !std::strcmp(type, "engine") || !std::strcmp(type, "transmission") ||
         !std::strcmp(type, "brakes") || !std::strcmp(type, "wheels");
}

}  // namespace

int32_t economy_t::sum_accessory_key(const truck_record_t* truck, const char* key) {
  int32_t sum = 0;
  for (const auto& name : truck->accessories) {
    // A blank slot is skipped, not taken as the end, so accessories after a gap still count.
    if (!name[0]) continue;
    int32_t value = 0;
    get_accessory_int(truck->make, name, key, &value);
    sum += value;
  }
  return sum;
}

void economy_t::fill_default_accessories(truck_record_t& truck) {
  char list[truck_accessory_slots * 33];
  get_default_accessories(truck.make, list, sizeof list);
  const std::vector<std::string> names = split(list, '|');
  // Slots past the last name keep their old content, so the record must come in with empty slots;
  // names beyond the slot count are dropped.
  for (size_t i = 0; i < names.size() && i < truck_accessory_slots; ++i)
    copy_text(truck.accessories[i], sizeof truck.accessories[i], names[i].c_str());
}

void economy_t::create_trucks(int32_t count) {
  if (!trucks.allocate(count)) return;
  trucks.count = count > 0 ? count : 0;
  char list[2048];
  list_truck_makes(list, sizeof list);
  const std::vector<std::string> makes = split(list, '|');
  if (makes.empty() && count > 0) logger.error("no truck makes under /makes/truck");
  int32_t colour_count = 0;
  const uint32_t* colours = car_colours(colour_count);
  for (int32_t i = 0; i < count; ++i) {
    truck_record_t& truck = trucks[i];
    std::memset(&truck, 0, sizeof truck);
    // The random numbers are drawn in a fixed order (make, condition, colour), so moving one of
    // these lines changes the trucks a given sequence yields.
    const int32_t make = econ_pick(random(), static_cast<int32_t>(makes.size()));
    if (!makes.empty()) {
      copy_text(truck.make, sizeof truck.make, makes[static_cast<size_t>(make)].c_str());
      fill_default_accessories(truck);
    }
    truck.state = truck_created;
    truck.condition = random();
    truck.owner = i;
    if (drivers.valid(i)) drivers[i].truck = i;
    const int32_t colour = econ_pick(random(), colour_count);
    // Keeps the low 24 bits: 0xFF204060 is stored as 0x204060.
    truck.color = colours ? static_cast<int32_t>(colours[colour] & 0xFFFFFFu) : 0;
    sum_truck_prestige(&truck);
    compute_truck_rating(&truck);
  }
}

// Works in two passes: the first reads the dealers' lists and adds up the offers, the second fills
// a table allocated once for that total. A dealer with 3 makes and an offer of 2 adds 6 trucks.
void economy_t::build_market_offers() {
  struct dealer_offer_t {
    std::vector<std::string> makes;
    int32_t offer = 0;
  };
  std::vector<dealer_offer_t> lists(static_cast<size_t>(dealers.count));
  int32_t total = 0;
  for (int32_t d = 0; d < dealers.count; ++d) {
    char makes[128];
    get_dealer_string(dealers[d].name, "makes", makes, sizeof makes);
    dealer_offer_t& list = lists[static_cast<size_t>(d)];
    list.makes = split(makes, ';');
    get_dealer_int(dealers[d].name, "offer", &list.offer);
    if (list.offer < 0 || list.offer > 1000) {
      logger.error("dealer %s offers %d trucks of each make; none taken", dealers[d].name,
                   list.offer);
      list.offer = 0;
    }
    total += static_cast<int32_t>(list.makes.size()) * list.offer;
  }
  if (!offers.allocate(total)) return;
  int32_t colour_count = 0;
  const uint32_t* colours = car_colours(colour_count);
  for (int32_t d = 0; d < dealers.count; ++d) {
    const dealer_offer_t& list = lists[static_cast<size_t>(d)];
    for (const std::string& make : list.makes)
      for (int32_t k = 0; k < list.offer; ++k) {
        // Counted before it is filled, because compute_truck_rating knows an offer by its address
        // below offers.count. Counted later, the dealer index in owner would be read as a driver
        // index.
        truck_record_t& offer = offers[offers.count++];
        copy_text(offer.make, sizeof offer.make, make.c_str());
        fill_default_accessories(offer);
        offer.owner = d;
        const int32_t colour = econ_pick(random(), colour_count);
        offer.color = colours ? static_cast<int32_t>(colours[colour] & 0xFFFFFFu) : 0;
        offer.condition = 1.0f;
        offer.state = truck_offer;
        sum_truck_prestige(&offer);
        compute_truck_rating(&offer);
      }
  }
}

// While a truck's truck_in_fleet bit is set, a further call for it returns with nothing changed,
// whatever slot it names. Bad indices are logged and ignored.
void economy_t::assign_fleet_slot(int32_t company, int32_t slot, int32_t truck) {
  if (company < 0 || company >= economy_companies || slot < 0 || slot >= fleet_slots ||
      !trucks.valid(truck)) {
    logger.error("no fleet slot %d of company %d for truck %d", slot, company, truck);
    return;
  }
  truck_record_t& record = trucks[truck];
  if (record.state & truck_in_fleet) return;
  record.state |= truck_in_fleet;
  companies[company].fleet[slot] = truck;
}

// Starts from the make's price scaled by condition, then adds each priced accessory's difference
// to the default of its type. A 5000 engine where the default costs 3000 adds 2000, and a cheaper
// one lowers the value.
int32_t economy_t::compute_truck_value(const truck_record_t* truck) {
  int32_t price = 0;
  get_truck_int(truck->make, "price", &price);
  // Condition moves the value between 30% and 100% of the price: at 0.5 a price of 100000 gives
  // 65000.
  int32_t value = econ_round((truck->condition * 0.7f + 0.3f) * static_cast<float>(price));

  // The default price of each priced type: its last default accessory's.
  const char* types[4] = {"engine", "transmission", "brakes", "wheels"};
  // A type without a default stays at 0, so an accessory of that type counts at its full price.
  int32_t defaults[4] = {0, 0, 0, 0};
  const auto type_index = [&](const char* type) {
    for (int k = 0; k < 4; ++k)
      if (!std::strcmp(type, types[k])) return k;
    return -1;
  };
  char list[truck_accessory_slots * 33];
  get_default_accessories(truck->make, list, sizeof list);
  for (const std::string& name : split(list, '|')) {
    char type[24];
    get_accessory_string(truck->make, name.c_str(), "type", type, sizeof type);
    const int k = type_index(type);
    if (k >= 0) compute_accessory_price(truck->make, name.c_str(), &defaults[k]);
  }
  for (const auto& name : truck->accessories) {
    if (!name[0]) continue;
    char type[24];
    get_accessory_string(truck->make, name, "type", type, sizeof type);
    if (!priced_type(type)) continue;
    int32_t accessory_price = 0;
    compute_accessory_price(truck->make, name, &accessory_price);
    value += accessory_price - defaults[type_index(type)];
  }
  return value;
}

int32_t economy_t::get_truck_value(int32_t truck) {
  return trucks.valid(truck) ? compute_truck_value(&trucks[truck]) : 0;
}

int32_t economy_t::get_player_truck_value() { return get_truck_value(companies[0].fleet[0]); }

// Part of the price is pseudo-random but seeded from the definition's path, so with unchanged
// definitions an accessory of a make costs the same on each call.
bool economy_t::compute_accessory_price(const char* make, const char* accessory, int32_t* price) {
  char path[256];
  std::snprintf(path, sizeof path, "/makes/truck/%s/acc/%s/!desc.def", make, accessory);
  int32_t sum_of_bytes = 0;
  // The cast gives the same sum, and so the same seed, where plain char is unsigned.
  for (const char* c = path; *c; ++c) sum_of_bytes += static_cast<signed char>(*c);
  int32_t power = 0, prestige = 0, handling = 0, make_price = 0;
  get_accessory_int(make, accessory, "power", &power);
  get_accessory_int(make, accessory, "prestige", &prestige);
  get_accessory_int(make, accessory, "handling", &handling);
  get_truck_int(make, "price", &make_price);
  char type[24];
  get_accessory_string(make, accessory, "type", type, sizeof type);

  const float sum = static_cast<float>(power + prestige + handling);
  // Cuts the base price to whole hundreds, at least 100. A sum of 41 at a make price of 100000
  // gives about 6150, so c = 61 and d = 6100; for wheels the cap below makes that 5000.
  const int32_t c = econ_trunc(sum * static_cast<float>(make_price) * 0.0015f) / 100;
  int32_t d = c < 1 ? 100 : 100 * c;
  if (!std::strcmp(type, "brakes") && d > 6999) d = 7000;
  if (!std::strcmp(type, "wheels") && d > 4999) d = 5000;
  randomizer_t rng(static_cast<uint32_t>(sum_of_bytes * 10));
  const float q = rng.rand();
  // The seeded part comes after the caps, so brakes can cost more than 7000: q = 0.5 adds 350 to
  // it.
  if (price) *price = d + econ_trunc(q * static_cast<float>(d) * 0.1f);
  return true;
}

// Adds to 30 a quarter of the power, capped at 100, and a tenth of the driver's prestige: power 80
// and prestige 50 give about 55.
float economy_t::compute_truck_rating(truck_record_t* truck) {
  float power = static_cast<float>(sum_accessory_key(truck, "power"));
  if (power > 100.0f) power = 100.0f;
  // A market offer belongs to a dealer: its rating has no driver term.
  const bool offer = offers.data && truck >= offers.data && truck < offers.data + offers.count;
  int32_t driver_prestige = 0;
  if (!offer && drivers.valid(truck->owner))
    get_driver_int(drivers[truck->owner].name, "prestige", &driver_prestige);
  truck->rating = 30.0f + 0.25f * power + 0.099999994f * static_cast<float>(driver_prestige);
  return truck->rating;
}

int32_t economy_t::sum_truck_prestige(truck_record_t* truck) {
  truck->prestige = sum_accessory_key(truck, "prestige");
  return truck->prestige;
}

// Sums again on each call and updates the stored prestige, so changed accessories show up here.
int32_t economy_t::get_truck_prestige(int32_t truck) {
  return trucks.valid(truck) ? sum_truck_prestige(&trucks[truck]) : 0;
}

// close_week charges 9 times this sum plus 100 per truck: a sum of 20 costs 280 a week.
int32_t economy_t::compute_truck_maintenance(const truck_record_t* truck) {
  return sum_accessory_key(truck, "maint");
}
