// The spatial index against brute force, and the per-view update of slots and active items.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "road/road.h"
#include "road/tests/ctrl_fixture.h"
#include "road/tests/map_bytes.h"

namespace {

using namespace ctrl_test;

// The key ranges start at 0 for edges, 500000000 for free items, 1000000000 for aux edges and
// 2000000000 for misc items. The index is the key minus the start of its range, so 1000000003
// decodes to aux edge 3.
TEST(road_item_keys, decode_by_range) {
  struct key_case_t {
    uint32_t key;
    road_item_kind_t kind;
    int32_t index;
  };
  // The second and third cases sit on either side of a range border: 499999999 is still an edge,
  // and one more is free item 0.
  const key_case_t cases[] = {
      {0, road_item_kind_t::edge, 0},
      {499999999u, road_item_kind_t::edge, 499999999},
      {500000000u, road_item_kind_t::free_item, 0},
      {500000007u, road_item_kind_t::free_item, 7},
      {1000000003u, road_item_kind_t::aux_edge, 3},
      {2000000000u, road_item_kind_t::misc_item, 0},
      {2000000042u, road_item_kind_t::misc_item, 42},
  };
  for (const key_case_t& c : cases) {
    const road_item_ref_t ref = road_item_decode(c.key);
    EXPECT_EQ(ref.kind, c.kind) << c.key;
    EXPECT_EQ(ref.index, c.index) << c.key;
    // Encoding the kind and index must give back the same key, so the two functions have to change
    // together.
    EXPECT_EQ(road_item_key(c.kind, c.index), c.key);
  }
}

TEST(road_bounds, overlap_is_inclusive_and_needs_all_five_axes) {
  const map_bounds_t a = box_bounds({0, 0, 0}, {10, 10, 10});
  EXPECT_TRUE(map_bounds_overlap(a, box_bounds({10, 10, 10}, {20, 20, 20})));  // touching corner
  // A gap of 0.5 on x is enough to separate the boxes although their y and z ranges coincide.
  EXPECT_FALSE(map_bounds_overlap(a, box_bounds({10.5f, 0, 0}, {20, 10, 10})));
  // Boxes whose x, y and z ranges meet but whose diagonal axes do not.
  map_bounds_t diamond = box_bounds({8, 0, 8}, {14, 10, 14});
  // The box a reaches (10 + 10) / 2 = 10 at most on this axis. Raising the minimum from 8 to 11
  // separates the two, while x, y and z still share 8 to 10, 0 to 10 and 8 to 10.
  diamond.min[map_axis_xpz] = 11;  // a diamond that only reaches (x + z) / 2 = 11
  EXPECT_FALSE(map_bounds_overlap(a, diamond));
  // Default bounds count as empty and meet nothing. The index tests rely on this for records that
  // have no bounds.
  map_bounds_t empty;
  EXPECT_FALSE(map_bounds_overlap(a, empty));
}

// Every key the index yields for a slab, filtered by the record's own bounds, against a plain scan.
void expect_index_matches_scan(const road_map_t& map, const spatial_index_t& index,
                               std::mt19937& rng, float extent, int slabs) {
  // The reference for the scan is the list of keys of all four record kinds, taken from the counts
  // the map has at the time of the call.
  std::vector<uint32_t> all;
  auto add_keys = [&](road_item_kind_t kind, int32_t count) {
    for (int32_t i = 0; i < count; ++i) all.push_back(road_item_key(kind, i));
  };
  add_keys(road_item_kind_t::edge, map.edges.count);
  add_keys(road_item_kind_t::aux_edge, map.aux_edges.count);
  add_keys(road_item_kind_t::free_item, map.free_items.count);
  add_keys(road_item_kind_t::misc_item, map.misc_items.count);
  // Each key at most once, and every record with bounds is reached.
  std::set<uint32_t> yielded;
  // insert() reports false in second for a key already in the set, which exposes a record that the
  // tree reaches by two paths.
  index.query(everywhere(), [&](uint32_t key) {
    EXPECT_TRUE(yielded.insert(key).second) << "key twice " << key;
  });
  // Records with empty bounds fail the overlap test even against everywhere(), so the index is not
  // required to yield them.
  for (uint32_t key : all)
    if (map_bounds_overlap(*road_item_bounds(map, key), everywhere())) {
      EXPECT_EQ(yielded.count(key), 1u) << key;
    }

  std::uniform_real_distribution<float> coord(-extent, extent), size(0.0f, extent * 0.5f);
  for (int s = 0; s < slabs; ++s) {
    const vec_t lo{coord(rng), coord(rng) * 0.1f, coord(rng)};
    const vec_t hi = lo + vec_t{size(rng), size(rng), size(rng)};
    map_bounds_t slab = box_bounds(lo, hi);
    // Every third slab keeps just the lower half of its x minus z range: -4 to 6 becomes -4 to 1.
    // Such a slab is no longer a plain box, so a query that ignored the diagonal axes would differ
    // from one that honours them.
    if (s % 3 == 0) {  // a slab cut on a diagonal axis too
      slab.max[map_axis_xmz] = (slab.min[map_axis_xmz] + slab.max[map_axis_xmz]) * 0.5f;
    }
    std::set<uint32_t> expected, found;
    for (uint32_t key : all)
      if (map_bounds_overlap(*road_item_bounds(map, key), slab)) expected.insert(key);
    // The index may yield keys whose records miss the slab, so the callback applies the exact
    // test, as a caller must. A key the index fails to yield cannot be recovered here and shows up
    // as a difference from expected.
    index.query(slab, [&](uint32_t key) {
      if (map_bounds_overlap(*road_item_bounds(map, key), slab)) found.insert(key);
    });
    // A failed assertion leaves this helper at the first bad slab, but the calling test carries on
    // after the call.
    ASSERT_EQ(found, expected) << "slab " << s;
  }
}

class index_on_map : public ::testing::Test {
 protected:
  host::test_host h;
};

TEST_F(index_on_map, answers_the_items_of_tavenor_that_meet_a_slab) {
  const map_test::bytes_t bytes = map_test::read_file(map_test::tavenor_path());
  road_map_t map;
  ASSERT_GT(road_map_read(bytes.data(), bytes.size(), nullptr, map), 0);
  // Without these checks an absent record kind would make the comparison pass with nothing
  // compared for it.
  ASSERT_GT(map.aux_edges.count, 0);
  ASSERT_GT(map.free_items.count, 0);
  ASSERT_GT(map.misc_items.count, 0);
  spatial_index_t index;
  ASSERT_TRUE(index.build(map));
  // The fixed seed repeats the same slabs on each run, so a reported slab number can be looked up
  // again.
  std::mt19937 rng(7);
  expect_index_matches_scan(map, index, rng, 20000.0f, 300);
}

TEST_F(index_on_map, answers_the_items_of_a_large_random_map_that_meet_a_slab) {
  road_map_t map;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-500000.0f, 500000.0f), size(10.0f, 30000.0f);
  auto random_bounds = [&] {
    const vec_t lo{coord(rng), coord(rng) * 0.01f, coord(rng)};
    return box_bounds(lo, lo + vec_t{size(rng), size(rng) * 0.1f, size(rng)});
  };
  // append() returns the index of the new record, and the element is looked up after the array has
  // grown, so no reference from before the growth is used.
  for (int i = 0; i < 700; ++i) map.edges[map.edges.append(map_edge_step)].bounds = random_bounds();
  for (int i = 0; i < 200; ++i)
    map.aux_edges[map.aux_edges.append(map_edge_step)].bounds = random_bounds();
  for (int i = 0; i < 300; ++i)
    map.free_items[map.free_items.append(map_item_step)].bounds = random_bounds();
  for (int i = 0; i < 100; ++i)
    map.misc_items[map.misc_items.append(map_item_step)].bounds = random_bounds();
  // The scan still lists this key, but empty bounds keep it out of every expected set. If the
  // index yields it, the filter in the callback drops it.
  map.misc_items[3].bounds = map_bounds_t{};  // an item without bounds is never met
  spatial_index_t index;
  ASSERT_TRUE(index.build(map));
  expect_index_matches_scan(map, index, rng, 500000.0f, 300);

