#include "host/render/GxPicture.h"

#include <GL/gl.h>

#include "host/core/GxBox3.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"
#include "host/render/GxBasicView.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxPngWriter.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxNode.h"
#include "host/scene/GxState.h"

namespace {
const char* const kClass = "GxPicture";
const char* const kOp = "gxRenderPicture";

// Makes the context that was current on the thread current again.
class CurrentContextGuard {
 public:
  CurrentContextGuard() : _pPrev(GxOGLRenderContext::currentOnThisThread()) {}
  ~CurrentContextGuard() {
    if (_pPrev) _pPrev->makeCurrent();
  }
  CurrentContextGuard(const CurrentContextGuard&) = delete;
  CurrentContextGuard& operator=(const CurrentContextGuard&) = delete;

 private:
  Gx::SharedPtr<GxOGLRenderContext> _pPrev;
};

bool allocFailed(const char* what) {
  return GxErrorState::throwStdError(kClass, kOp, what, GX_SEV_MEMORY);
}

// The camera of the picture, fitted to the sphere.
bool makeCamera(const GxSphere3<float>& sphere, float fAspect,
                Gx::SharedPtr<GxPerspectivePinholeCamera>& spCamera) {
  spCamera = new GxPerspectivePinholeCamera();
  if (!spCamera) return allocFailed("Allocation failed: new GxPerspectivePinholeCamera");
  GxViewpoint* pVP = nullptr;
  if (!spCamera->getViewpoint(pVP)) return GxErrorState::rethrowError();
  const GxFixedVec<float, 3>& c = sphere.center;
  const GxFixedVec<float, 3> from{c[0] + 0.6f, c[1] - 0.75f, c[2] + 0.45f};
  const bool bOk = pVP->setUpVecLock(true) && pVP->setUpVec({0.0f, 0.0f, 1.0f}) &&
                   pVP->setLookAt(c) && pVP->setLookFrom(from) &&
                   spCamera->setPerspectiveProjection(0, 30.0f, fAspect) &&
                   spCamera->fitSphere(sphere);
  return bOk ? true : GxErrorState::rethrowError();
}

// One drawing of a node into the picture: opaque, or blended by its alpha
// with the given faces culled (GxRenderContext::CullMode).
struct Pass {
  const GxNode* pNode;
  bool bBlend;
  unsigned uCull;
};

// Draws the passes in order over one cleared background and reads the
// picture back as RGBA bytes.
bool drawPicture(const Pass* aPasses, int nPasses, const GxSphere3<float>& sphere, int w, int h,
                 GxVec<unsigned char>& vRGBA) {
  Gx::SharedPtr<GxRenderContext> spRC(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(w, h, 0, 0));
  if (!spRC) return GxErrorState::rethrowError();
  Gx::SharedPtr<GxPerspectivePinholeCamera> spCamera;
  if (!makeCamera(sphere, float(w) / float(h), spCamera)) return false;
  Gx::SharedPtr<GxBasicView> spView(new GxBasicView());
  Gx::SharedPtr<GxDrawStyle> spStyle(new GxDrawStyle());
  if (!spView || !spStyle) return allocFailed("Allocation failed: new GxBasicView");
  // Lit on both sides, so that open surfaces and reversed faces show.
  spStyle->setLightingEnable(true);
  spStyle->setTwoSidedLighting(true);
  GxState xBase;
  std::size_t cb = 0;
  bool bOk = xBase.set(GxState::_drawStylePos, spStyle.get()) &&
             spView->setRenderContext(0, spRC.get(), 0xFFFFFFFFu) &&
             spView->setCamera(spCamera.get()) && spView->setup(0) &&
             spRC->setBackgroundRampEnable(false) &&
             spRC->setBackgroundColor(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; bOk && i < nPasses; ++i) {
    const Pass& pass = aPasses[i];
    // The first pass clears the picture, the others draw over it.
    bOk = (i == 0 || spView->setRenderContext(0, spRC.get(), 0)) &&
          spRC->setBlendMode(pass.bBlend ? GxRenderContext::eBlendAlpha
                                         : GxRenderContext::eBlendNone) &&
          spRC->setCullMode(pass.uCull) && spRC->makeCurrent();
    // A blended surface is pushed back a little in depth, so that where it
    // lies on an opaque one (a generator's face on the swept boundary) the
    // opaque face shows whole instead of fighting it pixel by pixel.
    if (bOk && pass.bBlend) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.0f, 4.0f);
    }
    bOk = bOk && spView->redrawNode(*pass.pNode, &xBase);
    if (pass.bBlend) glDisable(GL_POLYGON_OFFSET_FILL);
  }
  bOk = bOk &&
        GxRenderContext::readBackSize(w, h, GxRenderContext::eFormatRGBA,
                                      GxRenderContext::eTypeUByte, cb) &&
        vRGBA.setLength(cb) &&
        spRC->readPixels(0, 0, w, h, GxRenderContext::eColorBuffer, GxRenderContext::eFormatRGBA,
                         GxRenderContext::eTypeUByte, vRGBA.data(), vRGBA.length());
  const bool bReleased = spRC->release();
  return bOk && bReleased ? true : GxErrorState::rethrowError();
}

