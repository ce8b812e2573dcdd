// The segment server's run time: instances placed from the templates while a map is shown, the
// board stacks, the road-marking arrows, the lamp states of the traffic lights, the vegetation
// light, the visible free items, the cities and the headquarters. Drawing is in seg_draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "road/segserver/seg_server.h"
#include "road/spatial_index.h"

namespace {
// Keeps the placed objects of a shown map: adding takes an entry from a pooled list, fills it in
// and returns it, and removing gives it back together with what it holds, such as sign boards or a
// lamp's decal. set_instance_pools connects the lists to their pools and so belongs before the
// first placement. Arrows live in packed vertex buffers instead and are named by handles that
// change when another arrow is removed. Sounds and animation time belong to the models, so all
// instances of a model share them. Visible free items are tied both ways: the list node holds the
// item's index and the item holds its node.
constexpr eng::log_t logger{"segment server"};

constexpr int chunk_vegetation = 64;
constexpr int chunk_signs = 64;
constexpr int chunk_lights = 32;
constexpr int chunk_lamps = 32;
constexpr int chunk_movers = 16;
constexpr int chunk_nodes = 64;

constexpr int arrow_vertices = 6;
// A power of two far above any vertex index in use, so dividing a handle gives the type and the
// remainder gives the first vertex.
constexpr int32_t arrow_handle_unit = 16777216;  // handle = type x this + first vertex
// Texture coordinates of an arrow's six vertices (two triangles).
constexpr float arrow_uvs[arrow_vertices][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};

// Squared distance (35000 cm as a float squared) beyond which a free item that left the view
// stops its sound and leaves the visible list.
constexpr float sound_reach_sq = 1224999936.0f;

constexpr uint32_t company_colours[6] = {0xFFFF9966u, 0xFF3300FFu, 0xFF00CCFFu,
                                         0xFF009900u, 0xFFCC00CCu, 0xFF6699CCu};

const vec_t up_axis{0.0f, 1.0f, 0.0f};

// One colour component: 0-255 from a light value, rounded; values outside (and not-a-number)
// are kept within the range.
uint32_t colour_component(float value) {
  const float v = value * 255.0f;
  // Written as a negated comparison so that not-a-number lands here too, before it can reach
  // lround. A value of 0.5 becomes 127.5 and rounds to 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(std::lround(v));
}

}  // namespace

void seg_server_t::set_instance_pools() {
  // Entries have to leave the lists before the pools they live in get new parameters.
  clear_all_instances();
  pools.vegetation.set_pars(sizeof(seg_veg_instance_t), chunk_vegetation);
  pools.signs.set_pars(sizeof(seg_sign_instance_t), chunk_signs);
  pools.lights.set_pars(sizeof(seg_light_instance_t), chunk_lights);
  pools.lamps.set_pars(sizeof(seg_lamp_instance_t), chunk_lamps);
  pools.movers.set_pars(sizeof(seg_mover_instance_t), chunk_movers);
  pools.nodes.set_pars(sizeof(vptrlist_t::node_t), chunk_nodes);
  sign_instances.pool = &pools.signs;
  light_instances.pool = &pools.lights;
  lamp_instances.pool = &pools.lamps;
  mover_instances.pool = &pools.movers;
  visible_items.set_pool(&pools.nodes);
  std::memset(lamp_states, 0, sizeof lamp_states);
}

// ---- vegetation --------------------------------------------------------------------------------

uint32_t seg_server_t::vegetation_colour(const vec_t& normal) const {
  // A positive product brightens, so veg_light_dir points towards the light.
  const float d = vec_dot(normal, veg_light_dir);
  const float ambient[3] = {veg_light_ambient.x, veg_light_ambient.y, veg_light_ambient.z};
  const float diffuse[3] = {veg_light_diffuse.x, veg_light_diffuse.y, veg_light_diffuse.z};
  uint32_t c[3];
  // The maximum keeps surfaces turned away at the ambient level. With ambient 0.2 and diffuse 0.5,
  // d = 0.8 gives 0.6, stored as 153, while d = -0.8 gives 0.2, stored as 51.
  for (int k = 0; k < 3; ++k)
    c[k] = colour_component(std::max(ambient[k], ambient[k] + d * diffuse[k]));
  // The x component lands in the lowest byte and z in the third; alpha is always full.
  return 0xFF000000u | c[2] << 16 | c[1] << 8 | c[0];
}

