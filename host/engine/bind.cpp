// Key bindings (a key to a command or to an impulse alias) and the impulse alias table.
#include "host/engine/bind.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

// DirectInput scan codes of the keyboard keys by name.
const std::pair<int, const char*> keyboard[] = {
    {1, "esc"},        {2, "1"},       {3, "2"},         {4, "3"},          {5, "4"},
    {6, "5"},          {7, "6"},       {8, "7"},         {9, "8"},          {10, "9"},
    {11, "0"},         {12, "-"},      {13, "="},        {14, "backspace"}, {15, "tab"},
    {16, "q"},         {17, "w"},      {18, "e"},        {19, "r"},         {20, "t"},
    {21, "y"},         {22, "u"},      {23, "i"},        {24, "o"},         {25, "p"},
    {26, "["},         {27, "]"},      {28, "enter"},    {29, "lctrl"},     {30, "a"},
    {31, "s"},         {32, "d"},      {33, "f"},        {34, "g"},         {35, "h"},
    {36, "j"},         {37, "k"},      {38, "l"},        {39, ";"},         {40, "'"},
    {41, "`"},         {42, "lshift"}, {43, "\\"},       {44, "z"},         {45, "x"},
    {46, "c"},         {47, "v"},      {48, "b"},        {49, "n"},         {50, "m"},
    {51, ","},         {52, "."},      {53, "/"},        {54, "rshift"},    {55, "kp_mul"},
    {56, "lalt"},      {57, "space"},  {58, "capslock"}, {59, "f1"},        {60, "f2"},
    {61, "f3"},        {62, "f4"},     {63, "f5"},       {64, "f6"},        {65, "f7"},
    {66, "f8"},        {67, "f9"},     {68, "f10"},      {69, "numlock"},   {70, "scroll"},
    {71, "kp_7"},      {72, "kp_8"},   {73, "kp_9"},     {74, "kp_minus"},  {75, "kp_4"},
    {76, "kp_5"},      {77, "kp_6"},   {78, "kp_plus"},  {79, "kp_1"},      {80, "kp_2"},
    {81, "kp_3"},      {82, "kp_0"},   {83, "kp_dot"},   {87, "f11"},       {88, "f12"},
    {156, "kp_enter"}, {157, "rctrl"}, {181, "kp_div"},  {183, "sysrq"},    {184, "ralt"},
    {197, "pause"},    {199, "home"},  {200, "up"},      {201, "pgup"},     {203, "left"},
    {205, "right"},    {207, "end"},   {208, "down"},    {209, "pgdn"},     {210, "ins"},
    {211, "del"},
};

// The code ranges must stay apart, because names() keys one map by code and a later range would
// overwrite an earlier one. Mouse buttons take 262 to 269, so movement can start at 270; joystick
// buttons take 280 to 311 and devices 323 to 330.
constexpr int mouse_base = 262, mouse_buttons = 8;
constexpr int mouse_move_base = 270;
constexpr int joy_button_base = 280, joy_buttons = 32;
constexpr int joy_device_base = 323, joy_devices = 8;

// Every code's name, built once; the texts live as long as the program.
const std::map<int, std::string>& names() {
  // Built at the first call and const from then on, which is why key_name can hand out pointers
  // into its strings.
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    for (const auto& [code, name] : keyboard) t[code] = name;
    // Codes count from 0 but names from 1: 262 is "mouse1" and 269 is "mouse8".
    for (int i = 0; i < mouse_buttons; ++i) t[mouse_base + i] = "mouse" + std::to_string(i + 1);
    // Movement (inp_host.h): the mouse along its axes and the wheel.
    const char* moves[] = {"mouse_x+", "mouse_x-", "mouse_y+",
                           "mouse_y-", "wheel_up", "wheel_down"};
    // The bound must match the length of moves, whose order sets the codes: 270 is "mouse_x+" and
    // 275 is "wheel_down".
    for (int i = 0; i < 6; ++i) t[mouse_move_base + i] = moves[i];
    for (int i = 0; i < joy_buttons; ++i) t[joy_button_base + i] = "joy" + std::to_string(i + 1);
    for (int i = 0; i < joy_devices; ++i)
      t[joy_device_base + i] = "joystick" + std::to_string(i + 1);
    return t;
  }();
  return table;
}

// The order of this list matters: bind_get answers with the first entry for a key. Adding or
// removing entries can invalidate pointers into it.
std::vector<binding_t>& list() {
  static std::vector<binding_t> l;
  return l;
}

impulse_t* impulse_table() {
  static impulse_t table[impulse_count] = {};
  return table;
}

// The names of the "impulse" command, kept apart from the records that the module writes into.
using alias_field = char[impulse_alias_size];
alias_field* configured_table() {
  static alias_field table[impulse_count] = {};
  return table;
}

int code_or_log(const char* key) {
  int code = key_code(key);
  if (code < 0) host::log(channel::error, "unknown key \"%s\"", key ? key : "(null)");
  return code;
}

// Takes out the binding of one key in one context and keeps the others in order; with no match the
// list stays as it is.
void unbind(int code, int context) {
  auto& l = list();
  l.erase(std::remove_if(l.begin(), l.end(),
                         [=](const binding_t& b) { return b.code == code && b.a == context; }),
          l.end());
}

// Shared by both bind_add calls: 0 when bound, -1 when refused. The key is looked up first, so an
// unknown one is logged even if the target is empty, while an empty or null target is refused
// without a log line.
int add(const char* key, const char* target, bool impulse, int a, int b) {
  int code = code_or_log(key);
  if (code < 0 || !target || !*target) return -1;
  if (a < 0 || a >= bind_context_count) {
    host::log(channel::error, "binding of \"%s\" to \"%s\": no context %d (0 to %d)", key, target,
              a, bind_context_count - 1);
    return -1;
  }
  // Done only after every check has passed, so a refused call leaves the old binding in place. The
  // new one goes to the end: with a key bound in context 0 and then 1, binding it again in 0 makes
  // bind_get answer with context 1's target.
  unbind(code, a);
  list().push_back({code, impulse, target, a, b});
  return 0;
}

