#!/usr/bin/env python3
"""Works out a game week of the career's economy on paper, from the data the game reads.

    tools/economy_week.py [--level N] [--scenario NAME] [--speed KMH] [--share S] [--weeks W]

It reads tools/datagen/economy.json (cargos, traders, drivers, scenarios), the truck makes of
tools/datagen/trucks/ (price, accessories' power, prestige and maint) and the career map's AI data
and route table (data/maps/tavenor.aid and .rte: which dock is whose, and the length of every
job's route), and prints, with the game's own rules of pay and costs:

- the jobs the map can offer (every producing trader's cargo to every accepting trader in
  another city) with their lengths and pay;
- a steady player's weeks: a job at a time from the dock he is at, the trailer coupled, towed at
  road speed and uncoupled at its target, where he takes the next; with the week's costs (his
  driver's salary, the truck's maintenance, the running cost of the week's miles), fuel and the
  loan's tenth;
- a hired driver's week: the jobs his truck's rating lets him drive in a week of the world's
  time, against his salary, maintenance and the running cost he adds to the company;
- an idle company: how many weeks of costs and repayments its money lasts.

A game week is 604,800 game seconds, 7,560 seconds of the world's time (the clock runs 80 times
faster); a player drives in that time and hired drivers move by it. The rules, as the economy
applies them: a cargo pays round(0.8 x income), less 10 % a difficulty level, per kilometre of
its route, raised by the company's prestige (up to 30 %) and the truck's (up to 20 %); a
delivery books trunc(km x 0.6213711 x 135) game miles; the week costs, per truck of the fleet,
the driver's salary, 0.3 a game mile of the company's running distance (the week's miles: it is
cleared when the week closes), 9 x the truck's maint and 100; a tenth of the loan is repaid.
"""

import argparse
import json
import os
import random
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATAGEN = os.path.join(ROOT, "tools", "datagen")
WEEK_SECONDS = 604800.0 / 80.0          # the world's seconds of a game week
LOADING_PAUSE = 22.5                    # a hired driver's pause before each job, s
# The fuel gauge is a share of the tank (100 full) and falls by the same share a second whatever
# the tank holds: (cons x throttle x 0.07 + 0.005) % a second while the engine runs. On the career
# map's roads a loaded rig keeps about half throttle and takes some 72 s a kilometre, so a
# kilometre takes (0.0336 x cons + 0.005) x 72 % of the tank: 2.8 % at consumption 1.0, about 1 %
# for the basic make's engine of 0.25 (3.9 litres of its 400: a tank lasts some 100 km).
FUEL_THROTTLE = 0.07 * 0.48             # the throttle's share a second, at consumption 1.0
FUEL_IDLE = 0.005                       # the running engine's share a second
FUEL_SECONDS_PER_KM = 72.0
FUEL_PRICE = 1.85                       # the middle of the stations' 1.25 to 2.45 a litre


def econ_round(x):
    return int(round(x))


def game_miles(km):
    return int(km * 100000.0 * 6.213711e-6 * 135.0)


class Truck:
    def __init__(self, make):
        with open(os.path.join(DATAGEN, "trucks", "%s.json" % make), encoding="utf-8") as f:
            d = json.load(f)
        acc = {a["name"]: a.get("keys", {}) for a in d["accessories"]}
        names = d.get("defaults", [a["name"] for a in d["accessories"]])
        self.make = make
        self.price = d["truck"]["price"]
        self.power = sum(int(acc[n].get("power", 0)) for n in names)
        self.prestige = sum(int(acc[n].get("prestige", 0)) for n in names)
        self.maint = sum(int(acc[n].get("maint", 0)) for n in names)
        # The engine's tank (litres) and consumption: the last accessory that sets them.
        self.tank = 0.0
        self.cons = 1.0
        for n in names:
            if "tank" in acc[n]:
                self.tank = float(acc[n]["tank"])
            if "cons" in acc[n]:
                self.cons = float(acc[n]["cons"])

    def litres_per_km(self):
        share = (FUEL_THROTTLE * self.cons + FUEL_IDLE) * FUEL_SECONDS_PER_KM
        return share * 0.01 * self.tank

    def weekly(self):
        return econ_round(9.0 * self.maint) + 100

    def rating(self, driver_prestige):
        return 30.0 + 0.25 * min(self.power, 100) + 0.099999994 * driver_prestige


