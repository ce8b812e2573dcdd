// The area map component: its camera, the truck's arrow, the label and icon layers over the
// markers, the layer mask, full layers and a move of its lists.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/math.h"
#include "host/engine/host.h"
#include "host/shared/zml_host.h"
#include "screens/tests/map_fixture.h"
#include "ui/tests/ui_fixture.h"

namespace {

using map_test::fixture_map;

TEST(area_map_camera, centre_follows_the_truck_within_the_map_and_the_origin_otherwise) {
  const vec_t east{800000, 50, -300000}, near{1000, 20, 2000};
  const struct {
    const vec_t* truck;
    bool follow, close_up;
    vec_t want;
  } rows[] = {
      {&near, true, true, {1000, 69020, 2000}},      {&near, false, true, {0, 69000, 0}},
      {&east, true, true, {800000, 69050, -300000}}, {&east, true, false, {700000, 69050, -259000}},
      {nullptr, true, false, {0, 69000, 0}},  // no truck: as when not following
  };
  for (const auto& r : rows) {
    const vec_t c = area_map_camera_centre(r.truck, r.follow, r.close_up, 69000.0f);
    EXPECT_EQ(c, r.want);
  }
  vec_t west{-900000, 0, 400000};
  EXPECT_EQ(area_map_camera_centre(&west, true, false, 890000.0f),
            (vec_t{-700000, 890000, 320000}));
}

TEST(area_map_camera, arrow_is_a_quad_2l_long_and_1_6l_wide_around_the_truck) {
  const vec_t p{100, 0, 200};
  quat_t ahead{};
  vec_t c[4];
  area_map_arrow_corners(p, ahead, 2000.0f, c);  // forward -z, side +x
  EXPECT_EQ(c[0], (vec_t{-1500, 0, -1800}));
  EXPECT_EQ(c[1], (vec_t{1700, 0, -1800}));
  EXPECT_EQ(c[2], (vec_t{-1500, 0, 2200}));
  EXPECT_EQ(c[3], (vec_t{1700, 0, 2200}));
  quat_t left{};
  quat_set_axis_angle(left, {0, 1, 0}, 90.0f);  // forward -x, side -z
  area_map_arrow_corners(p, left, 30000.0f, c);
  const vec_t want[4] = {{100 - 30000, 0, 200 + 24000},
                         {100 - 30000, 0, 200 - 24000},
                         {100 + 30000, 0, 200 + 24000},
                         {100 + 30000, 0, 200 - 24000}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[i].x, want[i].x, 0.1f) << i;
    EXPECT_NEAR(c[i].z, want[i].z, 0.1f) << i;
  }
}

class area_map : public ui_test::ui_fixture {
 protected:
  ui_area_map_t* open_map(const char* rect = "0 800 600 0") {
    c_item_t* w = open(std::string("view \"ui.comp.area_map\" { id = 1000 rect = ") + rect + " }");
    auto* m = view<ui_area_map_t>(w, 1000);
    EXPECT_NE(m, nullptr);
    return m;
  }
  // The sources of the icon items.
  static std::vector<std::string> icons(ui_area_map_t& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.icons()->count(); ++i) out.emplace_back(m.icons()->items()[i].src);
    return out;
  }
  static bool has(const std::vector<std::string>& v, const char* s) {
    for (const std::string& x : v)
      if (x == s) return true;
    return false;
  }
};

