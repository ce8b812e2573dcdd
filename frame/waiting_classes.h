// Minimal classes registered under the names of classes whose subsystem is not built yet.
// Each stands in for the real class only so that scripts and windows naming it can be created
// and destroyed; the subsystem that builds the class exports its row from its public header,
// replaces the stand-in's row in the registration table (game/registry.cpp, or
// world_classes_register) and removes the stand-in here.
#pragma once
#include <cstddef>

#include "engine/entity.h"
#include "engine/ui.h"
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

// WAITING(ui): "ui.comp.text", a text view with the property "value".
class waiting_text_t : public waiting_view_base_t {
 public:
  const evalue_def_t* get_evalue_root() override;
  const char* get_class_name() { return "ui.comp.text"; }
  char value[256] = {};
};

// WAITING(screens): "ui.comp.progress", a bar with the filled fraction.
class ui_progress_t : public waiting_view_base_t {
 public:
  const evalue_def_t* get_evalue_root() override;
  const char* get_class_name() { return "ui.comp.progress"; }
  // Values above 1 count as 1.
  void set_value(float fraction) { value = fraction > 1.0f ? 1.0f : fraction; }
  float value = 0.0f;
};

// Window handlers until the UI runtime declares their base class.
using waiting_handler_base_t = entity_t;
// "ui.window" is the host's window class; the host declares none yet, and a window is a group of
// views, so the host's group stands in for it.
using waiting_window_t = ui_group_t;
