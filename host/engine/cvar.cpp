// Console variables: host records by name, module records linked to them, change callbacks.
#include "host/engine/cvar.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace host {
namespace {

struct less_nocase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct entry_t {
  cvar_t* record = nullptr;         // host record, end of every chain of this name
  std::vector<cvar_t*> registered;  // module records, oldest first
};

void free_host_record(cvar_t* v);

// The host records are freed with the table at exit.
struct table_t {
  std::map<std::string, entry_t, less_nocase> entries;
  ~table_t() {
    for (auto& [name, e] : entries) free_host_record(e.record);
  }
};

std::map<std::string, entry_t, less_nocase>& table() {
  static table_t t;
  return t.entries;
}

char* copy(const char* text) { return strdup(text ? text : ""); }

cvar_t* new_host_record(const char* name, const char* default_value) {
  auto* v = static_cast<cvar_t*>(std::calloc(1, sizeof(cvar_t)));
  v->name = copy(name);
  v->default_value = default_value ? copy(default_value) : nullptr;
  v->flags = cvar_flag_host_record | cvar_flag_archive;
  return v;
}

void free_host_record(cvar_t* v) {
  std::free(const_cast<char*>(v->name));
  std::free(const_cast<char*>(v->default_value));
  std::free(v->value);
  std::free(v);
}

entry_t& entry_for(const char* name, const char* default_value) {
  entry_t& e = table()[name];
  if (!e.record) e.record = new_host_record(name, default_value);
  return e;
}

// Copies before freeing: text may be the record's own current value.
void store(cvar_t* record, const char* text) {
  char* old = record->value;
  record->value = copy(text);
  std::free(old);
  record->flags |= cvar_flag_has_value;
}

}  // namespace

cvar_t* cvar_find(const char* name) {
  if (!name) return nullptr;
  auto it = table().find(name);
  if (it == table().end()) return nullptr;
  return it->second.registered.empty() ? it->second.record : it->second.registered.back();
}

bool cvar_set(cvar_t* var, const char* text) {
  if (!var || !var->name) return false;
  if (!text) text = "";
  auto it = table().find(var->name);
  if (it == table().end()) {
    host::log(host::channel::warning, "variable %s is not registered; \"%s\" not stored", var->name,
              text);
    return false;
  }
  entry_t& e = it->second;
  bool asked_self = false;
  for (cvar_t* r : e.registered) {
    if (r == var) asked_self = true;
    if (r->on_change && !r->on_change(r, text)) {
      host::log(host::channel::verbose, "variable %s refused \"%s\"", var->name, text);
      return false;
    }
  }
  if (!asked_self && var != e.record && var->on_change && !var->on_change(var, text)) return false;
  store(e.record, text);
  return true;
}

bool cvar_set_by_name(const char* name, const char* text) {
  if (!name || !*name) return false;
  if (cvar_t* v = cvar_find(name)) return cvar_set(v, text);
  store(entry_for(name, nullptr).record, text ? text : "");
  return true;
}

// A variable set before it was defined (by "/config.cfg") gets its default now, as a module
// record's registration gives it.
void cvar_define(const char* name, const char* default_value) {
  if (!name || !*name) return;
  entry_t& e = entry_for(name, default_value);
  if (!e.record->default_value && default_value) e.record->default_value = copy(default_value);
}

void cvar_for_each(const std::function<void(const cvar_t& record)>& fn) {
  for (auto& [name, e] : table()) fn(*e.record);
}

void cvar_forget_module_records() {
  for (auto& [name, e] : table()) {
    for (cvar_t* r : e.registered) r->link = nullptr;
    e.registered.clear();
  }
}

void cvar_reset() {
  cvar_forget_module_records();
  for (auto& [name, e] : table()) free_host_record(e.record);
  table().clear();
}

}  // namespace host

// Registration links the module's record to the host record of its name; a value that a script
// set before stays in force. The host record takes the module's default when it had none.
extern "C" int cvar_register_variable(cvar_t* var, int flags) {
  if (!var || !var->name || !*var->name) {
    host::log(host::channel::error, "cvar_register_variable: record without a name");
    return -1;
  }
  if (var->flags & cvar_flag_host_record) return -1;
  host::entry_t& e = host::entry_for(var->name, var->default_value);
  if (!e.record->default_value && var->default_value)
    e.record->default_value = host::copy(var->default_value);
  for (cvar_t* r : e.registered)
    if (r == var) return 0;
  var->flags |= static_cast<uint32_t>(flags) & 0xFFFF;
  var->link = e.record;
  var->value = nullptr;
  var->flags &= ~cvar_flag_has_value;
  e.registered.push_back(var);
  return 0;
}

extern "C" cvar_t* cvar_get(const char* name) { return host::cvar_find(name); }