seg_veg_instance_t* seg_server_t::add_vegetation(int32_t model, const vec_t& position,
                                                 const vec_t& normal, int32_t rotation) {
  if (!veg_lists || model < 0 || model >= veg_model_count) {
    logger.error("segment server: vegetation model %d of %d; nothing placed", model,
                 veg_model_count);
    return nullptr;
  }
  seg_veg_instance_t* v = veg_lists[model].add();
  if (!v) return nullptr;
  v->kind = seg_prop_vegetation;
  v->position = position;
  v->model = model;
  // The remainder keeps the sign of its left side in C++, so the count is added and the remainder
  // taken again: -1 becomes seg_rotation_count - 1.
  v->rotation = ((rotation % seg_rotation_count) + seg_rotation_count) % seg_rotation_count;
  // The normal is kept beside the colour because set_vegetation_light needs it to light the plant
  // again.
  v->normal = normal;
  v->colour = vegetation_colour(normal);
  return v;
}

void seg_server_t::remove_vegetation(seg_veg_instance_t* instance) {
  if (!instance) return;
  if (!veg_lists || instance->model < 0 || instance->model >= veg_model_count) {
    logger.error("segment server: vegetation instance of model %d is in no list", instance->model);
    return;
  }
  // The model number picks the list to unlink from, so it must not change after the plant was
  // placed.
  veg_lists[instance->model].remove(instance);
}

void seg_server_t::set_vegetation_light(const vec_t& direction, const vec_t& diffuse,
                                        const vec_t& ambient) {
  // The new light has to be stored before the loop, as vegetation_colour reads these members.
  // Without lists it is still kept and applies to plants added later.
  veg_light_dir = direction;
  veg_light_diffuse = diffuse;
  veg_light_ambient = ambient;
  if (!veg_lists) return;
  for (int i = 0; i < veg_model_count; ++i)
    for (seg_veg_instance_t* v = veg_lists[i].first; v; v = v->next)
      v->colour = vegetation_colour(v->normal);
}

// ---- signs and board stacks --------------------------------------------------------------------

c_item_t* seg_server_t::take_board(bool left) {
  int32_t& count = left ? left_board_count : right_board_count;
  // An empty stack is logged but not fatal: the sign is still placed, with a null board, and
  // give_board ignores null on the way back.
  if (count <= 0) {
    logger.error("%s board stack exhausted.", left ? "Left" : "Right");
    return nullptr;
  }
  c_item_t** stack = left ? left_boards : right_boards;
  c_item_t* window = stack[--count];
  // The slot is emptied because the window now belongs to the caller until give_board returns it.
  stack[count] = nullptr;
  return window;
}

void seg_server_t::give_board(bool left, c_item_t* window) {
  if (!window) return;
  int32_t& count = left ? left_board_count : right_board_count;
  const int32_t capacity = left ? seg_left_boards : seg_right_boards;
  if (count >= capacity) {
    // Only windows taken from the stack come back, so this is a window of nobody's: let it go.
    logger.error("segment server: a board window came back to a full %s stack; removed",
                 left ? "left" : "right");
    eng::ci_dec_refs(window);
    ui_wremove(window);
    return;
  }
  (left ? left_boards : right_boards)[count++] = window;
}

