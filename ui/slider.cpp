// The slider.
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "frame/frame.h"
#include "ui/layer.h"

// Each definition names the one before it, so the properties form a chain from ui_view_t::evd_id
// to evd_n_background, where get_evalue_root enters it. A new property must be linked in, and a
// new last one must become the root. Those with a changes field are polled by handler; tick and
// action_on_drag have none, as they are read when used.
const evalue_def_t ui_slider_t::evd_margin =
    evd<&ui_slider_t::margin>("margin", &ui_view_t::evd_id).changes<&ui_slider_t::margin_changes>();
const evalue_def_t ui_slider_t::evd_tick = evd<&ui_slider_t::tick>("tick", &evd_margin);
const evalue_def_t ui_slider_t::evd_action_on_drag =
    evd<&ui_slider_t::action_on_drag>("action_on_drag", &evd_tick);
const evalue_def_t ui_slider_t::evd_d_zml =
    evd<&ui_slider_t::d_zml>("d_zml", &evd_action_on_drag).changes<&ui_slider_t::d_changes>();
const evalue_def_t ui_slider_t::evd_p_zml =
    evd<&ui_slider_t::p_zml>("p_zml", &evd_d_zml).changes<&ui_slider_t::p_changes>();
const evalue_def_t ui_slider_t::evd_n_zml =
    evd<&ui_slider_t::n_zml>("n_zml", &evd_p_zml).changes<&ui_slider_t::n_changes>();
const evalue_def_t ui_slider_t::evd_s_zml =
    evd<&ui_slider_t::s_zml>("s_zml", &evd_n_zml).changes<&ui_slider_t::s_changes>();
const evalue_def_t ui_slider_t::evd_d_background =
    evd<&ui_slider_t::d_background>("d_background", &evd_s_zml)
        .changes<&ui_slider_t::background_changes>();
const evalue_def_t ui_slider_t::evd_n_background =
    evd<&ui_slider_t::n_background>("n_background", &evd_d_background)
        .changes<&ui_slider_t::background_changes>();

namespace {

float width_of(const ui_rect_t& r) { return std::fabs(r.right - r.left); }
float height_of(const ui_rect_t& r) { return std::fabs(r.top - r.bottom); }

// Grows the first rectangle to cover both; y grows upwards, so top takes the larger value.
void merge(ui_rect_t& into, const ui_rect_t& r) {
  into.left = std::min(into.left, r.left);
  into.right = std::max(into.right, r.right);
  into.bottom = std::min(into.bottom, r.bottom);
  into.top = std::max(into.top, r.top);
}

// Bounds of a buffer when it holds something larger than 0.1 in both directions.
bool sized_bounds(const zml_buffer_t& buffer, ui_rect_t& out) {
  return buffer.get_bounds(out) && width_of(out) > 0.1f && height_of(out) > 0.1f;
}

}  // namespace

ui_slider_t::ui_slider_t() {
  // The list recognises a slider among its children by this flag.
  flags |= entity_mark_slider;
  // At rest the slider is drawn from its cached layer; the every-frame flag is set only while the
  // knob is dragged.
  layer_flags = static_cast<uint8_t>((layer_flags | ui_layer_cached) & ~ui_layer_every_frame);
}

ui_slider_t::~ui_slider_t() = default;

const evalue_def_t* ui_slider_t::get_evalue_root() { return &evd_n_background; }

// Buffers 0 to 3 are the knob's looks and 4 and 5 the backgrounds. The state number worked out in
// handler (0 normal, 1 highlighted, 2 dragged, 3 inactive) is used as a buffer index, so the two
// orders must stay the same.
const dstring_t& ui_slider_t::markup(int buffer) const {
  switch (buffer) {
    case 0:
      return n_zml;
    case 1:
      return s_zml;
    case 2:
      return p_zml;
    case 3:
      return d_zml;
    case 4:
      return n_background;
    default:
      return d_background;
  }
}

// Rounds to the nearest whole value; floor with 0.5 also works for a range that runs downwards.
// From 0 to 10, position 0.34 gives floor(3.9) = 3; from 10 to 0, position 0.25 gives floor(8.0) =
// 8.
int32_t ui_slider_t::get_value() const {
  return static_cast<int32_t>(std::floor(static_cast<double>(max - min) * position + min + 0.5));
}

// The inverse of get_value: 3 in a range of 0 to 12 is 0.25. The value is not clamped, so one
// outside the range gives a position outside 0 to 1.
float ui_slider_t::position_of(int32_t value) const {
  if (max == min) return 0.0f;  // an empty range has no other position
  return static_cast<float>(static_cast<double>(value - min) / static_cast<double>(max - min));
}

ui_rect_t ui_slider_t::track_area() const {
  return n_background.length() > 0 ? track_bounds : rect;
}

