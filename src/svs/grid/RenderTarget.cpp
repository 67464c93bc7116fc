// The render target of slice rendering: its size, the tile layout and the
// render mode, the render context (created here or the client's), its
// depth-only render state and the read-back buffers; and the context's
// release.
#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

#include "host/core/GxErrorState.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

constexpr unsigned kAutoMode = 0xFFFFFFFFu;
// Largest side of a render target the set-up creates.
constexpr int kMaxRendSize = 2048;
// Creation codes of the off-screen contexts.
constexpr unsigned kFormatFlags = 5, kOptionFlags = 0xd0;
// Render modes.
constexpr unsigned kModeTiled = 0, kModeTiledPBO = 1, kModePlain = 2, kModePlainPBO = 3,
                   kModeFloat = 5;
// Slices per pass of the plain modes; also the size of each of their two
// banks of slice buffers.
constexpr int kPlainBlk = 16;

bool isPlainMode(unsigned uMode) { return uMode == kModePlain || uMode == kModePlainPBO; }

// Sizes a read-back buffer to n bytes, reserving exactly; its old content is
// scratch and is not kept.
bool sizeBuffer(GxVec<unsigned char>& v, std::size_t n) {
  if (n > v.capacity()) {
    v.freeMem();
    if (!v.reserve(n)) return false;
  }
  return v.setLength(n);
}

}  // namespace

bool SweptVolumeSimplifier::_setRC(GxRenderContext* pRC) {
  _pRC = pRC;
  return true;
}

GxRenderContext* SweptVolumeSimplifier::_RC() const { return _pRC.get(); }

bool SweptVolumeSimplifier::setRC(GxRenderContext*) { return true; }

bool SweptVolumeSimplifier::_createRC(int w, int h, Gx::SharedPtr<GxRenderContext>& rc) {
  rc.release();
  // Scan conversion draws nothing: no context is made for it.
  if (_uRenderMode == _cScanConversionMode) return true;
  GxRenderContext* p =
      g_pInstanceGxRenderContextFactory->createOffScreenRC(w, h, kFormatFlags, kOptionFlags);
  if (!p)
    return GxErrorState::throwStdError(kClassName, "_createRC", "Failed to create RC",
                                       GX_SEV_RENDER_CONTEXT);
  rc = p;
  return true;
}

bool SweptVolumeSimplifier::_destroyRC() {
  // Handles are freed also without a context: their lists go with the next
  // context made current.
  _cleanUpDispLists();
  if (!_pRC) return true;
  _pRC->lockLighting(false);
  _pRC->lockMaterial(false);
  _pRC->lockShaders(false);
  _pRC->setColorMask(true, true, true, true);
  _pRC->release();
  _pRC.release();
  return true;
}

