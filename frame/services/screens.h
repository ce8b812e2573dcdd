// What the screens offer the vehicles, the economy and the game controller through a window's
// handler or a view: the HUD's pager, the job HUD and marker, the fading menu handler, gauges and
// the progress bar, the notebook, the bug report and the message box.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math.h"

// The HUD ("game1"/"hud"): the two-line pager and the trailer-lost banner.
class hud_services_t {
 public:
  virtual void set_message(const char* text) = 0;
  virtual void show_trailer_lost() = 0;

 protected:
  ~hud_services_t() = default;
};

// The job HUD ("game2"/"jobhud") and the 3-D job marker ("/ui/job.esc"). show_job fills the job
// HUD and writes the suggested route (when the economy finds one) into out; set_job fills the
// marker with the job's cargo, cities and payment.
class job_hud_services_t {
 public:
  virtual void show_job(int32_t job, char* out, int32_t size) = 0;
  virtual void set_job(int32_t job) = 0;

 protected:
  ~job_hud_services_t() = default;
};

// The menu handler base of the windows that fade: switch_to hides the handler's window and shows
// the target (null: only fades out and hides); show_faded shows a window, fading it in.
class menu_handler_services_t {
 public:
  virtual void switch_to(c_item_t* target, uint32_t show_flags) = 0;
  virtual void show_faded(c_item_t* window, uint32_t show_flags) = 0;

 protected:
  ~menu_handler_services_t() = default;
};

// A HUD gauge ("ui.comp.gauge"): sets the shown value (clamped to 0 .. its range) and answers the
// old one.
class gauge_services_t {
 public:
  virtual float set_value(float value) = 0;

 protected:
  ~gauge_services_t() = default;
};

// A progress bar ("ui.comp.progress", the loading screen's component 110): fills the bar to the
// fraction (values above 1 count as 1). Answers 0.
class progress_services_t {
 public:
  virtual float set_value(float fraction) = 0;

 protected:
  ~progress_services_t() = default;
};

// The notebook ("ui.handler.menu.notebook"): shows a page (1 the trucks, 3 the competition),
// answering the page shown before; nothing when the page is already shown. set_dealer names the
// truck dealer at whose station it was opened (-1 none) until it is hidden.
constexpr int32_t notebook_page_trucks = 1;
constexpr int32_t notebook_page_competition = 3;
class notebook_services_t {
 public:
  virtual int32_t show_page(int32_t page) = 0;
  virtual void set_dealer(int32_t dealer) = 0;

 protected:
  ~notebook_services_t() = default;
};

// The bug report ("ui.handler.system.bugreport"): the position the report names (cm), written by
// the game controller from the main view's camera before it shows the window.
class bugreport_services_t {
 public:
  virtual void set_report_position(const vec_t& position) = 0;

 protected:
  ~bugreport_services_t() = default;
};

// The handler of the message box window ("dialog"/"msgbox", "/ui/msgbox.esc").
class msgbox_services_t {
 public:
  // Title into view 100, text into view 110; buttons 1 OK and Cancel, 2 Close, 4 Yes and No;
  // pause: the game pauses while the box is open.
  virtual void setup(const char* title, const char* text, int buttons, bool pause) = 0;
  // 1 while open; after closing 2, 8 or 4 for the buttons of views 10, 20 and 30.
  virtual int get_state() = 0;

 protected:
  ~msgbox_services_t() = default;
};
