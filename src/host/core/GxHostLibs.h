#pragma once
// The host libraries that the simplifier library starts and stops. Each is a
// start/stop counter: init and fini only count, and the log records the order
// in which they ran, so that callers can see that each ran once per start.
#include <string>
#include <vector>

namespace GxHostLibLog {
// Names of the init/fini calls in the order they ran ("GxLib::init", ...).
std::vector<std::string> entries();
void clear();
void record(const char* what);
}  // namespace GxHostLibLog

#define GX_HOST_LIBRARY(NAME)                   \
  class NAME {                                  \
   public:                                      \
    static void init();                         \
    static void fini();                         \
    /* calls of init not yet matched by fini */ \
    static int activeCount();                   \
  };

GX_HOST_LIBRARY(GxSimpLib)
GX_HOST_LIBRARY(GxBrepLib)
GX_HOST_LIBRARY(GxBrep2Lib)  // the second boundary-representation library
GX_HOST_LIBRARY(GxUtilLib)   // started and stopped only
GX_HOST_LIBRARY(GxWinSysLib)
GX_HOST_LIBRARY(GxLib)
namespace GxOGL {
GX_HOST_LIBRARY(GxOGLLib)
}

#undef GX_HOST_LIBRARY

// The host's build-information record and its status values.
struct GxBuildInfo {
  enum GxBuildStatus : int { kRelease = 'R', kDebug = 'D', kBeta = 'B' };
  int major = 0, minor = 0, micro = 0, build = 0;
  const char* text = nullptr;
};
