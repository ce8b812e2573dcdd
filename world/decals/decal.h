// Decals: marks laid onto collision geometry where a ray hits it (tyre tracks, shadows, light
// pools, designers' marks). The decal pool (world/decals/decal_pool.h) keeps one decal entity per
// decal script and world process and asks it to place a piece at each hit and to drop its oldest
// pieces when its type class is full.
//
// - decal_generic_e: the base: type class, fade-out (3 s, then the entity block goes), script name.
// - decal_wrap_e ("decals.wrap"): each piece is the part of the geometry's triangles that falls
//   into a box around the hit, clipped to the box, textured by the box's projection; wrap type 0
//   projects from the hit, type 1 per polygon. decal_wrap_vk_e ("decals.wrap_vk") draws its pieces
//   as positioned records; decal_plain_e ("decals.plain") covers only the hit polygon's plane.
// - decal_qmd_e ("decals.qmd"): one model instance drawn at every placement.
// - decal_wrap_placer_e ("decals.wrap.placer"): at level 1009 casts seeded rays from its position
//   and lays kept pieces of a decal script where they hit.
//
// Pieces and placement records keep their points relative to the translation of the geometry
// they lie on and hold one reference on it (cd_geo_t::ref_count) while they exist; the last
// reference deletes the geometry. Their records come from the decal's own block pool (16 per
// block), allocated beside the entity so that a host move of the entity leaves them in place.
#pragma once
#include <cstdint>

#include <new>

#include "engine/containers.h"
#include "engine/engine_api.h"
#include "engine/qsm.h"
#include "frame/frame.h"
#include "frame/services/decal_pool.h"
#include "physics/physics.h"

// The decal's reference on a geometry.
void decal_geo_hold(cd_geo_t* geo);
void decal_geo_release(cd_geo_t* geo);

// A decal's records (pieces or placements), oldest first, each beginning with the geometry it
// lies on. Their nodes come from the decal's own block pool (16 per block), allocated outside the
// entity, so a move of the entity leaves every pointer of the list valid.
template <typename Record>
class decal_records_t {
 public:
  decal_records_t() = default;
  decal_records_t(const decal_records_t&) = delete;
  decal_records_t& operator=(const decal_records_t&) = delete;
  ~decal_records_t() {
    clear();
    if (pool_) {
      pool_->~bmem_manager();
      eng::mem_sys_free(pool_);
    }
  }

  // The pool for records of `size` bytes (at least sizeof(Record)); false when it cannot be had.
  bool start(size_t size) {
    if (pool_) return true;
    void* memory = eng::mem_sys_alloc(sizeof(bmem_manager));
    pool_ = memory ? new (memory) bmem_manager : nullptr;
    return pool_ && pool_->set_pars(sizeof(vdatalist_t::node_t) + size, records_per_block) &&
           list_.set_pool(size, pool_);
  }
  bool started() const { return pool_ != nullptr; }

  // A cleared record at the end; null when none can be had.
  Record* append() { return pool_ ? static_cast<Record*>(list_.insert()) : nullptr; }
  // The record gives its geometry back and leaves the list.
  void remove(Record* record) {
    if (!record) return;
    decal_geo_release(record->geo);
    record->geo = nullptr;
    list_.remove(record);
  }
  void clear() {
    while (list_.head) remove(first());
  }
  void move_to_end(Record* record) { list_.move_to_end(record); }

  int count() const { return list_.count; }
  Record* first() const { return list_.head ? static_cast<Record*>(list_.head->data()) : nullptr; }
  Record* next(const Record* record) const {
    const vdatalist_t::node_t* node = vdatalist_t::node_of(const_cast<Record*>(record))->next;
    return node ? static_cast<Record*>(const_cast<vdatalist_t::node_t*>(node)->data()) : nullptr;
  }
  Record* at(int index) const {
    Record* record = first();
    for (int i = 0; record && i < index; ++i) record = next(record);
    return record;
  }

  // Removes up to `count` of the oldest records that are not kept (a kept one moves to the end;
  // the walk ends when the first kept one comes round). Answers whether all `count` went.
  bool drop(uint32_t count) {
    const Record* first_kept = nullptr;
    while (count > 0 && first()) {
      Record* record = first();
      if (record->keep) {
        if (record == first_kept) break;  // every record left is kept
        if (!first_kept) first_kept = record;
        move_to_end(record);
        continue;
      }
      remove(record);
      --count;
    }
    return count == 0;
  }

 private:
  static constexpr int records_per_block = 16;
  vdatalist_t list_;
  bmem_manager* pool_ = nullptr;
};

