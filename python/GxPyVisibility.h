#pragma once
// The visibility run from arrays: the mesh becomes one shape, the culling
// cameras are the caller's (eye, target, up, field of view) or the default
// cameras around the mesh's bounding sphere, and the triangles of the
// rebuilt model are matched back to the input faces by their corner
// positions. Nothing here knows of Python.
#include <cstdint>
#include <vector>

#include "GxPyMesh.h"

namespace gxpy {

struct VisCamera {
  float afEye[3] = {0, 0, 1};
  float afTarget[3] = {0, 0, 0};
  float afUp[3] = {0, 0, 0};
  bool bUp = false;    // afUp given; else chosen as for the default cameras
  float fFov = 28.0f;  // vertical field of view in degrees
};

// What the run is told; cull modes are the simplifier's values (0 shape,
// 1 face group, 2 primitive, 3 atom).
struct VisRequest {
  TriMesh mesh;
  std::vector<VisCamera> vCameras;  // empty: default cameras at iLevel
  int iLevel = 1;
  int w = 128, h = 128;
  int iCullMode = 3;
  int iThreshold = 0;
  // Called after each culling camera with the fraction done; false stops.
  bool (*pfnProgress)(float fFraction, void* pData) = nullptr;
  void* pProgressData = nullptr;
};

struct VisResult {
  std::vector<std::int64_t> viKept;  // input faces kept, ascending
  int nCameras = 0;
  int nOutTriangles = 0;  // triangles of the rebuilt model
  bool bStopped = false;  // the progress callback stopped the run
};

// False with the error recorded.
bool runVisibility(const VisRequest& req, VisResult& res);

}  // namespace gxpy
