// The model block through the host's cache: the two item kinds and their loaders, the block's
// layout and exact size, moving and unloading it, and the module guard's locks.
#include <cstring>
#include <string>
#include <vector>

#include "qsb_model_fixture.h"

namespace qsb_test {
namespace {

TEST_F(qsb_models, an_info_file_builds_one_block_with_its_layers_looks_and_sounds) {
  files["idle.xml"] = behavior_code(
      "<base><animation file=\"a.xml\" event=\"sound\" event_data=\"/sounds/bell.ogg\"/></base>");
  ASSERT_NE(load_block(), nullptr) << log_text();
  EXPECT_EQ(block->layer_count, 1);
  EXPECT_NE(block->model_info, nullptr);
  ASSERT_EQ(block->look_count, 1);
  ASSERT_EQ(block->looks[0].shader_count, 1);
  EXPECT_STREQ(block->looks[0].shaders[0], "/models/t/a.shd");
  ASSERT_EQ(block->sound_count, 1);
  EXPECT_STREQ(block->sounds[0], "/sounds/bell.ogg");
  qsb_instance_block_t* layer = qsb_model_layers(block)[0];
  EXPECT_STREQ(layer->path, "/models/t/t.layer.xml");
  EXPECT_EQ(layer->feature_count, 2);
  EXPECT_EQ(layer->behavior_count, 2);
  EXPECT_EQ(layer->animation_count, 2);
  drop();
}

}  // namespace
}  // namespace qsb_test
