// Display lists of the render context and their handles from the object manager.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "host/render/GxGAPIObjMgr.h"

namespace {

using RC = GxRenderContext;

// Gives a test a current 64 x 64 context with its matrices applied and depth cleared, plus a
// handle h that is reserved but has no list yet. A test that frees h itself sets it to 0, which
// TearDown takes as nothing left to delete; a second delete would be refused and fail the test.
class DisplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    rc = rendertest::makeContext(64, 64);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(rc->makeCurrent());
    ASSERT_TRUE(rc->applyMatrices());
    ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
    ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(h)) << GxErrorState::describe();
  }
  void TearDown() override {
    if (h) {
      EXPECT_TRUE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h));
    }
    if (rc) {
      EXPECT_TRUE(rc->release());
    }
  }
  // Two poses of one shape, each inside a push and pop as the slice renderer
  // draws them, so that the list has to record the matrix commands too.
  void drawScene() {
    // The poses move the triangle by (-0.5, -0.25) and (0.5, 0.25). Without the pops the second
    // would add to the first and land back at the origin.
    for (double dx : {-0.5, 0.5}) {
      ASSERT_TRUE(rc->pushModelMatrix());
      ASSERT_TRUE(rc->multModelMatrix(GxMatrix4d::translation(dx, dx * 0.5, 0)));
      rendertest::drawTriangles({-0.3f, -0.3f, -0.2f, 0.3f, -0.3f, 0.0f, 0.0f, 0.3f, 0.4f});
      ASSERT_TRUE(rc->popModelMatrix());
    }
  }
  Gx::SharedPtr<GxOGLRenderContext> rc;
  unsigned int h = 0;
};

TEST_F(DisplayListTest, ListReplaysWhatWasDrawn) {
  drawScene();
  const std::vector<unsigned char> direct = rendertest::readDepthBytes(*rc);

  ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
  // A reserved handle counts as defined once a list has been compiled into it, not before.
  EXPECT_FALSE(rc->isDspListDefined(h));
  ASSERT_TRUE(rc->beginDspList(h)) << GxErrorState::describe();
  EXPECT_TRUE(rc->isCompilingDspList());
  drawScene();
  ASSERT_TRUE(rc->endDspList()) << GxErrorState::describe();
  EXPECT_TRUE(rc->isDspListDefined(h));
  EXPECT_EQ(rc->modelMatrixDepth(), 0);
  // Compiling draws nothing.
  const std::vector<unsigned char> compiled = rendertest::readDepthBytes(*rc);
  for (unsigned char b : compiled) ASSERT_EQ(b, 255);

  ASSERT_TRUE(rc->callDspList(h)) << GxErrorState::describe();
  const std::vector<unsigned char> replayed = rendertest::readDepthBytes(*rc);
  EXPECT_EQ(replayed, direct);
  // Two empty images would be equal as well, so the reference must show more than 100 covered
  // pixels.
  int cCovered = 0;
  for (unsigned char b : direct) cCovered += b < 255;
  EXPECT_GT(cCovered, 100);
}

TEST_F(DisplayListTest, MisuseIsRefused) {
  GxErrorState::clearError();
  EXPECT_FALSE(rc->beginDspList(0));
  EXPECT_FALSE(rc->endDspList());
  EXPECT_FALSE(rc->callDspList(h));  // reserved but never compiled
  EXPECT_TRUE(GxErrorState::hasError());

  ASSERT_TRUE(rc->beginDspList(h));
  // Lists do not nest: while h is open, another begin is refused and h stays open.
  EXPECT_FALSE(rc->beginDspList(h + 1));
  EXPECT_FALSE(rc->callDspList(h));  // itself, while being compiled
  // State changed while compiling is recorded, not executed.
  ASSERT_TRUE(rc->setCullMode(RC::eCullBack));
  ASSERT_TRUE(rc->pushModelMatrix());
  GxErrorState::clearError();
  // The failed end still leaves compile mode and undoes what was tracked meanwhile: the depth goes
  // from 1 back to 0 and the cull mode back to eCullNone, in step with the device, which did not
  // execute the recorded calls.
  EXPECT_FALSE(rc->endDspList());  // the push has no pop
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_INTERNAL);
  EXPECT_FALSE(rc->isCompilingDspList());
  EXPECT_EQ(rc->modelMatrixDepth(), 0);
  EXPECT_EQ(rc->cullMode(), RC::eCullNone);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(DisplayListTest, FreedHandleDeletesItsList) {
  ASSERT_TRUE(rc->beginDspList(h));
  drawScene();
  ASSERT_TRUE(rc->endDspList());
  ASSERT_TRUE(rc->isDspListDefined(h));

  unsigned int h2 = 0;
  // h still holds its reservation, so a second handle has to differ from it.
  ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(h2));
  EXPECT_NE(h2, 0u);
  EXPECT_NE(h2, h);
  EXPECT_TRUE(Gx::g_pInstanceGAPIObjMgr->isZRDlistHdl(h2));

  // Freed while current: the list goes at once.
  ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h));
  EXPECT_FALSE(rc->isDspListDefined(h));
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->isZRDlistHdl(h));
  GxErrorState::clearError();
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h));  // twice
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(0));
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
  h = 0;

  // Freed while no context is current: the list goes at the next make-current.
  ASSERT_TRUE(rc->beginDspList(h2));
  drawScene();
  ASSERT_TRUE(rc->endDspList());
  // With no context current there is nothing to delete the list through, so its removal has to
  // wait for makeCurrent.
  ASSERT_TRUE(rc->release());
  ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h2));
  ASSERT_TRUE(rc->makeCurrent());
  EXPECT_FALSE(rc->isDspListDefined(h2));
}

TEST_F(DisplayListTest, ListsAreSharedBetweenContexts) {
  ASSERT_TRUE(rc->beginDspList(h));
  drawScene();
  ASSERT_TRUE(rc->endDspList());
  // An ASSERT macro returns void and cannot be used in a lambda that returns a value, hence
  // EXPECT. The depth buffer is still clear here, since compiling drew nothing.
  const std::vector<unsigned char> expected = [&] {
    EXPECT_TRUE(rc->callDspList(h));
    return rendertest::readDepthBytes(*rc);
  }();

  Gx::SharedPtr<GxOGLRenderContext> other = rendertest::makeContext(64, 64);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->makeCurrent());
  EXPECT_FALSE(rc->isCurrent());
  ASSERT_TRUE(other->applyMatrices());
  ASSERT_TRUE(other->clear(RC::eDepthBuffer));
  EXPECT_TRUE(other->isDspListDefined(h));
  ASSERT_TRUE(other->callDspList(h));
  EXPECT_EQ(rendertest::readDepthBytes(*other), expected);
  ASSERT_TRUE(other->release());
  ASSERT_TRUE(rc->makeCurrent());
}

}  // namespace
