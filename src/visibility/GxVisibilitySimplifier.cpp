// The visibility simplifier's object: type registration, construction and
// copying, settings and their checks, and the culling cameras, including the
// default cameras around a bounding sphere. Settings are plain stores unless
// a check is named; a refused call changes nothing.
#include "visibility/GxVisibilitySimplifier.h"

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/core/GxFixedVec.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderList.h"
#include "host/render/GxViewingPlatform.h"
#include "host/render/GxViewpoint.h"
#include "host/scene/GxTessellateSphere.h"

GX_LIB_DEFINE_TYPE(GxVisibilitySimplifier, &GxSimplifier::classTypeID(), 0xC3A07521, 0x72D8, 0x11D4,
                   0x83, 0x8B, 0x00, 0xA0, 0xD2, 0x18, 0x2F, 0x9D)

int GxVisibilitySimplifier::g_atomColorOffset = 10;

GxVisibilitySimplifier::GxVisibilitySimplifier() : GxSimplifier() {}

// The base part starts from its default constructor, so nothing of the other object's base state
// is taken over, and neither are its run statistics. Cameras and render context are shared with
// the other object, not cloned: a later change to such a camera shows in both simplifiers.
GxVisibilitySimplifier::GxVisibilitySimplifier(const GxVisibilitySimplifier& other)
    : GxSimplifier(),
      _pProgressCB(other._pProgressCB),
      _pProgressCBData(other._pProgressCBData),
      _travMask(other._travMask),
      _lod(other._lod),
      _renderList(other._renderList),
      _spRenderContext(other._spRenderContext),
      _spSeedCamera(other._spSeedCamera),
      _threshold(other._threshold),
      _cullMode(other._cullMode),
      _bKeepPLS(other._bKeepPLS),
      _bOrigTSShapeReuse(other._bOrigTSShapeReuse) {
  // A camera that cannot be appended is left out (the failure is recorded).
  if (_vpCullingCameras.reserve(other._vpCullingCameras.length()))
    for (const auto& sp : other._vpCullingCameras) _vpCullingCameras.append(sp);
}

GxVisibilitySimplifier::~GxVisibilitySimplifier() {
  removeAllCullingCameras();
  _vpCullingCameras.shrink();
  _spSeedCamera.release();
  _spRenderContext.release();
  _renderList.release();
}

bool GxVisibilitySimplifier::setGxVisSimpProgressCB(ProgressCB cb, void* clientData) {
  _pProgressCB = cb;
  _pProgressCBData = clientData;
  return true;
}

// The limit is exclusive and applies to pixels summed over the culling cameras: _apply counts an
// atom as kept when its count is greater than nHits. With 0 a single pixel is enough; with 5 it
// takes six.
bool GxVisibilitySimplifier::setThreshold(int nHits) {
  if (nHits < 0)
    return GxErrorState::throwStdError(kClassName, "setThreshold", "nHits >= 0", GX_SEV_INTERNAL);
  _threshold = nHits;
  return true;
}

// Null is refused, so a context can be replaced but not cleared. Set it before
// addDefaultCullingCameras, which reads the aspect ratio from its viewport once, when the cameras
// are made.
bool GxVisibilitySimplifier::setRenderContext(GxRenderContext* pCntxt) {
  if (!pCntxt)
    return GxErrorState::throwStdError(kClassName, "setRenderContext", "pCntxt != 0",
                                       GX_SEV_INTERNAL);
  if (_spRenderContext.get() != pCntxt) _spRenderContext = pCntxt;
  return true;
}

bool GxVisibilitySimplifier::setSeedCamera(GxViewingPlatform* pSeedCamera) {
  if (!pSeedCamera)
    return GxErrorState::throwStdError(kClassName, "setSeedCamera", "pSeedCamera != 0",
                                       GX_SEV_INTERNAL);
  if (_spSeedCamera.get() != pSeedCamera) _spSeedCamera = pSeedCamera;
  return true;
}