// The knob is rendered once at the view's own corner and only shifted when drawn, so the result is
// relative to rect. Position 0 is at the left or the top. With track and rect starting at 100,
// travel 200 and margin 4, position 0.5 gives dx = 104.
void ui_slider_t::knob_offset(float at, float& dx, float& dy) const {
  const ui_rect_t track = track_area();
  dx = dy = 0.0f;
  if (vertical)
    dy = (track.top - at * static_cast<float>(travel) - static_cast<float>(margin)) - rect.top;
  else
    dx = (track.left + at * static_cast<float>(travel) + static_cast<float>(margin)) - rect.left;
}

// Takes any position, so that repeat_step can test where the knob would stand without moving it.
ui_rect_t ui_slider_t::knob_rect(float at) const {
  float dx, dy;
  knob_offset(at, dx, dy);
  return {knob_bounds.left + dx, knob_bounds.right + dx, knob_bounds.top + dy,
          knob_bounds.bottom + dy};
}

// Needs rendered buffers, since all sizes come from their bounds. The knob's size covers its
// normal, highlighted and pressed looks, so it does not change between them.
void ui_slider_t::update_geometry() {
  buffers[0].get_bounds(knob_bounds);
  ui_rect_t r;
  for (int b : {1, 2})
    if (sized_bounds(buffers[b], r)) merge(knob_bounds, r);
  buffers[4].get_bounds(track_bounds);
  if (sized_bounds(buffers[5], r)) merge(track_bounds, r);
  vertical = width_of(rect) < height_of(rect);
  const ui_rect_t& track = n_background.length() > 0 ? track_bounds : rect;
  const float along = vertical ? std::fabs(height_of(track) - height_of(knob_bounds))
                               : std::fabs(width_of(track) - width_of(knob_bounds));
  // The way the knob can go: the track less the knob and a margin at both ends. A track of 200
  // with a knob of 20 and margin 5 leaves 170. It can be 0 or less when the knob fills the track,
  // which move_to checks for.
  travel = static_cast<int32_t>(std::trunc(along)) - 2 * margin;
  geometry_valid = 1;
}

// The point is where the knob's top left corner should go. The position snaps to whole values:
// from 0 to 4 with travel 100, a distance of 30 gives floor(1.2 + 0.5) = 1, so the position
// becomes 0.25 and not 0.3.
void ui_slider_t::move_to(float x, float y) {
  float d = vertical ? rect.top - static_cast<float>(margin) - y
                     : x - rect.left - static_cast<float>(margin);
  d = std::trunc(d);
  if (d < 0) d = 0;
  // Without any travel the position stays and the division by it is avoided.
  if (travel > 0) {
    const double along = std::min(static_cast<double>(travel), static_cast<double>(d)) / travel;
    const auto v = static_cast<int32_t>(std::floor(min + along * (max - min) + 0.5));
    position = position_of(v);
  }
  changed(ui_changed_content);
  if (action_on_drag) {
    int32_t value = get_value();
    // Sent through the base class, so the slider's own mouse handling is not entered again.
    ui_view_t::action(this, ui_action_click, &value);
  }
}

// Used by the keyboard and by presses on the track. Unlike move_to, it reports the value whatever
// action_on_drag says.
void ui_slider_t::step_to(int32_t value) {
  position = position_of(value);
  changed(ui_changed_content);
  int32_t reported = get_value();
  ui_view_t::action(this, ui_action_click, &reported);
}

