// Shapes drawing themselves into a render context (GxShape::render), with
// identity matrices: coordinates are normalised device coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SceneRenderSupport.h"
#include "host/render/GxGAPIObjMgr.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxXform.h"

namespace {

using RC = GxRenderContext;
using rendertest::RGBA;

// Starts a test with colour cleared to opaque black and depth to its far value. Shapes are drawn
// by render into the current context and judged from the pixels read back.
class ShapeRenderTest : public rendertest::CurrentContextTest {
 protected:
  void SetUp() override {
    rendertest::CurrentContextTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone; without this check the
    // lines below would go on to use a context that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rc->setBackgroundColor(0, 0, 0, 1));
    ASSERT_TRUE(rc->clear(RC::eColorBuffer | RC::eDepthBuffer));
  }
  // The depth-only state of the slice renderer.
  void depthOnly() {
    ASSERT_TRUE(rc->enableCapabilities(64) && rc->setDepthFunc(3) && rc->setCullMode(0) &&
                rc->setBlendMode(0));
    // The locks make a shape's own lighting, material and shader requests have no effect while it
    // draws.
    ASSERT_TRUE(rc->lockLighting(true) && rc->lockMaterial(true) && rc->lockShaders(true));
    ASSERT_TRUE(rc->setColorMask(false, false, false, false));
  }
  // With lighting off, a pixel shows the plain material or vertex colour, so that a test can
  // compare exact values.
  static void unlit(GxNode& n) {
    GxDrawStyle* ds = new GxDrawStyle();
    ds->setLightingEnable(false);
    n.appendAttribute(ds);
  }
};

// A rippled sheet of 8 strips over most of the target, depths varying.
Gx::SharedPtr<GxShape> rippledStrips() {
  std::vector<std::vector<float>> strips;
  for (int r = 0; r < 8; ++r) {
    std::vector<float> s;
    for (int c = 0; c <= 10; ++c)
      for (int k = 0; k < 2; ++k) {
        // Ten steps of 0.18 take x from -0.9 to 0.9, and eight of 0.225 do the same for y. Strip r
        // ends at the height where strip r + 1 begins, so the sheet has no gaps.
        float x = -0.9f + 0.18f * c, y = -0.9f + 0.225f * (r + k);
        s.insert(s.end(), {x, y, 0.5f * std::sin(3.0f * x) * std::cos(2.0f * y)});
      }
    strips.push_back(s);
  }
  return Gx::SharedPtr<GxShape>(rendertest::stripSet(strips).get());
}

TEST_F(ShapeRenderTest, DisplayListGivesTheDepthImageOfDirectDrawing) {
  depthOnly();
  // A triangle-strip set, and a box (a polygon mesh) turned to show a corner,
  // placed through the model matrix as the slice renderer places shapes.
  Gx::SharedPtr<GxShape> box(new GxBoxShape({0.1f, -0.1f, 0.0f}, {1.0f, 0.8f, 0.6f}));
  ASSERT_TRUE(rc->pushModelMatrix());
  ASSERT_TRUE(rc->multModelMatrix(GxMatrix4d::rotation({0.6, 0.8, 0.0}, 0.5)));
  // The shape is rendered twice into a cleared depth buffer, directly and through a list, and the
  // two images have to match byte for byte.
  for (const Gx::SharedPtr<GxShape>& shape : {rippledStrips(), box}) {
    SCOPED_TRACE(shape->type().name);
    ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
    ASSERT_TRUE(shape->render(rc.get(), nullptr, 0)) << GxErrorState::describe();
    const std::vector<unsigned char> direct = rendertest::readDepthBytes(*rc);
    int cCovered = 0;
    for (unsigned char b : direct) cCovered += b < 255;
    EXPECT_GT(cCovered, 400);

    unsigned h = 0;
    ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(h));
    ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
    // render runs unchanged inside the open list, and its drawing is recorded instead of executed.
    ASSERT_TRUE(rc->beginDspList(h));
    ASSERT_TRUE(shape->render(rc.get(), nullptr, 0)) << GxErrorState::describe();
    ASSERT_TRUE(rc->endDspList()) << GxErrorState::describe();
    for (unsigned char b : rendertest::readDepthBytes(*rc)) ASSERT_EQ(b, 255);  // only compiled
    ASSERT_TRUE(rc->callDspList(h));
    EXPECT_EQ(rendertest::readDepthBytes(*rc), direct);
    EXPECT_TRUE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h));
  }
  EXPECT_TRUE(rc->popModelMatrix());
}

