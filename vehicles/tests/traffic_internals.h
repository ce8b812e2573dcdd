// The traffic's and the player's truck's own classes for session tests of the folders above the
// vehicles (soak runs, large maps): the traffic controller and its core of cars, and the truck.
#pragma once
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"
