// "ui.comp.button": a view that shows one of five markups by its state and reports clicks. Its
// `button_type` makes it a push button (normal), a check button, a radio button (pressing one
// releases the other radio buttons of its parent) or a menu button (clicks on the press).
//
// States and their markups: 0 normal (`n_zml`), 1 highlighted (`s_zml`), 2 highlighted while
// pressed (`s2_zml`, check, radio and menu buttons with a non-empty s2_zml), 3 pressed (`p_zml`),
// 4 inactive (`d_zml`). All five are rendered once and kept; a state change only swaps the buffer
// in the layer cache, one frame later.
//
// A click (ui_button_t::click) sends action 2 with a one-byte parameter: the new pressed flag.
#pragma once
#include <cstdint>

#include "engine/ui.h"

enum ui_button_type_t : int32_t {
  ui_button_normal = 0,
  ui_button_check = 1,
  ui_button_radio = 2,
  ui_button_menu = 3,
};

class ui_button_t : public ui_view_t {
 public:
  ui_button_t();
  ~ui_button_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void zml_precache() override;
  bool handle_event(ui_event_t* event) override;
  bool action(ui_view_t* source, int type, void* param) override;
  void offset(float dx, float dy, uint32_t flags) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // Stores the pressed flag and answers the previous one. Pressing a radio button releases every
  // other radio button of its parent. Sends nothing; the next handler shows the new state.
  uint8_t set_pressed(uint8_t on);
  // The user's click, or one from code: a check button flips, a radio button is pressed, a normal
  // or menu button is released; then action 2. Answers what the action answered.
  bool click();
  // The state the button should show now (0 to 4).
  int32_t wanted_state();

  // "n_zml", "s_zml", "s2_zml", "d_zml", "p_zml", "button_type", then the view's table.
  static const evalue_def_t evd_n_zml;
  static const evalue_def_t evd_s_zml;
  static const evalue_def_t evd_s2_zml;
  static const evalue_def_t evd_d_zml;
  static const evalue_def_t evd_p_zml;
  static const evalue_def_t evd_button_type;
  // "normal", "check", "radio", "menu".
  static const evalue_enum_t* type_names();

  static constexpr int state_count = 5;
  uint8_t pressed = 0;
  uint8_t rendered[state_count] = {};
  zml_buffer_t buffers[state_count];
  int32_t shown_state = -1;  // -1 nothing shown, -2 precache the shown state again
  uint8_t armed = 0;         // a check or radio button saw the press and waits for the release
  dstring_t n_zml, s_zml, s2_zml, d_zml, p_zml;
  int32_t button_type = ui_button_normal;
  uint8_t n_changes = 0, s_changes = 0, s2_changes = 0, d_changes = 0, p_changes = 0;

 private:
  const dstring_t& markup(int state) const;
};
