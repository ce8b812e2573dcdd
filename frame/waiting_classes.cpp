// Property tables of the waiting UI classes and the stand-ins of the vehicles' neighbours (see
// frame/waiting_classes.h).
#include "frame/waiting_classes.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/frame.h"

// --- stand-ins of the vehicles' neighbours ---------------------------------------------------

void waiting_calls_t::note(const char* call) {
  for (int i = 0; i < count_; ++i)
    if (std::strcmp(names_[i], call) == 0) return;
  eng::message("<%s> not built: %s", neighbour_, call);
  if (count_ < capacity) names_[count_++] = call;
}

void waiting_register(entity_t& entity, bridge_slot_t slot) {
  if (game_bridge_t* bridge = bridge_of(&entity)) bridge->register_controller(slot, entity.item);
}
