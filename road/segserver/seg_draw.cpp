// Drawing of the segment server's instances: vegetation, signs with their boards, traffic lights
// with their lamp flares, street lamps with flares and ground decals at night, movers, the
// headquarters, the road-marking arrows and the free items in view.
#include <cmath>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "physics/physics.h"
#include "road/map_records.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"segment server"};

constexpr float flare_far = 25000.0f;   // cm: no flare beyond
constexpr float flare_fade = 15000.0f;  // cm: flares fade beyond
// This is 1 / (flare_far² - flare_fade²) = 1 / (6.25e8 - 2.25e8), so the fade factor starts at 1
// at flare_fade and reaches 0 at flare_far. Changing either distance means recomputing it, or
// flares jump in brightness.
constexpr float flare_fade_rate = 0.0000000025f;
constexpr float flare_size = 50.0f;
constexpr float flare_scale = 1.2f;
constexpr float prop_view_lift = 0.5f;   // near plane raise of boards and arrows
constexpr float flare_view_lift = 1.5f;  // near plane raise of flares
constexpr float lamp_decal_reach = 25000.0f;
const vec_t board_width{600.0f, 0.0f, 0.0f};
const vec_t board_height{0.0f, 480.0f, 0.0f};
constexpr uint32_t no_tint = 0xFFFFFFFFu;

// The current view with its near plane moved out by `lift`.
gfx_view_t lifted_view(float lift) {
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  // In a conventional perspective depth mapping, a farther near plane gives the same point a
  // smaller depth, so what is drawn under this view wins over the surface it lies on.
  view.znear += lift;
  return view;
}

// Local points are turned first and then moved, the same order as the world light position worked
// out in draw_lamps. The change stays on the current matrix, so callers push before it and pop
// after.
void move_to(const vec_t& position, const quat_t& rotation) {
  eng::gfx_translate(position.x, position.y, position.z);
  eng::gfx_qrotate(&rotation);
}

// A world point in the frame of an instance placed at `position` turned by `rotation`.
vec_t in_frame(const vec_t& world, const vec_t& position, const quat_t& rotation) {
  // The conjugate undoes the turn only when the rotation is a unit quaternion.
  return quat_rotate(rotation.conjugate(), world - position);
}

}  // namespace

// Position and camera must both be in the frame of the current matrix, which is why the lamp
// passes send the camera through in_frame first. A directional flare also needs that frame's
// origin at the instance, because its facing is measured from there.
void seg_server_t::draw_flare(const vec_t& position, const vec_t& camera, c_item_t* shader,
                              bool directional) {
  const vec_t d = position - camera;
  const float d2 = vec_len_sq(d);
  if (d2 > flare_far * flare_far) return;
  eng::gfx_push();
  eng::gfx_translate(position.x, position.y, position.z);
  // The angle depends on distance alone, so a flare turns as the camera moves nearer or farther
  // and rests when it stops: 10000 cm gives 200, and 15000 cm gives 450, wrapped to 90.
  const float spin = std::fmod(0.000002f * d2, 360.0f);
  float facing = -1.0f;
  if (directional) {
    const float len = std::sqrt(vec_len_sq(camera));
    // Negated cosine between the local +z axis and the direction to the camera: -1 straight in
    // front, 0 side on, positive behind, where no sprite is drawn. A camera at (300, 0, 400) gives
    // -0.8.
    facing = len > 0.0f ? -(camera.z / len) : 0.0f;
  }
  // At 20000 cm the factor is (6.25e8 - 4e8) * 2.5e-9 = 0.5625.
  if (d2 > flare_fade * flare_fade) facing *= (flare_far * flare_far - d2) * flare_fade_rate;
  const gfx_view_t view = lifted_view(flare_view_lift);
  eng::gfx_view_push(&view);
  if (facing < 0.0f) {
    // Brightness goes into the colour, not the top byte: multiplying by 0x10101 copies c into the
    // three low bytes. A facing of -0.5 gives c = 127 and the colour 0xFF7F7F7F.
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(-255.0f * facing)) & 0xFFu;
    flare_sprite.colour = 0xFF000000u + c * 0x10101u;
    flare_sprite.angle = -spin;
    const vec_t origin{0.0f, 0.0f, 0.0f};
    eng::gfx_sprite(shader, &origin, flare_size, 1, &flare_sprite, flare_scale, flare_scale, 0,
                    -1.0f);
  }
  eng::gfx_view_pop();
  eng::gfx_pop();
}

// The camera is read once, in world space, and passes that need it in an instance's frame convert
// it themselves. Boards and arrows share one raised view.
void seg_server_t::draw_props(bool night) {
  if (!block_) return;
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  const gfx_view_t raised = lifted_view(prop_view_lift);
  draw_vegetation();
  draw_signs(raised);
  draw_traffic_lights(camera);
  draw_lamps(night, camera);
  draw_movers(night);
  draw_headquarters();
  draw_arrows(raised);
}

