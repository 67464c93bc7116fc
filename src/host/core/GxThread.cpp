/*
 * Runs a routine on a std::thread that is joined at the latest by the destructor.
 */
#include "host/core/GxThread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "host/core/GxErrorState.h"

GxThread::~GxThread() { waitForExit(); }

bool GxThread::create() {
  if (!_pfn)
    return GxErrorState::throwStdError("GxThread", "create", "_pfn != nullptr", GX_SEV_INTERNAL);
  // A thread whose routine has returned stays joinable until joined, so waitForExit must come
  // before a second create.
  if (_thread.joinable())
    return GxErrorState::throwStdError("GxThread", "create", "!isRunning()", GX_SEV_INTERNAL);
  try {
    _thread = std::thread(_pfn, _pArg);
  } catch (const std::system_error&) {
    return GxErrorState::throwStdError("GxThread", "create", "Thread creation failed",
                                       GX_SEV_MEMORY);
  }
  return true;
}

bool GxThread::waitForExit() {
  if (_thread.joinable()) _thread.join();
  return true;
}

void GxThread::setThreadName(const char* name) {
  // Linux takes 15 characters plus the terminator, which strncpy omits when it cuts a name.
  char buf[16];
  std::strncpy(buf, name ? name : "", sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  pthread_setname_np(pthread_self(), buf);
}
