#include "lib/GxERMCaptureSimplifier.h"

GxType GxERMCaptureSimplifier::s_gxType("GxERMCaptureSimplifier");

void GxERMCaptureSimplifier::constructType() {
  static const std::uint8_t tail[8] = {0x94, 0xCD, 0x85, 0x16, 0x2C, 0xD6, 0x82, 0xE8};
  GxTypeRegistration::constructType(s_gxType, &GxSimplifier::classTypeID(),
                                    sizeof(GxERMCaptureSimplifier), &createInstance,
                                    GxTypeId::fromGuid(0x437C33D9, 0xCE98, 0x425E, tail));
}

void GxERMCaptureSimplifier::destructType() { GxTypeRegistration::destructType(s_gxType); }

GxBase* GxERMCaptureSimplifier::createInstance() {
  return GxTypeRegistration::createInstance<GxERMCaptureSimplifier>();
}

bool GxERMCaptureSimplifier::_clone(GxBase*& result) const {
  return GxTypeRegistration::cloneInstance(*this, result);
}

bool GxERMCaptureSimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return true;
}
