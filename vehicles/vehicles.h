// The vehicles and the AI traffic: the player's truck, the trailer, the police car and the
// traffic, on three entity bases (vehicles/vehicle_bases.h) over the physics of physics/, and the
// vehicle physics every truck and trailer shares: car_phys_e (vehicles/car_phys.h: ground model,
// damage, collision shape, drawing) and the drivable truck car_truck_e (vehicles/car_truck.h:
// engine, gearbox, fuel, recovery, repair, the build from a make's accessories).
//
// Offered to other folders: the class rows of "actors.car" (the player's truck, car_player_e in
// vehicles/player/car_player.h), the trailer, the police car and the traffic for the module's
// registration table. Other subsystems reach the vehicles through the interfaces of
// frame/services/ (player_truck_services_t, trailer_services_t, traffic_vehicle_services_t,
// police_services_t) and the game controller's station_truck_t, and the vehicles reach their
// neighbours the same way; the owner codes of a collision geometry's owner reference stand in
// physics/cd_geo.h. The AI traffic ("traffic") answers the game controller through
// traffic_road_services_t (road/game_ctrl/neighbour_records.h).
#pragma once

struct module_class_t;  // frame/registry.h

// "actors.car", kind 0.
extern const module_class_t car_player_class;
// "actors.trailer", kind 0 (vehicles/trailer/car_trailor.h).
extern const module_class_t car_trailor_class;
// "actors.ai", kind 0 (vehicles/traffic/car_police.h).
extern const module_class_t car_police_class;
// "traffic", kind 0 (vehicles/traffic/traffic.h).
extern const module_class_t traffic_class;
