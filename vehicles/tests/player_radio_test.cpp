// The CB radio of the player's truck in a tavenor session: the voice menu's texts and keys, who
// answers what, the time-outs and the driver panel. The traffic's driver, the economy's drivers
// and the weather are the test's own; the voice definitions are overlaid so that each line's
// pager text is its file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/inp.h"
#include "engine/ui.h"
#include "host/shared/ui_win_host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/tests/truck_world.h"
#include "vehicles/tests/vehicle_session.h"

namespace vehicle_test {
namespace {

constexpr int driver = 2;
// Key n of the menu is impulse 170 + n - 1, so keys 1 to 7 are 170 to 176; the first test checks
// their aliases, vo_1 to vo_7.
constexpr int impulse_key_1 = 170;

// The menu's texts, to the character.
const char* const main_free =
    "<color value=FFFFFFFF>1. @@vom_weather_ask@@<br><color value=FF808080>2. @@vom_weather_answ@@"
    "<br><color value=FFFFFFFF>3. @@vom_traffic_ask@@<br><color value=FF808080>4. "
    "@@vom_traffic_answ@@<br><color value=FF808080>5. @@vom_generic_reply@@<br><color "
    "value=FFFFFFFF>6. @@vom_generic_comment@@";
// The colours of main_free the other way round: 2, 4 and 5 are white (FFFFFFFF) and 1, 3 and 6
// grey (FF808080). The strings are compared whole, so a changed tag or space fails the test.
const char* const main_answering =
    "<color value=FF808080>1. @@vom_weather_ask@@<br><color value=FFFFFFFF>2. @@vom_weather_answ@@"
    "<br><color value=FF808080>3. @@vom_traffic_ask@@<br><color value=FFFFFFFF>4. "
    "@@vom_traffic_answ@@<br><color value=FFFFFFFF>5. @@vom_generic_reply@@<br><color "
    "value=FF808080>6. @@vom_generic_comment@@";
// One colour tag at the front covers all four answers, and each of them, the last included, ends
// in a line break.
const char* const weather_answers =
    "<color value=FFFFFFFF>1. @@vom_weather_nice@@<br>2. @@vom_weather_rain_l@@<br>3. "
    "@@vom_weather_rain_h@@<br>4. @@vom_weather_snow@@<br>";
const char* const traffic_answers =
    "<color value=FFFFFFFF>1. @@vom_traffic_good@@<br>2. @@vom_traffic_light@@<br>3. "
    "@@vom_traffic_heavy@@<br>4. @@vom_traffic_cops@@<br>";

// Every line's file with its highest number.
const std::vector<std::pair<std::string, int>> voice_files = {
    {"weather_ask_", 4},        {"traffic_ask_", 1},        {"gen_reply_", 5},
    {"gen_comment_", 9},        {"crazy_reply_", 3},        {"weather_answ_nice_", 2},
    {"weather_answ_lrain_", 2}, {"weather_answ_hrain_", 2}, {"weather_answ_snow_", 2},
    {"traffic_answ_good_", 5},  {"traffic_answ_light_", 3}, {"traffic_answ_heavy_", 3},
    {"traffic_answ_cop_", 2}};

// The tests set both fields between frames; in_traffic = -1 stands for a road with nobody to
// answer.
class driving_traffic_e : public quiet_traffic_e {
 public:
  int32_t get_driver_in_traffic() override { return in_traffic; }
  int32_t get_density() override { return density; }
  int32_t in_traffic = driver;
  int32_t density = 0;
};

class drivers_economy_e : public recording_economy_e {
 public:
  // A null buffer or a size below 1 is refused before anything is written. An unknown driver gets
  // an empty string and false. Every key other than "name" gives the face, so a new key needs its
  // own case here.
  bool get_driver_string(int32_t d, const char* key, char* out, int32_t size) override {
    if (!out || size <= 0) return false;
    const std::string value = d != driver                  ? ""
                              : std::string(key) == "name" ? "Bartholomew Longname"
                                                           : "face02";
    std::snprintf(out, static_cast<size_t>(size), "%s", value.c_str());
    return !value.empty();
  }
  // Both numbers lie within voice0 to voice3, which SetUp writes into each definition.
  int32_t get_driver_voice(int32_t d) override { return d == driver ? 1 : 3; }
  int32_t get_driver_company(int32_t) override { return company; }
  bool drives_company_truck(int32_t) override { return own_truck; }
  // Company 0 is the player's own, whose name opens his pager lines. Any other number, even -1,
  // gives "Rival Co", so the independent text in the panel test cannot come from here.
  bool get_company_name(int32_t c, char* out, int32_t size) override {
    std::snprintf(out, static_cast<size_t>(size), "%s", c == 0 ? "Player Haulage" : "Rival Co");
    return true;
  }
  int32_t company = -1;
  bool own_truck = false;
};

class raining_environment_e : public recording_environment_e {
 public:
  int32_t get_rain_level() override { return rain; }
  int32_t get_snow_level() override { return snow; }
  int32_t rain = 0, snow = 0;
};

class cb_radio : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    for (const auto& [prefix, last] : voice_files)
      for (int n = 0; n <= last; ++n) {
        const std::string name = prefix + std::to_string(n);
        std::string text = "voice {\n";
        for (int v = 0; v < 4; ++v)
          text += "  voice" + std::to_string(v) + " = /sounds/voices/v" + std::to_string(v) + "/" +
                  name + ".ogg\n";
        // For gen_reply_3 this writes /defs/voices/gen_reply_3.def with four sounds,
        // /sounds/voices/v0/gen_reply_3.ogg to v3, and the text gen_reply_3. The pager then tells
        // which file was chosen.
        h.write_data("/defs/voices/" + name + ".def", text + "  text = " + name + "\n}\n");
      }
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    // At 0.02 s a frame this is 3.4 s.
    run(170);  // past the start-up hold
    traffic = traffic_stand_in.install(bridge->traffic, world);
    economy = economy_stand_in.install(bridge->economy, world);
    environment = environment_stand_in.install(bridge->environment, world);
  }
  void TearDown() override {
    truck->delete_voice_sound();
    traffic_stand_in.restore();
    economy_stand_in.restore();
    environment_stand_in.restore();
    vehicle_session::TearDown();
  }
  // The value a text view of the HUD holds.
  std::string hud_text(int id) const {
    for (const auto& v : h.views("game1", "hud")) {
      char text[8192] = {};
      if (v.id == id && evalue_get(v.view, "value", text, sizeof text)) return text;
    }
    return "<none>";
  }
  bool hud_visible(int id) const {
    for (const auto& v : h.views("game1", "hud"))
      if (v.id == id) return v.visible;
    // A missing view counts as a failure, so a test that expects a hidden view cannot pass merely
    // because the id is wrong.
    ADD_FAILURE() << "no HUD view " << id;
    return false;
  }
  // The pager's newest line (its text after the colour).
  std::string pager() const {
    // The view holds its lines joined by '|', and the newest stands between the first and second
    // bar. From "x|<color value=FFFFFFFF>Player Haulage: gen_reply_2|y" the result is "Player
    // Haulage: gen_reply_2".
    const std::string joined = hud_text(150);
    const size_t a = joined.find('|');
    const size_t b = joined.find('|', a + 1);
    // With no second bar b is npos, and the huge length is cut by substr to the end of the string;
    // with no bar at all the line is empty.
    const std::string line = a == std::string::npos ? "" : joined.substr(a + 1, b - a - 1);
    const size_t start = line.find('>');
    return start == std::string::npos ? line : line.substr(start + 1);
  }
  // Key n (1 to 7) of the voice menu held for one frame.
  void press(int n) {
    // The release is sent after the frame and no further frame is run, so the caller sees the menu
    // just as the key's own frame left it. Key 4, for example, raises and drops impulse 173.
    h.impulse(impulse_key_1 + n - 1, 1.0f);
    run(1);
    h.impulse(impulse_key_1 + n - 1, 0.0f);
  }
  void open_menu() {
    // State 0 is the main menu, 1 the weather answers and 2 the traffic answers; -1 means closed.
    // The frame run here comes before any key is sent, so opening and choosing stay in separate
    // frames.
    truck->voice_menu[0] = 0;
    truck->key_timer = 1.0f;
    run(1);
  }
  // A question of the driver in slot 0 (0 weather, 1 traffic, 2 remark), as his chatter opens it.
  void driver_asks(int kind) {
    // A driver's question carries his number as its speaker, whereas one from the player has -1.
    // Setting the time to 0 gives it the full 20 s before it lapses.
    truck->open_question = truck->driver_question_kind = kind;
    truck->question_speaker = driver;
    truck->question_time = 0.0f;
  }
  // Runs until the player's line has ended and the driver had time to react.
  void let_the_driver_react() { run(60); }

