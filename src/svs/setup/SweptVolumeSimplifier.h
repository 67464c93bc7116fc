#pragma once
// Gx::SweptVolumeSimplifier: the volume that moving parts sweep along their
// sweep paths.
#include "host/scene/GxSimplifier.h"
#include "lib/GxTypeRegistration.h"

namespace Gx {

class SweptVolumeSimplifier : public GxSimplifier {
  GX_LIB_DECLARE_TYPE(SweptVolumeSimplifier)

 public:
  SweptVolumeSimplifier() = default;
  SweptVolumeSimplifier(const SweptVolumeSimplifier&) = default;
  ~SweptVolumeSimplifier() override = default;

  bool _apply(const GxNode& src, GxNode*& result) override;
};

}  // namespace Gx
