// Trucks (and the menu scene's trailer) assembled for UI views from the accessory definitions the
// drivable truck uses: "/makes/<kind>/<make>/acc/<accessory>/!desc.def", object "accessory", keys
// type, model, shader (':'-separated, one per model part), offset, bone_offset, front_model,
// front_shader, rear_model, rear_shader. A shader missing in the accessory's folder comes from
// the make's "acc/shared" folder.
//
// Names. Make and accessory names come from truck records (saves, the economy) into paths: only
// plain names (letters, digits, '_', '-', '.'; not "." or "..") are taken, and a path longer than
// its 127 characters is left out, each with a log line.
//
// Light. Each component class that draws trucks keeps one light in a class-wide list shared by
// all its live components; every model it loads is lit through that list.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "engine/def.h"
#include "engine/host_types.h"
#include "engine/light.h"
#include "engine/math.h"
#include "engine/qsm.h"

constexpr int comp_accessory_count = 64;
constexpr int comp_accessory_name_size = 32;
constexpr int comp_path_size = 128;
constexpr int comp_deform_count = 60;
constexpr int comp_front_wheels = 2;
constexpr int comp_rear_wheels = 8;

using comp_accessory_names_t = char[comp_accessory_count][comp_accessory_name_size];

// The light of a component class: members after the first of r_light_t in declaration order
// (ambient, diffuse, specular, vector).
struct comp_class_light_t {
  explicit comp_class_light_t(const float (&values)[16]);
  vptrlist_t list;  // the class's lights as the renderer reads them
  c_item_t* light = nullptr;
  int32_t live = 0;  // components of the class between init and destroy
  float values[16] = {};
};
// A component joins at its init (the first makes the light), leaves at its destroy (the last
// releases it).
// `joined` is the component's own flag: a second join or leave of one component changes nothing.
void comp_light_join(comp_class_light_t& light, bool& joined);
void comp_light_leave(comp_class_light_t& light, bool& joined);
// The light callback of the class's models: the class list (user data is the class light).
void* comp_light_callback(void* user, qsm_t* model);

// Whether a name may go into a path (logged when not).
bool comp_plain_name(const char* name, const char* what);
// "/makes/<kind>/<make>/acc/<accessory>/<file>"; false (logged) for names that are not plain or
// a path that does not fit.
bool comp_accessory_path(char* out, const char* kind, const char* make, const char* accessory,
                         const char* file);

// One vehicle shown in a view.
struct comp_vehicle_slot_t {
  qsm_t* models[comp_accessory_count] = {};
  vec_t offsets[comp_accessory_count] = {};
  qsm_t* front_wheel = nullptr;
  qsm_t* rear_wheel = nullptr;
  vec_t front[comp_front_wheels] = {};
  int32_t front_count = 0;
  vec_t rear[comp_rear_wheels] = {};
  int32_t rear_count = 0;
  quat_t wheel_rotation{};  // 180 degrees about (0, 1, 0)
  vec_t deform[comp_deform_count] = {};
  int32_t cabin_index = -1;
  vec_t centre_offset{0.0f, 0.0f, 0.0f};
  float extent = 0.0f;  // the base's (or low-detail model's) length along z, cm

  comp_vehicle_slot_t();
};

// The model of an accessory with the class light and, for part i, shader i of the list (from the
// accessory's folder, else the shared one); with precache each shader is precached first. Null
// when the path is refused.
qsm_t* comp_load_model(comp_class_light_t& light, const char* kind, const char* make,
                       const char* accessory, const char* file, const char* shaders, bool precache);

// Frees every model of the slot and clears the handles.
void comp_slot_release(comp_vehicle_slot_t& slot);
// Draws the slot under the current model matrix: accessory models in `colour`, wheels white.
void comp_slot_draw(const comp_vehicle_slot_t& slot, uint32_t colour);

// How a build reads the accessories.
enum class comp_build_t {
  full,    // the truck preview's: paint, cabin deform bones, bone offsets
  button,  // the truck button's: no paint, no bone offsets, the cabin only hides its driver
};
// Builds a truck from its make and 64 accessory names (empty names hold none; "interior" is never
// shown). An empty make leaves the slot empty.
void comp_slot_build(comp_vehicle_slot_t& slot, comp_class_light_t& light, const char* make,
                     const char (*accessories)[comp_accessory_name_size], comp_build_t mode);
// The centre offset from the extent of a base model along z: -(least + greatest) / 2 over the
// parts' bounding spheres; `extent` (optional) gets greatest - least, 0 for a model without parts.
vec_t comp_centre_offset(qsm_t* model, float* extent = nullptr);
// Hides a named part when the model has it.
void comp_hide_part(qsm_t* model, const char* part);
// Puts a shader on a named part of a model when it has the part.
void comp_part_shader(qsm_t* model, const char* part, const char* shader);
// The translation of a bone's matrix; false when the bone is missing.
bool comp_bone_position(qsm_t* model, const char* bone, vec_t& out);

// The accessory definition in use: held from load to release.
struct comp_accessory_def_t {
  c_item_t* item = nullptr;
  const def_obj_t* accessory = nullptr;  // null when the file has no object "accessory"
};
bool comp_load_accessory(comp_accessory_def_t& def, const char* kind, const char* make,
                         const char* accessory);
void comp_release_accessory(comp_accessory_def_t& def);
