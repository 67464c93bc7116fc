/*
 * Registers the slice camera as a type derived from GxBase and unregisters it again, while
 * offering no generic way to make one: createInstance returns null, and _clone reports success
 * with a null result.
 */
#include "svs/grid/SweptVolumeCamera.h"

namespace Gx {

GxType SweptVolumeCamera::s_gxType("SweptVolumeCamera");

void SweptVolumeCamera::constructType() {
  static const std::uint8_t tail[8] = {0xA0, 0xCB, 0xF7, 0x21, 0xA2, 0x43, 0x67, 0x67};
  GxTypeRegistration::constructType(s_gxType, &GxBase::s_gxType, sizeof(SweptVolumeCamera),
                                    &createInstance,
                                    GxTypeId::fromGuid(0xCA83E956, 0xDC4A, 0x443A, tail));
}

void SweptVolumeCamera::destructType() { GxTypeRegistration::destructType(s_gxType); }

GxBase* SweptVolumeCamera::createInstance() { return nullptr; }

bool SweptVolumeCamera::_clone(GxBase*& result) const {
  result = nullptr;
  return true;
}

}  // namespace Gx