TEST_F(area_map, markers_get_labels_and_icons_by_the_layer_mask) {
  ui_area_map_t* m = open_map();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->layer_mask, 27);
  EXPECT_FLOAT_EQ(m->map_width, 800.0f);
  fixture_map f;
  f.names = {"I25", "7"};
  // Every marker kind near the origin, each on its own edge of a prefab with service codes.
  const int32_t a = f.node({0, 0, 0}, {0, 0, -1}, 0, map_node_show_name);
  const int32_t b = f.node({0, 0, -5000});
  f.edge(map_edge_road, {a, b});
  const int32_t services[] = {1, 2, 4, 0};
  for (int32_t code : services) {
    const int32_t e = f.edge(map_edge_prefab, {f.node({20000, 0, 10000}), f.node({20000, 0, 0})});
    f.def_of(e, 2).services[0].kind = code;
    f.map.edges[e].fields[7] = 0;
    if (code == 0) f.hazards.insert(e);
  }
  f.visited.insert(0);
  f.index_it();
  m->follow_avatar = false;
  m->close_up = false;
  m->camera_height = 890000.0f;
  m->build_roads_from(f, fixture_map::everything());
  m->draw_with(f, nullptr, nullptr);
  EXPECT_FALSE(m->labels_dirty);
  EXPECT_FALSE(m->arrow_drawn()) << "no truck: no arrow";
  EXPECT_EQ(m->last_centre(), (vec_t{0, 890000, 0}));

  const std::vector<std::string> shown = icons(*m);
  EXPECT_TRUE(has(shown, "/shaders/ui/map/road_sign_i.shd"));
  EXPECT_TRUE(has(shown, "/shaders/ui/map/gas_ico.shd"));
  EXPECT_TRUE(has(shown, "/shaders/ui/map/service_ico.shd"));
  EXPECT_TRUE(has(shown, "/shaders/ui/map/hazard_ico.shd"));
  EXPECT_FALSE(has(shown, "/shaders/ui/map/dealer_ico.shd")) << "mask 27 hides dealers";
  // "I25": the highway sign, the white text without its 'I', kind 0 from now on.
  const std::string text = host::zml_plain_text(*m->texts());
  EXPECT_NE(text.find("25"), std::string::npos) << text;
  EXPECT_EQ(text.find("I25"), std::string::npos) << text;
  bool white = false;
  for (int i = 0; i < m->texts()->count(); ++i) {
    const zml_item_t& it = m->texts()->items()[i];
    if (it.code == '2') white = it.color == 0xFFFFFFFFu;
  }
  EXPECT_TRUE(white);
  const auto* first = static_cast<const area_map_marker_t*>(m->lists().markers.head->data());
  EXPECT_EQ(first->kind, area_marker_highway);
  // The icon sits on the marker's projection: the origin lies straight below the camera.
  const zml_item_t& sign = m->icons()->items()[0];
  EXPECT_NEAR(sign.x + 12.0f, 400.0f, 0.5f);
  EXPECT_NEAR(sign.y + 12.0f, 300.0f, 0.5f);

  // Overview layers stay until they are marked dirty; then bit 2 shows the dealers.
  m->layer_mask = 27 | area_layer_dealers;
  m->draw_with(f, nullptr, nullptr);
  EXPECT_FALSE(has(icons(*m), "/shaders/ui/map/dealer_ico.shd"));
  m->labels_dirty = true;
  m->draw_with(f, nullptr, nullptr);
  EXPECT_TRUE(has(icons(*m), "/shaders/ui/map/dealer_ico.shd"));
  // Without bits 1, 3 and 4: no sign, fuel or service icon, no road number; hazards stay.
  m->layer_mask = area_layer_cities;
  m->labels_dirty = true;
  m->draw_with(f, nullptr, nullptr);
  EXPECT_EQ(icons(*m), std::vector<std::string>{"/shaders/ui/map/hazard_ico.shd"});
  EXPECT_EQ(m->texts()->count(), 0);
}