  car_player_e* truck = nullptr;
  slot_stand_in_t<driving_traffic_e> traffic_stand_in;
  slot_stand_in_t<drivers_economy_e> economy_stand_in;
  slot_stand_in_t<raining_environment_e> environment_stand_in;
  driving_traffic_e* traffic = nullptr;
  drivers_economy_e* economy = nullptr;
  raining_environment_e* environment = nullptr;
};

TEST_F(cb_radio, the_menu_shows_the_text_of_its_state) {
  struct menu_case {
    const char* name;
    int state;
    bool driver_question;
    const char* text;
  } cases[] = {
      {"main menu, nobody asked", 0, false, main_free},
      {"main menu, a driver asked", 0, true, main_answering},
      {"weather answers", 1, false, weather_answers},
      {"traffic answers", 2, false, traffic_answers},
  };
  // Read before the test touches any state: the text is already there although the menu view, 540,
  // is still hidden.
  EXPECT_EQ(hud_text(541), main_free) << "written when the truck's HUD was set up";
  for (int i = 0; i < 7; ++i) {
    const inp_impulse_t* record = eng::inp_impulse_get(impulse_key_1 + i);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->alias), "vo_" + std::to_string(i + 1));
  }
  EXPECT_FALSE(hud_visible(540));
  for (const menu_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the question left by the case before, since in state 0 an open question decides which
    // of the two main texts appears.
    truck->open_question = -1;
    if (c.driver_question) driver_asks(0);
    truck->voice_menu[0] = c.state;
    // voice_menu[1] holds the state last written to the HUD. Setting it to -1 makes it differ from
    // the wanted state, and after the frame it must have caught up.
    truck->voice_menu[1] = -1;
    truck->key_timer = 0.0f;
    run(1);
    EXPECT_EQ(hud_text(541), c.text);
    EXPECT_EQ(truck->voice_menu[1], c.state);
  }
}

