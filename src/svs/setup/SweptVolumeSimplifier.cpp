/*
 * Ties the class into the type system. constructType registers the static s_gxType under a fixed
 * GUID, with GxSimplifier's type ID and createInstance as the factory, and destructType takes the
 * same object down. Creating and cloning instances are left to the shared GxTypeRegistration
 * helpers.
 */
#include "svs/setup/SweptVolumeSimplifier.h"

namespace Gx {

GxType SweptVolumeSimplifier::s_gxType("SweptVolumeSimplifier");

void SweptVolumeSimplifier::constructType() {
  static const std::uint8_t tail[8] = {0x81, 0x14, 0x3D, 0xBD, 0x46, 0xCA, 0x22, 0xB6};
  GxTypeRegistration::constructType(s_gxType, &GxSimplifier::classTypeID(),
                                    sizeof(SweptVolumeSimplifier), &createInstance,
                                    GxTypeId::fromGuid(0x09CA6615, 0xF961, 0x4D88, tail));
}

void SweptVolumeSimplifier::destructType() { GxTypeRegistration::destructType(s_gxType); }

GxBase* SweptVolumeSimplifier::createInstance() {
  return GxTypeRegistration::createInstance<SweptVolumeSimplifier>();
}

bool SweptVolumeSimplifier::_clone(GxBase*& result) const {
  return GxTypeRegistration::cloneInstance(*this, result);
}

bool SweptVolumeSimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return GxErrorState::throwStdError("SweptVolumeSimplifier", "apply", "_nGen > 0", 5);
}

}  // namespace Gx
