// Behaviour lists and their include stack.
#include "behaviour/qsb_behaviors.h"

#include <string>

#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_instance_seam.h"
#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"qsb"};

constexpr size_t max_path = 64;
// The level of the deepest file that may still open a group.
constexpr int max_group_level = qsb_scanner_t::max_inputs - 1;

int level = 0;
qsb_parse_t* active = nullptr;  // the running top-level parse

// Parses a top file; every include still open when the parse ends is left, so the level is 0
// again afterwards.
int parse_top(const void* bytes, size_t size) {
  qsb_parse_t parse(qsb_behaviors_kind(), bytes, size);
  active = &parse;
  level = 1;
  const int result = qsb_behaviors_yyparse(&parse);
  active = nullptr;
  level = 0;
  return result;
}

int use_bytes(const void* bytes, size_t size, void*) {
  if (level == 0 || !active) return parse_top(bytes, size);
  if (active->scanner.push_input(bytes, size)) ++level;
  return qsb_parse_accepted;
}

}  // namespace

int qsb_behaviors_parse(const void* bytes, size_t size) {
  if (level != 0) return qsb_parse_aborted;  // one behaviour-list parse at a time
  return parse_top(bytes, size);
}

int qsb_behaviors_level() { return level; }

void qsb_behaviors_read(const char* path) {
  if (qsb_with_file(path, use_bytes, nullptr) == qsb_file_missing)
    logger.error("cannot find qsb_behaviors file (%s) at level (%i)", path, level);
}

void qsb_behaviors_action_load(const char* name) {
  if (qsb_instance_seam_t* instance = qsb_current_instance()) instance->load_behavior(name);
}

bool qsb_behaviors_action_include(const char* name) {
  const qsb_instance_seam_t* instance = qsb_current_instance();
  const std::string path = instance ? instance->join_info_path(name) : name;
  if (path.size() >= max_path) {
    logger.error("behaviors filename too long ! (%s)", path.c_str());
    return true;
  }
  if (level > max_group_level || !active) {
    logger.error("qsb_behaviors file (%s) refused at level (%i): groups nest at most %d deep",
                 path.c_str(), level, max_group_level);
    return false;
  }
  qsb_behaviors_read(path.c_str());
  return true;
}

void qsb_behaviors_action_leave() {
  if (active && active->scanner.pop_input()) --level;
}
