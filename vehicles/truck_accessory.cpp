// Accessory files of the trucks, the trailer and the driver's truck: plain names, paths with the
// shared shader folder, definition files, models with their shaders and light callback, flares
// and point lists.
#include "vehicles/truck_accessory.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/qsm.h"
#include "frame/client_proc.h"
#include "vehicles/car_phys.h"

namespace {
constexpr eng::log_t logger{"car_truck_e"};
}  // namespace

// Make and accessory names become folder names in a path. Without separators and with "." and ".."
// refused, each stays one folder below its root. Null, empty and overlong names are refused as
// well; `what` only serves the error text.
bool accessory_name_is_plain(const char* name, const char* what) {
  const size_t length = name ? std::strlen(name) : 0;
  bool plain = length > 0 && length <= accessory_plain_name_max && std::strcmp(name, ".") != 0 &&
               std::strcmp(name, "..") != 0;
  for (size_t i = 0; plain && i < length; ++i) {
    // isalnum is undefined for negative values, which a plain char above 127 can have.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    plain = std::isalnum(c) || c == '_' || c == '-' || c == '.';
  }
  if (!plain)
    logger.error("%s name \"%.64s\" refused: only letters, digits, '_', '-' and '.'", what,
                 name ? name : "");
  return plain;
}

bool accessory_path(char* out, size_t size, const char* root, const char* make,
                    const char* accessory, const char* file) {
  if (!accessory_name_is_plain(make, "make") || !accessory_name_is_plain(accessory, "accessory"))
    return false;
  const int n = std::snprintf(out, size, "%s/%s/acc/%s/%s", root, make, accessory, file);
  // snprintf answers the length it wanted to write. A result equal to size is already cut, because
  // the closing zero takes one byte.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    logger.error("path of \"%.64s\" in %s/%s is too long", file, make, accessory);
    out[0] = 0;
    return false;
  }
  return true;
}

bool accessory_shader_path(char* out, size_t size, const char* root, const char* make,
                           const char* accessory, const char* file) {
  if (!accessory_path(out, size, root, make, accessory, file)) return false;
  // Opened only to learn whether the accessory has its own copy; otherwise the path goes to the
  // make's "shared" folder. That second path is not tested, so true does not mean that the file
  // exists.
  const int handle = eng::vfs_open(out, 0, 0);
  if (handle >= 0) {
    eng::vfs_close(handle);
    return true;
  }
  return accessory_path(out, size, root, make, "shared", file);
}

// After true the caller owes a release_accessory_def, even when out.accessory is null because the
// file has no such object. After false nothing is held.
bool load_accessory_def(accessory_def_t& out, const char* root, const char* make,
                        const char* accessory) {
  out = accessory_def_t{};
  if (!accessory_path(out.path, sizeof out.path, root, make, accessory, "!desc.def")) return false;
  c_item_t* item = eng::mm_precache(out.path);
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  if (!pool || pool->object_count() == 0) {
    // A pool that loaded but is empty counts as a failure, so its hold has to go back as well as
    // the reference.
    if (pool) citem_release(item);
    if (item) eng::ci_dec_refs(item);
    return false;
  }
  out.item = item;
  out.accessory = pool->find("accessory");
  return true;
}

// Clears both pointers, since the object lived in the released pool; a second call then does
// nothing.
void release_accessory_def(accessory_def_t& def) {
  if (!def.item) return;
  citem_release(def.item);
  eng::ci_dec_refs(def.item);
  def.item = nullptr;
  def.accessory = nullptr;
}

qsm_t* accessory_load_model(entity_t* entity, const char* root, const char* make,
                            const char* accessory, const char* file, const char* shaders) {
  char path[accessory_path_size];
  if (!accessory_path(path, sizeof path, root, make, accessory, file)) return nullptr;
  qsm_t* model = eng::qsm_alloc(path, 0, 0, 16);
  if (!model) return nullptr;
  // The model keeps the entity for the callback, so the entity must outlive the model or at least
  // its drawing.
  eng::qsm_set_light_callback(model, accessory_light_callback, entity);
  arg_t list;
  // Entry i of the list belongs to part i: "a:b" sets parts 0 and 1, and further parts keep the
  // shader they have.
  const int count = list.separate(shaders, ':', -1, true, false);
  // A list longer than the model's parts names shaders for parts it does not have.
  const int parts = eng::qsm_get_num_parts_item(model);
  for (int i = 0; i < count && i < parts; ++i) {
    char shader[accessory_path_size];
    if (accessory_shader_path(shader, sizeof shader, root, make, accessory, list.get(i)))
      eng::qsm_set_shader(model, i, shader);
  }
  return model;
}

