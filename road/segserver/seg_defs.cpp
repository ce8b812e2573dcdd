// The segment server's definition file loaders. Each runs twice: the count pass reads the count
// keys, the fill pass writes the records into the tables of the block.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/snd.h"
#include "engine/ui_win.h"
#include "engine/vfs.h"
#include "frame/frame.h"
#include "road/segserver/seg_files.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"segment server"};

// A count key above this is read as 0, not clamped: 65535 is accepted, 65536 gives an empty table.
constexpr int max_count = 65535;
// Width and height take one byte each, so one brush has at most 255 x 255 = 65025 cells, and 256
// such brushes (16646400 cells) stay under this ceiling of 16777216.
constexpr int32_t max_brush_cells = 1 << 24;  // 256 brushes of the largest size

// Joins without a separator, so seg_defs_dir has to end in one. The loaders take c_str() of the
// temporary result, which is valid only until the seg_def_file_t declaration that uses it is
// complete.
std::string def_path(const char* file) { return std::string(seg_defs_dir) + file; }

// A count key; negative or absurd values are logged and read as 0.
int32_t count_of(const def_obj_t& obj, const char* key) {
  const int value = obj.get_int(key);
  if (value < 0 || value > max_count) {
    logger.error("Definition count %s = %d out of range, taken as 0", key, value);
    // With 0 the fill pass skips the loop over that table, so a bad count costs the records of one
    // table and the other counts of the file still hold.
    return 0;
  }
  return value;
}

// The key is put together in a local buffer that serves this one lookup; the numbered keys of the
// loaders below go through here or through list_of.
const char* value_of(const def_obj_t& obj, const char* base, int index) {
  char key[64];
  return obj.get_value(seg_key(key, base, index));
}

// The list value of a numbered key split at ';'.
int list_of(arg_t& items, const def_obj_t& obj, const char* base, int index) {
  // Callers use the result as the number of items in the entry, and several choose a variant by
  // it. The items object is refilled by the call, so text taken from an earlier entry must be
  // copied before the next one is read.
  return items.separate(value_of(obj, base, index), ';', -1, true, false);
}

// Part shaders of a model from list items first .. count - 1.
void set_part_shaders(qsm_t* model, const arg_t& items, int first) {
  if (!model) return;
  // Item `first` goes to part 0, so the leading items that are not shaders are left out of the
  // numbering: with first = 2, items 2 and 3 set parts 0 and 1.
  for (int i = first; i < items.count(); ++i) eng::qsm_set_shader(model, i - first, items.get(i));
}

// The record is cleared before the model is looked at, so a null model or one without a "zcoll"
// part ends with an empty collision copy instead of old data.
void copy_zcoll(qsm_t* model, seg_coll_copy_t& out) {
  out = {};
  if (!model) return;
  const int part = eng::qsm_part_find(eng::qsm_get_info(model), "zcoll");
  if (part >= 0) seg_server_t::copy_collision_part(model, part, out);
}

// The names of a folder's entries that are regular files, in listing order.
std::vector<std::string> folder_files(const char* folder) {
  std::vector<std::string> names;
  const int handle = eng::vfs_open(folder, vfs_o_rdonly, 0);
  if (handle < 0) {
    logger.error("Cannot list folder %s", folder);
    return names;
  }
  char block[4096];
  // Each read fills the block with names that end in a zero byte. A read of 0 ends the listing,
  // and so does a negative result, which keeps the names found so far.
  for (;;) {
    const int got = eng::vfs_read(handle, block, static_cast<int>(sizeof block));
    if (got <= 0) break;
    for (int at = 0; at < got && block[at];) {
      // The length is bounded by the bytes really read, so a name without its zero byte cannot run
      // past them. For "a.def" at 0 the length is 5 and the next name starts at 6; an empty name
      // ends the block.
      const size_t len = strnlen(block + at, static_cast<size_t>(got - at));
      std::string name(block + at, len);
      at += static_cast<int>(len) + 1;
      vfs_stat_t st{};
      // The folder is given without a trailing slash, unlike seg_defs_dir. An entry whose stat
      // fails is left out just as a subfolder is.
      const std::string path = std::string(folder) + "/" + name;
      if (eng::vfs_stat(path.c_str(), &st) == 0 && (st.mode & vfs_mode_type_mask) == vfs_mode_file)
        names.push_back(name);
    }
  }
  eng::vfs_close(handle);
  return names;
}

