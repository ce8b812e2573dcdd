// Loading an accessory's files: the pieces that the truck build, the trailer and the hired
// driver's truck in the traffic share. An accessory is a folder "<root>/<make>/acc/<accessory>/"
// (root "/makes/truck" or "/makes/trailer") with its definition file "!desc.def", models, shaders
// and sounds; a shader that is not in the accessory's folder comes from the make's shared folder
// "<root>/<make>/acc/shared/". Models get accessory_light_callback, so the renderer lights them
// with the lights of their entity's process.
//
// Names. Make and accessory names reach these paths from truck records (save games, the
// economy's tables): only plain names are taken (letters, digits, '_', '-' and '.', not "." or
// "..", at most 63 characters); any other is refused with a log line naming it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math_types.h"

class entity_t;
class def_obj_t;
struct qsm_t;
struct car_light_t;

constexpr const char* truck_makes_root = "/makes/truck";
constexpr const char* trailer_makes_root = "/makes/trailer";
constexpr size_t accessory_path_size = 256;
constexpr size_t accessory_plain_name_max = 63;

// A plain name: see above. what names the refused value in the log line ("make", "accessory").
bool accessory_name_is_plain(const char* name, const char* what);

// "<root>/<make>/acc/<accessory>/<file>"; false when the names are not plain or the path does
// not fit (logged). file may be empty (the folder with its slash).
bool accessory_path(char* out, size_t size, const char* root, const char* make,
                    const char* accessory, const char* file);
// The accessory's file when it opens, else "<root>/<make>/acc/shared/<file>" (not checked).
bool accessory_shader_path(char* out, size_t size, const char* root, const char* make,
                           const char* accessory, const char* file);

// The accessory's definition file, loaded and held: null (and nothing held) when it cannot be
// loaded or holds no definitions. release_accessory_def gives it back.
struct accessory_def_t {
  c_item_t* item = nullptr;
  const def_obj_t* accessory = nullptr;  // the object "accessory", null when missing
  char path[accessory_path_size] = {};
};
bool load_accessory_def(accessory_def_t& out, const char* root, const char* make,
                        const char* accessory);
void release_accessory_def(accessory_def_t& def);

// The model "<root>/<make>/acc/<accessory>/<file>" with the entity's light callback and, for part
// i, shader i of the ':'-separated list; null when it cannot be loaded (the caller logs).
qsm_t* accessory_load_model(entity_t* entity, const char* root, const char* make,
                            const char* accessory, const char* file, const char* shaders);
// The same for a truck accessory; a model that cannot be loaded logs "Unable to load model %s".
qsm_t* truck_accessory_load_model(entity_t* entity, const char* make, const char* accessory,
                                  const char* file, const char* shaders);

// The flare sprite of a light record: colour white (the draw rewrites it), size and both uv
// scales from the scale, texture window (0, 0)..(1, 1); the flare shader resolved like model
// shaders and precached (no shader without a name).
void truck_accessory_load_flare(car_light_t& light, const char* root, const char* make,
                                const char* accessory, const char* shader, float scale);

// Points of a ':'-separated list, each up to three numbers separated by blanks (missing numbers
// 0, further ones ignored). Answers the count of items (at most max written).
int accessory_parse_points(const char* list, vec_t* out, int max);
// The number of items of a ':'-separated list.
int accessory_list_count(const char* list);

// The light flags (car_phys_e::light_flags) that light a lamp of a subtype word: "normal",
// "brake", "reverse", "lblinker", "rblinker"; 0 for any other word.
uint8_t accessory_light_subtype(const char* word);

// Bones and parts of a model by name (-1 when missing or without a model), and a bone's
// model-space position (false and the zero point for bone -1 or a missing bone).
int32_t accessory_bone(qsm_t* model, const char* name);
int32_t accessory_part(qsm_t* model, const char* name);
bool accessory_bone_point(qsm_t* model, int32_t bone, vec_t& out);
bool accessory_named_bone_point(qsm_t* model, const char* name, vec_t& out);

// The light callback of accessory models: the light list of the process of the entity given as
// user data (null without a process or lights).
void* accessory_light_callback(void* entity, qsm_t* model);
