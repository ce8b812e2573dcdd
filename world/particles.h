// Sprite particle systems: particle_base_e owns a fixed pool of particles drawn in one gfx_sprite
// batch with one shader; car_smoke_e ("particle.car_smoke") is the exhaust smoke of the trucks and
// the traffic: while on it emits puffs at a fixed rate that rise, grow, fade in and fade out.
//
// A particle is a node (its sprite record, energy, list links) and a host sprite record. The live
// records are always the first live_count records of the record array, so one gfx_sprite call
// draws them all; taking and freeing a particle are constant-time list operations. A record's
// spare word links back to its node: 64-bit layout, the word holds the node's index in the node
// array (a pointer does not fit in it).
//
// Times in seconds, positions in centimetres, colours packed with alpha in the top byte.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/render.h"
#include "frame/frame.h"
#include "frame/services/car_smoke.h"

struct particle_node_t {
  gfx_sprite_t* record;
  float energy;  // the derived class's: negative fading in, positive fading out
  particle_node_t* next;
  particle_node_t* prev;
};

class particle_base_e : public object_e {
 public:
  particle_base_e();
  ~particle_base_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "particle"
  void handler() override;
  // Level 0 (after the object levels): the node block and the shader.
  int init(int level) override;
  // Level 0: frees the node block and the shader.
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  virtual void particle_spare_0() {}
  virtual void particle_spare_1() {}

  // The head of the free list moved to the front of the live list with the record at index
  // live_count; null when the pool is exhausted (or was never allocated).
  particle_node_t* alloc_particle();
  // Unlinks the node into the free list and moves the last live record into the freed place.
  void free_particle(particle_node_t* node);

  int32_t live() const { return live_count; }
  const gfx_sprite_t* sprite_records() const { return records; }
  const particle_node_t* live_head() const { return live_list; }

  static const evalue_def_t evalue_table;  // the root record, "max_particles"

  char bitmap[64] = {};  // shader; "specials/notfound.shd" when empty
  float x_scale = 0.2f;
  float y_scale = 0.2f;
  int32_t max_particles = 100;
  c_item_t* shader = nullptr;
  int32_t live_count = 0;
  void* node_block = nullptr;  // max_particles nodes, then max_particles sprite records
  particle_node_t* live_list = nullptr;
  particle_node_t* free_list = nullptr;
  gfx_sprite_t* records = nullptr;

 protected:
  float& batch_radius() { return placement.extra[0]; }
  particle_node_t* nodes() { return static_cast<particle_node_t*>(node_block); }
};

// The car smoke's timing: a puff every smoke_rate seconds while on; after switching off the puffs
// keep rising and fading for freeze_after seconds, then the smoke stops updating and drawing until
// it is switched on again.
class car_smoke_e : public particle_base_e, public car_smoke_services_t {
 public:
  static constexpr float freeze_after = 3.0f;  // seconds

  car_smoke_e();
  ~car_smoke_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "particle.car_smoke"
  const char* get_class_name() { return "particle.car_smoke"; }
  void handler() override;
  // Level 0: the base, then the accumulator cleared and smoke_dir made a unit vector.
  int init(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;

  // A change restarts the emission accumulator and the inactive timer.
  void set_active(bool on) override;
  // Where new puffs appear.
  void set_position(const vec_t& position) override;

  static const evalue_def_t evalue_table;  // the root record, "smoke_rate"

  uint8_t active = 0;
  randomizer_t random_gen;
  float accumulator = 0.0f;            // seconds not yet spent on puffs
  vec_t smoke_dir{90.0f, 0.0f, 0.0f};  // degrees (pitch, yaw, roll); a unit vector after init
  vec_t smoke_jitt{15.0f, 7.0f, 17.0f};
  float smoke_speed = 0.2f;
  float fade_out_speed = 90.0f;
  float fade_in_speed = 150.0f;
  float scale_speed = 0.1f;
  float smoke_rate = 0.4f;
  float initial_scale = 3.0f;
  int32_t initial_color = 0x4F4F4F;
  float initial_energy = -255.0f;
  float random = 1.0f;
  float inactive_timer = 10.0f;  // seconds since the last switch
};
