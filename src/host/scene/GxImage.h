#pragma once
// GxImage: pixel data owned by the host (tightly packed rows, bottom-up).
#include "host/core/GxBase.h"
#include "host/core/GxString.h"
#include "host/core/GxTypes.h"
#include "host/core/GxVec.h"

class GxImageDescriptor;

class GxImage : public GxBase {
  GX_DECLARE_TYPE(GxImage)

 public:
  GxImage() = default;
  GxImage(const GxImage&) = default;

  // Copies the pixels the descriptor names (zeros when its data is null).
  // An invalid descriptor is refused and the image kept.
  bool setImageData(const GxImageDescriptor& desc);
  // Resamples to the next power of two on each side (nearest pixel, so no
  // value is invented); sides that are powers of two already stay.
  bool makeSizePowerOfTwo();

  const GxString& name() const { return _sName; }
  int width() const { return _iWidth; }
  int height() const { return _iHeight; }
  int pixelType() const { return _iPixelType; }
  int bytesPerPixel() const;
  GxUInt8* data() { return _vData.data(); }
  const GxUInt8* data() const { return _vData.data(); }
  std::size_t dataSize() const { return _vData.length(); }
  std::size_t _memSize() const override { return sizeof(GxImage) + _vData.memBytes(); }

 private:
  GxString _sName;
  int _iWidth = 0;
  int _iHeight = 0;
  int _iPixelType = 0;
  GxVec<GxUInt8> _vData;
};
