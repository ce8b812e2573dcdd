// Particles and car smoke.
#include "world/particles.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "engine/math.h"
#include "frame/registry.h"
#include "world/world.h"
#include "world/world_local.h"

namespace {

// A particle system here keeps its particles in one fixed pool, threaded on a free list and a live
// list, with the sprite records of live particles packed at the front of an array. Level 0 of init
// builds the pool and takes the shader. Each running frame, the smoke's handler turns elapsed time
// into puffs, then moves, fades and frees the live ones, and draw hands the packed records to the
// renderer in one call. Without a pool nothing can be allocated, so the handler and draw find
// nothing to do.
constexpr uint32_t particle_entity_flag = 0x400000;
constexpr float particle_batch_radius = 255.0f;
constexpr const char* particle_fallback_shader = "specials/notfound.shd";

// Each record points at the one before it, so a walk from evalue_table passes y_scale, x_scale and
// bitmap before object_e's own values. A record left out of the chain is not reached from the
// root.
const evalue_def_t bitmap_def = evd<&particle_base_e::bitmap>("bitmap", &object_e::evalue_table);
const evalue_def_t x_scale_def = evd<&particle_base_e::x_scale>("x_scale", &bitmap_def);
const evalue_def_t y_scale_def = evd<&particle_base_e::y_scale>("y_scale", &x_scale_def);

const evalue_def_t smoke_dir_def =
    evd<&car_smoke_e::smoke_dir>("smoke_dir", &particle_base_e::evalue_table);
const evalue_def_t smoke_jitt_def = evd<&car_smoke_e::smoke_jitt>("smoke_jitt", &smoke_dir_def);
const evalue_def_t smoke_speed_def = evd<&car_smoke_e::smoke_speed>("smoke_speed", &smoke_jitt_def);
const evalue_def_t fade_out_def =
    evd<&car_smoke_e::fade_out_speed>("fade_out_speed", &smoke_speed_def);
const evalue_def_t fade_in_def = evd<&car_smoke_e::fade_in_speed>("fade_in_speed", &fade_out_def);
const evalue_def_t scale_speed_def = evd<&car_smoke_e::scale_speed>("scale_speed", &fade_in_def);
const evalue_def_t initial_scale_def =
    evd<&car_smoke_e::initial_scale>("initial_scale", &scale_speed_def);
const evalue_def_t initial_color_def =
    evd<&car_smoke_e::initial_color>("initial_color", &initial_scale_def);
const evalue_def_t initial_energy_def =
    evd<&car_smoke_e::initial_energy>("initial_energy", &initial_color_def);
const evalue_def_t random_def = evd<&car_smoke_e::random>("random", &initial_energy_def);

// White with the alpha of `alpha` rounded and limited to 0..255.
uint32_t white_with_alpha(float alpha) {
  long a = std::lround(alpha);
  // Limited before the shift: 256 moved up 24 bits would leave the 32-bit word and turn an opaque
  // sprite transparent. 127.5 rounds to 128 and gives 0x80FFFFFF.
  if (a > 255) a = 255;
  if (a < 0) a = 0;
  return static_cast<uint32_t>(a) << 24 | 0xFFFFFFu;
}

}  // namespace

const evalue_def_t particle_base_e::evalue_table =
    evd<&particle_base_e::max_particles>("max_particles", &y_scale_def);
const evalue_def_t car_smoke_e::evalue_table =
    evd<&car_smoke_e::smoke_rate>("smoke_rate", &random_def);

constinit const module_class_t car_smoke_class =
    module_class<car_smoke_e, module_hooks_lock, module_hooks_unlock>("particle.car_smoke", 1);

// --- particle_base_e ---------------------------------------------------------------------------

particle_base_e::particle_base_e() {
  batch_radius() = particle_batch_radius;
  flags |= particle_entity_flag;
}

particle_base_e::~particle_base_e() {
  // A system destroyed without its level 0 gives its memory back all the same.
  eng::mem_sys_free(node_block);
  // destroy at level 0 nulls the pointer, so the reference is not given back twice.
  if (shader) eng::ci_dec_refs(shader);
}

const evalue_def_t* particle_base_e::get_evalue_root() { return &evalue_table; }
const char* particle_base_e::get_default_name() { return "particle"; }
void particle_base_e::handler() { entity_t::handler(); }

const level_list_t* particle_base_e::get_init_list() {
  static const level_list_t zero{0, object_e::get_init_list()};
  return &zero;
}

const level_list_t* particle_base_e::get_destroy_list() {
  static const level_list_t zero{0, object_e::get_destroy_list()};
  return &zero;
}