class decal_generic_e : public object_e {
 public:
  static constexpr float fade_seconds = 3.0f;

  decal_generic_e();
  ~decal_generic_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "decal_generic"
  // The fade countdown; at its end the decal's entity block is destroyed.
  void handler() override;
  // Level 0: joins the decal pool.
  int init(int level) override;
  // Level 0: out of the pool's tables, then leaves the pool.
  void destroy(int level) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // A piece at the hit; true when one was added. The base adds none.
  virtual bool place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep);
  // Not used: false in every decal class.
  virtual bool try_place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep);
  // Removes up to `count` of the oldest pieces that are not kept; the base removes none.
  virtual bool drop_pieces(uint32_t count);
  // Starts the 3 s fade and takes the decal out of its type class.
  virtual void fade_out();

  // At most 63 characters of the script the pool created the decal from.
  void set_script_name(const char* script);
  uint8_t decal_class() const { return static_cast<uint8_t>(type_class & 0xFFu); }

  static const evalue_def_t evalue_table;  // the root record, "type_class"

  uint32_t type_class = 0;  // low byte: the type class in the pool
  float fade_time = -1.0f;  // seconds left; -1 while not fading
  char script_name[64] = {};

 private:
  bool joined_pool_ = false;
};

// One piece of a wrap decal: the record and, in the same block, its four arrays.
struct decal_piece_t {
  vec_t* points;      // max_points, relative to the geometry's translation
  float* uvs;         // max_points pairs
  uint32_t* colours;  // max_points
  uint16_t* indices;  // three per point
  uint32_t point_count;
  uint32_t index_count;
  cd_geo_t* geo;
  float radius;  // largest distance of a point from the first point
  uint8_t keep;
};

class decal_wrap_e : public decal_generic_e {
 public:
  static constexpr int32_t default_max_points = 72;
  static constexpr uint32_t draw_format = 0x12d;  // positions, colours, uvs, indices, blended
  static constexpr float near_push = 0.5f;        // cm: drawn in front of the surface

  decal_wrap_e();
  ~decal_wrap_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "decals.wrap"
  const char* get_class_name() { return get_default_name(); }
  // Level 0: the piece size and list, the shader.
  int init(int level) override;
  // Level 0: every piece gives its geometry back; the shader goes.
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  bool place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep) override;
  bool drop_pieces(uint32_t count) override;
  // The base fade, then every piece gives its geometry back and is removed.
  void fade_out() override;
  virtual void compute_piece_size();
  // An uninitialised piece at the end of the list with its array pointers set; null when none can
  // be had.
  virtual decal_piece_t* append_piece();

  // The orthonormal frame (x, y, n) of a direction n, as axial_t::set gives it.
  static axial_t build_frame(const vec_t& n);
  // The three points at the piece's point count: into the projection box of M, clipped to the
  // half extents e, coloured and textured, a fan of triangles appended, back through M.
  void clip_and_project(const axial_t& m, const vec_t& e, decal_piece_t& piece,
                        const decal_spawn_t* params);

  int piece_count() const { return pieces_.count(); }
  // The pieces oldest first (null past the end).
  decal_piece_t* piece_at(int index) const { return pieces_.at(index); }

  static const evalue_def_t evalue_table;  // the root record, "wrap_type"

  char shader[64] = {};
  vec4_t color{255.0f, 255.0f, 255.0f, 0.0f};  // stored only
  float x_scale = 1.0f;                        // cm: the decal's width before the factors
  float y_scale = 1.0f;                        // cm: its height
  float alpha = 1.0f;                          // stored only
  float angle = 0.0f;                          // stored only
  int32_t max_points = default_max_points;
  int32_t piece_size = 0;  // bytes of a piece with its arrays
  int32_t wrap_type = 1;   // 0: one projection from the hit; 1: one per polygon
  c_item_t* shader_item = nullptr;

 protected:
  // The half extents (hw, hh, hd) of a placement and the box's largest half extent r; false (with
  // a log line) when the decal's size gives an empty box.
  bool half_extents(const decal_spawn_t* params, bool derive_depth, vec_t& e, float& r) const;
  // The projection frame at `origin` facing `normal`, turned and scaled by the parameters.
  static axial_t projection(const vec_t& origin, const vec_t& normal, const decal_spawn_t* params);
  // Starts the query of the hit geometry's tree over the box of the half extents around the hit
  // and appends an empty piece; null (nothing appended, the query ended) when the query finds
  // nothing or no piece can be had.
  decal_piece_t* start_piece(cd_bv_query_t& query, const cd_hit_t& hit, const vec_t& e);
  // A polygon of the query cut into the piece through the projection m.
  void add_polygon(const cd_primitive_t& polygon, const axial_t& m, const vec_t& e,
                   decal_piece_t& piece, const decal_spawn_t* params);
  // Keeps a piece that received points (keep flag, geometry reference, radius; the fade stops),
  // or removes an empty one. Answers whether it was kept.
  bool finish_piece(decal_piece_t* piece, cd_geo_t* geo, uint8_t keep);
  // The record of every piece, drawn as packet `mode` (0 or r_cache_mode_positioned).
  void draw_pieces(bool positioned);
  void log_bad_wrap_type_once();

  decal_records_t<decal_piece_t> pieces_;
  bool wrap_type_logged_ = false;
};

