// The visibility run and the colour histogram: _apply copies the source
// model, renders the copy once from the seed camera to learn which shapes
// take part, has the colouring paint them, renders the painted copy from
// every culling camera, counts for every atom the pixels that show its
// colour (summed over the cameras) and hands the counts to the rebuild.
// A stop asked for by the progress callback returns the full copy.
// Whatever way the run ends, it leaves no link between the source, the copy
// and the painted shapes behind, and the render context's background as it
// found it.
#include <cstdio>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxBasicView.h"
#include "host/render/GxModelContext.h"
#include "host/render/GxPartition.h"
#include "host/render/GxRangeLODAgent.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderList.h"
#include "host/render/GxRenderListAgent.h"
#include "host/render/GxViewFrustumCullAgent.h"
#include "host/render/GxViewingPlatform.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxShape.h"
#include "visibility/GxVisSupport.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace {

const char* const kOp = "apply";

bool fail(const char* text, int severity = GX_SEV_INTERNAL) {
  return GxErrorState::throwStdError(GxVisibilitySimplifier::kClassName, kOp, text, severity);
}

// Removes `key` from `node` and from every node below it (instances'
// content included); nodes reached twice are visited twice, harmlessly.
void dropKeyBelow(GxNode* node, const GxStringPropAtom* key, const GxStringPropAtom* key2) {
  if (!node) return;
  GxVec<GxNode*> stack;
  stack.append(node);
  while (!stack.isEmpty()) {
    GxNode* n = stack[stack.length() - 1];
    stack.removeLast();
    if (key) n->removeProperty(key);
    if (key2) n->removeProperty(key2);
    for (unsigned i = 0; i < n->numChildren(); ++i)
      if (GxNode* c = n->child(i)) stack.append(c);
  }
}

// Restores the render context's background at the end of the run.
struct BackgroundScope {
  GxRenderContext* pRC = nullptr;
  bool bRamp = false;
  float af[4] = {0, 0, 0, 1};
  void save(GxRenderContext* p) {
    pRC = p;
    bRamp = p->getBackgroundRampEnable();
    p->getBackgroundColor(af[0], af[1], af[2], af[3]);
  }
  void restore() {
    if (!pRC) return;
    pRC->makeCurrent();
    pRC->setBackgroundColor(af[0], af[1], af[2], af[3]);
    pRC->setBackgroundRampEnable(bRamp);
    pRC = nullptr;
  }
  ~BackgroundScope() { restore(); }
};

}  // namespace

void GxVisibilitySimplifier::_dropRunLinks(GxNode* group, Gx::SharedPtrVec<GxShape>* pCloneShapes,
                                           GxNode* result) {
  Gx::SharedPtr<GxStringPropAtom> spClone = gxvis::makeKey(gxvis::kCloneKey);
  Gx::SharedPtr<GxStringPropAtom> spOrig = gxvis::makeKey(gxvis::kOrigKey);
  if (!spClone || !spOrig) return;
  dropKeyBelow(group, spClone.get(), nullptr);
  if (pCloneShapes)
    for (auto& sp : *pCloneShapes)
      if (sp) sp->removeProperty(spClone.get());
  dropKeyBelow(result, spClone.get(), spOrig.get());
}

bool GxVisibilitySimplifier::_stillGranted() {
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(0, bGranted);
  return bGranted ? true : fail("bGranted", GX_SEV_MEMORY);
}

bool GxVisibilitySimplifier::_histogramColors(const unsigned char* image, int size,
                                              GxVec<int>& histogram) {
  const std::size_t nCounters = histogram.length();
  const unsigned uOffset = unsigned(g_atomColorOffset);
  int* pCounts = histogram.data();
  for (int i = 0; i + 3 < size; i += 4) {
    const unsigned n =
        unsigned(image[i]) | unsigned(image[i + 1]) << 8 | unsigned(image[i + 2]) << 16;
    if (n >= uOffset && n - uOffset < nCounters) ++pCounts[n - uOffset];
  }
  return true;
}