int particle_base_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0 || level != 0) return result;
  // A count of zero or less makes no pool, and an existing block is kept, so a repeated level 0
  // neither leaks it nor resets live particles.
  if (max_particles > 0 && !node_block) {
    const size_t count = static_cast<size_t>(max_particles);
    node_block = eng::mem_sys_alloc(count * (sizeof(particle_node_t) + sizeof(gfx_sprite_t)));
    // Lack of memory does not fail the init: the lists stay null, alloc_particle answers null and
    // draw returns early.
    if (!node_block) {
      eng::log_t{name}.error("no memory for %d particles", max_particles);
    } else {
      particle_node_t* n = nodes();
      records = reinterpret_cast<gfx_sprite_t*>(n + count);
      for (size_t i = 0; i < count; ++i) {
        // With three nodes, node 0 links to 1, node 1 to 2 and 0, and node 2 ends the list with a
        // null next.
        n[i] = {nullptr, 0.0f, i + 1 < count ? &n[i + 1] : nullptr, i > 0 ? &n[i - 1] : nullptr};
      }
      free_list = n;
      live_list = nullptr;
      live_count = 0;
    }
  }
  if (!shader) shader = eng::mm_precache(bitmap[0] ? bitmap : particle_fallback_shader);
  return 0;
}

void particle_base_e::destroy(int level) {
  object_e::destroy(level);
  if (level != 0) return;
  eng::mem_sys_free(node_block);
  node_block = nullptr;
  records = nullptr;
  live_list = free_list = nullptr;
  live_count = 0;
  if (shader) eng::ci_dec_refs(shader);
  shader = nullptr;
}

particle_node_t* particle_base_e::alloc_particle() {
  particle_node_t* node = free_list;
  if (!node) return nullptr;
  free_list = node->next;
  if (free_list) free_list->prev = nullptr;
  node->prev = nullptr;
  node->next = live_list;
  if (live_list) live_list->prev = node;
  live_list = node;
  // Taken before the count grows: with three live particles in records 0 to 2, the new one gets
  // records[3]. A free node guarantees a free record, as the block holds equally many of both.
  node->record = &records[live_count];
  node->record->spare = static_cast<uint32_t>(node - nodes());
  ++live_count;
  return node;
}

// The node must be on the live list, because its record is read and its place is refilled.
void particle_base_e::free_particle(particle_node_t* node) {
  if (!node || live_count <= 0) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    live_list = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = nullptr;
  node->next = free_list;
  if (free_list) free_list->prev = node;
  free_list = node;

  --live_count;
  gfx_sprite_t* freed = node->record;
  gfx_sprite_t* last = &records[live_count];
  node->record = nullptr;
  // With five live and records[1] freed, records[4] is copied into it and its spare index finds
  // the node to re-aim. When the freed record is itself the last, the copy is skipped, which also
  // keeps the freed node's record null.
  if (freed != last) {
    *freed = *last;
    nodes()[freed->spare].record = freed;
  }
}

void particle_base_e::draw() {
  if (!shader || live_count <= 0) return;
  eng::gfx_push();
  // The smoke's records already start from current_position, so a transform left by an earlier
  // draw must not be added to them.
  eng::gfx_identity();
  eng::gfx_sprite(shader, &placement.current_position, batch_radius(), live_count, records, x_scale,
                  y_scale, 0, -1.0f);
  eng::gfx_pop();
}

// --- car_smoke_e -------------------------------------------------------------------------------

car_smoke_e::car_smoke_e() = default;
car_smoke_e::~car_smoke_e() = default;

const evalue_def_t* car_smoke_e::get_evalue_root() { return &evalue_table; }
const char* car_smoke_e::get_default_name() { return "particle.car_smoke"; }

const level_list_t* car_smoke_e::get_init_list() { return particle_base_e::get_init_list(); }

int car_smoke_e::init(int level) {
  const int result = particle_base_e::init(level);
  if (result != 0 || level != 0) return result;
  accumulator = 0.0f;
  // Converted in place, so a script's angles must be set before this level; the handler uses the
  // result directly as a direction.
  smoke_dir = vec_normalise(ypr_2_cartes(smoke_dir));
  return 0;
}

void car_smoke_e::set_active(bool on) {
  // Repeating the current state must change nothing: a caller that passes true each frame would
  // otherwise clear the accumulator before it ever reached smoke_rate.
  if ((active != 0) == on) return;
  accumulator = 0.0f;
  active = on ? 1 : 0;
  inactive_timer = 0.0f;
}

