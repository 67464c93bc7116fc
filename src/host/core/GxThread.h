#pragma once
// GxThread: a thread started on a kick-off routine with one argument.
#include <thread>

class GxThread {
 public:
  using KickoffRoutine = void (*)(void*);

  GxThread() = default;
  ~GxThread();  // waits for a thread still running
  GxThread(const GxThread&) = delete;
  GxThread& operator=(const GxThread&) = delete;

  void setKickoffRoutine(KickoffRoutine routine, void* arg) {
    _pfn = routine;
    _pArg = arg;
  }
  // Starts the thread; false (recorded) without a routine, when it already
  // runs, or when the system cannot start one.
  bool create();
  // Waits for the thread to end; true at once when none was started.
  bool waitForExit();
  bool isRunning() const { return _thread.joinable(); }
  // Names the calling thread (shown by debuggers; cut to 15 characters).
  static void setThreadName(const char* name);

 private:
  KickoffRoutine _pfn = nullptr;
  void* _pArg = nullptr;
  std::thread _thread;
};
