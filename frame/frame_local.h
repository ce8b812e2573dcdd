// Internals of the game frame shared between its files.
#pragma once
#include "frame/entry.h"
#include "frame/frame.h"