  // Rebuilding over fewer records replaces the tree.
  map.edges.count = 10;
  // The helper collects its keys anew from the reduced count, so edges 10 to 699 are no longer
  // expected, and 610 records remain in all.
  ASSERT_TRUE(index.build(map));
  expect_index_matches_scan(map, index, rng, 500000.0f, 20);
}

TEST_F(index_on_map, an_empty_map_has_no_root) {
  road_map_t map;
  spatial_index_t index;
  // Building over no records is a success, not an error, so callers must accept a null root after
  // a true result.
  ASSERT_TRUE(index.build(map));
  EXPECT_EQ(index.root(), nullptr);
  int keys = 0;
  index.query(everywhere(), [&](uint32_t) { ++keys; });
  EXPECT_EQ(keys, 0);
}

// ---- drawing
// -------------------------------------------------------------------------------------

class drawing : public controller {
 protected:
  bool load_server() override { return false; }

  // An edge between two new nodes at x0..x1 (z = 0) whose bounds are that segment.
  int32_t add_edge(float x0, float x1, float z = 0.0f) {
    // The new record is reset to defaults before it is filled. The reference is used again after
    // both add_node() calls, so adding nodes must not move the edge array. Bounds have to be set
    // before build_spatial_index(), which reads them.
    const int32_t e = ctrl->new_edge();
    map_edge_t& edge = ctrl->map.edges[e];
    edge = map_edge_t{};
    edge.node[0] = ctrl->add_node({x0, 0, z});
    edge.node[1] = ctrl->add_node({x1, 0, z});
    edge.bounds = box_bounds({x0, 0, z}, {x1, 0, z});
    return e;
  }
  int32_t add_misc(int32_t type, const vec_t& at) {
    const int32_t i = ctrl->new_misc_item();
    map_misc_item_t& m = ctrl->map.misc_items[i];
    m = map_misc_item_t{};
    m.type = type;
    // The bounds are a cube of side 20 centred on the given point.
    m.bounds = box_bounds(at - vec_t{10, 10, 10}, at + vec_t{10, 10, 10});
    return i;
  }
  // A slab limited on x alone, for maps whose items lie well within a million units on y and z.
  static map_bounds_t x_range(float lo, float hi) {
    return box_bounds({lo, -1e6f, -1e6f}, {hi, 1e6f, 1e6f});
  }
  int slots_held() const {
    int n = 0;
    // A visual_slot of -1 means the edge has no slot. An edge that is out of view may still hold
    // one, so this counts slots held, not edges drawn.
    for (const map_edge_t& e : ctrl->map.edges) n += e.visual_slot >= 0;
    return n;
  }
};

