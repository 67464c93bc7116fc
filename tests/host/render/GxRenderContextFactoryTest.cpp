/*
 * Tests that the factory makes off-screen OpenGL contexts with the requested size, flags and
 * buffer depths, and refuses sizes it cannot serve. The last test compares threads, open
 * descriptors, platform memory and live contexts before and after a batch of contexts. The thread
 * and descriptor counts come from /proc, so they need Linux.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "RenderTestSupport.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxRenderContextFactory.h"

namespace {

using RC = GxRenderContext;

// The count includes ".", ".." and, for /proc/self/fd, the descriptor opendir holds itself. These
// are the same in both counts and cancel out in a comparison. An unreadable directory gives 0.
int countEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

int threadCount() {
  int n = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Threads: %d", &n) == 1) break;
    std::fclose(f);
  }
  return n;
}

TEST(RenderContextFactoryTest, MakesOpenGLContextsOfTheRequestedSize) {
  GxErrorState::clearError();
  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(130, 70, 5, 0xd0));
  ASSERT_TRUE(rc) << GxErrorState::describe();
  EXPECT_TRUE(rc->isA(GxOGLRenderContext::classTypeID()));
  EXPECT_EQ(GxOGLRenderContext::classTypeID().createInstance(), nullptr);
  int w = 0, h = 0;
  ASSERT_TRUE(rc->getSize(w, h));
  EXPECT_EQ(w, 130);
  EXPECT_EQ(h, 70);
  EXPECT_TRUE(rc->destroyOffScreenWindow());
  auto* ogl = static_cast<GxOGLRenderContext*>(rc.get());
  EXPECT_EQ(ogl->formatFlags(), 5u);
  EXPECT_EQ(ogl->optionFlags(), 0xd0u);
  EXPECT_EQ(rc->geomCacheMode(), RC::eGeomDisplayLists);
  EXPECT_FALSE(rc->isCurrent());

  ASSERT_TRUE(rc->makeCurrent());
  GLint iDepth = 0, iStencil = 0, iRed = 0, iAlpha = 0;
  glGetIntegerv(GL_DEPTH_BITS, &iDepth);
  glGetIntegerv(GL_STENCIL_BITS, &iStencil);
  glGetIntegerv(GL_RED_BITS, &iRed);
  glGetIntegerv(GL_ALPHA_BITS, &iAlpha);
  EXPECT_EQ(iDepth, 24);
  EXPECT_EQ(iStencil, 8);
  EXPECT_EQ(iRed, 8);
  EXPECT_EQ(iAlpha, 8);

  // Creating another context leaves the calling thread's current one in place.
  Gx::SharedPtr<GxRenderContext> second(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(16, 16, 5, 0xd0));
  ASSERT_TRUE(second);
  EXPECT_TRUE(rc->isCurrent());
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  // 130 is the first context's width; 16 would show that the second had taken its place.
  EXPECT_EQ(vp[2], 130);
  EXPECT_TRUE(rc->release());
  EXPECT_TRUE(rc->release());  // not current anywhere: nothing to do
}

TEST(RenderContextFactoryTest, RefusedSizesGiveNullWithTheReason) {
  struct Case {
    int w, h, severity;
  };
  // The first two sizes are invalid as numbers; 1 << 20 = 1048576 is a valid number that no
  // context can be made for, hence the other severity.
  const Case cases[] = {{0, 16, GX_SEV_ARGUMENT},
                        {16, -1, GX_SEV_ARGUMENT},
                        {1 << 20, 16, GX_SEV_RENDER_CONTEXT},
                        {16, 1 << 20, GX_SEV_RENDER_CONTEXT}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
    GxErrorState::clearError();
    EXPECT_EQ(g_pInstanceGxRenderContextFactory->createOffScreenRC(k.w, k.h, 5, 0xd0), nullptr);
    EXPECT_EQ(GxErrorState::lastError().severity, k.severity) << GxErrorState::describe();
  }
  // An absolute zero: a context still alive anywhere in the process would fail this line.
  EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), 0);
}

TEST(RenderContextFactoryTest, SixteenContextsLeaveNothingBehind) {
  const int cThreads = threadCount(), cFds = countEntries("/proc/self/fd");
  const std::uint64_t uMem = g_pInstanceGxPlatform->memoryInUse();
  const int cLive = g_pInstanceGxRenderContextFactory->numLiveContexts();
  {
    std::vector<Gx::SharedPtr<GxOGLRenderContext>> vrc;
    for (int i = 0; i < 16; ++i) {
      vrc.push_back(rendertest::makeContext(32 + i, 32));
      ASSERT_TRUE(vrc.back());
      // Each one draws and reads back, so that all its resources exist.
      ASSERT_TRUE(vrc.back()->makeCurrent());
      ASSERT_TRUE(vrc.back()->applyMatrices());
      ASSERT_TRUE(vrc.back()->clear(RC::eDepthBuffer | RC::eColorBuffer));
      rendertest::drawLowerLeftTriangle(0.0f);
      // Depth 0.5 reads (int)(0.5 * 255) = 127. The index is pixel (2, 2) with rows padded to a
      // multiple of 4: for i = 1 the width 33 gives rows of 36 and index 74.
      EXPECT_EQ(rendertest::readDepthBytes(*vrc.back())[2 * ((32 + i + 3) & ~3) + 2], 127);
    }
    EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), cLive + 16);
    // Each makeCurrent replaced the one before, so the last context alone is still current.
    EXPECT_TRUE(vrc.back()->release());
  }
  EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), cLive);
  EXPECT_EQ(g_pInstanceGxPlatform->memoryInUse(), uMem);
  EXPECT_EQ(countEntries("/proc/self/fd"), cFds);
  EXPECT_EQ(threadCount(), cThreads);
}

}  // namespace