void seg_server_t::draw_vegetation() {
  for (int i = 0; i < veg_model_count; ++i) {
    qsm_t* model = veg_models[i];
    // A slot without a model skips its whole list, so its instances stay placed but undrawn.
    if (!model) continue;
    for (const seg_veg_instance_t* v = veg_lists[i].first; v; v = v->next) {
      if (!v->visible) continue;
      eng::gfx_push();
      eng::gfx_translate(v->position.x, v->position.y, v->position.z);
      eng::gfx_qrotate(&rotations[v->rotation]);
      eng::qsm_draw(model, 1, v->colour);
      eng::gfx_pop();
    }
  }
}

void seg_server_t::draw_signs(const gfx_view_t& raised) {
  for (const seg_sign_instance_t* s = sign_instances.first; s; s = s->next) {
    if (!s->visible || s->sign < 0 || s->sign >= sign_count) continue;
    const seg_sign_def_t& def = signs[s->sign];
    if (def.model < 0 || def.model >= sign_model_count) continue;
    const seg_sign_model_t& m = sign_models[def.model];
    eng::gfx_push();
    // Both flags must be set: an attached box alone does not make the sign follow it.
    const bool boxed = (s->flags & (sign_flag_attached | sign_flag_loose)) ==
                       (sign_flag_attached | sign_flag_loose);
    if (boxed && s->body && s->body->current) {
      // A knocked sign follows its loose box: the box sits on the first board.
      move_to(s->body->current->position, s->body->current->orientation);
      // Shifts the model so that the first box centre lands on the body's position. With a centre
      // of (0, 250, 0) and an upright body, the sign's origin is drawn 250 cm below the body.
      eng::gfx_translate(-s->box_centre[0].x, -s->box_centre[0].y, -s->box_centre[0].z);
    } else {
      // Without a box to follow (none attached, or the flag without a body) the sign stands.
      move_to(s->position, s->rotation);
    }
    if (m.model) {
      // Shaders must be filled from slot 0 without gaps, since the first null one ends the loop
      // and later parts are not drawn.
      for (int p = 0; p < 4 && def.shaders[p]; ++p)
        eng::qsm_draw_part(m.model, p, def.shaders[p], 1, no_tint);
      for (int b = 0; b < m.board_count && b < seg_sign_boards; ++b) {
        const int32_t arrow = s->arrows[b];
        // An arrow of -1 or a model without an arrow part on this board leaves the arrow out; the
        // road background below follows the same rule.
        if (arrow >= 0 && arrow < 3 && m.arrow_part[b] >= 0)
          eng::qsm_draw_part(m.model, m.arrow_part[b], misc_arrows[arrow], 1, no_tint);
        const int32_t kind = s->road_kinds[b];
        if (kind >= 0 && kind < 2 && m.road_part[b] >= 0)
          eng::qsm_draw_part(m.model, m.road_part[b], road_backgrounds[kind], 1, no_tint);
        if (c_item_t* window = s->boards[b]) {
          // Only the window uses the raised view; the pop restores the normal one before the next
          // board's model parts.
          eng::gfx_view_push(&raised);
          ui_wadvance3d(window);
          ui_wdraw3d(window, m.board_pos[b], board_width, board_height, false, no_tint);
          eng::gfx_view_pop();
        }
      }
    }
    eng::gfx_pop();
  }
}

void seg_server_t::draw_traffic_lights(const vec_t& camera) {
  for (const seg_light_instance_t* t = light_instances.first; t; t = t->next) {
    if (!t->visible || t->light < 0 || t->light >= traffic_light_count) continue;
    const seg_traffic_light_t& light = traffic_lights[t->light];
    eng::gfx_push();
    move_to(t->position, t->rotation);
    if (light.model) eng::qsm_draw(light.model, 1, no_tint);
    // Worked out once per light, since all its triples share this frame.
    const vec_t local = in_frame(camera, t->position, t->rotation);
    for (int i = 0; i < light.triple_count && i < 3; ++i) {
      // The state picks both the lamp position and the flare shader with no range check here, so
      // light_state must return an index valid for both tables.
      const int32_t state = light_state(*t, i);
      draw_flare(light.lamps[i][state], local, light_states[state], true);
    }
    eng::gfx_pop();
  }
}

void seg_server_t::draw_lamps(bool night, const vec_t& camera) {
  for (seg_lamp_instance_t* l = lamp_instances.first; l; l = l->next) {
    if (!l->visible || l->lamp < 0 || l->lamp >= city_lamp_count) continue;
    const seg_city_lamp_t& lamp = city_lamps[l->lamp];
    eng::gfx_push();
    move_to(l->position, l->rotation);
    if (lamp.model) eng::qsm_draw(lamp.model, 0, no_tint);
    vec_t light0 = l->position;
    if (night) {
      const vec_t local = in_frame(camera, l->position, l->rotation);
      for (int k = 0; k < lamp.light_count && k < 2; ++k)
        draw_flare(lamp.lights[k], local, lamp.flare, false);
      if (lamp.light_count > 0) light0 = l->position + quat_rotate(l->rotation, lamp.lights[0]);
      // The decal is built on demand within 250 m and kept on the instance, so later nights reuse
      // it. While the pointer stays null the test runs again on each night draw.
      if (!l->decal && lamp.light_count > 0 &&
          vec_len_sq(light0 - camera) < lamp_decal_reach * lamp_decal_reach)
        l->decal = build_lamp_decal(light0, l->rotation);
    }
    eng::gfx_pop();
    // Drawn after the pop because light0 and the camera are world points here, not points in the
    // lamp's frame.
    if (night && l->decal) draw_lamp_decal(*l->decal, lamp.decal, light0, camera);
  }
}