// A brush file: width, height, then width x height bytes. Answers false (with a log line) for a
// file that cannot be read or is cut short.
bool read_brush(const char* path, std::vector<uint8_t>& cells, int& width, int& height) {
  // The outputs are cleared before anything can fail, so on a false answer the caller sees a 0 x 0
  // brush without cells and can go on with those numbers.
  width = height = 0;
  cells.clear();
  const int handle = eng::vfs_open(path, vfs_o_rdonly | vfs_o_binary, 0);
  if (handle < 0) {
    logger.error("Cannot open brush file %s", path);
    return false;
  }
  uint8_t head[2];
  bool sound = eng::vfs_read(handle, head, 2) == 2;
  if (sound) {
    cells.resize(static_cast<size_t>(head[0]) * head[1]);
    // A width or height of 0 makes a valid brush without cells, and nothing more is read for it.
    // Otherwise the whole body must arrive in one read: a header of 16 and 8 needs exactly 128
    // bytes.
    sound = cells.empty() || eng::vfs_read(handle, cells.data(), static_cast<int>(cells.size())) ==
                                 static_cast<int>(cells.size());
  }
  eng::vfs_close(handle);
  if (!sound) {
    logger.error("Brush file %s is cut short", path);
    cells.clear();
    return false;
  }
  width = head[0];
  height = head[1];
  return true;
}

}  // namespace

// Works on an already opened object and on road tables whose counts and storage are in place.
// Returns the sum of what the single model loaders report, city roads and ordinary roads together.
int seg_server_t::read_road_templates(const def_obj_t& obj) {
  int bytes = 0;
  for (int i = 0; i < city_road_count; ++i)
    bytes += load_city_road_model(city_roads[i], value_of(obj, "city_road", i));
  for (int i = 0; i < road_count; ++i) bytes += load_road_model(roads[i], value_of(obj, "road", i));
  return bytes;
}

int seg_server_t::load_road_props(seg_pass_t pass) {
  seg_def_file_t file(def_path("road_props.def").c_str(), "roads");
  if (!file.obj()) return 0;
  // This loader hands its count back as the return value instead of storing it, so the caller has
  // to put it into road_prop_count before the fill pass, whose loop runs on that member.
  if (pass == seg_pass_t::count) return count_of(*file.obj(), "road_count");
  for (int i = 0; i < road_prop_count; ++i) {
    const def_obj_t* road = file.obj()->find("road", i);
    // Each road is an object of its own, not a numbered list value. A missing one leaves its
    // record untouched and the later ones keep their index.
    if (!road) continue;
    seg_copy_name(road_props[i].name, sizeof road_props[i].name, road->get_value("name"));
    road_props[i].traffic = road->get_real("traffic");
  }
  return 0;
}

