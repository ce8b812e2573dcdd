// Sound emitters: the pin "active" drives play and stop, multi_play pulses, ambient emitters, the
// values corrected at start and the editor's checks and corrections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pin.h"
#include "engine/snd.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"
#include "world/sounds.h"

namespace {

// The mixer's view of the sounds made from one file.
std::vector<host::snd_sound_view> sounds_of(const std::string& path) {
  // The views are copied here, so the result is a snapshot: a case has to call this again after
  // each handler call or clock advance to see the new state.
  std::vector<host::snd_sound_view> out;
  for (const host::snd_sound_view& s : host::snd_sounds())
    if (s.path == path) out.push_back(s);
  return out;
}

// Adding the flag counts the sounds that play, so three instances of which two play give 2.
int playing(const std::vector<host::snd_sound_view>& sounds) {
  int n = 0;
  for (const auto& s : sounds) n += s.playing;
  return n;
}

// An emitter of a two-second file (a looped one for `looped`), initialised at level 0.
struct emitter : ::testing::Test {
  // A fatal failure in here makes gtest skip the body of the case, so the cases may rely on a
  // loaded host and an existing file.
  void SetUp() override {
    ASSERT_TRUE(h.load());
    h.write_data("/sounds/test/beep.ogg", "SNDSTUB 2.0\n");
  }
  // Sets the file and runs both init levels in order, -10 before 0. A case sets its other
  // properties before this call, since level 0 makes the first instance and corrects bad values.
  // An ASSERT leaves only the helper it stands in, which is why callers wrap this in
  // ASSERT_NO_FATAL_FAILURE.
  void start(sound_base_e& e) {
    std::strcpy(e.file, "/sounds/test/beep.ogg");
    ASSERT_EQ(e.init(-10), 0);
    ASSERT_EQ(e.init(0), 0);
  }
  // Switches the pin on and runs one frame, so the checks that follow see what the handler made of
  // the change.
  void pulse(sound_base_e& e) {
    ASSERT_TRUE(pin_set_bool(&e, "active", true));
    e.handler();
  }
  std::vector<host::snd_sound_view> beeps() { return sounds_of("/sounds/test/beep.ogg"); }
  // Runs after the body, so calls made by destroy are covered too.
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  host::test_host h;
};

TEST_F(emitter, the_pin_plays_and_stops_the_first_instance) {
  plain_sound_e e;
  e.placement.position = {100, 20, -300};
  e.min_dist = 300;
  e.max_dist = 900;
  e.rate = 1.5f;
  e.volume = 40;
  ASSERT_NO_FATAL_FAILURE(start(e));
  // The instance exists from init on, before anything has played.
  ASSERT_EQ(beeps().size(), 1u);
  EXPECT_EQ(beeps()[0].flags, snd_flag_positional);
  EXPECT_EQ(beeps()[0].tag, snd_tag_game);
  e.handler();
  EXPECT_EQ(playing(beeps()), 0);
  EXPECT_EQ(e.active.locked, 0);

  ASSERT_NO_FATAL_FAILURE(pulse(e));
  const host::snd_sound_view s = beeps()[0];
  EXPECT_TRUE(s.playing);
  // The property counts in percent and the mixer in 0 to 1: 40 becomes 0.4.
  EXPECT_FLOAT_EQ(s.volume, 0.4f);
  EXPECT_FLOAT_EQ(s.rate, 1.5f);
  EXPECT_FLOAT_EQ(s.min_distance, 300.0f);
  EXPECT_FLOAT_EQ(s.max_distance, 900.0f);
  EXPECT_FLOAT_EQ(s.where[2], -300.0f);  // moved to the entity each frame
  EXPECT_EQ(e.active.value, 1);          // without multi_play the pin stays on

  // Without multi_play the pin is a switch: turning it off stops the sound at the next handler
  // call.
  ASSERT_TRUE(pin_set_bool(&e, "active", false));
  e.handler();
  EXPECT_EQ(playing(beeps()), 0);
  // An unknown pin name is answered with false.
  EXPECT_FALSE(pin_set_bool(&e, "missing", true));
  e.destroy(0);
  EXPECT_TRUE(beeps().empty());
}

// A looped sound does not end by itself, so stacking instances would leave them all sounding.
// Three pulses must therefore still give one instance, and one that plays.
TEST_F(emitter, multi_play_of_a_looped_file_restarts_only_its_first_instance) {
  plain_sound_e e;
  e.multi_play = true;
  e.looped = true;
  ASSERT_NO_FATAL_FAILURE(start(e));
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(pulse(e));
  EXPECT_EQ(beeps().size(), 1u);
  EXPECT_EQ(playing(beeps()), 1);
  EXPECT_EQ(beeps()[0].flags, snd_flag_positional | snd_flag_looped);
  // The handler has put the pin back to 0, which lets the next pulse count as a new switch-on.
  EXPECT_EQ(e.active.value, 0);  // each switch-on is a pulse
  e.handler();                   // no change: nothing stops
  EXPECT_EQ(playing(beeps()), 1);
  e.destroy(0);
}

// The pulses come at 0, 0.5 and 1.0 seconds and each sound lasts two, so they end at 2.0, 2.5 and
// 3.0. An instance is added only when no earlier one is free.
TEST_F(emitter, multi_play_pulses_overlap_while_earlier_instances_play) {
  plain_sound_e e;
  e.multi_play = true;
  ASSERT_NO_FATAL_FAILURE(start(e));
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(pulse(e));
    host::snd_advance(0.5);  // each is still playing at the next pulse
  }
  EXPECT_EQ(e.instance_count(), 3);
  EXPECT_EQ(playing(beeps()), 3);
  // The clock goes from 1.5 to 2.7 seconds, so the second has ended as well and the third still
  // plays. The pulse reuses the first: three instances remain, two of them playing.
  host::snd_advance(1.2);  // the first has ended: the next pulse takes it again
  ASSERT_NO_FATAL_FAILURE(pulse(e));
  EXPECT_EQ(e.instance_count(), 3);
  EXPECT_EQ(playing(beeps()), 2);
  e.destroy(0);
}

