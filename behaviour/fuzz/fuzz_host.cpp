/*
 * Builds one fixed world per process for the fuzz targets to run in. The first set-up call binds
 * the engine, writes the canned files into a new temporary folder, mounts that folder at the root,
 * parses the layer text and loads the model. Later calls return the same instance untouched, so
 * whatever a target changes on it carries over to the next input. Registering the cache kinds is a
 * separate step, for targets that load items through the cache. The log is emptied after set-up
 * and again at the end of each run.
 */
#include "fuzz_host.h"

#include <stdlib.h>

#include <fstream>

#include "behaviour/qsb_layer.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/world_services.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/win32/win32.h"

namespace {

// Door and light share one group with two states each, while arm stands alone in the second group
// with three, so lookups meet both group sizes and both state counts.
const char* const layer_text =
    "<?xml version=\"1.0\"?><quill><layer version=\"1.0\" name=\"fuzz\">"
    "<processes><process name=\"main\"/><process name=\"face\"/></processes>"
    "<attributes><attribute name=\"speed\" type=\"int\"/><attribute name=\"on\" "
    "type=\"boolean\"/></attributes><features><group><feature name=\"door\"><state>open</state>"
    "<state>closed</state></feature><feature name=\"light\"><state>on</state><state>off</state>"
    "</feature></group><group><feature name=\"arm\"><state>up</state><state>down</state>"
    "<state>mid</state></feature></group></features><load_behaviors file=\"b.xml\"/>"
    "</layer></quill>";

// Pairs of file name and content, written out as they stand. self.xml includes itself, which
// drives the nesting of behaviour lists.
const char* const files[][2] = {
    {"m.qsm", "qsm 1\nbone root -1 0 0 0\nbone arm 0 0 10 0\n"},
    {"a.qsa", "qsa 1 frames 10 fps 5\n"},
    {"b.qsa", "qsa 1 frames 5 fps 5\n"},
    {"g.xml",
     "<?xml version=\"1.0\"?><quill><behaviors version=\"1.0\"><behavior file=\"x.xml\"/>"
     "<behavior file=\"y.xml\"/></behaviors></quill>"},
    {"self.xml",
     "<?xml version=\"1.0\"?><quill><behaviors version=\"1.0\"><behavior_group "
     "file=\"/self.xml\"/></behaviors></quill>"},
    {"bad.xml", "<?xml version=\"1.0\"?><quill><behaviors version=\"1\"></behaviors></quill>"},
    // A layer for the instance and info targets: the layer object's text, its behaviour list, one
    // behaviour and two animation files.
    {"lb.xml",
     "<?xml version=\"1.0\"?><quill><behaviors version=\"1.0\"><behavior file=\"x.xml\"/>"
     "</behaviors></quill>"},
    {"x.xml",
     "<?xml version=\"1.0\"?><quill><behavior version=\"1.0\" process=\"main\"><features>"
     "<feature name=\"door\" from=\"open\" to=\"closed\"/></features><hold><generated_freeze/>"
     "</hold><code><base><animation file=\"a.xml\"/></base></code></behavior></quill>"},
    {"a.xml",
     "<?xml version=\"1.0\"?><quill><animation file=\"a.qsa\" version=\"1.0\"><features>"
     "<feature name=\"arm\" in=\"mid\"/></features></animation></quill>"},
    {"b.xml",
     "<?xml version=\"1.0\"?><quill><animation file=\"b.qsa\" version=\"1.0\"><features>"
     "</features></animation></quill>"},
};

std::string& dir() {
  static std::string path;
  return path;
}

}  // namespace

// A relative name is taken from the mounted root: "a.qsa" becomes "/a.qsa", while "/a.qsa" stays
// as it is.
std::string qsb_fuzz_instance_t::join_info_path(const char* name) const {
  return name[0] == '/' ? std::string(name) : std::string("/") + name;
}

bool qsb_fuzz_instance_t::load_behavior(const char*) {
  ++loads;
  return true;
}

qsb_fuzz_instance_t& qsb_fuzz_init() {
  // Stays null until the set-up below has run to its end, and so doubles as the flag for it.
  static qsb_fuzz_instance_t* instance = nullptr;
  if (instance) return *instance;
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/qsb_fuzz_XXXXXX";
  dir() = mkdtemp(pattern);
  for (const auto& file : files) std::ofstream(dir() + "/" + file[0], std::ios::binary) << file[1];
  // The layer file of the instance and info targets: the layer object's text with its files.
  std::string layer_file = layer_text;
  // In the folder b.xml is an animation file and the behaviour list is lb.xml, so the layer file
  // on disk has to name the latter. The 5 is the length of "b.xml".
  layer_file.replace(layer_file.find("b.xml"), 5, "lb.xml");
  // t.xml is not among the canned files; the transitions target writes it from its input before it
  // loads the layer.
  layer_file.insert(layer_file.find("</layer>"), "<load_transitions file=\"t.xml\"/>");
  std::ofstream(dir() + "/l.layer.xml", std::ios::binary) << layer_file;
  vfs_mount_device("/", dir().c_str(), 5000, vfs_mount_read);
  // Static because the fake instance keeps a pointer to it for the rest of the process.
  static qsb_layer_t layer;
  qsb_set_current_layer(&layer);
  qsb_layer_parse(layer_text, std::char_traits<char>::length(layer_text));
  qsb_set_current_layer(nullptr);
  instance = new qsb_fuzz_instance_t;
  instance->layer_object = &layer;
  instance->model = eng::qsm_alloc_info("/m.qsm");
  qsb_set_current_instance(instance);
  host::log_clear();
  return *instance;
}

void qsb_fuzz_end_run() { host::log_clear(); }

const std::string& qsb_fuzz_dir() { return dir(); }

void qsb_fuzz_register_kinds() {
  // The initialiser of a static local runs once, however many inputs call this.
  static const bool registered = [] {
    qsb_info_ops_init();
    eng::mm_register_loader(0, qsb_info_loader, nullptr);
    qsb_layer_ops_init();
    eng::mm_register_loader(0, qsb_layer_loader, nullptr);
    return true;
  }();
  (void)registered;
}
