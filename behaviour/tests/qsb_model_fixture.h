// Model tests: the two item kinds registered with the host's cache as the world registration
// registers them, the module guard's lock hooks counting, and a small model folder written into
// the test's data: a model with two bones, animations, a layer with two features, a behaviour
// list, behavior files and transitions, and the info file tying them together. Each test may
// replace any of the files before it loads.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "behaviour/qsb_info.h"
#include "behaviour/qsb_instance.h"
#include "behaviour/qsb_model.h"
#include "engine/citem.h"
#include "frame/frame.h"
#include "frame/world_services.h"
#include "host/engine/cache.h"
#include "qsb_fixture.h"

namespace qsb_test {

// The module guard's locks as the hooks see them.
inline int& guard_locks() {
  static int locks = 0;
  return locks;
}

inline std::string quill(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<quill>\n" + body + "\n</quill>\n";
}
inline std::string animation_file(const std::string& qsa, const std::string& features = "") {
  return quill("<animation file=\"" + qsa + "\" version=\"1.0\"><features>" + features +
               "</features></animation>");
}
// A behavior file of process "main" around its code.
inline std::string behavior_code(const std::string& code, const std::string& features = "",
                                 const std::string& hold = "") {
  return quill("<behavior version=\"1.0\" process=\"main\">\n<features>" + features +
               "</features>" + hold + "\n<code>\n" + code + "\n</code>\n</behavior>");
}
inline std::string behaviors_list(const std::string& entries) {
  return quill("<behaviors version=\"1.0\">" + entries + "</behaviors>");
}
inline std::string transitions_file(const std::string& simple, const std::string& compound = "") {
  return quill("<transitions version=\"1.0\">\n<simple>" + simple + "</simple>\n<compound>" +
               compound + "</compound>\n</transitions>");
}
// A layer named `name` with one process, features door (open, closed), light (off, on) and
// `more`, the behaviour list b.xml and, when given, a transitions file.
inline std::string model_layer(const std::string& name, const std::string& transitions = "tr.xml",
                               const std::string& more = "") {
  return layer_file(
      "<processes><process name=\"main\"/></processes>\n<attributes></attributes>\n"
      "<features><group><feature name=\"door\"><state>open</state>"
      "<state>closed</state></feature><feature name=\"light\"><state>off</state>"
      "<state>on</state></feature>" +
          more + "</group></features>\n<load_behaviors file=\"b.xml\"/>" +
          (transitions.empty() ? "" : "<load_transitions file=\"" + transitions + "\"/>"),
      name);
}
// Features f2 to f7 (states a, b), to follow door and light: feature index n is fn.
inline std::string more_features() {
  std::string out;
  for (int i = 2; i <= 7; ++i)
    out +=
        "<feature name=\"f" + std::to_string(i) + "\"><state>a</state><state>b</state></feature>";
  return out;
}
inline std::string info_file(const std::string& layers, const std::string& looks,
                             const std::string& model = "t.qsm") {
  return quill("<info version=\"1.0\" name=\"t\"><model file=\"" + model + "\"/>" + layers +
               "<looks>" + looks + "</looks></info>");
}

// Records, through the module's engine table while it lives, the model handles released and the
// sizes of pinned memory asked for; from the refuse_from-th request on (counting from 1; 0 never)
// pinned memory is refused.
class host_calls {
 public:
  std::vector<qsm_info_t*> releases;
  std::vector<size_t> pinned;
  size_t refuse_from = 0;

  host_calls() {
    active() = this;
    release_ = eng::qsm_info_release;
    pin_ = eng::ci_alloc_mem_fix;
    eng::qsm_info_release = [](qsm_info_t* model) {
      active()->releases.push_back(model);
      active()->release_(model);
    };
    eng::ci_alloc_mem_fix = [](c_item_t* item, size_t size) -> void* {
      host_calls* calls = active();
      calls->pinned.push_back(size);
      const bool refused = calls->refuse_from && calls->pinned.size() >= calls->refuse_from;
      return refused ? nullptr : calls->pin_(item, size);
    };
  }
  ~host_calls() {
    eng::qsm_info_release = release_;
    eng::ci_alloc_mem_fix = pin_;
    active() = nullptr;
  }
  host_calls(const host_calls&) = delete;
  host_calls& operator=(const host_calls&) = delete;

