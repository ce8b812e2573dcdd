// The vehicles and the AI traffic: the player's truck, the trailer, the police car and the
// traffic, on three entity bases (vehicles/vehicle_bases.h) over the physics of physics/, and the
// vehicle physics every truck and trailer shares: car_phys_e (vehicles/car_phys.h: ground model,
// damage, collision shape, drawing) and the drivable truck car_truck_e (vehicles/car_truck.h:
// engine, gearbox, fuel, recovery, repair).
//
// Offered to other folders: nothing of its own yet. Other subsystems reach the vehicles through
// the interfaces of frame/neighbours.h (player_truck_services_t, trailer_services_t,
// traffic_vehicle_services_t, police_services_t), and the vehicles reach their neighbours the same
// way; the owner codes of a collision geometry's owner reference stand in physics/cd_geo.h. The
// class rows of "actors.car", "actors.trailer", "actors.ai" and "traffic" are exported from here
// once those classes exist.
#pragma once
