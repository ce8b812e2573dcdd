// Localisation: "@@key@@" in a text is replaced by the translate callback's answer.
#include "engine/lcl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/engine/host.h"

namespace {
// The count and the callback are independent: releasing the last user leaves the callback
// installed, and lcl_translate looks only at the callback.
struct lcl_state {
  int users = 0;
  lcl_translate_fn callback = nullptr;
};
lcl_state& state() {
  static lcl_state s;
  return s;
}
constexpr size_t max_key = 255;
}  // namespace

void lcl_api_request() { ++state().users; }

void lcl_api_release() {
  // Keeps the count from going below zero, which would make a later request leave it at zero.
  if (state().users == 0) {
    host::log(host::channel::warning, "lcl_api_release without a request");
    return;
  }
  --state().users;
}

bool lcl_api_active() { return state().users > 0; }

void lcl_callback(lcl_translate_fn fn) { state().callback = fn; }

// Returns the full length of the result, not of what fitted, so a null out measures. If x
// translates to "Bob", "Hi @@x@@!" returns 7, and size 5 stores "Hi B". Null text returns -1.
int lcl_translate(const char* text, char* out, int size) {
  if (!text) {
    if (out && size > 0) out[0] = '\0';
    return -1;
  }
  std::string result;
  const char* p = text;
  while (*p) {
    const char* open = std::strstr(p, "@@");
    if (!open) {
      result += p;
      break;
    }
    const char* key = open + 2;
    const char* close = std::strstr(key, "@@");
    result.append(p, static_cast<size_t>(open - p));
    if (!close) {  // no closing pair: the rest is plain text
      result += open;
      break;
    }
    size_t key_length = static_cast<size_t>(close - key);
    // An overlong key is copied through with both its markers.
    if (key_length > max_key) {
      result.append(open, static_cast<size_t>(close + 2 - open));
    } else {
      std::string name(key, key_length);
      const char* answer = state().callback ? state().callback(name.c_str()) : nullptr;
      result += answer ? answer : name.c_str();
    }
    // Scanning resumes in the source text, so markers inside an answer are not translated again.
    p = close + 2;
  }
  if (out && size > 0) {
    size_t n = std::min(result.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, result.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(result.size());
}