seg_sign_instance_t* seg_server_t::add_sign_instance(int32_t sign) {
  if (sign < 0 || sign >= sign_count || !signs) {
    logger.error("segment server: sign %d of %d; no sign placed", sign, sign_count);
    return nullptr;
  }
  const int32_t model = signs[sign].model;
  if (model < 0 || model >= sign_model_count || !sign_models) {
    logger.error("segment server: sign %s names sign model %d of %d; no sign placed",
                 signs[sign].name, model, sign_model_count);
    return nullptr;
  }
  const seg_sign_model_t& m = sign_models[model];
  // The entry is taken before any board, so a failure here leaves both stacks untouched.
  seg_sign_instance_t* s = sign_instances.add();
  if (!s) return nullptr;
  s->sign = sign;
  s->flags = m.loose_box ? sign_flag_loose : 0;
  for (int b = 0; b < 2; ++b) {
    s->box_size[b] = m.box_size[b];
    s->box_centre[b] = m.box_centre[b];
  }
  // The model's count is clamped to the size of the instance's boards array before it drives the
  // loop below.
  const int boards = std::clamp(m.board_count, 0, seg_sign_boards);
  // The first board comes from the left stack and any further one from the right. The removing
  // code uses the same b == 0 test, so each window returns to the stack it came from.
  for (int b = 0; b < boards; ++b) s->boards[b] = take_board(b == 0);
  return s;
}

void seg_server_t::remove_sign_instance(seg_sign_instance_t* instance) {
  if (!instance) return;
  // Boards go back first, since the instance must not be read once the list has released it.
  for (int b = 0; b < seg_sign_boards; ++b) {
    give_board(b == 0, instance->boards[b]);
    instance->boards[b] = nullptr;
  }
  sign_instances.remove(instance);
}

// ---- arrows ------------------------------------------------------------------------------------

int32_t seg_server_t::arrow_count(int32_t type) const {
  if (type < 0 || type >= seg_arrow_buffers) return 0;
  return arrows[type].packet.vertex_count / arrow_vertices;
}

// Appends six vertices and returns a handle, or -1 when refused. The handle names a place in the
// buffer rather than the arrow itself, so it can change when another arrow of the same type is
// removed.
int32_t seg_server_t::add_arrow(const vec_t* vertices, int32_t type, int32_t value) {
  if (!vertices || type < 0 || type >= seg_arrow_buffers || !arrows[type].vertices) {
    logger.error("segment server: arrow of type %d refused", type);
    return -1;
  }
  seg_arrow_buffer_t& buffer = arrows[type];
  const int32_t first = buffer.packet.vertex_count;
  if (first + arrow_vertices > seg_arrow_vertices) {
    logger.error("segment server: arrow buffer %d holds %d arrows; no more are painted", type,
                 seg_arrow_vertices / arrow_vertices);
    return -1;
  }
  for (int i = 0; i < arrow_vertices; ++i) {
    buffer.vertices[first + i] = vertices[i];
    buffer.uvs[2 * (first + i)] = arrow_uvs[i][0];
    buffer.uvs[2 * (first + i) + 1] = arrow_uvs[i][1];
  }
  // One value per arrow, indexed by first / 6. remove_arrow returns it to tell the caller which
  // arrow has moved.
  buffer.values[first / arrow_vertices] = value;
  buffer.packet.vertex_count = first + arrow_vertices;
  // Type 2 with first vertex 12 gives 2 x 16777216 + 12 = 33554444.
  return type * arrow_handle_unit + first;
}