class decal_wrap_vk_e : public decal_wrap_e {
 public:
  const char* get_default_name() override;  // "decals.wrap_vk"
  const char* get_class_name() { return get_default_name(); }
  // Each piece as a positioned record (mode bit 0) carrying its sphere centre.
  void draw() override;
};

class decal_plain_e : public decal_wrap_e {
 public:
  const char* get_default_name() override;  // "decals.plain"
  const char* get_class_name() { return get_default_name(); }
  // Only the polygons in the hit polygon's plane, in one projection.
  bool place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep) override;
};

// One placement of a model decal.
struct decal_qmd_record_t {
  cd_geo_t* geo;
  vec_t position;     // relative to the geometry's translation
  vec_t orientation;  // degrees, cartes_2_ypr of the facing
  vec_t rotation;     // degrees, the extra rotation
  uint8_t keep;
};

class decal_qmd_e : public decal_generic_e {
 public:
  static constexpr int skin_slots = 16;
  static constexpr int name_size = 64;

  decal_qmd_e();
  ~decal_qmd_e() override;

  const evalue_def_t* get_evalue_root() override;
  const char* get_default_name() override;  // "decals.qmd"
  const char* get_class_name() { return get_default_name(); }
  // The base's fade countdown, then the model's clock.
  void handler() override;
  // Level 0: the model instance with its skins and animation, the random axes.
  int init(int level) override;
  // Level 0: the model goes, every record gives its geometry back; then the base.
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  // Always adds a record; the parameters are not used.
  bool place(const cd_hit_t& hit, const decal_spawn_t* params, uint8_t keep) override;
  bool drop_pieces(uint32_t count) override;
  void fade_out() override;

  int record_count() const { return records_.count(); }
  decal_qmd_record_t* record_at(int index) const { return records_.at(index); }

  static const evalue_def_t evalue_table;  // the root record, "clip2plane"

  char model_name[name_size] = {};
  char model_skins[skin_slots][name_size] = {};  // filled from the property "model_skins"
  vec_t model_rotation{0.0f, 0.0f, 0.0f};        // degrees
  vec_t model_scale{1.0f, 1.0f, 1.0f};
  char play_animation[1024] = {};
  char rand_rotation[4] = {};  // "x", "y" and/or "z" in either case
  bool clip2plane = false;
  uint32_t skin_count = 0;
  evalue_array_t<char*> skins_property;  // the property's words, copied into model_skins at init
  uint8_t random_axes = 0;               // bit 0 x, bit 1 y, bit 2 z
  qsm_t* model = nullptr;

 private:
  decal_records_t<decal_qmd_record_t> records_;
};

class decal_wrap_placer_e : public object_e {
 public:
  static constexpr int init_level = 1009;

  decal_wrap_placer_e();
  ~decal_wrap_placer_e() override;

  const evalue_def_t* get_evalue_root() override;
  // For "project_direction": the editor starts it as the end point position + (0, -10, 0).
  void edit_set_initial(const evalue_def_t* property) override;
  const char* get_default_name() override;  // "decals.wrap.placer"
  const char* get_class_name() { return get_default_name(); }
  // Level 1009: the rays and their decals, once.
  int init(int level) override;
  const level_list_t* get_init_list() override;

  static const evalue_def_t evalue_table;  // the root record, "decal_script"

  vec_t project_direction{0.0f, -10.0f, 0.0f};  // a direction and length; an end point while edited
  vec_t fluctuation{0.0f, 0.0f, 0.0f};          // degrees of random change of the ray's angles
  int32_t rand_seed = 12345;
  int32_t decal_count = 1;
  char decal_script[64] = {};

 private:
  bool direction_ready_ =
      false;  // the end point became a direction (once, however often init runs)
};
