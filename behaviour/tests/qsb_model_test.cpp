// The model block through the host's cache: the two item kinds and their loaders, the block's
// layout and exact size, moving and unloading it, and the module guard's locks.
#include <cstring>
#include <string>
#include <vector>

#include "behaviour/qsb_layer.h"
#include "qsb_model_fixture.h"
#include "qsb_runner_harness.h"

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

TEST_F(qsb_models, the_loaders_take_exactly_their_suffix) {
  struct case_t {
    mm_loader_fn loader;
    const char* name;
    ci_ops_t* kind;  // null: the loader answers no item
  } cases[] = {
      {qsb_layer_loader, "/m/x.layer.xml", &qsb_layer_ops},
      {qsb_layer_loader, "/m/x.layer.xml.bak", nullptr},
      {qsb_layer_loader, "/m/X.LAYER.XML", nullptr},
      {qsb_layer_loader, "/m/x.info.xml", nullptr},
      {qsb_info_loader, "/m/x.info.xml", &qsb_info_ops},
      {qsb_info_loader, "/m/x.info.xml.bak", nullptr},
      {qsb_info_loader, "/m/x.Info.xml", nullptr},
      {qsb_info_loader, "/m/x.layer.xml", nullptr},
  };
  for (const case_t& c : cases) {
    const int locks = guard_locks();
    c_item_t* made = c.loader(nullptr, nullptr, c.name);
    if (!c.kind) {
      EXPECT_EQ(made, nullptr) << c.name;
      EXPECT_EQ(guard_locks(), locks) << c.name;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->ops, c.kind);
    EXPECT_STREQ(made->name, c.name);
    EXPECT_EQ(guard_locks(), locks + 1) << "one guard lock per item";
    eng::ci_dec_refs(made);
  }
  // Entries the records carry, completed by the host.
  EXPECT_EQ(qsb_info_ops.word7, -1);
  EXPECT_EQ(qsb_info_ops.word8, 7);
  EXPECT_EQ(qsb_layer_ops.word8, 8);
  EXPECT_NE(qsb_info_ops.move, nullptr);
  EXPECT_EQ(qsb_layer_ops.move, nullptr);
  EXPECT_NE(qsb_layer_ops.mem_free, nullptr);
}

// The block's size as its layout sums it up: the header, per layer a pointer and the instance's
// block, per look its table entry, per shader a pointer and its name (length + 4 rounded down to
// a multiple of 4), per sound a pointer and its name likewise. The words are pointer-sized here,
// so the header's six words take 40 bytes and a look's entry 16, and each look's part and the
// whole block end on a multiple of 8 (the 32-bit layout's 24-byte header, 4-byte pointers and
// 4-byte alignment, with the same sum).
size_t size_by_layout(const std::vector<size_t>& instances,
                      const std::vector<std::vector<std::string>>& looks,
                      const std::vector<std::string>& sounds) {
  const size_t word = sizeof(void*);
  auto text = [](const std::string& name) { return (name.size() + 4) / 4 * 4; };
  auto to8 = [](size_t n) { return (n + 7) / 8 * 8; };
  size_t size = 4 + 4 + word + word + 4 + 4 + word;  // counts, looks, handle, sounds, size, names
  for (size_t instance : instances) size += word + instance;
  size += looks.size() * (4 + 4 + word);
  for (const auto& look : looks) {
    size_t part = 0;
    for (const std::string& shader : look) part += word + text(shader);
    size = to8(size + part);
  }
  for (const std::string& sound : sounds) size += word + text(sound);
  return to8(size);
}

