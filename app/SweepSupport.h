#pragma once
// What the swept-volume commands (sweep, resume) share: reading a path file,
// the progress callback that drives the progress bar, and the --stats JSON.
#include <nlohmann/json.hpp>
#include <string>

#include "host/core/GxSharedPtr.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

class GxNode;

namespace gxcli {

// Reads a path file, telling the two kinds apart by content: JSON key
// frames when the first character after white space is '{', else a
// key-frame file.
bool loadPath(const std::string& file, Gx::SharedPtr<Gx::KeyFrameSweepPath>& sp);

// The simplifier's progress callback; pData is a ProgressBar.
bool svsProgress(int iPhase, int iPercent, double dElapsed, double dReserved, const char* szPhase,
                 int iCode, void* pData);

// Triangles, vertices and shapes below a node.
void countResult(const GxNode* pNode, long long& nTris, long long& nVerts, int& nShapes);

// The run's performance counters and the result's counts as one object:
// "times", "memory", "defects", "counts", "render" and "result"
// ("triangles_out" is added with the result's outputs, ResultOutputs.h).
nlohmann::json sweepStatsJson(const Gx::GxSweepPerfCounters& pc, const GxNode& result);

}  // namespace gxcli
