/*
 * Computes repeatable terrain noise from an integer hash and serves it from two precomputed
 * tables. Hash values are averaged around each lattice point, blended between neighbouring points
 * and summed over three octaves. terrain_noise_acquire fills the tables through terrain_noise, and
 * terrain_noise_release frees them once the shared count drops to zero. The table readers wrap
 * their coordinates first, so the direct computation used without tables evaluates the same point
 * as the table entry.
 */
#include "road/collision/terrain_noise.h"

#include <cmath>
#include <cstddef>

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"terrain_noise"};

constexpr float noise_pi = 3.1415927f;
// Keeps every lattice coordinate (and its +1 neighbour) of three octaves within int32.
constexpr float noise_coordinate_limit = 268435456.0f;  // 2^28

// The shared tables: only the controllers' init and destroy change them.
struct noise_tables_t {
  float* rows = nullptr;  // terrain_noise_rows x terrain_noise_columns, row-major
  float* grid = nullptr;  // terrain_noise_grid x terrain_noise_grid, first index outer
  int32_t count = 0;
  bool warned_unready = false;
};
noise_tables_t tables;

float held_coordinate(float v) {
  // NaN fails both comparisons below, so without this test it would reach the integer casts in
  // terrain_noise, where converting it is undefined.
  if (std::isnan(v)) return 0.0f;
  if (v > noise_coordinate_limit) return noise_coordinate_limit;
  if (v < -noise_coordinate_limit) return -noise_coordinate_limit;
  return v;
}

int32_t lattice_step(int32_t v, int32_t d) {
  // Adds as unsigned because signed overflow is undefined; one step up from the largest int32
  // gives the smallest.
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// Wraps any integer into 0 .. size - 1.
int32_t wrapped(int32_t v, int32_t size) {
  int32_t m = v % size;
  // The remainder takes the sign of v: for row -1 of 4096 it is -1, which becomes 4095.
  return m < 0 ? m + size : m;
}

// Nearest integer (ties to even) of v, modulo 256.
int32_t grid_index(float v) {
  double r = std::nearbyint(static_cast<double>(v));
  if (!std::isfinite(r)) return 0;
  // Reduced while still a double, since a large float would not fit int32. For example, 2.5 rounds
  // to 2, and -3 becomes 253.
  r = std::fmod(r, 256.0);
  if (r < 0.0) r += 256.0;
  return static_cast<int32_t>(r) & 0xff;
}

void warn_unready() {
  if (tables.warned_unready) return;
  tables.warned_unready = true;
  logger.warning("noise read while its tables are not built; computing it directly");
}

}  // namespace

float noise_hash(int32_t x, int32_t y) {
  // Points with equal x + 57y share one value, such as (57, 0) and (0, 1).
  uint32_t n = static_cast<uint32_t>(x) + 57u * static_cast<uint32_t>(y);
  n ^= n << 13;
  uint32_t v = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
  // v spans 0 to 2^31 - 1, so the quotient stays below 2. At (0, 0), v is 1376312589 and the
  // result is about -0.28.
  return static_cast<float>(1.0 - static_cast<double>(v) / 1073741824.0);
}

float smoothed_noise(int32_t x, int32_t y) {
  // Neighbours wrap at the int32 limits, as the lattice arithmetic does.
  const int32_t xl = lattice_step(x, -1), xh = lattice_step(x, 1);
  const int32_t yl = lattice_step(y, -1), yh = lattice_step(y, 1);
  float corners = noise_hash(xl, yl) + noise_hash(xh, yl) + noise_hash(xl, yh) + noise_hash(xh, yh);
  float sides = noise_hash(xl, y) + noise_hash(xh, y) + noise_hash(x, yl) + noise_hash(x, yh);
  // The weights add up to 1 (4/16 + 4/8 + 1/4), so the average stays within the range of the hash.
  return corners / 16.0f + sides / 8.0f + noise_hash(x, y) / 4.0f;
}

float cosine_interpolate(float a, float b, float t) {
  // The weight is 0 at t = 0, about 0.146 at 0.25 and 0.5 at 0.5; its slope is zero at both ends,
  // so adjacent cells join without a crease.
  float w = (1.0f - std::cos(t * noise_pi)) * 0.5f;
  return a * (1.0f - w) + b * w;
}

