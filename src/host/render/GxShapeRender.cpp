// GxShape::render: a shape's mesh drawn into a render context with client
// vertex arrays and one draw call (points, line segments or triangles), so
// that large meshes cost no per-vertex calls and the commands can be compiled
// into display lists (the arrays are copied into the list when it is
// compiled).
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxShapeDrawStyle.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "host/scene/mesh/GxMeshLock.h"

namespace {

const char* const kOp = "render";

// An 8-bit colour component as OpenGL converts a float one: the nearest
// step, so that c = n / 255 gives back n exactly.
unsigned char colorByte(float c) {
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  return static_cast<unsigned char>(std::lround(c * 255.0f));
}

// The vertex colours as RGBA bytes, one record after the other.
bool colorBytes(const GxVertexRecordPool& pool, GxVec<unsigned char>& vRGBA) {
  const int nComps = pool.numColorComps();
  const std::size_t nRecs = static_cast<std::size_t>(pool.numVtxRecs());
  if (!vRGBA.setLength(4 * nRecs)) return GxErrorState::rethrowError();
  const float* pf = pool.vtxColors();
  for (std::size_t i = 0; i < nRecs; ++i, pf += nComps) {
    unsigned char* pb = vRGBA.data() + 4 * i;
    pb[0] = colorByte(pf[0]);
    pb[1] = colorByte(pf[1]);
    pb[2] = colorByte(pf[2]);
    pb[3] = nComps == 4 ? colorByte(pf[3]) : 255;
  }
  return true;
}

// Vertex indices of the mesh's primitives as drawn in one call: all of them
// for points; pairs for the segments of polylines; corner triples for
// triangles (strips unrolled, polygons as fans). pIndices points at the
// mesh's own index array where that serves as it is (points, triangle
// meshes); otherwise the indices are made in vIndices.
bool drawIndices(const GxShapeDrawStyle& st, GxVec<unsigned>& vIndices, const int*& pIndices,
                 std::size_t& nIndices) {
  const GxTopoMesh& mesh = *st.pMesh;
  pIndices = nullptr;
  nIndices = 0;
  const bool bTriangleMesh =
      mesh.isA(GxPolygonTopoMesh::classTypeID()) && mesh.uniformPrimSize() == 3;
  if (st.eKind == GxShapeDrawStyle::ePoints || bTriangleMesh) {
    pIndices = mesh.vtxIndices();
    nIndices = static_cast<std::size_t>(mesh.numVtxIndices());
    return true;
  }
  if (st.eKind == GxShapeDrawStyle::eLines) {
    const int* piStarts = mesh.primStarts();
    const int* piVtx = mesh.vtxIndices();
    std::size_t nSegs = 0;
    for (int p = 0, n = mesh.numPrims(); p < n; ++p)
      if (piStarts[p + 1] - piStarts[p] >= 2) nSegs += piStarts[p + 1] - piStarts[p] - 1;
    if (!vIndices.setLength(2 * nSegs)) return GxErrorState::rethrowError();
    unsigned* pu = vIndices.data();
    for (int p = 0, n = mesh.numPrims(); p < n; ++p)
      for (int i = piStarts[p] + 1; i < piStarts[p + 1]; ++i) {
        *pu++ = static_cast<unsigned>(piVtx[i - 1]);
        *pu++ = static_cast<unsigned>(piVtx[i]);
      }
    nIndices = 2 * nSegs;
    return true;
  }
  GxVec<int> viCorners;
  if (!mesh.getTriangles(viCorners)) return GxErrorState::rethrowError();
  if (!vIndices.setLength(viCorners.length())) return GxErrorState::rethrowError();
  for (std::size_t i = 0; i < viCorners.length(); ++i)
    vIndices[i] = static_cast<unsigned>(viCorners[i]);
  nIndices = viCorners.length();
  return true;
}

// Triangles spelt out corner by corner with the normal of their face, for
// lit drawing of a mesh without normals (flat shading).
bool flatTriangles(const GxShapeDrawStyle& st, const unsigned* puCorners, std::size_t nCorners,
                   const unsigned char* pRGBA, GxVec<float>& vXYZ, GxVec<float>& vNormals,
                   GxVec<unsigned char>& vFlatRGBA) {
  const float* pfXYZ = st.pPool->vtxCoords();
  if (!vXYZ.setLength(3 * nCorners) || !vNormals.setLength(3 * nCorners) ||
      (pRGBA && !vFlatRGBA.setLength(4 * nCorners)))
    return GxErrorState::rethrowError();
  for (std::size_t t = 0; t + 2 < nCorners; t += 3) {
    const float* a = pfXYZ + 3 * std::size_t(puCorners[t]);
    const float* b = pfXYZ + 3 * std::size_t(puCorners[t + 1]);
    const float* c = pfXYZ + 3 * std::size_t(puCorners[t + 2]);
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0 && std::isfinite(len)) {
      for (double& x : n) x /= len;
    } else {
      n[0] = n[1] = 0;
      n[2] = 1;
    }
    for (int k = 0; k < 3; ++k) {
      const unsigned iv = puCorners[t + k];
      for (int j = 0; j < 3; ++j) {
        vXYZ[3 * (t + k) + j] = pfXYZ[3 * std::size_t(iv) + j];
        vNormals[3 * (t + k) + j] = float(n[j]);
      }
      if (pRGBA)
        for (int j = 0; j < 4; ++j) vFlatRGBA[4 * (t + k) + j] = pRGBA[4 * std::size_t(iv) + j];
    }
  }
  return true;
}

