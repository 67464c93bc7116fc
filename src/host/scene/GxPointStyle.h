#pragma once
// GxPointStyle: the size in pixels in which points below the node are drawn.
#include "host/scene/GxAttribute.h"

class GxPointStyle : public GxAttribute {
  GX_DECLARE_TYPE(GxPointStyle)

 public:
  GxPointStyle() = default;
  GxPointStyle(const GxPointStyle&) = default;

  // A size that is not finite and positive is refused.
  bool setPointSize(float fSize);
  float pointSize() const { return _fPointSize; }

 private:
  float _fPointSize = 1.0f;
};
