/*
 * Stores diffuse and ambient colours, each with an enable flag, and combines an inherited material
 * with the next one. _accumulate hands back an existing material where it can and otherwise
 * creates a mix that remembers both sources. _accumDynState later recomputes such a mix from them,
 * and both use _mixFrom, so the two results follow one rule.
 */
#include "host/scene/GxMaterial.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxMaterial, GxAttribute)

namespace {
bool finite(const GxMaterial::Color& c) {
  for (float v : c)
    if (!std::isfinite(v)) return false;
  return true;
}
}  // namespace

GxMaterial::GxMaterial() : _xDiffuse{0.8f, 0.8f, 0.8f, 1.0f}, _xAmbient{0.2f, 0.2f, 0.2f, 1.0f} {}

// A copy is a plain material with the same values (a mixed copy keeps its
// sources, so that it can still be brought up to date).
GxMaterial::GxMaterial(const GxMaterial& o) = default;

bool GxMaterial::setDiffuseColor(const Color& c) {
  if (!finite(c))
    return GxErrorState::throwStdError("GxMaterial", "setDiffuseColor", "isfinite(c)",
                                       GX_SEV_ARGUMENT);
  _xDiffuse = c;
  // Marks the colour as set, so that it wins over an inherited one in _mixFrom.
  _bDiffuseEnable = true;
  return true;
}

bool GxMaterial::setAmbientColor(const Color& c) {
  if (!finite(c))
    return GxErrorState::throwStdError("GxMaterial", "setAmbientColor", "isfinite(c)",
                                       GX_SEV_ARGUMENT);
  _xAmbient = c;
  _bAmbientEnable = true;
  return true;
}

bool GxMaterial::setAlpha(float a) {
  if (!std::isfinite(a))
    return GxErrorState::throwStdError("GxMaterial", "setAlpha", "isfinite(a)", GX_SEV_ARGUMENT);
  _xDiffuse[3] = a;
  return true;
}

// Each colour is chosen separately. If inherited enables only diffuse and next only ambient, the
// result has one from each and both flags on, so it can serve as the inherited side of a further
// mix.
void GxMaterial::_mixFrom(const GxMaterial& inherited, const GxMaterial& next) {
  _xDiffuse = next._bDiffuseEnable ? next._xDiffuse : inherited._xDiffuse;
  _xAmbient = next._bAmbientEnable ? next._xAmbient : inherited._xAmbient;
  _bDiffuseEnable = next._bDiffuseEnable || inherited._bDiffuseEnable;
  _bAmbientEnable = next._bAmbientEnable || inherited._bAmbientEnable;
  _bOverrideVertexColors = next._bOverrideVertexColors;
}

bool GxMaterial::_accumDynState() {
  // Plain materials have nothing to recompute, which also ends the recursion below.
  if (!(_bMixedAccum && _bDynamicAccum) || !_spInherited || !_spNext) return true;
  // The sources may be mixes themselves and must be current before their colours are read.
  if (!_spInherited->_accumDynState() || !_spNext->_accumDynState())
    return GxErrorState::rethrowError();
  _mixFrom(*_spInherited, *_spNext);
  return true;
}

bool GxMaterial::_accumulate(GxMaterial* pInherited, GxMaterial& next,
                             Gx::SharedPtr<GxMaterial>& spResult) {
  // With nothing inherited, or both colours set by next, a mix would only repeat next, so next
  // itself is shared.
  if (!pInherited || pInherited == &next || (next._bDiffuseEnable && next._bAmbientEnable)) {
    spResult = &next;
    return true;
  }
  GxMaterial* pMix = new GxMaterial();
  if (!pMix)
    return GxErrorState::throwStdError("GxMaterial", "_accumulate",
                                       "Allocation failed: pMix = new GxMaterial", GX_SEV_MEMORY);
  spResult = pMix;
  // _accumDynState needs both flags and both sources; without them it would leave the mix
  // unchanged.
  pMix->_bMixedAccum = pMix->_bDynamicAccum = true;
  pMix->_spInherited = pInherited;
  pMix->_spNext = &next;
  pMix->_mixFrom(*pInherited, next);
  return true;
}
