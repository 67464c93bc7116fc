#pragma once
// GxImageDescriptor: what a GxImage is made from: a name, a size in pixels,
// a pixel type and the pixel bytes (borrowed, rows bottom-up, tightly packed
// up to the row alignment).
#include <cstddef>

#include "host/core/GxString.h"

class GxImageDescriptor {
 public:
  // Pixel types and their bytes per pixel.
  enum PixelType {
    GX_PIXEL_RGB8 = 1,              // 3
    GX_PIXEL_RGBA8 = 2,             // 4
    GX_PIXEL_LUMINANCE8 = 3,        // 1
    GX_PIXEL_LUMINANCE_ALPHA8 = 4,  // 2
    GX_PIXEL_LUMINANCE16 = 5,       // 2
    GX_PIXEL_FLOAT32 = 6,           // 4
    GX_PIXEL_DEPTH24_STENCIL8 = 7   // 4
  };

  GxImageDescriptor() = default;
  GxImageDescriptor(const GxString& name, int width, int height, int pixelType, const void* pData,
                    int rowAlignment = 1)
      : _sName(name),
        _iWidth(width),
        _iHeight(height),
        _iPixelType(pixelType),
        _iRowAlignment(rowAlignment),
        _pData(pData) {}

  const GxString& name() const { return _sName; }
  int width() const { return _iWidth; }
  int height() const { return _iHeight; }
  int pixelType() const { return _iPixelType; }
  int rowAlignment() const { return _iRowAlignment; }
  const void* data() const { return _pData; }

  // Bytes per pixel of a pixel type, 0 for an unknown one.
  static int bytesPerPixel(int pixelType);
  // Bytes of one row with its alignment, 0 when the descriptor is invalid.
  std::size_t rowBytes() const;
  // Whether sizes, type and alignment (1, 2, 4 or 8) make sense.
  bool isValid() const;

 private:
  GxString _sName;
  int _iWidth = 0;
  int _iHeight = 0;
  int _iPixelType = GX_PIXEL_LUMINANCE8;
  int _iRowAlignment = 1;
  const void* _pData = nullptr;
};
