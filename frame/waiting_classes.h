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
// name logged once per object ("<police> not built: place"). The controllers among them
// register in their bridge slots as the real ones do, so that callers find them; the HUD keeps
// its pager lines, so that a session can be inspected.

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

// "actors.ai". WAITING(vehicles): replaced by the police car.
class waiting_police_e : public waiting_e<"actors.ai", object_e>, public police_services_t {
 public:
  void place(const vec_t& position, const quat_t& orientation, bool direction_check) override;
  void record_offence(uint8_t code, int32_t amount) override;
  void begin_pursuit(uint8_t code, int32_t trail_point, bool keep_gap, int32_t amount) override;
  void request_dismiss() override;
  // Where it was placed.
  void get_position(vec_t& out) override;

  waiting_calls_t calls{"police"};
};

constexpr int waiting_text_size = 256;

// "ui.handler.hud": keeps the two pager lines and counts the trailer-lost banners.
// WAITING(screens): replaced by the HUD.
class waiting_hud_e : public waiting_e<"ui.handler.hud", waiting_handler_base_t>,
                      public hud_services_t {
 public:
  void set_message(const char* text) override;
  void show_trailer_lost() override;

  waiting_calls_t calls{"hud"};
  char pager[waiting_text_size] = {};        // the current line
  char pager_older[waiting_text_size] = {};  // the line before it
  int32_t trailer_lost = 0;
};

// "ui.handler.hud.job" (a fading window too) and "ui.handler.hud.job3d": keep the job last
// given; the job HUD suggests no route. WAITING(screens): replaced by the job HUDs.
template <class_label_t Name>
class waiting_job_hud_e : public waiting_e<Name, waiting_handler_base_t>,
                          public job_hud_services_t,
                          public menu_handler_services_t {
 public:
  void show_job(int32_t shown, char* out, int32_t size) override {
    calls.note("show_job");
    job = shown;
    if (out && size > 0) out[0] = 0;
  }
  void set_job(int32_t shown) override {
    calls.note("set_job");
    job = shown;
  }
  void switch_to(c_item_t*, uint32_t) override { calls.note("switch_to"); }
  void show_faded(c_item_t*, uint32_t) override { calls.note("show_faded"); }

  waiting_calls_t calls{"job_hud"};
  int32_t job = -1;
};
