// The vehicles' own classes for session tests of the folders above: the player's truck, the
// traffic and the trailer, whose state those tests read and whose input they drive.
#pragma once
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"