// Grey does not block every key: 1 is grey in main_answering, yet it still asks about the weather
// while a driver's question is open. Keys 2, 4 and 5 are the ones that need a question.
TEST_F(cb_radio, grey_answers_are_blocked_only_while_no_driver_asked) {
  struct key_case {
    const char* name;
    bool driver_question;
    int key;
    int state_after;   // the menu's state in the frame of the key
    const char* line;  // what the player said ("" nothing)
  } cases[] = {
      {"2 with nobody asking", false, 2, 0, ""},
      {"4 with nobody asking", false, 4, 0, ""},
      {"5 with nobody asking", false, 5, 0, ""},
      {"7 is never read", false, 7, 0, ""},
      {"1 asks about the weather", false, 1, 0, "weather_ask_"},
      {"3 asks about the traffic", false, 3, 0, "traffic_ask_"},
      {"6 remarks", false, 6, 0, "gen_comment_"},
      {"2 opens the weather answers once a driver asked", true, 2, 1, ""},
      {"4 opens the traffic answers once a driver asked", true, 4, 2, ""},
      {"5 replies once a driver asked", true, 5, 0, "gen_reply_"},
      {"1 still asks while a driver asked", true, 1, 0, "weather_ask_"},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    truck->open_question = truck->pending_reply = -1;
    // Removes the sound of the case before, so that a voice_sound found after the key belongs to
    // this case's line.
    truck->delete_voice_sound();
    if (c.driver_question) driver_asks(0);
    // With no driver in the traffic the newest pager line stays the player's own and can be
    // checked after the key.
    traffic->in_traffic = -1;  // nobody answers
    open_menu();
    const std::string before = pager();
    press(c.key);
    EXPECT_EQ(truck->voice_menu[0], c.state_after);
    if (*c.line) {
      // rfind from position 0 is a test for a prefix. The number at the end of the file name is
      // left open, because several files can serve one line.
      EXPECT_EQ(pager().rfind("Player Haulage: " + std::string(c.line), 0), 0u) << pager();
      EXPECT_NE(truck->voice_sound, nullptr);
      run(1);
      EXPECT_EQ(truck->voice_menu[0], -1) << "a line said closes the menu in the next frame";
      EXPECT_FALSE(hud_visible(540));
    } else {
      EXPECT_EQ(pager(), before);
      run(1);
      EXPECT_EQ(truck->voice_menu[0], c.state_after) << "the menu stays open";
    }
  }
}

