// A new career: the scenario and the game-start context set up the four companies, the goal, the
// time limit and the difficulty.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "economy/def_files.h"
#include "economy/economy_core.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"

namespace {
// Sets up the state of a new career from the game-start context and an optional scenario
// definition, then answers difficulty and loan questions from that state. Control runs from the
// scenario values through the player's company to the opponents, whose draws are checked against
// the companies already set up, so that order matters. The difficulty level is applied last,
// whether or not a scenario was read.
constexpr eng::log_t logger{"economy"};

constexpr int max_redraws = 64;  // draws of a headquarters, colour or driver before giving up

// A value drawn by draw() until accepted by ok(), at most max_redraws times; -1 when none was.
template <typename D, typename A>
int32_t draw_until(D&& draw, A&& ok) {
  // The limit keeps a draw from looping forever when every candidate is taken, so callers must
  // handle -1.
  for (int i = 0; i < max_redraws; ++i) {
    const int32_t value = draw();
    if (ok(value)) return value;
  }
  return -1;
}

}  // namespace

void economy_t::apply_scenario(const def_obj_t* context) {
  if (!context) return;
  // A context that names a saved game leaves the economy untouched, including the difficulty and
  // the cargo incomes.
  if (context->get_value("load_game_name")[0]) return;
  const int32_t level = context->get_int("level");
  const char* scenario = context->get_value("scenario_def");

  if (!scenario[0]) {
    // A career without a scenario: no headquarters, the first truck for the player.
    for (company_t& company : companies) company.headquarters = -1;
    assign_fleet_slot(0, 0, 0);
  } else {
    char path[256];
    if (!format_path(path, sizeof path, "/defs/scenarios/%s", scenario)) path[0] = 0;
    def_file_t def(path, "scenario");
    const def_obj_t* s = def.obj();
    // Either failure only logs: the companies stay as they were, and the difficulty steps at the
    // end still run.
    if (!path[0] || !def.loaded()) {
      eng::error("Cannot read scenario.def !!!");
    } else if (!s) {
      eng::error("Cannot read scenarios.def!");
    } else {
      // Every company starts with the same money and prestige; the scenario's loan goes to the
      // player alone.
      for (company_t& company : companies) {
        company.money = s->get_int("money");
        company.prestige = s->get_real("prestige");
      }
      companies[0].loan = s->get_int("loan");
      time_limit = s->get_real("time_limit");
      // The negative marker also keeps the difficulty scaling below from touching an unlimited
      // career.
      if (time_limit <= 0.0f) time_limit = -1.0f;  // none
      arg_t goal;
      // The goal is a kind and an optional value split at the colon: "money:500000" gives kind 2
      // and value 500000. An unknown kind leaves win_kind and win_value as they were.
      goal.separate(s->get_value("win"), ':', 2, true, true);
      if (!std::strcmp(goal.get(0), "none")) {
        win_kind = 1;
        win_value = 0;
      } else if (!std::strcmp(goal.get(0), "money")) {
        win_kind = 2;
        win_value = v_atoi(goal.get(1));
      } else if (!std::strcmp(goal.get(0), "delivered")) {
        win_kind = 3;
        win_value = find_city(goal.get(1));
      }

      company_t& player = companies[0];
      player.color = context->get_int("comp_color");
      if (player.color < 0 || player.color >= company_colour_indices) {
        logger.error("company colour %d is outside 0 to %d; 0 is taken", player.color,
                     company_colour_indices - 1);
        player.color = 0;
      }
      copy_text(instructions, sizeof instructions, s->get_value("instructions"));
      instructions_delay = 4.5f;
      copy_text(player.name, sizeof player.name, context->get_value("player_name"));
      player.headquarters = -1;
      const char* headquarters = context->get_value("headq_name");
      // The first matching city wins and records company 0 as its master; without a match the
      // headquarters stays -1.
      for (int32_t c = 0; c < cities.count && player.headquarters < 0; ++c)
        if (same_text(cities[c].name, headquarters)) {
          player.headquarters = c;
          cities[c].master = 0;
        }

      // The player's own driver: the first whose face images begin with the chosen face.
      const char* face = context->get_value("face_img_name");
      int32_t own = -1;
      for (int32_t d = 0; d < drivers.count && own < 0; ++d) {
        char images[256];
        get_driver_string(drivers[d].name, "imgs", images, sizeof images);
        // This is a prefix test, so a face "abc" matches an image list starting "abc01".
        if (!std::strncmp(images, face, std::strlen(face))) own = d;
      }
      if (own >= 0) {
        assign_fleet_slot(0, 0, drivers[own].truck);
        drivers[own].owner = 0;
        drivers[own].flags |= driver_own;
      } else {
        assign_fleet_slot(0, 0, 0);
      }

      const char* make = s->get_value("truck");
      // This needs the fleet slot assigned above. The old accessories are wiped before the
      // defaults are filled in for the new make, and the prestige is summed once the truck is
      // complete.
      if (make[0] && trucks.valid(player.fleet[0])) {
        truck_record_t& truck = trucks[player.fleet[0]];
        copy_text(truck.make, sizeof truck.make, make);
        std::memset(truck.accessories, 0, sizeof truck.accessories);
        fill_default_accessories(truck);
        sum_truck_prestige(&truck);
      }

      for (int32_t j = 1; j < economy_companies; ++j) {
        company_t& company = companies[j];
        std::snprintf(company.name, sizeof company.name, "@@ui_opponent@@ %d", j);
        company.kind = econ_round(2.0f * random()) + 1;
        company.last_update = world_time();
        // Looks only at companies before j, the player included, because later ones have not been
        // given their values yet.
        const auto earlier = [&](auto&& same) {
          for (int32_t k = 0; k < j; ++k)
            if (same(companies[k])) return true;
          return false;
        };

        const int32_t city = cities.count > 0
                                 ? draw_until([&] { return econ_pick(random(), cities.count); },
                                              [&](int32_t c) {
                                                return !earlier([c](const company_t& o) {
                                                  return o.headquarters == c;
                                                });
                                              })
                                 : -1;
        if (city < 0)
          logger.error("no free city for the headquarters of opponent %d among %d", j,
                       cities.count);
        company.headquarters = company.target_city = city;
        if (city >= 0) cities[city].master = j;

        const int32_t colour = draw_until(
            [&] { return econ_round(5.0f * random()); },
            [&](int32_t c) { return !earlier([c](const company_t& o) { return o.color == c; }); });
        if (colour < 0) logger.error("no free colour for opponent %d", j);
        // Colour 0 is the fallback after failed draws, even if another company has it.
        company.color = colour < 0 ? 0 : colour;

        int32_t driver = -1;
        // Prefers the first driver whose first job starts in the headquarters city and whose truck
        // is in no fleet. Without a city this search is skipped.
        for (int32_t d = 0; d < drivers.count && driver < 0 && city >= 0; ++d) {
          const int32_t truck = drivers[d].truck;
          if (get_job_source_city(drivers[d].jobs[0]) == city && trucks.valid(truck) &&
              !(trucks[truck].state & truck_in_fleet))
            driver = d;
        }
        if (driver < 0 && drivers.count > 0) {
          // The fallback ignores the city and turns down a driver who owns the first truck of an
          // earlier company. A truck's owner is compared with a driver index here, while a
          // driver's owner is a company index.
          driver = draw_until([&] { return econ_pick(random(), drivers.count); },
                              [&](int32_t d) {
                                return !earlier([&](const company_t& o) {
                                  return trucks.valid(o.fleet[0]) && trucks[o.fleet[0]].owner == d;
                                });
                              });
        }
        if (driver < 0) {
          logger.error("no driver of their own for opponent %d among %d", j, drivers.count);
          // The opponent keeps its name, headquarters and colour but gets no truck or driver here.
          continue;
        }
        if (trucks.valid(drivers[driver].truck)) assign_fleet_slot(j, 0, drivers[driver].truck);
        drivers[driver].owner = static_cast<int8_t>(j);
      }
    }
  }

  difficulty = level;
  // Easier levels get more time: a limit of 100 becomes 120 at level 0, 110 at level 1 and stays
  // 100 at level 2.
  if (time_limit > 0.0f) time_limit *= static_cast<float>(2 - level) * 0.1f + 1.0f;
  apply_difficulty(level);
  for (int32_t c = 0; c < cargos.count; ++c) {
    cargo_t& cargo = cargos[c];
    // Each level takes a tenth off the income: 1000 becomes 800 at level 2. The stored value is
    // overwritten, so running this twice on the same cargos would cut it twice.
    cargo.income =
        static_cast<int16_t>(cargo.income - econ_round(static_cast<float>(cargo.income) *
                                                       static_cast<float>(level) * 0.1f));
  }
  adjust_view_distance();
}

void economy_t::apply_difficulty(int32_t level) {
  // A level outside 0 to 2 keeps the current reserve and hire interval.
  switch (level) {
    case 0:
      ai_money_reserve = 200000;
      ai_hire_interval = 600.0f;
      break;
    case 1:
      ai_money_reserve = 100000;
      ai_hire_interval = 600.0f;
      break;
    case 2:
      ai_money_reserve = 0;
      ai_hire_interval = 300.0f;
      break;
    default:
      break;
  }
}

int32_t economy_t::get_call911_price() const {
  // Reads the stored difficulty, so the price follows the level set by apply_scenario; a value
  // outside 0 to 2 gets the highest price.
  switch (difficulty) {
    case 0:
      return 2000;
    case 1:
      return 5000;
    case 2:
      return 10000;
    default:
      return 20000;
  }
}

int32_t economy_t::get_loan_limit(const company_t* company) const {
  // Each 20 points of prestige make one step, rounded to the nearest: prestige 0 allows 100000,
  // and 47 gives 2.35, so 2 steps and 300000.
  const float steps = std::nearbyint(company->prestige * 0.05f);
  return econ_round(100000.0f * (steps + 1.0f));
}