TEST_F(area_map, city_labels_near_the_right_edge_end_at_1021_and_jobs_show_their_unload_point) {
  ui_area_map_t* m = open_map("0 1024 600 0");
  ASSERT_NE(m, nullptr);
  fixture_map f;
  f.city_names = {"Ulverton"};
  f.cities = {map_test::city_rect(560000, 620000, -10000, 10000)};
  f.has_job = true;
  f.target = {0, 5000, 0};
  m->follow_avatar = false;
  m->close_up = false;
  m->camera_height = 890000.0f;
  m->labels_dirty = true;
  const vec_t truck{0, 0, 0};
  const quat_t ahead{};
  m->draw_with(f, &truck, &ahead);
  // The pin at the city's projection, the unload point at the origin's.
  ASSERT_EQ(m->icons()->count(), 2);
  const zml_item_t& pin = m->icons()->items()[0];
  EXPECT_STREQ(pin.src, "/shaders/ui/map/city_pin.shd");
  EXPECT_GT(pin.x + 12.0f, 900.0f);
  EXPECT_STREQ(m->icons()->items()[1].src, "/shaders/ui/map/unload_point.shd");
  EXPECT_NEAR(m->icons()->items()[1].x + 12.0f, 512.0f, 0.5f);

  ui_rect_t bounds{0, 2048, 600, 0};
  zml_set_bounds(bounds, 1);
  zml_render("Ulverton");
  ui_rect_t name{};
  ASSERT_TRUE(zml_get_bounds(name));
  const float width = name.right - name.left;
  // Shadow first, then the coloured name: its first letter starts at 1021 - 1.2 x the width.
  const int n = m->texts()->count();
  ASSERT_EQ(n, 16);
  const zml_item_t& coloured = m->texts()->items()[8];
  EXPECT_EQ(coloured.code, 'U');
  EXPECT_NEAR(coloured.x, 1021.0f - 1.2f * width, 0.6f);
  EXPECT_EQ(coloured.color, 0xFF10DC00u);

  m->layer_mask = 0;
  m->labels_dirty = true;
  m->draw_with(f, &truck, &ahead);
  EXPECT_EQ(m->texts()->count(), 0) << "names only with bit 0";
  EXPECT_EQ(m->icons()->count(), 2) << "the pin shows whatever the mask";
  // Without a truck there is no unload point.
  m->labels_dirty = true;
  m->draw_with(f, nullptr, nullptr);
  ASSERT_EQ(m->icons()->count(), 1);
  EXPECT_STREQ(m->icons()->items()[0].src, "/shaders/ui/map/city_pin.shd");
}

TEST_F(area_map, a_full_layer_stops_with_one_warning_and_no_truck_draws_from_the_origin) {
  ui_area_map_t* m = open_map();
  ASSERT_NE(m, nullptr);
  fixture_map f;
  f.names = {"12345"};
  // More hazard markers than the icon layer holds, each with a road number label.
  for (int i = 0; i < 700; ++i) {
    const auto x = static_cast<float>(i % 30) * 100.0f;
    const auto z = static_cast<float>(i / 30) * 100.0f;
    const int32_t e = f.edge(map_edge_prefab, {f.node({x, 0, z}, {0, 0, -1}, 0, map_node_show_name),
                                               f.node({x, 0, z - 50})});
    f.def_of(e, 2);
    f.hazards.insert(e);
  }
  f.index_it();
  m->close_up = true;
  m->follow_avatar = true;
  m->build_roads_from(f, fixture_map::everything());
  host::log_clear();
  m->draw_with(f, nullptr, nullptr);
  const int capacity = static_cast<int>(area_map_icon_bytes / sizeof(zml_item_t));
  EXPECT_EQ(m->icons()->count(), capacity);
  EXPECT_LE(m->texts()->count(), static_cast<int>(area_map_text_bytes / sizeof(zml_item_t)));
  int icon_warnings = 0, text_warnings = 0;
  for (const host::log_line& l : host::log_lines()) {
    icon_warnings += l.text.find("icon layer is full") != std::string::npos;
    text_warnings += l.text.find("text layer is full") != std::string::npos;
  }
  EXPECT_EQ(icon_warnings, 1);
  EXPECT_EQ(text_warnings, 1);
  EXPECT_EQ(m->last_centre(), (vec_t{0, 69000, 0}));
  EXPECT_FALSE(m->arrow_drawn());

  // With a truck the arrow is drawn around it and the camera follows.
  const vec_t truck{3000, 0, -4000};
  const quat_t ahead{};
  m->draw_with(f, &truck, &ahead);
  EXPECT_TRUE(m->arrow_drawn());
  EXPECT_EQ(m->last_centre(), (vec_t{3000, 69000, -4000}));
  EXPECT_EQ(m->arrow_positions()[0], (vec_t{3000 - 1600, 0, -4000 - 2000}));
}

// What the camera sees of the ground from a height: width 2 h tan(35 degrees), depth over the
// aspect.
bool sees(const area_map_overview_t& o, float aspect, float x0, float x1, float z0, float z1) {
  const float half_w = o.height * std::tan(area_map_fov * 0.5f * 3.14159265f / 180.0f);
  const float half_d = half_w / aspect;
  return x0 >= o.centre.x - half_w && x1 <= o.centre.x + half_w && z0 >= o.centre.z - half_d &&
         z1 <= o.centre.z + half_d;
}