// Compares at most one row's length, ignoring case. An empty alias would match the first unused
// row, so the caller must rule it out.
int find_alias(const char* alias, const alias_field* table) {
  constexpr size_t field = sizeof(alias_field);
  for (int i = 0; i < impulse_count; ++i)
    if (strncasecmp(table[i], alias, field) == 0) return i;
  return -1;
}

template <typename pred_t>
int remove_where(pred_t pred) {
  auto& l = list();
  size_t before = l.size();
  l.erase(std::remove_if(l.begin(), l.end(), pred), l.end());
  return static_cast<int>(before - l.size());
}

}  // namespace

// Ignores case, except for the two second names below. Null, empty and unknown names give -1.
int key_code(const char* name) {
  if (!name || !*name) return -1;
  // The keypad's minus and plus have second names.
  if (std::strcmp(name, "num-") == 0) return 74;
  if (std::strcmp(name, "num+") == 0) return 78;
  for (const auto& [code, text] : names())
    if (strcasecmp(text.c_str(), name) == 0) return code;
  return -1;
}

// Null for a code without a name. The keypad's second names don't come back: "num-" gives 74, and
// 74 gives "kp_minus".
const char* key_name(int code) {
  auto it = names().find(code);
  return it == names().end() ? nullptr : it->second.c_str();
}

const std::vector<binding_t>& bindings() { return list(); }

// The pointer goes into the list, so use it before bindings are added or removed.
const binding_t* binding_of(int code, int context) {
  for (const binding_t& b : list())
    if (b.code == code && b.a == context) return &b;
  return nullptr;
}

// Leaves the impulse tables alone; impulses_reset clears those.
void bind_reset() { list().clear(); }

impulse_t* impulse(int number) {
  return number >= 0 && number < impulse_count ? &impulse_table()[number] : nullptr;
}

int impulse_by_alias(const char* alias) {
  if (!alias || !*alias) return -1;
  // The module may fill an alias field to the last byte without a terminator: compare within it.
  constexpr size_t field = sizeof(impulse_t::alias);
  // The comparison stops after field bytes, so a longer alias could match on its beginning alone.
  if (std::strlen(alias) >= field) return -1;
  for (int i = 0; i < impulse_count; ++i)
    if (strncasecmp(impulse_table()[i].alias, alias, field) == 0) return i;
  // Reached only when no record holds the name: a configured name still finds its number after the
  // module has written another alias into the record.
  return find_alias(alias, configured_table());
}

// Writes the name to both tables, cut to fit and terminated. A number out of range or a null alias
// changes nothing.
void impulse_configure(int number, const char* alias) {
  impulse_t* record = impulse(number);
  if (!record || !alias) return;
  std::snprintf(record->alias, sizeof record->alias, "%s", alias);
  std::snprintf(configured_table()[number], sizeof(alias_field), "%s", alias);
}

const char* impulse_configured_alias(int number) {
  return number >= 0 && number < impulse_count ? configured_table()[number] : "";
}

// Clears whole records, not just their aliases. Bindings to impulses stay, since they hold the
// alias as text.
void impulses_reset() {
  std::memset(impulse_table(), 0, sizeof(impulse_t) * impulse_count);
  std::memset(configured_table(), 0, sizeof(alias_field) * impulse_count);
}

}  // namespace host

// A key holds one binding in each context (a); binding it again there replaces what it held there.
extern "C" int bind_add_cmd(const char* key, const char* command, int a, int b) {
  return host::add(key, command, false, a, b);
}

extern "C" int bind_add_imp(const char* key, const char* alias, int a, int b) {
  // The alias isn't looked up here, so a key can be bound before its impulse is configured.
  return host::add(key, alias, true, a, b);
}

// The command or alias the key is bound to (its first binding made, whatever its context), null
// when it is unbound.
extern "C" const char* bind_get(const char* key) {
  // An unknown key gives -1, which no binding holds because add refuses it, so the loop falls
  // through to null.
  const int code = host::key_code(key);
  for (const host::binding_t& b : host::bindings())
    if (b.code == code) return b.target.c_str();
  return nullptr;
}

// Each removal takes the bindings it names from every context and answers how many it removed.
extern "C" int bind_del(const char* key) {
  // An unknown key counts as nothing removed and, unlike in add, isn't logged.
  int code = host::key_code(key);
  return code < 0 ? 0
                  : host::remove_where([code](const host::binding_t& b) { return b.code == code; });
}

// The whole text must match, ignoring case; an impulse binding with the same text stays.
extern "C" int bind_del_command(const char* command) {
  if (!command) return 0;
  return host::remove_where([command](const host::binding_t& b) {
    return !b.impulse && strcasecmp(b.target.c_str(), command) == 0;
  });
}

extern "C" int bind_del_impulsealias(const char* alias, int) {
  if (!alias) return 0;
  return host::remove_where([alias](const host::binding_t& b) {
    return b.impulse && strcasecmp(b.target.c_str(), alias) == 0;
  });
}

// Both ends of the code range count: 262 to 269 covers just the mouse buttons. With low above high
// nothing is removed.
extern "C" int bind_del_impulsealias_rng(const char* alias, int low, int high, int) {
  if (!alias) return 0;
  return host::remove_where([=](const host::binding_t& b) {
    return b.impulse && b.code >= low && b.code <= high && strcasecmp(b.target.c_str(), alias) == 0;
  });
}
