#pragma once
// Helpers of the render-context tests: contexts, plain vertex-array drawing
// in normalised device coordinates, read-back into vectors.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxRenderContextFactory.h"

namespace rendertest {

// The creation codes the swept-volume simplifier passes.
constexpr unsigned int kFormatFlags = 5, kOptionFlags = 0xd0;

inline Gx::SharedPtr<GxOGLRenderContext> makeContext(int w = 64, int h = 64) {
  GxRenderContext* p =
      g_pInstanceGxRenderContextFactory->createOffScreenRC(w, h, kFormatFlags, kOptionFlags);
  EXPECT_NE(p, nullptr) << GxErrorState::describe();
  if (!p || !p->isA(GxOGLRenderContext::classTypeID())) return nullptr;
  return Gx::SharedPtr<GxOGLRenderContext>(static_cast<GxOGLRenderContext*>(p));
}

// A 64 x 64 context, current on the test's thread, with its matrices applied
// and its colour and depth buffers cleared; released after the test.
class CurrentContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    rc = makeContext(64, 64);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(rc->makeCurrent()) << GxErrorState::describe();
    ASSERT_TRUE(rc->applyMatrices());
    ASSERT_TRUE(rc->clear(GxRenderContext::eDepthBuffer | GxRenderContext::eColorBuffer));
  }
  void TearDown() override {
    if (rc) {
      EXPECT_TRUE(rc->release());
    }
  }
  Gx::SharedPtr<GxOGLRenderContext> rc;
};

// Vertices (x, y, z) drawn as triangles with client vertex arrays and,
// when given, RGBA byte colours per vertex.
inline void drawTriangles(const std::vector<float>& vXYZ,
                          const std::vector<unsigned char>& vRGBA = {}) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vXYZ.data());
  if (!vRGBA.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, vRGBA.data());
  }
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vXYZ.size() / 3));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// The axis-aligned square (x0, y0)-(x1, y1) at depth coordinate z, as two
// triangles; the colour, when given, for all its corners.
inline void drawQuad(float x0, float y0, float x1, float y1, float z,
                     const unsigned char* pRGBA = nullptr) {
  std::vector<float> v = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
  std::vector<unsigned char> c;
  if (pRGBA)
    for (int i = 0; i < 6; ++i) c.insert(c.end(), pRGBA, pRGBA + 4);
  drawTriangles(v, c);
}

// The lower-left half of the target, below the diagonal x + y = 0, at depth
// coordinate z (window depth (z + 1) / 2 with identity matrices).
inline void drawLowerLeftTriangle(float z) { drawTriangles({-1, -1, z, 1, -1, z, -1, 1, z}); }

// The whole target's depth as bytes (rows padded to 4 bytes).
inline std::vector<unsigned char> readDepthBytes(GxRenderContext& rc) {
  int w, h;
  rc.getSize(w, h);
  std::size_t cb = 0;
  GxRenderContext::readBackSize(w, h, GxRenderContext::eFormatDepth, GxRenderContext::eTypeUByte,
                                cb);
  std::vector<unsigned char> v(cb);
  EXPECT_TRUE(rc.readPixels(0, 0, w, h, GxRenderContext::eDepthBuffer,
                            GxRenderContext::eFormatDepth, GxRenderContext::eTypeUByte, v.data(),
                            v.size()))
      << GxErrorState::describe();
  return v;
}

}  // namespace rendertest
