// The host's process classes as the module sees them. A process runs its handler once per frame
// on the host's one thread while it is awake. Locks are counts that never wait: a process that was
// shut down is destroyed by the scheduler once its lock count is back at 0.
#pragma once
#include <cstddef>
#include <cstdint>

// System message codes the host sends to every process (host::broadcast_system).
constexpr int system_teardown = 1;           // the session host is going down
constexpr int system_free_unreferenced = 2;  // free memory of unreferenced items
constexpr int system_unregister = 3;         // unregister resource loaders

class vprocess_t {
 public:
  vprocess_t();
  virtual ~vprocess_t();
  vprocess_t(const vprocess_t&) = delete;
  vprocess_t& operator=(const vprocess_t&) = delete;

  // Processes live in the engine allocator whichever side creates or destroys them.
  static void* operator new(size_t size);
  static void* operator new(size_t, void* memory) noexcept { return memory; }
  static void operator delete(void* block);
  static void operator delete(void*, void*) noexcept {}

  // Runs once per frame while the process is awake.
  virtual void handler();
  // A system message; the code is also readable as system_code() while it runs.
  virtual void system(int message);
  // Asks the scheduler to destroy the process once its locks are given back.
  virtual void shutdown() { shut_down_ = true; }

  void set_name(const char* name);
  const char* get_name() const { return name_; }
  // The process's identifier: a number given at construction, never given to another process of
  // the same run (1, 2, 3, ...).
  int32_t get_id() const { return id_; }

  void lock() { ++locks_; }
  void unlock();
  int lock_count() const { return locks_; }

  bool is_shut_down() const { return shut_down_; }

  // Sleeping processes run no handler (process_sleep / process_wakeup).
  bool is_sleeping() const { return sleeping_; }
  void set_sleeping(bool sleeping) { sleeping_ = sleeping; }

  int system_code() const { return system_code_; }
  void set_system_code(int code) { system_code_ = code; }

  // Seconds of the current frame and since the process was added.
  double frame_time = 0.0;
  double running_time = 0.0;

  // Formats and logs through the engine's channels with the process name as prefix.
  void vmessage(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void vwarning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void verror(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  char name_[64] = {};
  int32_t id_ = 0;
  int locks_ = 0;
  int system_code_ = 0;
  bool shut_down_ = false;
  bool sleeping_ = false;
};

// The process that stands for a loaded module: the host keeps the module while it is locked.
class dlguard_proc_t : public vprocess_t {
 public:
  explicit dlguard_proc_t(void* module_handle);
  ~dlguard_proc_t() override;
  // Called by the host when the module is about to be unloaded.
  virtual void dll_finish();
  void* module_handle() const { return handle_; }

 private:
  void* handle_;
};
