// The seven slice renderers. Each sweeps the slice camera over the six
// directions, draws every slab between consecutive grid planes into a depth
// buffer (as tiles of one image, or one image per slice), reads the depth
// back as crossing distances (8-bit, packed 24-bit depth with stencil, or
// float; through the render context, pixel buffers or a frame-buffer object)
// and hands each pass of slices to insertion, on this thread or through a
// slice thread that inserts one pass while the next is drawn.
#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/core/GxThread.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxShape.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

// Slices of one bank of the plain modes' buffers.
constexpr int kPlainBank = 16;

// Modes 2 and 3 give each slice its own buffer; the other modes share one image per pass.
// _insertSlices makes the same split, so the two tests have to agree.
bool isTiledMode(unsigned uMode) { return uMode != 2 && uMode != 3; }
// Modes 1, 3, 4 and 6 read back into pixel buffers, which must be mapped before insertion can read
// them; modes 0, 2 and 5 read straight into client memory.
bool isPBOMode(unsigned uMode) { return uMode == 1 || uMode == 3 || uMode == 4 || uMode == 6; }

// Pixels across, rows and slices of direction a.
void directionLayout(const GxFixedVec<int, 3>& N, int a, int& cols, int& rows, int& n) {
  // Directions 2k and 2k+1 run along the same axis and so share a layout. N points on an axis
  // bound N-1 slabs: a 5x4x3 grid gives directions 0 and 1 images of 3 columns by 4 rows and 4
  // slices, and directions 4 and 5 images of 5 by 4 and 2 slices.
  switch (a / 2) {
    case 0:
      cols = N[2], rows = N[1], n = N[0] - 1;
      break;
    case 1:
      cols = N[0], rows = N[2], n = N[1] - 1;
      break;
    default:
      cols = N[0], rows = N[1], n = N[2] - 1;
      break;
  }
}

}  // namespace

// Draws slab s into whatever viewport and depth buffer the caller has set; it neither clears nor
// reads back. The matrices have to be applied before the first shape is drawn.
bool SweptVolumeSimplifier::_renderSlice(int s) {
  GxSquareMatrix<float, 4> xView, xProj;
  if (!_pCamera->getMatrices(s, xView, xProj)) return GxErrorState::rethrowError();
  if (!_pRC->setViewMatrix(xView) || !_pRC->setProjectionMatrix(xProj) || !_pRC->applyMatrices())
    return GxErrorState::rethrowError();
  if (_bDrawEndPoses)
    for (int g = 0; g < _nGen; ++g)
      if (!_drawGeneratorEndPoses(g)) return GxErrorState::rethrowError();
  for (const Gx::SharedPtr<GxShape>& sp : _vspRuledShapes)
    if (!_drawShape(sp.get())) return GxErrorState::rethrowError();
  return true;
}

// Counterpart of _renderSlice that replays display lists under the same matrices. Here too the
// caller owns viewport, clear and read-back.
bool SweptVolumeSimplifier::_renderSliceDispList(int s) {
  GxSquareMatrix<float, 4> xView, xProj;
  if (!_pCamera->getMatrices(s, xView, xProj)) return GxErrorState::rethrowError();
  if (!_pRC->setViewMatrix(xView) || !_pRC->setProjectionMatrix(xProj) || !_pRC->applyMatrices())
    return GxErrorState::rethrowError();
  // The loop stops at the shorter of the list array and the generator count, with a negative count
  // taken as zero. A zero handle means there is no list for that generator and is skipped, not
  // treated as an error.
  if (_bDrawEndPoses)
    for (std::size_t g = 0;
         g < _vhZRDspList.length() && g < static_cast<std::size_t>(std::max(_nGen, 0)); ++g)
      if (_vhZRDspList[g] && !_pRC->callDspList(_vhZRDspList[g]))
        return GxErrorState::rethrowError();
  if (_hDynZRDspList && !_pRC->callDspList(_hDynZRDspList)) return GxErrorState::rethrowError();
  return true;
}

