// Internals shared by the files of physics/ (not included from other folders).
#pragma once
#include <cstdint>

#include "physics/physics.h"
