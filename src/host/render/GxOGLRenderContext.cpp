/*
 * Runs an off-screen OpenGL context on an EGL pbuffer: creation, thread ownership, device state,
 * matrices, display lists and pixel read-back. _create takes a display reference and calls _init;
 * the destructor undoes both, also after a partial failure. Drawing calls need makeCurrent first
 * and fail without it. State changes go through _stateChanged, which writes to OpenGL at once or
 * marks bits in _uDirty for makeCurrent to apply. t_pCurrent tells what the calling thread has
 * current, while _idOwner, guarded by s_xOwnerMutex, tells other threads who holds a context.
 */
#include "host/render/GxOGLRenderContext.h"

#include <EGL/egl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "host/core/GxErrorState.h"
#include "host/render/GxEGLDisplay.h"
#include "host/render/GxGAPIObjMgr.h"

// Both handles start at EGL's "none" values, so the destructor can tell how far _init came and
// destroys just what exists.
struct GxOGLRenderContext::Native {
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
};

GxType GxOGLRenderContext::s_gxType("GxOGLRenderContext", &GxRenderContext::s_gxType,
                                    sizeof(GxOGLRenderContext), nullptr);

// A context needs a size and the platform's display: only the factory makes
// one, and a context cannot be copied.
GxBase* GxOGLRenderContext::createInstance() { return nullptr; }
// Reports success with a null result, so a caller must test the pointer as well as the return
// value.
bool GxOGLRenderContext::_clone(GxBase*& result) const {
  result = nullptr;
  return true;
}

namespace {
const char* const kClass = "GxOGLRenderContext";

// This layer's own record per thread. EGL can be switched by other code without this pointer
// noticing, which is why makeCurrent compares it with eglGetCurrentContext before taking its short
// way.
thread_local GxOGLRenderContext* t_pCurrent = nullptr;

// Guards the owners of all contexts and the set of live contexts.
std::mutex s_xOwnerMutex;
// Built at first use. Callers hold s_xOwnerMutex for as long as they use the returned set.
std::unordered_set<const GxOGLRenderContext*>& liveContexts() {
  static std::unordered_set<const GxOGLRenderContext*> s;
  return s;
}

// eglGetError reports the thread's most recent EGL call and resets the code, so this has to run
// before any other EGL call. A code of 0x3003 is appended as "(EGL error 0x3003)".
bool eglFailure(const char* op, const char* text, int severity) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04X)", text,
                static_cast<unsigned>(eglGetError()));
  return GxErrorState::throwStdError(kClass, op, buf, severity);
}

// Takes the code as an argument because glGetError clears it on reading: the caller has already
// fetched it to learn that the command failed.
bool glFailure(const char* op, const char* what, GLenum err) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s failed (GL error 0x%04X)", what, static_cast<unsigned>(err));
  return GxErrorState::throwStdError(kClass, op, buf,
                                     err == GL_OUT_OF_MEMORY ? GX_SEV_MEMORY : GX_SEV_INTERNAL);
}

// Forgets errors left by earlier commands, so that the next check names ours.
void drainGLErrors() {
  // OpenGL may hold several error flags and each glGetError takes one away. The bound of 16 ends
  // the loop even where the call keeps returning an error, as it can without a usable context.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// The function code is the table index: 2 gives GL_LEQUAL, 7 gives GL_NOTEQUAL. There is no range
// check, so u must be below 8.
GLenum glCompareFunc(unsigned int u) {
  static const GLenum a[] = {GL_NEVER, GL_ALWAYS, GL_LEQUAL,  GL_LESS,
                             GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};
  return a[u];
}

// The pixel-store state of glReadPixels, set to OpenGL's defaults for the
// read-back and given back afterwards; also unbinds a pixel-pack buffer so
// that the pixels land in client memory.
class PackStateGuard {
 public:
  // Saves everything before changing anything. The pack buffer has to go because, while one is
  // bound, glReadPixels takes its pointer argument as an offset into that buffer. With alignment
  // 4, an RGB row of 3 pixels takes 12 bytes instead of 9.
  explicit PackStateGuard(const GxOGLRenderContext& rc) : _rc(rc) {
    for (int i = 0; i < kN; ++i) glGetIntegerv(kNames[i], &_aSaved[i]);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &_iPackBuffer);
    for (int i = 0; i < kN; ++i) glPixelStorei(kNames[i], kDefaults[i]);
    if (_iPackBuffer) _rc.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  ~PackStateGuard() {
    for (int i = 0; i < kN; ++i) glPixelStorei(kNames[i], _aSaved[i]);
    if (_iPackBuffer) _rc.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(_iPackBuffer));
  }
  PackStateGuard(const PackStateGuard&) = delete;
  PackStateGuard& operator=(const PackStateGuard&) = delete;

 private:
  static constexpr int kN = 6;
  static constexpr GLenum kNames[kN] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS,
                                        GL_PACK_SKIP_ROWS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST};
  // Runs parallel to kNames: entry i is the value for name i, so both arrays and kN change
  // together.
  static constexpr GLint kDefaults[kN] = {4, 0, 0, 0, GL_FALSE, GL_FALSE};
  const GxOGLRenderContext& _rc;
  GLint _aSaved[kN] = {};
  GLint _iPackBuffer = 0;
};
}  // namespace

