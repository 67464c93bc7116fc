// Stand-ins that let the class link while its stages are being written.
// Each half replaces its own entries; this file is deleted at the end.
#include "host/core/GxErrorState.h"
#include "svs/setup/SweptVolumeSimplifier.h"

namespace Gx {
// svs-a
bool SweptVolumeSimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return GxErrorState::throwStdError("SweptVolumeSimplifier", "apply", "_nGen > 0", 5);
}
// svs-a (called by the grid sizing): takes a raw box that is already known.
bool SweptVolumeSimplifier::_ensureRawSweepBbox() {
  if (!_xRawBbox.isIndeterminate()) return true;
  return GxErrorState::throwStdError("SweptVolumeSimplifier", "_ensureRawSweepBbox", "pBBox", 5);
}
}  // namespace Gx
