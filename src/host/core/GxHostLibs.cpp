/*
 * Implements the start/stop counters of the host libraries and the shared log they write to. Each
 * init or fini adjusts its library's own counter, then appends its name to the log under a mutex,
 * so the log holds the calls in the order they were recorded.
 */
#include "host/core/GxHostLibs.h"

#include <mutex>

namespace {
std::mutex s_logMutex;
std::vector<std::string>& logEntries() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace

namespace GxHostLibLog {
std::vector<std::string> entries() {
  std::lock_guard<std::mutex> lock(s_logMutex);
  // The copy is made before the lock is released, so the caller's list is unaffected by later
  // records.
  return logEntries();
}
void clear() {
  std::lock_guard<std::mutex> lock(s_logMutex);
  logEntries().clear();
}
void record(const char* what) {
  std::lock_guard<std::mutex> lock(s_logMutex);
  logEntries().emplace_back(what);
}
}  // namespace GxHostLibLog

// NAME is separate from QUAL because a qualified name such as GxOGL::GxOGLLib cannot be pasted
// into the counter's identifier; QUAL also supplies the logged text.
#define GX_HOST_LIBRARY_IMPL(QUAL, NAME)  \
  namespace {                             \
  int s_active_##NAME = 0;                \
  }                                       \
  void QUAL::init() {                     \
    ++s_active_##NAME;                    \
    GxHostLibLog::record(#QUAL "::init"); \
  }                                       \
  void QUAL::fini() {                     \
    --s_active_##NAME;                    \
    GxHostLibLog::record(#QUAL "::fini"); \
  }                                       \
  int QUAL::activeCount() { return s_active_##NAME; }

GX_HOST_LIBRARY_IMPL(GxSimpLib, GxSimpLib)
GX_HOST_LIBRARY_IMPL(GxBrepLib, GxBrepLib)
GX_HOST_LIBRARY_IMPL(GxBrep2Lib, GxBrep2Lib)
GX_HOST_LIBRARY_IMPL(GxUtilLib, GxUtilLib)
GX_HOST_LIBRARY_IMPL(GxWinSysLib, GxWinSysLib)
GX_HOST_LIBRARY_IMPL(GxLib, GxLib)
GX_HOST_LIBRARY_IMPL(GxOGL::GxOGLLib, GxOGLLib)
