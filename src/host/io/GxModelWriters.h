#pragma once
// The file writers behind gxExportModel, one per format. Each takes the
// shapes of the exported node as parts with their transforms applied and
// writes them to an open file, reporting its failures (class
// "GxModelExport").
#include <cstdio>

#include "host/core/GxVec.h"

// One shape of the exported node. A part holds one kind of primitive, the
// kind of its shape's mesh.
struct GxModelPart {
  GxVec<float> vfCoords;    // 3 floats per vertex
  GxVec<int> viTriangles;   // 3 vertex numbers per triangle, counter-clockwise
  GxVec<int> viLineStarts;  // polylines: cumulative vertex counts, leading 0
  GxVec<int> viLineVtx;     // polyline vertex numbers
  GxVec<int> viPoints;      // point vertex numbers
  GxVec<float>
      vfVtxColors;      // 4 floats (RGBA) per vertex when its records carry colours, else empty
  bool bColor = false;  // whether afColor holds the shape's diffuse colour
  float afColor[4] = {0.8f, 0.8f, 0.8f, 1.0f};

  int numVertices() const { return int(vfCoords.length() / 3); }
  int numTriangles() const { return int(viTriangles.length() / 3); }
  int numLines() const { return viLineStarts.isEmpty() ? 0 : int(viLineStarts.length()) - 1; }
  int numPoints() const { return int(viPoints.length()); }
  bool isEmpty() const { return !numTriangles() && !numLines() && !numPoints(); }
};

using GxModelParts = GxVec<GxModelPart>;

// The open file being written and its name for error texts.
struct GxModelFileOut {
  std::FILE* pFile;
  const char* path;
  // Writes n bytes; a failure is recorded.
  bool write(const void* p, std::size_t n) const;
};

bool gxWriteObj(const GxModelFileOut& out, const GxModelParts& parts);
bool gxWriteStl(const GxModelFileOut& out, const GxModelParts& parts);
bool gxWritePly(const GxModelFileOut& out, const GxModelParts& parts);
bool gxWriteGlb(const GxModelFileOut& out, const GxModelParts& parts);