TEST_F(drawing, an_empty_map_walks_and_draws_nothing) {
  ASSERT_TRUE(ctrl->build_spatial_index());
  ctrl->draw_map(everywhere());
  EXPECT_TRUE(services.built.empty());
  EXPECT_TRUE(services.drawn.empty());
}

// After the filling loop the list runs from the last slot at its head to slot 0 at its tail.
// Moving slot 0 to the front leaves slot 1 at the tail, so the next two requests get 1 and then 2.
TEST_F(drawing, slots_are_handed_out_fresh_first_then_least_recently_used) {
  int32_t slot = -1;
  for (int32_t i = 0; i < game_aux_slots; ++i) {
    vptrlist_t::node_t* node = ctrl->take_aux_segment_slot(slot);
    ASSERT_EQ(slot, i);
    EXPECT_EQ(ctrl->aux_lru.head, node);
  }
  ctrl->aux_lru.move_to_front(ctrl->aux_slots[0].node);  // slot 0 used again
  ctrl->take_aux_segment_slot(slot);
  EXPECT_EQ(slot, 1);
  ctrl->take_aux_segment_slot(slot);
  EXPECT_EQ(slot, 2);
  // A reused slot keeps its node, which moves within the list, so the count stays at the number of
  // slots.
  EXPECT_EQ(ctrl->aux_lru.count, game_aux_slots);
}

