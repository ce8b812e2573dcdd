// Sound emitters.
#include "world/sounds.h"

#include <strings.h>

#include <cstdio>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/snd.h"
#include "frame/registry.h"
#include "world/world.h"

namespace {

// Runs sound emitters that own a list of playable instances of one sound file. Setup at level 0
// corrects the settings, derives the creation flags and makes the first instance. From then on the
// active pin drives playback: the handler reacts when the pin is marked changed, starts or stops
// instances and moves the positional ones along with the entity. The edit functions serve an
// editor, limiting typed values and reporting bad settings. Instances stay in the list for reuse
// until level 0 is destroyed or the emitter is deleted.
constexpr int32_t volume_max = 100;
constexpr uint32_t sound_entity_flag = 0x800;
constexpr const char* volume_text = "Sound volume is out of range (%d)";
constexpr const char* distance_text = "Min distance is greater than or equal to max distance.";

// Each definition points to the one before it, so the table forms a chain from max_dist back to
// the base class's properties. A new property has to be linked in between two neighbours.
const evalue_def_t file_def = evd<&sound_base_e::file>("file", &object_e::evalue_table);
const evalue_def_t volume_def = evd<&sound_base_e::volume>("volume", &file_def);
const evalue_def_t ambient_def = evd<&sound_base_e::ambient>("ambient", &volume_def);
const evalue_def_t looped_def = evd<&sound_base_e::looped>("looped", &ambient_def);
const evalue_def_t streamed_def = evd<&sound_base_e::streamed>("streamed", &looped_def);
const evalue_def_t rate_def = evd<&sound_base_e::rate>("rate", &streamed_def);
const evalue_def_t start_running_def =
    evd<&sound_base_e::start_running>("start_running", &rate_def);
const evalue_def_t multi_play_def =
    evd<&sound_base_e::multi_play>("multi_play", &start_running_def);
const evalue_def_t min_dist_def = evd<&sound_base_e::min_dist>("min_dist", &multi_play_def);

const pin_def_t active_pin = pin_def<&sound_base_e::active>("active", pin_kind_bool, 0, nullptr);

// Ignores case. The null checks come first because strcasecmp must not be given a null pointer.
bool named(const evalue_def_t* property, const char* name) {
  return property && property->name && strcasecmp(property->name, name) == 0;
}

}  // namespace

const evalue_def_t sound_base_e::evalue_table =
    evd<&sound_base_e::max_dist>("max_dist", &min_dist_def);

constinit const module_class_t plain_sound_class =
    module_class<plain_sound_e, module_hooks_lock, module_hooks_unlock>("sounds.plain_sound", 1,
                                                                        true);

sound_base_e::sound_base_e() {
  instances_.set_pool(eng::snd_get_msnd_mgr());
  pin_gen_init(&active, &active_pin);
  flags |= sound_entity_flag;
}

sound_base_e::~sound_base_e() {
  // An emitter destroyed without its level 0 still gives its sounds back.
  while (instances_.head) {
    eng::snd_delete(static_cast<snd_t*>(instances_.head->data));
    instances_.remove_node(instances_.head);
  }
  pin_gen_destroy(&active);
}

const evalue_def_t* sound_base_e::get_evalue_root() { return &evalue_table; }
const pin_def_t* sound_base_e::get_pin_root() { return &active_pin; }
const char* sound_base_e::get_default_name() { return "sound"; }

const level_list_t* sound_base_e::get_init_list() {
  // Built on the first call and shared by all emitters: level 0 is put in front of the base
  // class's list.
  static const level_list_t zero{0, object_e::get_init_list()};
  return &zero;
}

const level_list_t* sound_base_e::get_destroy_list() {
  static const level_list_t zero{0, object_e::get_destroy_list()};
  return &zero;
}

// Walks the list from its head. An index past the end gives null, as does an empty list.
snd_t* sound_base_e::instance(int index) const {
  const vptrlist_t::node_t* node = instances_.head;
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node ? static_cast<snd_t*>(node->data) : nullptr;
}

// Needs sound_flags, so it may run only after init has worked them out. The list owns what is
// returned; a sound that cannot be inserted is deleted at once, since nothing else would release
// it.
snd_t* sound_base_e::new_instance() {
  snd_t* sound = eng::snd_new(file, sound_flags, snd_tag_game);
  if (!sound) {
    eng::log_t{name}.error("sound file \"%s\" cannot be played", file);
    return nullptr;
  }
  if (!instances_.insert(sound)) {
    eng::snd_delete(sound);
    return nullptr;
  }
  return sound;
}

int sound_base_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0 || level != 0) return result;
  if (volume < 0 || volume > volume_max) {
    const int32_t clamped = volume < 0 ? 0 : volume_max;
    eng::log_t{name}.warning("sound volume %d is out of range; %d is used", volume, clamped);
    volume = clamped;
  }
  // A minimum of 500 with a maximum of 300 makes the maximum 501.
  if (max_dist < min_dist) max_dist = min_dist + 1.0f;
  sound_flags = (ambient ? 0 : snd_flag_positional) | (looped ? snd_flag_looped : 0) |
                (streamed ? snd_flag_streamed : 0);
  // A failure here does not fail init: the emitter remains without an instance, and play then does
  // nothing unless it can make one itself.
  if (!instances_.head) new_instance();
  // Only the pin is set here; playing is left to the handler.
  if (start_running) mp_gen_set_bool(&active, true);
  pin_gen_ent_unlock(&active);
  return 0;
}

