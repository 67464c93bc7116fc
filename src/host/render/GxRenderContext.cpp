/*
 * Keeps the device-independent side of a render context: a shadow copy of the drawing state, the
 * view and projection matrices, and the background colours. A device-state setter stores its value
 * in the shadow state and then names the changed group to _stateChanged, whose result it returns,
 * so that a derived class can update the device. Matrices, colours and the geometry-cache mode are
 * stored without that call. Arguments are checked before anything is stored, so a refused call
 * leaves the old values in place. Separate helpers work out the buffer size that a pixel read-back
 * needs.
 */
#include "host/render/GxRenderContext.h"

#include <cmath>
#include <cstdint>

#include "host/core/GxErrorState.h"

GX_DEFINE_ABSTRACT_TYPE(GxRenderContext, GxBase)

namespace {
const char* const kClass = "GxRenderContext";

// Stores a finite colour; refuses one with a NaN or an infinity.
bool storeColor(float afDst[4], const char* op, float r, float g, float b, float a) {
  // All four components are tested before the first store, so a refused colour never leaves the
  // destination half written.
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
    return GxErrorState::throwStdError(kClass, op, "Colour is not finite", GX_SEV_ARGUMENT);
  afDst[0] = r;
  afDst[1] = g;
  afDst[2] = b;
  afDst[3] = a;
  return true;
}

// Stores a finite matrix; refuses one with a NaN or an infinity.
bool storeMatrix(GxSquareMatrix<float, 4>& xDst, const char* op,
                 const GxSquareMatrix<float, 4>& xSrc) {
  if (!xSrc.isFinite())
    return GxErrorState::throwStdError(kClass, op, "Matrix is not finite", GX_SEV_ARGUMENT);
  xDst = xSrc;
  return true;
}

bool loadColor(const float afSrc[4], float& r, float& g, float& b, float& a) {
  r = afSrc[0];
  g = afSrc[1];
  b = afSrc[2];
  a = afSrc[3];
  return true;
}

// Bytes of one pixel, 0 for an unknown format or type.
std::size_t pixelBytes(unsigned int uFormat, unsigned int uType) {
  std::size_t cComp = uFormat == GxRenderContext::eFormatRGB     ? 3
                      : uFormat == GxRenderContext::eFormatRGBA  ? 4
                      : uFormat == GxRenderContext::eFormatDepth ? 1
                                                                 : 0;
  std::size_t cbComp = uType == GxRenderContext::eTypeFloat   ? 4
                       : uType == GxRenderContext::eTypeUByte ? 1
                                                              : 0;
  // RGB bytes give 3 * 1 = 3 and RGBA floats 4 * 4 = 16; an unknown format or type makes its
  // factor, and so the product, 0.
  return cComp * cbComp;
}
}  // namespace

// The viewport starts at the full size of the context; its origin keeps the default of the state
// structure.
GxRenderContext::GxRenderContext(int w, int h) : _w(w), _h(h) {
  _xState.aiViewport[2] = w;
  _xState.aiViewport[3] = h;
}

// Records the error and hands back its result, so that an operation needing a current context can
// use this call as its return statement.
bool GxRenderContext::_notCurrent(const char* op) {
  return GxErrorState::throwStdError(kClass, op, "Render context is not current on this thread",
                                     GX_SEV_INTERNAL);
}

bool GxRenderContext::setViewport(int x, int y, int w, int h) {
  // An empty viewport is accepted, and x and y may be negative; only a negative size is refused.
  if (w < 0 || h < 0)
    return GxErrorState::throwStdError(kClass, "setViewport", "w >= 0 && h >= 0", GX_SEV_ARGUMENT);
  _xState.aiViewport[0] = x;
  _xState.aiViewport[1] = y;
  _xState.aiViewport[2] = w;
  _xState.aiViewport[3] = h;
  // The values must be stored before this call, because a derived context brings the device up to
  // date from the shadow state.
  return _stateChanged(eStateViewport);
}

bool GxRenderContext::getViewport(int& x, int& y, int& w, int& h) const {
  x = _xState.aiViewport[0];
  y = _xState.aiViewport[1];
  w = _xState.aiViewport[2];
  h = _xState.aiViewport[3];
  return true;
}

bool GxRenderContext::getViewport(int aiViewport[4]) const {
  return getViewport(aiViewport[0], aiViewport[1], aiViewport[2], aiViewport[3]);
}

std::size_t GxRenderContext::readBackRowBytes(int w, unsigned int uFormat, unsigned int uType) {
  std::size_t cb = static_cast<std::size_t>(w > 0 ? w : 0) * pixelBytes(uFormat, uType);
  // Rounds up to a multiple of 4, which is OpenGL's default row alignment for packed pixels. Five
  // RGB byte pixels take 15 bytes: 15 + 3 = 18, and clearing the low two bits gives 16.
  return (cb + 3) & ~static_cast<std::size_t>(3);
}

bool GxRenderContext::readBackSize(int w, int h, unsigned int uFormat, unsigned int uType,
                                   std::size_t& cbNeeded) {
  // Set first, so that the caller sees 0 after a refusal as well as for an empty area.
  cbNeeded = 0;
  std::size_t cbPixel = pixelBytes(uFormat, uType);
  if (!cbPixel)
    return GxErrorState::throwStdError(kClass, "readBackSize", "Unknown pixel format or type",
                                       GX_SEV_ARGUMENT);
  if (w < 0 || h < 0)
    return GxErrorState::throwStdError(kClass, "readBackSize", "w >= 0 && h >= 0", GX_SEV_ARGUMENT);
  if (w == 0 || h == 0) return true;
  // At most 2^31 pixels per side and 4 bytes per component: fits in 64 bits.
  std::uint64_t cbRow = readBackRowBytes(w, uFormat, uType);
  // The last row is counted without its padding: 5 by 2 RGB byte pixels need 16 + 15 = 31 bytes,
  // not 32. The h - 1 relies on the return above for h == 0.
  std::uint64_t cb =
      cbRow * static_cast<std::uint64_t>(h - 1) + cbPixel * static_cast<std::uint64_t>(w);
  // This can be true only where size_t is narrower than 64 bits.
  if (cb > SIZE_MAX)
    return GxErrorState::throwStdError(kClass, "readBackSize", "Read-back size overflows",
                                       GX_SEV_ARGUMENT);
  cbNeeded = static_cast<std::size_t>(cb);
  return true;
}

