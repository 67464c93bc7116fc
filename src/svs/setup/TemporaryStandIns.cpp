// Stand-ins that let the class link while its stages are being written.
// Each half replaces its own entries; this file is deleted at the end.
#include "host/core/GxErrorState.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxGroup.h"
#include "svs/setup/SweptVolumeSimplifier.h"

namespace Gx {
// svs-b
bool SweptVolumeSimplifier::_destroyRC() {
  _pRC.release();
  return true;
}
bool SweptVolumeSimplifier::_cleanUpDispLists() { return true; }
// Opens phase 1 and makes the result group, as the real set-up does.
bool SweptVolumeSimplifier::_setupAndTessSweepPaths() {
  if (!_beginNewProgressPhase(1, {0, 0, 0, 0})) return GxErrorState::rethrowError();
  _pNode = new GxGroup();
  if (!_pNode)
    return GxErrorState::throwStdError("SweptVolumeSimplifier", "_setupAndTessSweepPaths",
                                       "Allocation failed: _pNode = new GxGroup", 20);
  return true;
}
}  // namespace Gx