// The count pass only stores the four counts. The fill pass indexes the model, shader, look and
// lamp tables with them, so the tables must be allocated for those counts in between. If the file
// cannot be opened, both passes return without touching the counts.
int seg_server_t::load_city_blocks(seg_pass_t pass) {
  seg_def_file_t file(def_path("cityblocks.def").c_str(), "cityblocks");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    city_model_count = count_of(obj, "model_count");
    city_shader_count = count_of(obj, "shader_count");
    city_look_count = count_of(obj, "look_count");
    city_lamp_count = count_of(obj, "lamp_count");
    return 0;
  }
  // Lamps are not part of the total, so the bar is full before they load: 10 models, 4 shaders and
  // 6 looks give 20 steps. A total of 0 is never passed on, since no step is made then.
  const float total = static_cast<float>(city_model_count + city_shader_count + city_look_count);
  int done = 0;
  arg_t items;
  for (int i = 0; i < city_model_count; ++i) {
    city_models[i].model = seg_model(value_of(obj, "model", i));
    // The builder in seg_city.cpp uses this depth as the length a building takes up along its
    // street edge; a depth of 0 ends the row there with an error.
    city_models[i].depth = model_depth(city_models[i].model);
    loading_screen_progress(static_cast<float>(++done), total);
  }
  for (int i = 0; i < city_shader_count; ++i) {
    const int n = list_of(items, obj, "shader", i);
    city_shaders[0][i] = seg_shader(items.get(0));
    // List 0 is drawn by day and list 1 by night. Only an entry of exactly two items has its own
    // night shader; with any other number the first item serves both.
    city_shaders[1][i] = seg_shader(items.get(n == 2 ? 1 : 0));
    loading_screen_progress(static_cast<float>(++done), total);
  }
  for (int i = 0; i < city_look_count; ++i) {
    seg_city_look_t& look = city_looks[i];
    // The entry holds name, model count, then a pair per model: the number of a model_look entry
    // and its weight. "x;2;5;0.7;8;0.3" takes model_look 5 with weight 0.7 and model_look 8 with
    // weight 0.3.
    list_of(items, obj, "look", i);
    seg_copy_name(look.name, sizeof look.name, items.get(0));
    int n = v_atoi(items.get(1));
    if (n < 0 || n > seg_city_look_models) {
      logger.error("City look %s has %d models; %d kept", look.name, n,
                   n < 0 ? 0 : seg_city_look_models);
      // The count is forced into 0..seg_city_look_models because the loop below, and later the
      // building generator, index the look's fixed arrays with it.
      n = n < 0 ? 0 : seg_city_look_models;
    }
    look.model_count = n;
    // All slots are reset, not only the used ones. The -1 in the shaders matters for drawing,
    // which stops at the first part whose shader is -1.
    for (int m = 0; m < seg_city_look_models; ++m) {
      look.models[m] = -1;
      look.weights[m] = 0.0f;
      for (int& shader : look.shaders[m]) shader = -1;
    }
    for (int m = 0; m < n; ++m) {
      arg_t row;
      const int cols = list_of(row, obj, "model_look", v_atoi(items.get(2 + 2 * m)));
      // The first column of a model_look entry is the building model and the others are the
      // shaders of its parts. An empty entry gives -1, which is accepted without a log line: the
      // slot has no width and is not drawn.
      look.models[m] = cols > 0 ? v_atoi(row.get(0)) : -1;
      if (look.models[m] >= city_model_count || look.models[m] < -1) {
        logger.error("City look %s names building model %d of %d", look.name, look.models[m],
                     city_model_count);
        // The slot stays in the look with its weight, so the positions of the other slots do not
        // shift; only its model is taken away.
        look.models[m] = -1;
      }
      if (cols - 1 > seg_city_model_parts)
        logger.error("City building model has more than %d parts !!!", seg_city_model_parts);
      // Column s + 1 belongs to part s. A row of three columns sets parts 0 and 1 and leaves the
      // others at -1, so drawing ends after two parts. Columns beyond the fixed part count are
      // dropped.
      for (int s = 0; s < seg_city_model_parts && s + 1 < cols; ++s)
        look.shaders[m][s] = v_atoi(row.get(s + 1));
      // The generator adds the weights up and takes the slot whose span holds its random number:
      // with 0.7 and 0.3, a draw of 0.8 lands in 0.7..1.0 and picks slot 1. A draw outside all
      // spans falls to slot 0.
      look.weights[m] = v_atof(items.get(3 + 2 * m));
    }
    loading_screen_progress(static_cast<float>(++done), total);
  }
  for (int i = 0; i < city_lamp_count; ++i) {
    seg_city_lamp_t& lamp = city_lamps[i];
    // The light loop below counts up from the stored light_count, so the record has to start at
    // zero on every fill.
    lamp = {};
    list_of(items, obj, "lamp", i);
    lamp.model = seg_model(items.get(0));
    set_part_shaders(lamp.model, items, 1);
    lamp.flare = seg_shader(value_of(obj, "flare", i));
    lamp.decal = seg_shader(value_of(obj, "decal", i));
    // The light count is tested first, which keeps the index inside the two entries. The search
    // stops at the first missing bone, so a model with light1 but no light0 gets no lights.
    while (lamp.light_count < 2 &&
           seg_bone_position(lamp.model, lamp.light_count ? "light1" : "light0",
                             lamp.lights[lamp.light_count]))
      ++lamp.light_count;
    copy_zcoll(lamp.model, lamp.coll);
  }
  return 0;
}

