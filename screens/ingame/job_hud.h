// The job windows: "ui.handler.hud.job" (the player's job panel, "game2"/"jobhud" from
// "/ui/gjobhud.esc") and "ui.handler.hud.job3d" (the window over a waiting trailer, from
// "/ui/job.esc"). set_job fills 100 the cargo, 110 and 120 the source and destination cities, 130
// the payment, shows 150 for an overweight job and switches the frame look of 160 between 3/4
// (ordinary jobs) and 7/8 (the special offer, the job at index count). show_job also writes the
// destination trader's picture into 200 and the suggested route into the caller's buffer:
// "@@ui_suggested_route@@ - A, B" with the road names met on the route in travel direction (a
// name once while it repeats, none containing "city").
//
// A job index outside 0..count fills nothing and makes no route.
#pragma once
#include <cstdint>
#include <cstring>

#include "frame/services/screens.h"
#include "screens/menu_handler.h"

class economy_ctrl_e;
class game_ctrl_e;
struct route_t;

constexpr int job_route_names_size = 1024;

class ui_hud_job_t : public menu_handler_t, public job_hud_services_t {
 public:
  void on_wshow() override;
  virtual const char* get_class_name();
  void set_job(int32_t job) override;
  void show_job(int32_t job, char* out, int32_t size) override;
};

class ui_hud_job3d_t : public ui_hud_job_t {
 public:
  const char* get_class_name() override;
};

// The road names of a route's edges in travel direction (backwards: from the last edge), joined
// with ", " into out (cut at size - 1): a name is added when it is set, differs from the last one
// added and does not contain "city". name_of answers the name index of an edge (-1 none) and
// text_of the text of a name index (null none).
template <typename NameOf, typename TextOf>
void join_route_names(const uint16_t* edges, int count, bool backwards, NameOf&& name_of,
                      TextOf&& text_of, char* out, int size);

// The look of the job frame: 3 <-> 7 and 4 <-> 8 by whether the job is the special offer.
int job_frame_look(int look, bool special_offer);

// --- template definitions ----------------------------------------------------------------------
void append_route_name(char* out, int size, const char* name);

template <typename NameOf, typename TextOf>
void join_route_names(const uint16_t* edges, int count, bool backwards, NameOf&& name_of,
                      TextOf&& text_of, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  int32_t last = -1;
  for (int i = 0; edges && i < count; ++i) {
    const int32_t name = name_of(edges[backwards ? count - 1 - i : i]);
    if (name == -1 || name == last) continue;
    const char* text = text_of(name);
    if (!text || std::strstr(text, "city")) continue;
    last = name;
    append_route_name(out, size, text);
  }
}
