// Viewpoints and perspective cameras: view matrices, the up-vector lock,
// fitting a sphere, refused settings.
#include <gtest/gtest.h>

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/render/GxPerspectivePinholeCamera.h"

namespace {

using V3f = GxFixedVec<float, 3>;

V3f place(const GxMatrix4f& M, const V3f& p) { return M.multVecLeft(p); }

void expectNear(const V3f& a, const V3f& b, float tol = 1e-5f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(ViewpointTest, ViewMatrixPutsTheEyeAtTheOriginLookingDownMinusZ) {
  GxViewpoint vp;
  ASSERT_TRUE(vp.setLookFrom({1, 2, 3}) && vp.setLookAt({1, 2, -7}) && vp.setUpVec({0, 5, 0}));
  GxMatrix4f V;
  ASSERT_TRUE(vp.getViewMatrix(V));
  expectNear(place(V, {1, 2, 3}), {0, 0, 0});
  expectNear(place(V, {1, 2, -7}), {0, 0, -10});
  expectNear(place(V, {1, 3, 3}), {0, 1, 0});
  expectNear(place(V, {2, 2, 3}), {1, 0, 0});

  GxErrorState::clearError();
  ASSERT_TRUE(vp.setLookAt({1, 2, 3}));
  EXPECT_FALSE(vp.getViewMatrix(V));
  EXPECT_EQ(GxErrorState::lastError().text, "lookFrom != lookAt");
  EXPECT_FALSE(vp.setUpVec({0, 0, 0}));
  EXPECT_FALSE(vp.setLookFrom({NAN, 0, 0}));
  EXPECT_EQ(vp.lookFrom(), (V3f{1, 2, 3}));
}

TEST(ViewpointTest, UpVectorTurnsWithTheViewUnlessLocked) {
  struct Case {
    bool bLock;
    V3f expectedUp;
  };
  // Looking along -z with y up, then moved to look along -y: unlocked, up
  // turns to -z with the view; locked, it stays y, and the view matrix
  // still has a valid up (another axis, as up lies along the view).
  for (const Case& c : {Case{false, {0, 0, -1}}, Case{true, {0, 1, 0}}}) {
    SCOPED_TRACE(c.bLock);
    GxViewpoint vp;
    ASSERT_TRUE(vp.setUpVecLock(c.bLock));
    ASSERT_TRUE(vp.setLookFrom({0, 5, 0}));
    expectNear(vp.upVec(), c.expectedUp);
    GxMatrix4f V;
    ASSERT_TRUE(vp.getViewMatrix(V));
    expectNear(place(V, {0, 0, 0}), {0, 0, -5});
    // The eye axes stay orthonormal.
    const V3f x = V.multDirLeft({1, 0, 0}), y = V.multDirLeft({0, 1, 0});
    EXPECT_NEAR(x.norm(), 1, 1e-5);
    EXPECT_NEAR(x.dot(y), 0, 1e-5);
  }
}

TEST(PerspectiveCameraTest, FittedSphereFillsTheNarrowerFieldOfView) {
  for (float aspect : {2.0f, 0.5f}) {
    SCOPED_TRACE(aspect);
    GxPerspectivePinholeCamera cam;
    ASSERT_TRUE(cam.setPerspectiveProjection(0, 28.0f, aspect));
    GxViewpoint* vp = nullptr;
    ASSERT_TRUE(cam.getViewpoint(vp));
    const V3f centre{3, -2, 1};
    ASSERT_TRUE(vp->setLookFrom({5, -1, 2}) && vp->setLookAt(centre) && vp->setUpVec({0, 0, 1}));
    ASSERT_TRUE(cam.fitSphere(GxSphere3<float>(centre, 2.0f))) << GxErrorState::describe();
    ASSERT_TRUE(cam.update());
    // Same direction, at the distance where the sphere just fits.
    EXPECT_EQ(vp->lookAt(), centre);
    const float half =
        aspect >= 1 ? 14.0f
                    : std::atan(std::tan(14.0f * 3.14159265f / 180) * aspect) * 180 / 3.14159265f;
    const V3f d = vp->lookFrom() - centre;
    EXPECT_NEAR(d.norm(), 2.0f / std::sin(half * 3.14159265f / 180), 1e-3);
    EXPECT_NEAR(d.dot(V3f{2, 1, 1}) / (d.norm() * std::sqrt(6.0f)), 1.0f, 1e-5);

    GxMatrix4f V, P;
    ASSERT_TRUE(cam.getMatrices(V, P));
    const GxMatrix4f VP = V * P;
    auto ndc = [&](const V3f& p) {
      GxFixedVec<float, 4> clip = VP.multVec4Left({p[0], p[1], p[2], 1});
      return V3f{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
    };
    // Points all over the sphere lie inside the view volume.
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          V3f u{float(i), float(j), float(k)};
          if (u.norm() == 0) continue;
          const V3f q = ndc(centre + u * (2.0f / u.norm()));
          for (int a = 0; a < 3; ++a) EXPECT_LT(std::fabs(q[a]), 1.0f);
        }
    // Its rim along the narrower side of the view nearly touches the edge:
    // the eye's x and y axes in world coordinates are the columns of V.
    const int axis = aspect >= 1 ? 1 : 0;
    const V3f side{V.m[0][axis], V.m[1][axis], V.m[2][axis]};
    EXPECT_GT(std::fabs(ndc(centre + side * 2.0f)[axis]), 0.95f);
  }
}

TEST(PerspectiveCameraTest, RefusedSettingsChangeNothing) {
  GxPerspectivePinholeCamera cam;
  struct Case {
    int channel;
    float fov, aspect;
  };
  for (const Case& c : {Case{1, 30, 1}, Case{0, 0, 1}, Case{0, 180, 1}, Case{0, 30, 0},
                        Case{0, NAN, 1}, Case{0, 30, INFINITY}}) {
    EXPECT_FALSE(cam.setPerspectiveProjection(c.channel, c.fov, c.aspect));
    EXPECT_EQ(cam.fieldOfView(), 45.0f);
    EXPECT_EQ(cam.aspectRatio(), 1.0f);
  }
  EXPECT_FALSE(cam.fitSphere(GxSphere3<float>()));  // empty
  EXPECT_FALSE(cam.fitSphere(GxSphere3<float>({NAN, 0, 0}, 1)));
  EXPECT_FALSE(cam.setClipPlanes(2, 1));
  EXPECT_FALSE(cam.setViewpoint(nullptr));
  EXPECT_EQ(cam.nearDistance(), 0.1f);
  // A point is fitted as a tiny sphere.
  EXPECT_TRUE(cam.fitSphere(GxSphere3<float>({1, 1, 1}, 0)));
  EXPECT_TRUE(cam.update());
}

}  // namespace
