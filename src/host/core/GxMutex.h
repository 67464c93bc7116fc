#pragma once
// GxMutex: a critical section, entered and left explicitly.
#include <mutex>

class GxMutex {
 public:
  void enter() { _m.lock(); }
  void leave() { _m.unlock(); }
  bool tryEnter() { return _m.try_lock(); }

 private:
  std::recursive_mutex _m;
};

// Enters a GxMutex for the lifetime of the guard.
class GxMutexGuard {
 public:
  explicit GxMutexGuard(GxMutex& m) : _m(m) { _m.enter(); }
  ~GxMutexGuard() { _m.leave(); }
  GxMutexGuard(const GxMutexGuard&) = delete;
  GxMutexGuard& operator=(const GxMutexGuard&) = delete;

 private:
  GxMutex& _m;
};
