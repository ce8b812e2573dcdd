// The options frame, the sound page, the graphics page and the display-mode test.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/gfx.h"
#include "frame/game_proc.h"
#include "frame/world_proc.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "screens/options/options_frame.h"
#include "screens/options/options_graphics.h"
#include "screens/options/options_sound.h"
#include "screens/screens.h"
#include "screens/tests/layout_check.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace screens_test {
namespace {

// An unknown name gives "<unknown>" instead of a null dereference, so a misspelt variable shows up
// as a readable mismatch in the failed comparison.
std::string option_value(const char* name) {
  const cvar_t* var = host::cvar_find(name);
  return var ? var->get() : "<unknown>";
}

// The markups of a dropdown's items, "|"-joined, and the selected index.
std::string items_of(c_item_t* window, int id, int32_t* selected = nullptr) {
  std::string out;
  // The view is cast by reference, so an id that is not a dropdown throws std::bad_cast and fails
  // the test instead of returning an empty string.
  with_window_view(window, id, [&](ui_view_t& view) {
    ui_list_t* list = dynamic_cast<ui_dropdown_t&>(view).list();
    // Without a list the result stays empty and *selected is left untouched, which is why callers
    // start it at -1 when they want proof that it was written.
    if (!list) return;
    for (uint32_t i = 0; i < list->count(); ++i) {
      ui_list_item_t item;
      // The item is a fresh object on each round, so the mark for the markup text has to be set
      // again before every get_item.
      item.present = ui_item_zml;
      list->get_item(i, item);
      out += (i ? "|" : "") + std::string(item.zml.text());
    }
    if (selected) *selected = list->selected;
  });
  return out;
}

// A file that cannot be opened reads as empty text, the same as an empty file, so a search in it
// finds nothing.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class options_screens : public menu_session {
 protected:
  // EXPECT is used here because gtest's ASSERT macros need a function returning void. The result
  // may therefore be null and the caller has to assert on it. The 60 frames give the fade from the
  // main menu time to finish.
  c_item_t* open_options() {
    EXPECT_TRUE(h.click_view("menu", "main", 30));
    h.run_frames(60);
    return window("optionsmenu", "optionsbase");
  }
};

TEST_F(options_screens, the_frame_opens_on_graphics_and_fades_between_pages) {
  c_item_t* frame = open_options();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(ui_wvisible(frame));
  EXPECT_TRUE(shown("menu", "options1"));
  EXPECT_FALSE(shown("menu", "options2"));
  auto* base = handler<ui_menu_optionsbase_t>(frame);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->current_page, 0);
  EXPECT_FALSE(base->mute_click);

  // The shown page's tab fades nothing.
  ASSERT_TRUE(h.click_view("optionsmenu", "optionsbase", 3000));
  // One frame is enough to see a fade begin: had the click started one, fade_dir would no longer
  // be 0.
  h.run_frames(1);
  EXPECT_EQ(menu_handler_of(window("menu", "options1"))->fade_dir, 0);

  // Another tab: the graphics page fades out first, then the sound page in.
  ASSERT_TRUE(h.click_view("optionsmenu", "optionsbase", 3002));
  // Two frames stop in the middle of the change: the old page is still visible and fading out
  // (-1), and the new one must not be visible yet. The 60 frames further down cover both fades.
  h.run_frames(2);
  EXPECT_EQ(menu_handler_of(window("menu", "options1"))->fade_dir, -1);
  EXPECT_TRUE(shown("menu", "options1"));
  EXPECT_FALSE(shown("menu", "options3"));
  h.run_frames(60);
  EXPECT_FALSE(shown("menu", "options1"));
  EXPECT_TRUE(shown("menu", "options3"));
  // The index follows the tab's id: tab 3000 is page 0 (options1), and tab 3002 is page 2
  // (options3).
  EXPECT_EQ(base->current_page, 2);

  // Back from the sound page: the frame hides and writes the configuration once.
  const std::string config = home + "/config.cfg";
  // The file is removed first, so that finding it afterwards proves that leaving the page wrote
  // it.
  std::filesystem::remove(config);
  ASSERT_TRUE(h.click_view("menu", "options3", 1001));
  h.run_frames(60);
  EXPECT_FALSE(ui_wvisible(frame));
  EXPECT_FALSE(shown("menu", "options3"));
  EXPECT_TRUE(shown("menu", "main"));
  EXPECT_TRUE(std::filesystem::exists(config));
}

