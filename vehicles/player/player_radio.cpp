// car_player_e: the CB radio. A hired driver whose truck is the traffic's car slot 0 asks about
// the weather or the traffic or makes a remark; the player answers or starts a talk through the
// voice menu (HUD views 540/541, keys "1" to "6"; "7" is bound but not read). Each line is a
// voice definition "/defs/voices/<file>" (object "voice": "voice<n>" the sound of voice n, "text"
// the pager's text); the driver panel (views 530 to 533) shows the speaker for 20 s.
#include <cmath>
#include <cstdio>

#include "engine/citem.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/inp.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "frame/services/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"

namespace {
// Keeps a short radio conversation going in a few fields: open_question with question_speaker (-1
// is the player), and pending_reply, with -1 in open_question or pending_reply for nothing
// waiting. A line of either side passes through say(), which also records what the line leaves
// open. update_voice_menu() is the per-frame step: a driver answers the player, then reacts to the
// player's reply, then the panel times out and the keys are read. driver_chatter() starts a talk
// from the driver's side. setup_voice_menu() has to come first, as it names the impulses that
// read_voice_keys() polls.
constexpr eng::log_t logger{"car_player_e"};

constexpr int hud_view_voice_text = 541;
constexpr int hud_view_driver_picture = 531;
constexpr int hud_view_driver_name = 532;
constexpr int hud_view_driver_employer = 533;
constexpr int first_voice_impulse = 170;
constexpr int voice_impulses = 7;   // named and bound
constexpr int voice_menu_keys = 6;  // read
constexpr float menu_key_gap = 0.2f;
// Stands in for the length of a line when there is no sound object whose end could be awaited.
constexpr float answer_delay = 2.5f;  // s without a voice sound
// Limits both question_time and reply_time, so an exchange that finds no partner ends by itself.
constexpr float talk_timeout = 20.0f;
constexpr float panel_show_time = 20.0f;
constexpr int voice_sound_flags = 8;
constexpr int voice_sound_priority = 10;
constexpr int speaker_name_size = 33;  // 32 characters
constexpr int company_name_size = 32;  // 31 characters
constexpr int panel_name_size = 15;    // 14 characters
constexpr int picture_key_size = 65;   // 64 characters
constexpr int sound_path_size = 128;   // 127 characters

// Questions and the player's pending lines.
constexpr int question_weather = 0;
constexpr int question_traffic = 1;
constexpr int question_remark = 2;
// Values 0 and 1 of pending_reply are the weather and traffic answers, numbered like the questions
// so that react_to_reply() can compare them with driver_question_kind directly.
constexpr int reply_generic = 2;
constexpr int reply_cops = 3;

// Kinds of category 0.
constexpr int kind_weather_ask = 0;
// The kinds 0, 2, 4 and 5 equal the zero-based key index in the main menu, which read_voice_keys()
// passes on unchanged. Keys 2 and 4 open submenus instead, hence the gaps at 1 and 3.
constexpr int kind_traffic_ask = 2;
constexpr int kind_generic_reply = 4;
constexpr int kind_remark = 5;
// Lies beyond the six keys read, so only a driver says it.
constexpr int kind_wrong_answer = 6;

// The grey entries 2, 4 and 5 are the key indices 1, 3 and 4 that read_voice_keys() refuses while
// no driver asks; change both together.
const char* const main_menu_free =
    "<color value=FFFFFFFF>1. @@vom_weather_ask@@<br><color value=FF808080>2. "
    "@@vom_weather_answ@@<br><color value=FFFFFFFF>3. @@vom_traffic_ask@@<br><color "
    "value=FF808080>4. @@vom_traffic_answ@@<br><color value=FF808080>5. "
    "@@vom_generic_reply@@<br><color value=FFFFFFFF>6. @@vom_generic_comment@@";
const char* const main_menu_answering =
    "<color value=FF808080>1. @@vom_weather_ask@@<br><color value=FFFFFFFF>2. "
    "@@vom_weather_answ@@<br><color value=FF808080>3. @@vom_traffic_ask@@<br><color "
    "value=FFFFFFFF>4. @@vom_traffic_answ@@<br><color value=FFFFFFFF>5. "
    "@@vom_generic_reply@@<br><color value=FF808080>6. @@vom_generic_comment@@";
// The order is that of weather_files: key "3" gives kind 2, the "weather_answ_hrain_" row.
const char* const weather_menu =
    "<color value=FFFFFFFF>1. @@vom_weather_nice@@<br>2. @@vom_weather_rain_l@@<br>3. "
    "@@vom_weather_rain_h@@<br>4. @@vom_weather_snow@@<br>";
// The order is that of traffic_files. Key "4" gives kind 3, which say() turns into reply_cops.
const char* const traffic_menu =
    "<color value=FFFFFFFF>1. @@vom_traffic_good@@<br>2. @@vom_traffic_light@@<br>3. "
    "@@vom_traffic_heavy@@<br>4. @@vom_traffic_cops@@<br>";

// The definition file of a line: a prefix and the highest number n of "<prefix><n>.def".
struct voice_file_t {
  const char* prefix;
  // Numbering starts at 0, so a last of 4 stands for five files.
  int last;
};

// Category 0 by kind (kinds 1 and 3 say nothing).
constexpr voice_file_t talk_files[] = {{"weather_ask_", 4}, {nullptr, 0},      {"traffic_ask_", 1},
                                       {nullptr, 0},        {"gen_reply_", 5}, {"gen_comment_", 9},
                                       {"crazy_reply_", 3}};
constexpr voice_file_t weather_files[] = {{"weather_answ_nice_", 2},
                                          {"weather_answ_lrain_", 2},
                                          {"weather_answ_hrain_", 2},
                                          {"weather_answ_snow_", 2}};
constexpr voice_file_t traffic_files[] = {{"traffic_answ_good_", 5},
                                          {"traffic_answ_light_", 3},
                                          {"traffic_answ_heavy_", 3},
                                          {"traffic_answ_cop_", 2}};

// The file of a line, or null for a category and kind that say nothing.
const voice_file_t* voice_file(int category, int kind) {
  // Both an index outside the table and a row with a null prefix end as null, so callers need no
  // range check of their own. The counts passed below must follow the table sizes.
  const auto pick = [kind](const voice_file_t* table, int count) -> const voice_file_t* {
    return kind >= 0 && kind < count && table[kind].prefix ? &table[kind] : nullptr;
  };
  switch (category) {
    case 0:
      return pick(talk_files, 7);
    case 1:
      return pick(weather_files, 4);
    case 2:
      return pick(traffic_files, 4);
    default:
      return nullptr;
  }
}

}  // namespace

