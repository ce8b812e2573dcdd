// The notebook's road-map page: the whole map in overview, the five layer buttons, and the area
// map's defaults given back on hide.
#include <gtest/gtest.h>

#include "screens/map/area_map.h"
#include "screens/map/roadmap_page.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui.h"

namespace {

class roadmap_page : public ui_test::ui_fixture {
 protected:
  void SetUp() override {
    ui_test::ui_fixture::SetUp();
    window = ui_winsert("notebook", "roadmap", 0, "/ui/notebook/roadmap.esc", true);
    ASSERT_NE(window, nullptr);
    page = dynamic_cast<ui_screen_roadmap_t*>(ui_whandler(window));
    map = view<ui_area_map_t>(window, roadmap_map_id);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(map, nullptr);
  }
  std::vector<int> pressed() {
    std::vector<int> out;
    for (int i = 0; i < roadmap_layer_count; ++i)
      out.push_back(view<ui_button_t>(window, roadmap_first_button + 10 * i)->pressed);
    return out;
  }
  c_item_t* window = nullptr;
  ui_screen_roadmap_t* page = nullptr;
  ui_area_map_t* map = nullptr;
};

TEST_F(roadmap_page, shows_every_layer_and_keeps_a_released_button_over_hide_and_show) {
  EXPECT_EQ(page->layer_mask, 31);
  EXPECT_EQ(map->layer_mask, 27) << "the map's own default until the page shows";
  ui_wshow(window, 0);
  frame();
  EXPECT_EQ(pressed(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(map->layer_mask, 31);
  EXPECT_EQ(map->name_color, 0xFF40FF40u);
  EXPECT_FALSE(map->close_up);
  EXPECT_FALSE(map->follow_avatar);
  EXPECT_FLOAT_EQ(map->camera_height, 1880000.0f);

  // Releasing the dealers' button clears bit 4 on the page and the map.
  click_on(view<ui_button_t>(window, 220));
  EXPECT_EQ(page->layer_mask, 27);
  EXPECT_EQ(map->layer_mask, 27);
  click_on(view<ui_button_t>(window, 240));
  EXPECT_EQ(page->layer_mask, 11);
  EXPECT_EQ(map->layer_mask, 11);

  // Hidden: the map's defaults again, its camera as the page left it.
  map->name_color = 0x12345678u;
  ui_whide(window);
  frame();
  EXPECT_EQ(map->layer_mask, 27);
  EXPECT_EQ(map->name_color, 0xFF10DC00u);
  EXPECT_TRUE(map->labels_dirty);
  EXPECT_FALSE(map->follow_avatar);
  EXPECT_FLOAT_EQ(map->camera_height, 1880000.0f);

  ui_wshow(window, 0);
  frame();
  EXPECT_EQ(pressed(), (std::vector<int>{1, 1, 0, 1, 0}));
  EXPECT_EQ(map->layer_mask, 11);
}

TEST_F(roadmap_page, other_actions_and_components_change_nothing) {
  ui_wshow(window, 0);
  frame();
  uint8_t off = 0;
  ui_view_t* dealers = view<ui_view_t>(window, 220);
  page->handle(dealers, 1, &off);  // the pointer left it
  page->handle(map, 2, &off);      // a click on the map
  page->handle(nullptr, 2, &off);
  EXPECT_EQ(page->layer_mask, 31);
  page->handle(dealers, 2, nullptr);  // a click without its state reads as released
  EXPECT_EQ(page->layer_mask, 27);
  page->handle(dealers, 2, &(off = 1));
  EXPECT_EQ(page->layer_mask, 31);
}

}  // namespace