void sound_base_e::destroy(int level) {
  if (level == 0) {
    // The sound is deleted before its node is removed, because the node holds the pointer to it.
    // The emptied list leaves the destructor nothing to delete twice.
    while (instances_.head) {
      eng::snd_delete(static_cast<snd_t*>(instances_.head->data));
      instances_.remove_node(instances_.head);
    }
  }
  entity_t::destroy(level);
}

void sound_base_e::handler() {
  entity_t::handler();
  if (active.changed) {
    active.changed = 0;
    if (active.value) {
      play();
      // The value is cleared without marking the pin changed, so the next handler call does not
      // take it for a switch-off. Sounds already started play on.
      if (multi_play) active.value = 0;  // each switch-on is a pulse
    } else if (!multi_play) {
      stop();
    }
  }
  if (ambient) return;
  // This comes after play, so an instance made in this call gets its position in the same call.
  for (vptrlist_t::node_t* node = instances_.head; node; node = node->next)
    eng::snd_position(static_cast<snd_t*>(node->data), &placement.current_position);
}

void sound_base_e::play() {
  snd_t* sound = nullptr;
  // A single or looped emitter reuses its first instance. Otherwise an idle instance is looked for
  // and a new one made only if all are busy, so three pulses within the length of one sound leave
  // three instances in the list.
  if (!multi_play || looped) {
    sound = instance(0);
  } else {
    for (vptrlist_t::node_t* node = instances_.head; node && !sound; node = node->next)
      if (!eng::snd_playing(static_cast<snd_t*>(node->data)))
        sound = static_cast<snd_t*>(node->data);
    if (!sound) sound = new_instance();
  }
  if (!sound) return;
  // Settings are applied at each start, so a changed volume, rate or distance takes effect at the
  // next play. Volume 75 is passed as 0.75.
  eng::snd_distances(sound, min_dist, max_dist);
  eng::snd_volume(sound, static_cast<float>(volume) * 0.01f);
  eng::snd_rate(sound, rate);
  eng::snd_play(sound);
}

void sound_base_e::stop() {
  for (vptrlist_t::node_t* node = instances_.head; node; node = node->next) {
    auto* sound = static_cast<snd_t*>(node->data);
    if (eng::snd_playing(sound)) eng::snd_stop(sound);
  }
}

// An ambient sound is created without the positional flag, so the two distances do not apply to
// it.
bool sound_base_e::edit_evalue_valid(const evalue_def_t* property) {
  return !(ambient && (named(property, "min_dist") || named(property, "max_dist")));
}

// Answers true when something is wrong. The text is optional and is cut to size; with both faults
// the two messages are joined by a semicolon.
bool sound_base_e::edit_check_me(char* text, int size) {
  const bool bad_volume = volume < 0 || volume > volume_max;
  const bool bad_distance = !(min_dist < max_dist);
  if (!bad_volume && !bad_distance) {
    if (text && size > 0) text[0] = '\0';
    return false;
  }
  if (text && size > 0) {
    char volume_part[64];
    std::snprintf(volume_part, sizeof volume_part, volume_text, volume);
    if (bad_volume && bad_distance)
      std::snprintf(text, static_cast<size_t>(size), "%s; %s", volume_part, distance_text);
    else
      std::snprintf(text, static_cast<size_t>(size), "%s",
                    bad_volume ? volume_part : distance_text);
  }
  return true;
}

// True means a corrected value was stored here; false means the fields were left as they were. The
// text is read as a whole number.
bool sound_base_e::edit_val_changed(const evalue_def_t* property, const char* text) {
  const int typed = v_atoi(text ? text : "");
  if (named(property, "volume")) {
    if (typed > volume_max) {
      volume = volume_max;
      return true;
    }
    if (typed < 0) {
      volume = 0;
      return true;
    }
    return false;
  }
  if (named(property, "min_dist")) {
    if (typed <= 0) {
      min_dist = 1.0f;
      return true;
    }
    if (static_cast<float>(typed) >= max_dist) {
      // Raising the maximum to 2 first keeps the minimum at 1 or more. With a maximum of 1000,
      // typing 1200 gives a minimum of 999.
      if (max_dist <= 1.0f) max_dist = 2.0f;
      min_dist = max_dist - 1.0f;
      return true;
    }
    return false;
  }
  if (named(property, "max_dist")) {
    bool changed = false;
    if (static_cast<float>(typed) <= min_dist) {
      max_dist = min_dist + 1.0f;
      changed = true;
    }
    if (typed < 2) {
      max_dist = 2.0f;
      changed = true;
    }
    return changed;
  }
  return false;
}

plain_sound_e::~plain_sound_e() = default;

// Ties the maximum to ten times the typed minimum: 50 makes it 500. The base version is not
// called.
bool plain_sound_e::edit_val_changed(const evalue_def_t* property, const char* text) {
  if (!named(property, "min_dist")) return false;
  max_dist = v_atof(text ? text : "") * 10.0f;
  return true;
}
