/*
 * Checks how the simplifier obtains its render target: it either creates a context that fits the
 * grid or checks one handed to it. Most tests set grid size, render mode and slice tiling first,
 * because _setupRenderTarget reads them to settle target size, tile counts, mode and read-back
 * buffers. The results are then read from the simplifier's own fields, and refusals through the
 * recorded error. Live-context totals and reference counts, taken before and after, show whether a
 * context was leaked or dropped too early.
 */
#include <gtest/gtest.h>

#include <memory>

#include "host/core/PlatformTestScope.h"
#include "host/render/GxGAPIObjMgr.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/render/RenderTestSupport.h"
#include "svs/grid/RecordingRenderContext.h"
#include "svs/SweptVolumeSimplifier.h"

namespace {

using Size = GxFixedVec<int, 3>;

// The factory's count is shared by the whole process, so tests compare it with a value taken at
// their start, not with zero.
int liveContexts() { return g_pInstanceGxRenderContextFactory->numLiveContexts(); }

// Rows are rounded up to a multiple of four before multiplying by the height: a width of 5 counts
// as 8, while 256 x 128 stays 32768.
std::size_t paddedImageBytes(int w, int h) { return std::size_t((w + 3) & ~3) * h; }

// State the set-up must leave behind for passes of which only depth is read: no colour writes,
// depth test as the sole capability, no culling. The three locks are checked too, since _destroyRC
// has to undo them.
void expectDepthOnlyState(const GxRenderContext& rc) {
  bool mask[4];
  rc.getColorMask(mask);
  for (bool b : mask) EXPECT_FALSE(b);
  EXPECT_TRUE(rc.isLightingLocked());
  EXPECT_TRUE(rc.isMaterialLocked());
  EXPECT_TRUE(rc.isShadersLocked());
  EXPECT_EQ(rc.capabilities(), unsigned(GxRenderContext::eCapDepth));
  EXPECT_EQ(rc.depthFunc(), unsigned(GxRenderContext::eCmpLess));
  EXPECT_EQ(rc.cullMode(), unsigned(GxRenderContext::eCullNone));
  EXPECT_EQ(rc.blendMode(), unsigned(GxRenderContext::eBlendNone));
}

class RenderTarget : public PlatformTestScope {};

TEST_F(RenderTarget, AutomaticTargetFitsTheTilesIntoACreatedContext) {
  struct Case {
    int points;  // on the longest axis
    int size;    // of the square target
    int tiles;   // across and down
    int cBlk;
  };
  const int cLive = liveContexts();
  // Size is points times tiles: 4 * 300 = 1200, 3 * 600 = 1800, 1 * 1500 = 1500. Tiled cases take
  // one slice per tile (16 and 9); a single tile means plain mode 2, with a full bank of 16
  // slices.
  for (const Case& c : {Case{300, 1200, 4, 16}, Case{600, 1800, 3, 9}, Case{1500, 1500, 1, 16}}) {
    SCOPED_TRACE(c.points);
    auto svs = std::make_unique<Gx::SweptVolumeSimplifier>();
    // The longest axis is y here and x in the other tests, so the fit has to use the maximum over
    // the axes.
    svs->_setGridSize(7, c.points, 5);
    ASSERT_TRUE(svs->_setupRenderTarget()) << GxErrorState::describe();

    EXPECT_EQ(svs->_w, c.size);
    EXPECT_EQ(svs->_h, c.size);
    EXPECT_EQ(svs->_cxBlk, c.tiles);
    EXPECT_EQ(svs->_cyBlk, c.tiles);
    EXPECT_EQ(svs->_cBlk, c.cBlk);
    ASSERT_NE(svs->_RC(), nullptr);
    EXPECT_EQ(liveContexts(), cLive + 1);
    int w = 0, h = 0;
    svs->_RC()->getSize(w, h);
    EXPECT_EQ(w, c.size);
    EXPECT_EQ(h, c.size);
    EXPECT_TRUE(svs->_RC()->isCurrent());
    expectDepthOnlyState(*svs->_RC());

    const std::size_t cbSlice = paddedImageBytes(c.size, c.size);
    EXPECT_EQ(svs->_cbSlice, cbSlice);
    if (c.tiles > 1) {
      // The tiled mode depends on the context: with float depth read-back it is 5 and a pixel
      // takes four bytes, otherwise it is 0 with one byte.
      const unsigned mode = svs->_RC()->floatDepthReadBack() ? 5 : 0;
      EXPECT_EQ(svs->_uRenderMode, mode);
      for (const auto& buf : svs->_avTileBuf)
        EXPECT_EQ(buf.length(), mode == 5 ? 4 * cbSlice : cbSlice);
    } else {
      EXPECT_EQ(svs->_uRenderMode, 2u);
      // Two banks of 16 slices, each slot pointing at its own buffer.
      for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(svs->_avSliceBuf[i].length(), cbSlice) << i;
        EXPECT_EQ(svs->_apSlice[i], svs->_avSliceBuf[i].data()) << i;
      }
    }
    const Gx::GxSweepPerfCounters& pc = svs->_xPerfCounters;
    EXPECT_EQ(pc.uRenderMode, svs->_uRenderMode);
    EXPECT_EQ(pc.cBlk, c.cBlk);
    EXPECT_EQ(pc.uRendWidth, c.size);
    EXPECT_EQ(pc.uRendHeight, c.size);

    // Destroying the simplifier must also destroy the context it created, bringing the count back
    // to the start.
    svs.reset();
    EXPECT_EQ(liveContexts(), cLive);
  }
}

