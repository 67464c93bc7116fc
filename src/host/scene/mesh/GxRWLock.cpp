/*
 * Lets threads share or own an object, with one mutex guarding the bookkeeping and one condition
 * variable for waiting. A reading thread has one counted entry in _vReaders; the writer is kept as
 * thread and depth. Locks nest, so each needs its own unlock from the same thread.
 */
#include "host/scene/mesh/GxRWLock.h"

#include "host/core/GxErrorState.h"

int GxRWLock::_readerIndex(std::thread::id id) const {
  for (std::size_t i = 0; i < _vReaders.size(); ++i)
    if (_vReaders[i].id == id) return int(i);
  return -1;
}

bool GxRWLock::lockRead(bool bLock, const char* className) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(_m);
  int i = _readerIndex(self);
  if (!bLock) {
    if (i < 0)
      return GxErrorState::throwStdError(className, "lockRead", "bReadLocked", GX_SEV_INTERNAL);
    // The entry goes with the thread's last read lock, so the size of _vReaders is the number of
    // reading threads, which the upgrade test in lockWrite relies on.
    if (--_vReaders[i].count == 0) _vReaders.erase(_vReaders.begin() + i);
    _cv.notify_all();
    return true;
  }
  // A thread that reads already, or writes, is let in at once.
  if (i < 0 && !(_nWriteDepth > 0 && _writer == self))
    _cv.wait(lk, [&] { return _nWriteDepth == 0; });
  if (i >= 0)
    ++_vReaders[i].count;
  else
    _vReaders.push_back({self, 1});
  return true;
}

bool GxRWLock::lockWrite(bool bLock, const char* className) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(_m);
  if (!bLock) {
    if (_nWriteDepth == 0 || _writer != self)
      return GxErrorState::throwStdError(className, "lockWrite", "bWriteLocked", GX_SEV_INTERNAL);
    if (--_nWriteDepth == 0) {
      _writer = std::thread::id();
      _cv.notify_all();
    }
    return true;
  }
  if (_nWriteDepth > 0 && _writer == self) {
    ++_nWriteDepth;
    return true;
  }
  int i = _readerIndex(self);
  if (i >= 0) {
    // Upgrade: granted only to the sole reader; waiting for the others would
    // never end if one of them wanted to upgrade as well.
    if (_vReaders.size() != 1)
      return GxErrorState::throwStdError(className, "lockWrite", "nOtherReaders == 0",
                                         GX_SEV_INTERNAL);
    _cv.wait(lk, [&] { return _nWriteDepth == 0; });
  } else {
    _cv.wait(lk, [&] { return _nWriteDepth == 0 && _vReaders.empty(); });
  }
  // After an upgrade the reader entry stays, so the thread still reads once it gives up writing.
  _writer = self;
  _nWriteDepth = 1;
  return true;
}

bool GxRWLock::isWriteLocked() const {
  // True for a writer on any thread, not just the caller's.
  std::lock_guard<std::mutex> lk(_m);
  return _nWriteDepth > 0;
}
