/*
 * Tests an OpenGL render context by drawing small known shapes and reading the 64 x 64 target back
 * as depth or colour. State goes in through the context's setters, and the results are compared
 * with pixels and with what OpenGL itself reports. Calls that must fail are checked through the
 * shared error state, which is cleared beforehand so that an earlier error cannot pass for the
 * expected one. Drawing and reading need the context current; state set while it is released is
 * kept and sent at the next makeCurrent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RenderTestSupport.h"
#include "host/render/GxOGLRenderContext.h"

namespace {

using rendertest::drawLowerLeftTriangle;
using rendertest::drawQuad;
using RC = GxRenderContext;

// Window depth 0.3: as a byte (int)(0.3 * 255) = 76, away from any rounding edge.
constexpr float kZ = -0.4f;
// Depth maps from [-1, 1] to [0, 1]: (kZ + 1) / 2 = (-0.4 + 1) / 2 = 0.3.
constexpr float kDepth = 0.3f;
constexpr unsigned char kDepthByte = 76;

class RenderContextTest : public rendertest::CurrentContextTest {
 protected:
  // Looks at the last error alone, so clear the error state before the call under test; otherwise
  // an older error of the same severity would satisfy it.
  bool refusedWith(int severity) {
    return GxErrorState::hasError() && GxErrorState::lastError().severity == severity;
  }
};

TEST_F(RenderContextTest, DepthOnlyTriangleReadsBackBytesAndFloatsWithPaddedRows) {
  drawLowerLeftTriangle(kZ);

  // A 5 x 3 window across the triangle's edge: pixel (c, r) of the target is
  // covered when c + r < 63 and clear when c + r > 63 (63 lies on the edge).
  const int x0 = 28, y0 = 30, w = 5, h = 3;
  std::size_t cbBytes = 0, cbFloats = 0;
  ASSERT_TRUE(RC::readBackSize(w, h, RC::eFormatDepth, RC::eTypeUByte, cbBytes));
  ASSERT_TRUE(RC::readBackSize(w, h, RC::eFormatDepth, RC::eTypeFloat, cbFloats));
  // Rows start at multiples of 4 bytes, so 5 bytes take 8, but the last row carries no padding: 8
  // * 2 + 5 = 21. Float rows are 20 bytes and need none: 60 in total.
  EXPECT_EQ(cbBytes, 8u * 2 + 5);  // byte rows padded to 8
  EXPECT_EQ(cbFloats, 4u * 5 * 3);
  std::vector<unsigned char> vb(cbBytes);
  std::vector<float> vf(cbFloats / 4);
  ASSERT_TRUE(rc->readPixels(x0, y0, w, h, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeUByte,
                             vb.data(), vb.size()))
      << GxErrorState::describe();
  ASSERT_TRUE(rc->readPixels(x0, y0, w, h, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeFloat,
                             vf.data(), cbFloats))
      << GxErrorState::describe();
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      int sum = x0 + c + y0 + r;
      // These pixel centres lie exactly on the edge, for example (32.5, 31.5) with a sum of 64, so
      // the test leaves open which side they fall on.
      if (sum == 63) continue;
      bool covered = sum < 63;
      // Byte rows are 8 apart and float rows w apart: pixel (1, 2) is vb[17] and vf[11].
      EXPECT_EQ(vb[r * 8 + c], covered ? kDepthByte : 255) << "pixel " << c << "," << r;
      EXPECT_NEAR(vf[r * w + c], covered ? kDepth : 1.0f, 1e-6f) << "pixel " << c << "," << r;
    }
}

// Each case breaks one rule of a 5 x 3 request; the call has to fail as an argument error and
// leave the caller's buffer untouched.
TEST_F(RenderContextTest, ReadBackRefusesBadRequestsWithoutWriting) {
  drawLowerLeftTriangle(kZ);
  struct Case {
    const char* what;
    int x, y, w, h;
    unsigned int buffer, format, type;
    int capacityDelta;  // capacity relative to readBackSize of a valid request
  };
  // 60 + 5 and 62 + 3 both give 65, one past the 64-pixel target.
  const Case cases[] = {
      {"depth bytes, one byte short", 0, 0, 5, 3, RC::eDepthBuffer, RC::eFormatDepth,
       RC::eTypeUByte, -1},
      {"depth floats, one byte short", 0, 0, 5, 3, RC::eDepthBuffer, RC::eFormatDepth,
       RC::eTypeFloat, -1},
      {"rgba bytes, one byte short", 0, 0, 5, 3, 17, RC::eFormatRGBA, RC::eTypeUByte, -1},
      {"negative x", -1, 0, 5, 3, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeUByte, 0},
      {"past the right edge", 60, 0, 5, 3, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeUByte, 0},
      {"past the top edge", 0, 62, 5, 3, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeUByte, 0},
      {"negative height", 0, 0, 5, -3, RC::eDepthBuffer, RC::eFormatDepth, RC::eTypeUByte, 0},
      {"unknown format", 0, 0, 5, 3, RC::eDepthBuffer, 9, RC::eTypeUByte, 0},
      {"unknown type", 0, 0, 5, 3, RC::eDepthBuffer, RC::eFormatDepth, 7, 0},
      {"colour buffer for depth", 0, 0, 5, 3, RC::eColorBuffer, RC::eFormatDepth, RC::eTypeUByte,
       0},
      {"unknown buffer bit", 0, 0, 5, 3, RC::eDepthBuffer | 0x100, RC::eFormatDepth, RC::eTypeUByte,
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::size_t cb = 0;
    // The size is computed for a valid format and type, since 9 and 7 are the unknown values under
    // test. That leaves the bad value as the one reason to refuse.
    RC::readBackSize(5, 3, k.format == 9 ? RC::eFormatDepth : k.format,
                     k.type == 7 ? RC::eTypeUByte : k.type, cb);
    // The 16 spare bytes lie beyond the stated capacity, so a write past it shows as a byte other
    // than 0xAB.
    std::vector<unsigned char> buf(cb + 16, 0xAB);
    GxErrorState::clearError();
    EXPECT_FALSE(rc->readPixels(k.x, k.y, k.w, k.h, k.buffer, k.format, k.type, buf.data(),
                                cb + k.capacityDelta));
    EXPECT_TRUE(refusedWith(GX_SEV_ARGUMENT)) << GxErrorState::describe();
    for (unsigned char b : buf) ASSERT_EQ(b, 0xAB);
  }
  // The exact size is enough, and an empty rectangle reads nothing.
  std::size_t cb = 0;
  RC::readBackSize(5, 3, RC::eFormatRGBA, RC::eTypeUByte, cb);
  std::vector<unsigned char> buf(cb);
  EXPECT_TRUE(rc->readPixels(0, 0, 5, 3, 17, RC::eFormatRGBA, RC::eTypeUByte, buf.data(), cb));
  // With no pixels to store, a null pointer and zero capacity are accepted.
  EXPECT_TRUE(rc->readPixels(0, 0, 0, 3, 17, RC::eFormatRGBA, RC::eTypeUByte, nullptr, 0));

  // Drawing and reading need the context current on the calling thread.
  ASSERT_TRUE(rc->release());
  GxErrorState::clearError();
  EXPECT_FALSE(rc->readPixels(0, 0, 5, 3, 17, RC::eFormatRGBA, RC::eTypeUByte, buf.data(), cb));
  EXPECT_TRUE(refusedWith(GX_SEV_INTERNAL));
  EXPECT_FALSE(rc->clear(RC::eDepthBuffer));
  ASSERT_TRUE(rc->makeCurrent());
}

TEST_F(RenderContextTest, ReadBackIntoClientMemoryWhileAPixelBufferIsBound) {
  // A bound pixel-pack buffer would take glReadPixels' output; the context's
  // read-back still fills the caller's memory and leaves the binding alone.
  GLuint uPBO = 0;
  rc->glGenBuffers(1, &uPBO);
  rc->glBindBuffer(GL_PIXEL_PACK_BUFFER, uPBO);
  // The buffer holds 64 * 64 * 4 = 16384 bytes, enough for the whole depth image, so a read-back
  // that wrongly went there would raise no OpenGL error and would show as missing output.
  rc->glBufferData(GL_PIXEL_PACK_BUFFER, 64 * 64 * 4, nullptr, GL_STREAM_READ);
  // A value other than OpenGL's default of 4, so that a read-back which sets its own alignment has
  // to restore this one.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  drawLowerLeftTriangle(kZ);
  std::vector<unsigned char> v = rendertest::readDepthBytes(*rc);
  EXPECT_EQ(v[10 * 64 + 10], kDepthByte);
  EXPECT_EQ(v[60 * 64 + 60], 255);
  GLint iBound = 0, iAlign = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &iBound);
  glGetIntegerv(GL_PACK_ALIGNMENT, &iAlign);
  EXPECT_EQ(static_cast<GLuint>(iBound), uPBO);
  EXPECT_EQ(iAlign, 1);
  rc->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  rc->glDeleteBuffers(1, &uPBO);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(RenderContextTest, DepthOnlyStateLetsTheNearestSurfaceWin) {
  // Start from a state that breaks depth-only rendering in every respect.
  ASSERT_TRUE(rc->disableCapabilities(RC::eCapDepth));
  ASSERT_TRUE(rc->setDepthFunc(RC::eCmpGreater));
  ASSERT_TRUE(rc->setCullMode(RC::eCullFrontAndBack));
  ASSERT_TRUE(rc->setBlendMode(RC::eBlendAdd));
  ASSERT_TRUE(rc->setBackgroundColor(1, 0, 0, 1));
  ASSERT_TRUE(rc->clear(RC::eColorBuffer));

  // The set-up of depth-only rendering.
  ASSERT_TRUE(rc->enableCapabilities(64));
  ASSERT_TRUE(rc->setDepthFunc(3));
  ASSERT_TRUE(rc->setCullMode(0));
  ASSERT_TRUE(rc->setBlendMode(0));
  ASSERT_TRUE(rc->setColorMask(false, false, false, false));

  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLint iFunc = 0;
  GLboolean bDepthWrites = GL_FALSE, abColor[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetIntegerv(GL_DEPTH_FUNC, &iFunc);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &bDepthWrites);
  glGetBooleanv(GL_COLOR_WRITEMASK, abColor);
  EXPECT_EQ(iFunc, GL_LESS);
  EXPECT_TRUE(bDepthWrites);
  for (GLboolean b : abColor) EXPECT_FALSE(b);

  // Near and far surfaces in both orders, one of them facing away (clockwise).
  auto farClockwise = [] { rendertest::drawTriangles({-1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f}); };
  // Far first, the near surface must pass the test and overwrite; near first, the far one must be
  // rejected. Running both orders rules out a result that just keeps the last surface drawn.
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(rc->clear(RC::eDepthBuffer));
    if (order == 0) {
      farClockwise();
      drawLowerLeftTriangle(kZ);
    } else {
      drawLowerLeftTriangle(kZ);
      farClockwise();
    }
    std::vector<unsigned char> v = rendertest::readDepthBytes(*rc);
    // The far triangle at z 0.5 has depth 0.75 and would read (int)(0.75 * 255) = 191.
    EXPECT_EQ(v[10 * 64 + 10], kDepthByte);
  }
  // Colour writes were off: the colour buffer still holds the background.
  unsigned char rgba[4] = {};
  ASSERT_TRUE(rc->readPixels(10, 10, 1, 1, 17, 2, 3, rgba, sizeof rgba));
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[1], 0);
}

TEST_F(RenderContextTest, StateSetWhileReleasedReachesTheDeviceAtMakeCurrent) {
  int vp[4];
  ASSERT_TRUE(rc->getViewport(vp));
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[2], 64);
  EXPECT_EQ(vp[3], 64);

  ASSERT_TRUE(rc->release());
  ASSERT_TRUE(rc->setViewport(1, 2, 30, 40));
  ASSERT_TRUE(rc->setCullMode(RC::eCullBack));
  ASSERT_TRUE(rc->getViewport(vp));
  EXPECT_EQ(vp[1], 2);
  EXPECT_EQ(vp[3], 40);
  ASSERT_TRUE(rc->makeCurrent());
  GLint glvp[4];
  glGetIntegerv(GL_VIEWPORT, glvp);
  EXPECT_EQ(glvp[0], 1);
  EXPECT_EQ(glvp[1], 2);
  EXPECT_EQ(glvp[2], 30);
  EXPECT_EQ(glvp[3], 40);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

  GxErrorState::clearError();
  EXPECT_FALSE(rc->setViewport(0, 0, -1, 4));
  EXPECT_TRUE(refusedWith(GX_SEV_ARGUMENT));
  EXPECT_FALSE(rc->setDepthFunc(8));
  EXPECT_FALSE(rc->enableCapabilities(0x100));
  EXPECT_FALSE(rc->setGeomCacheMode(1));
  EXPECT_EQ(rc->geomCacheMode(), RC::eGeomDisplayLists);
}

// A row-vector orthographic projection of [0, 64] x [0, 64] onto the target:
// the translation sits in row 3, so an upload that transposed it would not
// place anything where expected.
GxMatrix4f pixelProjection() {
  // A pixel coordinate x goes to x * 2 / 64 - 1: 0 to -1, 32 to 0 and 64 to 1.
  GxMatrix4f p = GxMatrix4f::scaling(2.0f / 64, 2.0f / 64, 1.0f);
  p.m[3][0] = -1.0f;
  p.m[3][1] = -1.0f;
  return p;
}

// Cleared depth reads 255, so anything less was drawn; geometry at depth 0.5 reads 127.
bool covered(const std::vector<unsigned char>& v, int x, int y) { return v[y * 64 + x] < 255; }

TEST_F(RenderContextTest, MatricesPlaceGeometryInTheRowVectorOrder) {
  ASSERT_TRUE(rc->setProjectionMatrix(pixelProjection()));
  ASSERT_TRUE(rc->setViewMatrix(GxMatrix4f::translation(8, 0, 0)));
  ASSERT_TRUE(rc->applyMatrices());
  ASSERT_TRUE(rc->clear(RC::eDepthBuffer));

  // p * T * P * V: the square [20, 24]^2 is halved (T), moved by 16 (P) and
  // by 8 (V) to x in [34, 36], y in [10, 12]. The other order would give 26.
  ASSERT_TRUE(rc->pushModelMatrix());
  ASSERT_TRUE(rc->multModelMatrix(GxMatrix4d::translation(16, 0, 0)));
  ASSERT_TRUE(rc->pushModelMatrix());
  // The inner matrix acts on the points first, the outer one next and the view last.
  ASSERT_TRUE(rc->multModelMatrix(GxMatrix4d::scaling(0.5, 0.5, 0.5)));
  drawQuad(20, 20, 24, 24, 0);
  ASSERT_TRUE(rc->popModelMatrix());
  ASSERT_TRUE(rc->popModelMatrix());
  EXPECT_EQ(rc->modelMatrixDepth(), 0);
  drawQuad(40, 40, 44, 44, 0);  // the view alone again: x in [48, 52]

  std::vector<unsigned char> v = rendertest::readDepthBytes(*rc);
  EXPECT_TRUE(covered(v, 34, 10));
  EXPECT_TRUE(covered(v, 35, 11));
  // Translating before scaling would put the left edge at (20 + 16) * 0.5 + 8 = 26.
  EXPECT_FALSE(covered(v, 26, 10));
  EXPECT_FALSE(covered(v, 33, 10));
  // The right edge is at 36 and this pixel's centre at 36.5, just outside.
  EXPECT_FALSE(covered(v, 36, 10));
  EXPECT_TRUE(covered(v, 50, 42));
  // Column 42 would be covered if the view's shift by 8 were lost after the pops.
  EXPECT_FALSE(covered(v, 42, 42));

  GxErrorState::clearError();
  EXPECT_FALSE(rc->popModelMatrix());
  EXPECT_TRUE(refusedWith(GX_SEV_INTERNAL));
  // Pushing stops with an error before the device's stack overflows.
  int cPushed = 0;
  while (cPushed < 1000 && rc->pushModelMatrix()) ++cPushed;
  EXPECT_LT(cPushed, 1000);
  // The limit is the context's own: had the device refused a push, OpenGL would have an error
  // pending.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  while (rc->modelMatrixDepth() > 0) ASSERT_TRUE(rc->popModelMatrix());

  GxMatrix4f bad;
  // One NaN element is enough to have the matrix refused, and the stored view stays as it was.
  bad.m[1][2] = std::nanf("");
  EXPECT_FALSE(rc->setViewMatrix(bad));
  EXPECT_FALSE(rc->setProjectionMatrix(bad));
  EXPECT_FALSE(rc->multModelMatrix(GxMatrix4d(bad)));
  EXPECT_TRUE(refusedWith(GX_SEV_ARGUMENT));
  EXPECT_EQ(rc->viewMatrix(), GxMatrix4f::translation(8, 0, 0));
}

TEST_F(RenderContextTest, UnlitColoursReadBackExactly) {
  // Colour-ID painting: numbers 10 and 0x123456 as red | green << 8 | blue << 16.
  const unsigned char a[4] = {10, 0, 0, 255}, b[4] = {0x56, 0x34, 0x12, 255};
  ASSERT_TRUE(rc->setLightingEnable(false));
  ASSERT_TRUE(rc->lockLighting(true));
  ASSERT_TRUE(rc->lockMaterial(true));
  ASSERT_TRUE(rc->lockShaders(true));
  // Shape drawing cannot switch lighting on or change the material now.
  GLfloat afBefore[4], afAfter[4];
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, afBefore);
  RC::MaterialColors red;
  red.afDiffuse[0] = 1.0f;
  red.afDiffuse[1] = red.afDiffuse[2] = 0.0f;
  // A locked setter returns true and drops the request, so its result says nothing about whether
  // the state changed.
  EXPECT_TRUE(rc->setLightingEnable(true));
  EXPECT_TRUE(rc->setMaterial(red));
  EXPECT_TRUE(rc->useShaderProgram(12345));  // not even checked while locked
  EXPECT_TRUE(rc->isLightingLocked() && rc->isMaterialLocked() && rc->isShadersLocked());
  EXPECT_FALSE(rc->lightingEnable());
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, afAfter);
  EXPECT_EQ(std::memcmp(afBefore, afAfter, sizeof afBefore), 0);

  ASSERT_TRUE(rc->setBackgroundColor(0, 0, 0, 1));
  ASSERT_TRUE(rc->clear(RC::eColorBuffer | RC::eDepthBuffer));
  // From -0.75 to -0.25 is pixels 8 to 24 of 64, and 0.25 to 0.75 is 40 to 56, so each square
  // covers 16 x 16 pixels with its middle at (16, 16) or (48, 48).
  drawQuad(-0.75f, -0.75f, -0.25f, -0.25f, 0, a);
  drawQuad(0.25f, 0.25f, 0.75f, 0.75f, 0, b);

  int vp[4];
  rc->getViewport(vp);
  std::vector<unsigned char> img(static_cast<std::size_t>(vp[2]) * vp[3] * 4);
  ASSERT_TRUE(rc->readPixels(vp[0], vp[1], vp[2], vp[3], 17, 2, 3, img.data(), img.size()))
      << GxErrorState::describe();
  auto pixel = [&](int x, int y) { return &img[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(std::memcmp(pixel(16, 16), a, 4), 0);
  EXPECT_EQ(std::memcmp(pixel(48, 48), b, 4), 0);
  const unsigned char black[4] = {0, 0, 0, 255};
  EXPECT_EQ(std::memcmp(pixel(48, 16), black, 4), 0);
  // No pixel holds anything in between: no blending, dithering or smoothing.
  int cA = 0, cB = 0;
  for (std::size_t i = 0; i < img.size(); i += 4) {
    const unsigned char* p = &img[i];
    bool isA = !std::memcmp(p, a, 4), isB = !std::memcmp(p, b, 4);
    ASSERT_TRUE(isA || isB || !std::memcmp(p, black, 4)) << "pixel " << i / 4;
    cA += isA;
    cB += isB;
  }
  EXPECT_EQ(cA, 16 * 16);
  EXPECT_EQ(cB, 16 * 16);

  ASSERT_TRUE(rc->lockLighting(false));
  EXPECT_TRUE(rc->setLightingEnable(true));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  ASSERT_TRUE(rc->setLightingEnable(false));
}

TEST_F(RenderContextTest, BackgroundRampRunsFromBottomToTop) {
  ASSERT_TRUE(rc->setBackgroundColor(0, 0, 0, 1));
  ASSERT_TRUE(rc->setBackgroundRampColor(1, 1, 1, 1));
  ASSERT_TRUE(rc->setBackgroundRampEnable(true));
  EXPECT_TRUE(rc->getBackgroundRampEnable());
  ASSERT_TRUE(rc->clear(RC::eColorBuffer | RC::eDepthBuffer));
  std::vector<unsigned char> img(64 * 64 * 4);
  ASSERT_TRUE(rc->readPixels(0, 0, 64, 64, 17, 2, 3, img.data(), img.size()));
  // Row centres lie half a pixel inside the target, so the end rows come close to the two colours
  // without having to match them: a linear ramp gives about 2 at the bottom and 253 at the top.
  EXPECT_LT(img[0], 10);               // bottom row: near the background
  EXPECT_GT(img[(63 * 64) * 4], 245);  // top row: near the ramp colour
  EXPECT_LT(img[(16 * 64) * 4], img[(48 * 64) * 4]);
  // The ramp does not touch depth.
  EXPECT_EQ(rendertest::readDepthBytes(*rc)[32 * 64 + 32], 255);

  ASSERT_TRUE(rc->setBackgroundRampEnable(false));
  ASSERT_TRUE(rc->setBackgroundColor(0, 1, 0, 1));
  ASSERT_TRUE(rc->clear(RC::eColorBuffer));
  ASSERT_TRUE(rc->readPixels(0, 0, 64, 64, 17, 2, 3, img.data(), img.size()));
  // The top row shows the background unmixed, where a ramp still in force would bring in red from
  // its white end.
  EXPECT_EQ(img[(63 * 64) * 4 + 1], 255);
  EXPECT_EQ(img[(63 * 64) * 4], 0);
  float r, g, b, al;
  rc->getBackgroundColor(r, g, b, al);
  EXPECT_EQ(g, 1.0f);
}

}  // namespace