// In these seven entry points the number is the mode that _uRenderMode must already hold, and the
// string is the operation name that errors are reported under.
bool SweptVolumeSimplifier::_renderTiled() { return _renderPasses("_renderTiled", 0); }
bool SweptVolumeSimplifier::_renderTiledPBO() { return _renderPasses("_renderTiledPBO", 1); }
bool SweptVolumeSimplifier::_render() { return _renderPasses("_render", 2); }
bool SweptVolumeSimplifier::_renderPBO() { return _renderPasses("_renderPBO", 3); }
bool SweptVolumeSimplifier::_renderFBO() { return _renderPasses("_renderFBO", 4); }
bool SweptVolumeSimplifier::_renderFloat() { return _renderPasses("_renderFloat", 5); }
bool SweptVolumeSimplifier::_renderFloatPBO() { return _renderPasses("_renderFloatPBO", 6); }

// Maps or unmaps the buffers insertion is about to read, leaving their addresses in _apSlice for
// _insertSlices. It relies on _iInsBuf and _nInsCount describing the current pass, and pGL must be
// current on the calling thread, which is the slice thread or the renderer's.
bool SweptVolumeSimplifier::_mapInsertSide(GxOGLRenderContext* pGL, bool bMap) {
  // Mode 3 has one buffer per slice, so a short last pass maps just the slices it holds; the other
  // pixel-buffer modes keep the whole pass in one buffer.
  const int nBufs = _uRenderMode == 3 ? _nInsCount : 1;
  bool bOk = true;
  for (int i = _iInsBuf; i < _iInsBuf + nBufs; ++i) {
    pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, _auPBO[i]);
    if (bMap) {
      _apSlice[i] =
          static_cast<unsigned char*>(pGL->glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
      if (!_apSlice[i]) bOk = false;
    } else if (_apSlice[i]) {
      // A null entry marks a buffer that is not mapped, so unmapping skips it and can follow a
      // partly failed mapping.
      pGL->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
      _apSlice[i] = nullptr;
    }
  }
  pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (!bOk) {
    // Releases the buffers that did map before the error is recorded. The nested call cannot
    // recurse further, because bOk stays true when unmapping.
    _mapInsertSide(pGL, false);
    return GxErrorState::throwStdError(kClassName, "_mapInsertSide",
                                       "_apSlice[i] = glMapBuffer(GL_PIXEL_PACK_BUFFER)",
                                       GX_SEV_INTERNAL);
  }
  return true;
}

