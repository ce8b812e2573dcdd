// The frame: a decorative border built from four images (a corner image holding the four corners
// one per quarter, a horizontal line for the top and bottom edges, a vertical line for the left
// and right ones, and an inside image) in one colour, composed into one markup of the view's
// size, with an optional markup text laid over it. It takes no input.
//
// The images are measured (their textures' sizes, in screen pixels) when the view is changed with
// 0x4, and the markup is composed again after any change; a move offsets the composed buffer. The
// composition works in screen pixels: a view in reference units has its size converted with the
// screen's size. A name that does not load, or a shader without a texture, leaves its part out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui.h"

// One measured image: present, and its two sizes in pixels (halves or wholes, by the image).
struct ui_frame_image_t {
  uint8_t present = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class ui_frame_t : public ui_view_t {
 public:
  ui_frame_t();
  ~ui_frame_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  const level_list_t* get_init_list() override;
  void zml_precache() override;
  void offset(float dx, float dy, uint32_t flags) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // Measures the four images again (changed with 0x4 does it).
  void measure();
  // Composes the markup into the buffer; answers whether any part was appended.
  bool compose();
  // The view's size in screen pixels (converted from reference units when it works in them).
  void pixel_size(double& width, double& height) const;
  // The markup parts of the frame at a size in screen pixels, in drawing order: corners, inside,
  // top and bottom edges, left and right edges, then the text (each part that has its image).
  std::vector<std::string> parts(double width, double height) const;

  // "tab" (-1), "area", "color", "corner", "inside", "inside_inset", "inside_tile", "vline",
  // "hline", "tile", "text", then the view's table. All share one change byte.
  static const evalue_def_t evd_tab;
  static const evalue_def_t evd_area;
  static const evalue_def_t evd_color;
  static const evalue_def_t evd_corner;
  static const evalue_def_t evd_inside;
  static const evalue_def_t evd_inside_inset;
  static const evalue_def_t evd_inside_tile;
  static const evalue_def_t evd_vline;
  static const evalue_def_t evd_hline;
  static const evalue_def_t evd_tile;
  static const evalue_def_t evd_text;

  static constexpr int image_name_size = 64;

  uint8_t rendered = 0;
  zml_buffer_t buffer;            // every composed part, appended
  ui_frame_image_t corner_image;  // half width, half height
  ui_frame_image_t vline_image;   // half width, full height
  ui_frame_image_t hline_image;   // full width, half height
  ui_frame_image_t inside_image;  // full width, full height
  uint8_t rebuild = 1;
  uint8_t shown = 0;
  zml_buffer_t spare;  // a second buffer the frame keeps but never fills
  uint32_t color = 0xFFFFFFFFu;
  char corner[image_name_size] = {};
  char inside[image_name_size] = {};
  bool inside_inset = true;
  bool inside_tile = false;
  char vline[image_name_size] = {};
  char hline[image_name_size] = {};
  bool tile = true;
  dstring_t text;
  uint8_t frame_changes = 0;
};