TEST(area_map_overview, a_whole_map_is_seen_wherever_it_lies_and_a_huge_one_by_its_cities) {
  const area_map_extent_t none{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
  const struct {
    const char* what;
    area_map_extent_t nodes;
  } maps[] = {
      {"a small map round the origin", {-150000, 120000, -90000, 200000}},
      {"a 20 km map laid from 0", {0, 2000000, 0, 1500000}},
      {"a map far east of the origin", {5000000, 5400000, 100000, 300000}},
  };
  for (const auto& m : maps) {
    SCOPED_TRACE(m.what);
    const area_map_overview_t o = area_map_overview(m.nodes, none, 1.5f, 1880000.0f);
    EXPECT_TRUE(sees(o, 1.5f, m.nodes.min_x, m.nodes.max_x, m.nodes.min_z, m.nodes.max_z))
        << o.centre.x << " " << o.centre.z << " from " << o.height;
    EXPECT_LT(o.height, area_map_far) << "the ground stays before the far plane";
    EXPECT_GT(o.height, area_map_near);
  }
  // A map of 100 km cannot be seen whole before the far plane: its cities are.
  const area_map_extent_t huge{0, 10000000, 0, 10000000}, core{4000000, 5500000, 4200000, 5450000};
  const area_map_overview_t o = area_map_overview(huge, core, 1.5f, 1880000.0f);
  EXPECT_TRUE(sees(o, 1.5f, core.min_x, core.max_x, core.min_z, core.max_z));
  EXPECT_LT(o.height, area_map_far);
  // No map: the owner's look above the origin.
  const area_map_overview_t empty = area_map_overview(none, none, 1.5f, 1880000.0f);
  EXPECT_EQ(empty.centre, (vec_t{0, 0, 0}));
  EXPECT_FLOAT_EQ(empty.height, 1880000.0f);
}

TEST_F(area_map, the_whole_map_of_a_source_is_built_and_looked_down_on) {
  ui_area_map_t* m = open_map("40 760 560 80");
  fixture_map map;
  const int32_t a = map.node({1200000, 0, 800000}, {1, 0, 0});
  const int32_t b = map.node({1600000, 0, 800000}, {1, 0, 0});
  map.edge(1, {a, b});
  map.index_it();
  m->show_whole_map_from(map);
  EXPECT_FALSE(m->follow_avatar);
  EXPECT_FALSE(m->close_up);
  EXPECT_EQ(m->still_centre, (vec_t{1400000, 0, 800000}));
  EXPECT_EQ(map_test::bands_of(m->lists()).size(), 1u) << "the road far from the origin is built";
  m->draw_with(map, nullptr, nullptr);
  EXPECT_EQ(m->last_centre(), (vec_t{1400000, m->camera_height, 800000}));
}

TEST(area_map_lists, a_moved_list_keeps_using_its_moved_pools) {
  fixture_map f;
  for (int i = 0; i < 30; ++i) {
    const auto x = static_cast<float>(i) * 3000.0f;
    f.edge(map_edge_road,
           {f.node({x, 0, 0}, {0, 0, -1}, 0, map_node_show_name), f.node({x, 0, -1000})});
  }
  f.names = {"7"};
  f.index_it();
  alignas(area_map_lists_t) unsigned char first[sizeof(area_map_lists_t)];
  alignas(area_map_lists_t) unsigned char second[sizeof(area_map_lists_t)];
  auto* a = new (first) area_map_lists_t();
  area_map_build_roads(f, fixture_map::everything(), true, *a);
  ASSERT_EQ(a->markers.count, 30);
  std::memcpy(second, first, sizeof first);
  auto* b = reinterpret_cast<area_map_lists_t*>(second);
  std::memset(first, 0xAB, sizeof first);
  b->moved(second - first);
  // Clearing and rebuilding go through the moved pools: the old place holds garbage.
  area_map_build_roads(f, fixture_map::everything(), true, *b);
  EXPECT_EQ(b->markers.count, 30);
  EXPECT_EQ(b->marker_pool.blocks_out(), 30);
  b->~area_map_lists_t();
}

}  // namespace
