#pragma once
// Helpers of the visibility tests: small shapes of every kind, cameras, a
// simplifier on a small off-screen context, and the triangles of a result in
// world coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace vistest {

using V3 = std::array<float, 3>;
using Strip = std::vector<V3>;
using Tri9 = std::array<float, 9>;

// A tri-strip set whose face group j holds the strips fgs[j].
inline Gx::SharedPtr<GxTriStripSet> strips(const std::vector<std::vector<Strip>>& fgs) {
  Gx::SharedPtr<GxTriStripSet> s(new GxTriStripSet(GX_GEOMBIND_VTXCOORD3));
  GxTopoMesh* tm = nullptr;
  EXPECT_TRUE(s->getTopoMesh(tm) && tm);
  for (std::size_t j = 0; j < fgs.size(); ++j) {
    std::vector<float> xyz;
    std::vector<int> starts{0};
    for (const Strip& st : fgs[j]) {
      for (const V3& v : st) xyz.insert(xyz.end(), v.begin(), v.end());
      starts.push_back(int(xyz.size() / 3));
    }
    EXPECT_TRUE(tm->addPrimitives(int(j), int(fgs[j].size()), starts.data(), xyz.data()))
        << GxErrorState::describe();
  }
  return s;
}

// The quad corners a, b, c, d (counter-clockwise) as one strip a, b, d, c.
inline Strip quad(V3 a, V3 b, V3 c, V3 d) { return {a, b, d, c}; }

// The six faces of the box lo-hi as one strip each; with bFaceGroups each
// face in a face group of its own, otherwise all in face group 0.
inline Gx::SharedPtr<GxTriStripSet> box(V3 lo, V3 hi, bool bFaceGroups = false) {
  auto P = [&](int x, int y, int z) {
    return V3{x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]};
  };
  std::vector<Strip> faces = {
      quad(P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)),  // -z
      quad(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1)),  // +z
      quad(P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1)),  // -y
      quad(P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0)),  // +y
      quad(P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0)),  // -x
      quad(P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1)),  // +x
  };
  if (!bFaceGroups) return strips({faces});
  std::vector<std::vector<Strip>> fgs;
  for (const Strip& f : faces) fgs.push_back({f});
  return strips(fgs);
}

// A point set of the given points, face group j holding fgs[j].
inline Gx::SharedPtr<GxPointSet> points(const std::vector<std::vector<V3>>& fgs) {
  Gx::SharedPtr<GxPointSet> s(new GxPointSet(GX_GEOMBIND_VTXCOORD3));
  GxTopoMesh* tm = nullptr;
  EXPECT_TRUE(s->getTopoMesh(tm) && tm);
  for (std::size_t j = 0; j < fgs.size(); ++j) {
    std::vector<float> xyz;
    std::vector<int> starts{0};
    for (const V3& v : fgs[j]) {
      xyz.insert(xyz.end(), v.begin(), v.end());
      starts.push_back(int(xyz.size() / 3));
    }
    EXPECT_TRUE(tm->addPrimitives(int(j), int(fgs[j].size()), starts.data(), xyz.data()))
        << GxErrorState::describe();
  }
  return s;
}

// A polyline set of the given polylines in face group 0.
inline Gx::SharedPtr<GxPolylineSet> polylines(const std::vector<std::vector<V3>>& lines) {
  Gx::SharedPtr<GxPolylineSet> s(new GxPolylineSet(GX_GEOMBIND_VTXCOORD3));
  GxTopoMesh* tm = nullptr;
  EXPECT_TRUE(s->getTopoMesh(tm) && tm);
  std::vector<float> xyz;
  std::vector<int> starts{0};
  for (const auto& l : lines) {
    for (const V3& v : l) xyz.insert(xyz.end(), v.begin(), v.end());
    starts.push_back(int(xyz.size() / 3));
  }
  EXPECT_TRUE(tm->addPrimitives(0, int(lines.size()), starts.data(), xyz.data()))
      << GxErrorState::describe();
  return s;
}