// Fills the gap with the last arrow, so the buffer stays packed. The result is the value of the
// arrow that moved, which now answers to the removed handle; the caller must update its stored
// handle. -1 means that nothing moved, either because the last arrow was removed or because the
// handle was refused.
int32_t seg_server_t::remove_arrow(int32_t handle) {
  const int32_t type = handle >= 0 ? handle / arrow_handle_unit : -1;
  const int32_t first = handle >= 0 ? handle % arrow_handle_unit : -1;
  // The type is tested first because the final condition indexes arrows with it. The remainder
  // test rejects handles that point into the middle of an arrow.
  if (type < 0 || type >= seg_arrow_buffers || first % arrow_vertices != 0 ||
      first + arrow_vertices > arrows[type].packet.vertex_count) {
    logger.error("segment server: arrow handle %d names no arrow", handle);
    return -1;
  }
  seg_arrow_buffer_t& buffer = arrows[type];
  const int32_t last = buffer.packet.vertex_count - arrow_vertices;
  buffer.packet.vertex_count = last;
  if (first == last) return -1;
  // With four arrows, removing first = 6 copies vertices 18-23 to 6-11 and values[3] to values[1],
  // leaving a count of 18.
  for (int i = 0; i < arrow_vertices; ++i) {
    buffer.vertices[first + i] = buffer.vertices[last + i];
    buffer.uvs[2 * (first + i)] = buffer.uvs[2 * (last + i)];
    buffer.uvs[2 * (first + i) + 1] = buffer.uvs[2 * (last + i) + 1];
  }
  const int32_t moved = buffer.values[last / arrow_vertices];
  buffer.values[first / arrow_vertices] = moved;
  return moved;
}

// ---- lamps, movers, traffic lights -------------------------------------------------------------

seg_lamp_instance_t* seg_server_t::add_lamp(const vec_t& position, const quat_t& rotation,
                                            int32_t lamp) {
  if (lamp < 0 || lamp >= city_lamp_count) {
    logger.error("segment server: city lamp %d of %d; nothing placed", lamp, city_lamp_count);
    return nullptr;
  }
  seg_lamp_instance_t* l = lamp_instances.add();
  if (!l) return nullptr;
  l->kind = seg_prop_lamp;
  l->position = position;
  l->rotation = rotation;
  l->lamp = lamp;
  return l;
}

void seg_server_t::remove_lamp(seg_lamp_instance_t* instance) {
  if (!instance) return;
  // The decal is the lamp's alone: it goes with it rather than staying until unload.
  if (instance->decal) lamp_decals.drop(instance->decal);
  lamp_instances.remove(instance);
}

seg_mover_instance_t* seg_server_t::add_mover(int32_t model, int32_t look) {
  if (model < 0 || model >= free_item_model_count) {
    logger.error("segment server: mover of free-item model %d of %d; nothing placed", model,
                 free_item_model_count);
    return nullptr;
  }
  // Unlike a bad model, a bad look does not stop the placement: the mover exists and can be moved,
  // which is why this is only logged.
  if (look < 0 || look >= free_item_look_count)
    logger.error("segment server: mover of model %s has look %d of %d; it is not drawn",
                 free_item_models[model].name, look, free_item_look_count);
  seg_mover_instance_t* m = mover_instances.add();
  if (!m) return nullptr;
  m->model = model;
  m->look = look;
  // The sound belongs to the model, not to the mover, so movers of one model share it and
  // place_mover leaves it at the position given last.
  if (snd_t* sound = free_item_models[model].sound) eng::snd_play(sound);
  return m;
}

void seg_server_t::remove_mover(seg_mover_instance_t* instance) {
  if (instance) mover_instances.remove(instance);
}

void seg_server_t::place_mover(seg_mover_instance_t* instance, const vec_t& position) {
  if (!instance) return;
  instance->position = position;
  if (instance->model >= 0 && instance->model < free_item_model_count)
    if (snd_t* sound = free_item_models[instance->model].sound) eng::snd_position(sound, &position);
}

seg_light_instance_t* seg_server_t::add_traffic_light(const vec_t& position, const quat_t& rotation,
                                                      bool pair, int32_t light, bool second) {
  if (light < 0 || light >= traffic_light_count) {
    logger.error("segment server: traffic light %d of %d; nothing placed", light,
                 traffic_light_count);
    return nullptr;
  }
  seg_light_instance_t* t = light_instances.add();
  if (!t) return nullptr;
  t->kind = seg_prop_traffic_light;
  t->position = position;
  t->rotation = rotation;
  t->light = light;
  // The two flags pick the row and column that light_state reads from lamp_states.
  t->flags =
      static_cast<uint8_t>((pair ? seg_light_flag_pair : 0) | (second ? seg_light_flag_second : 0));
  return t;
}

