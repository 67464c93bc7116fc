#pragma once
// Gx::SweptVolumeCamera: the slice camera of the swept-volume simplifier.
// Cameras are made directly by the simplifier, never by the factory.
#include "host/core/GxBase.h"
#include "lib/GxTypeRegistration.h"

namespace Gx {

class SweptVolumeCamera : public GxBase {
  GX_LIB_DECLARE_TYPE(SweptVolumeCamera)

 public:
  SweptVolumeCamera() = default;
  ~SweptVolumeCamera() override = default;
};

}  // namespace Gx