bool GxRenderContext::setColorMask(bool bRed, bool bGreen, bool bBlue, bool bAlpha) {
  _xState.abColorMask[0] = bRed;
  _xState.abColorMask[1] = bGreen;
  _xState.abColorMask[2] = bBlue;
  _xState.abColorMask[3] = bAlpha;
  return _stateChanged(eStateColorMask);
}

void GxRenderContext::getColorMask(bool abMask[4]) const {
  for (int i = 0; i < 4; ++i) abMask[i] = _xState.abColorMask[i];
}

bool GxRenderContext::enableCapabilities(unsigned int uCaps) {
  // One unknown bit refuses the whole call, so the known bits passed with it are not applied
  // either.
  if (uCaps & ~static_cast<unsigned int>(eCapDepth | eCapStencil))
    return GxErrorState::throwStdError(kClass, "enableCapabilities", "Unknown capability",
                                       GX_SEV_ARGUMENT);
  _xState.uCaps |= uCaps;
  return _stateChanged(eStateCaps);
}

bool GxRenderContext::disableCapabilities(unsigned int uCaps) {
  if (uCaps & ~static_cast<unsigned int>(eCapDepth | eCapStencil))
    return GxErrorState::throwStdError(kClass, "disableCapabilities", "Unknown capability",
                                       GX_SEV_ARGUMENT);
  // Clears just the named bits; a capability that is not in uCaps stays as it was.
  _xState.uCaps &= ~uCaps;
  return _stateChanged(eStateCaps);
}

bool GxRenderContext::setDepthFunc(unsigned int uFunc) {
  // The value is unsigned, so one upper bound is enough. It treats eCmpNotEqual as the largest
  // constant: a function numbered above it would be refused until this test changes. The cull and
  // blend setters work the same way with their own last constants.
  if (uFunc > eCmpNotEqual)
    return GxErrorState::throwStdError(kClass, "setDepthFunc", "Unknown comparison function",
                                       GX_SEV_ARGUMENT);
  _xState.uDepthFunc = uFunc;
  return _stateChanged(eStateDepthFunc);
}

bool GxRenderContext::setCullMode(unsigned int uMode) {
  if (uMode > eCullFrontAndBack)
    return GxErrorState::throwStdError(kClass, "setCullMode", "Unknown cull mode", GX_SEV_ARGUMENT);
  _xState.uCullMode = uMode;
  return _stateChanged(eStateCull);
}

bool GxRenderContext::setBlendMode(unsigned int uMode) {
  if (uMode > eBlendAdd)
    return GxErrorState::throwStdError(kClass, "setBlendMode", "Unknown blend mode",
                                       GX_SEV_ARGUMENT);
  _xState.uBlendMode = uMode;
  return _stateChanged(eStateBlend);
}

// There is no _stateChanged call here, so setting the matrix does not by itself touch the device.
bool GxRenderContext::setViewMatrix(const GxSquareMatrix<float, 4>& xView) {
  return storeMatrix(_xView, "setViewMatrix", xView);
}

bool GxRenderContext::setProjectionMatrix(const GxSquareMatrix<float, 4>& xProj) {
  return storeMatrix(_xProj, "setProjectionMatrix", xProj);
}

// Only finiteness is tested, so components outside 0 to 1 are stored as given.
bool GxRenderContext::setBackgroundColor(float fRed, float fGreen, float fBlue, float fAlpha) {
  return storeColor(_afBackground, "setBackgroundColor", fRed, fGreen, fBlue, fAlpha);
}

bool GxRenderContext::getBackgroundColor(float& fRed, float& fGreen, float& fBlue,
                                         float& fAlpha) const {
  return loadColor(_afBackground, fRed, fGreen, fBlue, fAlpha);
}

bool GxRenderContext::setBackgroundRampColor(float fRed, float fGreen, float fBlue, float fAlpha) {
  return storeColor(_afRampTop, "setBackgroundRampColor", fRed, fGreen, fBlue, fAlpha);
}

bool GxRenderContext::getBackgroundRampColor(float& fRed, float& fGreen, float& fBlue,
                                             float& fAlpha) const {
  return loadColor(_afRampTop, fRed, fGreen, fBlue, fAlpha);
}

bool GxRenderContext::setLightingEnable(bool bEnable) {
  // While lighting is locked the request is dropped but still reports success. Callers that switch
  // lighting carry on undisturbed, and cannot tell from the result that nothing changed.
  if (_bLightingLocked) return true;
  _xState.bLighting = bEnable;
  return _stateChanged(eStateLighting);
}

bool GxRenderContext::setGeomCacheMode(unsigned char uMode) {
  if (uMode != eGeomDirect && uMode != eGeomDisplayLists)
    return GxErrorState::throwStdError(kClass, "setGeomCacheMode", "Unknown geometry-cache mode",
                                       GX_SEV_ARGUMENT);
  // The mode is kept outside _xState, so it is not part of a saved and restored device state.
  _uGeomCacheMode = uMode;
  return true;
}
