#include "engine/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_api.h"

namespace eng {
namespace {

bool is_colour_escape(const std::string& text) {
  return text.size() >= 2 && text[0] == '\\' && text[1] != '\0' &&
         std::strchr("rgbwyk", text[1]) != nullptr;
}

// The formatted text with the owner in front (after an opening colour escape).
std::string owned_line(const char* owner, const char* fmt, va_list args) {
  std::string text;
  va_list count_args;
  va_copy(count_args, args);
  const int size = std::vsnprintf(nullptr, 0, fmt ? fmt : "", count_args);
  va_end(count_args);
  if (size > 0) {
    text.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(size));
  }
  if (!owner || !*owner) return text;
  const size_t escape = is_colour_escape(text) ? 2 : 0;
  return text.substr(0, escape) + "<" + owner + "> " + text.substr(escape);
}

// The engine's channels take a printf format; the line goes through "%s" so that a '%' in it
// stays a '%'.
void write(void (*channel)(const char*, ...), const char* owner, const char* fmt, va_list args) {
  const std::string line = owned_line(owner, fmt, args);
  channel("%s", line.c_str());
}

}  // namespace

void log_t::error(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  write(eng::error, owner_, fmt, args);
  va_end(args);
}

void log_t::warning(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  write(eng::warning, owner_, fmt, args);
  va_end(args);
}

void log_t::message(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  write(eng::message, owner_, fmt, args);
  va_end(args);
}

void log_t::verbose(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  write(eng::verbose, owner_, fmt, args);
  va_end(args);
}

}  // namespace eng
