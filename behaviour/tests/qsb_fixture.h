// Behaviour-layer tests: a host whose file system holds only what the test writes, a fake layer
// instance standing where the loading instance stands, and queries of the host's log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviour/qsb_animation.h"
#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance_seam.h"
#include "behaviour/qsb_layer.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "qsb_fake_instance.h"

namespace qsb_test {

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
    qsb_set_current_behavior(nullptr);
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
