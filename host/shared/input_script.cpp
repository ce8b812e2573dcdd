// Input scripts: parsing and posting into the UI's input queue.
#include "host/shared/input_script.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/engine/bind.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/shared/ui_win_host.h"

namespace host {
namespace {

// Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" is octal and gives 8.
// errno is cleared first because strtol sets it on overflow but does not reset it. Trailing
// characters, as in "12a", make the word no number.
bool to_long(const std::string& word, long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(word.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

// strtof also accepts "inf" and "nan" and turns "1e40" into infinity; the finite check refuses all
// three, so no such value reaches an event.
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
  // The limit of 7 is the three button bits together: 5, for example, holds the left and middle
  // buttons.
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

// Takes a scan code or a key name, then the direction. The last two words go by position, so
// modifiers can only be given after a character; a character code of 0 fills that place when there
// is none.
std::string parse_key(const words_t& w, input_event_t& e) {
  if (w.size() < 2 || w.size() > 4) return "key takes a scan code, down or up, [char] [modifiers]";
  long scan = -1;
  // The word is tried as a number first, and only a word that is no number is looked up as a key
  // name. The range check below covers both results.
  if (!to_long(w[0], scan)) scan = key_code(w[0].c_str());
  if (scan <= 0 || scan > 255) return "\"" + w[0] + "\" is no key";
  if (w[1] != "down" && w[1] != "up") return "a key goes down or up, not \"" + w[1] + "\"";
  long character = 0, modifiers = 0;
  if (w.size() > 2) {
    // A single character stands for itself, even when it is a digit: "5" gives code 53, while
    // "0x05" gives code 5. Longer words must be numbers from 0 to 255.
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

// Leaves out unchanged when the word is no number or lies outside 0 to 65535.
bool to_index(const std::string& word, int& out) {
  long value = 0;
  if (!to_long(word, value) || value < 0 || value > 65535) return false;
  out = static_cast<int>(value);
  return true;
}

// Only the form of the words is checked here. The model name is kept as written, and whether the
// model has such a layer or behaviour is left to the function that receives the event.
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
  // A word that is neither a known kind nor a number can only be an alias, which takes exactly one
  // value. A misspelt kind such as "mose 3 4" is therefore reported as an unknown kind and not as
  // an impulse with too many values.
  if (!numbered && w.size() != 1) return "\"" + name + "\" is no kind of input";
  if (numbered) {
    if (number < 0 || number >= impulse_count) return "there is no impulse " + name;
    e.impulse = static_cast<int>(number);
  } else if (name.size() >= impulse_alias_size) {
    return "\"" + name + "\" is no kind of input nor an impulse alias";
  } else {
    // The impulse number stays -1 until input_script_resolve fills it in.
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
  // The words were split at blanks, so they are joined again with one blank each: a longer run of
  // blanks in the script becomes a single one.
  for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
  // At least two characters are required, so that a lone quote is not taken for both the opening
  // and the closing one.
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    line = line.substr(1, line.size() - 2);
  // A second check, because a command of just two quotes is empty only after they are removed.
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

// The number may be negative or a fraction; only its being finite is checked.
std::string parse_wheel(const words_t& w, input_event_t& e) {
  if (w.size() != 1 || !to_float(w[0], e.value)) return "wheel takes a number of notches";
  e.kind = input_event_t::kind_t::wheel;
  return {};
}

std::string parse_motion(const words_t& w, input_event_t& e) {
  if (w.size() != 2 || !to_float(w[0], e.x) || !to_float(w[1], e.y))
    return "motion takes the movement dx dy";
  e.kind = input_event_t::kind_t::motion;
  return {};
}

// Reads the index and the operation, then the words that operation needs. The kind and index are
// already set when a later word is refused, which does no harm because input_script_parse drops
// the event on any error.
std::string parse_joystick(const words_t& w, input_event_t& e) {
  long index = -1;
  if (w.size() < 2 || !to_long(w[0], index) || index < 0 || index >= inp_joy_max)
    return "joystick takes its index (0 to " + std::to_string(inp_joy_max - 1) + ") and an event";
  e.kind = input_event_t::kind_t::joystick;
  e.joystick = static_cast<int>(index);
  const std::string& op = w[1];
  long number = -1;
  if (op == "attach") {
    if (w.size() < 3) return "a joystick attaches with a name";
    e.joy = input_event_t::joy_t::attach;
    // The name is the rest of the line, so it may hold blanks: "attach My Pad" gives "My Pad",
    // with one blank between the words.
    for (size_t i = 2; i < w.size(); ++i) e.name += (i > 2 ? " " : "") + w[i];
  } else if (op == "detach") {
    if (w.size() != 2) return "detach takes nothing more";
    e.joy = input_event_t::joy_t::detach;
  } else if (op == "axis") {
    if (w.size() != 4 || !to_long(w[2], number) || number < 0 ||
        number >= inp_joystick_axis_count || !to_float(w[3], e.value) || e.value < -1.0f ||
        e.value > 1.0f)
      return "a joystick axis takes its number (0 to 15) and a value from -1 to 1";
    e.joy = input_event_t::joy_t::axis;
  } else if (op == "button") {
    if (w.size() != 4 || !to_long(w[2], number) || number < 0 || number >= inp_joy_buttons ||
        (w[3] != "down" && w[3] != "up"))
      return "a joystick button takes its number (0 to 31) and down or up";
    e.joy = input_event_t::joy_t::button;
    e.down = w[3] == "down";
  } else {
    return "a joystick attaches, detaches, moves an axis or presses a button, not \"" + op + "\"";
  }
  // Holds the axis or button number; attach and detach leave it at -1.
  e.number = static_cast<int>(number);
  return {};
}

// Both functions are null until their setters are called, and input_event_post logs an error while
// the one it needs is null.
void (*model_input)(const input_event_t& event) = nullptr;
void (*report_output)() = nullptr;

struct kind_entry_t {
  const char* name;
  std::string (*parse)(const words_t& words, input_event_t& event);
};
// Maps the word after the frame to its parser. A word that is not listed goes to parse_impulse, so
// a new name added here hides an impulse alias of the same name.
const kind_entry_t kinds[] = {
    {"mouse", parse_mouse},     {"key", parse_key},       {"behaviour", parse_behaviour},
    {"feature", parse_feature}, {"exec", parse_exec},     {"report", parse_report},
    {"wheel", parse_wheel},     {"motion", parse_motion}, {"joystick", parse_joystick}};

// A real number with the digits that read back as the same float.
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Attach, detach and axis act on the joystick's state at once, while a button is posted to the UI
// by its number, without the joystick's index.
void post_joystick(const input_event_t& e) {
  switch (e.joy) {
    case input_event_t::joy_t::attach:
      inp_joy_attach(e.joystick, e.name.c_str());
      break;
    case input_event_t::joy_t::detach:
      inp_joy_detach(e.joystick);
      break;
    case input_event_t::joy_t::axis:
      if (!inp_joy_set_axis(e.joystick, e.number, e.value))
        log(channel::warning, "input line %d: joystick %d is not attached", e.line, e.joystick);
      break;
    case input_event_t::joy_t::button:
      ui_post_joy_button(e.number, e.down);
      break;
  }
}

}  // namespace

// Splits each line into a frame, a kind and the remaining words, and lets the kind's parser fill
// the event. Events gather in a local list that replaces out only after the last line, so an error
// leaves out as it was.
bool input_script_parse(const std::string& text, const std::string& file,
                        std::vector<input_event_t>& out, std::string& error) {
  std::vector<input_event_t> events;
  std::istringstream in(text);
  std::string line_text;
  long last_frame = 0;
  // Blank and comment lines are counted too, so the number in an error is the line's place in the
  // file.
  for (int line = 1; std::getline(in, line_text); ++line) {
    // The cut comes before the line is split, so a '#' starts a comment even within quotes or as a
    // key's character; that character has to be given by its code, 35.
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
    // Several lines may share a frame; they keep their order in the script.
    if (e.frame < last_frame) return fail("frame " + words[0] + " goes backwards");
    last_frame = e.frame;
    if (words.size() < 2) return fail("the frame is not followed by what happens");
    const kind_entry_t* kind = nullptr;
    for (const kind_entry_t& k : kinds)
      if (words[1] == k.name) kind = &k;
    const words_t rest(words.begin() + 2, words.end());
    // The parsers get only the words after the kind. An impulse has no kind word, so its name is
    // passed separately.
    const std::string problem = kind ? kind->parse(rest, e) : parse_impulse(words[1], rest, e);
    if (!problem.empty()) return fail(problem);
    events.push_back(e);
  }
  out = std::move(events);
  return true;
}

// Call this after parsing and before posting. Impulses given by number are passed over. On
// failure, the events before the bad line already have their numbers.
bool input_script_resolve(std::vector<input_event_t>& events, const std::string& file,
                          std::string& error) {
  for (input_event_t& e : events) {
    if (e.kind != input_event_t::kind_t::impulse || e.alias.empty()) continue;
    // The alias is kept beside the number, so input_script_format still writes the line with the
    // name and a log line can show it.
    e.impulse = impulse_by_alias(e.alias.c_str());
    if (e.impulse < 0) {
      error = file + ":" + std::to_string(e.line) + ": \"" + e.alias +
              "\" is no kind of input nor an impulse alias";
      return false;
    }
  }
  return true;
}

// Writes the words in the order the parsers expect, so a change to a parser's words needs the same
// change here.
std::string input_script_format(const input_event_t& e) {
  std::string line = std::to_string(e.frame) + " ";
  switch (e.kind) {
    case input_event_t::kind_t::mouse:
      line += "mouse " + number(e.x) + " " + number(e.y) + " " + std::to_string(e.buttons);
      // Modifiers are optional in a script and default to 0, so a zero is left out.
      if (e.modifiers) line += " " + std::to_string(e.modifiers);
      break;
    case input_event_t::kind_t::key:
      // Characters by their code: a '#' or a blank would not read back as one. A code of one
      // digit is written in hex, since a single digit reads back as that digit's character (a
      // Shift press, code 0 with modifiers, would replay as a '0').
      line += "key " + std::to_string(e.scan) + (e.down ? " down" : " up");
      // The character's place must be filled whenever modifiers follow, or they would be read as
      // the character. Code 0 with modifiers 16 gives " 0x00 16", and code 110 without modifiers
      // gives " 110".
      if (e.character || e.modifiers)
        line += e.character < 10 ? " 0x0" + std::to_string(e.character)
                                 : " " + std::to_string(e.character);
      if (e.modifiers) line += " " + std::to_string(e.modifiers);
      break;
    case input_event_t::kind_t::behaviour:
      line +=
          "behaviour " + e.model + " " + std::to_string(e.layer) + " " + std::to_string(e.number);
      break;
    case input_event_t::kind_t::feature:
      line += "feature " + e.model + " " + std::to_string(e.layer) + " " +
              std::to_string(e.number) + " " + std::to_string(e.state);
      break;
    case input_event_t::kind_t::impulse:
      // An impulse given by alias is written by that alias even after it has been resolved to a
      // number.
      line += (e.alias.empty() ? std::to_string(e.impulse) : e.alias) + " " + number(e.value);
      break;
    case input_event_t::kind_t::exec:
      // A command that is itself quoted, or begins or ends with a blank, is written in quotes:
      // the reader takes one pair off and keeps what lies between them.
      if ((e.command.size() >= 2 && e.command.front() == '"' && e.command.back() == '"') ||
          (!e.command.empty() && (e.command.front() == ' ' || e.command.back() == ' ')))
        line += "exec \"" + e.command + "\"";
      else
        line += "exec " + e.command;
      break;
    case input_event_t::kind_t::report:
      line += "report";
      break;
    case input_event_t::kind_t::wheel:
      line += "wheel " + number(e.value);
      break;
    case input_event_t::kind_t::motion:
      line += "motion " + number(e.x) + " " + number(e.y);
      break;
    case input_event_t::kind_t::joystick:
      line += "joystick " + std::to_string(e.joystick);
      switch (e.joy) {
        case input_event_t::joy_t::attach:
          line += " attach " + e.name;
          break;
        case input_event_t::joy_t::detach:
          line += " detach";
          break;
        case input_event_t::joy_t::axis:
          line += " axis " + std::to_string(e.number) + " " + number(e.value);
          break;
        case input_event_t::joy_t::button:
          line += " button " + std::to_string(e.number) + (e.down ? " down" : " up");
          break;
      }
      break;
  }
  return line;
}

// Acts at once and does not look at the event's frame: the caller must post each event when its
// frame comes.
void input_event_post(const input_event_t& e) {
  switch (e.kind) {
    case input_event_t::kind_t::impulse:
      // An alias that was never resolved still has -1 here, so it is logged and sets nothing.
      if (e.impulse < 0 || !impulse(e.impulse))
        log(channel::error, "input line %d: impulse %s is not known", e.line, e.alias.c_str());
      else
        inp_impulse_set(e.impulse, e.value);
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
    case input_event_t::kind_t::wheel:
      ui_post_wheel(e.value);
      break;
    case input_event_t::kind_t::motion:
      // Each direction has its own trigger and takes a size without a sign: a dx of -3 goes to the
      // minus trigger as 3. A dx of 0 also goes there, with size 0.
      inp_axis_motion(e.x > 0 ? inp_trigger_mouse_x_plus : inp_trigger_mouse_x_minus,
                      std::fabs(e.x));
      inp_axis_motion(e.y > 0 ? inp_trigger_mouse_y_plus : inp_trigger_mouse_y_minus,
                      std::fabs(e.y));
      break;
    case input_event_t::kind_t::joystick:
      post_joystick(e);
      break;
    case input_event_t::kind_t::behaviour:
    // Both kinds share one receiver, which gets the whole event and has to tell them apart by its
    // kind.
    case input_event_t::kind_t::feature:
      if (model_input)
        model_input(e);
      else
        log(channel::error, "input line %d: no model library takes behaviour input", e.line);
      break;
  }
}

// Each call replaces the earlier function, and passing null brings back the logged error. The
// event is passed by reference to the caller's own.
void set_model_input(void (*take)(const input_event_t& event)) { model_input = take; }

void set_report_output(void (*print)()) { report_output = print; }

}  // namespace host
