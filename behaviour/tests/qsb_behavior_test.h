// Behavior-file tests: a loaded layer to look names up in, a fake instance that knows a few
// animation files, and a definition made current for each parse.
#pragma once
#include <string>

#include "behaviour/qsb_behavior.h"
#include "qsb_fixture.h"

namespace qsb_test {

// The code section of a behavior file around `code`, with the given features.
inline std::string behavior_file(const std::string& code,
                                 const std::string& features = "<features></features>",
                                 const std::string& more = "") {
  return "<?xml version=\"1.0\"?>\n<quill>\n<behavior version=\"1.0\" process=\"main\">\n" + more +
         features + "\n<code>\n" + code + "\n</code>\n</behavior>\n</quill>\n";
}

// "(line:column)" of the end of the first `marker` in `text`, as parser messages give it.
inline std::string at_end_of(const std::string& text, const std::string& marker) {
  const size_t end = text.find(marker) + marker.size();
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < end; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "(" + std::to_string(line) + ":" + std::to_string(end - line_start) + ")";
}

class qsb_behavior_files : public qsb_files {
 protected:
  void SetUp() override {
    qsb_files::SetUp();
    const std::string text = layer_file(
        "<processes><process name=\"main\"/><process name=\"face\"/></processes>\n"
        "<attributes><attribute name=\"speed\"/><attribute name=\"count\" type=\"int\"/>"
        "<attribute name=\"on\" type=\"boolean\"/></attributes>\n"
        "<features><group><feature name=\"door\"><state>open</state><state>closed</state>"
        "</feature><feature name=\"light\"><state>off</state><state>on</state></feature>"
        "</group></features>\n<load_behaviors file=\"b.xml\"/>");
    qsb_set_current_layer(&layer);
    ASSERT_EQ(qsb_layer_parse(text.data(), text.size()), qsb_parse_accepted) << log_text();
    qsb_set_current_layer(nullptr);
    instance.layer_object = &layer;
    instance.files = {{"/models/m/one.qsa", {1.0f, 10}},
                      {"/models/m/two.qsa", {2.0f, 20}},
                      {"/models/m/three.qsa", {3.0f, 30}},
                      {"/models/m/four.qsa", {4.0f, 40}},
                      {"/models/m/still.qsa", {0.0f, 1}}};
    qsb_set_current_behavior(&behavior);
    host::log_clear();
  }

  int parse(const std::string& text) { return qsb_behavior_parse(text.data(), text.size()); }
  // The n-th child of the root, and its children by index.
  qsb_build_node_t* top(size_t n = 0) { return behavior.root()->children.at(n).get(); }
  static qsb_build_node_t* child(qsb_build_node_t* node, size_t n) {
    return node->children.at(n).get();
  }
  std::string last_message() const {
    const std::vector<std::string> m = messages();
    return m.empty() ? "" : m.back();
  }

  qsb_layer_t layer;
  qsb_behavior_t behavior{0};
};

}  // namespace qsb_test