float terrain_noise(float x, float y) {
  x = held_coordinate(x);
  y = held_coordinate(y);
  float sum = 0.0f;
  float amplitude = 1.0f;
  float frequency = 1.0f;
  for (int k = 0; k < 3; ++k) {
    // For x = 2.25 the octaves sample 2.25, 4.5 and 9. With amplitudes 1, 0.25 and 0.0625 the sum
    // stays within about 1.3125 of zero.
    float fx_all = x * frequency;
    float fy_all = y * frequency;
    int32_t ix = static_cast<int32_t>(fx_all);
    int32_t iy = static_cast<int32_t>(fy_all);
    float fx = fx_all - static_cast<float>(ix);
    float fy = fy_all - static_cast<float>(iy);
    float w = (1.0f - std::cos(fx * noise_pi)) * 0.5f;
    float top = smoothed_noise(ix, iy) * (1.0f - w) + smoothed_noise(ix + 1, iy) * w;
    float bottom = smoothed_noise(ix, iy + 1) * (1.0f - w) + smoothed_noise(ix + 1, iy + 1) * w;
    sum += amplitude * cosine_interpolate(top, bottom, fy);
    amplitude *= 0.25f;
    frequency *= 2.0f;
  }
  return sum;
}

bool terrain_noise_acquire() {
  if (tables.rows && tables.grid) {
    ++tables.count;
    return true;
  }
  constexpr size_t row_bytes = sizeof(float) * terrain_noise_rows * terrain_noise_columns;
  constexpr size_t grid_bytes = sizeof(float) * terrain_noise_grid * terrain_noise_grid;
  float* rows = static_cast<float*>(eng::mem_sys_alloc(row_bytes));
  float* grid = static_cast<float*>(eng::mem_sys_alloc(grid_bytes));
  if (!rows || !grid) {
    logger.error("cannot allocate the noise tables (%zu and %zu bytes)", row_bytes, grid_bytes);
    if (rows) eng::mem_sys_free(rows);
    if (grid) eng::mem_sys_free(grid);
    return false;
  }
  for (int32_t r = 0; r < terrain_noise_rows; ++r)
    for (int32_t c = 0; c < terrain_noise_columns; ++c)
      rows[r * terrain_noise_columns + c] =
          terrain_noise(static_cast<float>(r), static_cast<float>(c));
  for (int32_t i = 0; i < terrain_noise_grid; ++i)
    for (int32_t j = 0; j < terrain_noise_grid; ++j)
      grid[i * terrain_noise_grid + j] =
          terrain_noise(static_cast<float>(i) * 0.5f, static_cast<float>(j) * 0.5f);
  // Published together and only once filled, so testing one pointer is enough for
  // terrain_noise_ready and the readers.
  tables.rows = rows;
  tables.grid = grid;
  tables.count += 1;
  return true;
}

void terrain_noise_release() {
  if (tables.count <= 0) {
    logger.error("release without a matching acquire");
    return;
  }
  if (--tables.count > 0) return;
  eng::mem_sys_free(tables.rows);
  eng::mem_sys_free(tables.grid);
  tables.rows = nullptr;
  tables.grid = nullptr;
}

bool terrain_noise_ready() { return tables.rows != nullptr; }

void terrain_noise_reset_warning() { tables.warned_unready = false; }

float terrain_noise_row(int32_t row, int32_t column) {
  row = wrapped(row, terrain_noise_rows);
  column = wrapped(column, terrain_noise_columns);
  if (!tables.rows) {
    warn_unready();
    return terrain_noise(static_cast<float>(row), static_cast<float>(column));
  }
  return tables.rows[row * terrain_noise_columns + column];
}

float terrain_noise_at(float x, float y) {
  int32_t i = grid_index(x);
  int32_t j = grid_index(y);
  if (!tables.grid) {
    warn_unready();
    return terrain_noise(static_cast<float>(i) * 0.5f, static_cast<float>(j) * 0.5f);
  }
  return tables.grid[i * terrain_noise_grid + j];
}

float terrain_shade(float x, float z) {
  // One table step covers 250 cm and the nearest entry is taken without blending: x = 1100 gives
  // 4.4, hence index 4. The pattern repeats every 64,000 cm.
  return (terrain_noise_at(x * 0.004f, z * 0.004f) + 1.0f) * 0.6f;
}