TEST_F(drawing, an_edge_beyond_the_slots_waits_until_a_slot_falls_out_of_use) {
  // The loop bound is inclusive, which makes one edge more than there are slots. Edge i covers 100
  // * i to 100 * i + 50, leaving gaps of 50 where a view can be cut between neighbours.
  for (int i = 0; i <= game_visual_slots; ++i) add_edge(i * 100.0f, i * 100.0f + 50.0f);
  ASSERT_TRUE(ctrl->build_spatial_index());
  ctrl->draw_map(everywhere());
  EXPECT_EQ(slots_held(), game_visual_slots);
  EXPECT_EQ(services.drawn.size(), static_cast<size_t>(game_visual_slots));
  EXPECT_EQ(ctrl->built_edges.size(), static_cast<size_t>(game_visual_slots));
  // Which edge goes without a slot depends on the order in which the index is walked, so the test
  // looks it up instead of assuming the last one.
  int32_t waiting = -1;
  for (int32_t i = 0; i < ctrl->map.edges.count; ++i)
    if (ctrl->map.edges[i].visual_slot < 0) waiting = i;
  ASSERT_GE(waiting, 0);

  // Drop the edge at one end of the row (not the waiting one) out of view.
  const int32_t leaving = waiting == 0 ? game_visual_slots : 0;
  // Both limits fall in a gap. Edge 0 ends at 50 and edge 1 starts at 100, so a view from 75 loses
  // edge 0 alone. At the other end the limit is 25 short of the last edge's start and 25 past the
  // end of the one before it.
  const map_bounds_t view =
      leaving == 0 ? x_range(75, 1e6f) : x_range(-1e6f, game_visual_slots * 100.0f - 25.0f);
  // The slot number is read now because the leaving edge loses it once the slot is handed on.
  const int32_t freed = ctrl->map.edges[leaving].visual_slot;
  services.forget_frame();
  ctrl->draw_map(view);  // the slot falls out of use at the end of this frame
  EXPECT_FALSE(ctrl->visual_slots[freed].in_use);
  // The walk comes before the slot is given up, so the waiting edge gets nothing in this frame and
  // has to try again in the next.
  EXPECT_EQ(ctrl->map.edges[waiting].visual_slot, -1);
  EXPECT_NE(std::find(services.activations.begin(), services.activations.end(),
                      std::make_pair(freed, false)),
            services.activations.end());

  services.forget_frame();
  ctrl->draw_map(view);
  EXPECT_EQ(ctrl->map.edges[waiting].visual_slot, freed);
  EXPECT_EQ(ctrl->map.edges[leaving].visual_slot, -1);
  // Handing the slot on releases the old contents once and builds the waiting edge in the same
  // slot. The leaving edge must also drop its slot number and its entry in built_edges, or two
  // edges would claim one slot.
  EXPECT_EQ(services.released, std::vector<int32_t>{freed});
  EXPECT_EQ(services.built, (std::vector<std::pair<int32_t, int32_t>>{{freed, waiting}}));
  EXPECT_EQ(ctrl->built_edges.count(leaving), 0u);
  EXPECT_EQ(services.drawn.size(), static_cast<size_t>(game_visual_slots));
}

TEST_F(drawing, a_cut_plane_hides_what_lies_behind_it_from_the_camera) {
  const int32_t east = add_edge(200, 600);           // side 1 of the plane
  const int32_t west = add_edge(-600, -200);         // side 0
  const int32_t outside = add_edge(200, 600, 5000);  // outside the band
  const int32_t plane = add_misc(map_misc_cut_plane, {0, 0, 0});
  map_misc_item_t& p = ctrl->map.misc_items[plane];
  // Each vector holds the factor of x, the factor of z and a constant, and a point passes where x
  // * first + z * second + constant >= 0. The edge at z = 5000 gives 1000 - 5000 = -4000 for the
  // third one, so it lies outside the band and the plane does not hide it.
  p.vector[0] = {1, 0, 0};      // side: x >= 0
  p.vector[1] = {0, 1, 1000};   // band: z >= -1000
  p.vector[2] = {0, -1, 1000};  //        z <= 1000
  ASSERT_TRUE(ctrl->build_spatial_index());

  ctrl->draw_map(everywhere());
  EXPECT_EQ(p.value[0], -1);  // the camera side starts outside the band
  EXPECT_EQ(ctrl->lists[ctrl_list_cut_planes].count, 1);
  EXPECT_EQ(services.drawn.size(), 3u);

  // value[0] holds the camera's side of the plane, 0 or 1, with -1 for neither. Setting it by hand
  // stands in for a camera crossing.
  p.value[0] = 0;  // camera on the west side: the east edge is hidden
  services.forget_frame();
  ctrl->draw_map(everywhere());
  // A hidden edge keeps its slot number although the slot is out of use, so it can come back
  // without taking another.
  const int32_t east_slot = ctrl->map.edges[east].visual_slot;
  EXPECT_FALSE(ctrl->visual_slots[east_slot].in_use);
  std::vector<int32_t> drawn = services.drawn;
  // Drawing order is not part of the contract, so both lists are sorted before the comparison.
  std::sort(drawn.begin(), drawn.end());
  std::vector<int32_t> expected{ctrl->map.edges[west].visual_slot,
                                ctrl->map.edges[outside].visual_slot};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);

  p.value[0] = -1;
  services.forget_frame();
  ctrl->draw_map(everywhere());
  EXPECT_EQ(services.drawn.size(), 3u);
  EXPECT_TRUE(ctrl->visual_slots[east_slot].in_use);
}