void car_smoke_e::set_position(const vec_t& position) {
  placement.position = position;
  placement.current_position = position;
}

void car_smoke_e::draw() {
  if (active || inactive_timer <= freeze_after) particle_base_e::draw();
}

void car_smoke_e::handler() {
  // Puffs still alive at this point stay frozen in the pool and go on from there after the next
  // switch-on. The timer's initial 10 seconds keep a smoke that was never switched on idle.
  if (!active && inactive_timer > freeze_after) return;
  const float dt = process ? static_cast<float>(process->frame_time) : 0.0f;
  inactive_timer += dt;
  entity_t::handler();

  accumulator += dt;
  // Whole rates in the accumulator. A frame never takes more puffs than the pool holds, so a tiny
  // rate (whose quotient no int holds) emits a full pool and spends the rest of its rates at once.
  const float rates =
      smoke_rate > 0.0f && accumulator > smoke_rate ? std::trunc(accumulator / smoke_rate) : 0.0f;
  const int room = std::max(max_particles, 0);
  // At a rate of 0.4 and 1.0 seconds accumulated, two puffs are due and 0.2 seconds remain. The
  // comparison is made in float because converting a value too large for an int is undefined.
  const int puffs = rates < static_cast<float>(room) ? static_cast<int>(rates) : room;
  if (active && rates > static_cast<float>(puffs)) {
    // Counts a float holds exactly are taken off as the puffs would take them; beyond that the
    // remainder of the division is what is left after every whole rate.
    constexpr float exact_counts = 16777216.0f;
    // Example: rate 0.25, pool of 2, 1.75 accumulated. Seven rates are due, five are dropped here,
    // leaving 0.5 for the loop to spend on its two puffs.
    if (rates < exact_counts)
      accumulator = static_cast<float>(
          std::max(double(accumulator) - (double(rates) - puffs) * double(smoke_rate), 0.0));
    else
      accumulator = std::fmod(accumulator, smoke_rate) + static_cast<float>(puffs) * smoke_rate;
  }
  if (active) {
    for (int i = 0; i < puffs; ++i) {
      // Paid before the allocation, so a puff that finds the pool exhausted is lost rather than
      // saved up for a later burst.
      accumulator -= smoke_rate;
      particle_node_t* node = alloc_particle();
      if (!node) continue;
      gfx_sprite_t& r = *node->record;
      r.position = placement.current_position;
      const float r1 = random_gen.rand() * random;
      const float r2 = random_gen.rand() * random;
      r.size = initial_scale;
      // The two numbers are shared between the axes, y using their sum. With r1 0.5, r2 0.25 and
      // the default jitter, the offsets are 0, 3.5 and -8.5.
      r.position.x += (2.0f * r1 - 1.0f) * smoke_jitt.x;
      r.position.y += (2.0f * (r1 + r2) - 1.0f) * smoke_jitt.y;
      r.position.z += (2.0f * r2 - 1.0f) * smoke_jitt.z;
      r.angle = eng::sys_rand() * 360.0f;
      r.uv0[0] = r.uv0[1] = 0.0f;
      r.uv1[0] = r.uv1[1] = 1.0f;
      // The new node is already on the live list, so the loop below ages it in this same frame:
      // from -255, a step of 0.02 seconds at fade-in speed 150 gives -252 and alpha 3.
      node->energy = initial_energy;
      r.colour = static_cast<uint32_t>(initial_color);
    }
  }

  const float rise = dt * smoke_speed * 100.0f;
  particle_node_t* next = nullptr;
  for (particle_node_t* node = live_list; node; node = next) {
    // Read ahead, since free_particle points node->next into the free list and the walk would
    // follow it there.
    next = node->next;
    // The exact comparison works because fading out clamps to 0. A puff that reaches 0 keeps its
    // record, with alpha 0, until the next running handler frees it.
    if (node->energy == 0.0f) {
      free_particle(node);
      continue;
    }
    gfx_sprite_t& r = *node->record;
    r.position += smoke_dir * rise;
    r.size += dt * scale_speed;
    if (node->energy > 0.0f) {
      node->energy -= dt * fade_out_speed;
      if (node->energy < 0.0f) node->energy = 0.0f;
      r.colour = white_with_alpha(node->energy);
    } else {
      node->energy += dt * fade_in_speed;
      // Crossing zero flips the particle to the positive phase at full energy; landing on 0
      // instead would have it freed on the next pass, before it could fade out.
      if (node->energy >= 0.0f)
        node->energy = 255.0f;  // the colour stays as it is for this frame
      else
        r.colour = white_with_alpha(node->energy + 255.0f);
    }
  }
}