TEST_F(RenderTarget, AutomaticTargetFailsWhenNoTileFitsOrNoContextCanBeMade) {
  const int cLive = liveContexts();
  Gx::SweptVolumeSimplifier svs;
  svs._setGridSize(2050, 7, 5);
  // No target size is found for 2050 points even with one tile, so the call fails on the width
  // before any context exists.
  EXPECT_FALSE(svs._setupRenderTarget());
  expectError("SweptVolumeSimplifier", "_setupRenderTarget", "_w > 0", 5);
  EXPECT_EQ(svs._RC(), nullptr);

  // Every size tried is refused: the tiles shrink to nothing.
  svs._setblkSize(16, 4, 4);
  svs._setGridSize(100, 7, 5);
  // The grid itself would fit now; the limit makes context creation fail instead, so the error
  // names _pRC and the tile count has run down from 4 to 0.
  g_pInstanceGxPlatform->setAllocationLimit(1);
  EXPECT_FALSE(svs._setupRenderTarget());
  expectError("SweptVolumeSimplifier", "_setupRenderTarget", "_pRC", 5);
  EXPECT_EQ(svs._RC(), nullptr);
  EXPECT_EQ(svs._cxBlk, 0);
  EXPECT_EQ(liveContexts(), cLive);
}

TEST_F(RenderTarget, ClientContextDecidesTheSizeAndIsChecked) {
  Gx::SharedPtr<GxOGLRenderContext> client = rendertest::makeContext(1000, 500);
  ASSERT_TRUE(client);
  struct Case {
    const char* name;
    int points;
    unsigned mode;  // 0xFFFFFFFF: automatic
    int cBlk, cxBlk, cyBlk;
    const char* error;  // null: accepted
  };
  // The 500 pixel height decides. For 200 points, 4 tiles need 800 and 3 need 600, but 2 need 400,
  // so automatic mode settles on 2 x 2 tiles and 4 slices. An explicit tiling is refused rather
  // than shrunk, and 600 points do not fit even as one tile.
  const Case cases[] = {
      {"automatic shrinks the tiles", 200, 0xFFFFFFFFu, 16, 4, 4, nullptr},
      {"automatic, grid larger than the target", 600, 0xFFFFFFFFu, 16, 4, 4,
       "fMax <= _w && fMax <= _h"},
      {"explicit, tiles beyond the target", 200, 0, 16, 4, 4,
       "fMax*_cxBlk <= _w && fMax*_cyBlk <= _h"},
      {"explicit, tiles not matching the slices", 200, 0, 5, 2, 2, "_cxBlk*_cyBlk == _cBlk"},
      {"explicit, no slices", 200, 0, 0, 0, 0, "_cBlk > 0"},
      {"explicit plain, more slices than a bank", 200, 2, 20, 1, 1, "_cBlk <= 16"},
      {"explicit mode 1 with 24-bit depth and 8-bit stencil", 200, 1, 4, 2, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's error so that it cannot be taken for this one's.
    GxErrorState::clearError();
    Gx::SweptVolumeSimplifier svs;
    ASSERT_TRUE(svs._setRC(client.get()));
    svs._setGridSize(c.points, 7, 5);
    svs._setRenderMode(c.mode);
    svs._setblkSize(c.cBlk, c.cxBlk, c.cyBlk);
    if (c.error) {
      EXPECT_FALSE(svs._setupRenderTarget());
      expectError("SweptVolumeSimplifier", "_setupRenderTarget", c.error, 5);
      continue;
    }
    ASSERT_TRUE(svs._setupRenderTarget()) << GxErrorState::describe();
    EXPECT_EQ(svs._RC(), client.get());
    EXPECT_EQ(svs._w, 1000);
    EXPECT_EQ(svs._h, 500);
    EXPECT_EQ(svs._cxBlk, 2);
    EXPECT_EQ(svs._cyBlk, 2);
    EXPECT_EQ(svs._cBlk, 4);
    EXPECT_EQ(svs._uRenderMode, c.mode == 0xFFFFFFFFu ? 0u : c.mode);
    expectDepthOnlyState(*client);
  }
}

TEST_F(RenderTarget, ExplicitModeCreatesTheContextAtTheGivenSize) {
  Gx::SweptVolumeSimplifier svs;
  svs._setGridSize(100, 7, 5);
  svs._setRenderMode(3);
  // One slice more than a bank holds; the null context below shows that this is refused before
  // anything is created. The same object is then set up again with valid settings.
  svs._setblkSize(17, 1, 1);
  EXPECT_FALSE(svs._setupRenderTarget());
  expectError("SweptVolumeSimplifier", "_setupRenderTarget", "_cBlk <= 16", 5);
  EXPECT_EQ(svs._RC(), nullptr);

  svs._setRenderMode(2);
  svs._setblkSize(3, 1, 1);
  svs._setRendSize(256, 128);
  ASSERT_TRUE(svs._setupRenderTarget()) << GxErrorState::describe();
  int w = 0, h = 0;
  ASSERT_NE(svs._RC(), nullptr);
  svs._RC()->getSize(w, h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 128);
  EXPECT_EQ(svs._uRenderMode, 2u);
  EXPECT_EQ(svs._cBlk, 3);
  // The second bank starts at index 16 whatever the slice count, so 3 slices use 0 to 2 and 16 to
  // 18, and slot 3 stays empty.
  for (int i : {0, 1, 2, 16, 17, 18}) {
    EXPECT_EQ(svs._avSliceBuf[i].length(), paddedImageBytes(256, 128)) << i;
    EXPECT_EQ(svs._apSlice[i], svs._avSliceBuf[i].data()) << i;
  }
  EXPECT_TRUE(svs._avSliceBuf[3].isEmpty());
}

TEST_F(RenderTarget, DepthStencilModesRefuseAContextWithoutThatBuffer) {
  Gx::SharedPtr<RecordingRenderContext> rc(new RecordingRenderContext(1000, 1000));
  for (unsigned mode : {1u, 3u}) {
    SCOPED_TRACE(mode);
    Gx::SweptVolumeSimplifier svs;
    svs._setRC(rc.get());
    svs._setGridSize(100, 7, 5);
    svs._setRenderMode(mode);
    // Tiling and size are valid (2 * 100 fits in 1000, 2 * 2 = 4 slices), which leaves the depth
    // and stencil format as the only reason to refuse.
    svs._setblkSize(4, 2, 2);
    EXPECT_FALSE(svs._setupRenderTarget());
    expectError("SweptVolumeSimplifier", "_setupRenderTarget",
                "cDepthBits == 24 && cStencilBits == 8", 5);
  }
}

TEST_F(RenderTarget, ContextIsHeldByReferenceAndGivenBackOnDestruction) {
  Gx::SharedPtr<RecordingRenderContext> a(new RecordingRenderContext(64, 64));
  Gx::SharedPtr<RecordingRenderContext> b(new RecordingRenderContext(64, 64));
  Gx::SweptVolumeSimplifier svs;
  EXPECT_TRUE(svs.setRC(a.get()));
  // A successful setRC leaves _RC() null; the calls to _setRC below are what install a context.
  EXPECT_EQ(svs._RC(), nullptr);

  ASSERT_TRUE(svs._setRC(a.get()));
  // One reference is the test's and one the simplifier's. Setting the same context again must not
  // add a third, and replacing it must drop the old one.
  EXPECT_EQ(a->refCount(), 2);
  ASSERT_TRUE(svs._setRC(a.get()));
  EXPECT_EQ(a->refCount(), 2);
  ASSERT_TRUE(svs._setRC(b.get()));
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 2);
  EXPECT_EQ(svs._RC(), b.get());

  // Destruction gives the context back as the set-up found it, and frees the
  // display-list handles.
  svs._setGridSize(10, 7, 5);
  ASSERT_TRUE(svs._setupRenderTarget()) << GxErrorState::describe();
  unsigned h1 = 0, h2 = 0;
  ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(h1));
  ASSERT_TRUE(Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(h2));
  // The handles are planted directly in the fields, so _destroyRC has real display lists to free
  // without anything being rendered.
  svs._vhZRDspList.append(h1);
  svs._hDynZRDspList = h2;
  ASSERT_TRUE(svs._destroyRC());
  EXPECT_EQ(svs._RC(), nullptr);
  // The client's context outlives the simplifier's hold: it is released once, unlocked, and its
  // colour writes are back on.
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_EQ(b->nReleased, 1);
  EXPECT_FALSE(b->isLightingLocked());
  EXPECT_FALSE(b->isMaterialLocked());
  EXPECT_FALSE(b->isShadersLocked());
  bool mask[4];
  b->getColorMask(mask);
  for (bool m : mask) EXPECT_TRUE(m);
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->isZRDlistHdl(h1));
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->isZRDlistHdl(h2));
  EXPECT_TRUE(svs._vhZRDspList.isEmpty());
  EXPECT_EQ(svs._hDynZRDspList, 0u);
}

TEST_F(RenderTarget, FailedCreationReleasesWhatWasHeld) {
  Gx::SweptVolumeSimplifier svs;
  Gx::SharedPtr<GxRenderContext> rc(new RecordingRenderContext(64, 64));
  const GxRenderContext* old = rc.get();
  // A second reference keeps the context alive once _createRC empties rc; without it, reading the
  // count through old would touch a destroyed object. The count falls from 2 to 1.
  Gx::SharedPtr<GxRenderContext> keep(rc);
  EXPECT_FALSE(svs._createRC(0, 0, rc));
  expectError("SweptVolumeSimplifier", "_createRC", "Failed to create RC", 200);
  EXPECT_FALSE(rc);
  EXPECT_EQ(old->refCount(), 1);
}

}  // namespace