TEST_F(drawing, misc_items_join_the_list_of_their_type_while_in_view) {
  struct list_case_t {
    int32_t type;
    int list;
  };
  const list_case_t cases[] = {
      {map_misc_sky_swap, ctrl_list_sky_swaps},   {map_misc_gas_station, ctrl_list_stations},
      {map_misc_service, ctrl_list_stations},     {map_misc_truck_stop, ctrl_list_stations},
      {map_misc_scales, ctrl_list_stations},      {map_misc_station, ctrl_list_stations},
      {map_misc_cut_plane, ctrl_list_cut_planes}, {map_misc_mover, ctrl_list_movers},
      {map_misc_no_weather, ctrl_list_no_weather}};
  std::vector<int32_t> index;
  float x = 0;
  // x grows by 1000 per item, which keeps the 20 unit cubes apart.
  for (const list_case_t& c : cases) index.push_back(add_misc(c.type, {x += 1000, 0, 0}));
  const int32_t hq = add_misc(map_misc_headquarters, {x + 1000, 0, 0});
  ctrl->map.misc_items[hq].model = 1;  // placement pending
  ASSERT_TRUE(ctrl->build_spatial_index());

  ctrl->draw_map(everywhere());
  // The second draw checks that an item already listed is not inserted again: the five station
  // types must give a count of 5, not 10, and the headquarters must be placed once.
  ctrl->draw_map(everywhere());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const map_misc_item_t& m = ctrl->map.misc_items[index[k]];
    ASSERT_NE(m.list_node, nullptr) << "type " << cases[k].type;
    // The lists store an item's index cast to a pointer, not its address, and list_node must be
    // the very node that holds it.
    EXPECT_EQ(
        ctrl->lists[cases[k].list].find(reinterpret_cast<void*>(static_cast<intptr_t>(index[k]))),
        m.list_node);
  }
  EXPECT_EQ(ctrl->lists[ctrl_list_stations].count, 5);
  EXPECT_EQ(ctrl->headquarters_placed, 1);

  ctrl->draw_map(far_away());
  for (int list = 0; list < ctrl_misc_list_count; ++list)
    EXPECT_EQ(ctrl->lists[list].count, 0) << list;
  // list_node has to be cleared along with the removal, or the item would keep a pointer to a node
  // that has left its list.
  for (int32_t i : index) EXPECT_EQ(ctrl->map.misc_items[i].list_node, nullptr);
}

TEST_F(drawing, a_mover_leaving_the_view_loses_its_instance_and_resumes_its_state_when_back) {
  const int32_t i = add_misc(map_misc_mover, {500, 0, 0});
  map_misc_item_t& m = ctrl->map.misc_items[i];
  m.point[1] = {1000, 0, 0};
  // The state grows by value[0] per second, so one second gives 500000. A million stands for the
  // whole route, here 1000 units long.
  m.value[0] = 500000;
  m.flags = 1;
  ASSERT_TRUE(ctrl->build_spatial_index());
  ctrl->draw_map(everywhere());
  ctrl->animate_movers(1.0f);
  // The pointer is saved because leaving the view clears m.instance, and the removal is then
  // checked against it.
  void* instance = m.instance;
  ASSERT_NE(instance, nullptr);
  const uint32_t state = m.state;
  EXPECT_EQ(state, 500000u);

  ctrl->draw_map(far_away());
  EXPECT_EQ(m.instance, nullptr);
  EXPECT_EQ(services.removed_movers, std::vector<void*>{instance});
  ctrl->animate_movers(1.0f);  // not active: nothing moves
  EXPECT_EQ(m.state, state);

  ctrl->draw_map(everywhere());
  // The state lives in the map record and outlasts the instance: 500000 plus half a second at
  // 500000 is 750000, which puts the new instance at x = 750 instead of back at the start.
  ctrl->animate_movers(0.5f);
  ASSERT_NE(m.instance, nullptr);
  EXPECT_NEAR(services.positions[m.instance].x, 750.0f, 1.0f);
}

