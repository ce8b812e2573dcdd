// The scheduler: one thread, one pass over the processes per frame.
#include <algorithm>

#include "engine/vprocess.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/host_tmr.h"
#include "host/engine/inp_host.h"
#include "host/engine/snd_host.h"

namespace host {
namespace {
struct sched_state {
  std::vector<vprocess_t*> processes;
  void (*model_hook)(double dt) = nullptr;
  double last_dt = 0.0;
  int frame = 0;
  bool terminated = false;
};
sched_state& state() {
  static sched_state s;
  return s;
}

void reap() {
  auto& list = state().processes;
  for (size_t i = 0; i < list.size();) {
    vprocess_t* p = list[i];
    if (p->is_shut_down() && p->lock_count() <= 0) {
      list.erase(list.begin() + static_cast<long>(i));
      delete p;
      i = 0;  // a destructor may have shut down or removed others
    } else {
      ++i;
    }
  }
}
}  // namespace

void run_frame(double dt) {
  ++state().frame;
  state().last_dt = dt;
  // The timers count simulated time: each frame moves them on by its length.
  if (dt > 0) tmr_advance_usec(static_cast<uint64_t>(dt * 1e6));
  snd_advance(dt);
  // Handlers may add processes; run only those present when the frame began.
  std::vector<vprocess_t*> snapshot = state().processes;
  for (vprocess_t* p : snapshot) {
    auto& list = state().processes;
    if (std::find(list.begin(), list.end(), p) == list.end()) continue;
    if (p->is_shut_down() || p->is_sleeping()) continue;
    p->frame_time = dt;
    p->running_time += dt;
    p->handler();
  }
  if (state().model_hook) state().model_hook(dt);
  inp_frame_end();
  reap();
  cache_collect();
  mem_keep_warm();
}

void reap_processes() { reap(); }

void set_model_frame_hook(void (*hook)(double dt)) { state().model_hook = hook; }

void broadcast_system(int code) {
  std::vector<vprocess_t*> snapshot = state().processes;
  for (vprocess_t* p : snapshot) {
    auto& list = state().processes;
    if (std::find(list.begin(), list.end(), p) == list.end()) continue;
    p->set_system_code(code);
    p->system(code);
    p->set_system_code(0);
  }
  reap();
  cache_collect();
}

int frame_number() { return state().frame; }
bool terminated() { return state().terminated; }
const std::vector<vprocess_t*>& processes() { return state().processes; }

void scheduler_reset() {
  auto& list = state().processes;
  while (!list.empty()) {
    vprocess_t* p = list.back();
    list.pop_back();
    delete p;
  }
  state().frame = 0;
  state().last_dt = 0.0;
  state().terminated = false;
  // With every process gone, items nobody holds any more leave the cache.
  cache_sweep();
}

}  // namespace host

extern "C" int process_add(vprocess_t* process, int, int, int) {
  if (!process) return 0;
  auto& list = host::state().processes;
  if (std::find(list.begin(), list.end(), process) == list.end()) list.push_back(process);
  return 1;
}

extern "C" int process_remove(vprocess_t* process) {
  auto& list = host::state().processes;
  auto it = std::find(list.begin(), list.end(), process);
  if (it == list.end()) return 0;
  list.erase(it);
  return 1;
}

extern "C" void process_terminate_all(void) { host::state().terminated = true; }

extern "C" void process_sleep(vprocess_t* process) {
  if (process) process->set_sleeping(true);
}

extern "C" void process_wakeup(vprocess_t* process) {
  if (process) process->set_sleeping(false);
}

// The length of the last frame the scheduler ran, in seconds (0 before the first).
extern "C" double sys_get_lastdelta(void) { return host::state().last_dt; }
extern "C" double sys_get_timedelta(void) { return host::state().last_dt; }
