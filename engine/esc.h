// Entity and window scripts (".esc"). One grammar serves entity blocks and windows:
//
//   # comment to the end of the line (also //)
//   block {
//     entity "game.ctrl" { }
//     entity "environment" { start_hour = 8  position = 0 100 0 }
//   }
//   window "ui.handler.menu.main" {
//     rect = 0 800 600 0
//     view "ui.comp.common.button" { id = 10 value = "@@mm_new_game@@" }
//     group "ui.comp.group" { id = 50  view "ui.comp.text" { id = 51 } }
//   }
//
// A property is `key = value`; the value is every following word or "quoted string" up to the next
// `key =`, node or closing brace. Class names are registered entity classes. A file holds exactly
// one block or window. Strings take \" and \\; names are at most 63 characters.
//
// A malformed script is logged with file and line and gives an empty template (valid false).
#pragma once
#include <string>
#include <vector>

class entity_t;

struct esc_property_t {
  std::string key;
  std::vector<std::string> words;
  int line = 0;
};

struct esc_node_t {
  std::string kind;        // "block", "entity", "window", "view", "group"
  std::string class_name;  // empty for a block
  std::vector<esc_property_t> properties;
  std::vector<esc_node_t> children;
  int line = 0;
};

struct esc_template_t {
  std::string file;
  esc_node_t root;
  bool valid = false;
};

constexpr int esc_name_max = 63;
constexpr int esc_depth_max = 32;

// Parses script text; `file` names it in log lines. Never fails: errors give an empty template.
esc_template_t esc_parse(const char* text, size_t size, const char* file);

// Sets every property of the node on the entity through its member editors. An unknown key or a
// bad value is logged with file and line; answers false when any property failed.
bool esc_apply_properties(entity_t* entity, const esc_node_t& node, const char* file);
