/*
 * Works out pixel and row sizes from the stored fields without reading the pixels. The methods
 * build on each other: a pixel size of 0 makes isValid refuse an unknown type, and rowBytes asks
 * isValid first, so it does not divide by an alignment of 0.
 */
#include "host/scene/GxImageDescriptor.h"

#include <cstdint>

int GxImageDescriptor::bytesPerPixel(int pixelType) {
  switch (pixelType) {
    case GX_PIXEL_RGB8:
      return 3;
    case GX_PIXEL_RGBA8:
      return 4;
    case GX_PIXEL_LUMINANCE8:
      return 1;
    case GX_PIXEL_LUMINANCE_ALPHA8:
      return 2;
    case GX_PIXEL_LUMINANCE16:
      return 2;
    case GX_PIXEL_FLOAT32:
      return 4;
    case GX_PIXEL_DEPTH24_STENCIL8:
      return 4;
    default:
      return 0;
  }
}

bool GxImageDescriptor::isValid() const {
  if (_iWidth <= 0 || _iHeight <= 0 || !bytesPerPixel(_iPixelType)) return false;
  if (_iRowAlignment != 1 && _iRowAlignment != 2 && _iRowAlignment != 4 && _iRowAlignment != 8)
    return false;
  // At most 2^31 bytes: larger images are refused rather than overflowing.
  const std::uint64_t bytes =
      std::uint64_t(_iWidth) * bytesPerPixel(_iPixelType) * std::uint64_t(_iHeight);
  return bytes <= (std::uint64_t(1) << 31);
}

std::size_t GxImageDescriptor::rowBytes() const {
  if (!isValid()) return 0;
  std::size_t r = std::size_t(_iWidth) * bytesPerPixel(_iPixelType);
  // Rounds up to a multiple of the alignment: 5 RGB8 pixels are 15 bytes, and with alignment 4 (15
  // + 3) / 4 * 4 = 16.
  return (r + _iRowAlignment - 1) / _iRowAlignment * _iRowAlignment;
}
