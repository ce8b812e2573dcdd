// The frame: measuring its images and composing its markup.
#include "ui/frame.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render.h"
#include "frame/frame.h"
#include "ui/layer.h"

namespace {

// Turns a handful of image names, a colour and a text into markup for a bordered panel, and keeps
// the rendered result in a buffer. Edits, moves and rerender notices raise rebuild, and the
// handler composes again only while the frame is visible. Content changes also measure the images,
// which must happen before parts runs, since it places everything from the stored sizes.
// zml_precache then hands the finished buffer to the layer without laying it out again.
constexpr level_list_t level_zero = {0, nullptr};
// Room of one formatted part; a longer part is cut.
constexpr size_t part_size = 1024;

// The size of an image's texture in pixels. Every non-empty name is asked of the cache (which logs
// a name it has no kind for); of the host's item kinds only the shader (".shd", the kind the cache
// picks by that ending) carries a texture, so any other item is an image without one. False also
// when the shader does not load (the host then stands a fallback in) or names no texture size.
bool texture_size(const char* name, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!name[0]) return false;
  c_item_t* item = eng::mm_precache(name);
  if (!item) return false;
  const size_t n = std::strlen(name);
  // The cast below is unchecked, so the ending must prove the kind first. The length test keeps
  // the pointer from starting before a name shorter than four characters.
  const bool shader_kind = n >= 4 && strcasecmp(name + n - 4, ".shd") == 0;
  bool found = false;
  if (shader_kind) {
    if (const auto* shader = static_cast<const r_shader_t*>(citem_acquire(item))) {
      found = !shader->fallback && shader->width > 0 && shader->height > 0;
      // Copied before the release, since the shader is only held between acquire and release.
      if (found) width = shader->width, height = shader->height;
      citem_release(item);
    }
  }
  eng::ci_dec_refs(item);
  return found;
}

// Measures one image: `halve_width` and `halve_height` keep half of each size.
ui_frame_image_t measured(const char* name, bool halve_width, bool halve_height) {
  ui_frame_image_t image;
  int32_t w = 0, h = 0;
  if (!texture_size(name, w, h)) return image;
  image.present = 1;
  // Integer halving drops an odd pixel: a texture 33 wide gives 16.
  image.width = halve_width ? w / 2 : w;
  image.height = halve_height ? h / 2 : h;
  return image;
}

}  // namespace

// The entries from here to the colour share one change byte, so several edits between two handler
// passes cost one measuring and one rebuild.
const evalue_def_t ui_frame_t::evd_text =
    evd<&ui_frame_t::text>("text", &ui_view_t::evd_id).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_tile =
    evd<&ui_frame_t::tile>("tile", &evd_text).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_hline =
    evd<&ui_frame_t::hline>("hline", &evd_tile).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_vline =
    evd<&ui_frame_t::vline>("vline", &evd_hline).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_inside_tile =
    evd<&ui_frame_t::inside_tile>("inside_tile", &evd_vline).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_inside_inset =
    evd<&ui_frame_t::inside_inset>("inside_inset", &evd_inside_tile)
        .changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_inside =
    evd<&ui_frame_t::inside>("inside", &evd_inside_inset).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_corner =
    evd<&ui_frame_t::corner>("corner", &evd_inside).changes<&ui_frame_t::frame_changes>();
const evalue_def_t ui_frame_t::evd_color =
    evd<&ui_frame_t::color>("color", &evd_corner).hex().changes<&ui_frame_t::frame_changes>();
// Area and tab name no change byte, as neither goes into the markup.
const evalue_def_t ui_frame_t::evd_area = evd<&ui_view_t::area>("area", &evd_color);
const evalue_def_t ui_frame_t::evd_tab = evd<&ui_view_t::tab>("tab", &evd_area);

ui_frame_t::ui_frame_t() {
  tab = -1;
  flags |= entity_mark_frame;
  // With the layer cached and not drawn every frame, a change shows only after
  // ui_view_mark_redraw, which the handler therefore calls.
  layer_flags = static_cast<uint8_t>((layer_flags | ui_layer_cached) & ~ui_layer_every_frame);
}

ui_frame_t::~ui_frame_t() = default;

