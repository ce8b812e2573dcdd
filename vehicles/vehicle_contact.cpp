// vehicle_e: the per-frame reset and the contact callback that turns the contacts of the
// vehicle's own moves into impulses.
//
// The two sides of a hit record are placed as convex polyhedra: the mover's touching part at the
// body's position with the mover geometry's orientation, the other side at its top geometry's
// position with its orientation; a hit geometry without a polyhedron (meshes, roads) is stood in
// for by the shared triangle holding the hit primitive, whose vertices already are in the
// geometry's query frame (a pure translation). Who was hit decides (owner codes,
// physics/cd_geo.h): the police car beside the road tickets the player's truck and is then a
// normal contact; another vehicle only slows the mover; a sign body is knocked away; everything
// else exchanges impulses over up to three contacts.
#include <cmath>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "physics/physics.h"
#include "vehicles/contact_shape.h"
#include "vehicles/vehicle_bases.h"

namespace {

constexpr uint8_t offence_traffic_hit = 120;
// Closest points nearer than this (cm) are one point: they give no direction to knock a sign in.
constexpr float knock_touch = 1e-3f;
const vclip_contact_t no_contact{};

// An impulse onto another body is at least impulse_floor long (a zero impulse stays zero).
vec_t floored(const vec_t& impulse) {
  const float length = std::sqrt(vec_len_sq(impulse));
  if (length > 0.0f && length < vehicle_e::impulse_floor)
    return impulse * (vehicle_e::impulse_floor / length);
  return impulse;
}

void wake(rigid_body_t& body) { body.state_flags &= ~rigid_body_t::state_resting; }

// The player's truck of the entity's session gets a ticket.
void ticket_player(const entity_t& vehicle, uint8_t code) {
  game_bridge_t* bridge = bridge_of(&vehicle);
  c_item_t* avatar = bridge ? bridge->avatar : nullptr;
  if (!avatar) return;  // nobody to ticket; the contact goes on
  auto* player = static_cast<entity_t*>(citem_acquire(avatar));
  if (!player) return;
  if (auto* truck = neighbour_as<player_truck_services_t>(player)) truck->show_ticket(code, -1);
  citem_release(avatar);
}

}  // namespace

axial_t contact_frame(const vec_t& position, const quat_t& orientation) {
  axial_t a;
  a.identity();
  a.translate(position);
  a.qrotate(orientation);
  return a;
}

contact_shape_t contact_other_shape(const cd_hit_t& hit, cd_geo_t& top) {
  contact_shape_t shape;
  if (const cd_polyhedron_t* own = top.get_polyhedron()) {
    shape.polyhedron = own;
    shape.frame = contact_frame(top.position(), top.orientation());
    return shape;
  }
  cd_polyhedron_t* triangle = phys_actor_e::shared_triangle();
  vec_t* vertices = phys_actor_e::shared_triangle_vertices();
  if (!triangle || !hit.geo) return shape;
  cd_primitive_t pri{};
  pri.id = hit.hit_id;
  pri.flags = cd_pri_vertices;
  hit.geo->get_primitive(&pri, true);
  if (!(pri.flags & cd_pri_vertices) || pri.type != cd_pri_triangle || pri.vertex_count < 3)
    return shape;
  for (int i = 0; i < 3; ++i) vertices[i] = *pri.vertices[i];
  if (!triangle->compute_planes()) return shape;  // a degenerate primitive
  shape.polyhedron = triangle;
  shape.frame = contact_frame(top.position(), quat_t::identity());
  shape.triangle = true;
  return shape;
}

vec_t contact_body_point(const contact_shape_t& shape, const cd_geo_t& top, const vec_t& point) {
  return shape.triangle ? mult_normal_matrix(top.state.inverse_rotation, point) : point;
}

float contact_impulse_term(const rigid_body_t& body, const vec_t& r, const vec_t& n) {
  const vec_t turn =
      mult_normal_matrix(body.working_state().world_inverse_inertia, vec_cross(r, n));
  return body.inverse_mass + vec_dot(n, vec_cross(turn, r));
}

vehicle_e::vehicle_e() = default;

void vehicle_e::handler() {
  contact = false;
  penetrations = 0;
}

void vehicle_e::take_impact(const vclip_contact_t&, cd_geo_t*, uint32_t) {}

