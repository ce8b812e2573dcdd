// Console variables. A module declares a static record {name, default, change callback, flags}
// and registers it with cvar_register_variable. The current text lives at the end of the record's
// link chain: registration links the record to the host's record of the same name, which may
// already hold a value that a start-up script set before the module registered the variable.
// Names compare case-insensitively.
#pragma once
#include <cstdint>

struct cvar_t;

// Asked before a new value is stored; false refuses the change.
using cvar_change_fn = bool (*)(cvar_t* var, const char* value);

// Flags of the record. The low 16 bits are the registrant's; the host keeps the high ones.
constexpr uint32_t cvar_flag_archive = 0x1;           // stored in the configuration
constexpr uint32_t cvar_flag_has_value = 0x40000000;  // value holds the current text
constexpr uint32_t cvar_flag_host_record = 0x80000000;

struct cvar_t {
  const char* name;
  const char* default_value;
  cvar_change_fn on_change;
  uint32_t flags;
  cvar_t* link;  // next record of the chain (host)
  char* value;   // current text when cvar_flag_has_value is set (host)

  // The record at the end of the chain, which holds the value.
  const cvar_t* last() const {
    const cvar_t* v = this;
    for (int guard = 0; v->link && guard < 64; ++guard) v = v->link;
    return v;
  }
  // The current text: the last link's value when it has one, else its default ("" without).
  const char* get() const {
    const cvar_t* v = last();
    if ((v->flags & cvar_flag_has_value) && v->value) return v->value;
    return v->default_value ? v->default_value : "";
  }
  const char* get_default() const {
    const cvar_t* v = last();
    return v->default_value ? v->default_value : "";
  }
  // Stores a new text through the host, after the change callbacks of the variable agreed.
  bool set(const char* text);
};

// Reading a variable by name through the engine table (the module's side): its current text, its
// integer (v_atoi: decimal, or hexadecimal after "0x") and its real value, or the fallback where
// the host knows no such variable (a real that is no finite number also gives the fallback).
const char* cvar_text(const char* name, const char* fallback = "");
int32_t cvar_int(const char* name, int32_t fallback = 0);
float cvar_real(const char* name, float fallback = 0.0f);
