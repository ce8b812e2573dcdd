// The client process: draw lists, lights, fogs and the draw profile. Replication is in
// frame/replica.cpp.
#include "frame/client_proc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "engine/cvar.h"
#include "engine/entity.h"
#include "engine/light.h"
#include "frame/frame.h"

namespace {

draw_profile_t profile;

// Profiling is on while the variable's text starts with anything but "0" (unset or empty: off).
bool profiling_on() {
  const cvar_t* variable = eng::cvar_get("p_profile_draws");
  if (!variable) return false;
  const char* text = variable->get();
  return text[0] != '\0' && text[0] != '0';
}

double cycles_to_ms(uint64_t cycles) { return eng::tmr_cycles_to_usec(cycles) * 0.001; }

void insert_once(vptrlist_t& list, c_item_t* item) {
  if (!list.find(item)) list.insert(item);
}

}  // namespace

// --- draw profile --------------------------------------------------------------------------------

const draw_profile_t& draw_profile() { return profile; }

void draw_profile_reset() {
  profile.count = 0;
  profile.threshold = 0;
  profile.total = 0;
}

void draw_profile_record(c_item_t* item, uint64_t cycles, int draw) {
  if (eng::tmr_cycles_to_usec(cycles) < draw_profile_min_usec) return;
  if (profile.count < draw_profile_max) {
    profile.entries[profile.count++] = {item, cycles, draw};
  } else if (cycles > profile.threshold) {
    draw_profile_entry_t* shortest =
        std::min_element(profile.entries, profile.entries + profile.count,
                         [](const draw_profile_entry_t& a, const draw_profile_entry_t& b) {
                           return a.cycles < b.cycles;
                         });
    *shortest = {item, cycles, draw};
  }
  if (cycles >= profile.threshold) profile.threshold = cycles;
}

// --- process -------------------------------------------------------------------------------------

client_proc_t::client_proc_t()
    : lights_(node_pool()), fogs_(node_pool()), draws_(node_pool()), pre_draws_(node_pool()) {}

client_proc_t::~client_proc_t() {
  // Blocks still alive go now, while this process is whole: their destroy levels may remove
  // lights and fogs, and their removal takes them out of the lists and the id table.
  while (!blocks().empty()) destroy_eblock(blocks().back());
  // Their owners gave their lights and fogs back there; free what a careless owner left behind
  // rather than leak it.
  for (vptrlist_t* list : {&lights_, &fogs_}) {
    while (list->head) {
      c_item_t* item = static_cast<c_item_t*>(list->head->data);
      list->remove_node(list->head);
      eng::ci_dec_refs(item);
    }
  }
  draws_.clear();
  pre_draws_.clear();
}

void client_proc_t::entity_insert(c_item_t* item) {
  entity_proc_t::entity_insert(item);
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (!entity) return;
  if (entity->draw_flags & entity_pre_draw) insert_once(pre_draws_, item);
  if (entity->draw_flags & entity_draw) insert_once(draws_, item);
  citem_release(item);
}

// The item leaves both lists whatever its flags say now: an entity whose flags changed after
// its insertion, or that cannot be acquired any more, must not stay behind in a list.
void client_proc_t::entity_remove(c_item_t* item) {
  pre_draws_.remove(item);
  draws_.remove(item);
  replica_proc_t::entity_remove(item);
}