// A model entry holds name, model file, animation file and sound. As with the city blocks, the
// count pass stores the counts that size the tables and the fill pass loops over them.
int seg_server_t::load_free_items(seg_pass_t pass) {
  seg_def_file_t file(def_path("freeitems.def").c_str(), "freeitems");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    free_item_model_count = count_of(obj, "model_count");
    free_item_shader_count = count_of(obj, "shader_count");
    free_item_look_count = count_of(obj, "look_count");
    return 0;
  }
  arg_t items;
  for (int i = 0; i < free_item_model_count; ++i) {
    seg_free_item_model_t& item = free_item_models[i];
    item = {};
    const int n = list_of(items, obj, "model", i);
    seg_copy_name(item.name, sizeof item.name, items.get(0));
    // A third item that starts with '-' means no animation; it keeps the place, so a still model
    // can have a sound as its fourth item. The item count is checked before the text is looked at.
    const bool animated = n >= 3 && items.get(2)[0] != '-';
    item.model = seg_model(items.get(1), animated);
    if (item.model && animated) {
      // The animation runs from its first frame for ever; a model whose animation cannot be read
      // stays still.
      int desc = -1;
      // desc stays -1 when the animation file is refused, so one test below covers both a failed
      // file and a failed descriptor. The animated mark is set only after the loop has been
      // started.
      if (eng::qsm_anim_add_file(eng::qsm_get_info(item.model), items.get(2), nullptr) >= 0)
        desc = eng::qsm_adesc_create(item.model, 0, 0, 0, -1);
      if (desc >= 0) {
        eng::qsm_adesc_set_wspeeds(item.model, desc, 2.0f, -2.0f);
        eng::qsm_adesc_loop_forever(item.model, desc);
        item.animated = 1;
      } else {
        logger.error("Free item %s: animation %s not started", item.name, items.get(2));
      }
    }
    // Only an entry of exactly four items has a sound; three or five items leave it null.
    item.sound =
        n == 4 ? eng::snd_new(items.get(3), snd_flag_positional | snd_flag_looped, snd_tag_game)
               : nullptr;
    vec_t a{}, b{};
    // The corners go through local variables so that the pair is stored whole or not at all: with
    // one bone missing, both corners stay zero from the reset above.
    if (seg_bone_position(item.model, "noweather00", a) &&
        seg_bone_position(item.model, "noweather10", b)) {
      item.noweather[0] = a;
      item.noweather[1] = b;
    }
    copy_zcoll(item.model, item.coll);
  }
  for (int i = 0; i < free_item_shader_count; ++i) {
    const int n = list_of(items, obj, "shader", i);
    free_item_shaders[0][i] = seg_shader(items.get(0));
    // The same rule as for the city shaders: a second variant needs exactly two items, otherwise
    // both lists get the first.
    free_item_shaders[1][i] = seg_shader(items.get(n == 2 ? 1 : 0));
  }
  for (int i = 0; i < free_item_look_count; ++i) {
    seg_free_item_look_t& look = free_item_looks[i];
    const int n = list_of(items, obj, "look", i);
    seg_copy_name(look.name, sizeof look.name, items.get(0));
    // The first item is the name, so the shaders are one fewer. An empty entry is held at 0, as it
    // would otherwise give -1.
    look.shader_count = n > 0 ? n - 1 : 0;
    if (look.shader_count > 4) {
      logger.error("Free item look %s names %d shaders; 4 kept", look.name, look.shader_count);
      look.shader_count = 4;
    }
    for (int s = 0; s < 4; ++s) {
      // Unused places get -1, the same value that replaces an index outside the shader table
      // below, so a reader has one mark for "no shader". The shaders after a bad one keep their
      // places.
      look.shaders[s] = s < look.shader_count ? v_atoi(items.get(s + 1)) : -1;
      if (s < look.shader_count &&
          (look.shaders[s] < 0 || look.shaders[s] >= free_item_shader_count)) {
        logger.error("Free item look %s names shader %d of %d", look.name, look.shaders[s],
                     free_item_shader_count);
        look.shaders[s] = -1;
      }
    }
  }
  return 0;
}

namespace {

// A shader list entry whose first item is the shader; the flag tells whether it named only one.
void flagged_shader(const def_obj_t& obj, const char* base, int i, c_item_t** list,
                    uint8_t* flags) {
  arg_t items;
  const int n = list_of(items, obj, base, i);
  list[i] = seg_shader(items.get(0));
  // An entry without items gets flag 0 as well, just like one with two or more.
  flags[i] = n == 1 ? 1 : 0;
}

}  // namespace

// The count pass returns 0 and stores the counts in members; the fill pass returns the sum
// reported by load_aux_model. The shaders and their flags share an index.
int seg_server_t::load_aux_models(seg_pass_t pass) {
  seg_def_file_t file(def_path("aux_models.def").c_str(), "aux_models");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    aux_model_count = count_of(obj, "model_count");
    aux_shader_count = count_of(obj, "shader_count");
    return 0;
  }
  int bytes = 0;
  for (int i = 0; i < aux_model_count; ++i)
    bytes += load_aux_model(aux_models[i], value_of(obj, "model", i));
  for (int i = 0; i < aux_shader_count; ++i)
    flagged_shader(obj, "shader", i, aux_shaders, aux_flags);
  return bytes;
}

