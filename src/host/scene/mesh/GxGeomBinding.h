#pragma once
// Geometry bindings: the bits that name which per-vertex data a vertex record
// holds. Coordinates (3 floats) are required by every shape kind; the other
// data are optional.
#include "host/core/GxTypes.h"

constexpr GxUInt64 GX_GEOMBIND_VTXCOORD3 = 0x2;   // 3 floats of position
constexpr GxUInt64 GX_GEOMBIND_VTXNORMAL3 = 0x8;  // 3 floats of normal
constexpr GxUInt64 GX_GEOMBIND_VTXCOLOR3 = 0x10;  // 3 floats of colour (red, green, blue)
constexpr GxUInt64 GX_GEOMBIND_VTXCOLOR4 = 0x20;  // 4 floats of colour (with alpha)
constexpr GxUInt64 GX_GEOMBIND_VTXFLAG = 0x40;    // one flag per vertex
constexpr int GX_GEOMBIND_MAX_TEXUNITS = 8;

// Texture unit `unit` (0..7) with `comps` (1..4) coordinates per vertex: the
// component count is kept in the unit's four bits (0xF00 << 4*unit).
constexpr GxUInt64 GX_GEOMBIND_TEXCOORD(int unit, int comps) {
  return GxUInt64(comps & 0xF) << (8 + 4 * unit);
}
constexpr GxUInt64 GX_GEOMBIND_TEXUNIT_MASK(int unit) { return GxUInt64(0xF) << (8 + 4 * unit); }
constexpr GxUInt64 GX_GEOMBIND_ALL_TEXUNITS = 0xFFFFFFFF00ull;

// Components of texture unit `unit` named by a binding (0: the unit is absent).
constexpr int gxGeomBindTexComps(GxUInt64 eBinding, int unit) {
  return int((eBinding >> (8 + 4 * unit)) & 0xF);
}
// Colour components named by a binding: 4, 3 or 0.
constexpr int gxGeomBindColorComps(GxUInt64 eBinding) {
  return (eBinding & GX_GEOMBIND_VTXCOLOR4) ? 4 : (eBinding & GX_GEOMBIND_VTXCOLOR3) ? 3 : 0;
}
// A binding is valid when it names coordinates, at most one colour layout,
// texture units of 1 to 4 components and no unknown bit.
constexpr bool gxGeomBindIsValid(GxUInt64 eBinding) {
  if (!(eBinding & GX_GEOMBIND_VTXCOORD3)) return false;
  if ((eBinding & GX_GEOMBIND_VTXCOLOR3) && (eBinding & GX_GEOMBIND_VTXCOLOR4)) return false;
  constexpr GxUInt64 known = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3 |
                             GX_GEOMBIND_VTXCOLOR3 | GX_GEOMBIND_VTXCOLOR4 | GX_GEOMBIND_VTXFLAG |
                             GX_GEOMBIND_ALL_TEXUNITS;
  if (eBinding & ~known) return false;
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    if (gxGeomBindTexComps(eBinding, m) > 4) return false;
  return true;
}