// A perspective camera from eye to target with vertical field of view
// `fov`, clipping from fNear to fFar.
inline Gx::SharedPtr<GxPerspectivePinholeCamera> camera(V3 eye, V3 target, V3 up, float fov = 40.0f,
                                                        float fNear = 0.1f, float fFar = 100.0f,
                                                        float aspect = 1.0f) {
  Gx::SharedPtr<GxPerspectivePinholeCamera> c(new GxPerspectivePinholeCamera());
  GxViewpoint* vp = nullptr;
  EXPECT_TRUE(c->getViewpoint(vp));
  EXPECT_TRUE(vp->setLookFrom({eye[0], eye[1], eye[2]}) &&
              vp->setLookAt({target[0], target[1], target[2]}) &&
              vp->setUpVec({up[0], up[1], up[2]}));
  vp->setUpVecLock(true);
  EXPECT_TRUE(c->setPerspectiveProjection(0, fov, aspect) && c->setClipPlanes(fNear, fFar));
  EXPECT_TRUE(c->update());
  return c;
}

// A triangle rotated so that its smallest corner comes first (winding kept).
inline Tri9 canonical(Tri9 t) {
  auto less = [&](int a, int b) {
    return std::lexicographical_compare(&t[3 * a], &t[3 * a + 3], &t[3 * b], &t[3 * b + 3]);
  };
  int m = 0;
  if (less(1, m)) m = 1;
  if (less(2, m)) m = 2;
  Tri9 r;
  for (int k = 0; k < 3; ++k)
    for (int q = 0; q < 3; ++q) r[3 * k + q] = t[3 * ((m + k) % 3) + q];
  return r;
}

// The non-degenerate triangles of the strip sets below `root`, placed by the
// transforms on their paths (root's own included), canonical and sorted.
inline std::vector<Tri9> worldTriangles(GxNode* root) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  EXPECT_TRUE(GxSimplifier::findShapes(GxPath(root), nullptr, nullptr, shapes, paths));
  std::vector<Tri9> out;
  for (std::size_t i = 0; i < shapes.length(); ++i) {
    if (!shapes[i]->isA(GxTriStripSet::classTypeID())) continue;
    GxSquareMatrix<double, 4> M;
    EXPECT_TRUE(paths[i].accumulateTransforms(0, int(paths[i].length()) - 1, M));
    GxTopoMesh* tm = nullptr;
    shapes[i]->getTopoMesh(tm);
    if (!tm) continue;
    GxVec<int> c;
    EXPECT_TRUE(tm->getTriangles(c, nullptr, true));
    const float* xyz = tm->vtxRecPool()->vtxCoords();
    for (std::size_t t = 0; t + 2 < c.length(); t += 3) {
      Tri9 tri;
      for (int k = 0; k < 3; ++k) {
        const float* p = xyz + 3 * c[t + k];
        GxFixedVec<double, 3> w = M.multVecLeft(GxFixedVec<double, 3>{p[0], p[1], p[2]});
        for (int q = 0; q < 3; ++q) tri[3 * k + q] = float(w[q]);
      }
      out.push_back(canonical(tri));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The shapes below `root` (every path), by kind.
inline int countShapes(GxNode* root, const GxType& kind) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  EXPECT_TRUE(GxSimplifier::findShapes(GxPath(root), nullptr, nullptr, shapes, paths));
  int n = 0;
  for (const auto& s : shapes) n += s->isA(kind);
  return n;
}

// A simplifier on a w x h off-screen context, with a seed camera that sees
// the whole of `sphere` and the default culling cameras at `level`.
class VisibilityFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    rc = g_pInstanceGxRenderContextFactory->createOffScreenRC(kSize, kSize, 5, 0xd0);
    ASSERT_TRUE(rc) << GxErrorState::describe();
    rc->setViewport(0, 0, kSize, kSize);
    simp = new GxVisibilitySimplifier();
    ASSERT_TRUE(simp->setRenderContext(rc.get()));
  }
  void TearDown() override {
    simp.release();
    if (rc) rc->release();
  }
  // The seed camera: it sees the whole sphere.
  void seedAround(const GxSphere3<float>& sphere) {
    Gx::SharedPtr<GxPerspectivePinholeCamera> seed(new GxPerspectivePinholeCamera());
    ASSERT_TRUE(seed->fitSphere(sphere));
    ASSERT_TRUE(simp->setSeedCamera(seed.get()));
  }
  // Applies the simplifier through the shared-pointer apply.
  Gx::SharedPtr<GxNode> run(const GxNode& model) {
    Gx::SharedPtr<GxNode> out;
    EXPECT_TRUE(simp->apply(model, out)) << GxErrorState::describe();
    return out;
  }

  static constexpr int kSize = 48;
  Gx::SharedPtr<GxRenderContext> rc;
  Gx::SharedPtr<GxVisibilitySimplifier> simp;
};

}  // namespace vistest
