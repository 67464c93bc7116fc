#pragma once
// Support of the grid-population tests: a simplifier made ready for its
// third stage by hand (a grid of known box, gauge and size, the slice camera,
// generators with their poses, a render target of a given mode), and grid
// comparisons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/core/GxErrorState.h"
#include "host/scene/GxBoxShape.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace gridtest {

using Mat4 = GxSquareMatrix<double, 4>;
using V3 = GxFixedVec<float, 3>;

// Moves by t * (dx, dy, dz).
class LinePath : public Gx::SweepPath {
 public:
  LinePath(double dx, double dy, double dz) : _d{dx, dy, dz} {}
  using Gx::SweepPath::evaluate;
  int numPoints() const override { return 2; }
  bool evaluate(double t, Mat4& m) const override {
    m = Mat4::translation(t * _d[0], t * _d[1], t * _d[2]);
    return true;
  }

 private:
  double _d[3];
};

// The grid of N points from vMin with spacing fGauge.
inline void setGrid(Gx::SweptVolumeSimplifier& s, V3 vMin, float fGauge, GxFixedVec<int, 3> N) {
  s._fGridGauge = fGauge;
  s._viGridSize = N;
  V3 vMax;
  for (int a = 0; a < 3; ++a) vMax[a] = vMin[a] + static_cast<float>(N[a] - 1) * fGauge;
  s._xGridBbox = GxBox3<float>(vMin, vMax);
  s._xRawBbox = GxBox3<float>(vMin + V3{fGauge, fGauge, fGauge}, vMax - V3{fGauge, fGauge, fGauge});
  s._pCamera = new Gx::SweptVolumeCamera();
}

// A generator of the given shapes (identity transforms) at the poses ts of path.
inline void addGenerator(Gx::SweptVolumeSimplifier& s, const Gx::SharedPtrVec<GxShape>& shapes,
                         Gx::SweepPath* pPath, std::initializer_list<float> ts) {
  ++s._nGen;
  s._vspSweepPath.append(pPath);
  s._vvspActShapes.append(shapes);
  GxVec<Mat4> xforms;
  for (std::size_t k = 0; k < shapes.length(); ++k) xforms.append(Mat4());
  s._vvActXforms.append(xforms);
  GxVec<float> v;
  for (float t : ts) v.append(t);
  s._vvfTessParams.append(v);
}

inline Gx::SharedPtrVec<GxShape> boxes(std::initializer_list<std::pair<V3, V3>> centreAndSize) {
  Gx::SharedPtrVec<GxShape> v;
  for (const auto& cs : centreAndSize) v.append(new GxBoxShape(cs.first, cs.second));
  return v;
}

// A render target of the given mode and tiles (cBlk slices per pass) made
// by the simplifier at w x h; progress is not reported.
inline bool setTarget(Gx::SweptVolumeSimplifier& s, unsigned uMode, int cxBlk, int cyBlk, int cBlk,
                      int w, int h) {
  s._setEnableProgCB(false);
  s._setRenderMode(uMode);
  s._setblkSize(cBlk, cxBlk, cyBlk);
  s._setRendSize(w, h);
  return s._setupRenderTarget();
}

// Where two grids differ by more than `tol` in a distance: "" when nowhere.
inline std::string gridDifference(const GxVec<Gx::GxGridPoint>& a, const GxVec<Gx::GxGridPoint>& b,
                                  int tol) {
  if (a.length() != b.length()) return "sizes differ";
  int nDiff = 0;
  std::string first;
  for (std::size_t i = 0; i < a.length(); ++i)
    for (int d = 0; d < 6; ++d)
      if (std::abs(int(a[i].e[d]) - int(b[i].e[d])) > tol) {
        if (nDiff++ == 0)
          first = "point " + std::to_string(i) + " dir " + std::to_string(d) + ": " +
                  std::to_string(a[i].e[d]) + " vs " + std::to_string(b[i].e[d]);
      }
  return nDiff ? std::to_string(nDiff) + " distances differ, first " + first : "";
}

inline int crossings(const GxVec<Gx::GxGridPoint>& g) {
  int n = 0;
  for (const Gx::GxGridPoint& p : g)
    for (int d = 0; d < 6; ++d) n += p.e[d] < 255;
  return n;
}

}  // namespace gridtest
