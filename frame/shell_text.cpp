// Money, number, clock and key texts of the HUDs, notebook and menus; the reserved keys.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/shell.h"

namespace {

const char* const weekday_keys[7] = {"@@ui_mon@@", "@@ui_tue@@", "@@ui_wed@@", "@@ui_thu@@",
                                     "@@ui_fri@@", "@@ui_sat@@", "@@ui_sun@@"};

// Millions, thousands and units of a magnitude (the most negative integer included).
struct groups_t {
  int64_t millions, thousands, units;
};

groups_t split_groups(int64_t magnitude) {
  return {magnitude / 1000000, magnitude / 1000 % 1000, magnitude % 1000};
}

// Non-negative remainder, so that negative clocks still index the weekday table.
int64_t wrap(int64_t value, int64_t modulus) { return (value % modulus + modulus) % modulus; }

// Game seconds as the nearest whole second, folded into one week (every clock text shows the
// time within the week). Far out-of-range values are held at the range ends first so that the
// arithmetic never overflows; a time before the week's start counts back from its end.
int64_t week_seconds(float seconds) {
  if (std::isnan(seconds)) return 0;
  constexpr double limit = 9.0e15;
  double s = seconds;
  if (s > limit) s = limit;
  if (s < -limit) s = -limit;
  return wrap(std::llround(s), 7 * 86400);
}

}  // namespace

const char* weekday_key(int day) { return weekday_keys[wrap(day, 7)]; }

void format_money(int32_t amount, char* out, int size, uint32_t colour) {
  if (!out || size <= 0) return;
  const bool negative = amount < 0;
  // Debts are red. Markup colours read AARRGGBB; red in the order of vertex colours (red in the
  // lowest byte) would draw them blue.
  if (negative) colour = debt_colour;
  const char* sign = negative ? "-" : "";
  const groups_t g = split_groups(negative ? -static_cast<int64_t>(amount) : amount);
  if (g.millions)
    std::snprintf(out, size, "<color value=%x>%s$%lld,%03lld,%03lld<color value=FFFFFFFF>", colour,
                  sign, static_cast<long long>(g.millions), static_cast<long long>(g.thousands),
                  static_cast<long long>(g.units));
  else if (g.thousands)
    std::snprintf(out, size, "<color value=%x>%s$%lld,%03lld<color value=FFFFFFFF>", colour, sign,
                  static_cast<long long>(g.thousands), static_cast<long long>(g.units));
  else
    std::snprintf(out, size, "<color value=%x>%s$%lld<color value=FFFFFFFF>", colour, sign,
                  static_cast<long long>(g.units));
}

// The grouped number keeps the sign on its leading group, as the integer division gives it.
void format_grouped_number(int32_t value, char* out, int size, uint32_t colour) {
  if (!out || size <= 0) return;
  const int64_t v = value;
  const int64_t millions = v / 1000000, thousands = v / 1000 % 1000, units = v % 1000;
  const auto mag = [](int64_t x) { return static_cast<long long>(x < 0 ? -x : x); };
  if (millions)
    std::snprintf(out, size, "<color value=%x>%lld %03lld %03lld<color value=FFFFFFFF>", colour,
                  static_cast<long long>(millions), mag(thousands), mag(units));
  else if (thousands)
    std::snprintf(out, size, "<color value=%x>%lld %03lld<color value=FFFFFFFF>", colour,
                  static_cast<long long>(thousands), mag(units));
  else
    std::snprintf(out, size, "<color value=%x>%lld<color value=FFFFFFFF>", colour,
                  static_cast<long long>(units));
}

namespace {

// The keys whose caption is not their name in capitals.
const std::pair<const char*, const char*> key_captions[] = {
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"lctrl", "Left Ctrl"},
    {"rctrl", "Right Ctrl"},
    {"lshift", "Left Shift"},
    {"rshift", "Right Shift"},
    {"lalt", "Left Alt"},
    {"ralt", "Right Alt"},
    {"space", "Space"},
    {"capslock", "Caps Lock"},
    {"numlock", "Num Lock"},
    {"scroll", "Scroll Lock"},
    {"sysrq", "Print Screen"},
    {"pause", "Pause"},
    {"home", "Home"},
    {"end", "End"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"pgup", "PgUp"},
    {"pgdn", "PgDn"},
    {"ins", "Insert"},
    {"del", "Delete"},
    {"kp_mul", "Num *"},
    {"kp_minus", "Num -"},
    {"kp_plus", "Num +"},
    {"kp_dot", "Num ."},
    {"kp_div", "Num /"},
    {"kp_enter", "Num Enter"},
    {"mouse_x+", "Mouse right"},
    {"mouse_x-", "Mouse left"},
    {"mouse_y+", "Mouse down"},
    {"mouse_y-", "Mouse up"},
    {"wheel_up", "Wheel up"},
    {"wheel_down", "Wheel down"},
};

}  // namespace

void format_key_name(const char* name, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  if (!name || !*name) return;
  for (const auto& [key, caption] : key_captions)
    if (std::strcmp(name, key) == 0) {
      std::snprintf(out, static_cast<size_t>(size), "%s", caption);
      return;
    }
  // Keypad digits, and a device's buttons by their number: "kp_7" is "Num 7", "mouse1" "Mouse 1",
  // "joy3" "Joystick button 3".
  const std::pair<const char*, const char*> numbered[] = {
      {"kp_", "Num "}, {"mouse", "Mouse "}, {"joystick", "Joystick "}, {"joy", "Joystick button "}};
  for (const auto& [prefix, caption] : numbered) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) == 0 && std::isdigit(static_cast<unsigned char>(name[n]))) {
      std::snprintf(out, static_cast<size_t>(size), "%s%s", caption, name + n);
      return;
    }
  }
  // Any other name with its first letter in capitals: a letter key ("a" is "A"), a function key
  // ("f10" is "F10").
  std::snprintf(out, static_cast<size_t>(size), "%s", name);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  for (char* c = out; *c; ++c)
    if (*c == '_') *c = ' ';
}

void format_week_clock_12h(float seconds, char* out, int size, uint32_t colour) {
  if (!out || size <= 0) return;
  const int64_t s = week_seconds(seconds);
  const int64_t hour24 = s / 3600 % 24;
  int64_t hour12 = hour24 % 12;
  if (hour12 == 0) hour12 = 12;
  std::snprintf(out, size, "<color value=%x>%s   %02lld : %02lld %s<color value=FFFFFFFF>", colour,
                weekday_keys[s / 86400 % 7], static_cast<long long>(hour12),
                static_cast<long long>(s / 60 % 60), hour24 < 12 ? "AM" : "PM");
}

void format_days_time(float seconds, char* out, int size) {
  if (!out || size <= 0) return;
  const int64_t s = week_seconds(seconds);
  const int64_t days = s / 86400 % 7;
  const long long hours = s / 3600 % 24, minutes = s / 60 % 60;
  if (days)
    std::snprintf(out, size, "%lld %s   %02lld : %02lld", static_cast<long long>(days),
                  days == 1 ? "@@ui_day@@" : "@@ui_days@@", hours, minutes);
  else
    std::snprintf(out, size, "%02lld : %02lld", hours, minutes);
}

bool key_is_reserved(int code) { return code == 1 || code == 59 || code == 69; }
