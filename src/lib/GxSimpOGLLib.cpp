/*
 * Starts and stops the host libraries and registers four types under one shared count, and serves
 * version, build and status from arrays that begin with a marker.
 */
#include "lib/GxSimpOGLLib.h"

#include "lib/GxERMCaptureSimplifier.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "visibility/GxVisibilitySimplifier.h"

int GxSimpOGLLib::_refCount = 0;
GxBuildInfo GxSimpOGLLib::_tBuildInfo{};

char g_gxSimpOGLVersion[32 + 100] = "_______VUR_VERSION_MARKER_______7.3.6.2";
char g_gxSimpOGLBuild[32 + 100] = "________VUR_BUILD_MARKER________100930";
char g_gxSimpOGLStatus[32 + 2] = "_______VUR_STATUS_MARKER________R";

void GxSimpOGLLib::init() {
  if (++_refCount > 1) return;
  GxSimpLib::init();
  GxBrepLib::init();
  GxBrep2Lib::init();
  GxUtilLib::init();
  GxWinSysLib::init();
  GxOGL::GxOGLLib::init();
  GxLib::init();
  GxVisibilitySimplifier::constructType();
  GxERMCaptureSimplifier::constructType();
  Gx::SweptVolumeSimplifier::constructType();
  Gx::SweptVolumeCamera::constructType();
}

void GxSimpOGLLib::fini() {
  // After two inits the first fini leaves 1 and returns; the second reaches 0 and tears down.
  if (--_refCount > 0) return;
  // Types go before the host libraries, but in registration order, not reversed.
  GxVisibilitySimplifier::destructType();
  GxERMCaptureSimplifier::destructType();
  Gx::SweptVolumeSimplifier::destructType();
  Gx::SweptVolumeCamera::destructType();
  GxLib::fini();
  GxOGL::GxOGLLib::fini();
  GxWinSysLib::fini();
  GxUtilLib::fini();
  GxBrep2Lib::fini();
  GxBrepLib::fini();
  GxSimpLib::fini();
}

const char* GxSimpOGLLib::version() { return g_gxSimpOGLVersion + 32; }

const char* GxSimpOGLLib::build() { return g_gxSimpOGLBuild + 32; }

GxBuildInfo::GxBuildStatus GxSimpOGLLib::status() {
  // 'R' becomes its character code, 82 in ASCII.
  return static_cast<GxBuildInfo::GxBuildStatus>(static_cast<signed char>(g_gxSimpOGLStatus[32]));
}