class sound_page : public menu_session {
 protected:
  // Opens the page on its own, without the options frame around it. It returns void so that ASSERT
  // can be used, and hands its results over through the two members.
  void open_page() {
    page = open("menu", "options3", 0, "/ui/options/moptions3.esc");
    ASSERT_NE(page, nullptr);
    ui_wshow(page, 0);
    h.run_frames(1);
    sound = handler<ui_menu_options3_t>(page);
    ASSERT_NE(sound, nullptr);
  }
  c_item_t* page = nullptr;
  ui_menu_options3_t* sound = nullptr;
};

TEST_F(sound_page, rates_restart_volumes_apply) {
  open_page();
  // This is a copy, not a reference: the counters move on during the test, and each check below
  // compares them with this starting point.
  const host::snd_record before = host::snd_state();
  ui_list_action_t rate{"22050 Hz", "", 22050, 1};
  // Events are passed to the handler directly. In these tests event 20 is a dropdown pick and
  // carries a ui_list_action_t, while event 2 comes from a slider or button with no parameter.
  sound->handle(host::ui_find_view(page, 110), 20, &rate);
  EXPECT_EQ(option_value("s_mix_rate"), "22050");
  EXPECT_EQ(host::snd_state().restarts, before.restarts + 1);
  EXPECT_EQ(host::snd_state().applies, before.applies);

  // A volume must only be applied. The restart count stays where the rate change left it, since a
  // restart for each slider movement would be counted here.
  sound->handle(host::ui_find_view(page, 120), 2, nullptr);
  EXPECT_EQ(host::snd_state().restarts, before.restarts + 1);
  EXPECT_EQ(host::snd_state().applies, before.applies + 1);

  // Reset: seven variables in order, s_3d_emulated left as it is.
  h.cvar("s_3d_emulated", "1");
  // Moved off its default of 1, so that the reset has something to put back.
  h.cvar("s_sfx_volume", "0.25");
  ASSERT_TRUE(h.click_view("menu", "options3", 1000));
  h.run_frames(1);
  EXPECT_EQ(option_value("s_mix_rate"), "44100");
  EXPECT_EQ(option_value("s_sfx_volume"), "1");
  EXPECT_EQ(option_value("s_3d_emulated"), "1");
  // The seven variables split into four that restart the sound and three that are only applied.
  // With the rate change and the volume event before them, that makes 1 + 4 = 5 restarts and 1 + 3
  // = 4 applies since the page opened.
  EXPECT_EQ(host::snd_state().restarts, before.restarts + 1 + 4);
  EXPECT_EQ(host::snd_state().applies, before.applies + 1 + 3);
}

