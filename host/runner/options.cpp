/*
 * Turns the command line into an options record and loads the two text files that its switches can
 * name. Each argument is offered to the picture parser, then the window parser, then the
 * comparisons in parse; what nobody claims is kept for the game. read_input fills a list that the
 * caller owns, while read_dialogs hands its answers straight to the win32 layer, so it has to run
 * before the dialogs it answers open. Bad usage or an unreadable file puts a line on standard
 * error and returns false, leaving the caller to end the run.
 */
#include "host/runner/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace runner {
namespace {

// A whole decimal number from 0 to 2^32 - 1.
bool parse_seed(const char* text, uint32_t& seed) {
  // strtoull would accept leading blanks and a sign, and it wraps negatives:
  // "-18446744073709551615" would come back as 1 with no error. Demanding a digit first rules that
  // out, and the empty string with it.
  if (!text || *text < '0' || *text > '9') return false;
  // strtoull sets errno only on failure, so a value left by an earlier call would look like an
  // overflow here.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // Three separate refusals: a number too big for 64 bits (errno), trailing text as in "12x", and
  // a number that fits 64 bits but not 32, such as 4294967296. The caller's seed stays untouched
  // in each case.
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  seed = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

void usage() {
  // The whole text is one printf format whose only conversion is the %u for the default seed, so a
  // literal percent sign added to it must be doubled.
  std::fprintf(
      stderr,
      "usage: gamehost [--data DIR]... [--home DIR] [--module FILE] [--frames N] [--dt S]\n"
      "                [--seed N] [--state-digest] [--state-dump F] [--exec CMD]...\n"
      "                [--trace-bind FILE] [--input FILE] [--dialogs FILE] [--report]\n"
      "                [--trace-ui]\n"
      "                [game switches...]\n"
      "  --data DIR      a data tree mounted at \"/\"; a later --data lies above the earlier\n"
      "  --seed N        seed of the engine's random numbers (0 to 4294967295, default %u)\n"
      "  --state-digest  print a digest of the session's state at the end of the run\n"
      "  --state-dump F  write the state that the digest hashes to the file F\n"
      "  --input FILE    replays a timeline of input lines \"<frame> mouse <x> <y> <buttons>\",\n"
      "                  \"<frame> key <scan> down|up [char] [modifiers]\",\n"
      "                  \"<frame> behaviour <model> <layer> <number>\",\n"
      "                  \"<frame> feature <model> <layer> <feature> <state>\",\n"
      "                  \"<frame> exec <command line>\", \"<frame> report\" (the report now) and\n"
      "                  \"<frame> <impulse number or alias> <value>\" (held until changed)\n"
      "  --dialogs FILE  answers of the modal dialogs, one a line in the order they open, as\n"
      "                  expect(100).select(1020, 3).check(1130, true).set_text(1000, \"250\")\n"
      "                  .scroll(1110, 5, 400).press(1); the common file dialogs take\n"
      "                  \"file open|save <name> [folder]\" and \"file cancel\" lines in their\n"
      "                  own order; a dialog without an answer takes the window's input, or\n"
      "                  the --input lines still ahead, as a person's (else it is cancelled)\n"
      "  --report        prints at exit the player's truck (position, km/h, gear), every\n"
      "                  window and the state and text of its views,\n"
      "                  every sound, the last frame's draws by kind and shader, and every model\n"
      "                  with a behaviour block: layers, running behaviours, animation\n"
      "                  descriptors and the events of its sink, the console variables that\n"
      "                  differ from their defaults, the key bindings, the sound system's\n"
      "                  restarts and applies, the session (mode, pause flags, game-start\n"
      "                  context, message box) and the traffic's status line\n"
      "  --trace-ui      logs every action a window handler receives\n"
      "  --record FILE   writes the input of the run (the window's and the --input lines) as\n"
      "                  a timeline that --input replays (with the same other switches)\n"
      "  --sound-out F   writes what the mixer plays to the WAV file F (16-bit stereo)\n"
      "  --summary       prints at exit a few lines on the run: frames and time played, the\n"
      "                  game's clock, how far the player's truck drove and where it stands,\n"
      "                  the money, and where the frame images are\n"
      "  --seconds S     ends the run after S seconds of real time\n"
      "  --frame-stats   prints at exit what a window session measured from its first frame\n"
      "                  shown: frames shown a second, the game's time over real time, and the\n"
      "                  work of a frame (median, 90th and 99th percentile)\n"
      "  --draws-at-reports  records the draws that a report lists only on the three frames\n"
      "                  before each report line and before the end of a run of --frames N\n"
      "                  (not every frame): a long replay with reports runs some three times\n"
      "                  faster; a run that ends before N frames reports no draws\n",
      host::default_random_seed);
  runner::picture_usage(stderr);
  runner::window_usage(stderr);
}

// One pass from left to right: --data and --exec accumulate, while a repeated single-value switch
// overwrites the earlier one. On failure, o keeps whatever was stored before the bad argument.
bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value, and the loop's own ++i then moves past it. The next argument is
    // taken as it stands, even if it begins with dashes: "--home --report" sets home to "--report"
    // and asks for no report.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "gamehost: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    // Both helper parsers get i itself, so they can step over a value. Zero means "not mine" and
    // lets the chain go on; a negative result is a usage error that ends parsing. A switch they
    // claim never reaches the comparisons below.
    if (const int taken = runner::parse_picture_option(argc, argv, i, o.pictures); taken != 0) {
      if (taken < 0) return false;
    } else if (const int window = runner::parse_window_option(argc, argv, i, o.window);
               window != 0) {
      if (window < 0) return false;
    } else if (a == "--sound-out") {
      // Null means that the command line ended; an empty string is still a value and is stored.
      if (!(v = value("--sound-out"))) return false;
      o.sound_out = v;
    } else if (a == "--record") {
      if (!(v = value("--record"))) return false;
      o.record = v;
    } else if (a == "--data") {
      if (!(v = value("--data"))) return false;
      o.data.push_back(v);
    } else if (a == "--home") {
      if (!(v = value("--home"))) return false;
      o.home = v;
    } else if (a == "--module") {
      if (!(v = value("--module"))) return false;
      o.module = v;
    } else if (a == "--frames") {
      if (!(v = value("--frames"))) return false;
      o.frames = std::atol(v);
    } else if (a == "--dt") {
      if (!(v = value("--dt"))) return false;
      char* end = nullptr;
      o.dt = std::strtod(v, &end);
      // Seconds in (0, 1]: nan, infinities, huge frames and trailing text are refused.
      if (end == v || *end || !(o.dt > 0.0 && o.dt <= 1.0)) {
        std::fprintf(stderr, "gamehost: --dt needs a frame time in seconds in (0, 1], not \"%s\"\n",
                     v);
        return false;
      }
    } else if (a == "--exec") {
      if (!(v = value("--exec"))) return false;
      o.exec.push_back(v);
    } else if (a == "--seed") {
      if (!(v = value("--seed"))) return false;
      if (!parse_seed(v, o.seed)) {
        std::fprintf(stderr, "gamehost: --seed needs a whole number from 0 to %u, not \"%s\"\n",
                     UINT32_MAX, v);
        return false;
      }
    } else if (a == "--state-digest") {
      o.state_digest = true;
    } else if (a == "--state-dump") {
      if (!(v = value("--state-dump"))) return false;
      o.state_dump = v;
    } else if (a == "--trace-bind") {
      if (!(v = value("--trace-bind"))) return false;
      o.trace_bind = v;
    } else if (a == "--input") {
      if (!(v = value("--input"))) return false;
      o.input = v;
    } else if (a == "--dialogs") {
      if (!(v = value("--dialogs"))) return false;
      o.dialogs = v;
    } else if (a == "--report") {
      o.report = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (a == "--frame-stats") {
      o.frame_stats = true;
    } else if (a == "--seconds") {
      if (!(v = value("--seconds"))) return false;
      char* end = nullptr;
      o.seconds = std::strtod(v, &end);
      // strtod also reads "inf" and "nan" and turns "1e999" into infinity; isfinite stops these,
      // as nan <= 0 is false. Zero is refused too, so running without a limit means leaving the
      // switch out.
      if (end == v || *end != '\0' || !std::isfinite(o.seconds) || o.seconds <= 0) {
        std::fprintf(stderr, "gamehost: --seconds needs a positive number, not \"%s\"\n", v);
        return false;
      }
    } else if (a == "--draws-at-reports") {
      o.draws_at_reports = true;
    } else if (a == "--trace-ui") {
      o.trace_ui = true;
    } else if (a == "--help" || a == "-h") {
      // Ends the process at once with success, so arguments after --help are not looked at.
      usage();
      std::exit(0);
    } else
      o.game_args.push_back(a);
  }
  // The default tree is used only when no --data was given; it is not placed beneath the given
  // ones. VK_SOURCE_DIR has to be a string literal, since it is joined to "/data" at compile time.
  if (o.data.empty()) o.data.push_back(VK_SOURCE_DIR "/data");
  return true;
}

bool read_input(const std::string& path, std::vector<host::input_event_t>& events) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gamehost: cannot read %s\n", path.c_str());
    return false;
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!host::input_script_parse(text, path, events, error)) {
    // The parser's message is printed as it is, with no path or line number added here, unlike in
    // read_dialogs.
    std::fprintf(stderr, "gamehost: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Queues the dialog answers of a file: one a line, blank lines and lines beginning with '#'
// skipped. A malformed line stops the run before it starts.
bool read_dialogs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gamehost: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  // The count rises in the loop header, so skipped lines are counted too and an error names the
  // line's real place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    // Binary mode can leave the '\r' of a CRLF ending in the line; listing it here makes a line of
    // "\r" alone count as blank.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string error;
    // Only the first four characters decide, and a shorter line simply compares unequal. The
    // parser still gets the whole line, leading blanks included.
    if (line.compare(first, 4, "file") == 0) {
      win32::file_dialog_answer file;
      if (!win32::parse_file_dialog_answer(line, file, error)) {
        std::fprintf(stderr, "gamehost: %s:%d: %s\n", path.c_str(), number, error.c_str());
        return false;
      }
      win32::expect_file_dialog(file);
      continue;
    }
    // A fresh answer for each line, so nothing carries over. Below, the slot that expect_dialog
    // gives for the template is overwritten whole; std::move is only a cast, so template_id is
    // still intact when it is read as the argument.
    win32::dialog_answer answer;
    // Answers are queued line by line, so those above a malformed line are already queued when
    // this returns false.
    if (!win32::parse_dialog_answer(line, answer, error)) {
      std::fprintf(stderr, "gamehost: %s:%d: %s\n", path.c_str(), number, error.c_str());
      return false;
    }
    *win32::expect_dialog(answer.template_id) = std::move(answer);
  }
  return true;
}

}  // namespace runner
