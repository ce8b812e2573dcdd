// The traffic's and the player's truck's own classes for session tests of the folders above the
// vehicles (soak runs, large maps, recorders): the traffic controller and its core of cars, the
// police car, and the truck.
#pragma once
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/car_police.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"