GxOGLRenderContext::GxOGLRenderContext(int w, int h) : GxRenderContext(w, h) {}

// Lets go in dependency order: first the binding, then context and surface, and the display last,
// since the EGL calls before it still need its dpy. A context that failed halfway through _init
// comes here too, hence the test of each handle.
GxOGLRenderContext::~GxOGLRenderContext() {
  if (_pNative) {
    if (t_pCurrent == this) {
      eglBindAPI(EGL_OPENGL_API);
      eglMakeCurrent(_pDisplay->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      t_pCurrent = nullptr;
    }
    // A context still current on another thread is destroyed by EGL once
    // that thread lets it go.
    if (_pNative->context != EGL_NO_CONTEXT) eglDestroyContext(_pDisplay->dpy, _pNative->context);
    if (_pNative->surface != EGL_NO_SURFACE) eglDestroySurface(_pDisplay->dpy, _pNative->surface);
    delete _pNative;
  }
  {
    // Another thread may still have this address in its t_pCurrent. Once it is out of the set,
    // makeCurrent there no longer follows the pointer.
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    liveContexts().erase(this);
  }
  if (_pDisplay) GxEGLDisplay::release();
}

// Returns null after recording an error. From acquire on, every way out must give the display
// reference back: by an explicit release until _pDisplay is set, and through the destructor after
// that.
GxOGLRenderContext* GxOGLRenderContext::_create(int w, int h, unsigned int uFormatFlags,
                                                unsigned int uOptionFlags) {
  if (w <= 0 || h <= 0) {
    GxErrorState::throwStdError(kClass, "create", "w > 0 && h > 0", GX_SEV_ARGUMENT);
    return nullptr;
  }
  const GxEGLDisplay* pDisplay = GxEGLDisplay::acquire();
  if (!pDisplay) {
    GxErrorState::rethrowError();
    return nullptr;
  }
  // Equal sizes pass: with a limit of 4096, a width of 4096 is accepted and 4097 is refused.
  if (w > pDisplay->maxPbufferWidth || h > pDisplay->maxPbufferHeight) {
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "Render target of %d x %d pixels exceeds the largest pbuffer (%d x %d)", w, h,
                  static_cast<int>(pDisplay->maxPbufferWidth),
                  static_cast<int>(pDisplay->maxPbufferHeight));
    GxErrorState::throwStdError(kClass, "create", buf, GX_SEV_RENDER_CONTEXT);
    GxEGLDisplay::release();
    return nullptr;
  }
  GxOGLRenderContext* pRC = new GxOGLRenderContext(w, h);
  if (!pRC) {
    GxErrorState::throwStdError(kClass, "create", "Allocation failed: new GxOGLRenderContext",
                                GX_SEV_MEMORY);
    GxEGLDisplay::release();
    return nullptr;
  }
  pRC->_pDisplay = pDisplay;  // the destructor now releases the display
  {
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    liveContexts().insert(pRC);
  }
  if (!pRC->_init(uFormatFlags, uOptionFlags)) {
    delete pRC;
    return nullptr;
  }
  return pRC;
}