TEST_F(drawing, free_items_are_shown_once_and_hidden_behind_a_cut_plane) {
  const int32_t f = ctrl->new_free_item();
  map_free_item_t& item = ctrl->map.free_items[f];
  item = map_free_item_t{};
  item.position = {300, 0, 0};
  item.bounds = box_bounds({290, 0, -10}, {310, 10, 10});
  const int32_t plane = add_misc(map_misc_cut_plane, {0, 0, 0});
  map_misc_item_t& p = ctrl->map.misc_items[plane];
  p.vector[0] = {1, 0, 0};
  p.vector[1] = {0, 1, 1000};
  p.vector[2] = {0, -1, 1000};
  ASSERT_TRUE(ctrl->build_spatial_index());
  ctrl->draw_map(everywhere());
  // A second draw with the item still in view must not show it again; item.visible remembers that
  // it is shown.
  ctrl->draw_map(everywhere());
  EXPECT_EQ(services.shown, std::vector<int32_t>{f});
  EXPECT_EQ(item.visible, 1);
  // The item spans x 290 to 310 and z -10 to 10, on side 1 and inside the band, so a camera on
  // side 0 must not see it.
  p.value[0] = 0;
  ctrl->draw_map(everywhere());
  EXPECT_EQ(services.hidden, std::vector<int32_t>{f});
  EXPECT_EQ(item.visible, 0);
}

TEST_F(drawing, an_aux_edge_whose_build_fails_holds_no_slot) {
  const int32_t a = ctrl->add_aux_node({0, 0, 0});
  const int32_t b = ctrl->add_aux_node({100, 0, 0});
  const int32_t e = ctrl->new_aux_edge();
  map_aux_edge_t& aux = ctrl->map.aux_edges[e];
  aux = map_aux_edge_t{};
  aux.node[0] = a;
  aux.node[1] = b;
  aux.bounds = box_bounds({0, 0, 0}, {100, 0, 0});
  ASSERT_TRUE(ctrl->build_spatial_index());
  services.aux_builds = false;
  ctrl->draw_map(everywhere());
  // A failed build must give the slot back and leave -1 in the edge, so the next draw tries the
  // build again.
  EXPECT_EQ(aux.aux_slot, -1);
  EXPECT_TRUE(services.aux_drawn.empty());
  services.aux_builds = true;
  ctrl->draw_map(everywhere());
  EXPECT_GE(aux.aux_slot, 0);
  EXPECT_EQ(services.aux_drawn.size(), 1u);
  ctrl->draw_map(far_away());
  // Out of view the edge keeps its slot number, which is why it can index aux_slots here, and the
  // slot is merely marked as not in use.
  EXPECT_FALSE(ctrl->aux_slots[aux.aux_slot].in_use);
}

TEST_F(drawing, a_cleared_map_with_its_old_index_draws_nothing_and_a_mirror_pass_changes_nothing) {
  for (int i = 0; i < 4; ++i) add_edge(i * 100.0f, i * 100.0f + 50.0f);
  add_misc(map_misc_station, {0, 0, 0});
  ASSERT_TRUE(ctrl->build_spatial_index());
  ctrl->draw_map(everywhere());
  EXPECT_EQ(services.drawn.size(), 4u);

  services.forget_frame();
  // A mirror pass draws from another view within the same frame. If it updated slots and lists
  // too, it would drop what the main view still shows.
  ctrl->draw_map(far_away(), true);  // the mirror sees nothing, yet nothing leaves
  EXPECT_TRUE(services.drawn.empty());
  EXPECT_EQ(ctrl->lists[ctrl_list_stations].count, 1);
  EXPECT_TRUE(services.activations.empty());

  ctrl->clear_map();
  EXPECT_EQ(services.released.size(), 4u);
  services.forget_frame();
  // clear_map() does not rebuild the index, so the walk must check each key against the records
  // that still exist before it uses one.
  ctrl->draw_map(everywhere());  // the index still names four edges that are gone
  EXPECT_TRUE(services.built.empty());
  EXPECT_TRUE(services.drawn.empty());
}

}  // namespace
