// The AI car types: "/defs/ai/cars.def" lists them, "/models/ai/<type>/car.def" describes each.
#include "vehicles/traffic/car_types.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "vehicles/truck_accessory.h"

namespace {
// Turns the definition files of the AI cars into an array of types the traffic can use. The list
// loader reads the names and calls the single-type loader for each; that one loads the models and
// shaders first, then measures wheels, lights, box and deform points from the model's bones. A
// definition pool is held only while its strings are read, but the models stay loaded until
// free_car_types is called with the same array and count.
constexpr eng::log_t logger{"traffic"};

// The longest name gives "/models/ai/" + 511 + "/car.def", which is 531 bytes with the terminator.
// Longer file names are cut by snprintf rather than overrunning.
constexpr size_t type_path_size = 600;  // a type name may have 511 characters

// The def pool of a file, held while the caller reads it; null (nothing held) when it cannot be
// loaded.
class held_defs_t {
 public:
  // Two holds are taken: a reference on the item and the acquired pool. When the acquire fails,
  // pool_ stays null and the destructor drops just the reference.
  explicit held_defs_t(const char* path) : item_(eng::mm_precache(path)) {
    pool_ = item_ ? static_cast<def_pool_t*>(citem_acquire(item_)) : nullptr;
  }
  ~held_defs_t() {
    // The pool is released while the item reference is still held, so this order must stay.
    if (pool_) citem_release(item_);
    if (item_) eng::ci_dec_refs(item_);
  }
  held_defs_t(const held_defs_t&) = delete;
  held_defs_t& operator=(const held_defs_t&) = delete;
  def_obj_t* find(const char* name) const { return pool_ ? pool_->find(name) : nullptr; }

 private:
  c_item_t* item_;
  def_pool_t* pool_ = nullptr;
};

qsm_t* load_model(entity_t* owner, const char* path) {
  qsm_t* model = eng::qsm_alloc(path, 0, 0, 16);
  if (!model) {
    logger.error("unable to read model %s", path);
    return nullptr;
  }
  eng::qsm_set_light_callback(model, accessory_light_callback, owner);
  return model;
}

// A null model answers -1 like a missing bone, so the bone readers below need no check of their
// own when a model failed to load.
int32_t bone_index(qsm_t* model, const char* name) {
  return model ? eng::qsm_bone_find_global(eng::qsm_get_info(model), name) : -1;
}

// The model-space position of a named bone; false (out unchanged) when the model lacks it.
bool bone_position(qsm_t* model, const char* name, vec_t& out) {
  const int32_t bone = bone_index(model, name);
  mat_sq_t m{};
  if (bone < 0 || !eng::qsm_bone_get_matrix(model, bone, &m)) return false;
  out = mult_zero_matrix(m);
  return true;
}

// Bones "<prefix>0".."<prefix><count - 1>": each found one fills its place; answers how many.
uint8_t read_bones(qsm_t* model, const char* prefix, vec_t* out, int count) {
  uint8_t found = 0;
  char name[32];
  // A missing bone leaves a gap instead of ending the search: with "wheel0" and "wheel2" present
  // the answer is 2, and places 0 and 2 are filled.
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    if (bone_position(model, name, out[i])) ++found;
  }
  return found;
}

void read_box(ai_car_type_t& t, qsm_t* model, const char* type_name) {
  vec_t bb0{}, bb1{};
  if (!bone_position(model, "bb0", bb0)) logger.error("%s has no bb0 bone!!", type_name);
  if (!bone_position(model, "bb1", bb1)) logger.error("%s has no bb1 bone!!", type_name);
  // Adding the absolute values gives the extent because the two corners lie on opposite sides of
  // the origin: z of -200 and 250 give 450. A corner that was not found counts as zero.
  t.length = std::fabs(bb0.z) + std::fabs(bb1.z);
  t.width = std::fabs(bb0.x) + std::fabs(bb1.x);
  t.half_height = (std::fabs(bb0.y) + std::fabs(bb1.y)) / 2.0f;
  t.box_size = bb1 - bb0;
  t.body_centre_height = bb1.y / 2.0f - 10.0f;
}

void read_deform(ai_car_type_t& t, qsm_t* model) {
  t.deform_count = 0;
  vec_t root{};
  if (!bone_position(model, "root_deform", root)) return;
  char name[32];
  // Stops at the first missing bone, so places 0 to deform_count - 1 are filled without gaps.
  for (int i = 0; i < 15; ++i) {
    std::snprintf(name, sizeof name, "deform%d", i);
    vec_t p{};
    const int32_t bone = bone_index(model, name);
    if (bone < 0 || !bone_position(model, name, p)) break;
    t.deform_bones[i] = bone;
    const vec_t d = p - root;
    const float len = vec_len(d);
    // A bone lying exactly on the root has no direction; it gets a zero vector instead of a
    // division by zero.
    t.deform_directions[i] = len > 0.0f ? d * (1.0f / len) : vec_t{};
    ++t.deform_count;
  }
}

}  // namespace

