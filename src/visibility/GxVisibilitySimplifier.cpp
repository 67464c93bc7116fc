#include "visibility/GxVisibilitySimplifier.h"

GxType GxVisibilitySimplifier::s_gxType("GxVisibilitySimplifier");

void GxVisibilitySimplifier::constructType() {
  static const std::uint8_t tail[8] = {0x83, 0x8B, 0x00, 0xA0, 0xD2, 0x18, 0x2F, 0x9D};
  GxTypeRegistration::constructType(s_gxType, &GxSimplifier::classTypeID(),
                                    sizeof(GxVisibilitySimplifier), &createInstance,
                                    GxTypeId::fromGuid(0xC3A07521, 0x72D8, 0x11D4, tail));
}

void GxVisibilitySimplifier::destructType() { GxTypeRegistration::destructType(s_gxType); }

GxBase* GxVisibilitySimplifier::createInstance() {
  return GxTypeRegistration::createInstance<GxVisibilitySimplifier>();
}

bool GxVisibilitySimplifier::_clone(GxBase*& result) const {
  return GxTypeRegistration::cloneInstance(*this, result);
}

bool GxVisibilitySimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return GxErrorState::throwStdError("GxVisibilitySimplifier", "apply",
                                     "the visibility simplifier is not available yet", GX_SEV_INTERNAL);
}