qsm_t* truck_accessory_load_model(entity_t* entity, const char* make, const char* accessory,
                                  const char* file, const char* shaders) {
  qsm_t* model = accessory_load_model(entity, truck_makes_root, make, accessory, file, shaders);
  if (!model) {
    // Built without the name test, so that the message also shows a name that was refused.
    char path[accessory_path_size] = {};
    std::snprintf(path, sizeof path, "%s/%s/acc/%s/%s", truck_makes_root, make, accessory, file);
    eng::error("Unable to load model %s", path);
  }
  return model;
}

void truck_accessory_load_flare(car_light_t& light, const char* root, const char* make,
                                const char* accessory, const char* shader, float scale) {
  light.sprite = gfx_sprite_t{};
  light.sprite.colour = 0xffffffffu;
  light.sprite.size = scale;
  light.sprite.uv1[0] = light.sprite.uv1[1] = 1.0f;
  light.scale = scale;
  // Gives back the reference of an earlier load. The pointer is cleared at once because without a
  // shader name, or with a refused path, nothing replaces it.
  if (light.shader) eng::ci_dec_refs(light.shader);
  light.shader = nullptr;
  char path[accessory_path_size];
  if (shader && *shader && accessory_shader_path(path, sizeof path, root, make, accessory, shader))
    light.shader = eng::mm_precache(path);
}

// Splits exactly as accessory_parse_points does, so arrays sized by this count fit its result.
int accessory_list_count(const char* list) {
  arg_t items;
  return items.separate(list, ':', -1, true, false);
}

// Writes at most max points but answers the length of the whole list, which lets the caller notice
// a surplus: "1 0 0:0 1 0" with max 1 writes one point and answers 2.
int accessory_parse_points(const char* list, vec_t* out, int max) {
  arg_t items;
  const int count = items.separate(list, ':', -1, true, false);
  for (int i = 0; i < count && i < max; ++i) {
    arg_t numbers;
    const int n = numbers.separate(items.get(i), ' ', -1, true, false);
    // Numbers left out stay 0, so "4 2" becomes (4, 2, 0); those after the third are ignored.
    float xyz[3] = {};
    for (int k = 0; k < n && k < 3; ++k) xyz[k] = v_atof(numbers.get(k));
    out[i] = {xyz[0], xyz[1], xyz[2]};
  }
  return count;
}

namespace {

struct subtype_word_t {
  const char* word;
  uint8_t bits;
};
constexpr subtype_word_t subtype_words[] = {{"normal", car_light_head},
                                            {"brake", car_light_brake},
                                            {"reverse", car_light_reverse},
                                            {"lblinker", car_light_left},
                                            {"rblinker", car_light_right}};

}  // namespace

// Only an exact word matches; an unknown or null one answers 0, a lamp with none of these bits.
uint8_t accessory_light_subtype(const char* word) {
  for (const subtype_word_t& s : subtype_words)
    if (word && std::strcmp(word, s.word) == 0) return s.bits;
  return 0;
}

int32_t accessory_bone(qsm_t* model, const char* name) {
  return model ? eng::qsm_bone_find_global(eng::qsm_get_info(model), name) : -1;
}

int32_t accessory_part(qsm_t* model, const char* name) {
  return model ? eng::qsm_part_find(eng::qsm_get_info(model), name) : -1;
}

// The result is zeroed first, so a missing model or bone leaves the origin in `out` along with the
// false answer. Callers that want to keep an old value must pass a local.
bool accessory_bone_point(qsm_t* model, int32_t bone, vec_t& out) {
  out = {0.0f, 0.0f, 0.0f};
  mat_sq_t m{};
  if (!model || bone < 0 || !eng::qsm_bone_get_matrix(model, bone, &m)) return false;
  out = mult_zero_matrix(m);
  return true;
}

bool accessory_named_bone_point(qsm_t* model, const char* name, vec_t& out) {
  return accessory_bone_point(model, accessory_bone(model, name), out);
}

void* accessory_light_callback(void* entity, qsm_t*) {
  // The cast is right only for a pointer that was passed as entity_t*, as accessory_load_model
  // does; a pointer to another base of the object could differ. An entity outside a client process
  // gets no lights.
  auto* owner = static_cast<entity_t*>(entity);
  auto* process = owner ? dynamic_cast<client_proc_t*>(owner->process) : nullptr;
  return process ? process->get_lights() : nullptr;
}