TEST_F(emitter, an_ambient_emitter_stays_put_and_hides_its_distances) {
  plain_sound_e e;
  e.ambient = true;
  e.placement.position = {1, 2, 3};
  ASSERT_NO_FATAL_FAILURE(start(e));
  ASSERT_NO_FATAL_FAILURE(pulse(e));
  // Without the positional flag the mixer keeps the sound at the origin, although the entity
  // stands at 1, 2, 3.
  EXPECT_EQ(beeps()[0].flags, 0);
  EXPECT_EQ(beeps()[0].where[0], 0.0f);
  const evalue_def_t* root = e.get_evalue_root();
  EXPECT_FALSE(e.edit_evalue_valid(evalue_find(root, "min_dist")));
  EXPECT_FALSE(e.edit_evalue_valid(evalue_find(root, "max_dist")));
  EXPECT_TRUE(e.edit_evalue_valid(evalue_find(root, "volume")));
  // Whether the distances may be edited is asked of the current value of ambient, so clearing it
  // brings them back at once.
  e.ambient = false;
  EXPECT_TRUE(e.edit_evalue_valid(evalue_find(root, "min_dist")));
  e.destroy(0);
}

TEST_F(emitter, start_running_plays_from_the_first_frame_and_bad_values_are_corrected) {
  plain_sound_e e;
  ASSERT_TRUE(evalue_set(&e, "volume", "150"));
  ASSERT_TRUE(evalue_set(&e, "start_running", "1"));
  ASSERT_TRUE(evalue_set(&e, "min_dist", "500"));
  ASSERT_TRUE(evalue_set(&e, "max_dist", "200"));
  char text[160];
  // The check answers true when it finds faults and joins them with a semicolon. It only reports:
  // the values are still wrong when start runs.
  EXPECT_TRUE(e.edit_check_me(text, sizeof text));
  EXPECT_STREQ(text,
               "Sound volume is out of range (150); Min distance is greater than or equal to max "
               "distance.");
  ASSERT_NO_FATAL_FAILURE(start(e));
  // Level 0 of init pulls 150 down to the limit of 100 and lifts max_dist to one above min_dist:
  // 500 + 1 = 501.
  EXPECT_EQ(e.volume, 100);
  EXPECT_FLOAT_EQ(e.max_dist, 501.0f);
  EXPECT_TRUE(host::log_contains("sound volume 150 is out of range; 100 is used"));
  // No pin was set, so this first frame plays because of start_running alone.
  e.handler();
  EXPECT_EQ(playing(beeps()), 1);
  EXPECT_FALSE(e.edit_check_me(text, sizeof text));
  EXPECT_STREQ(text, "");
  e.destroy(0);
}

// Sets the file itself instead of calling start, which would put the existing one in. Init still
// answers 0, so a level with a missing sound loads, and a pulse must cope with having no instance.
TEST_F(emitter, a_missing_file_makes_no_instance_and_plays_nothing) {
  plain_sound_e e;
  std::strcpy(e.file, "/sounds/test/none.ogg");
  ASSERT_EQ(e.init(0), 0);
  EXPECT_EQ(e.instance_count(), 0);
  ASSERT_NO_FATAL_FAILURE(pulse(e));
  EXPECT_TRUE(host::log_contains("sound file \"/sounds/test/none.ogg\" cannot be played"));
  e.destroy(0);
}

