/*
 * Culls an array mesh by visibility and names the input faces that survive. runVisibility wraps
 * the mesh as a shape in a group, opens an off-screen context of the requested size and has
 * configure hand the simplifier its cameras, limits and callback before applying it. The
 * simplifier returns a rebuilt model and no face numbers, so the triangles of that model are
 * looked up among the input faces by corner position. The request and the ProgressBridge are
 * reached through raw pointers during the run and must outlive it.
 */
#include "GxPyVisibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "host/core/GxBox3.h"
#include "host/core/GxErrorState.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/render/GxViewpoint.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTessellateSphere.h"
#include "host/scene/GxTriStripSet.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace gxpy {

namespace {

constexpr const char* kClass = "gxsimp";
constexpr const char* kOp = "visibility";

using V3 = GxFixedVec<float, 3>;

// The number of default cameras at `level` (one per sphere point).
int tessellateSphereCount(int level) {
  GxVec<GxFixedVec<float, 3>> pts;
  return tessellateSphere(pts, level) ? int(pts.length()) : 0;
}

// Takes in every vertex, even one that no face uses, so a stray vertex enlarges the sphere and
// with it the clipping range and the default cameras' surroundings.
GxSphere3<float> boundingSphere(const TriMesh& mesh) {
  GxBox3<float> box = GxBox3<float>::invalid();
  for (int v = 0; v < mesh.numVertices(); ++v)
    box.extendBy(V3{mesh.vfCoords[3 * v], mesh.vfCoords[3 * v + 1], mesh.vfCoords[3 * v + 2]});
  return GxSphere3<float>::aroundBox(box);
}

// The default cameras' up vector: +z, or +y when the view runs within 2
// degrees of the z axis.
V3 defaultUp(const V3& eye, const V3& target) {
  // An up vector parallel to the view would leave the roll undefined; 0.99939084 is the cosine of
  // 2 degrees. Eye (0, 0, 5) on target (0, 0, 0) gives dz = 1 and so +y. Coinciding points give dz
  // = 0 and +z.
  double d[3], l = 0;
  for (int i = 0; i < 3; ++i) {
    d[i] = double(eye[i]) - double(target[i]);
    l += d[i] * d[i];
  }
  l = std::sqrt(l);
  const double dz = l > 0 ? d[2] / l : 0.0;
  return std::fabs(dz) < 0.99939084 ? V3{0, 0, 1} : V3{0, 1, 0};
}

// A perspective camera at `cam`, its clipping distances around `sphere`.
bool makeCamera(const VisCamera& cam, float fAspect, const GxSphere3<float>& sphere,
                Gx::SharedPtr<GxViewingPlatform>& out) {
  Gx::SharedPtr<GxPerspectivePinholeCamera> spCam = new GxPerspectivePinholeCamera();
  Gx::SharedPtr<GxViewpoint> spVP = new GxViewpoint();
  if (!spCam || !spVP)
    return GxErrorState::throwStdError(
        kClass, kOp, "Allocation failed: new GxPerspectivePinholeCamera", GX_SEV_MEMORY);
  const V3 eye{cam.afEye[0], cam.afEye[1], cam.afEye[2]};
  const V3 at{cam.afTarget[0], cam.afTarget[1], cam.afTarget[2]};
  const V3 up = cam.bUp ? V3{cam.afUp[0], cam.afUp[1], cam.afUp[2]} : defaultUp(eye, at);
  if (!spCam->setViewpoint(spVP.get()) || !spVP->setLookFrom(eye) || !spVP->setLookAt(at) ||
      !spVP->setUpVec(up) || !spVP->setUpVecLock(true) ||
      !spCam->setPerspectiveProjection(0, cam.fFov, fAspect))
    return GxErrorState::rethrowError();
  // The planes enclose the sphere with 1% to spare: distance 10 and radius 2 give near 7.92 and
  // far about 12.12. With the eye inside the sphere dist - r is negative, so near falls back to
  // far * 1e-5 and stays positive, as a perspective projection needs.
  double dist = 0;
  for (int i = 0; i < 3; ++i)
    dist += double(eye[i] - sphere.center[i]) * double(eye[i] - sphere.center[i]);
  dist = std::sqrt(dist);
  const double r = std::max(double(sphere.radius), 0.0);
  const double fFar = (dist + r) * 1.01 + 1e-6;
  const double fNear = std::max((dist - r) * 0.99, fFar * 1e-5);
  if (!spCam->setClipPlanes(float(fNear), float(fFar)) || !spCam->update())
    return GxErrorState::rethrowError();
  out = spCam.get();
  return true;
}

struct ProgressBridge {
  const VisRequest* pReq;
  bool bStopped = false;
  static bool cb(float fFraction, void* pData, bool& bContinue) {
    auto& b = *static_cast<ProgressBridge*>(pData);
    if (!b.pReq->pfnProgress(fFraction, b.pReq->pProgressData)) {
      // Remembered here because runVisibility reads the flag afterwards to tell a stopped run from
      // a finished one.
      b.bStopped = true;
      bContinue = false;
      return false;
    }
    return true;
  }
};

// Render context, threshold, cull mode, seed and culling cameras and the
// progress callback of the run.
bool configure(GxVisibilitySimplifier& simp, const VisRequest& req, GxRenderContext* pRC,
               ProgressBridge& bridge, int& nCameras) {
  const GxSphere3<float> sphere = boundingSphere(req.mesh);
  const float fAspect = float(req.w) / float(req.h);
  if (!simp.setRenderContext(pRC) || !simp.setThreshold(req.iThreshold) ||
      !simp.setCullMode(static_cast<GxVisibilitySimplifier::CullMode>(req.iCullMode)))
    return GxErrorState::rethrowError();
  // The seed camera decides which shapes take part: it sees the whole
  // mesh (from +z, fitted to the bounding sphere).
  VisCamera seed;
  // bUp stays false, and as this view runs along z, defaultUp picks +y.
  seed.afTarget[0] = sphere.center[0];
  seed.afTarget[1] = sphere.center[1];
  seed.afTarget[2] = sphere.center[2];
  seed.afEye[0] = sphere.center[0];
  seed.afEye[1] = sphere.center[1];
  // The floor of 1e-3 keeps eye and target apart when the sphere has no radius: around the origin
  // the eye then sits at z = 0.004.
  seed.afEye[2] = sphere.center[2] + std::max(sphere.radius, 1e-3f) * 4.0f;
  Gx::SharedPtr<GxViewingPlatform> spSeed;
  if (!makeCamera(seed, fAspect, sphere, spSeed)) return false;
  // The cast holds because makeCamera creates no other camera type. Fitting changes the camera,
  // hence the second update.
  if (!static_cast<GxPerspectivePinholeCamera*>(spSeed.get())->fitSphere(sphere) ||
      !spSeed->update() || !simp.setSeedCamera(spSeed.get()))
    return GxErrorState::rethrowError();
  if (req.vCameras.empty()) {
    if (!simp.addDefaultCullingCameras(sphere, req.iLevel)) return GxErrorState::rethrowError();
    // Counted by tessellating the sphere again at the same level; a failed tessellation reports 0
    // cameras.
    nCameras = tessellateSphereCount(req.iLevel);
  } else {
    for (const VisCamera& c : req.vCameras) {
      Gx::SharedPtr<GxViewingPlatform> sp;
      if (!makeCamera(c, fAspect, sphere, sp)) return false;
      if (!simp.addCullingCamera(sp.get())) return GxErrorState::rethrowError();
    }
    nCameras = int(req.vCameras.size());
  }
  // Set only when the request has a callback, since ProgressBridge::cb calls it without a null
  // test.
  if (req.pfnProgress && !simp.setGxVisSimpProgressCB(&ProgressBridge::cb, &bridge))
    return GxErrorState::rethrowError();
  return true;
}

using Corner = std::array<std::uint32_t, 3>;
using TriKey = std::array<Corner, 3>;

Corner corner(const TriMesh& m, int v) {
  Corner c;
  // Copies the bits of the three floats, so corners match exactly or not at all, with no
  // tolerance. The integer order differs from the numeric one, but sorting a key needs only a
  // consistent order.
  std::memcpy(c.data(), &m.vfCoords[3 * std::size_t(v)], sizeof(c));
  return c;
}

// The corners' positions, in sorted order: the key does not depend on which
// corner a rebuilt triangle starts at or on its winding.
TriKey triKey(const TriMesh& m, int t) {
  TriKey k{corner(m, m.viFaces[3 * t]), corner(m, m.viFaces[3 * t + 1]),
           corner(m, m.viFaces[3 * t + 2])};
  std::sort(k.begin(), k.end());
  return k;
}

}  // namespace