// A click on a volume bar puts its knob under the pointer and the volume with it, however far
// from the knob (the bar is the slider's track): the pointer ends inside the knob, so the volume is
// the pointer's share of the way within half the knob's width.
TEST_F(sound_page, a_click_on_a_volume_bar_sets_the_volume_under_the_pointer) {
  open_page();
  h.run_frames(2);
  // Each bar is clicked twice, so the second click starts from a knob left elsewhere: the music
  // bar goes from 0.3 down to 0.05, the effects bar from 0.7 up to its very end.
  const struct {
    int slider;
    const char* volume;
    float along;  // of the track
  } clicks[] = {{120, "s_music_volume", 0.3f},
                {130, "s_sfx_volume", 0.7f},
                {120, "s_music_volume", 0.05f},
                {130, "s_sfx_volume", 1.0f}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.volume);
    ui_rect_t r{};
    float knob = 0.0f;
    int32_t margin = 0;
    with_window_view(page, c.slider, [&](ui_view_t& v) {
      auto& s = dynamic_cast<ui_slider_t&>(v);
      r = s.rect;
      knob = std::fabs(s.knob_bounds.right - s.knob_bounds.left);
      margin = s.margin;
    });
    // The knob's middle at that share of the way the knob travels.
    const float travel = (r.right - r.left) - knob - 2.0f * static_cast<float>(margin);
    const float x = r.left + static_cast<float>(margin) + knob * 0.5f + c.along * travel;
    h.mouse_to(x, (r.top + r.bottom) * 0.5f);
    h.run_frames(1);
    h.click();  // pressed and let go within one frame
    h.run_frames(2);
    // The tolerance is half a knob plus one unit, as a share of the travel. In the example of 200,
    // 20 and 5 that is 11 / 170, about 0.065.
    EXPECT_NEAR(std::stof(option_value(c.volume)), c.along, (knob * 0.5f + 1.0f) / travel);
    // The figure beside the bar says the volume set.
    const long percent = std::lround(std::stof(option_value(c.volume)) * 100.0f);
    EXPECT_EQ(property(page, c.slider + 1), std::to_string(percent) + " %");
  }
  // Opened again, the page shows the stored volumes' figures, whole beside their bars.
  h.cvar("s_music_volume", "1");
  // The variable was changed behind the page's back, so the page has to read it again before its
  // figure can be checked.
  sound->refresh();
  EXPECT_EQ(property(page, 121), "100 %");
  h.run_frames(2);
  for (int figure : {121, 131}) EXPECT_TRUE(screens_test::laid_out_inside(page, figure, true));
}

TEST_F(sound_page, without_devices_only_no_sound_and_unknown_rates_keep_the_item) {
  // The devices are cleared before the page opens, so that its device list is filled from an empty
  // set.
  host::snd_set_devices({});
  open_page();
  EXPECT_EQ(items_of(page, 100), "@@ui_no_sound@@");
  ui_list_action_t none{"@@ui_no_sound@@", "", 0, 0};
  sound->handle(host::ui_find_view(page, 100), 20, &none);
  EXPECT_EQ(option_value("s_device"), "");

  int32_t selected = -1;
  items_of(page, 110, &selected);
  EXPECT_EQ(selected, 0);  // 44100
  // No item stands for this rate, and the refresh must leave the selection on the first item
  // instead of clearing it.
  h.cvar("s_mix_rate", "12345");
  sound->refresh();
  items_of(page, 110, &selected);
  EXPECT_EQ(selected, 0);
}

class graphics_page : public menu_session {
 protected:
  void open_page() {
    page = open("menu", "options1", 0, "/ui/options/moptions1.esc");
    ASSERT_NE(page, nullptr);
    ui_wshow(page, 0);
    h.run_frames(1);
    graphics = handler<ui_menu_options1_t>(page);
    ASSERT_NE(graphics, nullptr);
  }
  c_item_t* page = nullptr;
  ui_menu_options1_t* graphics = nullptr;
};

