#pragma once
// Gx::GxGridPoint: the 8-byte record of one workspace-grid point.
//
//   e[0] .. e[5]  crossing distance along the edge leaving the point in
//                 direction d = 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; v in
//                 0..254 is a crossing at v/254 of the grid spacing from this
//                 point, 255 is no crossing. The opposite of d is d ^ 1.
//   e[6]          flags: 0x01 bOutside, 0x02 bNearSurface, 0x04 bQueued,
//                 0x08 bVisited, 0x10 bConsistant, 0x20 bGridBndry; bits 6
//                 and 7 stay 0. The two low bits are the point's class:
//                 0 inside or enclosed, 1 outside, 2 outside next to the
//                 surface.
//   e[7]          uTag: 0 untouched, 1 lowered by slice insertion, 11 and 12
//                 written by the low-resolution update.
//
// The kernels read the record as one little-endian 64-bit word whose low 48
// bits are the six distances. The record is a plain, trivially copyable
// struct: the grid stores millions of them.
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host/core/GxFixedVec.h"
#include "host/core/GxTypes.h"

namespace Gx {

struct alignas(8) GxGridPoint {
  GxUInt8 e[8];

  // Distance units.
  static constexpr GxUInt8 _cOneGauge = 254;    // one grid spacing
  static constexpr GxUInt8 _cNoCrossing = 255;  // no crossing on the edge
  // The six distances in the 64-bit word view.
  static constexpr GxUInt64 _cDistMask = 0xffffffffffffull;

  // Bits of e[6].
  static constexpr GxUInt8 _cOutside = 0x01;
  static constexpr GxUInt8 _cNearSurface = 0x02;
  static constexpr GxUInt8 _cQueued = 0x04;
  static constexpr GxUInt8 _cVisited = 0x08;
  static constexpr GxUInt8 _cConsistant = 0x10;
  static constexpr GxUInt8 _cGridBndry = 0x20;
  static constexpr GxUInt8 _cClassMask = _cOutside | _cNearSurface;

  static constexpr int opposite(int d) { return d ^ 1; }

  // No crossing on any edge, no flags, tag 0: the state after allocation.
  constexpr void reset() {
    for (int d = 0; d < 6; ++d) e[d] = _cNoCrossing;
    e[6] = 0;
    e[7] = 0;
  }

  // The record as a little-endian 64-bit word: e[0] is the low byte.
  GxUInt64 word() const {
    GxUInt64 w;
    std::memcpy(&w, e, sizeof w);
    return w;
  }
  void setWord(GxUInt64 w) { std::memcpy(e, &w, sizeof w); }
  // The six distances (low 48 bits); all ones means no crossing anywhere.
  GxUInt64 distances() const { return word() & _cDistMask; }
  // Replaces the six distances and keeps the flags and the tag.
  void setDistances(GxUInt64 d) { setWord((word() & ~_cDistMask) | (d & _cDistMask)); }
  bool hasCrossing() const { return distances() != _cDistMask; }

  // Flags.
  constexpr bool bOutside() const { return e[6] & _cOutside; }
  constexpr bool bNearSurface() const { return e[6] & _cNearSurface; }
  constexpr bool bQueued() const { return e[6] & _cQueued; }
  constexpr bool bVisited() const { return e[6] & _cVisited; }
  constexpr bool bConsistant() const { return e[6] & _cConsistant; }
  constexpr bool bGridBndry() const { return e[6] & _cGridBndry; }
  constexpr void setOutside(bool b = true) { setFlag(_cOutside, b); }
  constexpr void setNearSurface(bool b = true) { setFlag(_cNearSurface, b); }
  constexpr void setQueued(bool b = true) { setFlag(_cQueued, b); }
  constexpr void setVisited(bool b = true) { setFlag(_cVisited, b); }
  constexpr void setConsistant(bool b = true) { setFlag(_cConsistant, b); }
  constexpr void setGridBndry(bool b = true) { setFlag(_cGridBndry, b); }
  // 0 inside or enclosed, 1 outside, 2 outside next to the surface.
  constexpr int pointClass() const { return e[6] & _cClassMask; }

  constexpr GxUInt8 uTag() const { return e[7]; }
  constexpr void setTag(GxUInt8 u) { e[7] = u; }

  // Index of point (x, y, z) in a grid of size (nx, ny, nz), x varying
  // fastest: x + nx * (y + ny * z), in 64 bits.
  static constexpr GxInt64 index(int x, int y, int z, const GxFixedVec<int, 3>& size) {
    return x + static_cast<GxInt64>(size[0]) * (y + static_cast<GxInt64>(size[1]) * z);
  }
  // Index offset to the neighbour in direction d: +-1, +-nx, +-nx*ny.
  static constexpr GxInt64 neighbourOffset(int d, const GxFixedVec<int, 3>& size) {
    const GxInt64 step = (d >> 1) == 0   ? 1
                         : (d >> 1) == 1 ? static_cast<GxInt64>(size[0])
                                         : static_cast<GxInt64>(size[0]) * size[1];
    return (d & 1) ? -step : step;
  }

 private:
  constexpr void setFlag(GxUInt8 bit, bool b) {
    e[6] = static_cast<GxUInt8>(b ? (e[6] | bit) : (e[6] & ~bit));
  }
};

static_assert(sizeof(GxGridPoint) == 8, "a grid point is 8 bytes");
static_assert(offsetof(GxGridPoint, e) == 0, "the bytes are the whole record");
static_assert(std::is_trivially_copyable_v<GxGridPoint> && std::is_standard_layout_v<GxGridPoint>,
              "grid points are copied as raw bytes");
static_assert(std::endian::native == std::endian::little,
              "the 64-bit word view assumes a little-endian machine");
static_assert(
    [] {
      GxGridPoint gp{};
      gp.setConsistant();
      if (gp.e[6] != 0x10) return false;
      gp.setGridBndry();
      return gp.e[6] == 0x30;
    }(),
    "flag bits of e[6]");

}  // namespace Gx