// One railing is described by three separate keys with the same number: its model, its beginning
// and its end. All three go to the loader in one call and its result is added to the returned sum.
int seg_server_t::load_railings(seg_pass_t pass) {
  seg_def_file_t file(def_path("railings.def").c_str(), "railings");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    railing_count = count_of(obj, "railing_count");
    railing_shader_count = count_of(obj, "railing_shader_count");
    return 0;
  }
  int bytes = 0;
  for (int i = 0; i < railing_count; ++i)
    bytes +=
        load_railing_models(railings[i], value_of(obj, "railing_model", i),
                            value_of(obj, "railing_begin", i), value_of(obj, "railing_end", i));
  for (int i = 0; i < railing_shader_count; ++i)
    flagged_shader(obj, "railing_shader", i, railing_shaders, railing_flags);
  return bytes;
}

// Turns a part name into an index from 0 to 23, four slots to each of six groups: "road2" gives 8
// + 2 = 10 and "misc3" gives 20 + 3 = 23. Null, empty and unknown names give -1.
int seg_server_t::part_shader_slot(const char* text) {
  if (!text) return -1;
  struct group_t {
    const char* word;
    size_t length;
    int base;
  };
  static const group_t groups[] = {{"terrain", 7, 0}, {"cross", 5, 4},    {"road", 4, 8},
                                   {"fork", 4, 12},   {"railing", 7, 16}, {"misc", 4, 20}};
  const size_t len = std::strlen(text);
  if (len == 0) return -1;
  // Only the last character is taken as the digit and only the start is compared with the group
  // words, so text between them is ignored: "road_x1" gives 9. "road7" is refused.
  const char digit = text[len - 1];
  if (digit < '0' || digit > '3') return -1;
  // No group word is the beginning of another, so the order of the table does not affect the
  // match. A new word has to keep that, and its base must leave four slots free.
  for (const group_t& g : groups)
    if (std::strncmp(text, g.word, g.length) == 0) return g.base + (digit - '0');
  return -1;
}

// The text is a name followed by part:shader pairs, split at '|'. "x|road2:5|terrain0:1" sets slot
// 10 to 5 and slot 0 to 1, and the rest stay -1. An unknown part is skipped silently, and of two
// pairs for one slot the later wins.
void seg_server_t::parse_prefab_look(seg_prefab_look_t& record, const char* text) {
  for (int32_t& slot : record.slots) slot = -1;
  arg_t items;
  const int n = items.separate(text, '|', -1, true, false);
  seg_copy_name(record.name, sizeof record.name, items.get(0));
  for (int i = 1; i < n; ++i) {
    arg_t pair;
    pair.separate(items.get(i), ':', 2, true, true);
    const int slot = part_shader_slot(pair.get(0));
    if (slot >= 0) record.slots[slot] = v_atoi(pair.get(1));
  }
}

