// Deterministic value noise of the ground beside roads. The same inputs give the same values
// in every run, so the drawn ground and the driven-on ground agree.
//
// Two tables are shared module-wide and reference counted: the row table (4096 rows x 32
// cross-section points, entry (r, c) = terrain_noise(r, c)) that roughens the terrain profile
// heights, and the position table (256 x 256, entry (i, j) = terrain_noise(i / 2, j / 2)) that
// the mesh builders sample for their vertex shading. Each controller acquires them while it is
// initialised; the first acquire computes both, the last release frees them.
#pragma once
#include <cstdint>

constexpr int32_t terrain_noise_rows = 4096;
constexpr int32_t terrain_noise_columns = 32;
constexpr int32_t terrain_noise_grid = 256;

// Integer lattice noise in [-1, 1] (32-bit wrap-around arithmetic on the lattice point).
float noise_hash(int32_t x, int32_t y);
// Lattice noise averaged with its eight neighbours: diagonals 1/16, sides 1/8, centre 1/4.
float smoothed_noise(int32_t x, int32_t y);
// a at t = 0, b at t = 1, along half a cosine wave.
float cosine_interpolate(float a, float b, float t);
// Three octaves of smoothed lattice noise at frequencies 1, 2, 4 with amplitudes 1, 1/4, 1/16.
// Coordinates beyond +-2^28 (and non-finite ones) are held at that bound.
float terrain_noise(float x, float y);

// Counted acquire of the shared tables; false (with a log line) when they cannot be allocated,
// in which case the count is unchanged and no release is owed.
bool terrain_noise_acquire();
// Counted release; the last one frees the tables. A release without an acquire is logged and
// ignored.
void terrain_noise_release();
// True while the tables exist.
bool terrain_noise_ready();
// A read without tables logs one warning; this forgets that it did, as a fresh load of the module
// has it (road_module_reset, when the module is registered).
void terrain_noise_reset_warning();

// Row table entry (r, c). Rows wrap at 4096 and columns at 32, so a noise row that runs past
// the end of the table starts again at its top. Without tables the value is computed directly.
float terrain_noise_row(int32_t row, int32_t column);
// Position table entry at (x, y) rounded to the nearest integers (ties to even), each taken
// modulo 256. Without tables the value is computed directly.
float terrain_noise_at(float x, float y);
// Brightness factor of a road-network vertex at world position (x, z) in cm: the position
// noise at (x / 250, z / 250), plus 1, times 0.6. Normals are scaled by it.
float terrain_shade(float x, float z);