bool SweptVolumeSimplifier::_setupRenderTarget() {
  const char* const op = "_setupRenderTarget";
  if (_uRenderMode == _cScanConversionMode) {
    // Scan conversion needs no context, no tiles and no read-back buffers;
    // a context the client gave is kept but not touched.
    _cbSlice = 0;
    _xPerfCounters.uRenderMode = static_cast<std::uint8_t>(_uRenderMode);
    _xPerfCounters.cBlk = _cBlk;
    _xPerfCounters.uRendWidth = static_cast<std::uint16_t>(_w);
    _xPerfCounters.uRendHeight = static_cast<std::uint16_t>(_h);
    return true;
  }
  const float fMax = static_cast<float>(std::max({_viGridSize[0], _viGridSize[1], _viGridSize[2]}));
  const bool bAuto = _uRenderMode == kAutoMode;

  // Fewer tiles: the count across may reach 0 (nothing fits), the count down
  // stays at least 1.
  auto shrinkTiles = [this] {
    if (_cxBlk > 0) --_cxBlk;
    if (_cyBlk > 1) --_cyBlk;
  };
  // Slices per pass of a tiled layout; it must fit the 8-bit count.
  auto tiledBlock = [this] {
    while (_cyBlk > 1 && _cxBlk * _cyBlk > 255) --_cyBlk;
    _cBlk = static_cast<std::uint8_t>(_cxBlk * _cyBlk);
  };
  // An explicit mode must render at least one slice per pass, and a plain
  // mode no more than one bank of slice buffers holds.
  auto checkExplicitBlock = [&]() -> bool {
    if (_cBlk < 1) return GxErrorState::throwStdError(kClassName, op, "_cBlk > 0", GX_SEV_INTERNAL);
    if (isPlainMode(_uRenderMode) && _cBlk > kPlainBlk)
      return GxErrorState::throwStdError(kClassName, op, "_cBlk <= 16", GX_SEV_INTERNAL);
    return true;
  };

  if (!_pRC) {
    if (bAuto) {
      // A square target of _cxBlk tiles across; as many tiles down.
      _cyBlk = std::min(_cyBlk, _cxBlk);
      auto fitSize = [&] { _w = _h = static_cast<int>(_cxBlk * fMax); };
      fitSize();
      while (_w > kMaxRendSize && _cxBlk > 0) {
        shrinkTiles();
        fitSize();
      }
      if (_w <= 0) return GxErrorState::throwStdError(kClassName, op, "_w > 0", GX_SEV_INTERNAL);
      // A context that cannot be had at this size may be had smaller.
      while (!_createRC(_w, _h, _pRC)) {
        shrinkTiles();
        fitSize();
        if (_w <= 0) break;
      }
      if (_pRC) {
        if (_cxBlk > 1) {
          _uRenderMode = _pRC->floatDepthReadBack() ? kModeFloat : kModeTiled;
          tiledBlock();
        } else {
          _uRenderMode = kModePlain;
          _cBlk = kPlainBlk;
        }
      }
    } else {
      if (!checkExplicitBlock()) return false;
      if (!_createRC(_w, _h, _pRC)) return GxErrorState::rethrowError();
    }
  } else {
    _pRC->getSize(_w, _h);
    if (bAuto) {
      if (fMax > _w || fMax > _h)
        return GxErrorState::throwStdError(kClassName, op, "fMax <= _w && fMax <= _h",
                                           GX_SEV_INTERNAL);
      while ((_cxBlk * fMax > _w || _cyBlk * fMax > _h) && (_cxBlk > 1 || _cyBlk > 1)) {
        if (_cxBlk > 1) --_cxBlk;
        if (_cyBlk > 1) --_cyBlk;
      }
      if (_cxBlk > 1) {
        _uRenderMode = kModeTiled;
        tiledBlock();
      } else {
        _uRenderMode = kModePlain;
        _cBlk = kPlainBlk;
      }
    } else {
      if (_cxBlk * fMax > _w || _cyBlk * fMax > _h)
        return GxErrorState::throwStdError(kClassName, op, "fMax*_cxBlk <= _w && fMax*_cyBlk <= _h",
                                           GX_SEV_INTERNAL);
      if (!isPlainMode(_uRenderMode) && _cxBlk * _cyBlk != _cBlk)
        return GxErrorState::throwStdError(kClassName, op, "_cxBlk*_cyBlk == _cBlk",
                                           GX_SEV_INTERNAL);
      if (!checkExplicitBlock()) return false;
    }
  }
  if (!_pRC) return GxErrorState::throwStdError(kClassName, op, "_pRC", GX_SEV_INTERNAL);
  if (!_pRC->makeCurrent()) return GxErrorState::rethrowError();

  if (_uRenderMode == kModeTiledPBO || _uRenderMode == kModePlainPBO) {
    // These modes read packed 24-bit depth with 8-bit stencil. A context
    // that is not an OpenGL one has no such buffer to ask about.
    GLint cDepthBits = 0, cStencilBits = 0;
    if (_pRC->isA(GxOGLRenderContext::classTypeID())) {
      glGetIntegerv(GL_DEPTH_BITS, &cDepthBits);
      glGetIntegerv(GL_STENCIL_BITS, &cStencilBits);
    }
    if (cDepthBits != 24 || cStencilBits != 8)
      return GxErrorState::throwStdError(kClassName, op, "cDepthBits == 24 && cStencilBits == 8",
                                         GX_SEV_INTERNAL);
  }

  // Depth-only rendering: the nearest surface wins against a depth buffer
  // cleared to 1.0; shapes cannot change lighting, material or shaders.
  if (!_pRC->enableCapabilities(GxRenderContext::eCapDepth) ||
      !_pRC->setDepthFunc(GxRenderContext::eCmpLess) ||
      !_pRC->setCullMode(GxRenderContext::eCullNone) ||
      !_pRC->setBlendMode(GxRenderContext::eBlendNone))
    return GxErrorState::rethrowError();
  _pRC->lockLighting(true);
  _pRC->lockMaterial(true);
  _pRC->lockShaders(true);
  if (!_pRC->setColorMask(false, false, false, false)) return GxErrorState::rethrowError();

  // One 8-bit image of the whole target, rows padded to 4 bytes.
  const std::size_t cbSlice =
      static_cast<std::size_t>((_w + 3) & ~3) * static_cast<std::size_t>(std::max(_h, 0));
  _cbSlice = static_cast<unsigned>(cbSlice);
  if (_uRenderMode == kModeTiled || _uRenderMode == kModeFloat) {
    const std::size_t cb = _uRenderMode == kModeFloat ? 4 * cbSlice : cbSlice;
    for (GxVec<unsigned char>& buf : _avTileBuf)
      if (!sizeBuffer(buf, cb)) return GxErrorState::rethrowError();
  } else if (_uRenderMode == kModePlain) {
    for (int bank = 0; bank <= kPlainBlk; bank += kPlainBlk)
      for (int k = 0; k < _cBlk; ++k) {
        if (!sizeBuffer(_avSliceBuf[bank + k], cbSlice)) return GxErrorState::rethrowError();
        _apSlice[bank + k] = _avSliceBuf[bank + k].data();
      }
  }

  _xPerfCounters.uRenderMode = static_cast<std::uint8_t>(_uRenderMode);
  _xPerfCounters.cBlk = _cBlk;
  _xPerfCounters.uRendWidth = static_cast<std::uint16_t>(_w);
  _xPerfCounters.uRendHeight = static_cast<std::uint16_t>(_h);
  return true;
}

}  // namespace Gx
