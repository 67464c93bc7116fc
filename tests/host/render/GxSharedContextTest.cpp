// Contexts on two threads: a worker's own context maps the pixel buffers
// that the drawing thread's context filled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using RC = GxRenderContext;

constexpr int kW = 48, kH = 40;

// What the worker thread found.
struct WorkerResult {
  bool bCreated = false, bCurrent = false, bMapped = false, bSame = false, bReleased = false;
  bool bRefusedOther = false;  // the drawing thread's context was refused here
  std::string error;
};

void mapOnWorker(GxOGLRenderContext* pRendering, bool bShared, GLuint uPBO,
                 const std::vector<unsigned char>* pExpected, WorkerResult* pOut) {
  GxErrorState::clearError();
  pOut->bRefusedOther = !pRendering->makeCurrent();
  GxRenderContext* p =
      bShared ? g_pInstanceGxRenderContextFactory->createSharedOffScreenRC(
                    pRendering, kW, kH, rendertest::kFormatFlags, rendertest::kOptionFlags)
              : g_pInstanceGxRenderContextFactory->createOffScreenRC(
                    kW, kH, rendertest::kFormatFlags, rendertest::kOptionFlags);
  Gx::SharedPtr<GxRenderContext> sp(p);
  pOut->bCreated = p && p->isA(GxOGLRenderContext::classTypeID());
  if (!pOut->bCreated) {
    pOut->error = GxErrorState::describe();
    return;
  }
  auto* pRC = static_cast<GxOGLRenderContext*>(p);
  pOut->bCurrent = pRC->makeCurrent();
  if (!pOut->bCurrent) {
    pOut->error = GxErrorState::describe();
    return;
  }
  pRC->glBindBuffer(GL_PIXEL_PACK_BUFFER, uPBO);
  const void* pData = pRC->glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  pOut->bMapped = pData != nullptr;
  if (pData) {
    pOut->bSame = std::memcmp(pData, pExpected->data(), pExpected->size()) == 0;
    pRC->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  }
  pRC->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  pOut->bReleased = pRC->release();
}

class SharedContextTest : public ::testing::TestWithParam<bool> {};

TEST_P(SharedContextTest, WorkerContextMapsPixelBufferFilledByRenderer) {
  GxErrorState::clearError();
  Gx::SharedPtr<GxOGLRenderContext> rc = rendertest::makeContext(kW, kH);
  ASSERT_TRUE(rc);
  ASSERT_TRUE(rc->makeCurrent());
  ASSERT_TRUE(rc->applyMatrices());
  ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
  rendertest::drawLowerLeftTriangle(-0.4f);

  // Packed 24-bit depth with 8-bit stencil into a pixel buffer, as the
  // pixel-buffer slice paths read it, and the same into client memory.
  const std::size_t cb = 4u * kW * kH;
  GLuint uPBO = 0;
  rc->glGenBuffers(1, &uPBO);
  rc->glBindBuffer(GL_PIXEL_PACK_BUFFER, uPBO);
  rc->glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(cb), nullptr, GL_STREAM_READ);
  glReadPixels(0, 0, kW, kH, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
  rc->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  std::vector<unsigned char> expected(cb);
  glReadPixels(0, 0, kW, kH, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, expected.data());
  glFinish();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Top byte of the packed depth: covered pixels are nearer than the cleared 255.
  EXPECT_LT(expected[(2 * kW + 2) * 4 + 3], 255);
  EXPECT_EQ(expected[((kH - 2) * kW + kW - 2) * 4 + 3], 255);

  WorkerResult res;
  std::thread worker(mapOnWorker, rc.get(), GetParam(), uPBO, &expected, &res);
  worker.join();
  EXPECT_TRUE(res.bRefusedOther);
  ASSERT_TRUE(res.bCreated) << res.error;
  ASSERT_TRUE(res.bCurrent) << res.error;
  EXPECT_TRUE(res.bMapped);
  EXPECT_TRUE(res.bSame);
  EXPECT_TRUE(res.bReleased);

  // The renderer's context stayed current and usable on its own thread.
  EXPECT_TRUE(rc->isCurrent());
  rc->glDeleteBuffers(1, &uPBO);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(rc->release());
}

INSTANTIATE_TEST_SUITE_P(PlainAndExplicitSharing, SharedContextTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "createShared" : "createPlain";
                         });

TEST(SharedContextFactoryTest, SharingNeedsAnOpenGLContext) {
  GxErrorState::clearError();
  EXPECT_EQ(g_pInstanceGxRenderContextFactory->createSharedOffScreenRC(nullptr, 8, 8, 5, 0xd0),
            nullptr);
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
}

}  // namespace