// Shared body of all seven renderers. It checks the settings, creates the mode's GL objects,
// starts the slice thread if one is used, then draws, reads and hands over pass after pass for
// each direction. Once the thread has been created, failures leave through fail() or the closing
// stopThread(), so that it is joined before the buffers it maps are deleted.
bool SweptVolumeSimplifier::_renderPasses(const char* op, unsigned uMode) {
  if (_bReadyForInsert)
    return GxErrorState::throwStdError(kClassName, op, "_bReadyForInsert == false",
                                       GX_SEV_INTERNAL);
  // Insertion reads the buffers of _uRenderMode: a renderer runs only in its own mode.
  if (_uRenderMode != uMode) {
    const std::string text = "_uRenderMode == " + std::to_string(uMode);
    return GxErrorState::throwStdError(kClassName, op, text.c_str(), GX_SEV_INTERNAL);
  }
  if (!_pRC) return GxErrorState::throwStdError(kClassName, op, "_pRC", GX_SEV_INTERNAL);
  if (!_pCamera) return GxErrorState::throwStdError(kClassName, op, "_pCamera", GX_SEV_INTERNAL);
  const bool bTiled = isTiledMode(uMode), bPBO = isPBOMode(uMode);
  // A pass must draw at least one slice, a tiled pass exactly its tiles, and
  // a plain pass no more slices than a bank of buffers holds (16); settings
  // that break this are refused before anything is drawn.
  if (_cBlk < 1) return GxErrorState::throwStdError(kClassName, op, "_cBlk > 0", GX_SEV_INTERNAL);
  if (bTiled && _cxBlk * _cyBlk != _cBlk)
    return GxErrorState::throwStdError(kClassName, op, "_cxBlk*_cyBlk == _cBlk", GX_SEV_INTERNAL);
  if (!bTiled && _cBlk > kPlainBank)
    return GxErrorState::throwStdError(kClassName, op, "_cBlk <= 16", GX_SEV_INTERNAL);
  GxOGLRenderContext* pGL = nullptr;
  if (bPBO) {
    if (!_pRC->isA(GxOGLRenderContext::classTypeID()))
      return GxErrorState::throwStdError(
          kClassName, op, "_pRC->isA(GxOGLRenderContext::classTypeID())", GX_SEV_INTERNAL);
    pGL = static_cast<GxOGLRenderContext*>(_pRC.get());
  }
  if (!_pRC->isCurrent() && !_pRC->makeCurrent()) return GxErrorState::rethrowError();
  // Four bytes per pixel cover both read-back formats of the pixel buffers, packed depth with
  // stencil and float depth.
  const std::size_t cbPBO = 4 * static_cast<std::size_t>(_cbSlice);
  if ((uMode == 0 || uMode == 5) && (_avTileBuf[0].length() < (uMode == 5 ? cbPBO : _cbSlice) ||
                                     _avTileBuf[1].length() < _avTileBuf[0].length()))
    return GxErrorState::throwStdError(kClassName, op, "_avTileBuf[i].length() >= cbTile",
                                       GX_SEV_INTERNAL);

  // Double buffering: where the renderer writes, what insertion reads.
  _iRendBuf = 0;
  // Both indices are the first buffer of a bank, and handOver swaps them. Plain modes need a bank
  // per side: mode 2 uses 0-15 and 16-31, while mode 3 with _cBlk = 8 uses 0-7 and 8-15. Tiled
  // modes alternate between buffers 0 and 1.
  _iInsBuf = uMode == 2 ? kPlainBank : uMode == 3 ? _cBlk : 1;

  // ---- mode-specific set-up; the tear-down runs on every way out ----
  const int nPBO = uMode == 3 ? 2 * _cBlk : uMode == 4 ? 3 : bPBO ? 2 : 0;
  bool bFBOs = false;
  // Captures by reference, so it sees bFBOs as it is when called and deletes framebuffers only
  // once they have been generated. Names are zeroed after deletion so that no stale one remains in
  // the members.
  auto tearDown = [&] {
    if (bFBOs) {
      pGL->glBindFramebuffer(GL_FRAMEBUFFER, 0);
      pGL->glBindRenderbuffer(GL_RENDERBUFFER, 0);
      pGL->glDeleteFramebuffers(3, _auFBO);
      pGL->glDeleteRenderbuffers(6, _auRBO);
      std::fill(_auFBO, _auFBO + 3, 0u);
      std::fill(_auRBO, _auRBO + 6, 0u);
    }
    if (nPBO > 0) {
      pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      pGL->glDeleteBuffers(nPBO, _auPBO);
      std::fill(_auPBO, _auPBO + nPBO, 0u);
    }
  };
  if (nPBO > 0) {
    pGL->glGenBuffers(nPBO, _auPBO);
    for (int i = 0; i < nPBO; ++i) {
      pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, _auPBO[i]);
      // The null data pointer reserves storage without filling it; glReadPixels writes into it
      // later.
      pGL->glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(cbPBO), nullptr,
                        GL_STREAM_READ);
    }
    pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  if (uMode == 4) {
    bFBOs = true;
    pGL->glGenFramebuffers(3, _auFBO);
    pGL->glGenRenderbuffers(6, _auRBO);
    for (int i = 0; i < 3; ++i) {
      pGL->glBindFramebuffer(GL_FRAMEBUFFER, _auFBO[i]);
      pGL->glBindRenderbuffer(GL_RENDERBUFFER, _auRBO[i]);
      pGL->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, _w, _h);
      pGL->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                     _auRBO[i]);
      pGL->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                     _auRBO[i]);
      pGL->glBindRenderbuffer(GL_RENDERBUFFER, _auRBO[3 + i]);
      pGL->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, _w, _h);
      pGL->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     _auRBO[3 + i]);
      if (pGL->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        tearDown();
        return GxErrorState::throwStdError(kClassName, op, "status == 0x8CD5", GX_SEV_INTERNAL);
      }
      // Sets the far value that the direct glClear calls of mode 4 use, both here and at the start
      // of each pass.
      glClearDepth(1.0);
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    pGL->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // ---- the insertion route ----
  const bool bThread = uMode == 4 || g_pInstanceGxPlatform->nProc() >= 2;
  GxThread xThread;
  bool bThreadRuns = false;
  // Ends the slice thread: every pass posted is inserted before it ends.
  // True when it inserted them all; otherwise its failure is recorded.
  auto stopThread = [&]() -> bool {
    // Lets fail() and the normal end call this without knowing whether a thread was ever started.
    if (!bThreadRuns) return true;
    _xMutex.enter();
    // The slice thread looks at this flag only when no pass is posted, so a pass still waiting is
    // inserted before the loop ends.
    _bSliceThreadRun = 0;
    _xMutex.leave();
    xThread.waitForExit();
    bThreadRuns = false;
    _xMutex.enter();
    const bool bFailed = _bSliceThreadFailed;
    const GxErrorRecord xErr = _xSliceThreadError;
    _bSliceThreadFailed = false;
    // A thread that failed leaves its pass posted. Without this reset the next render would be
    // refused by the check at the top of _renderPasses.
    _bReadyForInsert = false;
    _xMutex.leave();
    if (bFailed)
      return GxErrorState::throwStdError(xErr.className.c_str(), xErr.operation.c_str(),
                                         xErr.text.c_str(), xErr.severity);
    return true;
  };
  // A failure: the slice thread is stopped and the buffers go; what failed
  // stays the recorded error.
  auto fail = [&]() -> bool {
    // Copied first because stopThread may record the slice thread's own failure over the one that
    // brought us here.
    const GxErrorRecord xErr = GxErrorState::lastError();
    stopThread();
    tearDown();
    GxErrorState::throwStdError(xErr.className.c_str(), xErr.operation.c_str(), xErr.text.c_str(),
                                xErr.severity);
    return false;
  };
  // Mode 4 takes this route even on a single processor; the other modes do so when the platform
  // reports at least two.
  if (bThread) {
    _xMutex.enter();
    // Must be set before the thread is created: a loop that finds no pass and a cleared run flag
    // returns at once, and later passes would never be taken.
    _bSliceThreadRun = 1;
    _bSliceThreadFailed = false;
    _xMutex.leave();
    xThread.setKickoffRoutine(uMode == 3 ? &_sliceThreadFunctionPBO
                              : (uMode == 1 || uMode == 4 || uMode == 6)
                                  ? &_sliceThreadFunctionTiledPBO
                                  : &_sliceThreadFunction,
                              this);
    // No thread exists to join here, so stopThread is bypassed and the run flag is simply put
    // back.
    if (!xThread.create()) {
      _xMutex.enter();
      _bSliceThreadRun = 0;
      _xMutex.leave();
      tearDown();
      return GxErrorState::rethrowError();
    }
    bThreadRuns = true;
  }

  // Hands pass (a, first, count) of cols x rows images over to insertion.
  auto handOver = [&](int a, int cols, int rows, int first, int count) -> bool {
    // Without a thread the same record is filled in and the pass is inserted before returning. The
    // fields come before the mapping, which reads _iInsBuf and _nInsCount.
    if (!bThread) {
      std::swap(_iRendBuf, _iInsBuf);
      _eInsAxis = a;
      _cxSlice = cols;
      _cySlice = rows;
      _iInsFirst = first;
      _nInsCount = count;
      if (bPBO && !_mapInsertSide(pGL, true)) return false;
      _insertSlices(static_cast<SweptVolumeCamera::SweepAxis>(a), first, count);
      if (bPBO && !_mapInsertSide(pGL, false)) return false;
      return true;
    }
    // Two buffers only: a pass is posted once the one before was taken.
    for (;;) {
      _xMutex.enter();
      // Tested before _bReadyForInsert, because a failed thread never clears that flag and the
      // wait would not end.
      if (_bSliceThreadFailed) {
        const GxErrorRecord xErr = _xSliceThreadError;
        _xMutex.leave();
        return GxErrorState::throwStdError(xErr.className.c_str(), xErr.operation.c_str(),
                                           xErr.text.c_str(), xErr.severity);
      }
      // Leaves the loop with _xMutex still held, so the swap and the whole record are written
      // before the slice thread can look at them.
      if (!_bReadyForInsert) break;
      _xMutex.leave();
      std::this_thread::yield();
    }
    // The thread has finished with its bank at this point, so the sides can change. After the
    // first pass of a tiled mode insertion reads buffer 0 and drawing moves to buffer 1, which
    // needs no lock while it is being drawn.
    std::swap(_iRendBuf, _iInsBuf);
    _eInsAxis = a;
    _cxSlice = cols;
    _cySlice = rows;
    _iInsFirst = first;
    _nInsCount = count;
    _bReadyForInsert = true;
    _xMutex.leave();
    return true;
  };

  const auto drawSlice = [this](int s) {
    return _bUseDspLists ? _renderSliceDispList(s) : _renderSlice(s);
  };
  // Called once per slice; a false result from _tallyProgress ends the render through fail().
  const auto countSlice = [this]() {
    ++_xPerfCounters.nSlicesRead;
    return _tallyProgress(kPhasePopulateGrid, {0, 0, 1, 0});
  };
  const unsigned uType = uMode == 5 ? GxRenderContext::eTypeFloat : GxRenderContext::eTypeUByte;
  // These have to match the pixel layout _insertSlices picks for the mode: float for mode 6,
  // packed depth with stencil for modes 1, 3 and 4.
  const GLenum eGLFormat = uMode == 6 ? GL_DEPTH_COMPONENT : GL_DEPTH_STENCIL;
  const GLenum eGLType = uMode == 6 ? GL_FLOAT : GL_UNSIGNED_INT_24_8;

  // Slice images for the diagnostics: an image just read, from the buffer it
  // was read into (a pixel buffer is mapped for it).
  const auto emitImage = [this, pGL](int w, int h, int a, int index, const unsigned char* pData,
                                     unsigned uPBO) {
    if (!_bGenSliceImage) return true;
    if (uPBO) {
      pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, uPBO);
      const void* p = pGL->glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
      const bool bOk =
          p && _generateSliceImage(w, h, a, index, static_cast<const unsigned char*>(p));
      // The buffer must be unmapped again before handOver, since insertion maps the same one.
      if (p) pGL->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
      pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      if (!p)
        return GxErrorState::throwStdError(kClassName, "_generateSliceImage",
                                           "glMapBuffer(GL_PIXEL_PACK_BUFFER)", GX_SEV_INTERNAL);
      return bOk;
    }
    return _generateSliceImage(w, h, a, index, pData);
  };

  for (int a = 0; a < 6; ++a) {
    int cols = 0, rows = 0, n = 0;
    directionLayout(_viGridSize, a, cols, rows, n);
    int iTiledImage = 0;
    if (cols > _w || rows > _h) {
      GxErrorState::throwStdError(kClassName, op, "cVPortWidth <= _w && cVPortHeight <= _h",
                                  GX_SEV_INTERNAL);
      return fail();
    }
    // The tiled image must fit the target too: its read-back covers all
    // tiles, and the buffers hold one target's pixels.
    const int W = bTiled ? _cxBlk * cols : cols, H = bTiled ? _cyBlk * rows : rows;
    if (W > _w || H > _h) {
      GxErrorState::throwStdError(
          kClassName, op, "_cxBlk*cVPortWidth <= _w && _cyBlk*cVPortHeight <= _h", GX_SEV_INTERNAL);
      return fail();
    }
    if (!_pCamera->setAxis(static_cast<SweptVolumeCamera::SweepAxis>(a)) ||
        !_pCamera->setBBox(_xGridBbox) || !_pCamera->setGridSize(_viGridSize))
      return fail();
    if (_bGenSliceImage) {
      if (!_generateAxisSliceImage(a, W, H)) return fail();
      // The camera is set up a second time so that the passes do not depend on the state the axis
      // image left it in.
      if (!_pCamera->setAxis(static_cast<SweptVolumeCamera::SweepAxis>(a)) ||
          !_pCamera->setBBox(_xGridBbox) || !_pCamera->setGridSize(_viGridSize))
        return fail();
    }
    // Plain slices all use the same corner of the target, so one viewport serves the direction;
    // tiled modes set one per tile.
    if (!bTiled && !_pRC->setViewport(0, 0, cols, rows)) return fail();

    // The last pass may be short: 40 slices with _cBlk = 16 start at 0, 16 and 32 and hold 16, 16
    // and 8.
    for (int first = 0; first < n; first += _cBlk) {
      int count = 0;
      if (bTiled) {
        double t0 = _xStageChron.getTime();
        if (uMode == 4) {
          pGL->glBindFramebuffer(GL_FRAMEBUFFER, _auFBO[_iRendBuf]);
          pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, _auPBO[_iRendBuf]);
          // One clear serves the whole pass, because glClear is not limited by the viewport and
          // the tiles do not overlap.
          glClear(GL_DEPTH_BUFFER_BIT);
        } else if (!_pRC->clear(GxRenderContext::eDepthBuffer)) {
          return fail();
        }
        // Tiles fill row by row, the order _insertSlices uses to find them again: with _cxBlk = 4,
        // slice 5 of a pass lies in tile row 1, column 1.
        for (int r = 0; r < _cyBlk && first + count < n; ++r)
          for (int c = 0; c < _cxBlk && first + count < n; ++c) {
            if (!_pRC->setViewport(c * cols, r * rows, cols, rows) || !drawSlice(first + count))
              return fail();
            ++count;
            if (!countSlice()) return fail();
          }
        const double t1 = _xStageChron.getTime();
        _xPerfCounters.dRenderSlices += t1 - t0;
        if (uMode == 0 || uMode == 5) {
          GxVec<unsigned char>& buf = _avTileBuf[_iRendBuf];
          if (!_pRC->setViewport(0, 0, W, H) ||
              !_pRC->readPixels(0, 0, W, H, GxRenderContext::eDepthBuffer,
                                GxRenderContext::eFormatDepth, uType, buf.data(), buf.length()))
            return fail();
        } else {
          pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, _auPBO[_iRendBuf]);
          // With a pack buffer bound, the null pointer is an offset of zero into that buffer, not
          // a client address.
          glReadPixels(0, 0, W, H, eGLFormat, eGLType, nullptr);
          // The slice thread's context maps the buffer: the read-back must
          // be complete first.
          glFinish();
          pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        _xPerfCounters.dReadSlices += _xStageChron.getTime() - t1;
        // Has to come before handOver, which swaps _iRendBuf and gives the buffer to insertion.
        // When a pixel buffer is passed, the data pointer is ignored.
        if (!emitImage(W, H, a, ++iTiledImage, _avTileBuf[_iRendBuf].data(),
                       (uMode == 0 || uMode == 5) ? 0u : _auPBO[_iRendBuf]))
          return fail();
      } else {
        for (int k = 0; k < _cBlk && first + k < n; ++k) {
          const double t0 = _xStageChron.getTime();
          // Each slice covers the same pixels as the one before, so the depth must be cleared for
          // every slice, not once per pass.
          if (!_pRC->clear(GxRenderContext::eDepthBuffer) || !drawSlice(first + k)) return fail();
          const double t1 = _xStageChron.getTime();
          _xPerfCounters.dRenderSlices += t1 - t0;
          const int iBuf = _iRendBuf + k;
          if (uMode == 2) {
            if (!_pRC->readPixels(0, 0, cols, rows, GxRenderContext::eDepthBuffer,
                                  GxRenderContext::eFormatDepth, GxRenderContext::eTypeUByte,
                                  _apSlice[iBuf], _avSliceBuf[iBuf].length()))
              return fail();
          } else {
            pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, _auPBO[iBuf]);
            glReadPixels(0, 0, cols, rows, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
          }
          _xPerfCounters.dReadSlices += _xStageChron.getTime() - t1;
          ++count;
          if (!countSlice()) return fail();
        }
        if (uMode == 3) {
          const double t1 = _xStageChron.getTime();
          // One wait covers all slices of the pass; it must precede the hand-over, as the buffers
          // may be mapped from another context.
          glFinish();
          pGL->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
          _xPerfCounters.dReadSlices += _xStageChron.getTime() - t1;
        }
        for (int k = 0; k < count; ++k)
          if (!emitImage(cols, rows, a, first + k + 1, _apSlice[_iRendBuf + k],
                         uMode == 3 ? _auPBO[_iRendBuf + k] : 0u))
            return fail();
      }
      if (!handOver(a, cols, rows, first, count)) return fail();
    }
  }
  if (uMode == 4) pGL->glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // The last pass may still be waiting or being inserted, so the grid is complete only after this
  // join. On failure stopThread has already recorded the error, and only the GL objects are left
  // to release.
  if (!stopThread()) {
    tearDown();
    return false;
  }
  tearDown();
  return true;
}

}  // namespace Gx
