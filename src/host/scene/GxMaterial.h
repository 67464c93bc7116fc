#pragma once
// GxMaterial: surface colours of the shapes below the node that carries it.
//
// The diffuse and ambient colours each have a switch: an enabled colour
// replaces the one inherited from above, a disabled one lets the inherited
// colour through (setting a colour enables it). When a material with some
// colour disabled meets an inherited material, accumulation (GxState) makes a
// mixed material that remembers both; its two flags, isMixedAccum and
// isDynamicAccum, are then set, and _accumDynState brings its values up to
// date from its sources.
#include "host/core/GxFixedVec.h"
#include "host/core/GxSharedPtr.h"
#include "host/scene/GxAttribute.h"

class GxMaterial : public GxAttribute {
  GX_DECLARE_TYPE(GxMaterial)

 public:
  using Color = GxFixedVec<float, 4>;

  GxMaterial();
  GxMaterial(const GxMaterial& o);

  // Colours are red, green, blue, alpha; non-finite values are refused.
  bool setDiffuseColor(const Color& c);
  bool setDiffuseColor(float r, float g, float b, float a = 1.0f) {
    return setDiffuseColor(Color{r, g, b, a});
  }
  const Color& diffuseColor() const { return _xDiffuse; }
  bool setAmbientColor(const Color& c);
  bool setAmbientColor(float r, float g, float b, float a = 1.0f) {
    return setAmbientColor(Color{r, g, b, a});
  }
  const Color& ambientColor() const { return _xAmbient; }
  // The alpha is the fourth component of the diffuse colour.
  bool setAlpha(float a);
  float alpha() const { return _xDiffuse[3]; }

  bool setDiffuseEnable(bool b) {
    _bDiffuseEnable = b;
    return true;
  }
  bool diffuseEnable() const { return _bDiffuseEnable; }
  bool setAmbientEnable(bool b) {
    _bAmbientEnable = b;
    return true;
  }
  bool ambientEnable() const { return _bAmbientEnable; }

  // Whether the material's colour replaces the colours of the vertices.
  bool setOverrideVertexColors(bool b) {
    _bOverrideVertexColors = b;
    return true;
  }
  bool overrideVertexColors() const { return _bOverrideVertexColors; }

  bool isMixedAccum() const { return _bMixedAccum; }
  bool isDynamicAccum() const { return _bDynamicAccum; }
  // Recomputes a mixed material from its sources; true and no change for a
  // plain material.
  bool _accumDynState();

  // The material in effect when `next` follows `pInherited` (which may be
  // null): `next` itself when it enables both colours or nothing is
  // inherited, otherwise a new mixed material.
  static bool _accumulate(GxMaterial* pInherited, GxMaterial& next,
                          Gx::SharedPtr<GxMaterial>& spResult);

 private:
  void _mixFrom(const GxMaterial& inherited, const GxMaterial& next);

  Color _xDiffuse;
  Color _xAmbient;
  bool _bDiffuseEnable = false;
  bool _bAmbientEnable = false;
  bool _bOverrideVertexColors = false;
  bool _bMixedAccum = false;
  bool _bDynamicAccum = false;
  Gx::SharedPtr<GxMaterial> _spInherited;  // sources of a mixed material
  Gx::SharedPtr<GxMaterial> _spNext;
};
