// The area map component.
#include "screens/map/area_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "economy/economy_core.h"
#include "economy/records.h"
#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/math.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "screens/comps/draw_record.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"ui.comp.area_map"};

const char* const road_shader_path = "/shaders/ui/map/road.shd";
const char* const road_city_shader_path = "/shaders/ui/map/road_city.shd";
const char* const arrow_shader_path = "/shaders/ui/map/arrow_gps.shd";
const char* const city_pin_path = "/shaders/ui/map/city_pin.shd";
// Indexed by the marker's kind, so the order must match the area_marker values up to
// area_marker_dealer. rebuild_layers checks the range before it reads an entry.
const char* const marker_icons[7] = {
    "/shaders/ui/map/road_sign_i.shd",  "/shaders/ui/map/road_sign.shd",
    "/shaders/ui/map/gas_ico.shd",      "/shaders/ui/map/service_ico.shd",
    "/shaders/ui/map/unload_point.shd", "/shaders/ui/map/hazard_ico.shd",
    "/shaders/ui/map/dealer_ico.shd"};

// A city name that would pass the view's right edge less 3 ends there (on a 1024-wide view: at
// 1021 when it starts beyond 900).
constexpr float label_right_margin = 3.0f;
constexpr float label_far_right_margin = 124.0f;
constexpr float icon_half = 12.0f;
constexpr float trader_half_w = 20.0f;
constexpr float trader_half_h = 16.0f;
constexpr size_t road_name_chars = 12;

// Image paths of the icon items must outlive every buffer holding them: trader icons named by
// the economy's records are kept here for the module's life.
const char* interned(const char* path) {
  // A std::set never moves its elements, so the returned pointers survive later insertions, and a
  // path seen before gives the same pointer again.
  static std::set<std::string> paths;
  return paths.insert(path).first->c_str();
}

// The session's road map, segment server and economy, held for one call.
class session_source_t final : public area_map_source_t {
 public:
  // A null bridge leaves every pointer null, and a failed cast does the same for its object, so
  // each accessor tests what it needs and answers with null, 0 or false.
  explicit session_source_t(game_bridge_t* b)
      : ctrl_item_(b ? b->base_ctrl : nullptr), economy_item_(b ? b->economy : nullptr) {
    if (ctrl_item_)
      ctrl_ = dynamic_cast<base_ctrl_e*>(static_cast<entity_t*>(citem_acquire(ctrl_item_)));
    if (economy_item_)
      economy_ = dynamic_cast<economy_t*>(static_cast<entity_t*>(citem_acquire(economy_item_)));
    game_ = dynamic_cast<game_ctrl_e*>(ctrl_);
    // Kept only when loaded, so the city and road name lookups treat an unloaded server like a
    // missing one.
    server_ = ctrl_ && ctrl_->server && ctrl_->server->loaded() ? ctrl_->server : nullptr;
  }
  // Releases by item and not by cast pointer, so each acquire is matched even when the cast gave
  // null.
  ~session_source_t() {
    if (ctrl_item_) citem_release(ctrl_item_);
    if (economy_item_) citem_release(economy_item_);
  }
  // A copy would release the same items a second time.
  session_source_t(const session_source_t&) = delete;
  session_source_t& operator=(const session_source_t&) = delete;

