// The visibility simplifier's object: settings and their checks, copying,
// culling cameras and the default cameras around a sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "VisTestSupport.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxTessellateSphere.h"

namespace {

using vistest::camera;

// Setters report a refusal twice, by returning false and by filling GxErrorState, so the error
// state is cleared before the object is built and both channels are checked.
TEST(VisibilitySettingsTest, DefaultsAndCheckedSetters) {
  GxErrorState::clearError();
  Gx::SharedPtr<GxVisibilitySimplifier> s(new GxVisibilitySimplifier());
  EXPECT_EQ(s->threshold(), 0);
  EXPECT_EQ(s->cullMode(), GxVisibilitySimplifier::CULL_ATOM);
  EXPECT_EQ(s->lod(), -1);
  EXPECT_EQ(s->traveMask(), 0u);
  EXPECT_TRUE(s->keepPLS());
  EXPECT_FALSE(s->origTSShapeReuse());
  EXPECT_EQ(GxVisibilitySimplifier::g_atomColorOffset, 10);

  // Zero is the lowest threshold accepted. A negative value is refused, and the condition that
  // failed becomes the error text.
  EXPECT_FALSE(s->setThreshold(-1));
  EXPECT_EQ(GxErrorState::lastError().text, "nHits >= 0");
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_INTERNAL);
  EXPECT_TRUE(s->setThreshold(0));
  EXPECT_TRUE(s->setThreshold(7));
  // This runs after 7 was stored, so the next check shows that a refused value leaves the previous
  // one in place instead of resetting it to 0.
  EXPECT_FALSE(s->setThreshold(-3));
  EXPECT_EQ(s->threshold(), 7);

  struct Refusal {
    std::function<bool()> call;
    const char* text;
    const char* op;
  };
  const Refusal cases[] = {
      {[&] { return s->setRenderContext(nullptr); }, "pCntxt != 0", "setRenderContext"},
      {[&] { return s->setSeedCamera(nullptr); }, "pSeedCamera != 0", "setSeedCamera"},
      {[&] { return s->addCullingCamera(nullptr); }, "pCullCamera != 0", "addCullingCamera"},
  };
  for (const Refusal& r : cases) {
    // Without clearing here, an error left by the previous case could satisfy the class name and
    // severity checks, which are the same for all three calls.
    GxErrorState::clearError();
    EXPECT_FALSE(r.call());
    EXPECT_EQ(GxErrorState::lastError().className, "GxVisibilitySimplifier");
    EXPECT_EQ(GxErrorState::lastError().text, r.text);
    EXPECT_EQ(GxErrorState::lastError().operation, r.op);
    EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_INTERNAL);
  }
  // The null arguments must leave no trace: both pointers stay null and no empty entry joins the
  // camera list. Clearing that empty list still counts as success.
  EXPECT_EQ(s->renderContext(), nullptr);
  EXPECT_EQ(s->seedCamera(), nullptr);
  EXPECT_EQ(s->numCullingCameras(), 0u);
  EXPECT_TRUE(s->removeAllCullingCameras());
}

