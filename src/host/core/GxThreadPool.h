#pragma once
// Gx::ThreadPool: a fixed set of worker threads. A task is one function that
// every pool thread runs once, concurrently, with (worker count, worker
// index, data); addTask starts it and returns, joinTask waits until every
// thread has left it. Workers may wait on each other inside a task, since
// all of them run at the same time.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Gx {

class ThreadPool {
 public:
  using TaskFn = void (*)(unsigned nWorkers, unsigned iWorker, void* pData);

  ThreadPool() = default;
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts or ends threads so that n run; refused (false) while a task runs.
  bool setNumPoolThreads(unsigned n);
  unsigned numPoolThreads() const;
  // Starts a task on every pool thread. False (recorded) when the pool has no
  // threads, a task is already running, or fn is null.
  bool addTask(TaskFn fn, void* pData);
  // Waits until every thread has left the running task; true at once when
  // none runs.
  bool joinTask();

 private:
  void _workerLoop(unsigned index, unsigned long long seenGeneration);
  void _stopAll();

  mutable std::mutex _mutex;
  std::condition_variable _cvWork;
  std::condition_variable _cvDone;
  std::vector<std::thread> _threads;
  TaskFn _pfnTask = nullptr;
  void* _pTaskData = nullptr;
  unsigned long long _uGeneration = 0;
  unsigned _nThreads = 0;
  unsigned _nActive = 0;
  bool _bTaskRunning = false;
  bool _bStop = false;
};

}  // namespace Gx
