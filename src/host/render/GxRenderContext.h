#pragma once
// GxRenderContext: a drawable target with its rendering state. The library
// draws through it: make it current on the drawing thread, set the viewport
// and the matrices, clear, draw (through shapes or display lists), read the
// pixels back.
//
// A context is used by one thread at a time. State setters (viewport, colour
// mask, render states, lighting) may be called while the context is not
// current: the value is kept and reaches the device when the context is next
// made current. Operations that draw or read (clear, readPixels, matrices,
// the model-matrix stack, display lists, material, shaders) need the context
// current on the calling thread and fail otherwise.
#include <cstddef>

#include "host/core/GxBase.h"
#include "host/core/GxSquareMatrix.h"

class GxRenderContext : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxRenderContext)

 public:
  // Buffer codes for clear and readPixels (bits, combined with |).
  enum BufferBits : unsigned int {
    eColorBuffer = 0x01,  // the colour buffer
    eCurrentBuffer =
        0x10,  // qualifier: the buffer being drawn (the only one an off-screen context has)
    eDepthBuffer = 0x40,   // the depth buffer
    eStencilBuffer = 0x80  // the stencil buffer
  };
  // Pixel formats of readPixels.
  enum PixelFormat : unsigned int {
    eFormatRGB = 1,   // 3 components per pixel
    eFormatRGBA = 2,  // 4 components per pixel: red, green, blue, alpha
    eFormatDepth = 6  // 1 depth value per pixel, 0 (near) to 1 (far)
  };
  // Component types of readPixels.
  enum PixelType : unsigned int {
    eTypeFloat = 2,  // 32-bit float
    eTypeUByte = 3   // 8-bit unsigned: colours as stored; depth as (int)(depth * 255), truncated
  };
  // Capabilities switched by enableCapabilities / disableCapabilities.
  enum Capability : unsigned int {
    eCapDepth = 0x40,   // depth test and depth writes
    eCapStencil = 0x80  // stencil test
  };
  // Comparison functions of setDepthFunc.
  enum CompareFunc : unsigned int {
    eCmpNever = 0,
    eCmpAlways = 1,
    eCmpLessEqual = 2,
    eCmpLess = 3,
    eCmpEqual = 4,
    eCmpGreaterEqual = 5,
    eCmpGreater = 6,
    eCmpNotEqual = 7
  };
  // Face culling of setCullMode.
  enum CullMode : unsigned int {
    eCullNone = 0,
    eCullBack = 1,
    eCullFront = 2,
    eCullFrontAndBack = 3
  };
  // Blending of setBlendMode.
  enum BlendMode : unsigned int {
    eBlendNone = 0,   // opaque: the fragment replaces the pixel
    eBlendAlpha = 1,  // source alpha over the pixel
    eBlendAdd = 2     // source added to the pixel
  };
  // Values of the geometry-cache mode (geomCacheMode).
  enum GeomCacheMode : unsigned char {
    eGeomDirect = 0,       // geometry is drawn directly every time
    eGeomDisplayLists = 2  // geometry may be compiled into display lists
  };

  // Colours of a material for lit drawing; the diffuse colour is also the
  // colour of unlit drawing without vertex colours.
  struct MaterialColors {
    float afAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float afDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float afSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float afEmission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float fShininess = 0.0f;  // 0 to 128
  };

  ~GxRenderContext() override = default;
  GxRenderContext(const GxRenderContext&) = delete;
  GxRenderContext& operator=(const GxRenderContext&) = delete;

  // ---- Target and thread ----
  // Width and height of the drawable in pixels.
  bool getSize(int& w, int& h) const {
    w = _w;
    h = _h;
    return true;
  }
  // Makes the context current on the calling thread (the activate
  // operation): true on success; fails while it is current on another thread.
  virtual bool makeCurrent() = 0;
  // Releases the context from the calling thread. True when it was current
  // here or nowhere; fails while it is current on another thread.
  virtual bool release() = 0;
  // True when the context is current on the calling thread.
  virtual bool isCurrent() const = 0;
  // Destroys the window that the platform may have made to back an
  // off-screen context. True when nothing of it remains afterwards.
  virtual bool destroyOffScreenWindow() = 0;

  // ---- Viewport, clear, read-back ----
  // The viewport in pixels, origin at the bottom left; w and h must not be
  // negative.
  bool setViewport(int x, int y, int w, int h);
  bool getViewport(int& x, int& y, int& w, int& h) const;
  // The same as four ints x, y, width, height.
  bool getViewport(int aiViewport[4]) const;
  // Clears the buffers named by `uBuffers` (BufferBits) over the whole target:
  // depth to 1.0, stencil to 0, colour to the background colour (or the
  // background ramp when it is enabled). Colour clearing obeys the colour mask.
  virtual bool clear(unsigned int uBuffers) = 0;
  // Reads the rectangle (x, y, w, h) of the buffer `uBuffer` (BufferBits: the
  // colour bit for the colour formats, the depth bit for eFormatDepth) into
  // pDst as `uFormat` (PixelFormat) of `uType` (PixelType) components. Rows
  // go bottom up and each row starts at a multiple of 4 bytes, as OpenGL packs
  // them by default. Refused, with nothing written, when the rectangle is
  // negative or leaves the target, a code is unknown, or `cbDst` is below
  // readBackSize(); an empty rectangle reads nothing and succeeds.
  virtual bool readPixels(int x, int y, int w, int h, unsigned int uBuffer, unsigned int uFormat,
                          unsigned int uType, void* pDst, std::size_t cbDst) = 0;
  // Bytes that readPixels writes for a w by h rectangle: (h - 1) padded rows
  // and one unpadded row. False (recorded) for an unknown format or type or
  // a negative size.
  static bool readBackSize(int w, int h, unsigned int uFormat, unsigned int uType,
                           std::size_t& cbNeeded);
  // Bytes from the start of one row to the next in readPixels' output.
  static std::size_t readBackRowBytes(int w, unsigned int uFormat, unsigned int uType);

  // ---- Render state ----
  bool setColorMask(bool bRed, bool bGreen, bool bBlue, bool bAlpha);
  void getColorMask(bool abMask[4]) const;
  // Switches capabilities (Capability bits) on or off; unknown bits are refused.
  bool enableCapabilities(unsigned int uCaps);
  bool disableCapabilities(unsigned int uCaps);
  unsigned int capabilities() const { return _xState.uCaps; }
  bool setDepthFunc(unsigned int uFunc);  // CompareFunc
  unsigned int depthFunc() const { return _xState.uDepthFunc; }
  bool setCullMode(unsigned int uMode);  // CullMode
  unsigned int cullMode() const { return _xState.uCullMode; }
  bool setBlendMode(unsigned int uMode);  // BlendMode
  unsigned int blendMode() const { return _xState.uBlendMode; }
  // Depth-only rendering is enableCapabilities(64), setDepthFunc(3),
  // setCullMode(0), setBlendMode(0) with the colour mask off: the nearest
  // surface wins against a depth buffer cleared to 1.0, every face is drawn,
  // nothing is blended.

  // ---- Matrices (row-vector convention: a point p is placed as p * M) ----
  bool setViewMatrix(const GxSquareMatrix<float, 4>& xView);
  bool setProjectionMatrix(const GxSquareMatrix<float, 4>& xProj);
  const GxSquareMatrix<float, 4>& viewMatrix() const { return _xView; }
  const GxSquareMatrix<float, 4>& projectionMatrix() const { return _xProj; }
  // Loads the projection matrix and makes the view matrix the current model
  // matrix (the top of the model-matrix stack); entries pushed below stay.
  virtual bool applyMatrices() = 0;
  // The model-matrix stack: push copies the current model matrix, mult
  // places geometry drawn afterwards by M first (p * M * current), pop
  // returns to the pushed matrix. Overflow and popping an empty stack are
  // refused.
  virtual bool pushModelMatrix() = 0;
  virtual bool multModelMatrix(const GxSquareMatrix<double, 4>& xModel) = 0;
  virtual bool popModelMatrix() = 0;
  // Entries pushed and not yet popped.
  int modelMatrixDepth() const { return _cModelDepth; }

  // ---- Background ----
  bool setBackgroundColor(float fRed, float fGreen, float fBlue, float fAlpha);
  bool getBackgroundColor(float& fRed, float& fGreen, float& fBlue, float& fAlpha) const;
  // The ramp runs from the background colour at the bottom row to the ramp
  // colour at the top row.
  bool setBackgroundRampColor(float fRed, float fGreen, float fBlue, float fAlpha);
  bool getBackgroundRampColor(float& fRed, float& fGreen, float& fBlue, float& fAlpha) const;
  bool getBackgroundRampEnable() const { return _bRampEnable; }
  bool setBackgroundRampEnable(bool bEnable) {
    _bRampEnable = bEnable;
    return true;
  }

  // ---- Locks: while one is held, shape drawing keeps the context's
  // lighting, material or shaders (the guarded operations below do nothing) --
  bool lockLighting(bool bLock) {
    _bLightingLocked = bLock;
    return true;
  }
  bool lockMaterial(bool bLock) {
    _bMaterialLocked = bLock;
    return true;
  }
  bool lockShaders(bool bLock) {
    _bShadersLocked = bLock;
    return true;
  }
  bool isLightingLocked() const { return _bLightingLocked; }
  bool isMaterialLocked() const { return _bMaterialLocked; }
  bool isShadersLocked() const { return _bShadersLocked; }

  // Guarded operations for shape drawing. While the matching lock is held
  // they change nothing and return true.
  bool setLightingEnable(bool bEnable);
  bool lightingEnable() const { return _xState.bLighting; }
  virtual bool setMaterial(const MaterialColors& xMaterial) = 0;
  // Makes `uProgram` the shader program (0: fixed function).
  virtual bool useShaderProgram(unsigned int uProgram) = 0;

  // ---- Geometry caching ----
  // eGeomDisplayLists when geometry may be compiled into display lists,
  // eGeomDirect otherwise. Other values are refused.
  unsigned char geomCacheMode() const { return _uGeomCacheMode; }
  bool setGeomCacheMode(unsigned char uMode);
  // Whether depth is preferably read back as floats (eTypeFloat) rather than
  // bytes; both are always possible.
  bool floatDepthReadBack() const { return _bFloatDepthReadBack; }
  bool setFloatDepthReadBack(bool bFloat) {
    _bFloatDepthReadBack = bFloat;
    return true;
  }

  // ---- Display lists (handles from Gx::g_pInstanceGAPIObjMgr) ----
  // True when the list `hList` holds compiled commands; false when it does
  // not or the context is not current here.
  virtual bool isDspListDefined(unsigned int hList) const = 0;
  // Starts compiling the list `hList`: commands up to endDspList are recorded
  // and not executed. One list at a time.
  virtual bool beginDspList(unsigned int hList) = 0;
  virtual bool endDspList() = 0;
  // Replays a defined list.
  virtual bool callDspList(unsigned int hList) = 0;
  bool isCompilingDspList() const { return _hCompiling != 0; }

 protected:
  // Bits of the state that reaches the device.
  enum StateBits : unsigned int {
    eStateViewport = 0x01,
    eStateColorMask = 0x02,
    eStateCaps = 0x04,
    eStateDepthFunc = 0x08,
    eStateCull = 0x10,
    eStateBlend = 0x20,
    eStateLighting = 0x40,
    eStateAll = 0x7F
  };
  // The device state held by the context.
  struct DeviceState {
    int aiViewport[4] = {0, 0, 0, 0};
    bool abColorMask[4] = {true, true, true, true};
    unsigned int uCaps = eCapDepth;
    unsigned int uDepthFunc = eCmpLess;
    unsigned int uCullMode = eCullNone;
    unsigned int uBlendMode = eBlendNone;
    bool bLighting = false;
  };

  GxRenderContext(int w, int h);
  // Called after a state setter changed the bits `uStates`: applies them
  // now when the context is current here, or later at makeCurrent.
  virtual bool _stateChanged(unsigned int uStates) = 0;
  // Records "Render context is not current on this thread" for `op`.
  static bool _notCurrent(const char* op);

  int _w = 0, _h = 0;
  DeviceState _xState;
  GxSquareMatrix<float, 4> _xView, _xProj;
  int _cModelDepth = 0;
  unsigned int _hCompiling = 0;  // the list being compiled, 0 for none
  float _afBackground[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float _afRampTop[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  bool _bRampEnable = false;
  bool _bLightingLocked = false, _bMaterialLocked = false, _bShadersLocked = false;
  unsigned char _uGeomCacheMode = eGeomDisplayLists;
  bool _bFloatDepthReadBack = false;
};