const evalue_def_t* ui_frame_t::get_evalue_root() { return &evd_tab; }
const level_list_t* ui_frame_t::get_init_list() { return &level_zero; }

int ui_frame_t::init(int level) {
  const int result = ui_view_t::init(level);
  // The first measuring waits until level 0 has succeeded; it also requests the first composition.
  if (level == 0 && result == 0) changed(ui_changed_content);
  return result;
}

// An image is halved along each axis on which it serves two opposite sides. A 64 by 64 corner
// measures 32 by 32, while a vertical line keeps its full height and the inside image its full
// size.
void ui_frame_t::measure() {
  corner_image = measured(corner, true, true);
  vline_image = measured(vline, true, false);
  hline_image = measured(hline, false, true);
  inside_image = measured(inside, false, false);
}

void ui_frame_t::changed(uint32_t flags) {
  if (flags & (ui_changed_rect | ui_changed_content)) {
    // Clearing rendered keeps zml_precache from drawing the outdated buffer until the handler has
    // composed a new one. A new rectangle alone needs no measuring, as texture sizes do not depend
    // on it.
    rendered = 0;
    rebuild = 1;
  }
  if (flags & ui_changed_content) measure();
  ui_view_t::changed(flags);
}

void ui_frame_t::notify(uint32_t flags) {
  if (flags & ui_notify_rerender) {
    rendered = 0;
    rebuild = 1;
  }
  ui_view_t::notify(flags);
}

void ui_frame_t::offset(float dx, float dy, uint32_t flags) {
  // A pending rebuild lays everything out at the new place anyway, so shifting the old buffer
  // would be wasted.
  if (rebuild || !(flags & ui_offset_keep)) {
    ui_view_t::offset(dx, dy, flags);
    return;
  }
  const bool second = ui_move_rects(this, dx, dy, flags);
  buffer.set_position(0);
  buffer.offset(dx, dy);
  // Calls the base directly, because this class's own changed would request the rebuild that
  // shifting the buffer avoids.
  ui_view_t::changed(second ? ui_changed_rect | ui_changed_rect2 : ui_changed_rect);
}

void ui_frame_t::zml_precache() {
  if (shown && rendered) ui_precache_into_layer(this, buffer, 0.0f, 0.0f);
}

void ui_frame_t::handler() {
  ui_view_t::handler();
  // Handled before the rebuild test below, so an edit to a visible frame is composed in the same
  // pass. A hidden frame is measured now and composed once it is visible.
  if (frame_changes & evalue_changed) {
    frame_changes &= static_cast<uint8_t>(~evalue_changed);
    changed(ui_changed_content);
  }
  if (!is_visible()) {
    if (shown) {
      ui_view_mark_redraw(this);
      shown = 0;
    }
    return;
  }
  const bool was_shown = shown;
  shown = 1;
  if (rebuild) {
    compose();
    rebuild = 0;
  } else if (was_shown) {
    // Nothing changed since the last pass. A frame that has just reappeared goes on to the redraw
    // mark but keeps its old buffer.
    return;
  }
  ui_view_mark_redraw(this);
}

// Scales each axis on its own: 320 units in a reference 640 wide on a screen 1280 wide give 640
// pixels. An axis without a known reference or screen size keeps its units.
void ui_frame_t::pixel_size(double& width, double& height) const {
  width = std::fabs(rect.right - rect.left);
  height = std::fabs(rect.top - rect.bottom);
  if (!reference) return;
  int ref_w = 0, ref_h = 0, screen_w = 0, screen_h = 0;
  ui_get_reference_mode(&ref_w, &ref_h);
  eng::gfx_get_params(&screen_w, &screen_h, nullptr);
  if (ref_w > 0 && screen_w > 0) width = width * screen_w / ref_w;
  if (ref_h > 0 && screen_h > 0) height = height * screen_h / ref_h;
}

