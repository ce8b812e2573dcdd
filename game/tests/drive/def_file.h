// Values of the data tree's definition files read without a session, through the engine's own
// definition parser (comments, quoting and repeated keys as the game reads them).
#pragma once
#include <string>

namespace testdrive {

// The value of `key` in the first object named `object` of the definition file at `path` (a real
// path); "" when the file, the object or the key is missing or the file does not parse.
std::string def_file_value(const std::string& path, const char* object, const char* key);

}  // namespace testdrive