bool checkIndices(const GxTopoMesh& mesh, int nRecs, const char* cls) {
  const int* pi = mesh.vtxIndices();
  for (int i = 0, n = mesh.numVtxIndices(); i < n; ++i)
    if (pi[i] < 0 || pi[i] >= nRecs)
      return GxErrorState::throwStdError(cls, kOp, "Vertex index beyond the vertex records",
                                         GX_SEV_INTERNAL);
  return true;
}

bool glCheck(const char* cls) {
  const GLenum err = glGetError();
  if (err == GL_NO_ERROR) return true;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Drawing failed (GL error 0x%04X)", static_cast<unsigned>(err));
  return GxErrorState::throwStdError(cls, kOp, buf,
                                     err == GL_OUT_OF_MEMORY ? GX_SEV_MEMORY : GX_SEV_INTERNAL);
}

}  // namespace

bool GxShape::render(GxRenderContext* pRC, const GxState* pState, unsigned uFlags) const {
  const char* cls = type().name;
  if (!pRC) return GxErrorState::throwStdError(cls, kOp, "pRC != 0", GX_SEV_ARGUMENT);
  if (uFlags != 0) return GxErrorState::throwStdError(cls, kOp, "uFlags == 0", GX_SEV_ARGUMENT);
  if (!pRC->isCurrent())
    return GxErrorState::throwStdError(cls, kOp, "Render context is not current on this thread",
                                       GX_SEV_INTERNAL);
  GxShapeDrawStyle st;
  if (!gxResolveShapeDrawStyle(*this, pState, *pRC, st)) return GxErrorState::rethrowError();
  if (st.eKind == GxShapeDrawStyle::eNone) return true;
  const GxTopoMesh& mesh = *st.pMesh;
  const GxVertexRecordPool& pool = *st.pPool;
  GxMeshLock locks(mesh, &pool, false);
  if (!locks.ok()) return GxErrorState::rethrowError();
  if (!checkIndices(mesh, pool.numVtxRecs(), cls)) return false;

  // Geometry first, so that a failure leaves the context's state alone.
  GxVec<unsigned> vIndices;
  const int* piMeshIndices = nullptr;
  std::size_t nIndices = 0;
  if (!drawIndices(st, vIndices, piMeshIndices, nIndices)) return GxErrorState::rethrowError();
  if (nIndices == 0) return true;
  const unsigned* puIndices =
      piMeshIndices ? reinterpret_cast<const unsigned*>(piMeshIndices) : vIndices.data();
  GxVec<unsigned char> vRGBA;
  if (st.bVertexColors && !colorBytes(pool, vRGBA)) return GxErrorState::rethrowError();
  const bool bSurface = st.eKind == GxShapeDrawStyle::eTriangles;
  const bool bNormals = st.bLitInEffect && bSurface;
  const bool bFlat = bNormals && !pool.vtxNormals();
  GxVec<float> vFlatXYZ, vFlatNormals;
  GxVec<unsigned char> vFlatRGBA;
  if (bFlat && !flatTriangles(st, puIndices, nIndices, st.bVertexColors ? vRGBA.data() : nullptr,
                              vFlatXYZ, vFlatNormals, vFlatRGBA))
    return GxErrorState::rethrowError();

  // State: lighting, material and shaders through the context's guarded
  // operations, so that its locks hold.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  const bool bPrevLit = pRC->lightingEnable(), bPrevTwoSided = pRC->twoSidedLighting();
  bool bOk = true;
  if (st.bSetLighting)
    bOk = pRC->setLightingEnable(st.bLit) && pRC->setTwoSidedLighting(st.bTwoSided);
  if (bOk && st.bSetMaterial) {
    bOk = pRC->setMaterial(st.xMaterial);
    // The exact bytes of the diffuse colour for unlit drawing.
    if (bOk && !st.bVertexColors)
      glColor4ub(colorByte(st.xMaterial.afDiffuse[0]), colorByte(st.xMaterial.afDiffuse[1]),
                 colorByte(st.xMaterial.afDiffuse[2]), colorByte(st.xMaterial.afDiffuse[3]));
  }
  if (bOk && st.bSetShaders) bOk = pRC->useShaderProgram(0);
  const bool bColorMaterial = st.bVertexColors && st.bLitInEffect && st.bSetMaterial;
  if (bOk) {
    if (bColorMaterial) {
      glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
      glEnable(GL_COLOR_MATERIAL);
    }
    if (bNormals) glEnable(GL_NORMALIZE);
    if (st.bColorIds) glShadeModel(GL_FLAT);
    if (st.fPointSize != 1.0f) glPointSize(st.fPointSize);

    glEnableClientState(GL_VERTEX_ARRAY);
    if (st.bVertexColors) glEnableClientState(GL_COLOR_ARRAY);
    if (bNormals) glEnableClientState(GL_NORMAL_ARRAY);
    if (bFlat) {
      glVertexPointer(3, GL_FLOAT, 0, vFlatXYZ.data());
      glNormalPointer(GL_FLOAT, 0, vFlatNormals.data());
      if (st.bVertexColors) glColorPointer(4, GL_UNSIGNED_BYTE, 0, vFlatRGBA.data());
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(nIndices));
    } else {
      glVertexPointer(3, GL_FLOAT, 0, pool.vtxCoords());
      if (bNormals) glNormalPointer(GL_FLOAT, 0, pool.vtxNormals());
      if (st.bVertexColors) glColorPointer(4, GL_UNSIGNED_BYTE, 0, vRGBA.data());
      const GLenum eMode = st.eKind == GxShapeDrawStyle::ePoints  ? GL_POINTS
                           : st.eKind == GxShapeDrawStyle::eLines ? GL_LINES
                                                                  : GL_TRIANGLES;
      glDrawElements(eMode, static_cast<GLsizei>(nIndices), GL_UNSIGNED_INT, puIndices);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    if (st.fPointSize != 1.0f) glPointSize(1.0f);
    if (st.bColorIds) glShadeModel(GL_SMOOTH);
    if (bNormals) glDisable(GL_NORMALIZE);
    if (bColorMaterial) glDisable(GL_COLOR_MATERIAL);
    bOk = glCheck(cls);
  } else {
    GxErrorState::rethrowError();
  }
  // Lighting as it was, so that drawing a shape (or replaying its list)
  // leaves the context's lighting switches alone.
  if (st.bSetLighting) {
    pRC->setLightingEnable(bPrevLit);
    pRC->setTwoSidedLighting(bPrevTwoSided);
  }
  return bOk;
}
