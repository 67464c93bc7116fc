#pragma once
// GxERMCaptureSimplifier: a registered simplifier whose apply succeeds and
// produces no node.
#include "host/scene/GxSimplifier.h"
#include "host/core/GxTypeRegistration.h"

class GxERMCaptureSimplifier : public GxSimplifier {
  GX_LIB_DECLARE_TYPE(GxERMCaptureSimplifier)

 public:
  GxERMCaptureSimplifier() = default;
  GxERMCaptureSimplifier(const GxERMCaptureSimplifier&) = default;
  // Assignment changes nothing.
  GxERMCaptureSimplifier& operator=(const GxERMCaptureSimplifier&) { return *this; }
  ~GxERMCaptureSimplifier() override = default;

  bool _apply(const GxNode& src, GxNode*& result) override;
};
