/*
 * Both creation calls end in GxOGLRenderContext::_create, so a shared context differs from a plain
 * one only in the check made on its partner beforehand. The single factory object has no data of
 * its own and is reached through the global pointer; even the live count is asked of
 * GxOGLRenderContext.
 */
#include "host/render/GxRenderContextFactory.h"

#include "host/core/GxErrorState.h"
#include "host/render/GxOGLRenderContext.h"

namespace {
GxRenderContextFactory s_factory;
}

// The address of a static object is a constant, so the pointer is already set when static
// constructors of other units run.
GxRenderContextFactory* g_pInstanceGxRenderContextFactory = &s_factory;

GxRenderContext* GxRenderContextFactory::createOffScreenRC(int w, int h, unsigned int uFormatFlags,
                                                           unsigned int uOptionFlags) {
  return GxOGLRenderContext::_create(w, h, uFormatFlags, uOptionFlags);
}

GxRenderContext* GxRenderContextFactory::createSharedOffScreenRC(const GxRenderContext* pShareWith,
                                                                 int w, int h,
                                                                 unsigned int uFormatFlags,
                                                                 unsigned int uOptionFlags) {
  // Null is tested first because isA is called through the pointer.
  if (!pShareWith || !pShareWith->isA(GxOGLRenderContext::classTypeID())) {
    GxErrorState::throwStdError("GxRenderContextFactory", "createSharedOffScreenRC",
                                "pShareWith is a GxOGLRenderContext", GX_SEV_ARGUMENT);
    return nullptr;
  }
  // Every context joins the one share group, which pShareWith, being alive,
  // belongs to.
  return GxOGLRenderContext::_create(w, h, uFormatFlags, uOptionFlags);
}

int GxRenderContextFactory::numLiveContexts() const {
  return GxOGLRenderContext::numLiveContexts();
}