struct check_case {
  int volume;
  float min_dist, max_dist;
  const char* text;  // "" when valid
};

class emitter_check : public ::testing::TestWithParam<check_case> {};

TEST_P(emitter_check, names_each_fault) {
  host::test_host h;
  plain_sound_e e;
  e.volume = GetParam().volume;
  e.min_dist = GetParam().min_dist;
  e.max_dist = GetParam().max_dist;
  // Starts as "x" so that the valid cases prove the check writes an empty string rather than
  // leaving the buffer alone.
  char text[160] = "x";
  EXPECT_EQ(e.edit_check_me(text, sizeof text), GetParam().text[0] != '\0');
  EXPECT_STREQ(text, GetParam().text);
  // Twelve bytes hold eleven characters and the terminator, fewer than either message needs.
  char small[12];
  e.edit_check_me(small, sizeof small);  // cut, never overrun
  EXPECT_LT(std::strlen(small), sizeof small);
}

// The limits 0 and 100 are themselves valid volumes, while equal distances (300 and 300) already
// count as a fault.
INSTANTIATE_TEST_SUITE_P(
    values, emitter_check,
    ::testing::Values(check_case{100, 128, 1024, ""}, check_case{0, 1, 2, ""},
                      check_case{150, 128, 1024, "Sound volume is out of range (150)"},
                      check_case{-1, 128, 1024, "Sound volume is out of range (-1)"},
                      check_case{50, 300, 300,
                                 "Min distance is greater than or equal to max distance."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The base's corrections of typed values, as sound_base_e makes them.
class base_emitter_e : public sound_base_e {};

// `changed` is the expected answer of edit_val_changed, and the numbers are what the fields hold
// afterwards. Typing 60 is in range, so the answer is false and the volume stays 70: the base does
// not store a value it has no need to correct.
struct typed_case {
  const char* property;
  const char* text;
  bool changed;
  int volume;
  float min_dist, max_dist;
};

class emitter_typing : public ::testing::TestWithParam<typed_case> {};

TEST_P(emitter_typing, the_base_corrects_typed_values) {
  host::test_host h;
  base_emitter_e e;
  e.volume = 70;
  e.min_dist = 0.5f;  // max_dist stays at 1.0 or below in the min_dist cases
  // The small max_dist lets the typed 5 exceed it, which leaves min_dist at 1.0 and max_dist at
  // 2.0.
  e.max_dist = std::strcmp(GetParam().property, "min_dist") == 0 ? 1.0f : 1024.0f;
  const typed_case& c = GetParam();
  EXPECT_EQ(e.edit_val_changed(evalue_find(e.get_evalue_root(), c.property), c.text), c.changed);
  EXPECT_EQ(e.volume, c.volume);
  EXPECT_FLOAT_EQ(e.min_dist, c.min_dist);
  EXPECT_FLOAT_EQ(e.max_dist, c.max_dist);
}

INSTANTIATE_TEST_SUITE_P(values, emitter_typing,
                         ::testing::Values(typed_case{"volume", "150", true, 100, 0.5f, 1024.0f},
                                           typed_case{"volume", "-5", true, 0, 0.5f, 1024.0f},
                                           typed_case{"volume", "60", false, 70, 0.5f, 1024.0f},
                                           typed_case{"min_dist", "0", true, 70, 1.0f, 1.0f},
                                           typed_case{"min_dist", "5", true, 70, 1.0f, 2.0f},
                                           typed_case{"max_dist", "0", true, 70, 0.5f, 2.0f},
                                           typed_case{"max_dist", "300", false, 70, 0.5f, 1024.0f},
                                           typed_case{"rate", "3", false, 70, 0.5f, 1024.0f}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The derived emitter replaces the corrections of the base: 50 typed for min_dist gives 50 x 10 =
// 500 for max_dist.
TEST(plain_sound, typing_min_dist_sets_max_dist_ten_times_it_and_nothing_else_is_corrected) {
  host::test_host h;
  plain_sound_e e;
  const evalue_def_t* root = e.get_evalue_root();
  EXPECT_TRUE(e.edit_val_changed(evalue_find(root, "min_dist"), "50"));
  EXPECT_FLOAT_EQ(e.max_dist, 500.0f);
  // The field is set by hand before the call, and it must keep 150 here; the volume is brought
  // into range later, by init.
  e.volume = 150;  // stored as typed
  EXPECT_FALSE(e.edit_val_changed(evalue_find(root, "volume"), "150"));
  EXPECT_EQ(e.volume, 150);
  EXPECT_STREQ(e.get_default_name(), "sound");
  EXPECT_EQ(e.flags & 0x800u, 0x800u);
}

}  // namespace
