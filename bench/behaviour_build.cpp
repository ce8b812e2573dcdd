// The ".info.xml" load of a generated model through the host's cache, and a move of its block.
// The model: 4 layers, each with 8 features of 3 states, a behaviour list of 100 behavior files
// (sequences, parallels, blends and normalised blocks over ramped animations, with events and
// hold sets), 50 animation files, and 40 single and 20 compound transitions, some of them blends.
// Every file is written into a temporary folder mounted at "/bb/".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/qsb_records.h"
#include "engine/vfs.h"
#include "frame/world_services.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"

namespace {

constexpr int layer_count = 4;
constexpr int behavior_count = 100;
constexpr int animation_count = 50;
constexpr int feature_count = 8;
// The order matters: the generators below pick states by index, and the layer file declares them
// in this same order.
const char* const states[] = {"low", "mid", "high"};

std::string quill(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<quill>\n" + body + "\n</quill>\n";
}
std::string feature(int f) { return "f" + std::to_string(f); }
std::string animation(int a) { return "a" + std::to_string(a) + ".xml"; }

// Makes the text of one behaviour; b % 4 picks one of four shapes, so each shape occurs 25 times
// in a layer.
std::string behavior_file(int layer, int b) {
  // As 7 and 50 share no factor, the 100 behaviours of a layer start from every animation exactly
  // twice. The offsets 11 and 23 keep the three names distinct: layer 1 with b = 8 gives 57 % 50 =
  // 7, so a7, a18 and a30.
  const int a = (b * 7 + layer) % animation_count;
  const std::string one = animation(a), two = animation((a + 11) % animation_count),
                    three = animation((a + 23) % animation_count);
  std::string code;
  switch (b % 4) {
    case 0:
      code = "<base><sequence><animation file=\"" + one + "\" ramp_in=\"20%\"/><animation file=\"" +
             two + "\" event=\"sound\" event_data=\"/bb/s" + std::to_string(b % 5) +
             ".ogg\"/></sequence></base>";
      break;
    case 1:
      code = "<base><blend overlay=\"30%\"><animation file=\"" + one + "\"/><animation file=\"" +
             two + "\" end_action=\"freeze\"/></blend></base>";
      break;
    case 2:
      code = "<base><normalize><animation file=\"" + one + "\" ramp=\"10%\"/><animation file=\"" +
             two +
             "\" weight=\"0.5\"/></normalize><parallel event=\"question\" "
             "event_data=\"may I\"><animation file=\"" +
             three + "\" speed=\"2.0\"/></parallel></base>";
      break;
    default:
      code = "<base><animation file=\"" + one + "\"><parallel time=\"50%\"><animation file=\"" +
             three + "\"/></parallel></animation></base>";
      break;
  }
  const std::string f = feature(b % feature_count);
  const std::string hold = b % 4 == 3 ? "<hold><animation file=\"" + one +
                                            "\" frame=\"50%\"/>"
                                            "</hold>"
                                      : "<hold><generated_freeze/></hold>";
  // The feature index and the target state both depend on b, so even features go from low to mid
  // and odd ones from low to high. For b = 3 that is f3 from low to high, with a hold on a frame
  // of its first animation.
  return quill("<behavior version=\"1.0\" process=\"main\"><features><feature name=\"" + f +
               "\" from=\"low\" to=\"" + states[1 + b % 2] + "\"/></features>" + hold + "<code>" +
               code + "</code></behavior>");
}

// The file names built from the prefix must match those that scene_t writes, or the layer would
// refer to files that do not exist.
std::string layer_file(int layer) {
  std::string features;
  for (int f = 0; f < feature_count; ++f)
    features += "<feature name=\"" + feature(f) +
                "\"><state>low</state><state>mid</state><state>high</state></feature>";
  const std::string prefix = "l" + std::to_string(layer);
  return quill("<layer version=\"1.0\" name=\"" + prefix +
               "\"><processes><process name=\"main\"/></processes><attributes></attributes>"
               "<features><group>" +
               features + "</group></features><load_behaviors file=\"" + prefix +
               "_b.xml\"/><load_transitions file=\"" + prefix + "_t.xml\"/></layer>");
}

std::string behaviors_file(int layer) {
  std::string entries;
  for (int b = 0; b < behavior_count; ++b)
    entries += "<behavior file=\"l" + std::to_string(layer) + "_" + std::to_string(b) + ".xml\"/>";
  return quill("<behaviors version=\"1.0\">" + entries + "</behaviors>");
}

// Makes the transitions of one layer. The behaviour files named here must be among the 100 of the
// same layer: single transitions reach at most number 78 and compound ones at most 95.
std::string transitions_file(int layer) {
  const std::string prefix = "l" + std::to_string(layer) + "_";
  std::string simple;
  int made = 0;
  for (int f = 0; f < feature_count; ++f) {
    simple += "<feature name=\"" + feature(f) +
              "\"><matrix overlay=\"50%\"><state name=\"mid\" "
              "file=\"" +
              animation(f) + "\"/></matrix>";
    for (int from = 0; from < 3; ++from)
      for (int to = 0; to < 3; ++to) {
        // Eight features with six changes of state each would give 48. The limit of 40 is reached
        // in f6 after four of them, and f7 is left with its matrix alone.
        if (from == to || made == 40) continue;
        // Every fifth transition is a blend, which makes 8 of the 40. The highest animation used
        // is 36, within the 50 that exist.
        const std::string action =
            made % 5 == 0
                ? "<blend overlay=\"25%\"><from><animation file=\"" + animation(made) +
                      "\"/></from><to><animation file=\"" + animation(made + 1) +
                      "\"/></to></blend>"
                : "<play_behavior file=\"" + prefix + std::to_string(made * 2) + ".xml\"/>";
        simple += std::string("<transition from=\"") + states[from] + "\" to=\"" + states[to] +
                  "\">" + action + "</transition>";
        ++made;
      }
    simple += "</feature>";
  }
  std::string compound;
  for (int c = 0; c < 20; ++c) {
    // Compound transitions have 2, 3 or 4 features. Steps of 3 modulo 8 do not meet the same
    // feature twice within four steps: c = 2 gives f2, f5, f0 and f3. Each c below 20 has its own
    // pair of c % 8 and c % 3, so no feature set occurs twice.
    const int k = 2 + c % 3;
    compound += "<transition><features>";
    for (int i = 0; i < k; ++i)
      compound += "<feature name=\"" + feature((c + 3 * i) % feature_count) + "\" from=\"" +
                  states[c % 3] + "\" to=\"" + states[(c + i + 1) % 3] + "\"/>";
    compound += "</features><play_behavior file=\"" + prefix + std::to_string(c * 5) +
                ".xml\"/></transition>";
  }
  return quill("<transitions version=\"1.0\"><simple>" + simple + "</simple><compound>" + compound +
               "</compound></transitions>");
}

struct scene_t {
  std::string dir;
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it.
    std::ofstream(dir + "/" + name) << text;
  }