void seg_server_t::remove_traffic_light(seg_light_instance_t* instance) {
  if (instance) light_instances.remove(instance);
}

// Expects a single bit. Bits 1 to 8 set row 1, the lights with the pair flag, and 16 to 128 set
// row 0. Everything else is zero, so a mask of 0 or of combined bits such as 3 leaves all states
// at zero. The result is 1 for masks below 9, including 0, and 0 otherwise.
int seg_server_t::set_light_phase(uint32_t mask) {
  std::memset(lamp_states, 0, sizeof lamp_states);
  const int pair = mask >= 16 ? 0 : 1;
  switch (mask) {
    case 1:
    case 16:
      lamp_states[pair][1] = 1;
      break;
    case 2:
    case 32:
      lamp_states[pair][1] = 2;
      break;
    case 4:
    case 64:
      // In each group of four bits the lower two set column 1 and the upper two column 0, to state
      // 1 or 2. Mask 64 therefore gives lamp_states[0][0] = 1.
      lamp_states[pair][0] = 1;
      break;
    case 8:
    case 128:
      lamp_states[pair][0] = 2;
      break;
    default:
      break;
  }
  return mask < 9 ? 1 : 0;
}

int32_t seg_server_t::light_state(const seg_light_instance_t& light, int32_t triple) const {
  const int pair = light.flags & seg_light_flag_pair ? 1 : 0;
  // Either the light's own flag or a positive triple selects column 1.
  const bool second = (light.flags & seg_light_flag_second) || triple > 0;
  return lamp_states[pair][second ? 1 : 0];
}

void seg_server_t::advance_models(float dt) {
  // Time advances per model, so all copies animate in step. A second call in the same frame would
  // run them at double speed.
  for (int i = 0; i < free_item_model_count; ++i)
    if (free_item_models[i].animated && free_item_models[i].model)
      eng::qsm_add_time(free_item_models[i].model, dt);
}

// ---- free items --------------------------------------------------------------------------------

const seg_free_item_model_t* seg_server_t::item_model(int32_t model) const {
  if (model < 0 || model >= free_item_model_count) return nullptr;
  return &free_item_models[model];
}

bool seg_server_t::free_item_listed(int32_t index) const {
  // The node's data pointer is the index itself in pointer form and must never be dereferenced;
  // item 0 is stored as a null pointer.
  for (const vptrlist_t::node_t* n = visible_items.head; n; n = n->next)
    if (static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data)) == index) return true;
  return false;
}

