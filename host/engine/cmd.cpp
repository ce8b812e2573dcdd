// Console commands: registration, execution of lines and blocks, the words of the running
// command, and the host's own commands set, exec, echo, bind, bindimp, unbindall and impulse.
#include "host/engine/cmd.h"

#include <strings.h>

#include <cstdlib>
#include <deque>
#include <map>

#include "engine/cmd.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

namespace host {
namespace {

struct less_nocase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct command_t {
  cmd_t* record = nullptr;    // a module's record
  std::function<void()> own;  // or one of the host's
};

struct cmd_state {
  std::map<std::string, command_t, less_nocase> commands;
  // Words of the commands being run, innermost last (a deque keeps the words of outer commands in
  // place while inner ones run).
  std::deque<std::vector<std::string>> running;
  int exec_depth = 0;
};

void add_host_commands(cmd_state& s);

cmd_state& state() {
  static cmd_state s;
  static bool ready = false;
  if (!ready) {
    ready = true;
    add_host_commands(s);
  }
  return s;
}

const std::vector<std::string>* current() {
  const auto& r = state().running;
  return r.empty() ? nullptr : &r.back();
}

std::string word(int i) {
  const auto* w = current();
  return w && i >= 0 && i < static_cast<int>(w->size()) ? (*w)[i] : std::string();
}

int words() {
  const auto* w = current();
  return w ? static_cast<int>(w->size()) : 0;
}

// Words from i on, joined by one blank.
std::string rest(int i) {
  std::string out;
  for (int k = i; k < words(); ++k) {
    if (k > i) out += ' ';
    out += word(k);
  }
  return out;
}

// Splits a block into command lines at line ends and at ';' outside quotes; drops "//" comments
// and lines that begin with '#'.
std::vector<std::string> split_block(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool quoted = false;
  auto flush = [&] {
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') lines.push_back(line.substr(first));
    line.clear();
    quoted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      flush();
    } else if (quoted) {
      line += c;
      if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
        line += text[++i];
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
      line += c;
    } else if (c == ';') {
      flush();
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

void cmd_set() {
  if (words() < 2) {
    host::log(channel::message, "usage: set <variable> <value>");
    return;
  }
  if (words() == 2) {
    cvar_t* v = cvar_find(word(1).c_str());
    host::log(channel::message, "%s = \"%s\"", word(1).c_str(), v ? v->get() : "");
    return;
  }
  cvar_set_by_name(word(1).c_str(), rest(2).c_str());
}

void cmd_exec() {
  if (words() < 2) {
    host::log(channel::message, "usage: exec <file>");
    return;
  }
  cmd_state& s = state();
  if (s.exec_depth >= 16) {
    host::log(channel::error, "exec %s: scripts nested too deeply", word(1).c_str());
    return;
  }
  std::string text;
  if (!read_file(word(1), text)) {
    // The stored configuration is missing on a first run, which is no fault: its defaults hold
    // (gamehost writes them once the game has started).
    if (word(1) == "config.cfg" || word(1) == "/config.cfg")
      host::log(channel::message, "exec: no %s yet (a first run): the defaults hold",
                word(1).c_str());
    else
      host::log(channel::warning, "exec: cannot read %s", word(1).c_str());
    return;
  }
  ++s.exec_depth;
  cmd_execute_block(text.c_str());
  --s.exec_depth;
}

void cmd_echo() { host::log(channel::message, "%s", rest(1).c_str()); }

// bind <key> <command> [a b]; bindimp <key> <alias> [a b]; with only a key it shows the binding.
// Without flags a binding is one of the game's controls (0 1), as the controls page makes them:
// it acts while game input is active and feeds the impulse values the game reads.
void cmd_bind(bool impulse) {
  if (words() < 2) {
    host::log(channel::message, "usage: %s <key> <%s> [a b]", impulse ? "bindimp" : "bind",
              impulse ? "alias" : "command");
    return;
  }
  if (words() == 2) {
    const char* b = bind_get(word(1).c_str());
    host::log(channel::message, "%s = \"%s\"", word(1).c_str(), b ? b : "");
    return;
  }
  int a = words() > 3 ? std::atoi(word(3).c_str()) : 0;
  int b = words() > 4 ? std::atoi(word(4).c_str()) : 1;
  if (impulse)
    bind_add_imp(word(1).c_str(), word(2).c_str(), a, b);
  else
    bind_add_cmd(word(1).c_str(), word(2).c_str(), a, b);
}

void cmd_impulse() {
  impulse_t* imp = words() == 3 ? host::impulse(std::atoi(word(1).c_str())) : nullptr;
  if (!imp || word(2).size() >= impulse_alias_size) {
    host::log(channel::error,
              "impulse: expected a number below %d and an alias of at most %d characters",
              impulse_count, impulse_alias_size - 1);
    return;
  }
  host::impulse_configure(std::atoi(word(1).c_str()), word(2).c_str());
}

void add_host_commands(cmd_state& s) {
  s.commands["set"].own = cmd_set;
  s.commands["exec"].own = cmd_exec;
  s.commands["echo"].own = cmd_echo;
  s.commands["bind"].own = [] { cmd_bind(false); };
  s.commands["bindimp"].own = [] { cmd_bind(true); };
  s.commands["unbindall"].own = [] { bind_reset(); };
  s.commands["impulse"].own = cmd_impulse;
}

}  // namespace

std::vector<std::string> cmd_tokenize(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    std::string w;
    if (c == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        w += line[i++];
      }
      ++i;  // closing quote (a missing one ends the line)
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '\n')
        w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

std::string cmd_quote(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void cmd_add_host(const char* name, std::function<void()> fn) {
  if (name && *name) state().commands[name] = {nullptr, std::move(fn)};
}

void cmd_reset() {
  auto& c = state().commands;
  for (auto it = c.begin(); it != c.end();) it = it->second.record ? c.erase(it) : std::next(it);
}

}  // namespace host

extern "C" int cmd_register_command(cmd_t* command) {
  if (!command || !command->name || !*command->name || !command->callback) {
    host::log(host::channel::error, "cmd_register_command: record without a name or callback");
    return -1;
  }
  auto& slot = host::state().commands[command->name];
  if (slot.record && slot.record != command)
    host::log(host::channel::warning, "command %s registered again", command->name);
  slot = {command, nullptr};
  return 0;
}

extern "C" int cmd_unregister_command(cmd_t* command) {
  if (!command || !command->name) return -1;
  auto& c = host::state().commands;
  auto it = c.find(command->name);
  if (it == c.end() || it->second.record != command) return -1;
  c.erase(it);
  return 0;
}

// Runs one command line; answers 1 when a command ran, 0 for an empty line or an unknown name.
extern "C" int cmd_execute(const char* text) {
  if (!text) return 0;
  std::vector<std::string> w = host::cmd_tokenize(text);
  if (w.empty()) return 0;
  auto& s = host::state();
  auto it = s.commands.find(w[0]);
  if (it == s.commands.end()) {
    host::log(host::channel::warning, "unknown command \"%s\"", w[0].c_str());
    return 0;
  }
  if (s.running.size() >= 64) {
    host::log(host::channel::error, "command %s: commands nested too deeply", w[0].c_str());
    return 0;
  }
  // Copy what to call: the command may unregister itself or others while it runs.
  cmd_fn callback = it->second.record ? it->second.record->callback : nullptr;
  std::function<void()> own = it->second.own;
  s.running.push_back(std::move(w));
  if (callback)
    callback();
  else if (own)
    own();
  s.running.pop_back();
  return 1;
}

// Runs every line of a block (lines and ';'-separated commands); answers how many ran.
extern "C" int cmd_execute_block(const char* text) {
  if (!text) return 0;
  int ran = 0;
  for (const std::string& line : host::split_block(text)) ran += cmd_execute(line.c_str());
  return ran;
}

extern "C" int cmd_argc(void) { return host::words(); }

extern "C" const char* cmd_argv(int index) {
  const auto* w = host::current();
  if (!w || index < 0 || index >= static_cast<int>(w->size())) return "";
  return (*w)[index].c_str();
}