  scene_t() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/qsb_build_XXXXXX";
    dir = mkdtemp(pattern);
    write("m.qsm", "qsm 1\nbone root -1 0 0 0\nbone arm 0 0 10 0\n");
    // Animation a has 10 + a frames, so lengths vary between files while the second key, at frame
    // 5, lies inside the shortest of them.
    for (int a = 0; a < animation_count; ++a) {
      write("a" + std::to_string(a) + ".qsa", "qsa 1 frames " + std::to_string(10 + a) +
                                                  " fps 10\nkey arm 0 0 10 0\nkey arm 5 0 12 0\n");
      write(animation(a),
            quill("<animation file=\"a" + std::to_string(a) +
                  ".qsa\" version=\"1.0\"><features><feature name=\"" + feature(a % feature_count) +
                  "\" in=\"mid\"/></features></animation>"));
    }
    std::string layers;
    for (int l = 0; l < layer_count; ++l) {
      const std::string prefix = "l" + std::to_string(l);
      write(prefix + ".layer.xml", layer_file(l));
      write(prefix + "_b.xml", behaviors_file(l));
      write(prefix + "_t.xml", transitions_file(l));
      for (int b = 0; b < behavior_count; ++b)
        write(prefix + "_" + std::to_string(b) + ".xml", behavior_file(l, b));
      layers += "<layer file=\"" + prefix + ".layer.xml\"/>";
    }
    write("m.info.xml",
          quill("<info version=\"1.0\" name=\"m\"><model file=\"m.qsm\"/>" + layers +
                "<looks><look name=\"day\"><shader file=\"a.shd\"/><skip count=\"3\"/></look>"
                "</looks></info>"));
    // The mount and both loaders have to be ready before the first load. Each loader's handle is
    // kept, because the destructor needs it to unregister.
    eng::vfs_mount_device("/bb", dir.c_str(), 5000, vfs_mount_read);
    qsb_info_ops_init();
    info_loader = eng::mm_register_loader(0, qsb_info_loader, nullptr);
    qsb_layer_ops_init();
    layer_loader = eng::mm_register_loader(0, qsb_layer_loader, nullptr);
  }
  ~scene_t() {
    eng::mm_unregister_loader(info_loader);
    eng::mm_unregister_loader(layer_loader);
  }
  void* info_loader = nullptr;
  void* layer_loader = nullptr;
};