// One step of a press held on the track, with tick as its greatest length. The knob goes as far
// towards the pointer as it can without passing it, and the hold ends once it covers the pointer
// or has reached the end of the range.
void ui_slider_t::repeat_step() {
  float px = 0, py = 0;
  ui_get_pointer(&px, &py);
  const int32_t current = get_value();
  // min may be larger than max, so the clamp needs them in order.
  const int32_t low = std::min(min, max), high = std::max(min, max);
  // Steps longer than the range all end at its end: the steps tried start at the range's length
  // (a tick of 0 steps by 1).
  const int64_t longest =
      std::min<int64_t>(std::max<int64_t>(tick, 1), int64_t{high} - int64_t{low});
  if (longest < 1) {  // an empty range: no step can move the knob
    held = 0;
    return;
  }
  auto candidate = [&](int64_t n) {
    const int64_t moved = toward_start ? int64_t{current} - n : int64_t{current} + n;
    return static_cast<int32_t>(std::clamp<int64_t>(moved, low, high));
  };
  // Where the knob of a value stands against the pointer along the slider: it passes the pointer,
  // covers it, or has not reached it yet.
  enum class place_t { passes, covers, short_of };
  auto place = [&](int32_t value) {
    const ui_rect_t k = knob_rect(position_of(value));
    const float lo = vertical ? k.bottom : k.left, hi = vertical ? k.top : k.right;
    const float p = vertical ? py : px;
    // y grows upwards, so moving away from the start of a vertical slider means falling
    // coordinates, while on a horizontal one it means rising ones.
    const bool forward_is_down = vertical ? !toward_start : toward_start;  // towards lower coords
    if (p >= lo && p <= hi) return place_t::covers;
    return (forward_is_down ? lo > p : hi < p) ? place_t::short_of : place_t::passes;
  };
  if (candidate(longest) == current) {  // at the end already
    held = 0;
    return;
  }
  // The longest step whose knob does not pass the pointer. The places run from passing (long
  // steps) through covering to short of it (short steps), so a bisection finds it as trying the
  // steps from the longest down would.
  if (place(candidate(1)) == place_t::passes) {
    // Every step passes the pointer: the knob moves by one and the repeat goes on.
    step_to(candidate(1));
    return;
  }
  // good is a step that does not pass the pointer, bad one that does or lies beyond the longest.
  // With a tick of 8 where steps up to 3 do not pass, the pair runs (1, 9), (1, 5), (3, 5), (3, 4)
  // and the step is 3.
  int64_t good = 1, bad = longest + 1;
  if (place(candidate(longest)) != place_t::passes) good = longest, bad = longest + 1;
  while (bad - good > 1) {
    const int64_t mid = good + (bad - good) / 2;
    (place(candidate(mid)) == place_t::passes ? bad : good) = mid;
  }
  const int32_t next = candidate(good);
  if (next == current) {
    held = 0;
    return;
  }
  // Decided before step_to, because its report runs the owner's code, which may change the slider.
  const bool covers = place(next) == place_t::covers;
  step_to(next);
  if (covers) held = 0;
}

// The order matters: steps and edits mark buffers as stale, stale buffers are rendered, the
// geometry is measured from them, and only then is the state compared to decide on a redraw.
void ui_slider_t::handler() {
  ui_view_t::handler();
  if (held) {
    // A press sets the timer to 0, so the first step comes with the next call and the others
    // follow 0.15 seconds apart.
    repeat_timer -= static_cast<float>(eng::sys_get_lastdelta());
    if (repeat_timer <= 0.0f) {
      repeat_timer = 0.15f;
      repeat_step();
    }
  }
  uint8_t* markups[] = {&n_changes, &s_changes, &d_changes, &p_changes, &background_changes};
  bool any = false;
  for (uint8_t* c : markups) {
    // Every flag is cleared, even after one was found set; otherwise the rest would cause another
    // full rendering next time.
    any = any || (*c & evalue_changed);
    *c &= static_cast<uint8_t>(~evalue_changed);
  }
  if (any) changed(ui_changed_content);
  if (margin_changes & evalue_changed) {
    margin_changes &= static_cast<uint8_t>(~evalue_changed);
    geometry_valid = 0;
  }
  if (!is_visible()) {
    // -1 marks a hidden slider, for which draw and zml_precache do nothing. The redraw is asked
    // for once, when it disappears.
    if (shown_state != -1) {
      ui_view_mark_redraw(this);
      shown_state = -1;
    }
    return;
  }
  // Inactive wins over dragging, and dragging over the highlight.
  const int32_t state = !is_active() ? 3 : dragging ? 2 : highlight ? 1 : 0;
  for (int b = 0; b < buffer_count; ++b) {
    if (rendered[b]) continue;
    zml_set_bounds(rect, reference);
    zml_render(markup(b).text());
    zml_buffer_get(&buffers[b], false);
    rendered[b] = 1;
    geometry_valid = 0;
    // -2 equals no state, so the comparison below always asks for a redraw. Only a background or
    // the look now shown needs it.
    if (b >= 4 || b == state) shown_state = -2;
  }
  if (!geometry_valid) update_geometry();
  if (state != shown_state) {
    // During a drag the knob is drawn every frame and is not part of the cached layer, so the
    // layer needs no redraw.
    if (!dragging) ui_view_mark_redraw(this);
    shown_state = state;
  }
}

void ui_slider_t::draw() {
  // Negative values mean hidden or not settled yet, and would index outside the buffers.
  if (shown_state < 0 || shown_state > 3) return;
  float dx, dy;
  knob_offset(position, dx, dy);
  zml_buffer_flush(&buffers[shown_state], dx, dy);
}

void ui_slider_t::zml_precache() {
  if (shown_state == -1) return;
  ui_precache_into_layer(this, buffers[is_active() ? 4 : 5], 0.0f, 0.0f);
  // A dragged knob is left out of the cached layer; otherwise a still copy would remain where the
  // layer was last built while the real one moves.
  if (!dragging && shown_state >= 0 && shown_state <= 3) {
    float dx, dy;
    knob_offset(position, dx, dy);
    ui_precache_into_layer(this, buffers[shown_state], dx, dy);
  }
}