 private:
  static host_calls*& active() {
    static host_calls* calls = nullptr;
    return calls;
  }
  decltype(eng::qsm_info_release) release_;
  decltype(eng::ci_alloc_mem_fix) pin_;
};

class qsb_models : public qsb_files {
 protected:
  static constexpr const char* dir = "/models/t/";

  void SetUp() override {
    qsb_files::SetUp();
    qsb_set_current_instance(nullptr);
    guard_locks() = 0;
    module_hooks_set([] { ++guard_locks(); }, [] { --guard_locks(); });
    qsb_info_ops_init();
    info_loader_ = eng::mm_register_loader(0, qsb_info_loader, nullptr);
    qsb_layer_ops_init();
    layer_loader_ = eng::mm_register_loader(0, qsb_layer_loader, nullptr);
    files = {
        {"t.qsm", "qsm 1\nbone root -1 0 0 0\nbone arm 0 0 10 0\n"},
        {"a.qsa", "qsa 1 frames 10 fps 10\n"},
        {"b.qsa", "qsa 1 frames 20 fps 10\n"},
        {"a.xml", animation_file("a.qsa", "<feature name=\"door\" in=\"open\"/>")},
        {"b.xml", behaviors_list("<behavior file=\"idle.xml\"/><behavior file=\"wave.xml\"/>")},
        {"bb.xml", animation_file("b.qsa")},
        {"idle.xml", behavior_code("<base><animation file=\"a.xml\"/></base>")},
        {"wave.xml", behavior_code("<base><animation file=\"bb.xml\"/></base>")},
        {"tr.xml", transitions_file("")},
        {"t.layer.xml", model_layer("base")},
        {"t.info.xml", info_file("<layer file=\"t.layer.xml\"/>",
                                 "<look name=\"day\"><shader file=\"a.shd\"/></look>")},
    };
  }
  void TearDown() override {
    drop();
    info.release_model();
    host::cache_sweep();
    eng::mm_unregister_loader(info_loader_);
    eng::mm_unregister_loader(layer_loader_);
    EXPECT_EQ(guard_locks(), 0) << "an item of the behaviour kinds outlived the sweep";
    module_hooks_set(nullptr, nullptr);
    qsb_set_current_info(nullptr);
    qsb_set_current_transitions(nullptr);
    qsb_files::TearDown();
  }

  // Writes the model folder's files (after the test changed what it wanted).
  void write_files() {
    for (const auto& [name, text] : files) write(dir + name, text);
  }

  // Reads the info file into `info` as the item load does, without building a block.
  bool read_info(qsb_info_t& info, const std::string& file = "t.info.xml") {
    write_files();
    qsb_set_current_info(&info);
    const bool read = qsb_info_read((dir + file).c_str());
    qsb_set_current_info(nullptr);
    return read;
  }

  // The item of an info file, loaded: its block (null when it did not load). The test gives the
  // item back with drop().
  qsb_model_block_t* load_block(const std::string& file = "t.info.xml") {
    write_files();
    item = eng::mm_precache((dir + file).c_str());
    if (!item) return nullptr;
    block = static_cast<qsb_model_block_t*>(citem_acquire(item));
    if (!block) {
      eng::ci_dec_refs(item);
      item = nullptr;
    }
    return block;
  }
  void drop() {
    if (!item) return;
    citem_release(item);
    eng::ci_dec_refs(item);
    item = nullptr;
    block = nullptr;
  }

  std::map<std::string, std::string> files;  // name in the model folder -> text
  qsb_info_t info{"/models/t/t.info.xml"};   // its model handle is released after the test
  c_item_t* item = nullptr;
  qsb_model_block_t* block = nullptr;

 private:
  void* info_loader_ = nullptr;
  void* layer_loader_ = nullptr;
};

}  // namespace qsb_test
