// The economy's records: the four companies and the counted tables of drivers, cities, cargos,
// traders, dealers, trucks, market offers, jobs and dock points. They are plain data filled and
// changed by the economy controller (economy/economy_ctrl.h) and read in place by the screens,
// the trucks, the trailers, the traffic and the game controller.
//
// Field order, widths and signedness are those of the save section's record images: every record
// without a pointer has the image's size (asserted below). driver_t keeps its route as pointers
// into the loaded route table and dock_point_t its spawned trailers as item handles, so those two
// are laid out natively; their file forms are written field by field.
//
// Indices name entries of the tables, -1 none. A cargo index from special_cargo_base up names the
// special cargo (index - special_cargo_base). Strings end with a zero inside their buffers.
// Lengths are centimetres unless named otherwise; times are seconds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math.h"

constexpr int economy_companies = 4;  // 0 the player, 1 to 3 the opponents
constexpr int fleet_slots = 8;
constexpr int driver_job_slots = 5;
constexpr int city_trader_max = 4;
constexpr int trader_list_max = 32;
constexpr int truck_accessory_slots = 64;
constexpr int dock_slots_max = 8;
constexpr int32_t special_cargo_base = 0x100000;
constexpr int regular_cargos_max = 40;
constexpr int32_t company_level_max = 2;       // levels 0, 1, 2
constexpr int32_t company_colour_indices = 6;  // colour indices 0 to 5
constexpr int32_t company_kind_max = 3;        // opponents' kinds 1 to 3; 0 the player's, or unset

struct company_t {
  int32_t fleet[fleet_slots];  // truck indices, -1 empty; slot 0 the company's own truck
  int32_t money;               // may go negative
  int32_t color;               // company colour index
  int32_t level;               // 0, 1 or 2
  int32_t headquarters;        // city, -1 none
  char name[32];
  int32_t kind;  // 0 the player, 1 to 3 an opponent's
  float prestige;
  float hire_countdown;
  float hire_accumulator;
  double last_update;  // world process time
  int32_t deliveries;
  int32_t distance;  // game miles
  int32_t income;
  int32_t running_distance;
  int32_t week_income;
  int32_t week_costs;
  int32_t week_repayment;
  int32_t loan;
  int32_t target_city;
  int32_t reserved;
};

// driver_t::flags
constexpr uint32_t driver_own = 0x1;           // the player's own driver
constexpr uint32_t driver_unknown = 0x2;       // not known to the player yet
constexpr uint32_t driver_unknown_all = 0x1E;  // unknown to the player and opponents 1 to 3
constexpr uint32_t driver_loading = 0x20;      // the loading pause runs
// driver_t::state
constexpr uint8_t driver_in_traffic = 0x1;
constexpr uint8_t driver_has_route = 0x2;
// driver_t::route_flags
constexpr uint8_t route_backwards = 0x1;  // walked from the last edge to the first

struct driver_t {
  char name[64];  // definition name
  uint32_t flags;
  int32_t salary;  // weekly
  int8_t owner;    // company, -1 free
  int8_t prestige;
  uint8_t voice;
  uint8_t reserved0;
  int32_t truck;
  int8_t pref_cities[3];
  int8_t pref_cargos[3];
  uint8_t reserved1[2];
  int32_t jobs[driver_job_slots];  // 0 the job under way, 1 to 4 planned
  float progress;     // 0..1 of the route; the seconds of the loading pause while it runs
  float travel_time;  // seconds the job takes
  uint32_t reserved2;
  double stamp;  // world process time of the last update
  uint16_t route_edges;
  uint16_t reserved3;
  uint32_t route_length;            // metres
  const uint16_t* route_edge_list;  // into the route table; null without a route
  const uint16_t* route_distances;  // cumulative metres, parallel to the edge list
  uint8_t route_flags;
  uint8_t reserved4;
  uint16_t next_edge;     // position in the edge list
  uint16_t current_edge;  // position in the edge list
  uint16_t reserved5;
  float edge_distance;  // route metres at which the current edge begins
  uint8_t state;
  uint8_t week_deliveries;
  uint8_t reserved6[2];
  int32_t week_income;
  int32_t week_distance;
  // Run time only, not in the saved image: the city of his last delivery (or of his start), -1
  // unknown (the readers of definitions and saved games set it). A driver left without a job
  // tries it first.
  int32_t last_city;
};

