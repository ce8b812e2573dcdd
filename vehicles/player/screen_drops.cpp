// screen_drops_t: placing, births, stages, streaks, fades, slides and wiping of the windscreen
// drops, and their one draw record.
#include "vehicles/player/screen_drops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
// Simulates the drops on the windscreen inside one memory block that also holds their vertex
// arrays, which packet_ points into. init() builds everything, update() gives birth to drops, ages
// and slides them, set_wiper_angle() removes those between two wiper positions, and draw() submits
// the packet. A dead drop keeps its quad with zeroed texture coordinates, so the packet's counts
// stay fixed. The sign of amount selects rain (positive) or snow (negative); at 0 no drops are
// born, but living ones finish, and active stays set until they have.
constexpr eng::log_t logger{"screen_drops_t"};

constexpr float first_wait = 13.5f;  // s: the longest first wait of a drop
constexpr float size_unit = 0.1f * 11.0f;
constexpr float slide_rate = 0.06f;  // per mph over 20 and second
constexpr float fade_from = 3.0f;    // s
constexpr float dies_at = 5.0f;
constexpr float alpha_per_second = 127.0f;
constexpr float streak_from = 0.4f;
constexpr float streak_until = 0.9f;
constexpr float streak_lead = 2.5f;  // the drop's lower edge runs ahead by this share
constexpr float degenerate_line = 1e-6f;

// The texture atlas: a 4 x 4 grid of 0.25 cells; the stage picks a quadrant, the variant a cell
// in it. Corner order: (u, v), (u, v + 0.25), (u + 0.25, v + 0.25), (u + 0.25, v).
constexpr float cell = 0.25f;
using quad_uvs_t = std::array<float, 8>;
constexpr float stage_origin[4][2] = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}};

// The variant's high bit moves one cell in u and its low bit one cell in v. Stage 1, variant 3
// starts at (0.5, 0) and lands on (0.75, 0.25).
constexpr std::array<std::array<quad_uvs_t, 4>, 4> make_atlas() {
  std::array<std::array<quad_uvs_t, 4>, 4> atlas{};
  for (int stage = 0; stage < 4; ++stage)
    for (int v = 0; v < 4; ++v) {
      const float u0 = stage_origin[stage][0] + cell * static_cast<float>(v / 2);
      const float v0 = stage_origin[stage][1] + cell * static_cast<float>(v % 2);
      atlas[stage][v] = {u0, v0, u0, v0 + cell, u0 + cell, v0 + cell, u0 + cell, v0};
    }
  return atlas;
}
constexpr auto atlas = make_atlas();

float rand_unit() { return eng::sys_rand(); }

}  // namespace

screen_drops_t::screen_drops_t() = default;

screen_drops_t::~screen_drops_t() { release(); }

// The arrays all lie inside buffer, so one free covers them and their pointers must be cleared
// with it. init() relies on this to start afresh.
void screen_drops_t::release() {
  if (buffer) eng::mem_sys_free(buffer);
  buffer = nullptr;
  drops = nullptr;
  positions = nullptr;
  texcoords = nullptr;
  colours = nullptr;
  indices = nullptr;
  drop_count = 0;
  for (c_item_t** shader : {&rain_shader, &snow_shader}) {
    if (*shader) eng::ci_dec_refs(*shader);
    *shader = nullptr;
  }
  packet_ = gfx_cache_t{};
  active = false;
}

