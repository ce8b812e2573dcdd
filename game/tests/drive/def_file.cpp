/*
 * Looks up one value by slurping the file and parsing it into a pool that lives only for the call,
 * so every lookup parses afresh.
 */
#include "game/tests/drive/def_file.h"

#include <fstream>
#include <sstream>

#include "engine/def.h"

namespace testdrive {

std::string def_file_value(const std::string& path, const char* object, const char* key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  def_pool_t pool(path.c_str());
  if (!pool.parse(s.data(), s.size(), path.c_str())) return "";
  const def_obj_t* found = pool.find(object);
  // The returned string is built before the local pool is destroyed, so callers hold nothing of
  // the pool's.
  return found ? found->get_value(key) : "";
}

}  // namespace testdrive