// Creates surface, context and entry points in turn, then makes the context current for a moment
// to test and prepare it. A failure returns at once without cleaning up, because _create deletes
// the object and the destructor frees what was made.
bool GxOGLRenderContext::_init(unsigned int uFormatFlags, unsigned int uOptionFlags) {
  _uFormatFlags = uFormatFlags;
  _uOptionFlags = uOptionFlags;
  _pNative = new (std::nothrow) Native;
  if (!_pNative)
    return GxErrorState::throwStdError(kClass, "create", "Allocation failed: new Native",
                                       GX_SEV_MEMORY);
  EGLDisplay dpy = _pDisplay->dpy;
  const EGLint aSurface[] = {EGL_WIDTH, _w, EGL_HEIGHT, _h, EGL_NONE};
  _pNative->surface = eglCreatePbufferSurface(dpy, _pDisplay->config, aSurface);
  if (_pNative->surface == EGL_NO_SURFACE)
    return eglFailure("create", "eglCreatePbufferSurface failed", GX_SEV_RENDER_CONTEXT);
  // eglCreateContext makes a context for the API bound to the thread, and EGL's initial choice is
  // OpenGL ES. Without this call the desktop attributes would be applied to the wrong API.
  if (!eglBindAPI(EGL_OPENGL_API))
    return eglFailure("create", "eglBindAPI(EGL_OPENGL_API) failed", GX_SEV_RENDER_CONTEXT);
  _pNative->context = eglCreateContext(dpy, _pDisplay->config, _pDisplay->shareRoot,
                                       GxEGLDisplay::contextAttribs());
  if (_pNative->context == EGL_NO_CONTEXT)
    return eglFailure("create", "eglCreateContext failed", GX_SEV_RENDER_CONTEXT);
  if (!_loadEntryPoints()) return false;

  // Check the context and give it its initial state, then hand the calling
  // thread back whatever it had current.
  EGLDisplay prevDpy = eglGetCurrentDisplay();
  // eglMakeCurrent takes display, both surfaces and context, so all four are needed to restore the
  // caller's binding. t_pCurrent is left alone here, as the same context is to be current again at
  // the end.
  EGLContext prevCtx = eglGetCurrentContext();
  EGLSurface prevDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface prevRead = eglGetCurrentSurface(EGL_READ);
  if (!eglMakeCurrent(dpy, _pNative->surface, _pNative->surface, _pNative->context))
    return eglFailure("create", "eglMakeCurrent failed", GX_SEV_RENDER_CONTEXT);
  bool bOk = true;
  int major = 0, minor = 0;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // "4.5 (Compatibility Profile)" gives 4 and 5 and passes. A string starting "OpenGL ES" has no
  // leading number, so sscanf matches nothing and the context is refused.
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) {
    bOk = GxErrorState::throwStdError(kClass, "create", "OpenGL 3.0 or later is required",
                                      GX_SEV_RENDER_CONTEXT);
  } else {
    drainGLErrors();
    GLint cMaxDepth = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &cMaxDepth);
    // The model-view stack belongs to the fixed-function pipeline; a core profile answers this
    // query with an error. Errors were drained just before, so one seen here comes from the query.
    // A depth below 2 would leave no room for a single push.
    if (glGetError() != GL_NO_ERROR || cMaxDepth < 2) {
      bOk = GxErrorState::throwStdError(
          kClass, "create", "OpenGL compatibility profile with display lists is required",
          GX_SEV_RENDER_CONTEXT);
    } else {
      // The bottom entry holds the view matrix and is not pushed by anyone: a stack of 32 entries
      // allows 31 pushes.
      _cMaxModelDepth = cMaxDepth - 1;
      // Exact colours and depths: no dithering; one light at the eye for lit drawing.
      glDisable(GL_DITHER);
      glEnable(GL_LIGHT0);
      glShadeModel(GL_SMOOTH);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glMatrixMode(GL_MODELVIEW);
      // Writes every state group once, so that OpenGL agrees with _xState from the start and later
      // calls need to send just what changed.
      _applyState(eStateAll);
      _uDirty = 0;
    }
  }
  if (prevCtx != EGL_NO_CONTEXT)
    eglMakeCurrent(prevDpy, prevDraw, prevRead, prevCtx);
  else
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return bOk;
}

// Fills the function-pointer members by name. The macro makes the looked-up string and the slot
// from the same token, so they cannot drift apart. EGL needs no current context for the lookup, so
// it can run before eglMakeCurrent; the first name not found ends it with an error.
bool GxOGLRenderContext::_loadEntryPoints() {
  struct Entry {
    const char* name;
    void (**slot)();
  };
  // The pointers differ only in their signature; each is stored in its own type.
#define GX_GL_ENTRY(NAME) \
  { #NAME, reinterpret_cast < void (**)()>(&NAME) }
  const Entry aEntries[] = {GX_GL_ENTRY(glGenBuffers),
                            GX_GL_ENTRY(glBindBuffer),
                            GX_GL_ENTRY(glBufferData),
                            GX_GL_ENTRY(glMapBuffer),
                            GX_GL_ENTRY(glUnmapBuffer),
                            GX_GL_ENTRY(glDeleteBuffers),
                            GX_GL_ENTRY(glGenFramebuffers),
                            GX_GL_ENTRY(glBindFramebuffer),
                            GX_GL_ENTRY(glCheckFramebufferStatus),
                            GX_GL_ENTRY(glFramebufferRenderbuffer),
                            GX_GL_ENTRY(glDeleteFramebuffers),
                            GX_GL_ENTRY(glGenRenderbuffers),
                            GX_GL_ENTRY(glBindRenderbuffer),
                            GX_GL_ENTRY(glRenderbufferStorage),
                            GX_GL_ENTRY(glDeleteRenderbuffers),
                            GX_GL_ENTRY(glUseProgram)};
#undef GX_GL_ENTRY
  for (const Entry& e : aEntries) {
    *e.slot = eglGetProcAddress(e.name);
    if (!*e.slot) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "OpenGL entry point missing: %s", e.name);
      return GxErrorState::throwStdError(kClass, "create", buf, GX_SEV_RENDER_CONTEXT);
    }
  }
  return true;
}

