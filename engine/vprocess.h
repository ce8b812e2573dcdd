// The host's process classes as the module sees them. A process runs its handler once per frame
// on the host's one thread while it is awake. Locks are counts that never wait: a process that was
// shut down is destroyed by the scheduler once its lock count is back at 0.
#pragma once
#include <cstddef>
#include <cstdint>

class vprocess_t {
 public:
  vprocess_t();
  virtual ~vprocess_t();
  vprocess_t(const vprocess_t&) = delete;
  vprocess_t& operator=(const vprocess_t&) = delete;

  // Processes live in the engine allocator whichever side creates or destroys them.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  // Runs once per frame while the process is awake.
  virtual void handler();
  // System messages: 1 teardown, 2 free unreferenced items, 3 unregister loaders.
  virtual void system(int message);

  void set_name(const char* name);
  const char* get_name() const { return name_; }

  void lock() { ++locks_; }
  void unlock();
  int lock_count() const { return locks_; }

  // Asks the scheduler to destroy the process once its locks are given back.
  void shutdown() { shut_down_ = true; }
  bool is_shut_down() const { return shut_down_; }

  bool is_sleeping() const { return sleeping_; }
  void set_sleeping(bool sleeping) { sleeping_ = sleeping; }

  // Seconds of the current frame and since the process was added.
  double frame_time = 0.0;
  double running_time = 0.0;

  // Formats and logs through the engine's channels with the process name as prefix.
  void vmessage(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void vwarning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void verror(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  char name_[64] = {};
  int locks_ = 0;
  bool shut_down_ = false;
  bool sleeping_ = false;
};