// Duplicates are not filtered out: a camera added twice is rendered twice, and its pixels count
// twice towards the threshold.
bool GxVisibilitySimplifier::addCullingCamera(GxViewingPlatform* pCullCamera) {
  if (!pCullCamera)
    return GxErrorState::throwStdError(kClassName, "addCullingCamera", "pCullCamera != 0",
                                       GX_SEV_INTERNAL);
  // A list that cannot grow: the failure is passed on, the camera is not
  // added, and the call still succeeds.
  if (!_vpCullingCameras.append(pCullCamera)) GxErrorState::rethrowError();
  return true;
}

// With the list empty, _apply fails until a camera is added again.
bool GxVisibilitySimplifier::removeAllCullingCameras() {
  _vpCullingCameras.clear();
  return true;
}

// Adds one camera per tessellation point, looking at the sphere's centre, behind those already in
// the list.
bool GxVisibilitySimplifier::addDefaultCullingCameras(const GxSphere3<float>& sphere, int level) {
  const char* op = "addDefaultCullingCameras";
  GxVec<GxFixedVec<float, 3>> points;
  if (!tessellateSphere(points, level)) return GxErrorState::rethrowError();
  const GxFixedVec<float, 3> centre = sphere.center;
  const float r = sphere.radius;
  for (auto& p : points) {
    // Scales and shifts the point onto the sphere: with radius 2 and centre (1, 0, 0), the point
    // (0, 0, 1) becomes (1, 0, 2).
    for (int k = 0; k < 3; ++k) p[k] = p[k] * r + centre[k];
    Gx::SharedPtr<GxPerspectivePinholeCamera> spCam(new GxPerspectivePinholeCamera());
    if (!spCam)
      return GxErrorState::throwStdError(
          kClassName, op, "Allocation failed: pNewCullingCamera = new GxPerspectivePinholeCamera()",
          GX_SEV_MEMORY);
    Gx::SharedPtr<GxViewpoint> spNewVP(new GxViewpoint());
    if (!spNewVP || !spCam->setViewpoint(spNewVP.get()))
      return GxErrorState::throwStdError(kClassName, op, "Allocation failed: new GxViewpoint",
                                         GX_SEV_MEMORY);
    GxViewpoint* pVP = nullptr;
    if (!spCam->getViewpoint(pVP) || !pVP) return GxErrorState::rethrowError();
    // A zero radius puts the eye at the centre: the viewpoint refuses that,
    // and fitSphere below moves the eye back along the default direction.
    pVP->setLookFrom(p);
    pVP->setLookAt(centre);
    GxFixedVec<float, 3> d{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At zero radius d stays zero, which avoids a division by zero and selects the z axis as up
    // below.
    if (len > 0.0f)
      for (int k = 0; k < 3; ++k) d[k] /= len;
    // The up vector must not be parallel to the viewing direction. |d[2]| is the cosine of the
    // angle to the z axis, so within about 2 degrees of it y takes over: d = (0, 0, 1) gets y, d =
    // (1, 0, 0) gets z.
    const GxFixedVec<float, 3> up = std::fabs(d[2]) < 0.99939084f ? GxFixedVec<float, 3>{0, 0, 1}
                                                                  : GxFixedVec<float, 3>{0, 1, 0};
    pVP->setUpVec(up);
    pVP->setUpVecLock(true);
    // Stays 1 without a context or with an empty viewport; an 800 by 400 viewport gives 2.
    float fAspect = 1.0f;
    if (_spRenderContext) {
      int aiVP[4] = {0, 0, 0, 0};
      _spRenderContext->getViewport(aiVP);
      if (aiVP[2] > 0 && aiVP[3] > 0) fAspect = float(aiVP[2]) / float(aiVP[3]);
    }
    if (spCam->isA(GxPerspectivePinholeCamera::classTypeID()) &&
        !spCam->setPerspectiveProjection(0, 28.0f, fAspect))
      return GxErrorState::rethrowError();
    // The fit comes after the projection because the distance at which the sphere fills the view
    // depends on the angle and aspect set there.
    if (!spCam->fitSphere(sphere) || !spCam->update()) return GxErrorState::rethrowError();
    // The list's own reference keeps the camera alive once spCam goes out of scope. A failed
    // append is recorded, and the loop carries on with the next point.
    if (!_vpCullingCameras.append(spCam.get())) GxErrorState::rethrowError();
  }
  return true;
}
