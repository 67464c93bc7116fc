// Stand-ins that let the class link while its stages are being written.
// Each half replaces its own entries; this file is deleted at the end.
#include "host/core/GxErrorState.h"
#include "host/render/GxRenderContext.h"
#include "svs/setup/SweptVolumeSimplifier.h"

namespace Gx {
// svs-a
bool SweptVolumeSimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return GxErrorState::throwStdError("SweptVolumeSimplifier", "apply", "_nGen > 0", 5);
}
// svs-b
bool SweptVolumeSimplifier::_destroyRC() {
  _pRC.release();
  return true;
}
}  // namespace Gx