// Declared ahead because scene() checks the model with both. Neither may call scene() itself, as
// that would enter the initialisation of its static again.
c_item_t* load();
void unload(c_item_t* item);

// The scene, made once; its model has to load without a message.
scene_t& scene() {
  // The scene is initialised before the check, which loads through its mount and loaders. Both are
  // static, so the trial load runs once and its cost stays out of the timed loops.
  static scene_t s;
  static const bool checked = [] {
    host::log_clear();
    unload(load());
    // The messages are printed before the abort below, so a broken generator shows what the load
    // complained about.
    for (const host::log_line& line : host::log_lines())
      std::fprintf(stderr, "%s\n", line.text.c_str());
    return host::log_lines().empty();
  }();
  if (!checked) std::abort();
  return s;
}

// Loads the block; aborts when it does not load whole.
c_item_t* load() {
  c_item_t* item = eng::mm_precache("/bb/m.info.xml");
  auto* block = item ? static_cast<qsb_model_block_t*>(citem_acquire(item)) : nullptr;
  // The layer count must match exactly, but the behaviours are compared with a lower bound,
  // because blend transitions add generated behaviours to the 100 from files.
  if (!block || block->layer_count != layer_count ||
      qsb_model_layers(block)[0]->behavior_count < behavior_count)
    std::abort();
  return item;
}
// Undoes load() in reverse: first the acquire, then the reference from the precache. The sweep
// then clears unreferenced items, so that the next load() builds the model again.
void unload(c_item_t* item) {
  citem_release(item);
  eng::ci_dec_refs(item);
  host::cache_sweep();
}

void BM_info_load(benchmark::State& state) {
  scene();
  for (auto _ : state) {
    c_item_t* item = load();
    // Pausing keeps the release and the sweep out of the measurement, which leaves the load
    // itself.
    state.PauseTiming();
    unload(item);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_info_load)->Unit(benchmark::kMillisecond);

void BM_block_move(benchmark::State& state) {
  scene();
  c_item_t* item = load();
  // The size is read once before the loop. No pointer into the block is kept, since each pass
  // moves it; the item is what stays valid.
  state.counters["bytes"] = static_cast<qsb_model_block_t*>(item->object)->size;
  for (auto _ : state)
    if (!host::cache_move_item(item)) std::abort();
  unload(item);
}
BENCHMARK(BM_block_move)->Unit(benchmark::kMicrosecond);

}  // namespace