  const road_map_t* road_map() override { return ctrl_ ? &ctrl_->map : nullptr; }
  const aabb_node_t* index_root() override { return ctrl_ ? ctrl_->index.root() : nullptr; }
  // Only a game controller supplies the hazard flag; with a plain base controller hazard stays
  // false and the definition comes from get_edge_def.
  const seg_prefab_def_t* edge_def(const map_edge_t& edge, bool& hazard) override {
    hazard = false;
    if (game_) {
      uint8_t flag = 0;
      const seg_prefab_def_t* def = game_->map_items().edge_def(edge, &flag);
      hazard = flag != 0;
      return def;
    }
    return ctrl_ ? ctrl_->get_edge_def(edge, 0) : nullptr;
  }
  // Answers 0 when the table is null, which also keeps city() from indexing it.
  int32_t city_count() override { return server_ && server_->cities ? server_->city_count : 0; }
  const seg_city_rect_t* city(int32_t i) override {
    return i >= 0 && i < city_count() ? &server_->cities[i] : nullptr;
  }
  const char* road_name(int32_t i) override {
    if (!server_ || !server_->road_props || i < 0 || i >= server_->road_prop_count) return nullptr;
    // The table's entries hold at most road_name_chars characters; a full entry has no end.
    const char* name = server_->road_props[i].name;
    const size_t n = strnlen(name, std::min(sizeof server_->road_props[i].name, road_name_chars));
    // Eight slots are reused by the low three bits of the index, so a returned name holds until
    // another index with the same bits is asked for: 3 and 11 share slot 3.
    names_[i & 7].assign(name, n);
    return names_[i & 7].c_str();
  }
  bool dealer_visited(int32_t d) override {
    return economy_ && economy_->dealers.valid(d) && (economy_->dealers[d].flags & dealer_known);
  }
  int32_t trader_count() override { return economy_ ? economy_->traders.count : 0; }
  const char* city_name(int32_t i) override {
    if (!economy_ || !economy_->cities.valid(i)) return nullptr;
    const auto& name = economy_->cities[i].name;
    // One string serves all cities, so the returned pointer is good only until the next call.
    // rebuild_layers copies the name before using it.
    city_name_.assign(name, strnlen(name, sizeof name));
    return city_name_.c_str();
  }
  const char* trader_icon(int32_t i) override {
    if (!economy_ || !economy_->traders.valid(i)) return nullptr;
    const auto& path = economy_->traders[i].ico_shd;
    // strnlen bounds the read, so a path that fills its array without a terminator is still copied
    // correctly.
    return interned(std::string(path, strnlen(path, sizeof path)).c_str());
  }
  bool job_target(vec_t& target) override {
    // A current_job of -1 means no job, and target is then left unwritten.
    if (!economy_ || economy_->current_job == -1) return false;
    target = economy_->target_pos;
    return true;
  }

 private:
  c_item_t* ctrl_item_;
  c_item_t* economy_item_;
  base_ctrl_e* ctrl_ = nullptr;
  game_ctrl_e* game_ = nullptr;
  economy_t* economy_ = nullptr;
  const seg_server_t* server_ = nullptr;
  std::string names_[8];
  std::string city_name_;
};

// The player's truck of a session: its position and orientation; false without one.
bool truck_pose(game_bridge_t* b, vec_t& position, quat_t& orientation) {
  c_item_t* avatar = b ? b->avatar : nullptr;
  if (!avatar) return false;
  // Null when the avatar does not offer the truck services; the outputs then keep the caller's
  // values and the function returns false.
  auto* truck =
      neighbour_as<player_truck_services_t>(static_cast<entity_t*>(citem_acquire(avatar)));
  if (truck) {
    truck->get_position(position);
    truck->get_orientation(orientation);
  }
  // Released only after the last read through truck; the return merely compares the pointer with
  // null.
  citem_release(avatar);
  return truck != nullptr;
}

}  // namespace

// Shrinks road and arrow sizes in step with the camera height, so they keep their size on screen
// as the overview zooms in. At half of area_map_wide_zoom the scale is 0.5; from that height
// upwards and in close-up it is 1.
float ui_area_map_t::overview_scale() const {
  return close_up ? 1.0f : std::min(1.0f, camera_height / area_map_wide_zoom);
}

