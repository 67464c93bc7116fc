/*
 * Hands one task at a time to all workers and tracks its end. addTask publishes the function under
 * the mutex and raises a generation number; each worker that sees a new number runs the task once
 * and counts itself out, and the last one wakes joinTask. Changing the thread count stops all
 * workers and starts a new set.
 */
#include "host/core/GxThreadPool.h"

#include <system_error>

#include "host/core/GxErrorState.h"

namespace Gx {

ThreadPool::~ThreadPool() {
  joinTask();
  _stopAll();
}

void ThreadPool::_stopAll() {
  {
    // Set under the mutex so that a worker about to sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(_mutex);
    _bStop = true;
  }
  _cvWork.notify_all();
  for (auto& t : _threads)
    if (t.joinable()) t.join();
  _threads.clear();
  // Cleared only after every join; otherwise an old worker could miss the stop, and new ones would
  // quit at once.
  std::lock_guard<std::mutex> lock(_mutex);
  _bStop = false;
  _nThreads = 0;
}

bool ThreadPool::setNumPoolThreads(unsigned n) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_bTaskRunning)
      return GxErrorState::throwStdError("ThreadPool", "setNumPoolThreads", "!taskRunning",
                                         GX_SEV_INTERNAL);
    if (n == _threads.size()) return true;
  }
  _stopAll();
  try {
    _threads.reserve(n);
    unsigned long long generation;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      // New workers start from the current generation: after three tasks they hold 3, so they skip
      // the old task and run the next, number 4, even if it is added before they first wait.
      generation = _uGeneration;
      _nThreads = n;
    }
    for (unsigned i = 0; i < n; ++i)
      _threads.emplace_back(&ThreadPool::_workerLoop, this, i, generation);
  } catch (const std::exception&) {
    _stopAll();
    return GxErrorState::throwStdError("ThreadPool", "setNumPoolThreads", "Thread creation failed",
                                       GX_SEV_MEMORY);
  }
  return true;
}

unsigned ThreadPool::numPoolThreads() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _nThreads;
}

bool ThreadPool::addTask(TaskFn fn, void* pData) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!fn)
    return GxErrorState::throwStdError("ThreadPool", "addTask", "pfnTask != nullptr",
                                       GX_SEV_INTERNAL);
  if (_nThreads == 0)
    return GxErrorState::throwStdError("ThreadPool", "addTask", "numPoolThreads() > 0",
                                       GX_SEV_INTERNAL);
  if (_bTaskRunning)
    return GxErrorState::throwStdError("ThreadPool", "addTask", "!taskRunning", GX_SEV_INTERNAL);
  _pfnTask = fn;
  _pTaskData = pData;
  _nActive = _nThreads;
  _bTaskRunning = true;
  ++_uGeneration;
  _cvWork.notify_all();
  return true;
}

bool ThreadPool::joinTask() {
  std::unique_lock<std::mutex> lock(_mutex);
  _cvDone.wait(lock, [this] { return !_bTaskRunning; });
  return true;
}

void ThreadPool::_workerLoop(unsigned index, unsigned long long seen) {
  for (;;) {
    TaskFn fn;
    void* data;
    unsigned n;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _cvWork.wait(lock, [&] { return _bStop || _uGeneration != seen; });
      if (_bStop) return;
      seen = _uGeneration;
      fn = _pfnTask;
      data = _pTaskData;
      n = _nThreads;
    }
    // Called without the mutex, so that the workers run side by side.
    fn(n, index, data);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (--_nActive == 0) {
        _bTaskRunning = false;
        _cvDone.notify_all();
      }
    }
  }
}

}  // namespace Gx
