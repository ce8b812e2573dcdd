// Behaviour-layer tests: a host whose file system holds only what the test writes, a fake layer
// instance standing where the loading instance stands, and queries of the host's log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviour/qsb_animation.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance_seam.h"
#include "behaviour/qsb_layer.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace qsb_test {

// Records what the readers ask of the instance. Names are joined with `dir` as the instance
// joins them with the info file's directory.
class fake_instance : public qsb_instance_seam_t {
 public:
  std::string dir = "/models/m/";
  std::vector<std::string> loaded;  // load_behavior, in call order, joined
  qsb_animation_t* animation = nullptr;
  qsm_info_t* model = nullptr;
  const qsb_layer_t* layer_object = nullptr;

  std::string join_info_path(const char* name) const override {
    return name[0] == '/' ? std::string(name) : dir + name;
  }
  bool load_behavior(const char* name) override {
    loaded.push_back(join_info_path(name));
    return true;
  }
  qsb_animation_t* current_animation() override { return animation; }
  qsm_info_t* model_info() override { return model; }
  const qsb_layer_t* layer() const override { return layer_object; }
};

class qsb_files : public ::testing::Test {
 protected:
  void SetUp() override {
    h.data_tree(h.tmp("bare"));
    host::log_clear();
    qsb_set_current_instance(&instance);
  }
  void TearDown() override {
    qsb_set_current_instance(nullptr);
    qsb_set_current_layer(nullptr);
  }

  void write(const std::string& path, const std::string& text) { h.write_data(path, text); }

  // Texts of the log lines of one channel, in order.
  static std::vector<std::string> lines(host::channel level) {
    std::vector<std::string> out;
    for (const host::log_line& line : host::log_lines())
      if (line.level == level) out.push_back(line.text);
    return out;
  }
  static std::vector<std::string> messages() { return lines(host::channel::message); }
  static bool logged(host::channel level, const std::string& text) {
    for (const std::string& line : lines(level))
      if (line == text) return true;
    return false;
  }
  static std::string log_text() {
    std::string out;
    for (const host::log_line& line : host::log_lines()) out += line.text + "\n";
    return out;
  }

  host::test_host h;
  fake_instance instance;
};

// A layer file around the given layer content (processes, attributes, features, loads).
inline std::string layer_file(const std::string& content, const std::string& name = "base") {
  return "<?xml version=\"1.0\"?>\n<quill>\n<layer version=\"1.0\" name=\"" + name + "\">\n" +
         content + "\n</layer>\n</quill>\n";
}

// Layer content with one process, the given attributes and features, and a behaviours file.
inline std::string layer_content(const std::string& attributes, const std::string& features) {
  return "<processes><process name=\"main\"/></processes>\n<attributes>" + attributes +
         "</attributes>\n<features>" + features + "</features>\n<load_behaviors file=\"b.xml\"/>";
}

}  // namespace qsb_test