// Question kind 0 fits answer menu 1 and kind 1 fits menu 2: a fitting answer earns a reply and
// the wrong menu a crazy one. A remark is met with another remark, and the cops answer gets a
// reply whatever was asked, even nothing.
TEST_F(cb_radio, the_driver_reacts_to_the_answer_by_its_kind) {
  struct answer_case {
    const char* name;
    int driver_question;  // -1 none
    int state;            // answer menu
    int key;
    const char* reaction;  // "" none
  } cases[] = {
      {"weather question, weather answer", 0, 1, 1, "gen_reply_"},
      {"weather question, traffic answer", 0, 2, 1, "crazy_reply_"},
      {"traffic question, traffic answer", 1, 2, 3, "gen_reply_"},
      {"a remark, any answer", 2, 1, 2, "gen_comment_"},
      {"the cops, with a question", 0, 2, 4, "gen_reply_"},
      {"the cops, without a question", -1, 2, 4, "gen_reply_"},
      {"a weather answer without a question", -1, 1, 1, ""},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    truck->open_question = truck->pending_reply = -1;
    if (c.driver_question >= 0) driver_asks(c.driver_question);
    // The answer menu is entered directly, without the main menu, because key 2 or 4 would be
    // refused there in the cases without a question.
    truck->voice_menu[0] = c.state;
    truck->key_timer = 1.0f;
    run(1);
    press(c.key);
    EXPECT_EQ(pager().rfind("Player Haulage: ", 0), 0u) << pager();
    // The player's line was checked just before; after these 60 frames, 1.2 s, the newest line
    // must be the driver's if he reacts at all.
    let_the_driver_react();
    if (*c.reaction) {
      EXPECT_EQ(pager().rfind("Bartholomew Longname: " + std::string(c.reaction), 0), 0u)
          << pager();
      EXPECT_EQ(truck->pending_reply, -1);
      EXPECT_TRUE(hud_visible(530)) << "the panel shows him";
    } else {
      EXPECT_EQ(pager().rfind("Player Haulage: ", 0), 0u) << pager();
      // The 0 is the kind of the answer, weather, kept until a question comes or the time runs
      // out.
      EXPECT_EQ(truck->pending_reply, 0) << "waits for a question";
      // One frame of 0.02 s takes 19.99 to 20.01, just past the limit, which saves running the
      // whole wait.
      truck->reply_time = 19.99f;
      run(1);
      EXPECT_EQ(truck->pending_reply, -1) << "ends after 20 s";
    }
  }
}

// Snow outranks rain: with both at level 1 the answer is about snow. Rain level 2 gives the
// heavy-rain line and density 1 the light-traffic line.
TEST_F(cb_radio, the_driver_answers_the_players_question_or_nobody_does) {
  struct question_case {
    const char* name;
    int key;
    int rain, snow, density;
    bool driver;
    const char* answer;
  } cases[] = {
      {"weather, dry", 1, 0, 0, 0, true, "weather_answ_nice_"},
      {"weather, heavy rain", 1, 2, 0, 0, true, "weather_answ_hrain_"},
      {"weather, snow over rain", 1, 1, 1, 0, true, "weather_answ_snow_"},
      {"traffic, busy", 3, 0, 0, 1, true, "traffic_answ_light_"},
      {"a remark", 6, 0, 0, 0, true, "gen_comment_"},
      {"nobody in the traffic", 1, 0, 0, 0, false, ""},
  };
  for (const question_case& c : cases) {
    SCOPED_TRACE(c.name);
    truck->open_question = truck->pending_reply = -1;
    environment->rain = c.rain;
    environment->snow = c.snow;
    traffic->density = c.density;
    traffic->in_traffic = c.driver ? driver : -1;
    open_menu();
    press(c.key);
    ASSERT_NE(truck->open_question, -1);
    // The player is the speaker here, so it falls to a driver in the traffic to answer.
    EXPECT_EQ(truck->question_speaker, -1);
    let_the_driver_react();
    if (c.driver) {
      EXPECT_EQ(pager().rfind("Bartholomew Longname: " + std::string(c.answer), 0), 0u) << pager();
      EXPECT_EQ(truck->open_question, -1);
    } else {
      EXPECT_EQ(truck->open_question, 0) << "open until the time-out";
      EXPECT_EQ(pager().rfind("Player Haulage: ", 0), 0u) << "nobody answered";
      truck->question_time = 19.99f;  // near its time-out
      run(1);
      EXPECT_EQ(truck->open_question, -1) << "closed after 20 s";
      EXPECT_EQ(pager().find("Bartholomew"), std::string::npos);
    }
  }
}