struct city_t {
  char def_name[32];
  char name[32];  // display name
  int32_t trader_count;
  int32_t traders[city_trader_max];
  int32_t week_distance[economy_companies];
  int32_t best_distance;
  int32_t master;  // company, -1 none
};

// cargo_t::flags
constexpr uint32_t cargo_accepted = 0x1;  // some trader accepts it (job generation)
constexpr uint32_t cargo_can_overweight = 0x4;

struct cargo_t {
  uint32_t flags;
  char def_name[32];
  char trailer[32];  // trailer make
  int16_t variant;   // trailer shader variant
  int16_t deliveries[economy_companies];
  int16_t best_count;
  int16_t best_company;
  int16_t income;  // per kilometre
  float weight;
  float fragility;
};

struct trader_t {
  char name[32];
  int32_t city;           // -1 unknown or the city was full
  int32_t dock;           // dock point, -1 none
  int32_t produce_count;  // -1 "!all"
  int32_t produce[trader_list_max];
  int32_t accept_count;  // -1 "!all"
  int32_t accept[trader_list_max];
  int32_t reserved;
  char ico_shd[64];
  int32_t first_job;  // -1 none
};

// dealer_t::flags
constexpr uint32_t dealer_known = 0x1;

struct dealer_t {
  char name[32];
  uint32_t flags;
};

// truck_record_t::state
constexpr uint32_t truck_created = 1;
constexpr uint32_t truck_offer = 2;
constexpr uint32_t truck_in_fleet = 0x2;

struct truck_record_t {
  float condition;  // 0..1
  char make[32];
  char accessories[truck_accessory_slots][32];  // empty: a free place
  uint32_t state;
  int32_t color;  // 24-bit RGB
  float rating;   // average mph of a hired driver
  int32_t prestige;
  int32_t owner;  // driver (trucks) or dealer (market offers)
};

// job_t::flags
constexpr uint32_t job_overweight = 0x1;
constexpr uint32_t job_taken = 0x2;
// Offered at its trader's dock since the dock was last built: its overweight mark (and at slot
// 0 the choice of the special job) stands until the dock is released. Saved with the job, so
// that the docks a loaded game builds offer what the saved game offered.
constexpr uint32_t job_offered = 0x4;

struct job_t {
  int32_t cargo;  // -1: a spare job without a special job
  int32_t source;
  int32_t destination;
  float length;  // cm
  uint32_t flags;
};

// dock_point_t::slot_state
constexpr int16_t slot_inactive = 0;
constexpr int16_t slot_free = 1;
constexpr int16_t slot_trailer = 2;
constexpr int16_t slot_waiting = 3;
constexpr int16_t slot_failed = 4;

struct dock_point_t {
  int32_t edge;
  int32_t slot_count;  // 0..8
  int16_t slot_state[dock_slots_max];
  int16_t slot_job[dock_slots_max];
  vec_t slot_pos[dock_slots_max];
  quat_t slot_rot[dock_slots_max];
  c_item_t* slot_trailer[dock_slots_max];  // run time only
  vec_t target;                            // delivery marker
  int32_t trader;
};

static_assert(sizeof(company_t) == 144 && offsetof(company_t, last_update) == 96 &&
                  offsetof(company_t, target_city) == 136,
              "company_t is the save image's 144 bytes");
static_assert(sizeof(city_t) == 108 && offsetof(city_t, master) == 104,
              "city_t is the save image's 108 bytes");
static_assert(sizeof(cargo_t) == 92 && offsetof(cargo_t, variant) == 68 &&
                  offsetof(cargo_t, income) == 82,
              "cargo_t is the save image's 92 bytes");
static_assert(sizeof(trader_t) == 376 && offsetof(trader_t, accept_count) == 172 &&
                  offsetof(trader_t, ico_shd) == 308,
              "trader_t is the save image's 376 bytes");
static_assert(sizeof(dealer_t) == 36, "dealer_t is the save image's 36 bytes");
static_assert(sizeof(truck_record_t) == 2104 && offsetof(truck_record_t, state) == 2084,
              "truck_record_t is the save image's 2104 bytes");
static_assert(sizeof(job_t) == 20, "job_t is the save image's 20 bytes");
