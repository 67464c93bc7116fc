// Previews: the result and its inner nodes rebuilt as plain triangle shapes
// in the preview's two colours and drawn by the host's preview picture.
#include "Preview.h"

#include "host/core/GxErrorState.h"
#include "host/render/GxPicture.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxTopoMesh.h"

namespace gxcli {
namespace {

// Turns triangle data back into scene nodes and hands them to the host's picture routine.
// renderPreview flattens the result into one mesh and the inner nodes into another, and
// colouredShape wraps each through meshNode with its own material. endPoseNodes supplies inner
// nodes from generator motions, also through meshNode, so it runs before renderPreview when a
// sweep is drawn. Failures are recorded in GxErrorState and come back as false or a null pointer.
const char* const kClass = "Preview";

bool allocFailed(const char* op, const char* what) {
  return GxErrorState::throwStdError(kClass, op, what, GX_SEV_MEMORY);
}

// The mesh as one shape with a material of the given colour.
bool colouredShape(const TriangleMesh& mesh, const GxMaterial::Color& color,
                   Gx::SharedPtr<GxNode>& out) {
  Gx::SharedPtr<GxNode> spShape = meshNode(mesh);
  if (!spShape) return false;
  GxMaterial* pMat = new GxMaterial();
  if (!pMat) return allocFailed("renderPreview", "Allocation failed: new GxMaterial");
  if (!pMat->setDiffuseColor(color) || !pMat->setAmbientColor(color) ||
      !spShape->appendAttribute(pMat))
    return GxErrorState::rethrowError();
  out = spShape;
  return true;
}

}  // namespace

// A null return means failure with the error recorded. A mesh without triangles is no failure: it
// gives a shape to which no primitives were added.
Gx::SharedPtr<GxNode> meshNode(const TriangleMesh& mesh) {
  Gx::SharedPtr<GxTriStripSet> spShape(new GxTriStripSet());
  if (!spShape) {
    allocFailed("meshNode", "Allocation failed: new GxTriStripSet");
    return nullptr;
  }
  if (mesh.triangles.empty()) return Gx::SharedPtr<GxNode>(spShape.get());
  GxTopoMesh* pTM = nullptr;
  if (!spShape->getTopoMesh(pTM) || !pTM) {
    GxErrorState::rethrowError();
    return nullptr;
  }
  // Every triangle a strip of three corners: a strip's first triangle keeps
  // its winding.
  const int nTris = int(mesh.triangles.size());
  // One more offset than there are triangles, so that the last strip has an end too: two triangles
  // give 0, 3, 6. The corner indices are passed as one flat int array, which works because the
  // triangles lie contiguously in their vector.
  std::vector<int> starts(std::size_t(nTris) + 1);
  for (int i = 0; i <= nTris; ++i) starts[std::size_t(i)] = 3 * i;
  if (!pTM->addPrimitives(0, nTris, starts.data(), mesh.triangles.front().data(),
                          int(mesh.vertices.size()), mesh.vertices.front().data(), nullptr, nullptr,
                          nullptr, nullptr, false)) {
    GxErrorState::rethrowError();
    return nullptr;
  }
  return Gx::SharedPtr<GxNode>(spShape.get());
}

bool renderPreview(const GxNode& result, const std::vector<Gx::SharedPtr<GxNode>>& inner,
                   const std::string& pngPath, int width, int height) {
  TriangleMesh outerMesh, innerMesh;
  if (!collectTriangles(result, outerMesh)) return false;
  if (outerMesh.triangles.empty())
    return GxErrorState::throwStdError(kClass, "renderPreview",
                                       "The result has no triangles to draw", GX_SEV_ARGUMENT);
  // All inner nodes gather in one mesh and so share one material; null entries are skipped.
  for (const auto& sp : inner)
    if (sp && !collectTriangles(*sp, innerMesh)) return false;
  Gx::SharedPtr<GxNode> spOuter, spInner;
  // Translucent only when there is something inside to see through it.
  const float fAlpha = innerMesh.triangles.empty() ? 1.0f : 0.35f;
  if (!colouredShape(outerMesh, {0.45f, 0.6f, 0.85f, fAlpha}, spOuter)) return false;
  if (!innerMesh.triangles.empty() &&
      !colouredShape(innerMesh, {1.0f, 0.45f, 0.05f, 1.0f}, spInner))
    return false;
  // spInner is still null here when the inner nodes held no triangles, and the picture is then
  // asked for with the result alone.
  return gxRenderPreviewPicture(*spOuter, spInner.get(), pngPath.c_str(), width, height)
             ? true
             : GxErrorState::rethrowError();
}

bool endPoseNodes(const std::vector<GeneratorMotion>& generators,
                  std::vector<Gx::SharedPtr<GxNode>>& out) {
  for (const GeneratorMotion& g : generators) {
    if (!g.path)
      return GxErrorState::throwStdError(kClass, "endPoseNodes", "A generator has no sweep path",
                                         GX_SEV_ARGUMENT);
    Gx::SharedPtr<GxNode> spMesh = meshNode(g.mesh);
    if (!spMesh) return false;
    // Both poses hang the same mesh node under a group of their own, so two generators append four
    // nodes but build only two meshes. On a failure, out keeps the nodes already appended.
    for (double t : {0.0, 1.0}) {
      GxSquareMatrix<double, 4> M;
      if (!g.path->evaluate(t, M)) return GxErrorState::rethrowError();
      Gx::SharedPtr<GxGroup> spPose(new GxGroup());
      GxXform* pXform = new GxXform(M);
      if (!spPose || !pXform) return allocFailed("endPoseNodes", "Allocation failed: new GxXform");
      // The mesh already has the generator's own transform applied, so the group adds only the
      // path's matrix M(t).
      if (!spPose->appendAttribute(pXform) || !spPose->addChild(spMesh.get()))
        return GxErrorState::rethrowError();
      out.push_back(Gx::SharedPtr<GxNode>(spPose.get()));
    }
  }
  return true;
}

}  // namespace gxcli
