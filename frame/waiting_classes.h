// Minimal classes registered under the names of classes whose subsystem is not built yet.
// Each stands in for the real class only so that scripts and windows naming it can be created
// and destroyed; the subsystem that builds the class exports its row from its public header,
// replaces the stand-in's row in the registration table (game/registry.cpp, or
// world_classes_register) and removes the stand-in here.
#pragma once
#include <cstddef>

#include "engine/entity.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "frame/object.h"

// A registered class name as a template argument.
template <size_t N>
struct class_label_t {
  char text[N];
  constexpr class_label_t(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Views of the waiting UI classes.
using waiting_view_base_t = ui_view_t;

// A class waiting for its subsystem: the registered name and the base the real class will have.
template <class_label_t Name, typename Base>
class waiting_e : public Base {
 public:
  const char* get_class_name() { return Name.text; }
};

// The same without a class-name operation (the real class has none).
template <class_label_t Name, typename Base>
class waiting_unnamed_e : public Base {};

// Window handlers of the waiting screens.
using waiting_handler_base_t = ui_handler_t;

// --- stand-ins of the vehicles' neighbours ---------------------------------------------------
// The waiting classes that the vehicles call answer as stand-ins: neutral answers, and each call
// name logged once per object ("<economy> not built: add_money"). The controllers among them
// register in their bridge slots as the real ones do, so that callers find them.

// The call names one stand-in object has logged.
class waiting_calls_t {
 public:
  explicit waiting_calls_t(const char* neighbour) : neighbour_(neighbour) {}
  // Logs "<neighbour> not built: call" the first time this object hears of the call.
  void note(const char* call);
  int logged() const { return count_; }

 private:
  static constexpr int capacity = 32;
  const char* neighbour_;
  const char* names_[capacity] = {};  // string literals: the object may be moved
  int count_ = 0;
};

// Stores the entity's item in its bridge slot (the bridge logs a taken slot).
void waiting_register(entity_t& entity, bridge_slot_t slot);

// A waiting controller that registers in its bridge slot at its init level.
template <class_label_t Name, typename Base, bridge_slot_t Slot, int Level>
class waiting_controller_e : public waiting_e<Name, Base> {
 public:
  int init(int level) override {
    const int result = Base::init(level);
    if (result == 0 && level == Level) waiting_register(*this, Slot);
    return result;
  }
  const level_list_t* get_init_list() override {
    static const level_list_t levels{Level, Base::get_init_list()};
    return &levels;
  }
};

