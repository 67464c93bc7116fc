#pragma once
// GxRWLock: the read/write lock of meshes and vertex record pools. Many
// readers or one writer; the writing thread may lock again (for reading or
// writing), and the only reader may take the write lock. Requests that could
// never be granted (an upgrade while other threads read, an unlock without a
// lock) fail at once instead of waiting.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class GxRWLock {
 public:
  GxRWLock() = default;
  // A copied object gets a lock of its own, unlocked.
  GxRWLock(const GxRWLock&) {}
  GxRWLock& operator=(const GxRWLock&) { return *this; }

  // true locks, false unlocks; `className` names the owner in error records.
  bool lockRead(bool bLock, const char* className);
  bool lockWrite(bool bLock, const char* className);
  bool isWriteLocked() const;

 private:
  struct Reader {
    std::thread::id id;
    int count;
  };
  int _readerIndex(std::thread::id id) const;

  mutable std::mutex _m;
  std::condition_variable _cv;
  std::vector<Reader> _vReaders;
  std::thread::id _writer;
  int _nWriteDepth = 0;
};
