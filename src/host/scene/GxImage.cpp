/*
 * Owns pixels as rows without padding and replaces them only as a whole, from a descriptor or by
 * resampling its own. Both ways fill a new buffer and swap it in last, so a refusal or a failed
 * allocation leaves pixels, size and type unchanged.
 */
#include "host/scene/GxImage.h"

#include <cstring>

#include "host/core/GxErrorState.h"
#include "host/scene/GxImageDescriptor.h"

GX_DEFINE_TYPE(GxImage, GxBase)

int GxImage::bytesPerPixel() const { return GxImageDescriptor::bytesPerPixel(_iPixelType); }

bool GxImage::setImageData(const GxImageDescriptor& d) {
  if (!d.isValid())
    return GxErrorState::throwStdError("GxImage", "setImageData", "desc.isValid()",
                                       GX_SEV_ARGUMENT);
  // Row length without padding. Three RGB8 pixels with alignment 4 take 9 bytes here but 12 in the
  // source, hence the copy row by row.
  const std::size_t packed =
      std::size_t(d.width()) * GxImageDescriptor::bytesPerPixel(d.pixelType());
  GxVec<GxUInt8> data;
  if (!data.setLength(packed * std::size_t(d.height()), 0)) return GxErrorState::rethrowError();
  if (d.data()) {
    const auto* src = static_cast<const GxUInt8*>(d.data());
    for (int y = 0; y < d.height(); ++y)
      std::memcpy(data.data() + packed * y, src + d.rowBytes() * y, packed);
  }
  _vData.swap(data);
  _sName = d.name();
  _iWidth = d.width();
  _iHeight = d.height();
  _iPixelType = d.pixelType();
  return true;
}

bool GxImage::makeSizePowerOfTwo() {
  if (_iWidth <= 0 || _iHeight <= 0) return true;
  auto pow2 = [](int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
  };
  const int w = pow2(_iWidth), h = pow2(_iHeight), bpp = bytesPerPixel();
  if (w == _iWidth && h == _iHeight) return true;
  if (std::size_t(w) * h * bpp > (std::size_t(1) << 31))
    return GxErrorState::throwStdError("GxImage", "makeSizePowerOfTwo", "image size <= 2^31 bytes",
                                       GX_SEV_ARGUMENT);
  GxVec<GxUInt8> data;
  if (!data.setLength(std::size_t(w) * h * bpp)) return GxErrorState::rethrowError();
  for (int y = 0; y < h; ++y) {
    // Widened so that the product cannot overflow an int. As y < h, sy stays below the old height:
    // growing 3 rows to 4 reads rows 0, 0, 1, 2.
    const int sy = int((long long)y * _iHeight / h);
    for (int x = 0; x < w; ++x) {
      const int sx = int((long long)x * _iWidth / w);
      std::memcpy(data.data() + (std::size_t(y) * w + x) * bpp,
                  _vData.data() + (std::size_t(sy) * _iWidth + sx) * bpp, std::size_t(bpp));
    }
  }
  _vData.swap(data);
  _iWidth = w;
  _iHeight = h;
  return true;
}