bool checkArguments(const char* pngPath, int width, int height) {
  if (!pngPath || !*pngPath)
    return GxErrorState::throwStdError(kClass, kOp, "No PNG file name given", GX_SEV_ARGUMENT);
  if (width <= 0 || height <= 0)
    return GxErrorState::throwStdError(kClass, kOp, "width > 0 && height > 0", GX_SEV_ARGUMENT);
  return true;
}

// Draws the passes fitted to `box` and writes the PNG.
bool renderPasses(const Pass* aPasses, int nPasses, const GxBox3<float>& box, const char* pngPath,
                  int width, int height) {
  if (!box.isValid())
    return GxErrorState::throwStdError(kClass, kOp, "The node has no geometry to draw",
                                       GX_SEV_ARGUMENT);
  GxVec<unsigned char> vRGBA;
  {
    CurrentContextGuard guard;
    if (!drawPicture(aPasses, nPasses, GxSphere3<float>::aroundBox(box), width, height, vRGBA))
      return false;
  }
  const std::size_t cbRow = GxRenderContext::readBackRowBytes(width, GxRenderContext::eFormatRGBA,
                                                              GxRenderContext::eTypeUByte);
  return gxWritePngRGBA(pngPath, width, height, vRGBA.data(), cbRow, true)
             ? true
             : GxErrorState::rethrowError();
}
}  // namespace

bool gxRenderPicture(const GxNode& node, const char* pngPath, int width, int height) {
  if (!checkArguments(pngPath, width, height)) return false;
  GxBox3<float> box;
  node.bBox(box);
  const Pass pass{&node, false, GxRenderContext::eCullNone};
  return renderPasses(&pass, 1, box, pngPath, width, height);
}

bool gxRenderPreviewPicture(const GxNode& outer, const GxNode* pInner, const char* pngPath,
                            int width, int height) {
  if (!checkArguments(pngPath, width, height)) return false;
  GxBox3<float> box, innerBox;
  outer.bBox(box);
  if (pInner) {
    pInner->bBox(innerBox);
    if (innerBox.isValid()) box.extendBy(innerBox);
  }
  // The inner node opaque first; then the outer one blended over it, its
  // far faces before its near ones, so that both layers of it tint what lies
  // behind and the depth test keeps the inner node's hidden parts hidden.
  const Pass passes[] = {{pInner, false, GxRenderContext::eCullNone},
                         {&outer, true, GxRenderContext::eCullFront},
                         {&outer, true, GxRenderContext::eCullBack}};
  return pInner ? renderPasses(passes, 3, box, pngPath, width, height)
                : renderPasses(passes + 1, 2, box, pngPath, width, height);
}