void car_player_e::setup_voice_menu() {
  show_hud_view(hud_view_voice_menu, false);
  set_hud_text(hud_view_voice_text, main_menu_free);
  for (int i = 0; i < voice_impulses; ++i) {
    char name[8], key[4];
    std::snprintf(name, sizeof name, "vo_%d", i + 1);
    std::snprintf(key, sizeof key, "%d", i + 1);
    // The impulse's alias and the key binding carry the same name, which ties key "1" to impulse
    // 170 through "vo_1".
    if (inp_impulse_t* record = eng::inp_impulse_get(first_voice_impulse + i))
      std::snprintf(record->alias, sizeof record->alias, "%s", name);
    eng::bind_add_imp(key, name, 2, 0);
  }
}

// False both for a finished sound and for no sound at all; callers that need the difference test
// voice_sound too.
bool car_player_e::voice_playing() const { return voice_sound && eng::snd_playing(voice_sound); }

// Clearing the pointer makes a second call harmless and keeps voice_playing() off a deleted sound.
void car_player_e::delete_voice_sound() {
  if (voice_sound) eng::snd_delete(voice_sound);
  voice_sound = nullptr;
}

// Goes ahead for draws up to 0.6. The second draw is rounded after doubling, so traffic gets the
// widest share: below 0.25 gives weather, 0.25 up to 0.75 traffic, from there on a remark.
void car_player_e::driver_chatter(int32_t driver) {
  if (eng::sys_rand() > 0.6f) return;
  show_driver_panel(true, driver);
  const auto k = static_cast<int32_t>(std::lround(eng::sys_rand() * 2.0f));
  // Set here because say() opens a question for a remark only when the player makes it.
  // driver_question_kind outlives the question and is what a later reply is measured against.
  open_question = driver_question_kind = k;
  question_speaker = driver;
  question_time = 0.0f;
  say(driver, 0, k == 0 ? kind_weather_ask : k == 1 ? kind_traffic_ask : kind_remark);
}