TEST_F(qsb_models, a_block_is_allocated_once_at_exactly_its_computed_size) {
  files["t2.layer.xml"] = model_layer("second", "");
  files["t.info.xml"] =
      info_file("<layer file=\"t.layer.xml\"/><layer name=\"x\" file=\"t2.layer.xml\"/>",
                "<look name=\"day\"><shader file=\"a.shd\"/><shader file=\"/shaders/bb.shd\"/>"
                "<shader file=\"c.shd\"/></look>");
  qsb_info_t expected{"/models/t/t.info.xml"};
  ASSERT_TRUE(read_info(expected)) << log_text();
  ASSERT_EQ(expected.layer_count(), 2);
  const size_t size =
      size_by_layout({expected.layer(0)->get_size(), expected.layer(1)->get_size()},
                     {{"/models/t/a.shd", "/shaders/bb.shd", "/models/t/c.shd"}}, {});
  EXPECT_EQ(qsb_model_block_size(expected), size);
  expected.release_model();
  host::cache_sweep();  // the layer items load again

  host_calls calls;
  ASSERT_NE(load_block(), nullptr) << log_text();
  EXPECT_EQ(guard_locks(), 3) << "the info item and two layer items";
  // The two layers' objects, then the block.
  ASSERT_EQ(calls.pinned.size(), 3u);
  EXPECT_EQ(calls.pinned[0], sizeof(qsb_layer_t));
  EXPECT_EQ(calls.pinned[2], size);
  EXPECT_EQ(static_cast<size_t>(block->size), size);
  EXPECT_EQ(block->sound_count, 0);
  EXPECT_EQ(block->sounds, nullptr);
  ASSERT_EQ(block->layer_count, 2);
  EXPECT_STREQ(qsb_model_layers(block)[1]->path, "/models/t/t2.layer.xml");
  EXPECT_EQ(qsb_model_layers(block)[1]->transitions->compound->group_count, 0);
  ASSERT_EQ(block->looks[0].shader_count, 3);
  EXPECT_STREQ(block->looks[0].shaders[1], "/shaders/bb.shd");
  // The instance blocks lie back to back after the layer pointers.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(qsb_model_layers(block)[0]),
            reinterpret_cast<uint8_t*>(block) + sizeof(qsb_model_block_t) + 2 * sizeof(void*));
  drop();
}

// Every pointer word of a block, and what it reads, before and after the host moved it.
std::vector<std::string> texts_of(qsb_model_block_t* block) {
  std::vector<std::string> out;
  for (int32_t l = 0; l < block->look_count; ++l)
    for (int32_t s = 0; s < block->looks[l].shader_count; ++s)
      out.push_back(block->looks[l].shaders[s]);
  for (int32_t s = 0; s < block->sound_count; ++s) out.push_back(block->sounds[s]);
  for (int32_t l = 0; l < block->layer_count; ++l) {
    qsb_instance_block_t* layer = qsb_model_layers(block)[l];
    out.push_back(layer->path);
    out.push_back(std::to_string(layer->state_counts[1]));
    for (int32_t b = 0; b < layer->behavior_count; ++b)
      out.push_back(std::to_string(layer->behaviors[b]->runner->behavior));
    out.push_back(std::to_string(layer->sets[0]->entry_count));
    out.push_back(std::to_string(qsb_transition_cells(layer->transitions)[0][1]->behavior));
    out.push_back(std::to_string(layer->transitions->state_animations[1][1].animation));
  }
  return out;
}

bool inside(const void* p, const qsb_model_block_t* block) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(block);
  return at >= base && at < base + block->size;
}

TEST_F(qsb_models, a_moved_block_reads_the_same_and_its_behaviours_still_run) {
  files["idle.xml"] = behavior_code(
      "<base><animation file=\"a.xml\" event=\"sound\" event_data=\"/sounds/bell.ogg\"/></base>",
      "", "<hold><animation file=\"a.xml\" frame=\"50%\"/></hold>");
  files["tr.xml"] = transitions_file(
      "<feature name=\"door\"><transition from=\"open\" to=\"closed\"><play_behavior "
      "file=\"wave.xml\"/></transition></feature><feature name=\"light\"><matrix><state "
      "name=\"on\" file=\"bb.xml\"/></matrix></feature>");
  ASSERT_NE(load_block(), nullptr) << log_text();
  const std::vector<std::string> before = texts_of(block);
  qsb_model_block_t* old = block;
  ASSERT_TRUE(host::cache_move_item(item));
  block = static_cast<qsb_model_block_t*>(item->object);
  ASSERT_NE(block, old);
  EXPECT_EQ(texts_of(block), before);
  qsb_instance_block_t* layer = qsb_model_layers(block)[0];
  const void* pointers[] = {layer,
                            layer->path,
                            layer->behaviors[0]->runner,
                            layer->transitions->compound,
                            layer->sets[0]->conditions,
                            qsb_instance_animations(layer)[1],
                            block->looks,
                            block->sounds[0]};
  for (const void* p : pointers) EXPECT_TRUE(inside(p, block));

  // The first behaviour plays its animation on a model of the moved block, to its end.
  qsm_t* model = eng::qsm_alloc_inst(block->model_info, 0);
  runner_harness runner(layer, model);
  runner.start(0);
  int steps = 0;
  while (runner.update(0.05f) && steps < 100) ++steps;
  EXPECT_EQ(steps, 19);
  ASSERT_EQ(runner.events.size(), 1u);
  EXPECT_EQ(runner.events[0].text, "0");  // the bell, sound 0 of the block
  EXPECT_EQ(runner.terminate(), 0);
  EXPECT_TRUE(runner.context.flags & 0x1) << "the hold set is reported";
  eng::qsm_free(model);
  drop();
}

