#pragma once
// Start and stop of the simplifier library, its version and build.
#include "host/core/GxHostLibs.h"

class GxSimpOGLLib {
 public:
  // Nested starts: the first init starts the host libraries and registers
  // the library's types; later ones only count.
  static void init();
  // The fini that brings the count to 0 (or below) removes the types and
  // stops the host libraries in reverse order.
  static void fini();
  static const char* version();
  static const char* build();
  static GxBuildInfo::GxBuildStatus status();

  static int _refCount;
  static GxBuildInfo _tBuildInfo;  // left zero-initialised, never used
};

// The version, build and status arrays: a 32-character marker followed by the
// value, zero-filled to the end of its field.
extern char g_gxSimpOGLVersion[32 + 100];
extern char g_gxSimpOGLBuild[32 + 100];
extern char g_gxSimpOGLStatus[32 + 2];
