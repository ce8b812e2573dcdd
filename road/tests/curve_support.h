// The road curves' points for session tests of the folders above the roads: where a lane runs
// along a road edge's curve.
#pragma once
#include "road/collision/road_curve.h"
