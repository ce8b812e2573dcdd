// Input scripts: parsing and posting into the UI's input queue.
#include "host/shared/input_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/engine/bind.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/shared/ui_win_host.h"

namespace host {
namespace {

bool to_long(const std::string& word, long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(word.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

bool to_float(const std::string& word, float& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  out = std::strtof(word.c_str(), &end);
  return *end == '\0' && std::isfinite(out);
}

using words_t = std::vector<std::string>;

// Each kind reads the words after the frame and the kind's name; it answers an error text, empty
// when the line is sound.
std::string parse_mouse(const words_t& w, input_event_t& e) {
  long buttons = 0;
  if (w.size() != 3 && w.size() != 4) return "mouse takes x, y, buttons and [modifiers]";
  if (!to_float(w[0], e.x) || !to_float(w[1], e.y)) return "mouse position is no pair of numbers";
  if (!to_long(w[2], buttons) || buttons < 0 || buttons > 7)
    return "mouse buttons are a number from 0 to 7";
  long modifiers = 0;
  if (w.size() == 4 && (!to_long(w[3], modifiers) || modifiers < 0 || modifiers > 255))
    return "\"" + w[3] + "\" are no modifiers";
  e.kind = input_event_t::kind_t::mouse;
  e.buttons = static_cast<uint32_t>(buttons);
  e.modifiers = static_cast<uint8_t>(modifiers);
  return {};
}

std::string parse_key(const words_t& w, input_event_t& e) {
  if (w.size() < 2 || w.size() > 4) return "key takes a scan code, down or up, [char] [modifiers]";
  long scan = -1;
  if (!to_long(w[0], scan)) scan = key_code(w[0].c_str());
  if (scan <= 0 || scan > 255) return "\"" + w[0] + "\" is no key";
  if (w[1] != "down" && w[1] != "up") return "a key goes down or up, not \"" + w[1] + "\"";
  long character = 0, modifiers = 0;
  if (w.size() > 2) {
    if (w[2].size() == 1)
      character = static_cast<unsigned char>(w[2][0]);
    else if (!to_long(w[2], character) || character < 0 || character > 255)
      return "\"" + w[2] + "\" is no character";
  }
  if (w.size() > 3 && (!to_long(w[3], modifiers) || modifiers < 0 || modifiers > 255))
    return "\"" + w[3] + "\" are no modifiers";
  e.kind = input_event_t::kind_t::key;
  e.scan = static_cast<uint16_t>(scan);
  e.down = w[1] == "down";
  e.character = static_cast<uint8_t>(character);
  e.modifiers = static_cast<uint8_t>(modifiers);
  return {};
}

bool to_index(const std::string& word, int& out) {
  long value = 0;
  if (!to_long(word, value) || value < 0 || value > 65535) return false;
  out = static_cast<int>(value);
  return true;
}

std::string parse_behaviour(const words_t& w, input_event_t& e) {
  if (w.size() != 3) return "behaviour takes a model, a layer and a behaviour number";
  if (!to_index(w[1], e.layer)) return "\"" + w[1] + "\" is no layer index";
  if (!to_index(w[2], e.number)) return "\"" + w[2] + "\" is no behaviour number";
  e.kind = input_event_t::kind_t::behaviour;
  e.model = w[0];
  return {};
}

std::string parse_feature(const words_t& w, input_event_t& e) {
  if (w.size() != 4) return "feature takes a model, a layer, a feature and a state";
  if (!to_index(w[1], e.layer)) return "\"" + w[1] + "\" is no layer index";
  if (!to_index(w[2], e.number)) return "\"" + w[2] + "\" is no feature index";
  if (!to_index(w[3], e.state)) return "\"" + w[3] + "\" is no state index";
  e.kind = input_event_t::kind_t::feature;
  e.model = w[0];
  return {};
}

// "<impulse> <value>": the impulse word is the kind's place; a number is checked now, an alias
// once the start-up scripts named the impulses.
std::string parse_impulse(const std::string& name, const words_t& w, input_event_t& e) {
  long number = -1;
  const bool numbered = to_long(name, number);
  if (!numbered && w.size() != 1) return "\"" + name + "\" is no kind of input";
  if (numbered) {
    if (number < 0 || number >= impulse_count) return "there is no impulse " + name;
    e.impulse = static_cast<int>(number);
  } else if (name.size() >= impulse_alias_size) {
    return "\"" + name + "\" is no kind of input nor an impulse alias";
  } else {
    e.alias = name;
  }
  if (w.size() != 1) return "impulse " + name + " takes one value";
  if (!to_float(w[0], e.value)) return "\"" + w[0] + "\" is no finite number";
  e.kind = input_event_t::kind_t::impulse;
  return {};
}

std::string parse_exec(const words_t& w, input_event_t& e) {
  if (w.empty()) return "exec takes a command line";
  std::string line;
  for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    line = line.substr(1, line.size() - 2);
  if (line.empty()) return "exec takes a command line";
  e.kind = input_event_t::kind_t::exec;
  e.command = line;
  return {};
}

std::string parse_report(const words_t& w, input_event_t& e) {
  if (!w.empty()) return "report takes nothing more";
  e.kind = input_event_t::kind_t::report;
  return {};
}

void (*model_input)(const input_event_t& event) = nullptr;
void (*report_output)() = nullptr;

struct kind_entry_t {
  const char* name;
  std::string (*parse)(const words_t& words, input_event_t& event);
};
const kind_entry_t kinds[] = {{"mouse", parse_mouse},
                              {"key", parse_key},
                              {"behaviour", parse_behaviour},
                              {"feature", parse_feature},
                              {"exec", parse_exec},
                              {"report", parse_report}};

}  // namespace

bool input_script_parse(const std::string& text, const std::string& file,
                        std::vector<input_event_t>& out, std::string& error) {
  std::vector<input_event_t> events;
  std::istringstream in(text);
  std::string line_text;
  long last_frame = 0;
  for (int line = 1; std::getline(in, line_text); ++line) {
    if (const size_t hash = line_text.find('#'); hash != std::string::npos) line_text.resize(hash);
    std::istringstream words_in(line_text);
    words_t words;
    for (std::string w; words_in >> w;) words.push_back(w);
    if (words.empty()) continue;
    auto fail = [&](const std::string& what) {
      error = file + ":" + std::to_string(line) + ": " + what;
      return false;
    };
    input_event_t e;
    e.line = line;
    if (!to_long(words[0], e.frame) || e.frame < 0) return fail("a line begins with its frame");
    if (e.frame < last_frame) return fail("frame " + words[0] + " goes backwards");
    last_frame = e.frame;
    if (words.size() < 2) return fail("the frame is not followed by what happens");
    const kind_entry_t* kind = nullptr;
    for (const kind_entry_t& k : kinds)
      if (words[1] == k.name) kind = &k;
    const words_t rest(words.begin() + 2, words.end());
    const std::string problem = kind ? kind->parse(rest, e) : parse_impulse(words[1], rest, e);
    if (!problem.empty()) return fail(problem);
    events.push_back(e);
  }
  out = std::move(events);
  return true;
}

bool input_script_resolve(std::vector<input_event_t>& events, const std::string& file,
                          std::string& error) {
  for (input_event_t& e : events) {
    if (e.kind != input_event_t::kind_t::impulse || e.alias.empty()) continue;
    e.impulse = impulse_by_alias(e.alias.c_str());
    if (e.impulse < 0) {
      error = file + ":" + std::to_string(e.line) + ": \"" + e.alias +
              "\" is no kind of input nor an impulse alias";
      return false;
    }
  }
  return true;
}

void input_event_post(const input_event_t& e) {
  switch (e.kind) {
    case input_event_t::kind_t::impulse:
      if (e.impulse < 0 || !impulse(e.impulse))
        log(channel::error, "input line %d: impulse %s is not known", e.line, e.alias.c_str());
      else
        impulse(e.impulse)->value = e.value;
      break;
    case input_event_t::kind_t::mouse:
      ui_post_mouse(e.x, e.y, e.buttons, e.modifiers);
      break;
    case input_event_t::kind_t::key:
      ui_post_key(e.scan, e.down, e.character, e.modifiers);
      break;
    case input_event_t::kind_t::exec:
      cmd_execute(e.command.c_str());
      break;
    case input_event_t::kind_t::report:
      if (report_output)
        report_output();
      else
        log(channel::error, "input line %d: nothing prints a report here", e.line);
      break;
    case input_event_t::kind_t::behaviour:
    case input_event_t::kind_t::feature:
      if (model_input)
        model_input(e);
      else
        log(channel::error, "input line %d: no model library takes behaviour input", e.line);
      break;
  }
}

void set_model_input(void (*take)(const input_event_t& event)) { model_input = take; }

void set_report_output(void (*print)()) { report_output = print; }

}  // namespace host