// Slot i of the look names the shader for model part i. List 0 holds the day shaders and list 1
// the night ones, as the callers choose; an unknown look draws nothing.
void seg_server_t::draw_look(qsm_t* model, int32_t look, int shaders_list) {
  if (!model || look < 0 || look >= free_item_look_count) return;
  const seg_free_item_look_t& l = free_item_looks[look];
  c_item_t* const* shaders = free_item_shaders[shaders_list];
  for (int i = 0; i < l.shader_count && i < 4; ++i) {
    const int32_t shader = l.shaders[i];
    // A bad index or an absent list still draws the part, with a null shader.
    c_item_t* item =
        shaders && shader >= 0 && shader < free_item_shader_count ? shaders[shader] : nullptr;
    eng::qsm_draw_part(model, i, item, 1, no_tint);
  }
}

void seg_server_t::draw_movers(bool night) {
  for (const seg_mover_instance_t* m = mover_instances.first; m; m = m->next) {
    const seg_free_item_model_t* model = item_model(m->model);
    if (!model) continue;
    eng::gfx_push();
    move_to(m->position, m->rotation);
    draw_look(model->model, m->look, night ? 1 : 0);
    eng::gfx_pop();
  }
}

void seg_server_t::draw_headquarters() {
  if (!headquarters.visible) return;
  // The model index is not checked here, so it must be valid whenever visible is set.
  qsm_t* model = hq_models[headquarters.model];
  if (!model) return;
  eng::gfx_push();
  move_to(headquarters.position, headquarters.rotation);
  // Only part 0 takes the headquarters colour; the others are drawn untinted.
  eng::qsm_draw_part(model, 0, nullptr, 0, headquarters.colour);
  for (int p = 1; p < headquarters.part_count; ++p)
    eng::qsm_draw_part(model, p, nullptr, 1, no_tint);
  eng::gfx_pop();
}

void seg_server_t::draw_arrows(const gfx_view_t& raised) {
  eng::gfx_view_push(&raised);
  for (const seg_arrow_buffer_t& buffer : arrows)
    if (buffer.packet.vertex_count > 0) eng::gfx_cache_data(&buffer.packet);
  eng::gfx_view_pop();
}

void seg_server_t::draw_free_items_game(const map_free_item_t* items, int32_t count, bool night) {
  for (const vptrlist_t::node_t* n = visible_items.head; n; n = n->next) {
    // The node's data pointer carries an item index, not an address, and must not be dereferenced.
    // With a count of 5, a node holding 7 is skipped.
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (!items || index < 0 || index >= count || !items[index].visible) continue;
    const map_free_item_t& item = items[index];
    const seg_free_item_model_t* model = item_model(item.model);
    if (!model) continue;
    eng::gfx_push();
    eng::gfx_translate(item.position.x, item.position.y, item.position.z);
    eng::gfx_rotate(item.rotation.x, item.rotation.y, item.rotation.z);
    draw_look(model->model, item.look, night ? 1 : 0);
    eng::gfx_pop();
  }
}

// Unlike draw_free_items_game, this uses the day shaders throughout and checks the look against
// the model before drawing.
void seg_server_t::draw_free_items(const map_free_item_t* items, int32_t count) {
  for (const vptrlist_t::node_t* n = visible_items.head; n; n = n->next) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->data));
    if (!items || index < 0 || index >= count || !items[index].visible) continue;
    const map_free_item_t& item = items[index];
    const seg_free_item_model_t* model = item_model(item.model);
    if (!model || !model->model) continue;
    if (item.look >= 0 && item.look < free_item_look_count) {
      const seg_free_item_look_t& look = free_item_looks[item.look];
      const qsm_info_t* info = eng::qsm_get_info(model->model);
      const int parts = info ? eng::qsm_get_num_parts(info) : 0;
      // A look may cover fewer parts than the model has, but not more: 3 shaders on a 2-part model
      // skip the item. Without model info the part count is 0, so a look with any shader is
      // refused.
      if (look.shader_count > parts) {
        logger.error(
            "look shaders count and free item part count doesn't match!\n(model : %s, look : %s",
            model->name, look.name);
        continue;
      }
    }
    eng::gfx_push();
    eng::gfx_translate(item.position.x, item.position.y, item.position.z);
    eng::gfx_rotate(item.rotation.x, item.rotation.y, item.rotation.z);
    draw_look(model->model, item.look, 0);
    eng::gfx_pop();
  }
}