class Career:
    def __init__(self, level, map_stem):
        with open(os.path.join(DATAGEN, "economy.json"), encoding="utf-8") as f:
            self.desc = json.load(f)
        self.level = level
        self.income = {}
        for name, cargo in self.desc["cargos"].items():
            base = econ_round(0.8 * cargo["income"])
            self.income[name] = base - econ_round(base * level * 0.1)
        self.traders = self.desc["traders"]
        self.lengths = self.read_routes(map_stem)
        self.jobs = self.possible_jobs()

    def read_routes(self, stem):
        """Trader name pair -> route length in km, from the AI data and the route table."""
        with open(stem + ".aid", "rb") as f:
            aid = f.read()
        _, n = struct.unpack_from("<ii", aid, 0)
        by_id = {t["id"]: name for name, t in self.traders.items()}
        dock_trader = [by_id.get(struct.unpack_from("<i", aid, 8 + 312 * i + 308)[0]) for i in range(n)]
        with open(stem + ".rte", "rb") as f:
            rte = f.read()
        _, points = struct.unpack_from("<hH", rte, 0)
        table = struct.unpack_from("<%dI" % (points * points), rte, 4)
        lengths = {}
        for a in range(points):
            for b in range(a + 1, points):
                _, metres = struct.unpack_from("<hi", rte, table[a * points + b])
                lengths[(dock_trader[a], dock_trader[b])] = metres / 1000.0
                lengths[(dock_trader[b], dock_trader[a])] = metres / 1000.0
        return lengths

    def possible_jobs(self):
        """(source, cargo, destination, km) of every job that job generation can make."""
        out = []
        for source, t in self.traders.items():
            for cargo in t["produce"]:
                if self.desc["cargos"][cargo].get("special"):
                    continue
                for dest, u in self.traders.items():
                    if u["location"] != t["location"] and cargo in u["accept"]:
                        out.append((source, cargo, dest, self.lengths[(source, dest)]))
        return out

    def pay(self, cargo, km, prestige, truck_prestige, damage=0.0):
        base = self.income[cargo]
        h = base + econ_round(prestige * 0.01 * base * 0.3)
        h = h + econ_round(truck_prestige * 0.01 * h * 0.2)
        h = h - econ_round(h * damage * 0.8)
        return econ_round(km * 1000.0 * h * 0.001)


def prestige_gain(prestige, truck_prestige):
    f = 2.0 if prestige <= 10.0 else 2.0 / (prestige * 0.1)
    return f + truck_prestige * f * 0.01


def player_week(career, truck, at, prestige, rng, speed, share, couple_min, deliver_min):
    """One week of a steady player from dock `at`: (jobs, km driven, income, prestige, dock)."""
    budget = WEEK_SECONDS * share
    jobs = km = income = 0
    while True:
        offered = [j for j in career.jobs if j[0] == at]
        source, cargo, dest, length = rng.choice(offered)
        seconds = couple_min * 60.0 + length / speed * 3600.0 + deliver_min * 60.0
        if seconds > budget:
            return jobs, km, income, prestige, at
        budget -= seconds
        income += career.pay(cargo, length, prestige, truck.prestige)
        prestige = min(100.0, prestige + prestige_gain(prestige, truck.prestige))
        jobs += 1
        km += length
        at = dest


