#pragma once
// GxVisibilitySimplifier: removes what no culling camera sees.
#include "host/scene/GxSimplifier.h"
#include "host/core/GxTypeRegistration.h"

class GxVisibilitySimplifier : public GxSimplifier {
  GX_LIB_DECLARE_TYPE(GxVisibilitySimplifier)

 public:
  GxVisibilitySimplifier() = default;
  GxVisibilitySimplifier(const GxVisibilitySimplifier&) = default;
  ~GxVisibilitySimplifier() override = default;

  bool _apply(const GxNode& src, GxNode*& result) override;
};
