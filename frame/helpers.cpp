// Small helpers every subsystem uses.
#include "engine/ui.h"
#include "engine/vprocess.h"
#include "frame/frame.h"

// Searches a UI group tree for a component id and supplies the vector arithmetic, sort comparison
// and process pointers that other code shares. The search is depth-first and the first match wins;
// a match inside a nested group must also pass that group's public check, or the search moves on
// to the next sibling.
c_item_t* find_component(ui_group_t* group, int id, bool check_public) {
  if (!group) return nullptr;
  c_item_t* result = group->id == id ? group->item : nullptr;
  for (c_item_t* child = group->item ? group->item->first_child : nullptr; child && !result;
       child = child->next_sibling) {
    auto* view = static_cast<ui_view_t*>(citem_acquire(child));
    if (!view) continue;
    if (view->view_flags & ui_view_group)
      result = find_component(static_cast<ui_group_t*>(view), id, true);
    else if (view->id == id)
      result = child;
    // Runs after a match too, so each successful acquire is paired; the returned item carries no
    // hold from this search.
    citem_release(child);
  }
  if (check_public && result && !group->public_component(result)) result = nullptr;
  return result;
}

vec_t vec3_add(const vec_t& a, const vec_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec_t vec3_sub(const vec_t& a, const vec_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec_t vec3_scale(const vec_t& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float vec3_dot(const vec_t& a, const vec_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec_t& vec3_set(vec_t& v, float x, float y, float z) {
  v = {x, y, z};
  return v;
}

vec_t& vec3_add_assign(vec_t& v, const vec_t& b) {
  v = vec3_add(v, b);
  return v;
}

vec_t& vec3_div_assign(vec_t& v, float s) {
  // One division serves three components; s must not be zero, since r would be infinite and a zero
  // component would become NaN.
  const float r = 1.0f / s;
  v = vec3_scale(v, r);
  return v;
}

vec_t& vec3_mul_assign(vec_t& v, float s) {
  v = vec3_scale(v, s);
  return v;
}

vec_t& vec3_set_cross(vec_t& v, const vec_t& a, const vec_t& b) {
  // The braces build the whole result before v changes, so v may be a or b.
  v = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return v;
}

vec4_t& vec4_assign(vec4_t& v, const vec4_t& w) {
  v = w;
  return v;
}

void* return_this(void* p) { return p; }

int compare_by_second_int(const void* a, const void* b) {
  const int32_t x = static_cast<const int32_t*>(a)[1];
  const int32_t y = static_cast<const int32_t*>(b)[1];
  // Comparing instead of subtracting avoids overflow for distant values; {9, 2} sorts before {1,
  // 5} because 2 < 5.
  return x < y ? -1 : (x > y ? 1 : 0);
}

void noop() {}

void operator_delete(void* p) { eng::mem_sys_free(p); }

namespace {
// Plain pointers: setting them takes no lock, and the guard's destructor clears its own entry.
vprocess_t* guard_process = nullptr;
vprocess_t* game_proc = nullptr;
}  // namespace

vprocess_t* module_guard() { return guard_process; }
void module_guard_set(vprocess_t* guard) { guard_process = guard; }
vprocess_t* game_process() { return game_proc; }
void game_process_set(vprocess_t* game) { game_proc = game; }