// Speaker -1 is the player, who is named by company 0. The conversation state is updated before
// the definition is loaded, so a line whose file is missing still counts as said.
void car_player_e::say(int32_t speaker, int32_t category, int32_t kind) {
  game_bridge_t* b = bridge();
  c_item_t* economy = b ? b->economy : nullptr;
  char name[speaker_name_size] = "";
  int32_t voice = 0;
  call_neighbour<economy_vehicle_services_t>(economy, [&](economy_vehicle_services_t& e) {
    if (speaker >= 0)
      e.get_driver_string(speaker, "name", name, speaker_name_size);
    else
      e.get_company_name(0, name, company_name_size);
    voice = e.get_driver_voice(speaker);
  });
  // Restarts the panel's countdown even when the kind turns out to have no line.
  panel_time = panel_show_time;

  const bool player = speaker == -1;
  const voice_file_t* file = voice_file(category, kind);
  if (!file) return;
  // Asking works the same from both sides; question_speaker decides whether answer_question() or
  // the player has to respond.
  if (category == 0 && (kind == kind_weather_ask || kind == kind_traffic_ask)) {
    open_question = kind == kind_weather_ask ? question_weather : question_traffic;
    question_speaker = speaker;
    question_time = 0.0f;
  } else if (category == 0 && kind == kind_generic_reply && player) {
    pending_reply = reply_generic;
    reply_time = 0.0f;
    question_speaker = -1;
  } else if (category == 0 && kind == kind_remark && player) {
    open_question = question_remark;
    question_speaker = -1;
    question_time = 0.0f;
  } else if (category == 1 && player) {
    // question_speaker is left alone, so the driver's question is still there for react_to_reply()
    // to compare with.
    pending_reply = 0;
    reply_time = 0.0f;
  } else if (category == 2 && player) {
    pending_reply = kind == 3 ? reply_cops : 1;
    reply_time = 0.0f;
  }

  // Rounding gives the first and last number half the share of the others: with last 4, draws
  // below 0.125 give 0, draws from 0.125 to 0.375 give 1, and draws from 0.875 give 4.
  const auto n = static_cast<int>(std::lround(eng::sys_rand() * static_cast<float>(file->last)));
  char path[96];
  std::snprintf(path, sizeof path, "/defs/voices/%s%d.def", file->prefix, n);
  char sound[sound_path_size] = "";
  c_item_t* item = eng::mm_precache(path);
  auto* pool = item ? static_cast<def_pool_t*>(citem_acquire(item)) : nullptr;
  if (!pool || pool->object_count() == 0) {
    logger.error("Unable to load def %s", path);
  } else if (const def_obj_t* def = pool->find("voice")) {
    char key[24];
    // The speaker's voice number selects the recording, so voice 3 reads the key "voice3"; the
    // text is the same for all voices.
    std::snprintf(key, sizeof key, "voice%d", voice);
    std::snprintf(sound, sizeof sound, "%s", def->get_value(key));
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s", name, def->get_value("text"));
    show_message(line, false);
  }
  // Two holds are given back: the acquired pool, then the reference from mm_precache. The sound
  // path was copied to a local buffer beforehand, so it remains usable after this.
  if (pool) citem_release(item);
  if (item) eng::ci_dec_refs(item);
  // Without a sound path the previous sound object stays; it is replaced only when there is a new
  // path to load.
  if (!sound[0]) return;
  delete_voice_sound();
  voice_sound = eng::snd_new(sound, voice_sound_flags, voice_sound_priority);
  if (voice_sound) eng::snd_play(voice_sound);
}

