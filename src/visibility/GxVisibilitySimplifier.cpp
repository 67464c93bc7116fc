#include "visibility/GxVisibilitySimplifier.h"

GX_LIB_DEFINE_TYPE(GxVisibilitySimplifier, &GxSimplifier::classTypeID(), 0xC3A07521, 0x72D8, 0x11D4, 0x83, 0x8B, 0x00, 0xA0, 0xD2, 0x18, 0x2F, 0x9D)

bool GxVisibilitySimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return GxErrorState::throwStdError("GxVisibilitySimplifier", "apply",
                                     "the visibility simplifier is not available yet", GX_SEV_INTERNAL);
}