TEST_F(ShapeRenderTest, PointsPolylinesAndStripsDrawTheirVertexColours) {
  const GxUInt64 binding = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3;
  Gx::SharedPtr<GxPointSet> points(new GxPointSet(binding));
  Gx::SharedPtr<GxPolylineSet> lines(new GxPolylineSet(binding));
  GxTopoMesh* pTM = nullptr;
  // One entry where each primitive starts and one for the end: {0, 2} is a single polyline of
  // vertices 0 and 1.
  const int one[] = {0, 1}, two[] = {0, 2};
  const float pointXYZ[] = {0.5f, 0.5f, 0.0f}, red[] = {1, 0, 0};
  // A row of pixel centres (window y 16.5) from x -0.9 to 0.9.
  const float lineXYZ[] = {-0.9f, -0.484375f, 0.0f, 0.9f, -0.484375f, 0.0f};
  const float green[] = {0, 1, 0, 0, 1, 0};
  ASSERT_TRUE(points->getTopoMesh(pTM) && pTM->addPrimitives(0, 1, one, pointXYZ, nullptr, red));
  ASSERT_TRUE(lines->getTopoMesh(pTM) && pTM->addPrimitives(0, 1, two, lineXYZ, nullptr, green));
  GxPointStyle* ps = new GxPointStyle();
  ps->setPointSize(5.0f);
  points->appendAttribute(ps);
  auto strip = rendertest::square(-0.75f, 0.0f, -0.25f, 0.5f, 0.0f, {0, 0, 1});
  for (GxShape* s : {static_cast<GxShape*>(points.get()), static_cast<GxShape*>(lines.get()),
                     static_cast<GxShape*>(strip.get())}) {
    unlit(*s);
    ASSERT_TRUE(s->render(rc.get(), nullptr, 0)) << s->type().name << GxErrorState::describe();
  }
  const rendertest::Image img = rendertest::readColors(*rc);
  EXPECT_EQ(img.count({255, 0, 0, 255}), 25);  // a 5 x 5 point
  EXPECT_EQ(img.at(48, 48), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(img.at(32, 16), (RGBA{0, 255, 0, 255}));
  // The line is 1.8 * 32 = 57.6 pixels long; the tolerance covers how its end pixels are
  // rasterised.
  EXPECT_NEAR(img.count({0, 255, 0, 255}), 58, 2);
  // 0.5 of the [-1, 1] range is 16 of 64 pixels: x from 8 to 24 and y from 32 to 48, so the middle
  // is (16, 40).
  EXPECT_EQ(img.count({0, 0, 255, 255}), 16 * 16);
  EXPECT_EQ(img.at(16, 40), (RGBA{0, 0, 255, 255}));
  EXPECT_FALSE(rc->lightingEnable());
}

TEST_F(ShapeRenderTest, MaterialAppliesUnlessLocked) {
  struct Case {
    const char* name;
    bool bVertexColors, bOverride, bLocked;
    RGBA expected;
  };
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const Case cases[] = {
      {"material colour", false, false, false, red},
      {"locked: the context's colour stays", false, false, true, green},
      {"vertex colours win", true, false, false, blue},
      {"material overrides vertex colours", true, true, false, red},
      {"a locked material overrides nothing", true, true, true, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock of the previous case must go first, as setMaterial on a locked context is dropped
    // and the green below would not arrive.
    ASSERT_TRUE(rc->lockMaterial(false));
    // The context's green differs from the shape's red and the vertices' blue, so the pixel tells
    // which source won.
    RC::MaterialColors ctxGreen;
    ctxGreen.afDiffuse[0] = ctxGreen.afDiffuse[2] = 0.0f;
    ctxGreen.afDiffuse[1] = 1.0f;
    ASSERT_TRUE(rc->setMaterial(ctxGreen));
    ASSERT_TRUE(rc->lockMaterial(c.bLocked));
    auto sq = c.bVertexColors ? rendertest::square(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, {0, 0, 1})
                              : rendertest::square(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    GxMaterial* mat = new GxMaterial();
    mat->setDiffuseColor(1, 0, 0);
    mat->setOverrideVertexColors(c.bOverride);
    sq->appendAttribute(mat);
    unlit(*sq);
    ASSERT_TRUE(rc->clear(RC::eColorBuffer | RC::eDepthBuffer));
    ASSERT_TRUE(sq->render(rc.get(), nullptr, 0)) << GxErrorState::describe();
    EXPECT_EQ(rendertest::readColors(*rc).at(32, 32), c.expected);
  }
}

TEST_F(ShapeRenderTest, LitMeshWithoutNormalsIsShadedByItsFaces) {
  // Light 0 shines along the eye's axis: a square facing it is lit fully, one
  // tilted by 60 degrees at half strength.
  auto facing = rendertest::square(-0.9f, -0.4f, -0.1f, 0.4f, 0.0f);
  auto tilted = rendertest::square(0.1f, -0.4f, 0.9f, 0.4f, 0.0f);
  // acos(0.5) is 60 degrees, so the cosine between normal and light is 0.5.
  tilted->appendAttribute(new GxXform(GxMatrix4d::rotation({1, 0, 0}, std::acos(0.5))));
  ASSERT_TRUE(facing->render(rc.get(), nullptr, 0)) << GxErrorState::describe();
  // render draws with the matrix in force, so the caller applies the node's own transform; without
  // this the tilted square would be drawn flat.
  ASSERT_TRUE(rc->pushModelMatrix() && rc->multModelMatrix(tilted->localTransform()));
  ASSERT_TRUE(tilted->render(rc.get(), nullptr, 0)) << GxErrorState::describe();
  ASSERT_TRUE(rc->popModelMatrix());
  const rendertest::Image img = rendertest::readColors(*rc);
  // Diffuse 0.8 times the light's cosine, plus 0.2 ambient of the scene's 0.2.
  EXPECT_NEAR(img.at(16, 32)[0], 255 * (0.8 + 0.04), 2);
  EXPECT_NEAR(img.at(48, 32)[0], 255 * (0.4 + 0.04), 2);
  // Drawing leaves the context's lighting switch as it was.
  EXPECT_FALSE(rc->lightingEnable());
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(ShapeRenderTest, RefusesBadCallsAndDrawsNothingForAnEmptyShape) {
  auto sq = rendertest::square(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
  GxErrorState::clearError();
  EXPECT_FALSE(sq->render(nullptr, nullptr, 0));
  // The error text is the condition that failed, so rewording a check in render also changes what
  // is expected here.
  EXPECT_EQ(GxErrorState::lastError().text, "pRC != 0");
  EXPECT_FALSE(sq->render(rc.get(), nullptr, 1));
  EXPECT_EQ(GxErrorState::lastError().text, "uFlags == 0");

  Gx::SharedPtr<GxTriStripSet> empty(new GxTriStripSet());
  EXPECT_TRUE(empty->render(rc.get(), nullptr, 0)) << GxErrorState::describe();

  ASSERT_TRUE(rc->release());
  // Rendering needs a current context; a released one is reported as an internal error, not as a
  // bad argument.
  EXPECT_FALSE(sq->render(rc.get(), nullptr, 0));
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_INTERNAL);
  ASSERT_TRUE(rc->makeCurrent());
  // The depth buffer is still as cleared in SetUp, so neither the refused calls nor the empty
  // shape drew anything.
  for (unsigned char b : rendertest::readDepthBytes(*rc)) ASSERT_EQ(b, 255);
}

}  // namespace
