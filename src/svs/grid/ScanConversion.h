#pragma once
// The scan converter of render mode 7: the grid that the OpenGL slab renders
// and slice insertion give, computed from the triangles themselves.
//
// Contract. For each grid axis a, every triangle is projected onto the plane
// across a and scan-converted at the grid lines along a (the pixel centres of
// the OpenGL modes are the grid points). Coverage is decided exactly, on
// vertex coordinates snapped to 1/65536 of a grid spacing with integer edge
// functions, and a grid line through an edge or a vertex belongs to the
// triangles on one side only (the tie rule below), so a grid line crosses a
// closed mesh an even number of times. At each covered grid line the
// crossing coordinate along a is mapped to a window depth in every slab of
// the two slice directions along a that holds it, through the slice camera's
// own view and slab projection matrices, and the distance byte is that
// depth times 255 truncated (render mode 5's read-back); the grid point of
// the slab and direction keeps the smaller byte and gets tag 1, as insertion
// does. The result does not depend on the order of the triangles nor on the
// number of workers.
#include <cstdint>

#include "host/core/GxBox3.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxThreadPool.h"
#include "host/core/GxVec.h"
#include "svs/GxGridPoint.h"

class GxShape;

namespace Gx {

class SweptVolumeCamera;

namespace ScanConversion {

// Fractional bits of the snapped vertex coordinates (grid units).
constexpr int kSubBits = 16;

// The grid's frame and, per slice direction d, the slice camera's depth
// mapping: eye z of a world point p is sum_i p[i]*adViewZ[d][i] + adViewZ[d][3];
// slice s maps it to window depth 0.5*(1 + vdP22[d][s]*z + vdP32[d][s]).
struct SlabFrame {
  GxFixedVec<int, 3> viSize{0, 0, 0};
  double adMin[3] = {0, 0, 0};
  double dGauge = 0;
  double adViewZ[6][4] = {};
  GxVec<double> vdP22[6], vdP32[6];
};

// The distance byte of a depth step of the 24-bit depth buffer (step
// uStep of 2^24 - 1): the step read back as a float, times 255, truncated,
// as render mode 5 reads it. depthByteOf computes it so; depthByte, which
// the converter uses, gets the same byte from a table of the steps where
// it changes, without the division.
int depthByteOf(std::uint32_t uStep);
int depthByte(std::uint32_t uStep);

// Fills the frame from the camera, driven as a renderer drives it: per
// direction the axis, the grid's box and size, then the matrices of every
// slice. Fails (passing the camera's error on) when the camera refuses.
bool buildSlabFrame(SweptVolumeCamera& camera, const GxBox3<float>& xGridBox,
                    const GxFixedVec<int, 3>& viSize, float fGauge, SlabFrame& frame);

// Triangles to convert: the vertices as the meshes hold them with the
// matrix that places each, and, once convert has placed them, in the grid's
// frame.
struct TriangleSoup {
  GxVec<float> vfMesh;  // 3 per vertex, mesh coordinates
  GxVec<int> viXform;   // per vertex: index into vXforms, -1 identity
  GxVec<GxSquareMatrix<double, 4>> vXforms;
  GxVec<int> viCorners;       // 3 per triangle, vertex numbers
  GxVec<double> vdPos;        // 3 per vertex: (p*M - grid minimum) / gauge
  GxVec<std::int64_t> viFix;  // 3 per vertex: vdPos snapped to 2^-kSubBits
};

// Appends the triangles of the shape's polygon or triangle-strip mesh (line
// and point meshes have none), each vertex to be placed by pM (p*M,
// identity when null). Degenerate triangles (a repeated corner) are left
// out. Memory is asked of the platform's budget first ("bGranted").
bool addShape(const GxShape& shape, const GxSquareMatrix<double, 4>* pM, TriangleSoup& soup);

// The two axes across axis a that number its grid lines (u + N_u * v): y
// and z for x, x and z for y, x and y for z. Bands of lines run along v, the
// slower of the two in the grid's memory order, so that a band's grid
// points lie close together.
inline void lineAxes(int a, int& au, int& av) {
  au = a == 0 ? 1 : 0;
  av = a == 2 ? 1 : 2;
}

// Per axis a, the number of triangles that cover each grid line along a,
// indexed u + N_u * v with u and v from lineAxes. Filled only when asked
// for: a diagnostic of the scan conversion.
struct LineCounts {
  GxVec<std::uint32_t> av[3];
};

// Places the soup's vertices into the frame and scan-converts its
// triangles into the grid (nx*ny*nz points of the frame's size), all on the
// pool's threads (on the caller's when the pool has none; the placing and
// band sorting of a small soup on the caller's too, as waking the pool
// costs more): per axis, the grid lines are cut into bands across the
// axis, and the bands of the three axes are one task, each band one
// worker's, so no two workers write one distance byte (the tag byte that
// the axes share is stored atomically). pCounts, when given, receives the
// line counts.
bool convert(TriangleSoup& soup, const SlabFrame& frame, GxGridPoint* pGrid, Gx::ThreadPool& pool,
             LineCounts* pCounts = nullptr);

}  // namespace ScanConversion
}  // namespace Gx