TEST_F(qsb_models, the_model_handle_is_released_once_at_unload) {
  host_calls calls;
  ASSERT_NE(load_block(), nullptr);
  qsm_info_t* model = block->model_info;
  drop();
  EXPECT_TRUE(calls.releases.empty()) << "released while the item is kept";
  EXPECT_GT(host::cache_sweep(), 0);
  EXPECT_EQ(calls.releases, std::vector<qsm_info_t*>{model});
  EXPECT_EQ(guard_locks(), 0);
}

// Loads that fail answer no block and keep no model handle: a failed parse allocates none, a
// refused model is never released, refused memory fails the load after the parse.
TEST_F(qsb_models, failed_loads_allocate_no_block_and_keep_no_handle) {
  struct case_t {
    std::string info;
    size_t refuse_from;
    std::vector<size_t> pinned;  // of layer objects only, unless the block was asked for
    size_t releases;
  } cases[] = {
      {quill("<info version=\"1.0\" name=\"t\"><model file=\"t.qsm\"/>"
             "<layer file=\"t.layer.xml\"/></info>"),
       0,
       {sizeof(qsb_layer_t)},
       1},
      {info_file("<layer file=\"t.layer.xml\"/>", "<look name=\"a\"><skip count=\"1\"/></look>",
                 "missing.qsm"),
       0,
       {},
       0},
      {info_file("<layer file=\"t.layer.xml\"/>", "<look name=\"a\"><skip count=\"1\"/></look>"),
       2,
       {sizeof(qsb_layer_t), 0},
       1},
  };
  for (const case_t& c : cases) {
    host::log_clear();
    host_calls calls;
    calls.refuse_from = c.refuse_from;
    files["t.info.xml"] = c.info;
    EXPECT_EQ(load_block(), nullptr) << log_text();
    ASSERT_EQ(calls.pinned.size(), c.pinned.size()) << c.info;
    if (c.pinned.size() == 2) {
      EXPECT_GT(calls.pinned[1], sizeof(qsb_model_block_t));
      EXPECT_TRUE(log_text().find("<qsb> no memory for the model block of /models/t/t.info.xml") !=
                  std::string::npos)
          << log_text();
    }
    EXPECT_EQ(calls.releases.size(), c.releases) << c.info;
    for (qsm_info_t* model : calls.releases) EXPECT_NE(model, nullptr);
    host::cache_sweep();
    EXPECT_EQ(guard_locks(), 0);
  }
}

// The data tree's behaviour model loads whole: every file kind, every block type, groups of
// behaviour lists, single, blend and compound transitions, without a message.
TEST_F(qsb_models, the_data_trees_signal_loads_without_a_message) {
  host::set_data_dir(VK_SOURCE_DIR "/data");
  host::log_clear();
  item = eng::mm_precache("/models/behaviour/signal/signal.info.xml");
  ASSERT_NE(item, nullptr);
  block = static_cast<qsb_model_block_t*>(citem_acquire(item));
  ASSERT_NE(block, nullptr) << log_text();
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(block->look_count, 2);
  ASSERT_EQ(block->sound_count, 1);
  EXPECT_STREQ(block->sounds[0], "/sounds/behaviour/bell.ogg");
  ASSERT_EQ(block->layer_count, 1);
  qsb_instance_block_t* layer = qsb_model_layers(block)[0];
  EXPECT_EQ(layer->feature_count, 3);
  EXPECT_EQ(layer->behavior_count, 6);  // four files and two generated blends
  EXPECT_EQ(layer->animation_count, 5);
  EXPECT_EQ(layer->set_count, 2);
  for (int32_t b = 0; b < layer->behavior_count; ++b) EXPECT_NE(layer->behaviors[b], nullptr) << b;
  EXPECT_EQ(layer->transitions->compound->group_count, 1);
  drop();
}

}  // namespace
}  // namespace qsb_test