TEST_F(cb_radio, the_driver_panel_shows_the_speaker_and_his_employer) {
  struct panel_case {
    const char* name;
    int company;
    bool own_truck;
    const char* employer;
  } cases[] = {
      {"independent", -1, false, "@@ui_independent@@"},
      {"the company's own truck", 1, true, "Rival Co"},
      {"hired", 1, false, "@@ui_hired_by@@<br>Rival Co"},
  };
  for (const panel_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The panel must be hidden first, since showing it while visible keeps the old texts and each
    // case would then see the employer of the one before.
    truck->show_driver_panel(false, -1);
    EXPECT_EQ(hud_text(532), "N/A");
    EXPECT_FALSE(hud_visible(530));
    economy->company = c.company;
    economy->own_truck = c.own_truck;
    truck->show_driver_panel(true, driver);
    EXPECT_TRUE(hud_visible(530));
    EXPECT_EQ(hud_text(531), "<img src=/shaders/ui/icons/driver/face02>");
    // The full name has 20 characters; "Bartholomew", the space and "Lo" make 14.
    EXPECT_EQ(hud_text(532), "Bartholomew Lo") << "cut to 14 characters";
    EXPECT_EQ(hud_text(533), c.employer);
  }
  // A visible panel is left as it is; 20 s after the last line it goes.
  economy->company = -1;
  truck->show_driver_panel(true, driver);
  // The company is now -1, yet the text of the hired case remains, which proves the second call
  // wrote nothing.
  EXPECT_EQ(hud_text(533), "@@ui_hired_by@@<br>Rival Co");
  // The arguments are the speaker, the menu state and the entry counted from 0: entry 4 of state 0
  // is key 5, the generic reply.
  truck->say(driver, 0, 4);
  EXPECT_FLOAT_EQ(truck->panel_time, 20.0f);
  // The first frame leaves 0.01 s and the panel stays; the second takes the time below zero and
  // hides it.
  truck->panel_time = 0.03f;
  run(1);
  EXPECT_TRUE(hud_visible(530));
  run(1);
  EXPECT_FALSE(hud_visible(530));
  EXPECT_EQ(hud_text(532), "N/A");
}

TEST_F(cb_radio, the_chatter_opens_a_question_and_a_missing_line_is_logged) {
  // The driver speaks up with a chance of 0.6: a question or a remark, with the panel.
  int opened = 0;
  for (int i = 0; i < 40; ++i) {
    // Both are cleared each round, so an open question and a visible panel can only come from this
    // call.
    truck->open_question = -1;
    truck->show_driver_panel(false, -1);
    truck->driver_chatter(driver);
    if (truck->open_question == -1) continue;
    ++opened;
    EXPECT_EQ(truck->question_speaker, driver);
    EXPECT_EQ(truck->driver_question_kind, truck->open_question);
    EXPECT_TRUE(hud_visible(530));
    EXPECT_EQ(pager().rfind("Bartholomew Longname: ", 0), 0u) << pager();
  }
  // At 0.6 about 24 of the 40 calls speak up. The bounds accept 11 to 35, roughly four standard
  // deviations either way, so chance alone hardly ever fails the test.
  EXPECT_GT(opened, 10);
  EXPECT_LT(opened, 36);

  // A line whose definition cannot be loaded.
  for (int n = 0; n <= 5; ++n)
    h.write_data("/defs/voices/gen_reply_" + std::to_string(n) + ".def", "");
  // Without this a sound left by the chatter above would still be set, and the null check below
  // would say nothing about the failed line.
  truck->delete_voice_sound();
  host::log_clear();
  truck->say(-1, 0, 4);
  EXPECT_EQ(truck->voice_sound, nullptr) << "nothing plays";
  int logged = 0;
  for (const auto& line : host::log_lines())
    logged += line.text.find("Unable to load def /defs/voices/gen_reply_") != std::string::npos;
  // Exactly one message: a line that fails to load is reported once and no other file is tried.
  EXPECT_EQ(logged, 1);
}

}  // namespace
}  // namespace vehicle_test