TEST_F(graphics_page, mode_lists_follow_depth_resolution_and_rate) {
  // The mode table is replaced before the page opens, so the expected lists depend on these five
  // modes alone.
  host::gfx_clear_modes();
  host::gfx_add_mode(640, 480, 16, 60);
  host::gfx_add_mode(640, 480, 16, 75);
  host::gfx_add_mode(320, 240, 16, 60);
  host::gfx_add_mode(800, 600, 16, 75);
  host::gfx_add_mode(1024, 768, 32, 60);
  open_page();
  // The page starts at 16 bits, which leaves out 1024 x 768. The two rates of 640 x 480 make a
  // single item, and 320 x 240 is not offered even though its depth fits.
  EXPECT_EQ(items_of(page, 30), "640 x 480|800 x 600");
  EXPECT_EQ(items_of(page, 32), "60 Hz|75 Hz");

  ui_list_action_t rate{"60 Hz", "60 Hz", 0, 0};
  graphics->handle(host::ui_find_view(page, 32), 20, &rate);
  // 800 x 600 was added at 75 Hz only, so picking 60 Hz drops it from the resolutions.
  EXPECT_EQ(items_of(page, 30), "640 x 480");
  // Zero lifts the 60 Hz choice, so that the next list is narrowed by the depth alone. View 41
  // then switches to 32 bits, where 1024 x 768 is the one mode.
  graphics->edited.refresh = 0;
  graphics->handle(host::ui_find_view(page, 41), 2, nullptr);
  EXPECT_EQ(items_of(page, 30), "1024 x 768");
  ui_list_action_t resolution{"1024 x 768", "1024 x 768", 4, 0};
  graphics->handle(host::ui_find_view(page, 30), 20, &resolution);
  EXPECT_EQ(graphics->edited.width, 1024);
  EXPECT_EQ(graphics->edited.height, 768);
  EXPECT_EQ(items_of(page, 32), "60 Hz");
}

TEST_F(graphics_page, apply_tests_a_new_mode_and_reverts_or_keeps_it) {
  open_page();
  // Counting all windows catches a window opened under another name as well, not just the test
  // dialog.
  const int windows_before = static_cast<int>(host::windows().size());
  graphics->apply_mode();  // nothing changed
  EXPECT_EQ(window("dialog", "gfx_test"), nullptr);
  EXPECT_EQ(static_cast<int>(host::windows().size()), windows_before);

  graphics->edited.width = 1024;
  graphics->edited.height = 768;
  graphics->apply_mode();
  c_item_t* test = window("dialog", "gfx_test");
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(ui_wvisible(test));
  // The text is width, height, depth and refresh rate. The new mode is in force as soon as the
  // test starts, before it has been confirmed.
  EXPECT_EQ(option_value("r_mode"), "1024x768x16x0");
  // Pausing is forbidden while the test runs. Each way out of it, by timeout, by keeping the mode
  // or without the page, has to set this back to 1.
  EXPECT_EQ(bridge().world->pausing_allowed, 0);
  h.run_frames(1);
  EXPECT_EQ(property(test, 10), "@@ui_reverting_in@@ : 20 @@ui_sec@@");
  auto* dialog = handler<ui_dialog_gfxtest_t>(test);
  ASSERT_NE(dialog, nullptr);
  // The countdown is set by hand to avoid waiting 20 seconds. The figure shows whole seconds, so
  // with less than 0.42 left it already reads 0 before the time is up.
  dialog->countdown = 0.42f;
  h.run_frames(1);
  EXPECT_EQ(property(test, 10), "@@ui_reverting_in@@ : 0 @@ui_sec@@");
  // Little enough for the next frame to use up, which must hide the dialog and bring back the mode
  // from before the test.
  dialog->countdown = 0.01f;
  h.run_frames(1);
  EXPECT_FALSE(ui_wvisible(test));
  EXPECT_EQ(option_value("r_mode"), "640x480x16x0");
  EXPECT_EQ(bridge().world->pausing_allowed, 1);

  // Enter does nothing, keep makes the tried mode the saved one.
  graphics->edited.width = 800;
  graphics->edited.height = 600;
  graphics->apply_mode();
  // The second test reuses the same window, so the pointers to the window and its handler taken
  // earlier still serve.
  ASSERT_TRUE(ui_wvisible(test));
  ui_key_param_t enter{28, 0, 0};
  EXPECT_FALSE(dialog->handle(host::ui_find_view(test, 10), 8, &enter));
  EXPECT_TRUE(ui_wvisible(test));
  dialog->handle(host::ui_find_view(test, 20), 2, nullptr);
  EXPECT_FALSE(ui_wvisible(test));
  // Keeping copies the tried mode into saved; without that, a later comparison or revert would
  // still work from the old mode.
  EXPECT_EQ(graphics->saved.width, 800);
  EXPECT_EQ(option_value("r_mode"), "800x600x16x0");
  EXPECT_EQ(bridge().world->pausing_allowed, 1);
}