bool runVisibility(const VisRequest& req, VisResult& res) {
  res = VisResult();
  Gx::SharedPtr<GxTriStripSet> spShape;
  if (!makeTriStripShape(req.mesh, spShape)) return false;
  Gx::SharedPtr<GxGroup> spModel = new GxGroup();
  if (!spModel || !spModel->addChild(spShape.get()))
    return GxErrorState::throwStdError(kClass, kOp, "Allocation failed: new GxGroup",
                                       GX_SEV_MEMORY);

  Gx::SharedPtr<GxRenderContext> spRC =
      g_pInstanceGxRenderContextFactory->createOffScreenRC(req.w, req.h, 0, 0);
  if (!spRC) return GxErrorState::rethrowError();
  if (!spRC->setViewport(0, 0, req.w, req.h)) return GxErrorState::rethrowError();

  GxVisibilitySimplifier simp;
  ProgressBridge bridge{&req};
  if (!configure(simp, req, spRC.get(), bridge, res.nCameras)) return false;
  GxNode* pResult = nullptr;
  const bool bOk = simp._apply(*spModel, pResult);
  // The node comes without a reference of its own: the caller takes it.
  Gx::SharedPtr<GxNode> spResult = pResult;
  // Tested after spResult has taken the node, so that a node handed out by a failed run is
  // released too.
  if (!bOk) return GxErrorState::rethrowError();
  // A stopped run returns true with viKept empty; the caller must look at bStopped before using
  // the result.
  res.bStopped = bridge.bStopped;
  if (res.bStopped || !spResult) return true;

  TriMesh out;
  if (!collectTriangles(*spResult, out)) return false;
  res.nOutTriangles = out.numFaces();
  // Several input faces can share one key, such as duplicates or the two sides of a sheet. If
  // faces 4 and 9 have the same corner positions, one matching output triangle keeps both.
  std::map<TriKey, std::vector<int>> faces;
  for (int f = 0; f < req.mesh.numFaces(); ++f) faces[triKey(req.mesh, f)].push_back(f);
  // One flag per input face: repeated output triangles count once, and the last loop yields the
  // faces in ascending order.
  std::vector<char> vbKept(std::size_t(req.mesh.numFaces()), 0);
  for (int t = 0; t < out.numFaces(); ++t) {
    auto it = faces.find(triKey(out, t));
    if (it == faces.end()) continue;
    for (int f : it->second) vbKept[std::size_t(f)] = 1;
  }
  for (int f = 0; f < req.mesh.numFaces(); ++f)
    if (vbKept[std::size_t(f)]) res.viKept.push_back(f);
  return true;
}

}  // namespace gxpy