std::vector<std::string> ui_frame_t::parts(double W, double H) const {
  std::vector<std::string> out;
  const auto colour = static_cast<unsigned long>(color);
  char part[part_size];
  const int w = corner_image.width, h = corner_image.height;
  // One image supplies all four corners, each tag cutting it at 0.5 on two sides. With W 200, H
  // 100 and a corner measured 16 by 16, the far corners are shifted by 184 across and 84 down.
  if (corner_image.present) {
    std::snprintf(part, sizeof part,
                  "<COLOR VALUE=%08lX><IMG SRC=%s LEFT=0.5 TOP=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET VSHIFT=%.1f><IMG SRC=%s LEFT=0.5 BOTTOM=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET HSHIFT=%.1f><IMG SRC=%s TOP=0.5 RIGHT=0.5 WIDTH=%d HEIGHT=%d><RET>"
                  "<OFFSET VSHIFT=%.1f HSHIFT=%.1f><IMG SRC=%s RIGHT=0.5 BOTTOM=0.5 WIDTH=%d "
                  "HEIGHT=%d>",
                  colour, corner, w, h, H - h, corner, w, h, W - w, corner, w, h, H - h, W - w,
                  corner, w, h);
    out.emplace_back(part);
  }
  if (inside_image.present) {
    const int i = inside_inset ? std::min(corner_image.width, vline_image.width) : 0;
    const int j = inside_inset ? std::min(corner_image.height, hline_image.height) : 0;
    // The strict test skips a fill with no room left: W 8 with an inset of 4 would give width 0.
    if (W > 2.0 * i && H > 2.0 * j) {
      std::snprintf(part, sizeof part,
                    "<COLOR VALUE=%08lX><OFFSET HSHIFT=%d VSHIFT=%d><IMG SRC=%s %s WIDTH=%.1f "
                    "HEIGHT=%.1f>",
                    colour, i, j, inside,
                    inside_tile ? "XSCALE=REPEAT YSCALE=REPEAT" : "XSCALE=STRETCH YSCALE=STRETCH",
                    W - 2.0 * i, H - 2.0 * j);
      out.emplace_back(part);
    }
  }
  const char* scale = tile ? "REPEAT" : "STRETCH";
  // The lines span the gap between the corners: W 200 with corners 16 wide gives a shift of 16 and
  // a width of 168. Only the long axis follows tile.
  if (hline_image.present && W > 2.0 * w) {
    const int half = hline_image.height;
    std::snprintf(part, sizeof part,
                  "<COLOR VALUE=%08lX><OFFSET HSHIFT=%.1f><IMG SRC=%s XSCALE=%s TOP=0.5 "
                  "WIDTH=%.1f HEIGHT=%d><RET><OFFSET HSHIFT=%.1f VSHIFT=%.1f><IMG SRC=%s "
                  "XSCALE=%s BOTTOM=0.5 WIDTH=%.1f HEIGHT=%d>",
                  colour, static_cast<double>(w), hline, scale, W - 2.0 * w, half,
                  static_cast<double>(w), H - half, hline, scale, W - 2.0 * w, half);
    out.emplace_back(part);
  }
  if (vline_image.present && H > 2.0 * h) {
    const int half = vline_image.width;
    std::snprintf(part, sizeof part,
                  "<COLOR VALUE=%08lX><OFFSET VSHIFT=%.1f><IMG SRC=%s YSCALE=%s LEFT=0.5 "
                  "WIDTH=%d HEIGHT=%.1f><RET><OFFSET HSHIFT=%.1f VSHIFT=%.1f><IMG SRC=%s "
                  "YSCALE=%s RIGHT=0.5 WIDTH=%d HEIGHT=%.1f>",
                  colour, static_cast<double>(h), vline, scale, half, H - 2.0 * h, W - half,
                  static_cast<double>(h), vline, scale, half, H - 2.0 * h);
    out.emplace_back(part);
  }
  // Added whole as its own markup, so the part_size cut does not apply to it.
  if (text.length() > 0) out.emplace_back(text.text());
  return out;
}

bool ui_frame_t::compose() {
  buffer.reset();
  double W = 0.0, H = 0.0;
  pixel_size(W, H);
  const std::vector<std::string> markups = parts(W, H);
  for (const std::string& markup : markups) {
    zml_set_bounds(rect, reference);
    zml_render(markup.c_str());
    zml_buffer_get(&buffer, true);
    // Stays 0 after a change when there are no parts, so an empty frame draws nothing.
    rendered = 1;
  }
  return !markups.empty();
}
