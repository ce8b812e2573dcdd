// Target models of the game controller over the active stations, in a tavenor session.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/client_proc.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/targets.h"
#include "road/tests/tavenor_session.h"

namespace {

// Opening the session must be enough to have a model for each kind below target_count, so they are
// checked before a frame runs. One station is then added by hand, so that a direct draw has
// something to record.
TEST(targets_session, the_four_target_models_are_made_with_the_map_and_drawn) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
  for (int k = 0; k < target_count; ++k)
    EXPECT_NE(ctrl->targets().model(static_cast<target_kind_t>(k)), nullptr) << k;
  h.run_frames(3);
  // They are lit by the session's lights.
  const int32_t i = ctrl->new_misc_item();
  ASSERT_GE(i, 0);
  ctrl->map.misc_items[i].type = map_misc_gas_station;
  // The list stores the index of the misc item in the pointer itself, not an address, so the entry
  // must not be dereferenced.
  ctrl->lists[ctrl_list_stations].insert(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  // Drops what the three frames drew, so that record 0 comes from the draw call below.
  host::qsm_draws_clear();
  ctrl->targets().draw(0.02f);
  ASSERT_FALSE(host::qsm_draws().empty());
  auto* world = dynamic_cast<client_proc_t*>(ctrl->process);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(host::qsm_draws()[0].lights, world->get_lights());
  h.stop();
}

TEST(targets_session, each_active_station_shows_the_model_of_its_kind_at_its_point) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
  struct case_t {
    int32_t type;
    const char* model;
  };
  const case_t cases[] = {
      {map_misc_gas_station, "/models/free_items/target/target_gas.qsm"},
      {map_misc_service, "/models/free_items/target/target_service.qsm"},
      {map_misc_scales, "/models/free_items/target/target_weigh.qsm"},
      {map_misc_station, "/models/free_items/target/target2.qsm"},
  };
  // Far from the map's own stations, activated as the view would activate them; an index past
  // the misc items is skipped.
  vptrlist_t& active = ctrl->lists[ctrl_list_stations];
  std::vector<vec_t> points;
  for (const case_t& c : cases) {
    const int32_t i = ctrl->new_misc_item();
    ASSERT_GE(i, 0);
    map_misc_item_t& item = ctrl->map.misc_items[i];
    item.type = c.type;
    // The points lie 1,000 apart from x = 5,000,000 on; floats hold these values exactly, so the
    // drawn positions can be compared without a tolerance.
    item.point[0] = {5.0e6f + 1000.0f * static_cast<float>(points.size()), 20.0f, 5.0e6f};
    points.push_back(item.point[0]);
    item.list_node = active.insert_front(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  }
  // Valid indices end at count - 1, so count is the first one with no item.
  void* stale = reinterpret_cast<void*>(static_cast<intptr_t>(ctrl->map.misc_items.count));
  active.insert_front(stale);

  host::qsm_draws_clear();
  ctrl->targets().draw(0.02f);
  active.remove(stale);
  // A multimap, since a model can be drawn more than once; the translation is row 3 of the matrix.
  std::multimap<std::string, vec_t> drawn;
  for (const host::qsm_draw_record& d : host::qsm_draws())
    drawn.emplace(d.file, vec_t{d.matrix.m[3][0], d.matrix.m[3][1], d.matrix.m[3][2]});
  for (size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(cases[k].model);
    int at_point = 0, others = 0;
    for (const auto& [model, at] : drawn) {
      if (at.x != points[k].x || at.y != points[k].y || at.z != points[k].z) continue;
      // Counts the draw for the expected model or for a wrong one; draws at other points were
      // skipped above.
      ++(model == cases[k].model ? at_point : others);
    }
    EXPECT_GT(at_point, 0);
    EXPECT_EQ(others, 0);
  }
  h.stop();
}

}  // namespace