void vehicle_e::on_contact(const cd_hit_t* hit, int mover) {
  if (!mover || !hit) return;
  if (!hit->geo || !geometry || !body) {
    take_impact(no_contact, nullptr, 0);
    contact = true;
    return;
  }
  cd_geo_t* hit_geo = hit->geo;
  cd_geo_t& top = hit_geo->parent ? *hit_geo->parent : *hit_geo;
  rigid_body_t* other_body = top.body;
  const bool owned = hit_geo->owner != nullptr;
  const int32_t code = hit_geo->owner_code();

  if (owned && code == owner_code_vehicle) {
    // Touching another vehicle only slows the mover down.
    body->next.linear_velocity *= vehicle_brake;
    take_impact(no_contact, nullptr, 0);
    return;
  }
  if (owned && code == owner_code_police) ticket_player(*this, offence_traffic_hit);

  cd_geo_t* part = hit->mover ? hit->mover : geometry;
  contact_shape_t own;
  own.polyhedron = part->get_polyhedron();
  own.frame = contact_frame(body->working_state().position, geometry->orientation());
  const contact_shape_t other = contact_other_shape(*hit, top);
  const bool shapes = own.polyhedron && other.polyhedron;

  if (owned && code == owner_code_sign) {
    if (shapes) knock_sign(*hit, top, own, other);
    take_impact(no_contact, nullptr, 0);
    return;
  }

  vclip_contact_t contacts[contact_max + 1] = {};
  const int found = shapes ? vclip_contacts(*own.polyhedron, own.frame, *other.polyhedron,
                                            other.frame, contact_distance, contacts, contact_max)
                           : 0;
  penetrations = 0;
  if (found <= 0) {
    take_impact(no_contact, nullptr, 0);
    contact = true;
    return;
  }
  for (int i = found - 1; i >= 0; --i) {
    const vclip_contact_t& c = contacts[i];
    take_impact(c, hit_geo, hit->hit_id);
    if (c.from_vertex) ++penetrations;
    const vec_t r1 = geometry->point_to_world(c.point_a) - hit->point;
    const vec_t r2 = mult_point_matrix(other.frame.m, c.point_b) - top.position();
    const vec_t local_b = contact_body_point(other, top, c.point_b);
    vec_t va, vb{0.0f, 0.0f, 0.0f};
    body->get_point_velocity(c.point_a, va);
    if (other_body) other_body->get_point_velocity(local_b, vb);
    const vec_t& n = c.normal;
    // Sides that already move apart at the contact take nothing: an impulse would pull them
    // together (n points from the other side to the mover).
    const float closing = vec_dot(n, va - vb);
    if (!(closing < 0.0f)) continue;
    const float denominator = contact_impulse_term(*body, r1, n) +
                              (other_body ? contact_impulse_term(*other_body, r2, n) : 0.0f);
    // Two immovable sides exchange nothing.
    if (!(denominator > 0.0f) || !std::isfinite(denominator)) continue;
    const vec_t impulse = n * (-closing / denominator);
    body->apply_impulse_at_point(impulse * mover_share, nullptr, c.point_a, geometry);
    if (!other_body || !owned || code == 0 || code == owner_code_sign_fixed) continue;
    wake(*other_body);
    other_body->apply_impulse_at_point(floored(impulse) * -other_share, nullptr, local_b, &top);
  }
  contact = true;
}

void vehicle_e::knock_sign(const cd_hit_t& hit, cd_geo_t& top, const contact_shape_t& own,
                           const contact_shape_t& other) {
  rigid_body_t* sign = top.body;
  if (!sign) return;
  const mat_sq_t own_to_other = mult_matrix_matrix_lo(own.frame.m, other.frame.inv);
  const mat_sq_t other_to_own = mult_matrix_matrix_lo(other.frame.m, own.frame.inv);
  const cd_poly_feature_t* own_feature = nullptr;
  const cd_poly_feature_t* other_feature = nullptr;
  vec_t p1{0.0f, 0.0f, 0.0f}, p2{0.0f, 0.0f, 0.0f};
  vclip_status_t status{};
  vclip_distance(*own.polyhedron, own_to_other, *other.polyhedron, other_to_own, own_feature,
                 other_feature, p1, p2, &status);
  // Only a finished walk gives closest points.
  if (status != vclip_status_t::apart && status != vclip_status_t::contact) return;
  // Both closest points in the world before they give the knock's direction.
  const vec_t w1 = mult_point_matrix(own.frame.m, p1);
  const vec_t w2 = mult_point_matrix(other.frame.m, p2);
  const vec_t apart = w2 - w1;
  const float length = std::sqrt(vec_len_sq(apart));
  if (!(length > knock_touch)) return;  // touching: no direction, no knock
  const vec_t n = apart * (1.0f / length);
  const vec_t r1 = w1 - hit.point;
  const vec_t r2 = w2 - top.position();
  vec_t va;
  body->get_point_velocity(p1, va);
  const float denominator = contact_impulse_term(*body, r1, n) + contact_impulse_term(*sign, r2, n);
  if (!(denominator > 0.0f) || !std::isfinite(denominator)) return;
  vec_t impulse = floored(n * (-vec_dot(n, va) * bounce_factor / denominator));
  impulse.y -= frame_time() * knock_lift;
  if (hit.geo->owner) hit.geo->owner->hit_time = static_cast<float>(process_clock());
  wake(*sign);
  sign->apply_impulse_at_point(impulse * -knock_share, nullptr, contact_body_point(other, top, p2),
                               &top);
}