TEST(VisibilitySettingsTest, HoldsContextAndCamerasByReference) {
  GxErrorState::clearError();
  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(16, 16, 5, 0xd0));
  ASSERT_TRUE(rc);
  auto cam = camera({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  auto seed = camera({0, 5, 0}, {0, 0, 0}, {0, 0, 1});
  // The counts are taken once the test holds its own references, so later checks measure only what
  // the simplifiers add or release.
  const int rc0 = rc->refCount(), cam0 = cam->refCount(), seed0 = seed->refCount();
  {
    // The block bounds the lifetime of the simplifiers, so the counts can be compared with their
    // starting values after it closes.
    GxVisibilitySimplifier s;
    ASSERT_TRUE(s.setRenderContext(rc.get()));
    EXPECT_EQ(rc->refCount(), rc0 + 1);
    // Setting the context already held must balance out: the count stays at rc0 + 1 rather than
    // growing with each call.
    EXPECT_TRUE(s.setRenderContext(rc.get()));
    EXPECT_EQ(rc->refCount(), rc0 + 1);
    ASSERT_TRUE(s.setSeedCamera(seed.get()));
    // Duplicates are not merged. The same camera added twice takes two entries with one reference
    // each, hence cam0 + 2.
    ASSERT_TRUE(s.addCullingCamera(cam.get()) && s.addCullingCamera(cam.get()));
    EXPECT_EQ(cam->refCount(), cam0 + 2);
    ASSERT_TRUE(s.setThreshold(4) && s.setCullMode(GxVisibilitySimplifier::CULL_FACE_GROUP) &&
                s.setTravMask(0x30) && s.setLod(2) && s.setKeepPLS(false) &&
                s.setOrigTSShapeReuse(true));
    // The address of this local gives the callback data a non-null value, so a null pointer in the
    // clone shows that the data was not carried over.
    int data = 0;
    s.setShapeCB([](GxSimplifier*, GxShape*, void*, GxTriIter*&, GxNode*&) { return false; },
                 &data);

    // The copy shares everything but the base's callbacks.
    GxBase* pClone = nullptr;
    ASSERT_TRUE(s._clone(pClone));
    ASSERT_TRUE(pClone && pClone->isA(GxVisibilitySimplifier::classTypeID()));
    Gx::SharedPtr<GxVisibilitySimplifier> c(static_cast<GxVisibilitySimplifier*>(pClone));
    EXPECT_EQ(rc->refCount(), rc0 + 2);
    EXPECT_EQ(seed->refCount(), seed0 + 2);
    // The two entries in s and two more in the clone make four, while the context and the seed
    // camera gain just one reference per simplifier.
    EXPECT_EQ(cam->refCount(), cam0 + 4);
    EXPECT_EQ(c->numCullingCameras(), 2u);
    EXPECT_EQ(c->threshold(), 4);
    EXPECT_EQ(c->cullMode(), GxVisibilitySimplifier::CULL_FACE_GROUP);
    EXPECT_EQ(c->traveMask(), 0x30u);
    EXPECT_EQ(c->lod(), 2);
    EXPECT_FALSE(c->keepPLS());
    EXPECT_TRUE(c->origTSShapeReuse());
    EXPECT_EQ(c->shapeCB(), &GxSimplifier::shapeCB_default);
    EXPECT_EQ(c->shapeCBData(), nullptr);

    // Assignment changes nothing.
    GxVisibilitySimplifier fresh;
    // The source holds threshold 4, two cameras and a context, so anything copied would show
    // against the defaults checked below.
    fresh = s;
    EXPECT_EQ(fresh.threshold(), 0);
    EXPECT_EQ(fresh.numCullingCameras(), 0u);
    EXPECT_EQ(fresh.renderContext(), nullptr);

    EXPECT_TRUE(s.removeAllCullingCameras());
    // Emptying the list of s drops its two references. The clone has a list of its own and keeps
    // the other two.
    EXPECT_EQ(cam->refCount(), cam0 + 2);
  }
  // Both simplifiers gone: every reference released.
  EXPECT_EQ(rc->refCount(), rc0);
  EXPECT_EQ(cam->refCount(), cam0);
  EXPECT_EQ(seed->refCount(), seed0);
}

TEST(VisibilitySettingsTest, DefaultCamerasLookAtTheCentreFromOutsideTheSphere) {
  GxErrorState::clearError();
  const GxSphere3<float> sphere({1.0f, -2.0f, 0.5f}, 3.0f);
  // These points serve as the expected directions. Camera i is compared with point i, so both must
  // come from the same level and in the same order.
  GxVec<GxFixedVec<float, 3>> pts;
  ASSERT_TRUE(tessellateSphere(pts, 1));

  GxVisibilitySimplifier s;
  ASSERT_TRUE(s.addDefaultCullingCameras(sphere, 1));
  ASSERT_EQ(s.numCullingCameras(), pts.length());
  int nPolar = 0;
  for (unsigned i = 0; i < s.numCullingCameras(); ++i) {
    // The type is asserted first because the static_cast below is valid only for a perspective
    // pinhole camera.
    ASSERT_TRUE(s.cullingCamera(i)->isA(GxPerspectivePinholeCamera::classTypeID()));
    auto* cam = static_cast<GxPerspectivePinholeCamera*>(s.cullingCamera(i));
    EXPECT_FLOAT_EQ(cam->fieldOfView(), 28.0f);
    EXPECT_FLOAT_EQ(cam->aspectRatio(), 1.0f);  // no render context
    const GxViewpoint* vp = cam->viewpoint();
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(vp->lookAt()[k], sphere.center[k]);
    // The eye lies on the ray from the centre through the tessellation point,
    // outside the sphere, far enough to see all of it.
    GxFixedVec<float, 3> d{vp->lookFrom()[0] - sphere.center[0],
                           vp->lookFrom()[1] - sphere.center[1],
                           vp->lookFrom()[2] - sphere.center[2]};
    const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Half of the 28 degree field is 14 degrees, and a sphere of radius r just fits that cone at
    // distance r / sin(14°). For radius 3 this is about 12.4; the factor 0.99 leaves room for
    // rounding.
    EXPECT_GT(dist, sphere.radius / std::sin(14.0f * 3.14159265f / 180.0f) * 0.99f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k] / dist, pts[i][k], 1e-4);
    // Up: z, except within 2 degrees of the z axis, where it is y.
    const bool bPolar = std::fabs(pts[i][2]) >= 0.99939084f;
    // The bool adds 0 or 1. The limit it was tested against is the cosine of 2 degrees, compared
    // with the absolute z so that both ends of the axis count.
    nPolar += bPolar;
    EXPECT_TRUE(vp->upVecLock());
    // An up vector parallel to the line of sight would leave the camera's roll undefined, which is
    // why z cannot serve over the poles.
    EXPECT_FLOAT_EQ(vp->upVec()[2], bPolar ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(vp->upVec()[1], bPolar ? 1.0f : 0.0f);
  }
  EXPECT_EQ(nPolar, 2);  // the points over both poles

  // With a render context the aspect ratio is its viewport's.
  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(40, 20, 5, 0xd0));
  ASSERT_TRUE(rc);
  rc->setViewport(0, 0, 40, 20);
  GxVisibilitySimplifier s2;
  ASSERT_TRUE(s2.setRenderContext(rc.get()));
  ASSERT_TRUE(s2.addDefaultCullingCameras(GxSphere3<float>({0, 0, 0}, 1.0f), 0));
  ASSERT_EQ(s2.numCullingCameras(), 12u);
  // The viewport is 40 wide and 20 high, so the ratio is 40 / 20 = 2.
  EXPECT_FLOAT_EQ(static_cast<GxPerspectivePinholeCamera*>(s2.cullingCamera(0))->aspectRatio(),
                  2.0f);
  // A level the tessellation refuses adds nothing.
  EXPECT_FALSE(s2.addDefaultCullingCameras(GxSphere3<float>({0, 0, 0}, 1.0f), -1));
  // The count staying at 12 also shows that the refused call does not discard the cameras added
  // before it.
  EXPECT_EQ(s2.numCullingCameras(), 12u);
}

}  // namespace