void seg_server_t::show_free_item(map_free_item_t* items, int32_t count, int32_t index) {
  if (!items || index < 0 || index >= count) {
    logger.error("segment server: free item %d of %d cannot be shown", index, count);
    return;
  }
  map_free_item_t& item = items[index];
  // A set instance means listed, which keeps an item from entering the list twice when it is shown
  // again.
  if (item.instance) return;  // listed already
  const seg_free_item_model_t* model = item_model(item.model);
  if (!model)
    logger.error("segment server: free item %d names model %d of %d; it is not drawn", index,
                 item.model, free_item_model_count);
  item.instance = visible_items.insert(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  if (model && model->sound) {
    eng::snd_position(model->sound, &item.position);
    // The sound is shared by the model, so one that is already running is moved but not restarted.
    if (!eng::snd_playing(model->sound)) eng::snd_play(model->sound);
  }
}

void seg_server_t::hide_free_item(map_free_item_t* items, int32_t count, int32_t index) {
  if (!items || index < 0 || index >= count) {
    logger.error("segment server: free item %d of %d cannot be hidden", index, count);
    return;
  }
  map_free_item_t& item = items[index];
  if (const seg_free_item_model_t* model = item_model(item.model))
    if (model->sound) eng::snd_stop(model->sound);
  item.visible = 0;
  // The stored node lets the item leave the list without a search. Clearing the field afterwards
  // is what allows show_free_item to list it again.
  if (item.instance) visible_items.remove_node(static_cast<vptrlist_t::node_t*>(item.instance));
  item.instance = nullptr;
}

// Removes listed items that left the view. A silent item goes at once, while one with a sound
// stays listed until the camera is more than 35000 away: at 30000 it is kept, at 40000 it is
// stopped and removed.
void seg_server_t::expire_free_items(map_free_item_t* items, int32_t count,
                                     const map_bounds_t& view, const vec_t& camera) {
  vptrlist_t::node_t* next = nullptr;
  for (vptrlist_t::node_t* n = visible_items.head; n; n = next) {
    // Read before the body runs, because removing the node ends its use for walking the list.
    next = n->next;
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    // An entry counts only if its record points back to this very node. With null items every
    // entry fails the test and the list empties.
    if (!items || index < 0 || index >= count || items[index].instance != n) {
      visible_items.remove_node(n);  // an entry of a record that is gone
      continue;
    }
    map_free_item_t& item = items[index];
    if (map_bounds_overlap(item.bounds, view)) continue;
    // Drawing ends as soon as the bounds leave the view, even if the entry stays listed for its
    // sound.
    item.visible = 0;
    const seg_free_item_model_t* model = item_model(item.model);
    snd_t* sound = model ? model->sound : nullptr;
    if (sound) {
      const vec_t d = item.position - camera;
      if (!(vec_len_sq(d) > sound_reach_sq)) continue;  // still heard: stays listed, not drawn
      if (eng::snd_playing(sound)) eng::snd_stop(sound);
    }
    visible_items.remove_node(n);
    item.instance = nullptr;
  }
}

// ---- clearing ----------------------------------------------------------------------------------

void seg_server_t::clear_instances() {
  visible_items.clear();
  // The callback returns each sign's windows to the stacks before the entries go; otherwise every
  // clear would leave fewer boards for the next signs.
  sign_instances.clear([this](seg_sign_instance_t& s) {
    for (int b = 0; b < seg_sign_boards; ++b) {
      give_board(b == 0, s.boards[b]);
      s.boards[b] = nullptr;
    }
  });
  light_instances.clear();
  mover_instances.clear();
}

void seg_server_t::clear_all_instances() {
  // Adds what clear_instances leaves in place: vegetation, lamps with their decals, and the
  // headquarters.
  clear_instances();
  if (veg_lists)
    for (int i = 0; i < veg_model_count; ++i) veg_lists[i].clear();
  lamp_instances.clear([this](seg_lamp_instance_t& l) {
    if (l.decal) lamp_decals.drop(l.decal);
  });
  headquarters.visible = 0;
}

// ---- cities and headquarters -------------------------------------------------------------------

int32_t seg_server_t::find_city(const vec_t& p) const {
  for (int32_t i = 0; i < city_count && cities; ++i) {
    const seg_city_rect_t& c = cities[i];
    // Edges count as inside and height is ignored. Where rectangles overlap, the city with the
    // lower index wins.
    if (c.min_x <= p.x && p.x <= c.max_x && c.min_z <= p.z && p.z <= c.max_z) return i;
  }
  return -1;
}

void seg_server_t::place_headquarters(const vec_t& position, int32_t rotation, int32_t model,
                                      int32_t colour) {
  headquarters.position = position;
  // Only the lowest two bits count, giving quarter turns: 5 becomes 1 and 90 degrees, -1 becomes 3
  // and 270 degrees.
  quat_set_axis_angle(headquarters.rotation, up_axis, 90.0f * static_cast<float>(rotation & 3));
  // Model and colour both index fixed tables below, so values out of range are pulled to the
  // nearest valid entry instead of being refused.
  headquarters.model = std::clamp(model, 0, 2);
  headquarters.colour = company_colours[std::clamp(colour, 0, 5)];
  headquarters.visible = 1;
  qsm_t* m = hq_models[headquarters.model];
  // A model that is not loaded gives a part count of 0, although the headquarters is still marked
  // visible.
  const qsm_info_t* info = m ? eng::qsm_get_info(m) : nullptr;
  headquarters.part_count = info ? eng::qsm_get_num_parts(info) : 0;
}
