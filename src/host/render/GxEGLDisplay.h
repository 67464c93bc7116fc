#pragma once
// The process's EGL display for off-screen OpenGL contexts (internal to the
// render layer: not part of the public headers).
//
// One display of Mesa's surfaceless platform serves every context. It is
// initialised by the first context and terminated when the last one goes, so
// that nothing of EGL stays behind between uses. It also holds the root of
// the contexts' share group: a context that is never made current, with
// which every new context shares its objects (buffers, display lists).
#include <EGL/egl.h>

class GxEGLDisplay {
 public:
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // RGBA8, 24-bit depth, 8-bit stencil, pbuffer, no multisampling
  EGLContext shareRoot = EGL_NO_CONTEXT;
  EGLint maxPbufferWidth = 0, maxPbufferHeight = 0;

  // Takes a reference, initialising the display first when none is held.
  // Null after recording the failure (severity 200).
  static const GxEGLDisplay* acquire();
  // Drops a reference; the last one terminates the display.
  static void release();
  // References held (contexts alive).
  static int refCount();

  // The attributes every context of the share group is created with.
  static const EGLint* contextAttribs();
};
