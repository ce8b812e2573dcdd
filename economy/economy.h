// The economy (subsystem 5), the one header of economy/ that other folders include. It offers
// - the class row of "economy.ctrl" for the module's registration table, and economy_module_reset
//   for the module's registration;
// - through its shared headers, the economy controller and its records, which the screens, the
//   vehicles' neighbours and the game controller read in place: the four companies and the
//   tables of drivers, cities, cargos, traders, dealers, trucks, market offers, jobs and dock
//   points, the route table and the rules on them (definitions, routes, jobs, trucks and values,
//   a new career).
//
// Shared: economy/economy_ctrl.h
// Shared: economy/economy_core.h
// Shared: economy/records.h
//
// Units: centimetres (job lengths, positions), metres (route tables), game miles (distances
// booked), seconds of world process time, game seconds of the week clock (80 x real time).
#pragma once

struct module_class_t;  // frame/registry.h

// The row of "economy.ctrl", kind 0.
extern const module_class_t economy_ctrl_class;

// Module-wide state as after a fresh load (the opponents' turn), for the module's registration.
void economy_module_reset();
