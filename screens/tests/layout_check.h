// Whether a view of a window is laid out so that a person sees all of it: it exists and is shown,
// its rectangle lies inside its window's and the screen's (800 x 600 reference units), and what
// it rendered (the glyphs and pictures of its markup) lies whole inside that rectangle, none of it
// cut off. The failure message names what lies where.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "engine/ui.h"
#include "host/shared/ui_win_host.h"
#include "host/shared/zml_host.h"
#include "ui/ui.h"

namespace screens_test {

inline std::string rect_text(const ui_rect_t& r) {
  std::ostringstream out;
  out << "(" << r.left << ".." << r.right << " x " << r.bottom << ".." << r.top << ")";
  return out.str();
}

inline bool rect_inside(const ui_rect_t& inner, const ui_rect_t& outer) {
  constexpr float eps = 0.01f;
  return inner.left >= outer.left - eps && inner.right <= outer.right + eps &&
         inner.bottom >= outer.bottom - eps && inner.top <= outer.top + eps;
}

// The rendered items of a view that draws markup (a text, or a button in its current state).
inline const zml_buffer_t* rendered_of(ui_view_t* view) {
  if (auto* text = dynamic_cast<ui_text_t*>(view)) return &text->buffer;
  if (auto* button = dynamic_cast<ui_button_t*>(view)) {
    const int32_t state = button->wanted_state();
    return state >= 0 && state < ui_button_t::state_count ? &button->buffers[state] : nullptr;
  }
  return nullptr;
}

// `drawn`: the view must show something (a glyph or a picture).
inline ::testing::AssertionResult laid_out_inside(c_item_t* window, int id, bool drawn) {
  ui_view_t* view = host::ui_find_view(window, id);
  if (!view) return ::testing::AssertionFailure() << "no view " << id;
  if (!view->is_visible()) return ::testing::AssertionFailure() << "view " << id << " is hidden";
  const ui_rect_t& r = view->rect;
  if (!(r.right > r.left) || !(r.top > r.bottom))
    return ::testing::AssertionFailure() << "view " << id << " has no rectangle " << rect_text(r);
  const ui_rect_t screen{0.0f, 800.0f, 600.0f, 0.0f};
  auto* w = static_cast<ui_view_t*>(window ? window->object : nullptr);
  ui_rect_t outer = screen;
  if (w && w->rect.right > w->rect.left && w->rect.top > w->rect.bottom) outer = w->rect;
  if (!rect_inside(r, outer) || !rect_inside(r, screen))
    return ::testing::AssertionFailure() << "view " << id << " " << rect_text(r)
                                         << " lies outside its window " << rect_text(outer);
  const zml_buffer_t* items = rendered_of(view);
  if (!items) return ::testing::AssertionSuccess();
  int shown = 0;
  for (int i = 0; i < items->count(); ++i) {
    const zml_item_t& it = items->items()[i];
    const bool blank = it.id >= 0 && it.code <= ' ';
    if (blank) continue;
    const ui_rect_t box{it.x + it.hoffset, it.x + it.hoffset + it.width, it.y + it.height, it.y};
    if ((it.flags & zml_item_clipped) || !rect_inside(box, r)) {
      ::testing::AssertionResult failure = ::testing::AssertionFailure();
      failure << "view " << id << " " << rect_text(r) << " cuts off ";
      if (it.id >= 0)
        failure << "the glyph '" << static_cast<char>(it.code) << "'";
      else
        failure << "the picture " << (it.src ? it.src : "?");
      return failure << " at " << rect_text(box) << " of \"" << host::zml_plain_text(*items)
                     << "\"";
    }
    ++shown;
  }
  if (drawn && shown == 0)
    return ::testing::AssertionFailure()
           << "view " << id << " " << rect_text(r) << " draws nothing";
  return ::testing::AssertionSuccess();
}

// No two shown buttons of a window (list rows left out) lie over each other, so that a click
// reaches the button it is meant for.
inline ::testing::AssertionResult buttons_apart(c_item_t* window) {
  std::vector<host::view_info> buttons;
  for (const host::view_info& v : host::ui_views(window))
    if (v.visible && v.id < 100000 && dynamic_cast<ui_button_t*>(v.view)) buttons.push_back(v);
  for (size_t a = 0; a < buttons.size(); ++a)
    for (size_t b = a + 1; b < buttons.size(); ++b) {
      const ui_rect_t& r = buttons[a].view->rect;
      const ui_rect_t& s = buttons[b].view->rect;
      const float w = std::min(r.right, s.right) - std::max(r.left, s.left);
      const float h = std::min(r.top, s.top) - std::max(r.bottom, s.bottom);
      if (w > 0.01f && h > 0.01f)
        return ::testing::AssertionFailure()
               << "buttons " << buttons[a].id << " " << rect_text(r) << " and " << buttons[b].id
               << " " << rect_text(s) << " lie over each other";
    }
  return ::testing::AssertionSuccess();
}

}  // namespace screens_test
