// The engine's command system as the host's own code uses it.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace host {

// Splits one command line into words: blanks separate, "quotes" group (with \" and \\).
std::vector<std::string> cmd_tokenize(const std::string& line);
// Quotes a word so that cmd_tokenize gives it back unchanged.
std::string cmd_quote(const std::string& word);
// Registers a command of the host itself; its callback reads cmd_argc and cmd_argv.
void cmd_add_host(const char* name, std::function<void()> fn);
// Forgets the module's commands (tests); the host's own stay.
void cmd_reset();

}  // namespace host