GxOGLRenderContext* GxOGLRenderContext::currentOnThisThread() { return t_pCurrent; }

int GxOGLRenderContext::numLiveContexts() {
  std::lock_guard<std::mutex> lock(s_xOwnerMutex);
  return static_cast<int>(liveContexts().size());
}

// Claims the context for this thread, switches EGL over, frees the claim on the context that was
// current here, then applies waiting state and pending deletions. The claim comes before the EGL
// call so that two threads cannot both get past the owner test.
bool GxOGLRenderContext::makeCurrent() {
  const std::thread::id self = std::this_thread::get_id();
  // Already current by both records: no switch is needed, but lists freed by threads without a
  // context may still be waiting.
  if (t_pCurrent == this && eglGetCurrentContext() == _pNative->context) {
    Gx::g_pInstanceGAPIObjMgr->_flushDeletions();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    if (_idOwner != std::thread::id() && _idOwner != self)
      return GxErrorState::throwStdError(
          kClass, "makeCurrent", "Render context is current on another thread", GX_SEV_INTERNAL);
    _idOwner = self;  // claimed: no other thread can take it meanwhile
  }
  eglBindAPI(EGL_OPENGL_API);
  if (!eglMakeCurrent(_pDisplay->dpy, _pNative->surface, _pNative->surface, _pNative->context)) {
    // After a failed switch the claim is withdrawn, unless the context was this thread's before
    // the call; then the ownership it had stays.
    bool bWasHere = t_pCurrent == this;
    {
      std::lock_guard<std::mutex> lock(s_xOwnerMutex);
      if (!bWasHere) _idOwner = std::thread::id();
    }
    return eglFailure("makeCurrent", "eglMakeCurrent failed", GX_SEV_INTERNAL);
  }
  {
    // The previous context may have been deleted by another thread, leaving t_pCurrent dangling.
    // It is looked up among the live contexts before it is dereferenced, and the lock keeps it
    // from leaving the set in between.
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    // The context that was current here has been let go by EGL.
    if (t_pCurrent && t_pCurrent != this && liveContexts().count(t_pCurrent))
      t_pCurrent->_idOwner = std::thread::id();
  }
  t_pCurrent = this;
  // Catches up with changes made while the context was not current. It must follow the EGL switch,
  // or the commands would go to another context.
  if (_uDirty) {
    _applyState(_uDirty);
    _uDirty = 0;
  }
  Gx::g_pInstanceGAPIObjMgr->_flushDeletions();
  return true;
}