TEST_F(graphics_page, a_test_without_the_page_lets_the_world_pause_again) {
  c_item_t* test = open("dialog", "gfx_test", 1, "/ui/dialog/gfxtest.esc");
  ASSERT_NE(test, nullptr);
  ui_wshow(test, ui_show_focus);
  // Set by hand as a running test would leave it. No graphics page is open here, so the dialog
  // itself has to restore it.
  bridge().world->pausing_allowed = 0;
  // A single frame of 21 seconds outlasts the countdown of 20.
  h.frame_time(21.0);
  h.run_frames(1);
  EXPECT_FALSE(ui_wvisible(test));
  EXPECT_EQ(bridge().world->pausing_allowed, 1);
}

TEST_F(graphics_page, view_distance_details_and_filters) {
  open_page();
  // Moving the position raises no event here, so event 2 is sent afterwards to make the page take
  // the value over.
  with_window_view(page, 120,
                   [](ui_view_t& view) { dynamic_cast<ui_slider_t&>(view).position = 0.5f; });
  graphics->handle(host::ui_find_view(page, 120), 2, nullptr);
  EXPECT_EQ(option_value("g_view_dist"), "0.5");
  gfx_view_t view{};
  game_view_get(view);
  // Checks that the setting reaches the view the game draws with, not just the variable.
  EXPECT_FLOAT_EQ(view.zfar, 35000.0f);

  // In the menu session a detail level needs no warning.
  graphics->handle(host::ui_find_view(page, 131), 2, nullptr);
  EXPECT_EQ(option_value("g_details"), "1");
  EXPECT_FALSE(shown("dialog", "msgbox"));

  gfx_device_t* device = gfx_device_get(0);
  ASSERT_NE(device, nullptr);
  // This mixture matches neither named filter: the bilinear pick below, for one, sets mip to 0 and
  // min to 1. The page therefore has to add a custom item.
  device->options[gfx_opt_mip_filter]->set("1");
  device->options[gfx_opt_min_filter]->set("0");
  device->options[gfx_opt_mag_filter]->set("1");
  // Showing the page repeatedly must not add the custom item again: after three rounds the list
  // still holds exactly three items.
  for (int i = 0; i < 3; ++i) {
    ui_whide(page);
    ui_wshow(page, 0);
  }
  int32_t selected = -1;
  EXPECT_EQ(items_of(page, 100, &selected),
            "@@ui_bilinear_filter@@|@@ui_trilinear_filter@@|@@ui_custom_filter@@");
  EXPECT_EQ(selected, 2);
  ui_list_action_t bilinear{"@@ui_bilinear_filter@@", "", 0, 0};
  // The handler is called directly, so the selection is moved first to leave the dropdown as a
  // real pick of its first item would.
  with_window_view(page, 100, [](ui_view_t& v) { dynamic_cast<ui_dropdown_t&>(v).select_item(0); });
  graphics->handle(host::ui_find_view(page, 100), 20, &bilinear);
  // Once a named filter is chosen, the custom item disappears again.
  EXPECT_EQ(items_of(page, 100), "@@ui_bilinear_filter@@|@@ui_trilinear_filter@@");
  EXPECT_STREQ(device->options[gfx_opt_mip_filter]->value, "0");
  EXPECT_STREQ(device->options[gfx_opt_min_filter]->value, "1");
  const std::string caps = file_text(home + "/hw_caps.def");
  EXPECT_NE(caps.find("mip_filter"), std::string::npos) << caps;
}