def week_costs(salaries, trucks, company_km):
    """The week's costs of a fleet (salary and truck per slot) with the company's week of km."""
    costs = 0
    for salary, truck in zip(salaries, trucks):
        costs = int(salary + costs + 0.3 * game_miles(company_km))
        costs += truck.weekly()
    return costs


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--level", type=int, default=1, help="difficulty 0, 1 or 2 (New game: 1)")
    p.add_argument("--scenario", default="free_mode")
    p.add_argument("--speed", type=float, default=50.0, help="the player's average km/h on a job")
    p.add_argument("--share", type=float, default=0.6, help="share of the week spent on jobs")
    p.add_argument("--couple", type=float, default=3.0, help="minutes to reach and couple a trailer")
    p.add_argument("--deliver", type=float, default=1.5, help="minutes to place and uncouple it")
    p.add_argument("--weeks", type=int, default=4)
    p.add_argument("--seeds", type=int, default=200)
    p.add_argument("--map", default=os.path.join(ROOT, "data", "maps", "tavenor"))
    a = p.parse_args(argv[1:])

    career = Career(a.level, a.map)
    scenario = career.desc["scenarios"][a.scenario]
    drivers = career.desc["drivers"]
    truck = Truck(scenario["truck"] or "basic")
    print("Difficulty %d, scenario %s: money %d, loan %d, prestige %g, truck %s (price %d, maint "
          "%d: %d a week, prestige %d, power %d, %.0f-litre tank, %.1f litres a km)" % (
              a.level, a.scenario, scenario["money"], scenario["loan"], scenario["prestige"],
              truck.make, truck.price, truck.maint, truck.weekly(), truck.prestige, truck.power,
              truck.tank, truck.litres_per_km()))
    for make in ("basic", "hauler"):
        t = Truck(make)
        print("  %-6s price %6d, maintenance %5d a week, rating %.1f mph" %
              (make, t.price, t.weekly(), t.rating(0)))

    kms = sorted(j[3] for j in career.jobs)
    pays = sorted(career.pay(j[1], j[3], scenario["prestige"], truck.prestige) for j in career.jobs)
    print("\nJobs the map can offer: %d, %.1f to %.1f km (median %.1f); pay at the start %d to %d "
          "(median %d)" % (len(kms), kms[0], kms[-1], kms[len(kms) // 2], pays[0], pays[-1],
                          pays[len(pays) // 2]))
    for source in career.traders:
        row = [(j[1], j[2], j[3]) for j in career.jobs if j[0] == source]
        print("  %-10s %s" % (source, ", ".join("%s to %s %.1f km $%d" % (c, d, k, career.pay(
            c, k, scenario["prestige"], truck.prestige)) for c, d, k in row)))

    # The steady player: a week of jobs, many times over from every start.
    salary = sum((d["salary_min"] + d["salary_max"]) / 2.0 for d in drivers.values()) / len(drivers)
    print("\nA steady player (%.0f km/h, %.0f %% of the week on jobs, %.1f + %.1f min a job; his "
          "driver's salary taken as the drivers' mean %d):" % (a.speed, a.share * 100, a.couple,
                                                              a.deliver, salary))
    worst = None
    results = []
    for seed in range(a.seeds):
        rng = random.Random(seed)
        money, loan, prestige = scenario["money"], scenario["loan"], scenario["prestige"]
        at = rng.choice(list(career.traders))
        weeks = []
        for _ in range(a.weeks):
            jobs, km, income, prestige, at = player_week(career, truck, at, prestige, rng, a.speed,
                                                         a.share, a.couple, a.deliver)
            costs = week_costs([salary], [truck], km)
            fuel = econ_round(km * truck.litres_per_km() * FUEL_PRICE)
            repayment = loan // 10
            loan -= repayment
            net = income - costs - fuel - repayment
            money += net
            weeks.append((jobs, km, income, costs, fuel, repayment, net))
        results.append(weeks)
        low = min(w[6] for w in weeks)
        if worst is None or low < worst[0]:
            worst = (low, seed)
    for w in range(a.weeks):
        column = sorted(r[w] for r in results)
        mid = column[len(column) // 2]
        low = min(column, key=lambda x: x[6])
        print("  week %d: median %d jobs, %.0f km, income %d, costs %d, fuel %d, repayment %d, "
              "net %+d; worst net %+d (%d jobs, %.0f km)" % (w + 1, mid[0], mid[1], mid[2], mid[3],
                                                            mid[4], mid[5], mid[6], low[6], low[0],
                                                            low[1]))

    # A hired driver: the player's company with the player's week and one driver more.
    print("\nA hired driver in a basic truck (damage drawn as the economy draws it):")
    hired = Truck("basic")
    player_km = sorted(r[0][1] for r in results)[len(results) // 2]
    hired_weeks = []
    for name, d in drivers.items():
        rating = hired.rating(d["prestige"])
        total = [0, 0.0, 0]
        rng = random.Random(name)
        seconds = WEEK_SECONDS
        prestige = scenario["prestige"]
        while True:
            _, cargo, _, km = rng.choice(career.jobs)
            need = LOADING_PAUSE + km / 1.609344 / rating * 3600.0
            if need > seconds:
                break
            seconds -= need
            damage = rng.random() * (100 - d["prestige"]) * 0.002
            total[0] += 1
            total[1] += km
            total[2] += career.pay(cargo, km, prestige, hired.prestige, damage)
        hired_weeks.append((total[1], total[2]))
        s = (d["salary_min"] + d["salary_max"]) / 2.0
        alone = week_costs([salary], [truck], player_km)
        both = week_costs([salary, s], [truck, hired], player_km + total[1])
        print("  %-10s prestige %2d, %.0f mph: %2d jobs, %3.0f km, earns %6d, costs %6d (salary %d,"
              " truck %d, running %d) -> %+d" % (name, d["prestige"], rating, total[0], total[1],
                                                 total[2], both - alone, s, hired.weekly(),
                                                 both - alone - s - hired.weekly(),
                                                 total[2] - (both - alone)))

    # Every truck of a fleet pays 0.3 a game mile of the whole company's week, so the running
    # cost grows with the square of the fleet: what a fleet of the player and n - 1 drivers nets.
    hired_km = sum(w[0] for w in hired_weeks) / len(hired_weeks)
    hired_income = sum(w[1] for w in hired_weeks) / len(hired_weeks)
    player_income = sorted(r[0][2] for r in results)[len(results) // 2]
    print("\nA fleet of the player and hired drivers (each %.0f km and %d a week):" %
          (hired_km, hired_income))
    for n in range(1, 9):
        km = player_km + (n - 1) * hired_km
        costs = week_costs([salary] * n, [truck] + [hired] * (n - 1), km)
        print("  %d trucks: %4.0f km, income %6d, costs %6d, net %+d" %
              (n, km, player_income + (n - 1) * hired_income, costs,
               player_income + (n - 1) * hired_income - costs))

    print("\nAn idle company (%s):" % truck.make)
    for name, d in sorted(drivers.items(), key=lambda x: x[1]["salary_max"])[::len(drivers) - 1]:
        s = (d["salary_min"] + d["salary_max"]) / 2.0
        money, loan, weeks = scenario["money"], scenario["loan"], 0
        while money >= 0 and weeks < 520:
            repayment = loan // 10
            loan -= repayment
            money -= week_costs([s], [truck], 0) + repayment
            weeks += 1
        print("  driver %s (salary %d): %d a week in costs; money below 0 in week %d" %
              (name, s, week_costs([s], [truck], 0), weeks))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