// Gives the context up so that another thread can take it. One that is current nowhere counts as
// released; one held by another thread is refused, since EGL can unbind only on the calling
// thread. The owner is cleared after EGL has let go, so nobody can claim it too early.
bool GxOGLRenderContext::release() {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    if (_idOwner == std::thread::id()) return true;
    if (_idOwner != self)
      return GxErrorState::throwStdError(
          kClass, "release", "Render context is current on another thread", GX_SEV_INTERNAL);
  }
  eglBindAPI(EGL_OPENGL_API);
  if (!eglMakeCurrent(_pDisplay->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
    return eglFailure("release", "eglMakeCurrent failed", GX_SEV_INTERNAL);
  {
    std::lock_guard<std::mutex> lock(s_xOwnerMutex);
    _idOwner = std::thread::id();
  }
  if (t_pCurrent == this) t_pCurrent = nullptr;
  return true;
}

bool GxOGLRenderContext::isCurrent() const { return t_pCurrent == this; }

// Compares the thread's pointer only and does not ask EGL.
bool GxOGLRenderContext::_requireCurrent(const char* op) const {
  return isCurrent() ? true : _notCurrent(op);
}

// Bits gather while the context is not current. _applyState reads _xState when it runs, so three
// viewport changes in that time cost one glViewport with the last values.
bool GxOGLRenderContext::_stateChanged(unsigned int uStates) {
  if (isCurrent())
    _applyState(uStates);
  else
    _uDirty |= uStates;
  return true;
}

// Sends the groups named in uStates from _xState to OpenGL. The context must be current; nothing
// here checks it.
void GxOGLRenderContext::_applyState(unsigned int uStates) {
  const DeviceState& s = _xState;
  if (uStates & eStateViewport)
    glViewport(s.aiViewport[0], s.aiViewport[1], s.aiViewport[2], s.aiViewport[3]);
  if (uStates & eStateColorMask)
    glColorMask(s.abColorMask[0], s.abColorMask[1], s.abColorMask[2], s.abColorMask[3]);
  // The depth mask follows the depth test. clear() opens the mask for a moment and puts it back by
  // this same rule, so both places have to change together.
  if (uStates & eStateCaps) {
    if (s.uCaps & eCapDepth) {
      glEnable(GL_DEPTH_TEST);
      glDepthMask(GL_TRUE);
    } else {
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
    }
    if (s.uCaps & eCapStencil)
      glEnable(GL_STENCIL_TEST);
    else
      glDisable(GL_STENCIL_TEST);
  }
  if (uStates & eStateDepthFunc) glDepthFunc(glCompareFunc(s.uDepthFunc));
  if (uStates & eStateCull) {
    if (s.uCullMode == eCullNone) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      // Any mode other than none, back and front culls both faces; polygons then vanish, while
      // points and lines are still drawn.
      glCullFace(s.uCullMode == eCullBack    ? GL_BACK
                 : s.uCullMode == eCullFront ? GL_FRONT
                                             : GL_FRONT_AND_BACK);
    }
  }
  if (uStates & eStateBlend) {
    if (s.uBlendMode == eBlendNone) {
      glDisable(GL_BLEND);
    } else {
      glEnable(GL_BLEND);
      // Alpha mode mixes: a source alpha of 0.25 gives a quarter of the new colour and three
      // quarters of the old. The remaining mode adds the two colours.
      if (s.uBlendMode == eBlendAlpha)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      else
        glBlendFunc(GL_ONE, GL_ONE);
    }
  }
  if (uStates & eStateLighting) {
    if (s.bLighting)
      glEnable(GL_LIGHTING);
    else
      glDisable(GL_LIGHTING);
  }
}