// Forks, prefabs and crosses live in three tables but go through the same load_prefab; the
// returned sum covers these three only. Traffic lights are loaded last and do not count in the
// progress total.
int seg_server_t::load_prefabs(seg_pass_t pass) {
  seg_def_file_t file(def_path("prefabs.def").c_str(), "prefabs");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    fork_count = count_of(obj, "fork_count");
    cross_count = count_of(obj, "cross_count");
    prefab_count = count_of(obj, "prefab_count");
    prefab_shader_count = count_of(obj, "prefab_shader_count");
    prefab_look_count = count_of(obj, "prefab_look_count");
    traffic_light_count = count_of(obj, "tr_lights_count");
    return 0;
  }
  const float total = static_cast<float>(fork_count + prefab_look_count + prefab_count +
                                         prefab_shader_count + cross_count);
  int done = 0;
  // Called from the increment part of the loops, so it runs after each record is done and the bar
  // shows finished records. The five loops that use it are the five counts in the total; a loop
  // added here needs its count there too.
  auto step = [&] { loading_screen_progress(static_cast<float>(++done), total); };
  int bytes = 0;
  for (int i = 0; i < fork_count; ++i, step())
    bytes += load_prefab(forks[i], value_of(obj, "fork", i));
  for (int i = 0; i < prefab_look_count; ++i, step())
    parse_prefab_look(prefab_looks[i], value_of(obj, "prefab_look", i));
  for (int i = 0; i < prefab_count; ++i, step())
    bytes += load_prefab(prefabs[i], value_of(obj, "prefab", i));
  for (int i = 0; i < prefab_shader_count; ++i, step())
    flagged_shader(obj, "prefab_shader", i, prefab_shaders, prefab_flags);
  for (int i = 0; i < cross_count; ++i, step())
    bytes += load_prefab(crosses[i], value_of(obj, "cross", i));

  arg_t items;
  for (int i = 0; i < traffic_light_count; ++i) {
    seg_traffic_light_t& light = traffic_lights[i];
    light = {};
    list_of(items, obj, "tr_lights", i);
    seg_copy_name(light.name, sizeof light.name, items.get(0));
    light.model = seg_model(items.get(1));
    set_part_shaders(light.model, items, 2);
    copy_zcoll(light.model, light.coll);
    for (int j = 0; j < 3; ++j) {
      char bone[32];
      v_snprintf0(bone, sizeof bone, "red%d", j);
      // A missing red bone ends the search, so the triples are numbered from 0 without gaps; a
      // model with red1 but no red0 has none. A red without its yellow or green partner is only
      // logged and still counts.
      if (!seg_bone_position(light.model, bone, light.lamps[j][0])) break;
      v_snprintf0(bone, sizeof bone, "yellow%d", j);
      const bool yellow = seg_bone_position(light.model, bone, light.lamps[j][1]);
      v_snprintf0(bone, sizeof bone, "green%d", j);
      const bool green = seg_bone_position(light.model, bone, light.lamps[j][2]);
      if (!yellow || !green)
        logger.error("Traffic light %s: red%d lacks its yellow or green partner", light.name, j);
      ++light.triple_count;
    }
  }
  const char* states[3] = {"tr_lights_red", "tr_lights_yellow", "tr_lights_green"};
  for (int s = 0; s < 3; ++s) {
    // These three shaders sit in members, not in the counted tables, and may hold something from
    // an earlier load; the old one is given up before the new one takes its place.
    seg_release(light_states[s]);
    light_states[s] = seg_shader(obj.get_value(states[s]));
  }
  return bytes;
}

int seg_server_t::load_signs(seg_pass_t pass) {
  seg_def_file_t file(def_path("signs.def").c_str(), "signs");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_pass_t::count) {
    sign_model_count = count_of(obj, "sign_model_count");
    sign_count = count_of(obj, "sign_count");
    sign_text_count = count_of(obj, "sign_texts_count");
    return 0;
  }
  arg_t items;
  char name[32];
  for (int i = 0; i < sign_model_count; ++i) {
    seg_sign_model_t& model = sign_models[i];
    model = {};
    list_of(items, obj, "sign_model", i);
    model.board_count = v_atoi(items.get(0));
    // Any non-zero number becomes 1.
    model.loose_box = v_atoi(items.get(1)) != 0 ? 1 : 0;
    model.model = seg_model(items.get(2));
    // -1 stands for "no such part" and is set before the search, so a sign without boards or
    // without a model does not point at part 0.
    for (int b = 0; b < 3; ++b) model.arrow_part[b] = model.road_part[b] = -1;
    if (model.board_count != 0 && model.model) {
      const qsm_info_t* info = eng::qsm_get_info(model.model);
      for (int b = 0; b < 3; ++b) {
        v_snprintf0(name, sizeof name, "arrow%d", b);
        model.arrow_part[b] = eng::qsm_part_find(info, name);
        v_snprintf0(name, sizeof name, "road%d", b);
        model.road_part[b] = eng::qsm_part_find(info, name);
        v_snprintf0(name, sizeof name, "board%d", b);
        seg_bone_position(model.model, name, model.board_pos[b]);
      }
    }
    // Box 0 lies between the bones bb0 and bb1, box 1 between bb2 and bb3. The bones are opposite
    // corners in either order, as the size takes absolute differences: x of -10 and 30 gives size
    // 40 and centre 10.
    for (int box = 0; box < 2; ++box) {
      vec_t a{}, c{};
      v_snprintf0(name, sizeof name, "bb%d", 2 * box);
      seg_bone_position(model.model, name, a);
      v_snprintf0(name, sizeof name, "bb%d", 2 * box + 1);
      seg_bone_position(model.model, name, c);
      model.box_size[box] = {std::fabs(a.x - c.x), std::fabs(a.y - c.y), std::fabs(a.z - c.z)};
      model.box_centre[box] = {(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f, (a.z + c.z) * 0.5f};
    }
  }
  for (int i = 0; i < sign_count; ++i) {
    seg_sign_def_t& sign = signs[i];
    const int n = list_of(items, obj, "sign", i);
    seg_copy_name(sign.name, sizeof sign.name, items.get(0));
    sign.model = v_atoi(items.get(1));
    for (int j = 0; j < 4; ++j) {
      sign.shaders[j] = nullptr;
      // Items 2 to 5 name the shaders. An entry of four items fills shaders 0 and 1, and the other
      // two stay null.
      if (j + 2 >= n) continue;
      char key[64];
      // The item is appended to the key as text, not as a number, so it has to be spelled exactly
      // as in the key: "07" does not find "sign_shader7".
      v_snprintf0(key, sizeof key, "sign_shader%s", items.get(j + 2));
      sign.shaders[j] = seg_shader(obj.get_value(key));
    }
  }
  for (int i = 0; i < sign_text_count; ++i)
    seg_copy_name(sign_texts[i].text, sizeof sign_texts[i].text, value_of(obj, "sign_text", i));
  return 0;
}