// The area spans -a x c to a across and b x d to b in height: a 100 and c 0.2 give x from -20 to
// 100. Sizes may be negative, which mirrors the area. With a count of 0 or less only these
// measures are set.
void screen_drops_t::init(const vec_t& at, float a, float b, float c, float d, int32_t count) {
  release();
  origin = at;
  width = a;
  height = b;
  x_start = -a * c;
  x_span = a + a * c;
  y_start = b * d;
  y_span = b - b * d;
  wiper_line[0] = previous_line[0] = a;
  wiper_line[1] = previous_line[1] = 0.0f;
  previous_angle = 0.0f;
  sweep_up = true;
  if (count <= 0) return;

  const size_t n = static_cast<size_t>(count);
  // Per drop: its record, four corners, four texture pairs, four colours and six indices. The
  // two-byte indices come last so that they cannot misalign the wider arrays.
  const size_t bytes = n * (sizeof(screen_drop_t) + 4 * sizeof(vec_t) + 8 * sizeof(float) +
                            4 * sizeof(uint32_t) + 6 * sizeof(uint16_t));
  buffer = eng::mem_sys_alloc(bytes);
  if (!buffer) {
    logger.error("no memory for %d drops", count);
    return;
  }
  std::memset(buffer, 0, bytes);
  auto* p = static_cast<char*>(buffer);
  drops = new (p) screen_drop_t[n];
  p += n * sizeof(screen_drop_t);
  positions = reinterpret_cast<vec_t*>(p);
  p += n * 4 * sizeof(vec_t);
  texcoords = reinterpret_cast<float*>(p);
  p += n * 8 * sizeof(float);
  colours = reinterpret_cast<uint32_t*>(p);
  p += n * 4 * sizeof(uint32_t);
  indices = reinterpret_cast<uint16_t*>(p);
  // Set before the loop, because place_drop() ignores indices at or above drop_count.
  drop_count = count;

  for (int i = 0; i < count; ++i) {
    place_drop(i);
    // Random first waits spread the births out instead of starting all drops together.
    drops[i].timer = rand_unit() * first_wait;
    drops[i].alive = 0;
    clear_uvs(i);
    // Indices are 16 bits wide and reach vertex 65535, which is enough for 16384 drops. Drop 2
    // starts at vertex 8 and uses 8, 9, 10 and 8, 10, 11.
    const auto base = static_cast<uint16_t>(4 * i);
    const uint16_t quad[6] = {
        base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
        base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
    std::memcpy(indices + 6 * i, quad, sizeof quad);
  }
  rain_shader = eng::mm_precache("shaders/effects/blobs.shd");
  snow_shader = eng::mm_precache("shaders/effects/blobs_snow.shd");

  packet_.format = screen_drops_packet_kind;
  packet_.shader = rain_shader;
  packet_.vertex_count = 4 * count;
  packet_.index_count = 6 * count;
  packet_.positions = positions;
  packet_.colours = colours;
  packet_.texcoords = texcoords;
  packet_.indices = indices;
}

vec_t screen_drops_t::drop_position(int i) const {
  return {origin.x + drops[i].x, origin.y + drops[i].y, origin.z};
}

void screen_drops_t::place_drop(int i) {
  if (i < 0 || i >= drop_count) return;
  screen_drop_t& drop = drops[i];
  drop.x = rand_unit() * x_span + x_start;
  drop.y = rand_unit() * y_span + y_start;
  const vec_t p = drop_position(i);
  // Half the edge length, between 1.1 and 2.2 for draws from 0 to 1.
  const float h = (rand_unit() + 1.0f) * size_unit;
  vec_t* q = positions + 4 * i;
  q[0] = {p.x - h, p.y - h, p.z};
  q[1] = {p.x - h, p.y + h, p.z};
  q[2] = {p.x + h, p.y + h, p.z};
  q[3] = {p.x + h, p.y - h, p.z};
  // Back to opaque white, since the previous life ended with a faded alpha.
  std::fill(colours + 4 * i, colours + 4 * i + 4, 0xFFFFFFFFu);
}

void screen_drops_t::set_stage_uvs(int i, int stage) {
  // The mask keeps the variant inside the table; the stage must already be 0 to 3.
  const quad_uvs_t& uv = atlas[stage][drops[i].variant & 3];
  std::copy(uv.begin(), uv.end(), texcoords + 8 * i);
}

void screen_drops_t::clear_uvs(int i) { std::fill(texcoords + 8 * i, texcoords + 8 * i + 8, 0.0f); }

// The timer is left alone: it was drawn at birth and now serves as the wait for the next life.
void screen_drops_t::kill(int i) {
  drops[i].alive = 0;
  clear_uvs(i);
}

void screen_drops_t::shrink(int i, float factor) {
  const vec_t p = drop_position(i);
  vec_t* q = positions + 4 * i;
  // The present half size is read back from the quad's x, which works because sliding changes only
  // y. Rebuilding around the drop's position also brings in the slide that the early stages did
  // not apply to the corners.
  const float h = (p.x - q[0].x) * factor;
  q[0] = {p.x - h, p.y - h, p.z};
  q[1] = {p.x - h, p.y + h, p.z};
  q[2] = {p.x + h, p.y + h, p.z};
  q[3] = {p.x + h, p.y - h, p.z};
}

// Corners 0 and 3 lie on the drop's lower edge (y - h), 1 and 2 on its upper edge.
void screen_drops_t::move_corners(int i, float low_edge, float high_edge) {
  vec_t* q = positions + 4 * i;
  q[0].y += low_edge;
  q[3].y += low_edge;
  q[1].y += high_edge;
  q[2].y += high_edge;
}

void screen_drops_t::update(float dt) {
  // Without precipitation the work goes on only while drops from before are still living.
  if (amount == 0.0f && !active) return;
  if (amount != 0.0f) {
    active = true;
    packet_.shader = amount > 0.0f ? rain_shader : snow_shader;
  }
  bool any_alive = false;
  for (int i = 0; i < drop_count; ++i) {
    screen_drop_t& drop = drops[i];
    if (!drop.alive) {
      if (amount == 0.0f) continue;
      // Only dead drops count down. A rain amount of 0.5 gives waits from 1.3 to 4.8 s, an amount
      // of 1 a flat 1.3 s; snow at -0.5 gives 5.3 to 12.8 s.
      drop.timer -= dt;
      if (drop.timer > 0.0f) continue;
      // Heavier precipitation gives shorter waits.
      drop.timer = amount < 0.0f ? rand_unit() * (amount + 1.0f) * 15.0f + 5.3f
                                 : rand_unit() * (1.0f - amount) * 7.0f + 1.3f;
      drop.alive = 1;
      place_drop(i);
      drop.age = 0.0f;
      // The limit catches a draw of exactly 1, which would give variant 4.
      drop.variant = static_cast<uint8_t>(std::min(static_cast<int>(rand_unit() * 4.0f), 3));
      drop.stage = 0;
      set_stage_uvs(i, 0);
      any_alive = true;
      continue;
    }
    any_alive = true;
    drop.age += dt;
    // Below slide_free_mph this is negative and the drop moves the other way. At 50 mph above it,
    // 0.1 s gives 0.3.
    const float slide = (speed - slide_free_mph) * dt * slide_rate;
    drop.y += slide;
    // The area runs from b x d (y_start) to b, either way round.
    const bool outside = height > 0.0f ? (drop.y > height || drop.y < y_start)
                                       : (drop.y < height || drop.y > y_start);
    if (outside) {
      kill(i);
      continue;
    }
    const float age = drop.age;
    if (age > fade_from) {
      if (age > dies_at) kill(i);
      // Just past 3 s the alpha is about 254, at 4 s it is 127, and beyond 5 s the negative result
      // is clamped to 0.
      const long alpha = std::clamp(std::lround((dies_at - age) * alpha_per_second), 0L, 255L);
      const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | 0x00FFFFFFu;
      std::fill(colours + 4 * i, colours + 4 * i + 4, colour);
      move_corners(i, slide, slide);
    } else if (age >= streak_from) {
      if (drop.stage != 3) {
        // Brings a drop that missed stages on long frames to the usual half size: 0.5 from stage
        // 0, or 2/3 of the 0.75 already applied in stage 1.
        if (drop.stage < 2) shrink(i, drop.stage == 0 ? 0.5f : 2.0f / 3.0f);
        drop.stage = 3;
        set_stage_uvs(i, 3);
      }
      const bool streak = age < streak_until;
      // While streaking, the low edge outruns the high one and the quad grows longer: a slide of
      // 0.1 moves them by 0.25 and 0.1. Afterwards both move alike and the length stays.
      move_corners(i, streak ? streak_lead * slide : slide, slide);
    } else if (age >= 0.3f) {
      if (drop.stage == 2) {
        drop.stage = 3;
        set_stage_uvs(i, 3);
      }
    } else if (age >= 0.2f) {
      if (drop.stage == 1) {
        drop.stage = 2;
        set_stage_uvs(i, 2);
        shrink(i, 2.0f / 3.0f);
      }
    } else if (age >= 0.1f) {
      if (drop.stage == 0) {
        drop.stage = 1;
        set_stage_uvs(i, 1);
        shrink(i, 0.75f);
      }
    }
  }
  // A drop killed in this pass still counts, so active ends one update later.
  if (!any_alive) active = false;
}

// Wipes the drops between the previous and the present wiper line, both running from the pivot at
// the area's origin to a point on the ellipse of width and height.
void screen_drops_t::set_wiper_angle(float angle) {
  wiper_line[0] = std::cos(angle) * width;
  wiper_line[1] = std::sin(angle) * height;
  sweep_up = angle > previous_angle;
  // A line along the pivot's own height crosses no drop's height: it wipes nothing.
  const bool lines_cross =
      std::fabs(wiper_line[1]) >= degenerate_line && std::fabs(previous_line[1]) >= degenerate_line;
  if (lines_cross) {
    // With positive width a rising angle moves the line towards smaller x, so the present line is
    // the lower bound; a negative width reverses that.
    const bool s = width < 0.0f ? !sweep_up : sweep_up;
    for (int i = 0; i < drop_count; ++i) {
      const float y = drops[i].y;
      // Where the line crosses the drop's height: for a line to (50, 40) and a drop at y 20 that
      // is x 25. If the previous line crossed at 30, a drop at 27 is wiped.
      const float current_x = y / wiper_line[1] * wiper_line[0];
      const float previous_x = y / previous_line[1] * previous_line[0];
      const float lower = s ? current_x : previous_x;
      const float upper = s ? previous_x : current_x;
      if (drops[i].x >= lower && drops[i].x <= upper) kill(i);
    }
  }
  // Stored even when nothing was wiped, so the next sweep begins where this one ended.
  previous_line[0] = wiper_line[0];
  previous_line[1] = wiper_line[1];
  previous_angle = angle;
}

void screen_drops_t::draw() {
  if (active && drop_count > 0) eng::gfx_cache_data(&packet_);
}