void client_proc_t::draw() {
  const bool profiling = profiling_on();
  eng::gfx_set_time(static_cast<float>(running_time));
  if (profiling) draw_profile_reset();

  for (int pass = 0; pass < 2; ++pass) {
    const bool pre = pass == 0;
    vptrlist_t& list = pre ? pre_draws_ : draws_;
    for (vptrlist_t::node_t* node = list.head; node;) {
      vptrlist_t::node_t* next = node->next;
      auto* item = static_cast<c_item_t*>(node->data);
      if (auto* entity = static_cast<entity_t*>(citem_acquire(item))) {
        if (profiling) {
          const uint64_t start = eng::tmr_get_cycles();
          pre ? entity->pre_draw() : entity->draw();
          const uint64_t cycles = eng::tmr_get_cycles() - start;
          profile.total += cycles;
          draw_profile_record(item, cycles, pre ? 0 : 1);
        } else {
          pre ? entity->pre_draw() : entity->draw();
        }
        citem_release(item);
      }
      node = next;
    }
  }

  if (profiling) {
    message("TOP [PRE(%d)]DRAWS(%d) [%.1f ms total]", pre_draws_.count, draws_.count,
            cycles_to_ms(profile.total));
    std::sort(profile.entries, profile.entries + profile.count,
              [](const draw_profile_entry_t& a, const draw_profile_entry_t& b) {
                return a.cycles > b.cycles;
              });
    for (int i = 0; i < profile.count; ++i) {
      const draw_profile_entry_t& e = profile.entries[i];
      message("%-20s [item %p] time %.1f ms (%s)", e.item && e.item->name ? e.item->name : "",
              static_cast<void*>(e.item), cycles_to_ms(e.cycles), e.draw ? "draw" : "pre_draw");
    }
    const uint64_t start = eng::tmr_get_cycles();
    eng::gfx_path_flush();
    message("gfx flush %.1f ms", cycles_to_ms(eng::tmr_get_cycles() - start));
  } else {
    eng::gfx_path_flush();
  }
}

// --- lights and fogs -----------------------------------------------------------------------------

c_item_t* client_proc_t::add_record(vptrlist_t& list, size_t size, const char* what) {
  c_item_t* item = eng::mm_sys_get_new_anitem();
  void* memory = item ? eng::ci_alloc_mem_fix(item, size) : nullptr;
  if (!memory) {
    vmessage("[client] failed to allocate %s struct", what);
    if (item) eng::ci_dec_refs(item);
    return nullptr;
  }
  if (!list.insert(item)) {
    vmessage("[client] failed to allocate %s struct", what);
    citem_release(item);
    eng::ci_dec_refs(item);
    return nullptr;
  }
  item->flags |= 0x2;  // never idle: the list holds it
  return item;
}

// The creation use that ci_alloc_mem_fix left is given back as citem_release does; the item keeps
// its creation hold, which remove gives back.
c_item_t* client_proc_t::add_light() {
  c_item_t* item = add_record(lights_, sizeof(r_light_t), "light");
  if (!item) return nullptr;
  new (item->object) r_light_t();
  citem_release(item);
  return item;
}

c_item_t* client_proc_t::add_fog() {
  c_item_t* item = add_record(fogs_, sizeof(r_fog_t), "fog");
  if (!item) return nullptr;
  citem_release(item);
  return item;
}

void client_proc_t::remove_record(vptrlist_t& list, c_item_t* item, const char* what) {
  if (!item || !list.remove(item)) {
    error("%s %p is not held by this process", what, static_cast<void*>(item));
    return;
  }
  eng::ci_dec_refs(item);
}

void client_proc_t::remove_light(c_item_t* item) { remove_record(lights_, item, "light"); }
void client_proc_t::remove_fog(c_item_t* item) { remove_record(fogs_, item, "fog"); }

// --- log -----------------------------------------------------------------------------------------

void client_proc_t::log_line(bool is_error, const char* fmt, va_list args) {
  char line[1024];
  const int prefix = std::snprintf(line, sizeof line, "[%s/cl] ", get_name());
  if (prefix > 0 && static_cast<size_t>(prefix) < sizeof line)
    std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), fmt, args);
  if (is_error)
    verror("%s", line);
  else
    vmessage("%s", line);
}

void client_proc_t::message(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  log_line(false, fmt, args);
  va_end(args);
}

void client_proc_t::error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  log_line(true, fmt, args);
  va_end(args);
}