int seg_server_t::load_skies(seg_pass_t pass) {
  seg_def_file_t file(def_path("skies.def").c_str(), "skies");
  if (!file.obj()) return 0;
  if (pass == seg_pass_t::count) {
    sky_shader_count = count_of(*file.obj(), "sky_shader_count");
    return 0;
  }
  for (int i = 0; i < sky_shader_count; ++i)
    sky_shaders[i] = seg_shader(value_of(*file.obj(), "sky_shader", i));
  return 0;
}

// Runs three times, not twice: the count pass adds up the cells, the headers pass stores names and
// sizes, and the last pass copies the cells into the storage each brush has been given by then.
// Every pass reads the brush files again.
int seg_server_t::load_brushes(seg_brush_pass_t pass) {
  seg_def_file_t file(def_path("brushes.def").c_str(), "brushes");
  if (!file.obj()) return 0;
  const def_obj_t& obj = *file.obj();
  if (pass == seg_brush_pass_t::count) {
    brush_count = count_of(obj, "brush_count");
    // The sum is built up file by file below, so it has to start from 0 each time the count pass
    // runs.
    brush_cell_count = 0;
  }
  arg_t items;
  std::vector<uint8_t> cells;
  for (int i = 0; i < brush_count; ++i) {
    list_of(items, obj, "brush", i);
    int width = 0, height = 0;
    // A file that cannot be read comes back as 0 x 0 and adds nothing to the sum, while the brush
    // keeps its index.
    const bool read = read_brush(items.get(1), cells, width, height);
    if (pass == seg_brush_pass_t::count) {
      // The cells of all brushes share one int32 count (and one table of the block).
      if (int64_t{brush_cell_count} + width * height > max_brush_cells) {
        logger.error("Brush %s: more than %d brush cells in all; left empty", items.get(0),
                     max_brush_cells);
        continue;
      }
      brush_cell_count += width * height;
    } else if (pass == seg_brush_pass_t::headers) {
      seg_brush_t& brush = brushes[i];
      seg_copy_name(brush.name, sizeof brush.name, items.get(0));
      brush.width = width;
      brush.height = height;
    } else if (brushes[i].cells) {
      // The brush keeps the size read with its header; a file changed since then is refused.
      seg_brush_t& brush = brushes[i];
      const bool same = read && width == brush.width && height == brush.height;
      if (!same && read) logger.error("Brush file %s changed while loading", items.get(1));
      // The loop runs over the size from the header pass, because the storage was laid out for it.
      // If the file now differs or fails to read, the cells are filled with 0, so neither buffer
      // is overrun.
      for (int c = 0; c < brush.width * brush.height; ++c)
        brush.cells[c] = same ? cells[static_cast<size_t>(c)] : 0;
    }
  }
  return 0;
}