// The extent starts inverted, so the first node sets all four sides. Without a map or nodes it
// stays inverted, the state in which area_map_overview must not fit it.
area_map_extent_t area_map_node_extent(area_map_source_t& source) {
  area_map_extent_t e{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
  if (const road_map_t* map = source.road_map())
    for (int32_t i = 0; i < map->nodes.count; ++i) {
      const vec_t& p = map->nodes[i].position;
      e.min_x = std::min(e.min_x, p.x), e.max_x = std::max(e.max_x, p.x);
      e.min_z = std::min(e.min_z, p.z), e.max_z = std::max(e.max_z, p.z);
    }
  return e;
}

// Joins whole rectangles, not their centres, so the outermost cities fit completely. It starts
// inverted as the node extent does.
area_map_extent_t area_map_city_extent(area_map_source_t& source) {
  area_map_extent_t e{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
  for (int32_t i = 0; i < source.city_count(); ++i)
    if (const seg_city_rect_t* c = source.city(i)) {
      e.min_x = std::min(e.min_x, c->min_x), e.max_x = std::max(e.max_x, c->max_x);
      e.min_z = std::min(e.min_z, c->min_z), e.max_z = std::max(e.max_z, c->max_z);
    }
  return e;
}

// Picks the camera centre and height that show the whole extent. Nodes are preferred; cities stand
// in when there are no nodes or when the nodes need more height than the far plane allows.
area_map_overview_t area_map_overview(const area_map_extent_t& nodes,
                                      const area_map_extent_t& cities, float aspect,
                                      float fallback) {
  constexpr float margin = 1.1f;
  // The limits keep the ground between the clipping planes: no closer than twice the near
  // distance, no further than nine tenths of the far one.
  constexpr float lowest = area_map_near * 2.0f;
  constexpr float highest = area_map_far * 0.9f;
  // The ground width the camera sees from height h is 2 h tan(fov / 2) (the host's field of view
  // is the horizontal one), its depth that over the aspect.
  const float across = 2.0f * std::tan(area_map_fov * 0.5f * 3.14159265f / 180.0f);
  // A zero, negative or NaN aspect is replaced by a square view.
  const float a = aspect > 0.0f ? aspect : 1.0f;
  auto fit = [&](const area_map_extent_t& e) {
    const float w = e.max_x - e.min_x, d = e.max_z - e.min_z;
    area_map_overview_t o;
    o.centre = {(e.min_x + e.max_x) * 0.5f, 0.0f, (e.min_z + e.max_z) * 0.5f};
    // The larger of the two heights wins, so both width and depth fit. With a 90 degree field of
    // view across would be 2: an extent 1000 wide and 400 deep at aspect 2 needs max(500, 400) *
    // 1.1 = 550.
    o.height = std::max(w / across, d * a / across) * margin;
    return o;
  };
  // With neither nodes nor cities the camera stays over the origin at the fallback height.
  area_map_overview_t o{{0.0f, 0.0f, 0.0f}, fallback};
  if (!nodes.empty()) {
    o = fit(nodes);
    // If there are no cities to fall back on, the node fit stays and the clamp below lowers it, so
    // the outer nodes may lie out of sight.
    if (o.height > highest && !cities.empty()) o = fit(cities);
  } else if (!cities.empty()) {
    o = fit(cities);
  }
  o.height = std::clamp(o.height, lowest, highest);
  return o;
}

// Builds a quad around the truck in the order front left, front right, rear left, rear right,
// which arrow_uvs_ and arrow_colours_ must follow. With no rotation, p at the origin and l = 10, f
// is (0, 0, -1), s is (1, 0, 0) and w is 8, so the corners are (-8, 0, -10), (8, 0, -10), (-8, 0,
// 10) and (8, 0, 10).
void area_map_arrow_corners(const vec_t& p, const quat_t& q, float l, vec_t out[4]) {
  const vec_t f = quat_rotate(q, {0.0f, 0.0f, -1.0f});
  // s = f x up with up (0, 1, 0).
  const vec_t s = {-f.z, 0.0f, f.x};
  const float w = 0.8f * l;
  out[0] = {p.x - w * s.x + l * f.x, p.y - w * s.y + l * f.y, p.z - w * s.z + l * f.z};
  out[1] = {p.x + w * s.x + l * f.x, p.y + w * s.y + l * f.y, p.z + w * s.z + l * f.z};
  out[2] = {p.x - l * f.x - w * s.x, p.y - l * f.y - w * s.y, p.z - l * f.z - w * s.z};
  out[3] = {p.x - l * f.x + w * s.x, p.y - l * f.y + w * s.y, p.z - l * f.z + w * s.z};
}

// Following puts the camera height above the truck's own y; the still view measures it from y = 0
// and ignores still.y. The clamps apply only to the followed overview, so near the map's edge the
// truck leaves the middle of the view instead of the view leaving the map.
vec_t area_map_camera_centre(const vec_t* truck, bool follow_avatar, bool close_up, float height,
                             const vec_t& still) {
  if (!truck || !follow_avatar) return {still.x, height, still.z};
  vec_t c = {truck->x, truck->y + height, truck->z};
  if (!close_up) {
    c.x = std::clamp(c.x, -area_map_clamp_x, area_map_clamp_x);
    c.z = std::clamp(c.z, area_map_min_z, area_map_max_z);
  }
  return c;
}

ui_area_map_t::ui_area_map_t() { layer_flags |= ui_layer_every_frame; }

// Releases the lists and buffers even if destroy() did not run at level 0; after it did, the
// buffer pointers are null and deleting them does nothing. The shaders are released only in
// destroy().
ui_area_map_t::~ui_area_map_t() {
  lists_.clear();
  delete icons_;
  delete texts_;
}

const level_list_t* ui_area_map_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_area_map_t::get_destroy_list() { return &ui_level_zero; }

int ui_area_map_t::init(int level) {
  const int result = entity_t::init(level);
  if (level != 0) return result;
  road_shader_ = comp_load_shader(road_shader_path);
  road_city_shader_ = comp_load_shader(road_city_shader_path);
  arrow_shader_ = comp_load_shader(arrow_shader_path);
  // A repeated level 0 init would otherwise lose the earlier buffers.
  delete icons_;
  delete texts_;
  icons_ = new (std::nothrow) zml_buffer_t(area_map_icon_bytes);
  texts_ = new (std::nothrow) zml_buffer_t(area_map_text_bytes);
  // Not fatal: rebuild_layers and the flushes test the pointers, so roads and arrow are still
  // drawn without labels and icons.
  if (!icons_ || !texts_) logger.error("no memory for the icon and text layers");
  // The projection scales by this size, which is read only here, so rect must have its final size
  // before level 0.
  map_width = rect.right - rect.left;
  map_height = rect.top - rect.bottom;
  return result;
}

void ui_area_map_t::destroy(int level) {
  if (level == 0) {
    comp_release_shader(road_shader_);
    comp_release_shader(road_city_shader_);
    comp_release_shader(arrow_shader_);
    delete icons_;
    delete texts_;
    // Nulled so that neither a later draw nor the destructor uses the deleted buffers.
    icons_ = texts_ = nullptr;
    lists_.clear();
  }
  entity_t::destroy(level);
}

void ui_area_map_t::mem_move(ptrdiff_t delta) { lists_.moved(delta); }

// Only stores values. The next draw moves the camera by them, but the road chunks and markers keep
// the mode and scale they were built with until the roads are built again.
void ui_area_map_t::set_state(uint8_t active, uint8_t city_mode, float zoom) {
  follow_avatar = active != 0;
  close_up = city_mode != 0;
  camera_height = zoom;
}

void ui_area_map_t::build_roads(const map_bounds_t& box) {
  // The source holds its session items only until this call returns; the built lists must not rely
  // on it afterwards.
  session_source_t source(current_bridge());
  build_roads_from(source, box);
}

void ui_area_map_t::show_whole_map() {
  session_source_t source(current_bridge());
  show_whole_map_from(source);
}

void ui_area_map_t::show_whole_map_from(area_map_source_t& source) {
  const float w = std::fabs(rect.right - rect.left), h = std::fabs(rect.top - rect.bottom);
  const area_map_overview_t o =
      area_map_overview(area_map_node_extent(source), area_map_city_extent(source),
                        h > 0.0f ? w / h : 1.0f, camera_height);
  // The mode and the height must be set before build_roads_from, which reads close_up and
  // overview_scale(). Turning follow_avatar off makes the camera use still_centre even when there
  // is a truck.
  close_up = false;
  follow_avatar = false;
  still_centre = o.centre;
  camera_height = o.height;
  // The ground the camera sees, with room around it: its half width is h tan(fov / 2).
  const float reach = o.height * std::tan(area_map_fov * 0.5f * 3.14159265f / 180.0f) * 1.5f;
  const vec_t lo = {o.centre.x - reach, -reach, o.centre.z - reach};
  const vec_t hi = {o.centre.x + reach, reach, o.centre.z + reach};
  build_roads_from(source, area_map_box(lo, hi));
}

void ui_area_map_t::build_roads_from(area_map_source_t& source, const map_bounds_t& box) {
  // The markers are about to change, so the next draw has to lay out the labels and icons again
  // even in the overview.
  labels_dirty = true;
  area_map_build_roads(source, box, close_up, lists_, overview_scale());
}

void ui_area_map_t::draw() { draw_from(current_bridge()); }

void ui_area_map_t::draw_from(game_bridge_t* bridge) {
  // Cleared before the visibility test, so a hidden map does not keep the state of its last
  // visible draw.
  arrow_drawn_ = false;
  if (!is_visible()) return;
  vec_t truck{};
  quat_t orientation{};
  // Copies the pose and releases the avatar before drawing starts, so truck points to a local
  // value.
  const bool has_truck = truck_pose(bridge, truck, orientation);
  session_source_t source(bridge);
  draw_with(source, has_truck ? &truck : nullptr, &orientation);
}

// Draws in layers: roads with the map's own camera, then icons and names in the surrounding flat
// view, then the arrow with the map's camera again, on top of everything.
void ui_area_map_t::draw_with(area_map_source_t& source, const vec_t* truck,
                              const quat_t* orientation) {
  arrow_drawn_ = false;
  ui_rect_t screen{};
  uiref2view(rect, screen);
  // Written as negated comparisons so that NaN edges are refused along with empty rectangles.
  // Nothing has been pushed yet, so there is nothing to undo.
  if (!(screen.right > screen.left) || !(screen.top > screen.bottom)) return;
  gfx_view_t v{};
  eng::gfx_view_get(&v);
  const float r[4] = {screen.left, screen.right, screen.top, screen.bottom};
  std::memcpy(v.window, r, sizeof r);
  std::memcpy(v.viewport, r, sizeof r);
  v.znear = area_map_near;
  v.zfar = area_map_far;
  v.fov = area_map_fov;
  v.mirror = 0;
  v.ortho = 0;
  v.aspect = 0.0f;
  // From here to the end each push has its pop; an early return in between would leave the
  // graphics stacks unbalanced for whatever is drawn next.
  eng::gfx_view_push(&v);
  eng::gfx_push_identity();
  eng::gfx_camera_push();
  eng::gfx_camera_reset();

  const bool has_truck = truck != nullptr;
  truck_present_ = has_truck;
  if (has_truck) {
    const quat_t q = orientation ? *orientation : quat_t{};
    // In the overview the arrow shrinks with the height like the roads; in close-up it has a fixed
    // size.
    const float overview = area_map_arrow_overview * overview_scale();
    area_map_arrow_corners(*truck, q, close_up ? area_map_arrow_close_up : overview,
                           arrow_positions_);
  }
  const vec_t c =
      area_map_camera_centre(truck, follow_avatar, close_up, camera_height, still_centre);
  last_centre_ = c;
  // Turning 90 degrees about x makes the camera look straight down, and the translation by the
  // negated centre then moves the world under it.
  quat_t down{};
  quat_set_axis_angle(down, {1.0f, 0.0f, 0.0f}, 90.0f);
  eng::gfx_camera_qrotate(&down);
  eng::gfx_camera_translate(-c.x, -c.y, -c.z);

  // In close-up the labels are laid out on every draw; in the overview only after the roads were
  // rebuilt. This has to come after the camera set-up, because the projection reads the current
  // camera and view matrices.
  if (close_up || labels_dirty) rebuild_layers(source);
  draw_chunks();

  // The layers hold positions already projected into screen units, so the map's view is taken off
  // and the camera reset while they are flushed. The pops after the flush bring back the map's
  // camera.
  eng::gfx_camera_push();
  eng::gfx_push_identity();
  eng::gfx_view_pop();
  eng::gfx_camera_reset();
  if (icons_) zml_buffer_flush(icons_, 0.0f, 0.0f);
  if (texts_) zml_buffer_flush(texts_, 0.0f, 0.0f);
  eng::gfx_camera_pop();
  eng::gfx_pop();

  // Puts the map's view back for the arrow, whose corners are world positions.
  eng::gfx_view_push(&v);
  if (has_truck) draw_arrow();
  eng::gfx_camera_pop();
  eng::gfx_pop();
  eng::gfx_view_pop();
}

void ui_area_map_t::draw_chunks() {
  // The shader follows the current mode, not the one the chunks were built in; without it no roads
  // are drawn.
  c_item_t* shader = close_up ? road_city_shader_ : road_shader_;
  if (!shader) return;
  for (vdatalist_t::node_t* n = lists_.chunks.head; n; n = n->next) {
    const auto* c = static_cast<const area_map_chunk_t*>(n->data());
    if (c->vertex_count < 4) continue;
    gfx_cache_t record{};
    record.format = comp_kind_indexed;
    record.vertex_count = c->vertex_count;
    record.index_count = c->index_count;
    record.shader = shader;
    record.positions = c->positions;
    record.colours = c->colours;
    record.texcoords = c->uvs;
    record.indices = c->indices;
    eng::gfx_cache_data(&record);
  }
}

void ui_area_map_t::draw_arrow() {
  // Set before the shader test, so it records that the arrow was due even when its shader is
  // missing.
  arrow_drawn_ = true;
  if (!arrow_shader_) return;
  gfx_cache_t record{};
  record.format = comp_kind_blended;
  record.vertex_count = 4;
  record.shader = arrow_shader_;
  record.positions = arrow_positions_;
  record.colours = arrow_colours_;
  record.texcoords = arrow_uvs_;
  eng::gfx_cache_data(&record);
}

// The projection of the current camera and view into the map's rectangle.
struct ui_area_map_t::projection_t {
  mat_sq_t camera;
  mat_sq_t view;
  ui_rect_t rect;
  float width, height;

  // Screen x, icon y and text depth of a world point; false when it lies outside the rectangle.
  bool project(const vec_t& p, float& x, float& y, float& depth) const {
    const vec_t c = mult_point_matrix(camera, p);
    float clip[4];
    for (int j = 0; j < 4; ++j)
      clip[j] = c.x * view.m[0][j] + c.y * view.m[1][j] + c.z * view.m[2][j] + view.m[3][j];
    // A point at or behind the camera has no valid projection; refusing it here also avoids a
    // division by zero.
    if (!(clip[3] > 0.0f)) return false;
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    // Maps -1..1 to the rectangle. x and y count from its left and bottom, depth from its top
    // downwards. With width 800, height 600, left 100 and bottom 50, nx = 0 and ny = 0.5 give x =
    // 500, y = 500 and depth = 150.
    x = (nx + 1.0f) * width * 0.5f + rect.left;
    y = (ny + 1.0f) * height * 0.5f + rect.bottom;
    depth = (1.0f - ny) * height * 0.5f;
    return x >= rect.left && x <= rect.right && y >= rect.bottom && y <= rect.top;
  }
};

// Takes the centre and half sizes and stores a corner and full sizes: (500, 500) with halves of 12
// becomes an item at (488, 488), 24 by 24.
bool ui_area_map_t::add_icon(zml_buffer_t* layer, const char* shader, float x, float y, float hw,
                             float hh) {
  if (!layer || icons_full_) return false;
  zml_item_t item{};
  item.id = -1;
  item.flags = zml_item_not_char;
  item.color = 0xFFFFFFFFu;
  item.x = x - hw;
  item.y = y - hh;
  item.width = 2.0f * hw;
  item.height = 2.0f * hh;
  item.src = shader;
  item.u1 = item.v1 = 1.0f;
  if (layer->insert(item)) return true;
  logger.warning("the icon layer is full (%d items)", layer->count());
  // Stops further inserts, and with them a warning for each remaining icon, until the next rebuild
  // clears the flag.
  icons_full_ = true;
  return false;
}

// Lays the markup out with the shared renderer, fetches the result into a temporary buffer and
// appends that to the text layer. A full layer is reported once per rebuild, as in add_icon.
bool ui_area_map_t::add_text(const char* markup) {
  if (!texts_ || texts_full_) return false;
  zml_render(markup);
  zml_buffer_t label;
  zml_buffer_get(&label, false);
  if (texts_->append_from(label)) return true;
  logger.warning("the text layer is full (%d items)", texts_->count());
  texts_full_ = true;
  return false;
}

void ui_area_map_t::rebuild_layers(area_map_source_t& source) {
  labels_dirty = false;
  icons_full_ = texts_full_ = false;
  if (!icons_ || !texts_) return;
  icons_->reset();
  texts_->reset();
  // The labels stay inside the view: a name whose point lies near its edge is cut there instead
  // of being drawn over what lies around the map.
  zml_set_bounds(rect, 1);
  // Positions are in reference units; markup shifts are screen pixels, which the layout scales
  // back to reference units.
  int screen_w = 0, screen_h = 0;
  eng::gfx_get_params(&screen_w, &screen_h, nullptr);
  int ref_w = 0, ref_h = 0;
  ui_get_reference_mode(&ref_w, &ref_h);
  // Screen pixels per reference unit: a 1920 wide screen over a 1024 wide reference gives 1.875.
  // An unknown size falls back to 1, which also avoids dividing by zero.
  const float px_x = screen_w > 0 && ref_w > 0 ? static_cast<float>(screen_w) / ref_w : 1.0f;
  const float px_y = screen_h > 0 && ref_h > 0 ? static_cast<float>(screen_h) / ref_h : 1.0f;
  projection_t pr{};
  if (const mat_sq_t* m = eng::gfx_camera_matrix()) pr.camera = *m;
  if (const mat_sq_t* m = eng::gfx_view_matrix()) pr.view = *m;
  pr.rect = rect;
  pr.width = map_width;
  pr.height = map_height;
  char label[512];
  float x = 0.0f, y = 0.0f, depth = 0.0f;

  // Cities: a name over the centre of each city rectangle in sight.
  for (int32_t i = 0, n = source.city_count(); i < n; ++i) {
    const seg_city_rect_t* city = source.city(i);
    const char* city_name = source.city_name(i);
    if (!city || !city_name) continue;
    const vec_t centre = {(city->min_x + city->max_x) * 0.5f, 0.0f,
                          (city->min_z + city->max_z) * 0.5f};
    if (!pr.project(centre, x, y, depth)) continue;
    char name[64] = {};
    // The source may reuse its string on the next call, so the name is copied; anything beyond 63
    // characters is cut.
    std::snprintf(name, sizeof name, "%s", city_name);
    // Close-up prints the name at a fixed offset of 2, 2, twice in different styles; the projected
    // point only decides whether the city is in sight.
    if (close_up) {
      std::snprintf(label, sizeof label,
                    "<offset hshift=%d vshift=%d><font @@__fnt_big@@>\\k%s</font><ret>"
                    "<font @@__fnt_big@@>\\y%s</font><ret>",
                    2, 2, name, name);
    } else {
      const float width = rect.right - rect.left;
      // Centres the name roughly by moving it left 3 units per character, but never closer than 3
      // units to the left edge: a point 400 units in with a 5 letter name starts at 385.
      float hshift = std::max(3.0f, x - rect.left - 3.0f * static_cast<float>(std::strlen(name)));
      // Only a name starting in the last 124 units is measured. On a 1024 wide view a start of 950
      // and a width of 80 give 950 + 96 - 1021 = 25 too many, so it starts at 925.
      if (hshift > width - label_far_right_margin) {
        zml_render(name);
        ui_rect_t extent{};
        const float w = zml_get_bounds(extent) ? extent.right - extent.left : 0.0f;
        const float excess = hshift + 1.2f * w - (width - label_right_margin);
        if (excess > 0.0f) hshift -= excess;
      }
      hshift *= px_x;
      const float vshift = (depth - 25.0f) * px_y;
      // The first copy is a black shadow 2 units to the right and below; the coloured name must
      // follow it to lie on top.
      std::snprintf(label, sizeof label,
                    "<offset hshift=%g vshift=%g><color value=ff000000><font @@__fnt_mid@@ "
                    "type=2>%s</font><ret><offset hshift=%g vshift=%g><color value=%x><font "
                    "@@__fnt_mid@@>%s</font><ret>",
                    static_cast<double>(hshift + 2.0f * px_x),
                    static_cast<double>(vshift + 2.0f * px_y), name, static_cast<double>(hshift),
                    static_cast<double>(vshift), name_color, name);
      add_icon(icons_, city_pin_path, x, y, icon_half, icon_half);
    }
    if (layer_mask & area_layer_cities) add_text(label);
  }

  // Markers, in list order.
  for (vdatalist_t::node_t* n = lists_.markers.head; n; n = n->next) {
    auto* m = static_cast<area_map_marker_t*>(n->data());
    if (!pr.project(m->position, x, y, depth)) continue;
    // Writes the number first and then goes on to the sign icon below. A road without a name is
    // skipped altogether, icon included.
    if (m->kind == area_marker_highway || m->kind == area_marker_road_number) {
      const char* name = source.road_name(m->index);
      if (!name) continue;
      char escape = 'k';
      float shift = 0.0f;
      if (name[0] == 'I') {
        m->kind = area_marker_highway;
        ++name;
        escape = 'w';
        shift = -0.2f;
      }
      const size_t chars = std::strlen(name);
      // The base offset suits two characters; one character moves right and three move left to
      // stay centred on the sign. "I5" at 300 units prints "5" at 300 - 7 - 0.2 + 4.5 = 297.3.
      float hshift = x - rect.left - 7.0f + shift;
      if (chars == 1) hshift += 4.5f;
      if (chars == 3) hshift -= 3.9f;
      std::snprintf(label, sizeof label,
                    "<offset hshift=%g vshift=%g><font @@__fnt_sml@@>\\%c%s</font><ret>",
                    static_cast<double>(hshift * px_x), static_cast<double>((depth - 5.5f) * px_y),
                    escape, name);
      if (layer_mask & area_layer_road_numbers) add_text(label);
    }
    // Trader icons come from the economy's record and have their own size, so they leave the loop
    // before marker_icons is indexed.
    if (m->kind == area_marker_trader) {
      if (const char* icon = source.trader_icon(m->index))
        add_icon(icons_, icon, x, y, trader_half_w, trader_half_h);
      continue;
    }
    // Guards the marker_icons lookup. Kinds without a case in the switch are shown whatever
    // layer_mask holds.
    if (m->kind < 0 || m->kind > area_marker_dealer) continue;
    bool shown = true;
    switch (m->kind) {
      case area_marker_highway:
      case area_marker_road_number:
        shown = (layer_mask & area_layer_road_numbers) != 0;
        break;
      case area_marker_fuel:
        shown = (layer_mask & area_layer_fuel) != 0;
        break;
      case area_marker_service:
        shown = (layer_mask & area_layer_service) != 0;
        break;
      case area_marker_dealer:
        shown = (layer_mask & area_layer_dealers) != 0;
        break;
      default:
        break;
    }
    if (shown) add_icon(icons_, marker_icons[m->kind], x, y, icon_half, icon_half);
  }

  // The unload point of the player's job (without a truck there is no job to show).
  vec_t target{};
  if (truck_present_ && source.job_target(target)) {
    // The target is projected at ground height, like the city centres, so its own height does not
    // shift the icon. Being inserted last, it follows all other icons in the layer.
    target.y = 0.0f;
    if (pr.project(target, x, y, depth))
      add_icon(icons_, marker_icons[area_marker_unload], x, y, icon_half, icon_half);
  }
}
