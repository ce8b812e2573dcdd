// The engine stand-in's own C++ interface, for the runner, the test kit and the shared library.
// Nothing here is visible to the module, which reaches the engine only through its bound table.
#pragma once
#include <cstdarg>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/host_types.h"

class vprocess_t;

namespace host {

// --- log -------------------------------------------------------------------------------------
enum class channel { verbose, message, warning, error };
struct log_line {
  channel level;
  std::string text;
};
void log_v(channel level, const char* proc, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
void log(channel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const std::vector<log_line>& log_lines();
void log_clear();
void log_set_echo(bool to_stdout);             // print every line to standard output
bool log_contains(const std::string& needle);  // any line containing the text

// --- loud gaps ---------------------------------------------------------------------------------
// Called by every export without a real body: logs "unimplemented engine call %s" once per name
// and counts every call. unimplemented_reset forgets the names and the count (each name logs
// again); the running total and the names called since a given total are never reset.
void unimplemented(const char* name);
int unimplemented_calls();
std::vector<std::string> unimplemented_names();
void unimplemented_reset();
int unimplemented_total();
std::vector<std::string> unimplemented_names_since(int total);

// --- memory --------------------------------------------------------------------------------------
// The engine allocator answers null for a request above `bytes` (0: no limit, as at start), as a
// machine out of memory would; tests of failing growth set it and take it back.
void mem_fail_above(size_t bytes);
// Once a frame: a thread of its own faults in the room the heap has taken from the system since
// the last call (the heap takes it 16 MB ahead of its top), so that no frame pays for the first
// touch of a page (on a virtual machine some 15 to 30 us each). Nothing under the sanitizer.
void mem_keep_warm();
// Waits until the room asked so far is faulted in; false when nothing was asked or the system
// refused (the warming then stops).
bool mem_warm_wait();

// --- random numbers ----------------------------------------------------------------------------
// sys_rand draws from one generator seeded here (gamehost --seed, the test kit's seed); without a
// seed it starts from default_random_seed, never from the clock. Seeding restarts the sequence.
constexpr uint32_t default_random_seed = 1;
void random_seed(uint32_t seed);
uint64_t random_draws();  // values sys_rand answered since the last seeding
uint64_t random_state();  // the generator's state word

// --- libraries -----------------------------------------------------------------------------------
// The folder the host libraries were loaded from ("lib/qsm" is found there).
std::string library_dir();
void* engine_handle();  // dlopen handle of libhostengine.so

// --- render path -----------------------------------------------------------------------------
struct pool_event {
  std::string op;  // "insert", "remove", "queue"
  std::string path;
  std::string pool;
};
const std::vector<pool_event>& pool_events();
std::vector<std::string> path_pools(const char* path);  // pool names in the path, in order
void pools_reset();
// The lighting mode of the "vert" path (1 unless a test sets another; pools_reset restores it).
void path_set_lighting_mode(int32_t mode);
struct clear_call {
  int what;
  uint32_t colour;
  int frame;
};
// The clear calls, kept like the render records: those of the last frames of the window that
// render_records_keep_frames sets (every call without one).
const std::vector<clear_call>& clears();
void clears_keep_frames(int frames);

// --- scheduler -------------------------------------------------------------------------------
// Runs one frame: every awake process's handler once, in the order they were added, then
// destroys shut-down processes whose locks are all given back.
void run_frame(double dt);
int frame_number();

// Appends a record (with its `frame`) to records kept in frame order; with a window of `keep`
// frames (0: every record) a record of a new frame first drops the records that fell out of it.
template <class record_t>
void append_in_window(std::vector<record_t>& records, record_t&& r, int keep) {
  if (keep > 0 && !records.empty() && records.back().frame != r.frame) {
    auto first_kept = records.begin();
    while (first_kept != records.end() && first_kept->frame <= r.frame - keep) ++first_kept;
    records.erase(records.begin(), first_kept);
  }
  records.push_back(std::move(r));
}
bool terminated();  // process_terminate_all was called
const std::vector<vprocess_t*>& processes();
void scheduler_reset();  // destroy every process, then sweep unreferenced items
// Sends a system message to every process in order (1 teardown, 2 free unreferenced items,
// 3 unregister loaders), then destroys shut-down processes whose locks are all given back.
void broadcast_system(int code);
// Destroys shut-down processes whose locks are all given back.
void reap_processes();
// The model library's work of every frame (its behaviour driver), run after the processes'
// handlers with the frame's length; the library sets it when it is loaded.
void set_model_frame_hook(void (*hook)(double dt));

}  // namespace host

namespace host {
// --- session set-up (runner and test kit) --------------------------------------------------------
// The data trees mounted at "/" below everything else; a later tree lies above the earlier ones.
// set_data_dir sets one tree; data_dir() is the first tree ("" without any).
void set_data_dir(const std::string& dir);
void set_data_dirs(const std::vector<std::string>& dirs);
const std::string& data_dir();
const std::vector<std::string>& data_dirs();
void set_command_line(const std::vector<std::string>& args);  // the module's switches
const std::vector<std::string>& command_line();
}  // namespace host
