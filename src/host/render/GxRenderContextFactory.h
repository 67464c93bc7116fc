#pragma once
// GxRenderContextFactory: makes the render contexts the library draws into.
//
// Every context is an OpenGL context on an off-screen pbuffer of the size
// asked for, with RGBA 8-bit colour, 24-bit depth and 8-bit stencil, and all
// contexts of the process share one object namespace (see
// GxOGLRenderContext.h). A new context has its reference count at 0: the
// caller takes it over with a Gx::SharedPtr.
#include "host/render/GxRenderContext.h"

class GxRenderContextFactory {
 public:
  // A new off-screen context of w by h pixels, or null after recording why
  // (severity 1 for a size that is not positive, 20 when memory is refused,
  // 200 when the platform cannot give such a context). The two creation
  // codes are kept by the context (formatFlags, optionFlags); the pixel
  // format is the same for every code.
  GxRenderContext* createOffScreenRC(int w, int h, unsigned int uFormatFlags,
                                     unsigned int uOptionFlags);
  // The same, for a context that must share its objects (buffer objects,
  // render buffers, display lists) with `pShareWith`: a worker thread makes
  // one to map the pixel buffers that `pShareWith` filled. `pShareWith` must
  // be a context of this factory (a GxOGLRenderContext).
  GxRenderContext* createSharedOffScreenRC(const GxRenderContext* pShareWith, int w, int h,
                                           unsigned int uFormatFlags, unsigned int uOptionFlags);
  // Contexts alive in the process.
  int numLiveContexts() const;
};

extern GxRenderContextFactory* g_pInstanceGxRenderContextFactory;
