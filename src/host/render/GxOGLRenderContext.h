#pragma once
// GxOGLRenderContext: a render context on OpenGL (desktop compatibility
// profile) drawing into an off-screen pbuffer: RGBA 8 bits per channel,
// 24-bit depth, 8-bit stencil, no multisampling, no dithering, so that
// colours and depths read back are exactly what was drawn.
//
// Contexts are made by g_pInstanceGxRenderContextFactory. All of them share
// one object namespace: buffer objects, render buffers and display lists
// made through one context are visible in every other, whichever thread it
// is current on. A buffer written by one context (for example by
// glReadPixels into a pixel buffer) must be finished there (glFinish) before
// another context maps it.
//
// A context is destroyed (its last reference dropped) on the thread it is
// current on, or while it is current nowhere.
//
// The OpenGL entry points of buffer and frame-buffer objects are loaded when
// the context is created and called through it:
//   pRC->glBindBuffer(GL_PIXEL_PACK_BUFFER, uPBO);
// They must be called while the context (or another one of the namespace)
// is current on the calling thread.
#include <GL/gl.h>
#include <GL/glext.h>

#include <thread>

#include "host/core/GxVec.h"
#include "host/render/GxRenderContext.h"

class GxEGLDisplay;

class GxOGLRenderContext : public GxRenderContext {
  GX_DECLARE_TYPE(GxOGLRenderContext)

 public:
  ~GxOGLRenderContext() override;

  // ---- OpenGL entry points ----
  PFNGLGENBUFFERSPROC glGenBuffers = nullptr;
  PFNGLBINDBUFFERPROC glBindBuffer = nullptr;
  PFNGLBUFFERDATAPROC glBufferData = nullptr;
  PFNGLMAPBUFFERPROC glMapBuffer = nullptr;
  PFNGLUNMAPBUFFERPROC glUnmapBuffer = nullptr;
  PFNGLDELETEBUFFERSPROC glDeleteBuffers = nullptr;
  PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers = nullptr;
  PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage = nullptr;
  PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers = nullptr;
  PFNGLUSEPROGRAMPROC glUseProgram = nullptr;

  // ---- GxRenderContext ----
  bool makeCurrent() override;
  bool release() override;
  bool isCurrent() const override;
  // An EGL pbuffer is not backed by a window, so there is nothing to
  // destroy: always true, no effect.
  bool destroyOffScreenWindow() override { return true; }
  bool clear(unsigned int uBuffers) override;
  bool readPixels(int x, int y, int w, int h, unsigned int uBuffer, unsigned int uFormat,
                  unsigned int uType, void* pDst, std::size_t cbDst) override;
  bool applyMatrices() override;
  bool pushModelMatrix() override;
  bool multModelMatrix(const GxSquareMatrix<double, 4>& xModel) override;
  bool popModelMatrix() override;
  bool setMaterial(const MaterialColors& xMaterial) override;
  bool useShaderProgram(unsigned int uProgram) override;
  bool isDspListDefined(unsigned int hList) const override;
  bool beginDspList(unsigned int hList) override;
  bool endDspList() override;
  bool callDspList(unsigned int hList) override;

  // The two creation codes the factory was given.
  unsigned int formatFlags() const { return _uFormatFlags; }
  unsigned int optionFlags() const { return _uOptionFlags; }

  // The context current on the calling thread, or null.
  static GxOGLRenderContext* currentOnThisThread();
  // Contexts alive in the process.
  static int numLiveContexts();

 protected:
  bool _stateChanged(unsigned int uStates) override;

 private:
  friend class GxRenderContextFactory;
  struct Native;  // the EGL objects

  GxOGLRenderContext(int w, int h);
  // A new context of w by h pixels in the shared namespace, or null after
  // recording why.
  static GxOGLRenderContext* _create(int w, int h, unsigned int uFormatFlags,
                                     unsigned int uOptionFlags);
  bool _init(unsigned int uFormatFlags, unsigned int uOptionFlags);
  bool _loadEntryPoints();
  // Brings the device state named by `uStates` up to the shadow state.
  void _applyState(unsigned int uStates);
  void _drawBackgroundRamp();
  bool _readDepthBytes(int x, int y, int w, int h, unsigned char* pDst);
  bool _requireCurrent(const char* op) const;

  const GxEGLDisplay* _pDisplay = nullptr;
  Native* _pNative = nullptr;
  std::thread::id _idOwner;    // the thread it is current on; none when released
  unsigned int _uDirty = 0;    // StateBits set while not current
  DeviceState _xCompileSaved;  // state at beginDspList, restored at endDspList
  int _cCompileSavedDepth = 0;
  int _cMaxModelDepth = 0;  // model-matrix entries that can be pushed
  unsigned int _uFormatFlags = 0, _uOptionFlags = 0;
  GxVec<float> _vfDepthStrip;  // rows of floats for the byte depth read-back
};
