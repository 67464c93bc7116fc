#pragma once
// The swept-volume run from arrays or files: each generator is a mesh with
// its key frames, or a model file with a key-frame file (JSON key frames or
// the binary key-frame format, told apart by the first character); the
// result's triangles come back as arrays with the run's counters. Nothing
// here knows of Python.
#include <string>
#include <vector>

#include "GxPyMesh.h"
#include "svs/GxSweepPerfCounters.h"

namespace gxpy {

struct SweepGenerator {
  bool bFiles = false;
  TriMesh mesh;                     // bFiles false
  std::vector<float> vfFrames;      // 16 floats per key frame, row by row
  std::string modelPath, pathPath;  // bFiles true
};

struct SweepRequest {
  std::vector<SweepGenerator> vGenerators;
  bool bTolerance = false;  // else the simplifier's default tolerance
  float fTolerance = 0;
  unsigned nThreads = 0;  // 0: the processor count
  bool bReport = false;   // measure the result against the motion
  // Called from the simplifier's progress callback; false stops the run.
  bool (*pfnProgress)(const char* szPhase, int iPercent, double dElapsed, void* pData) = nullptr;
  void* pProgressData = nullptr;
};

struct SweepResult {
  TriMesh mesh;
  std::string reportJson;  // the measured report (gxsimp sweep's "report"), when asked
  Gx::GxSweepPerfCounters counters;
  bool bStopped = false;  // the progress callback stopped the run
};

// False with the error recorded.
bool runSweep(const SweepRequest& req, SweepResult& res);

// A model file's triangles in model space; a mesh written to a model file
// (format by the extension). False with the error recorded.
bool loadMesh(const std::string& path, TriMesh& out);
bool saveMesh(const std::string& path, const TriMesh& mesh);

}  // namespace gxpy