TEST_F(graphics_page, defaults_set_every_option_but_the_unavailable_sliders) {
  open_page();
  gfx_device_t* device = gfx_device_get(0);
  ASSERT_NE(device, nullptr);
  for (const int index : {gfx_opt_vsync, gfx_opt_texture_32, gfx_opt_detail})
    device->options[index]->set(index == gfx_opt_detail ? "2" : "0");
  // The value goes in before the option is marked unavailable, because setting an unavailable
  // option is refused with a log message.
  device->options[gfx_opt_anisotropy]->set("8");
  device->options[gfx_opt_anisotropy]->unavailable = 1;
  device->options[gfx_opt_mag_filter]->unavailable = 1;
  // Cleared here so that the messages checked below can come from the defaults button alone.
  host::log_clear();
  graphics->handle(host::ui_find_view(page, 1100), 2, nullptr);
  for (const int index : {gfx_opt_gamma, gfx_opt_vsync, gfx_opt_texture_32, gfx_opt_detail,
                          gfx_opt_mip_filter, gfx_opt_min_filter})
    EXPECT_STREQ(device->options[index]->value, device->options[index]->default_value)
        << device->options[index]->name;
  EXPECT_STREQ(device->options[gfx_opt_anisotropy]->value, "8") << "an unavailable slider stays";
  // The silence shows that the slider was skipped, not tried and refused; for mag_filter the
  // opposite is expected.
  EXPECT_FALSE(host::log_contains("gfx option anisotropy is unavailable"));
  EXPECT_TRUE(host::log_contains("gfx option mag_filter is unavailable"))
      << "the filter's default is offered to the device even while it is unavailable";
  // The flags belong to the device, not to the page, so they are put back by hand.
  device->options[gfx_opt_anisotropy]->unavailable = 0;
  device->options[gfx_opt_mag_filter]->unavailable = 0;
}

TEST_F(graphics_page, capability_file_is_replaced_whole_and_a_bad_one_kept) {
  open_page();
  // Written after the page has opened, so the broken text is first met when an option is saved.
  // The temporary stream closes at the end of this statement, which puts the text on disk before
  // the next call.
  std::ofstream(home + "/hw_caps.def") << "gl { gamma = \n";  // does not parse
  graphics->set_switch_option(true);
  EXPECT_TRUE(std::filesystem::exists(home + "/hw_caps.def.bad"));
  // The unreadable file is moved aside with its text unchanged, while a fresh hw_caps.def takes
  // its place.
  EXPECT_EQ(file_text(home + "/hw_caps.def.bad"), "gl { gamma = \n");
  const std::string caps = file_text(home + "/hw_caps.def");
  EXPECT_NE(caps.find("vsync"), std::string::npos) << caps;
  EXPECT_FALSE(std::filesystem::exists(home + "/hw_caps.def.tmp"));

  // An unavailable option deactivates its slider and is never written.
  gfx_device_t* device = gfx_device_get(0);
  ASSERT_NE(device, nullptr);
  device->options[gfx_opt_gamma]->unavailable = 1;
  // Changing the flag does not touch the slider; the page has to show the device's options again
  // before the view goes inactive.
  graphics->show_device_options(device);
  EXPECT_FALSE(host::ui_find_view(page, 70)->active);
  // Copied into a string, because comparing against the option's own value after the call would
  // always succeed.
  const std::string gamma = device->options[gfx_opt_gamma]->value;
  graphics->set_real_option(150);
  EXPECT_EQ(device->options[gfx_opt_gamma]->value, gamma);
  // Changing the switch forces another save, so the check reads a file written while gamma was
  // unavailable.
  graphics->set_switch_option(false);
  EXPECT_EQ(file_text(home + "/hw_caps.def").find("gamma"), std::string::npos);
  device->options[gfx_opt_gamma]->unavailable = 0;
}

}  // namespace
}  // namespace screens_test
