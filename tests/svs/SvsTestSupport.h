#pragma once
// Support of the swept-volume simplifier's set-up tests: small scenes,
// sweep paths, and a progress callback that records what it is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/GxSharedPtr.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "host/scene/GxTriStripSet.h"
#include "host/core/PlatformTestScope.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"
#include "sweep/SweepPath.h"

namespace svstest {

using Mat4 = GxSquareMatrix<double, 4>;
using Box = GxBox3<float>;

inline Gx::SharedPtr<GxBoxShape> box(GxFixedVec<float, 3> center, GxFixedVec<float, 3> size) {
  return Gx::SharedPtr<GxBoxShape>(new GxBoxShape(center, size));
}

// A group holding the given children, with the transform M when given.
inline Gx::SharedPtr<GxGroup> group(std::initializer_list<GxNode*> children,
                                    const Mat4* pM = nullptr) {
  Gx::SharedPtr<GxGroup> g(new GxGroup());
  if (pM) {
    EXPECT_TRUE(g->appendAttribute(new GxXform(*pM)));
  }
  for (GxNode* c : children) EXPECT_TRUE(g->addChild(c));
  return g;
}

inline Gx::SharedPtr<Gx::SweepPath> fixedPath() {
  return Gx::SharedPtr<Gx::SweepPath>(new Gx::SweepPath());
}

// A key-frame path from the identity to a translation by (x, y, z).
inline Gx::SharedPtr<Gx::SweepPath> translationPath(float x, float y, float z) {
  Gx::SharedPtr<Gx::KeyFrameSweepPath> sp(new Gx::KeyFrameSweepPath());
  GxVec<GxSquareMatrix<float, 4>> frames;
  frames.append(GxSquareMatrix<float, 4>());
  frames.append(GxSquareMatrix<float, 4>::translation(x, y, z));
  EXPECT_TRUE(sp->setKeyFrames(frames));
  return Gx::SharedPtr<Gx::SweepPath>(sp.get());
}

// A triangle-strip shape of one strip of n triangles in the z = 0 plane.
inline Gx::SharedPtr<GxTriStripSet> stripShape(int nTris) {
  Gx::SharedPtr<GxTriStripSet> sp(new GxTriStripSet());
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(sp->getTopoMesh(pTM));
  std::vector<float> xyz;
  for (int i = 0; i < nTris + 2; ++i) xyz.insert(xyz.end(), {float(i / 2), float(i % 2), 0.0f});
  const int starts[2] = {0, nTris + 2};
  EXPECT_TRUE(pTM->addPrimitives(0, 1, starts, xyz.data()));
  return sp;
}

// A point set of the given points (3 floats each), one point per primitive.
inline Gx::SharedPtr<GxPointSet> pointSet(const std::vector<float>& xyz) {
  Gx::SharedPtr<GxPointSet> sp(new GxPointSet());
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(sp->getTopoMesh(pTM));
  const int n = int(xyz.size() / 3);
  std::vector<int> starts;
  for (int i = 0; i <= n; ++i) starts.push_back(i);
  EXPECT_TRUE(pTM->addPrimitives(0, n, starts.data(), xyz.data()));
  return sp;
}

// A polyline set of one polyline through the given points.
inline Gx::SharedPtr<GxPolylineSet> polyline(const std::vector<float>& xyz) {
  Gx::SharedPtr<GxPolylineSet> sp(new GxPolylineSet());
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(sp->getTopoMesh(pTM));
  const int starts[2] = {0, int(xyz.size() / 3)};
  EXPECT_TRUE(pTM->addPrimitives(0, 1, starts, xyz.data()));
  return sp;
}

// What one call of the progress callback was told.
struct Report {
  int iPhase, iPercent;
  double dElapsed, dReserved;
  std::string text;
  int iCode;
};

// Records every call; answers false from phase iStopPhase on (once, or for
// every later call when bStopForGood), and may run a probe on each call.
struct ProgressLog {
  std::vector<Report> reports;
  int iStopPhase = 100;
  bool bStopForGood = false;
  bool bStopped = false;
  void (*pfnProbe)(ProgressLog&, int iPhase) = nullptr;
  void* pProbeData = nullptr;

  static bool cb(int iPhase, int iPercent, double dElapsed, double dReserved, const char* szPhase,
                 int iCode, void* pData) {
    auto& log = *static_cast<ProgressLog*>(pData);
    log.reports.push_back({iPhase, iPercent, dElapsed, dReserved, szPhase ? szPhase : "", iCode});
    if (log.pfnProbe) log.pfnProbe(log, iPhase);
    if (iPhase >= log.iStopPhase && (log.bStopForGood || !log.bStopped)) {
      log.bStopped = true;
      return false;
    }
    return true;
  }
  std::vector<int> phases() const {
    std::vector<int> v;
    for (const Report& r : reports)
      if (v.empty() || v.back() != r.iPhase) v.push_back(r.iPhase);
    return v;
  }
};

// The render settings that every run starts from.
inline void expectDefaultRenderSettings(const Gx::SweptVolumeSimplifier& s) {
  EXPECT_EQ(s._w, 2048);
  EXPECT_EQ(s._h, 2048);
  EXPECT_EQ(s._cBlk, 16);
  EXPECT_EQ(s._cxBlk, 4);
  EXPECT_EQ(s._cyBlk, 4);
  EXPECT_EQ(s._uRenderMode, 0xFFFFFFFFu);
  EXPECT_TRUE(s._bDrawEndPoses);
}

// Tests start with a clear error state and the platform's limits restored.
class SvsTest : public PlatformTestScope {};

}  // namespace svstest