bool GxVisibilitySimplifier::_apply(const GxNode& src, GxNode*& result) {
  result = nullptr;
  _xStats = GxVisibilityStats();
  // The run's objects; whatever way it ends, the render list is dropped and
  // no link of the run stays behind.
  Gx::SharedPtr<GxNode> spResult;
  Gx::SharedPtr<GxGroup> spGroup;
  Gx::SharedPtrVec<GxShape> cloneShapes;
  struct RunScope {
    GxVisibilitySimplifier& self;
    Gx::SharedPtr<GxNode>& spResult;
    Gx::SharedPtr<GxGroup>& spGroup;
    Gx::SharedPtrVec<GxShape>& cloneShapes;
    ~RunScope() {
      self._renderList.release();
      _dropRunLinks(spGroup.get(), &cloneShapes, spResult.get());
    }
  } runScope{*this, spResult, spGroup, cloneShapes};

  // 1-2. The working copy.
  GxBase* pNew = src.type().createInstance();
  if (!pNew) return fail("Allocation failed: result = src.type().createInstance()", GX_SEV_MEMORY);
  spResult = static_cast<GxNode*>(pNew);
  if (!copyAttrProps(&src, spResult.get())) return GxErrorState::rethrowError();
  if (!_spRenderContext) return fail("_spRenderContext");
  if (!_spSeedCamera) return fail("_spSeedCamera");
  unsigned uFlags = GX_CLONELG_SHARE_MESHES;
  // A copy that failed part way would silently lose shapes: its failure is
  // passed on.
  if (!cloneLG(src, uFlags, _travMask, _lod, spResult.get(), _bKeepPLS, nullptr))
    return GxErrorState::rethrowError();

  // 3-6. The view of the copy from the seed camera.
  spGroup = new GxGroup();
  Gx::SharedPtr<GxBasicView> spView(new GxBasicView(nullptr));
  Gx::SharedPtr<GxPartition> spPartition(new GxPartition(nullptr));
  if (!spGroup || !spView || !spPartition || !spView->strategy())
    return fail("Allocation failed: new GxBasicView", GX_SEV_MEMORY);
  Gx::SharedPtr<GxViewFrustumCullAgent> spVfc(new GxViewFrustumCullAgent());
  if (!spVfc)
    return fail("Allocation failed: vfcAgent = new GxViewFrustumCullAgent()", GX_SEV_MEMORY);
  Gx::SharedPtr<GxRenderListAgent> spRla(new GxRenderListAgent());
  if (!spRla)
    return fail("Allocation failed: renderAgent = new GxRenderListAgent()", GX_SEV_MEMORY);
  Gx::SharedPtr<GxRangeLODAgent> spLod(new GxRangeLODAgent());
  if (!spLod)
    return fail("Allocation failed: rangeLODAgent = new GxRangeLODAgent()", GX_SEV_MEMORY);
  GxStrategy* pStrategy = spView->strategy();
  if (!pStrategy->prepare()) return GxErrorState::rethrowError();
  if (!pStrategy->addAgent(spVfc.get(), true) || !pStrategy->addAgent(spRla.get(), true) ||
      !pStrategy->addAgent(spLod.get(), true) || !spLod->setLodQualityFactor(0.0f) ||
      !pStrategy->setTravMask(0))
    return GxErrorState::rethrowError();
  Gx::SharedPtr<GxModelContext> spModelContext(new GxModelContext());
  if (!spModelContext)
    return fail("Allocation failed: modelContext = new GxModelContext()", GX_SEV_MEMORY);
  if (!spView->setModelContext(spModelContext.get()) ||
      !spView->setRenderContext(0, _spRenderContext.get(), 0xFFFFFFFFu) ||
      !spView->setCamera(_spSeedCamera.get()) || !spPartition->addChild(spResult.get()) ||
      !spModelContext->setModel(spPartition.get()) || !spView->setup(0))
    return GxErrorState::rethrowError();

  // 7. The viewport.
  int aiVP[4] = {0, 0, 0, 0};
  GxRenderContext* pViewRC = spView->renderContext(0);
  if (!pViewRC || !pViewRC->getViewport(aiVP)) return GxErrorState::rethrowError();
  const int w = aiVP[2], h = aiVP[3];

  // 8-10. The seed camera's render list, and the painting.
  if (!spView->redraw()) return GxErrorState::rethrowError();
  if (!spView->getChannelRenderList(0, _renderList)) return GxErrorState::rethrowError();
  int atomCount = g_atomColorOffset;
  if (!_colorize(spGroup.get(), atomCount, cloneShapes)) return GxErrorState::rethrowError();
  if (!_stillGranted()) return false;
  _xStats.cAtoms = atomCount - g_atomColorOffset;
  _xStats.cTransparentShapes = int(cloneShapes.length());

  // 11-12. The painted copy in the partition, unlit.
  if (!spPartition->removeChild(spResult.get()) || !spPartition->addChild(spGroup.get()) ||
      !spModelContext->setModel(spPartition.get()))
    return GxErrorState::rethrowError();
  Gx::SharedPtr<GxDrawStyle> spDrawStyle(new GxDrawStyle());
  if (!spDrawStyle) return fail("Allocation failed: pDrawStyle = new GxDrawStyle()", GX_SEV_MEMORY);
  spDrawStyle->setLightingEnable(false);
  if (!spPartition->appendAttribute(spDrawStyle.get())) return GxErrorState::rethrowError();

  // 13. Histogram and image buffer, within the memory budget.
  std::size_t cbImage = 0;
  if (!GxRenderContext::readBackSize(w, h, GxRenderContext::eFormatRGBA,
                                     GxRenderContext::eTypeUByte, cbImage))
    return GxErrorState::rethrowError();
  const std::size_t nCounters = std::size_t(atomCount - g_atomColorOffset);
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(cbImage + nCounters * sizeof(int), bGranted);
  if (!bGranted) return fail("bGranted", GX_SEV_MEMORY);
  GxVec<int> histogram;
  GxVec<unsigned char> vImage;
  if (!histogram.setLength(nCounters, 0)) return GxErrorState::rethrowError();
  if (!vImage.setLength(cbImage))
    return fail("Allocation failed: pImage = new GxUInt8[imageBufferSize]", GX_SEV_MEMORY);

  // 14. A black background, which names no atom.
  if (!_spRenderContext->makeCurrent()) return GxErrorState::rethrowError();
  BackgroundScope background;
  background.save(_spRenderContext.get());
  _spRenderContext->setBackgroundRampEnable(false);
  _spRenderContext->setBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);

  // 15-16.
  const std::size_t nCameras = _vpCullingCameras.length();
  if (!spView->setRenderOpt(nCameras >= 60 ? GxView::eRenderCached : GxView::defaultRenderOpt(), 0))
    return GxErrorState::rethrowError();
  if (nCameras == 0) return fail("_vpCullingCameras.length()");

  // 17. Every culling camera in turn.
  bool bContinue = true;
  for (std::size_t i = 0; i < nCameras && bContinue; ++i) {
    // A failed drawing would leave a stale image to be counted: it ends the
    // run.
    spView->setCamera(_vpCullingCameras[i].get());
    if (!spView->redraw()) return GxErrorState::rethrowError();
    if (!_spRenderContext->makeCurrent()) return GxErrorState::rethrowError();
    if (!_spRenderContext->readPixels(
            aiVP[0], aiVP[1], w, h, GxRenderContext::eColorBuffer | GxRenderContext::eCurrentBuffer,
            GxRenderContext::eFormatRGBA, GxRenderContext::eTypeUByte, vImage.data(),
            vImage.length()))
      return GxErrorState::rethrowError();
    _histogramColors(vImage.data(), w * h * 4, histogram);
    ++_xStats.cCameras;
    const float fraction = float(i + 1) / float(nCameras);
    if (_pProgressCB && !_pProgressCB(fraction, _pProgressCBData, bContinue)) bContinue = false;
  }

  // 18.
  background.restore();
  vImage.clear();
  vImage.shrink();
  for (int c : histogram) {
    _xStats.cPixelsCounted += c;
    if (c > _threshold) ++_xStats.cAtomsKept;
  }
  _xStats.cAtomsRemoved = _xStats.cAtoms - _xStats.cAtomsKept;

  // The caller takes the result's single reference: everything else of the
  // run that may hold it (the seed view's render list, the view, the
  // partition) lets go first, so that no later release deletes it.
  auto handOver = [&]() -> GxNode* {
    _renderList.release();
    spView.release();
    spModelContext.release();
    spPartition.release();
    return spResult.detach();
  };

  // 19. Stopped: the full working copy, without its links to the source.
  if (!bContinue) {
    _xStats.bCancelled = true;
    _xStats.cAtomsKept = _xStats.cAtoms;
    _xStats.cAtomsRemoved = 0;
    _dropRunLinks(nullptr, nullptr, spResult.get());
    result = handOver();
    return true;
  }

  // 20. The rebuild and the result.
  if (!_simplify(histogram, spGroup.get())) return GxErrorState::rethrowError();
  if (!_stillGranted()) return false;
  if (!_assembleResult(spGroup.get(), cloneShapes, spResult.get()))
    return GxErrorState::rethrowError();
  // What the assembly did not reach (a source that is itself a shape, which
  // comes back whole) keeps no link either.
  _dropRunLinks(nullptr, nullptr, spResult.get());
  result = handOver();
  return true;
}
