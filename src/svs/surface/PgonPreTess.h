#pragma once
// Gx::PgonPreTess: enumeration of every triangulation of the convex n-gons of
// 3 to 10 vertices, built once so that triangulating a polygon only scores
// ready tables.
//
// Entry n of the built tables holds the Catalan(n - 2) triangulations of the
// n-gon whose vertices are numbered 0 .. n - 1; entries 0, 1 and 2 are empty.
// Table 0 of each size is the fan around vertex n - 1, the last one the fan
// around vertex 0. Every triangle runs against the vertex numbering (the
// enumeration starts from the reversed polygon n - 1, ..., 0).
//
// Failures are reported with the class name "SweptVolumeSimplifier" (the
// tables belong to that simplifier); failures of host vector growth are
// passed on.
#include "host/core/GxVec.h"
#include "svs/PgonPreTessTbl.h"

namespace Gx {

class PgonPreTess {
 public:
  // Largest polygon with tables, and the number of entries of the built set.
  static constexpr int _cMaxPgonPts = 10;
  static constexpr int _cNumTblSizes = _cMaxPgonPts + 1;

  // Number of triangulations of a convex n-gon: 1, 2, 5, ..., 1430 for
  // n = 3 .. 10, 1 for n = 1 and 2, 0 outside 1 .. 10. Memoised in
  // s_acTessCombs; the memo is filled without a lock, so the first calls must
  // not race.
  static int s_numUniqTessellations(int n);

  // Fills vvTables with the 11 entries unless it already holds tables (then
  // true at once). On failure vvTables stays empty.
  static bool build(GxVec<GxVec<PgonPreTessTbl>>& vvTables);

  // Appends the triangulations of the n-gon (3 <= n <= 10) to vTbls in
  // enumeration order.
  static bool _generatePgonPreTess(int n, GxVec<PgonPreTessTbl>& vTbls);

  // One step of the enumeration. The four lists describe a set of
  // sub-polygons: viIndices concatenates their vertex numbers; viEdgeKeys
  // holds, parallel to it, a key for the edge ending at each vertex (-1 for an
  // edge of the outer polygon); viPrimStarts holds the start of each
  // sub-polygon followed by the total length; viVtxStart holds, per
  // sub-polygon, the lowest vertex position from which new diagonals may
  // start. The first sub-polygon with more than three vertices is split along
  // every allowed diagonal (the new diagonal keyed iKey) and each split
  // recursed on; when all are triangles, one table is appended. The lists are
  // not changed.
  static bool _generatePgonPreTess(GxVec<int>& viIndices, GxVec<int>& viEdgeKeys,
                                   GxVec<int>& viPrimStarts, GxVec<int>& viVtxStart, int iKey,
                                   GxVec<PgonPreTessTbl>& vTbls);

  // Turns a list of edge keys into opposite half-edge positions: each key
  // pairs with its next occurrence; -1 keys and keys seen only once become
  // PgonPreTessTbl::_cBorder.
  static bool _fixUpHalfEdges(GxVec<char>& v);

  // Memo of s_numUniqTessellations; -1 marks an entry not computed yet.
  static int s_acTessCombs[16];
};

}  // namespace Gx