// Hiding goes through driver -1, because with a driver's number a visible panel returns before
// show_hud_view(). For the same reason a panel already on screen keeps its driver.
void car_player_e::show_driver_panel(bool show, int32_t driver) {
  if (driver == -1) {
    for (int id : {hud_view_driver_picture, hud_view_driver_name, hud_view_driver_employer})
      set_hud_text(id, "N/A");
  } else {
    ui_view_t* panel = hud_view(hud_view_driver_panel);
    if (panel && panel->is_visible()) return;
    game_bridge_t* b = bridge();
    char picture[picture_key_size] = "", name[panel_name_size] = "";
    char company[company_name_size] = "";
    int32_t employer = -1;
    bool own_truck = false;
    call_neighbour<economy_vehicle_services_t>(
        b ? b->economy : nullptr, [&](economy_vehicle_services_t& e) {
          e.get_driver_string(driver, "imgs", picture, picture_key_size);
          e.get_driver_string(driver, "name", name, panel_name_size);
          employer = e.get_driver_company(driver);
          // An employer of -1 means independent; no company is looked up then, and own_truck stays
          // false.
          if (employer != -1) {
            e.get_company_name(employer, company, company_name_size);
            own_truck = e.drives_company_truck(driver);
          }
        });
    // The markup takes 35 characters and the picture key at most 64, so the text fits.
    char text[128];
    std::snprintf(text, sizeof text, "<img src=/shaders/ui/icons/driver/%s>", picture);
    set_hud_text(hud_view_driver_picture, text);
    set_hud_text(hud_view_driver_name, name);
    if (employer == -1)
      std::snprintf(text, sizeof text, "@@ui_independent@@");
    else if (own_truck)
      std::snprintf(text, sizeof text, "%s", company);
    else
      std::snprintf(text, sizeof text, "@@ui_hired_by@@<br>%s", company);
    set_hud_text(hud_view_driver_employer, text);
  }
  show_hud_view(hud_view_driver_panel, show);
}

// Handles questions the player put. One put by a driver is only timed here, as its answer comes
// from the voice menu.
void car_player_e::answer_question(float dt) {
  if (open_question == -1) return;
  question_time += dt;
  // Closes the question only past the limit; until then it stays open and is tried again on the
  // next call.
  const auto time_out = [this] {
    if (question_time > talk_timeout) open_question = -1;
  };
  if (voice_playing() || question_speaker != -1) {
    time_out();
    return;
  }
  // The player asked or remarked and his line has ended.
  if (!voice_sound && question_time <= answer_delay) return;
  int32_t driver = -1;
  game_bridge_t* b = bridge();
  call_neighbour<traffic_vehicle_services_t>(
      b ? b->traffic : nullptr,
      [&](traffic_vehicle_services_t& t) { driver = t.get_driver_in_traffic(); });
  // With no driver in traffic the player waits for one until the time-out.
  if (driver == -1) {
    time_out();
    return;
  }
  show_driver_panel(true, driver);
  if (open_question == question_weather) {
    int32_t rain = 0, snow = 0;
    call_neighbour<environment_vehicle_services_t>(b ? b->environment : nullptr,
                                                   [&](environment_vehicle_services_t& e) {
                                                     rain = e.get_rain_level();
                                                     snow = e.get_snow_level();
                                                   });
    // Snow outranks rain and picks row 3; otherwise the rain level itself is the row. Rain 2
    // without snow gives kind 2, while rain 1 with snow gives 3.
    say(driver, 1, snow != 0 ? 3 : rain);
  } else if (open_question == question_traffic) {
    int32_t density = 0;
    call_neighbour<traffic_vehicle_services_t>(
        b ? b->traffic : nullptr,
        [&](traffic_vehicle_services_t& t) { density = t.get_density(); });
    say(driver, 2, density);
  } else {
    say(driver, 0, kind_remark);
  }
  // Closed after the line, since say() does not close a question when a driver speaks.
  open_question = -1;
}