// Unknown bits are refused before anything is cleared. eCurrentBuffer is accepted but selects
// nothing by itself, so given alone it leaves the mask at 0 and glClear is skipped.
bool GxOGLRenderContext::clear(unsigned int uBuffers) {
  const unsigned int uKnown = eColorBuffer | eCurrentBuffer | eDepthBuffer | eStencilBuffer;
  if (uBuffers & ~uKnown)
    return GxErrorState::throwStdError(kClass, "clear", "Unknown buffer code", GX_SEV_ARGUMENT);
  if (!_requireCurrent("clear")) return false;
  GLbitfield mask = 0;
  if (uBuffers & eDepthBuffer) {
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);  // clearing obeys the depth mask: always clear
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (uBuffers & eStencilBuffer) {
    glClearStencil(0);
    // Stencil clearing obeys its write mask as well; all bits are opened so that every plane
    // becomes 0.
    glStencilMask(~0u);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (uBuffers & eColorBuffer) {
    glClearColor(_afBackground[0], _afBackground[1], _afBackground[2], _afBackground[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (mask) glClear(mask);
  // Puts the depth mask back to what the depth capability calls for, before the ramp or later
  // drawing.
  if (uBuffers & eDepthBuffer) glDepthMask((_xState.uCaps & eCapDepth) ? GL_TRUE : GL_FALSE);
  if ((uBuffers & eColorBuffer) && _bRampEnable) _drawBackgroundRamp();
  return true;
}

void GxOGLRenderContext::_drawBackgroundRamp() {
  // A quad over the whole target, drawn with fixed-function state and
  // without touching the depth buffer; everything changed is given back.
  GLint iProgram = 0;
  // A bound program would replace the fixed-function colouring. glPushAttrib does not save the
  // program binding, so it is kept by hand.
  glGetIntegerv(GL_CURRENT_PROGRAM, &iProgram);
  if (iProgram) glUseProgram(0);
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT |
               GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_STENCIL_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glShadeModel(GL_SMOOTH);
  glViewport(0, 0, _w, _h);
  GLint iMode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &iMode);
  // Matrices and matrix mode are outside the attribute groups pushed above. They are copied to
  // memory instead of being pushed, which takes no stack entry: the projection stack may have just
  // two, and the model-view entries are counted by _cModelDepth.
  GLfloat afProj[16], afModel[16];
  glGetFloatv(GL_PROJECTION_MATRIX, afProj);
  glGetFloatv(GL_MODELVIEW_MATRIX, afModel);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Under identity matrices -1 to 1 spans the whole viewport. The lower corners carry the
  // background and the upper ones the ramp colour, with interpolation between: 0.2 below and 0.8
  // above give 0.5 at mid-height.
  glBegin(GL_QUADS);
  glColor4fv(_afBackground);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  glColor4fv(_afRampTop);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(afProj);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(afModel);
  // Comes after both loads, because each of them needed its own matrix mode.
  glMatrixMode(static_cast<GLenum>(iMode));
  glPopAttrib();
  if (iProgram) glUseProgram(static_cast<GLuint>(iProgram));
}

// Checks the arguments first and the current context last. An empty rectangle inside the target
// therefore succeeds without a destination or a current context, while a bad format or position is
// refused even when empty.
bool GxOGLRenderContext::readPixels(int x, int y, int w, int h, unsigned int uBuffer,
                                    unsigned int uFormat, unsigned int uType, void* pDst,
                                    std::size_t cbDst) {
  const char* op = "readPixels";
  const unsigned int uKnown = eColorBuffer | eCurrentBuffer | eDepthBuffer | eStencilBuffer;
  if (uBuffer & ~uKnown)
    return GxErrorState::throwStdError(kClass, op, "Unknown buffer code", GX_SEV_ARGUMENT);
  std::size_t cbNeeded = 0;
  if (!readBackSize(w, h, uFormat, uType, cbNeeded)) return GxErrorState::rethrowError();
  const bool bDepth = uFormat == eFormatDepth;
  // One matching bit is enough: depth format needs eDepthBuffer, the colour formats need
  // eColorBuffer, and further known bits do no harm.
  if (!(uBuffer & (bDepth ? eDepthBuffer : eColorBuffer)))
    return GxErrorState::throwStdError(kClass, op, "Buffer code does not match the pixel format",
                                       GX_SEV_ARGUMENT);
  // The sums are made in 64 bits, since x = 2147483647 with w = 1 would overflow an int. Touching
  // the edge is allowed: x = 90 and w = 10 fit a width of 100.
  if (x < 0 || y < 0 || static_cast<std::int64_t>(x) + w > _w ||
      static_cast<std::int64_t>(y) + h > _h)
    return GxErrorState::throwStdError(kClass, op, "Read-back rectangle leaves the render target",
                                       GX_SEV_ARGUMENT);
  if (w == 0 || h == 0) return true;
  if (!pDst) return GxErrorState::throwStdError(kClass, op, "pDst != 0", GX_SEV_ARGUMENT);
  if (cbDst < cbNeeded)
    return GxErrorState::throwStdError(kClass, op, "Read-back buffer too small", GX_SEV_ARGUMENT);
  if (!_requireCurrent(op)) return false;

  drainGLErrors();
  bool bOk = true;
  {
    // The inner scope gives the caller's pack state back before the error check, whichever way the
    // read went.
    PackStateGuard guard(*this);
    // Depth as bytes takes its own way because glReadPixels would do its own conversion, which
    // need not truncate.
    if (bDepth && uType == eTypeUByte) {
      bOk = _readDepthBytes(x, y, w, h, static_cast<unsigned char*>(pDst));
    } else {
      glReadPixels(x, y, w, h,
                   bDepth ? GL_DEPTH_COMPONENT : (uFormat == eFormatRGB ? GL_RGB : GL_RGBA),
                   uType == eTypeFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, pDst);
    }
  }
  if (!bOk) return false;
  GLenum err = glGetError();
  return err == GL_NO_ERROR ? true : glFailure(op, "glReadPixels", err);
}

// Must run under a PackStateGuard and with checked, non-zero w and h. Strips keep the float buffer
// small: a width of 1000 gives 65 rows or 65000 floats at a time, and a width of 65536 or more
// goes row by row. The buffer is a member that only grows, so later reads use it again.
bool GxOGLRenderContext::_readDepthBytes(int x, int y, int w, int h, unsigned char* pDst) {
  // Read floats a strip of rows at a time and scale them as the float
  // read-back is scaled by its users: (int)(depth * 255.0), truncated.
  const int cStripRows = w >= 65536 ? 1 : 65536 / w;
  const std::size_t cFloats =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(cStripRows < h ? cStripRows : h);
  if (_vfDepthStrip.length() < cFloats && !_vfDepthStrip.setLength(cFloats))
    return GxErrorState::rethrowError();
  const std::size_t cbRow = readBackRowBytes(w, eFormatDepth, eTypeUByte);
  for (int r0 = 0; r0 < h; r0 += cStripRows) {
    // The last strip takes what is left: with h = 100 and strips of 65 rows, the second one reads
    // 35.
    const int cRows = h - r0 < cStripRows ? h - r0 : cStripRows;
    glReadPixels(x, y + r0, w, cRows, GL_DEPTH_COMPONENT, GL_FLOAT, _vfDepthStrip.data());
    for (int r = 0; r < cRows; ++r) {
      // Float rows are multiples of 4 bytes, so the pack alignment of 4 adds no padding and rows
      // lie exactly w floats apart. The destination has its own row stride, cbRow, counted from
      // the first row of the whole rectangle.
      const float* pf = _vfDepthStrip.data() + static_cast<std::size_t>(r) * w;
      unsigned char* pb = pDst + static_cast<std::size_t>(r0 + r) * cbRow;
      for (int c = 0; c < w; ++c) {
        // A depth of 0.5 gives 127.5 and becomes 127; 1.0 gives 255. The clamp keeps the cast to a
        // byte from wrapping.
        int v = static_cast<int>(static_cast<double>(pf[c]) * 255.0);
        pb[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return true;
}

bool GxOGLRenderContext::applyMatrices() {
  if (!_requireCurrent("applyMatrices")) return false;
  // A row-vector matrix read column by column, as OpenGL reads it, is the
  // column-vector form of the same transform: upload as stored.
  glMatrixMode(GL_PROJECTION);
  // In a row-vector matrix the translation is in the fourth row, floats 12 to 14 in memory, which
  // is where OpenGL looks for it.
  glLoadMatrixf(&_xProj.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  // Replaces the top of the model-view stack and leaves _cModelDepth as it is. Between a push and
  // its pop, this would drop the model transform of that level.
  glLoadMatrixf(&_xView.m[0][0]);
  return true;
}

// Copies the top matrix, so the new level starts from the view and model transforms so far. The
// depth is counted here because, while a list is being compiled, OpenGL reports a stack overflow
// only when the list is called.
bool GxOGLRenderContext::pushModelMatrix() {
  if (!_requireCurrent("pushModelMatrix")) return false;
  if (_cModelDepth >= _cMaxModelDepth)
    return GxErrorState::throwStdError(kClass, "pushModelMatrix", "Model-matrix stack overflow",
                                       GX_SEV_INTERNAL);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ++_cModelDepth;
  return true;
}

// Changes the top matrix for good, so callers bracket it with push and pop. The new matrix acts on
// points before those already there: an inner part's transform goes first, then that of its
// parent, then the view.
bool GxOGLRenderContext::multModelMatrix(const GxSquareMatrix<double, 4>& xModel) {
  if (!xModel.isFinite())
    return GxErrorState::throwStdError(kClass, "multModelMatrix", "Matrix is not finite",
                                       GX_SEV_ARGUMENT);
  if (!_requireCurrent("multModelMatrix")) return false;
  glMatrixMode(GL_MODELVIEW);
  glMultMatrixd(&xModel.m[0][0]);
  return true;
}

// Depth 0 is the level that holds the view matrix; it is refused here, so a surplus pop never
// reaches OpenGL.
bool GxOGLRenderContext::popModelMatrix() {
  if (!_requireCurrent("popModelMatrix")) return false;
  if (_cModelDepth <= 0)
    return GxErrorState::throwStdError(kClass, "popModelMatrix", "Model-matrix stack is empty",
                                       GX_SEV_INTERNAL);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  --_cModelDepth;
  return true;
}

// While the material is locked the call succeeds without looking at its values, so even a
// non-finite colour passes unnoticed then. Otherwise all values are checked before the first
// OpenGL call, and a refused material leaves the old one whole.
bool GxOGLRenderContext::setMaterial(const MaterialColors& xMaterial) {
  if (_bMaterialLocked) return true;
  const float* aColors[] = {xMaterial.afAmbient, xMaterial.afDiffuse, xMaterial.afSpecular,
                            xMaterial.afEmission};
  for (const float* pf : aColors)
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(pf[i]))
        return GxErrorState::throwStdError(kClass, "setMaterial", "Colour is not finite",
                                           GX_SEV_ARGUMENT);
  if (!std::isfinite(xMaterial.fShininess))
    return GxErrorState::throwStdError(kClass, "setMaterial", "Shininess is not finite",
                                       GX_SEV_ARGUMENT);
  if (!_requireCurrent("setMaterial")) return false;
  // OpenGL accepts shininess from 0 to 128 and raises an error outside it: 200 becomes 128 and -5
  // becomes 0.
  float fShininess = xMaterial.fShininess < 0.0f     ? 0.0f
                     : xMaterial.fShininess > 128.0f ? 128.0f
                                                     : xMaterial.fShininess;
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, xMaterial.afAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, xMaterial.afDiffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, xMaterial.afSpecular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, xMaterial.afEmission);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, fShininess);
  // With lighting off OpenGL ignores the material and draws in the current colour, so the diffuse
  // colour serves there.
  glColor4fv(xMaterial.afDiffuse);
  return true;
}

// A locked program makes this a successful no-op. Program 0 returns to fixed-function drawing. Old
// errors are drained first, so a failure reported here belongs to glUseProgram.
bool GxOGLRenderContext::useShaderProgram(unsigned int uProgram) {
  if (_bShadersLocked) return true;
  if (!_requireCurrent("useShaderProgram")) return false;
  drainGLErrors();
  glUseProgram(uProgram);
  GLenum err = glGetError();
  return err == GL_NO_ERROR ? true : glFailure("useShaderProgram", "glUseProgram", err);
}

// False does not prove that the list is absent: without a current context OpenGL cannot be asked.
// A handle that is reserved but not yet compiled is false as well.
bool GxOGLRenderContext::isDspListDefined(unsigned int hList) const {
  if (hList == 0 || !isCurrent()) return false;
  return glIsList(hList) == GL_TRUE;
}

// OpenGL cannot nest list definitions, hence the test of _hCompiling, which is set only after
// glNewList has succeeded. An existing list under the same name is replaced at endDspList.
bool GxOGLRenderContext::beginDspList(unsigned int hList) {
  if (hList == 0)
    return GxErrorState::throwStdError(kClass, "beginDspList", "hList != 0", GX_SEV_ARGUMENT);
  if (_hCompiling)
    return GxErrorState::throwStdError(kClass, "beginDspList",
                                       "A display list is already being compiled", GX_SEV_INTERNAL);
  if (!_requireCurrent("beginDspList")) return false;
  drainGLErrors();
  glNewList(hList, GL_COMPILE);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) return glFailure("beginDspList", "glNewList", err);
  _hCompiling = hList;
  // Compiled commands are not executed: what they change is given back at
  // the end.
  _xCompileSaved = _xState;
  // Pushes and pops made while compiling are recorded but still move the counter, so its starting
  // value is kept for the comparison in endDspList.
  _cCompileSavedDepth = _cModelDepth;
  return true;
}

// Closes the list and restores the bookkeeping before any error is returned, so a failed compile
// does not block the next beginDspList.
bool GxOGLRenderContext::endDspList() {
  if (!_hCompiling)
    return GxErrorState::throwStdError(kClass, "endDspList", "No display list is being compiled",
                                       GX_SEV_INTERNAL);
  if (!_requireCurrent("endDspList")) return false;
  glEndList();
  GLenum err = glGetError();
  _hCompiling = 0;
  _xState = _xCompileSaved;
  // Starting at depth 3, two pushes and one pop end at 4: the list is reported as unbalanced and
  // the counter goes back to 3.
  const bool bBalanced = _cModelDepth == _cCompileSavedDepth;
  _cModelDepth = _cCompileSavedDepth;
  if (err != GL_NO_ERROR) return glFailure("endDspList", "glEndList", err);
  if (!bBalanced)
    return GxErrorState::throwStdError(kClass, "endDspList",
                                       "Display list leaves the model-matrix stack unbalanced",
                                       GX_SEV_INTERNAL);
  return true;
}

bool GxOGLRenderContext::callDspList(unsigned int hList) {
  if (!_requireCurrent("callDspList")) return false;
  // Refuses a list that would call itself while being compiled. With no compile running
  // _hCompiling is 0, so handle 0 is caught by the same comparison. glIsList is answered at once
  // even during a compile, whereas glCallList is then recorded into the open list.
  if (hList == _hCompiling || glIsList(hList) != GL_TRUE)
    return GxErrorState::throwStdError(kClass, "callDspList", "Display list is not defined",
                                       GX_SEV_ARGUMENT);
  glCallList(hList);
  return true;
}