bool load_car_type(entity_t* owner, ai_car_type_t& t, const char* name) {
  // Overwrites the whole record without freeing anything, so the caller must not pass a type that
  // still owns models.
  t = ai_car_type_t{};
  char path[type_path_size];
  std::snprintf(path, sizeof path, "/models/ai/%s/car.def", name);
  held_defs_t defs(path);
  const def_obj_t* car = defs.find("car");
  if (!car) return false;

  if (const char* model = car->get_dvalue("model")) {
    std::snprintf(path, sizeof path, "/models/ai/%s/%s", name, model);
    t.model = load_model(owner, path);
  }
  if (const char* wheel = car->get_dvalue("wheel")) {
    // Wheels and their shaders lie directly under "/models/ai", outside the type's own directory,
    // so several types can name the same file.
    std::snprintf(path, sizeof path, "/models/ai/%s", wheel);
    t.wheel_model = load_model(owner, path);
  }
  if (const char* shader = car->get_dvalue("shader"); shader && t.model) {
    std::snprintf(path, sizeof path, "/models/ai/%s/%s", name, shader);
    for (int part = 0; part < 3; ++part) eng::qsm_set_shader(t.model, part, path);
  }
  if (const char* shader = car->get_dvalue("wheel_shader"); shader && t.wheel_model) {
    std::snprintf(path, sizeof path, "/models/ai/%s", shader);
    eng::qsm_set_shader(t.wheel_model, 0, path);
  }
  // The casts to uint8_t keep only the low eight bits, so these values must lie within 0 to 255.
  t.motor_kind = static_cast<uint8_t>(car->get_int("snd"));
  t.speed = static_cast<uint8_t>(car->get_int("speed"));
  t.day_prob = car->get_real("day_prob");
  t.night_prob = car->get_real("night_prob");
  t.city_prob = car->get_real("city_prob");
  t.outback_prob = car->get_real("outback_prob");
  t.happy_hour = static_cast<uint8_t>(car->get_int("happy_hour"));

  qsm_t* model = t.model;
  t.wheel_count = read_bones(model, "wheel", t.wheels, 4);
  t.front_light_count = read_bones(model, "fl", t.front_lights, 2);
  t.back_light_count = read_bones(model, "bl", t.back_lights, 4);
  t.beacon_count = read_bones(model, "s", t.beacons, 8);
  // Decided by the bones found, not by a definition key: any count other than four sets it.
  t.two_wheeler = t.wheel_count != 4;
  for (int i = 0; i < 2; ++i) {
    char bone[8];
    std::snprintf(bone, sizeof bone, "dl%d", i);
    if (!bone_position(model, bone, t.left_blinkers[i]))
      logger.error("No left blinker bone found!!!");
    std::snprintf(bone, sizeof bone, "dr%d", i);
    if (!bone_position(model, bone, t.right_blinkers[i]))
      logger.error("No right blinker bone found!!!");
  }
  read_box(t, model, name);
  read_deform(t, model);
  return true;
}

int32_t load_car_types(entity_t* owner, ai_car_type_t*& types) {
  types = nullptr;
  held_defs_t defs("/defs/ai/cars.def");
  const def_obj_t* cars = defs.find("cars");
  if (!cars) return 0;
  // The count is held in eight bits, so the list has room for at most 255 types.
  const auto capacity = static_cast<uint8_t>(cars->get_int("car_count"));
  if (capacity == 0) return 0;
  types = new (std::nothrow) ai_car_type_t[capacity];
  if (!types) {
    logger.error("no memory for %d car types", capacity);
    return 0;
  }
  // Counts the loaded types and also names the next free place. If "car1" fails, "car2" goes into
  // types[1], so the array has no holes and its indices can differ from the key numbers.
  int32_t count = 0;
  char key[16];
  char name[512];
  for (int32_t i = 0; i < capacity; ++i) {
    std::snprintf(key, sizeof key, "car%d", i);
    const char* value = cars->get_value(key);
    if (!value[0]) break;
    std::snprintf(name, sizeof name, "%s", value);
    // A type whose file is missing is skipped; one whose model failed still counts.
    if (load_car_type(owner, types[count], name)) ++count;
  }
  return count;
}

void free_car_types(ai_car_type_t*& types, int32_t count) {
  // The models are freed one by one before the array that holds their pointers. Nulling the
  // caller's pointer afterwards makes a second call do nothing.
  for (int32_t i = 0; types && i < count; ++i) {
    if (types[i].model) eng::qsm_free(types[i].model);
    if (types[i].wheel_model) eng::qsm_free(types[i].wheel_model);
  }
  delete[] types;
  types = nullptr;
}
