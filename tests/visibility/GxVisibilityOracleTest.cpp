// Atom mode against an independent oracle: a ray through every pixel centre
// of every camera, at the same resolution, counts the triangle it hits first;
// the triangles kept must be those counted above the threshold, except those
// within a pixel or two of it (rasterisation and ray casting may disagree on
// pixels whose centre lies on an edge).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "VisTestSupport.h"
#include "host/scene/GxXform.h"

namespace {

using vistest::camera;
using vistest::Strip;
using vistest::Tri9;
using vistest::V3;
using VS = GxVisibilitySimplifier;

// Möller-Trumbore: the ray parameter of the hit, or a negative value.
double hit(const double o[3], const double d[3], const Tri9& t) {
  double e1[3], e2[3], p[3], q[3], s[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = t[3 + k] - t[k];
    e2[k] = t[6 + k] - t[k];
    s[k] = o[k] - t[k];
  }
  auto cross = [](const double a[3], const double b[3], double r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  cross(d, e2, p);
  const double det = dot(e1, p);
  if (std::fabs(det) < 1e-12) return -1;
  const double u = dot(s, p) / det;
  if (u < 0 || u > 1) return -1;
  cross(s, e1, q);
  const double v = dot(d, q) / det;
  if (v < 0 || u + v > 1) return -1;
  return dot(e2, q) / det;
}

// Pixel counts of every triangle as first hit through the pixel centres.
std::map<Tri9, int> oracleCounts(const std::vector<Tri9>& tris,
                                 const std::vector<GxViewingPlatform*>& cams, int w, int h) {
  std::map<Tri9, int> counts;
  for (const Tri9& t : tris) counts[t] = 0;
  for (GxViewingPlatform* cam : cams) {
    GxSquareMatrix<float, 4> V, P;
    EXPECT_TRUE(cam->update() && cam->getMatrices(V, P));
    const GxSquareMatrix<double, 4> inv =
        GxSquareMatrix<double, 4>::mult(GxSquareMatrix<double, 4>(V), GxSquareMatrix<double, 4>(P))
            .inverse();
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        const double x = (px + 0.5) / w * 2 - 1, y = (py + 0.5) / h * 2 - 1;
        auto unproject = [&](double z) {
          GxFixedVec<double, 4> c = inv.multVec4Left(GxFixedVec<double, 4>{x, y, z, 1});
          return GxFixedVec<double, 3>{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
        };
        const auto n = unproject(-1), f = unproject(1);
        const double o[3] = {n[0], n[1], n[2]}, d[3] = {f[0] - n[0], f[1] - n[1], f[2] - n[2]};
        const Tri9* best = nullptr;
        double bestT = 2;
        for (const Tri9& t : tris) {
          const double s = hit(o, d, t);
          if (s >= 0 && s <= 1 && s < bestT) {
            bestT = s;
            best = &t;
          }
        }
        if (best) ++counts[*best];
      }
  }
  return counts;
}

class VisibilityOracleTest : public vistest::VisibilityFixture {};

TEST_F(VisibilityOracleTest, KeptTrianglesAreThoseTheRaysHitFirst) {
  // A 6 x 6 grid of strips at z = 0, a tilted grid behind it, and a square
  // in front that hides part of both.
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  std::vector<Strip> rows;
  for (int r = 0; r < 6; ++r) {
    Strip s;
    for (int c = 0; c <= 6; ++c) {
      s.push_back({-1.5f + 0.5f * c, -1.5f + 0.5f * r, 0});
      s.push_back({-1.5f + 0.5f * c, -1.0f + 0.5f * r, 0});
    }
    rows.push_back(s);
  }
  model->addChild(vistest::strips({rows}).get());
  std::vector<Strip> back;
  for (int r = 0; r < 4; ++r) {
    Strip s;
    for (int c = 0; c <= 4; ++c) {
      s.push_back({-2.0f + 1.0f * c, -2.0f + 1.0f * r, -1.0f - 0.3f * c});
      s.push_back({-2.0f + 1.0f * c, -1.0f + 1.0f * r, -1.0f - 0.3f * c});
    }
    back.push_back(s);
  }
  Gx::SharedPtr<GxGroup> backGroup(new GxGroup());
  Gx::SharedPtr<GxXform> xf(new GxXform(GxSquareMatrix<double, 4>::translation(0.3, 0.1, 0)));
  backGroup->appendAttribute(xf.get());
  backGroup->addChild(vistest::strips({back}).get());
  model->addChild(backGroup.get());
  model->addChild(vistest::strips({{vistest::quad({-0.7f, -0.9f, 1.0f}, {0.6f, -0.9f, 1.0f},
                                                  {0.6f, 0.4f, 1.2f}, {-0.7f, 0.4f, 1.2f})}})
                      .get());

  GxBox3<float> b;
  ASSERT_TRUE(model->bBox(b));
  seedAround(GxSphere3<float>::aroundBox(b));
  std::vector<Gx::SharedPtr<GxPerspectivePinholeCamera>> cams = {
      camera({0.2f, 0.1f, 6}, {0, 0, 0}, {0, 1, 0}, 40, 0.5f, 30),
      camera({3, 1, 5}, {0, 0, -0.5f}, {0, 1, 0}, 45, 0.5f, 30),
      camera({-2, -3, 4}, {0, 0, 0}, {0, 0, 1}, 35, 0.5f, 30)};
  std::vector<GxViewingPlatform*> raw;
  for (auto& c : cams) {
    simp->addCullingCamera(c.get());
    raw.push_back(c.get());
  }
  simp->setCullMode(VS::CULL_ATOM);

  const std::vector<Tri9> tris = vistest::worldTriangles(model.get());
  ASSERT_EQ(tris.size(), 72u + 32u + 2u);
  const std::map<Tri9, int> counts = oracleCounts(tris, raw, kSize, kSize);
  int nHidden = 0, nSeen = 0;
  for (const auto& [t, n] : counts) (n == 0 ? nHidden : nSeen) += 1;
  ASSERT_GE(nHidden, 5);
  ASSERT_GT(nSeen, 50);

  for (int threshold : {0, 4, 12}) {
    SCOPED_TRACE(threshold);
    ASSERT_TRUE(simp->setThreshold(threshold));
    Gx::SharedPtr<GxNode> out = run(*model);
    ASSERT_TRUE(out);
    const auto keptList = vistest::worldTriangles(out.get());
    const std::set<Tri9> kept(keptList.begin(), keptList.end());
    int nChecked = 0;
    for (const auto& [t, n] : counts) {
      if (n >= threshold - 1 && n <= threshold + 2) continue;
      ++nChecked;
      EXPECT_EQ(kept.count(t) == 1, n > threshold) << "oracle count " << n;
    }
    EXPECT_GT(nChecked, 80);
    // Nothing kept that is not a source triangle.
    for (const Tri9& t : kept) EXPECT_EQ(counts.count(t), 1u);
  }
}

}  // namespace