// The number of traders comes from the folder, not from a count key: each regular file whose name
// does not start with '!' counts as one. Both passes list the folder afresh and must skip the same
// names.
int seg_server_t::load_traders(seg_pass_t pass) {
  const std::vector<std::string> files = folder_files("/defs/traders");
  if (pass == seg_pass_t::count) {
    trader_count = 0;
    for (const std::string& name : files)
      if (name[0] != '!') ++trader_count;
    return 0;
  }
  for (const std::string& name : files) {
    // With a count of 0 there is no traders[0], which the code below touches, so files that
    // appeared after the count pass are passed over.
    if (name[0] == '!' || trader_count == 0) continue;
    const std::string path = "/defs/traders/" + name;
    seg_def_file_t file(path.c_str(), "trader");
    int id = 0;
    c_item_t* label = nullptr;
    if (file.obj()) {
      id = file.obj()->get_int("id");
      // The record's place comes from the id in the file, not from the listing order, so ids have
      // to lie in 0..trader_count - 1. With three files, an id of 3 is refused.
      if (id < 0 || id >= trader_count) {
        logger.error("Trader %s has id %d outside 0..%d; not loaded", name.c_str(), id,
                     trader_count - 1);
        continue;
      }
      label = seg_shader(file.obj()->get_value("label_shd"));
    } else if (traders[0].file[0]) {
      // A broken trader file does not take the place of a trader already loaded.
      continue;
    }
    // Two files may lead to the same record: a repeated id, or a broken file that took the empty
    // record 0 before the real trader 0 came. The later one wins, and the label of the earlier one
    // is released first.
    seg_release(traders[id].label_shader);
    seg_copy_name(traders[id].file, sizeof traders[id].file, name.c_str());
    traders[id].label_shader = label;
  }
  return 0;
}

// Cities are numbered by listing order, and the count is simply the number of regular files in the
// folder.
int seg_server_t::load_cities(seg_pass_t pass) {
  const std::vector<std::string> files = folder_files("/defs/cities");
  if (pass == seg_pass_t::count) {
    city_count = static_cast<int32_t>(files.size());
    return 0;
  }
  // The folder is listed again here, so both limits are needed: a file added since the count pass
  // must not write past the table, and one removed must not be read from the list.
  for (int i = 0; i < city_count && i < static_cast<int>(files.size()); ++i) {
    const std::string path = "/defs/cities/" + files[static_cast<size_t>(i)];
    seg_def_file_t file(path.c_str(), "city");
    seg_city_rect_t& rect = cities[i];
    rect = {};
    // The city keeps its index with an all-zero record, so the cities after it do not move up.
    if (!file.obj()) continue;
    const def_obj_t& obj = *file.obj();
    vec_t real{};
    obj.get_point("start_pos", rect.start_pos);
    rect.start_rot = obj.get_real("start_rot");
    obj.get_point("real_pos", real);
    // The halves are whole numbers, so an odd size loses one unit: a width of 2001 around x = 5000
    // gives 1000 to each side, from 4000 to 6000.
    const int half_w = obj.get_int("real_width") / 2;
    const int half_h = obj.get_int("real_height") / 2;
    rect.min_x = real.x - static_cast<float>(half_w);
    rect.max_x = real.x + static_cast<float>(half_w);
    rect.min_z = real.z - static_cast<float>(half_h);
    rect.max_z = real.z + static_cast<float>(half_h);
    rect.height = real.y;
  }
  return 0;
}

// Has no count pass, because everything here goes into tables of fixed size. The inner scope ends
// the definition file's lifetime before the board windows are made, and they are made even when
// that file is missing.
int seg_server_t::load_misc() {
  {
    seg_def_file_t file(def_path("misc.def").c_str(), "misc");
    if (const def_obj_t* obj = file.obj()) {
      for (int i = 0; i < 3; ++i) misc_arrows[i] = seg_shader(value_of(*obj, "arrow", i));
      for (int i = 0; i < 2; ++i) road_backgrounds[i] = seg_shader(value_of(*obj, "road_bcg", i));
      arg_t items;
      for (int i = 0; i < 3; ++i) {
        // The keys are numbered from 1 while the table starts at 0, so entry 1 fills hq_models[0].
        // An empty entry leaves its place as it was.
        if (list_of(items, *obj, "hq", i + 1) == 0) continue;
        hq_models[i] = seg_model(items.get(0));
        set_part_shaders(hq_models[i], items, 1);
      }
    }
  }
  // Tops a stack up to the wanted number instead of filling it anew: with 2 of 5 present, three
  // windows are made, and a repeated call on a full stack makes none. On a failure the count still
  // matches the windows stored.
  auto fill = [](c_item_t** stack, int32_t& count, int wanted, const char* script) {
    while (count < wanted) {
      c_item_t* window = ui_winsert("3d", "", 128, script, true);
      if (!window) {
        logger.error("Board window %s cannot be made; %d of %d made", script, count, wanted);
        return;
      }
      // The stack takes a reference of its own for each window it stores, so whoever empties the
      // stack has to drop one per entry.
      eng::ci_inc_refs(window);
      stack[count++] = window;
    }
  };
  fill(right_boards, right_board_count, seg_right_boards, "/ui/boardr.esc");
  fill(left_boards, left_board_count, seg_left_boards, "/ui/boardl.esc");
  return 0;
}