// Lets a driver comment on the player's reply once that line is over. A reply that cannot be
// commented on yet is kept and retried until the time-out.
void car_player_e::react_to_reply(float dt) {
  if (pending_reply == -1) return;
  reply_time += dt;
  // A sound object is judged by its end, a silent line by the delay.
  const bool line_over = voice_sound ? !voice_playing() : reply_time > answer_delay;
  int32_t driver = -1;
  if (line_over) {
    game_bridge_t* b = bridge();
    call_neighbour<traffic_vehicle_services_t>(
        b ? b->traffic : nullptr,
        [&](traffic_vehicle_services_t& t) { driver = t.get_driver_in_traffic(); });
  }
  if (driver != -1) {
    // The police warning gets a generic reply with no question needed. Otherwise a driver's
    // question must still be open: asked about traffic (1) and told the weather (0), the driver
    // gives the wrong-answer line; after a remark he makes another one.
    int32_t kind = -1;
    if (pending_reply == reply_cops)
      kind = kind_generic_reply;
    else if (open_question != -1 && question_speaker != -1)
      kind = pending_reply == driver_question_kind     ? kind_generic_reply
             : driver_question_kind == question_remark ? kind_remark
                                                       : kind_wrong_answer;
    if (kind != -1) {
      say(driver, 0, kind);
      show_driver_panel(true, driver);
      pending_reply = -1;
      return;
    }
  }
  if (reply_time > talk_timeout) pending_reply = -1;
}

void car_player_e::read_voice_keys() {
  if (voice_menu[0] == voice_menu_closed) return;
  bool pressed = false;
  // The timer restarts with each accepted press, so the key "2" that opens the weather menu is not
  // taken at once as that menu's second entry.
  if (key_timer > menu_key_gap) {
    const bool driver_asks = open_question != -1 && question_speaker != -1;
    for (int k = 0; k < voice_menu_keys; ++k) {
      if (eng::inp_impulse_value(first_voice_impulse + k, 2) <= 0.0f) continue;
      // The grey answers of the main menu while nobody asked.
      if (voice_menu[0] == voice_menu_main && !driver_asks && (k == 1 || k == 3 || k == 4)) break;
      pressed = true;
      key_timer = 0.0f;
      if (voice_menu[0] == voice_menu_main && (k == 1 || k == 3)) {
        // The submenu numbers double as the categories of say(): 1 weather, 2 traffic.
        voice_menu[0] = k == 1 ? 1 : 2;
      } else {
        say(-1, voice_menu[0] == voice_menu_main ? 0 : voice_menu[0], k);
        line_said = true;
      }
      // One key per call; the lowest pressed one wins.
      break;
    }
  }
  // The menu closes on a later call that accepts no press. Setting both entries keeps
  // update_voice_menu() from seeing a change and hiding the view again.
  if (!pressed && line_said) {
    show_hud_view(hud_view_voice_menu, false);
    voice_menu[0] = voice_menu[1] = voice_menu_closed;
    line_said = false;
  }
}

// The talk steps run before the countdown, so a line said in this call has already renewed
// panel_time.
void car_player_e::update_voice_menu() {
  const float dt = frame_time();
  answer_question(dt);
  react_to_reply(dt);
  if (panel_time > 0.0f) {
    panel_time -= dt;
    if (panel_time <= 0.0f) {
      panel_time = 0.0f;
      show_driver_panel(false, -1);
    }
  }
  read_voice_keys();
  // voice_menu[1] is the menu last drawn. Text is set only on a change, so the main menu keeps the
  // colours that applied when it opened.
  if (voice_menu[0] != voice_menu[1]) {
    switch (voice_menu[0]) {
      case voice_menu_closed:
        show_hud_view(hud_view_voice_menu, false);
        break;
      case voice_menu_main:
        set_hud_text(hud_view_voice_text, open_question != -1 && question_speaker != -1
                                              ? main_menu_answering
                                              : main_menu_free);
        break;
      case 1:
        set_hud_text(hud_view_voice_text, weather_menu);
        break;
      default:
        set_hud_text(hud_view_voice_text, traffic_menu);
        break;
    }
    voice_menu[1] = voice_menu[0];
  }
}