bool ui_slider_t::handle_event(ui_event_t* event) {
  int32_t step = 0;
  if (event && highlight) {
    const uint32_t bits = ui_get_ctrlcallback()(event);
    // Left and right work for both directions of slider, up and down only for a vertical one.
    if ((bits & ui_ctrl_left) || ((bits & ui_ctrl_up) && vertical))
      step = -1;
    else if ((bits & ui_ctrl_right) || ((bits & ui_ctrl_down) && vertical))
      step = 1;
  }
  if (step == 0) return ui_view_t::handle_event(event);
  int32_t v = get_value();
  if (step < 0) {
    if (min < max) {
      if (v > min) --v;
    } else if (v < max) {
      ++v;
    }
  } else {
    if (min <= max) {
      if (v < max) ++v;
    } else if (v > min) {
      --v;
    }
  }
  // Also called when the value is already at its end, so the owner gets a report for each key
  // press.
  step_to(v);
  ui_view_t::handle_event(event);
  // The base class sees the event first; clearing it afterwards keeps others from acting on the
  // same key.
  event->type = event->what = 0;
  return true;
}

// Only the slider's own mouse actions are handled, and every action still goes on to the base
// class. A press on the knob starts a drag, while a press beside it starts a hold that handler
// repeats.
bool ui_slider_t::action(ui_view_t* source, int type, void* param) {
  if (source == this && param &&
      (type == ui_action_mouse_down || type == ui_action_mouse_up ||
       type == ui_action_pointer_move)) {
    const auto* p = static_cast<const ui_pointer_param_t*>(param);
    const bool left = (p->buttons & ui_mouse_left) != 0;
    const float knob_w = width_of(knob_bounds), knob_h = height_of(knob_bounds);
    if (type == ui_action_mouse_down && left) {
      const ui_rect_t k = knob_rect(position);
      if (p->x >= k.left && p->x <= k.right && p->y >= k.bottom && p->y <= k.top) {
        dragging = 1;
        // move_to wants the corner, so half the knob is taken off to centre it on the pointer: a
        // knob 20 wide pressed at x 150 goes to 140.
        move_to(p->x - knob_w * 0.5f, p->y + knob_h * 0.5f);
        // With the capture, moves and the release arrive even when the pointer has left the
        // slider.
        if (ui_window_t* window = ui_find_window(this)) window->capture_events(this, true, true);
        ui_view_t::action(this, ui_action_drag_begin, param);
        ui_view_mark_redraw(this);
        layer_flags |= ui_layer_every_frame;
      } else {
        held = 1;
        toward_start = vertical ? p->y > k.top : p->x < k.left;
        repeat_timer = 0.0f;
      }
    } else if (type == ui_action_mouse_up && left) {
      if (dragging) {
        // Only the capture is given up here; notify ends the drag when the loss is reported, so a
        // capture lost in another way ends it as well.
        if (ui_window_t* window = ui_find_window(this)) window->capture_events(this, false, true);
      } else {
        // A click let go before the first step (press and release in one frame) still makes it.
        if (held && repeat_timer == 0.0f) repeat_step();
        held = 0;
      }
    } else if (type == ui_action_pointer_move && dragging) {
      move_to(p->x - knob_w * 0.5f, p->y + knob_h * 0.5f);
    }
  }
  return ui_view_t::action(source, type, param);
}

void ui_slider_t::notify(uint32_t flags) {
  ui_view_t::notify(flags);
  if (flags & ui_notify_capture_lost) {
    // The final value is reported even without action_on_drag, and before the drag's end, so an
    // owner that waits for the end already has it.
    int32_t value = get_value();
    ui_view_t::action(this, ui_action_click, &value);
    ui_view_t::action(this, ui_action_drag_end, nullptr);
    dragging = 0;
    // Brings the knob back into the cached layer, now that it is no longer drawn every frame.
    ui_view_mark_redraw(this);
    layer_flags &= static_cast<uint8_t>(~ui_layer_every_frame);
  }
  if (flags & ui_notify_press_ended) held = 0;
  if (flags & ui_notify_rerender) {
    geometry_valid = 0;
    for (uint8_t& r : rendered) r = 0;
  }
}

// Only marks the buffers and the geometry as stale; handler renders them at its next visible pass,
// so several changes in one frame cost one rendering.
void ui_slider_t::changed(uint32_t flags) {
  if (flags & (ui_changed_rect | ui_changed_content)) {
    geometry_valid = 0;
    for (uint8_t& r : rendered) r = 0;
  }
  ui_view_t::changed(flags);
}
