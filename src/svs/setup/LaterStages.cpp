// The stages after sweep-path set-up. Each only opens its progress phase for
// now; the grid population, post-processing, classification, triangulation
// and final-model stages replace these bodies.
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

bool SweptVolumeSimplifier::_postprocessWorkSpaceGrid() {
  return _beginNewProgressPhase(kPhasePostprocessGrid, {0, 0, 0, 0});
}

bool SweptVolumeSimplifier::_classifyWorkSpaceGrid() { return _beginNewProgressPhase(kPhaseClassifyGrid, {0, 0, 0, 0}); }

bool SweptVolumeSimplifier::_triangulateWorkSpaceGrid() {
  return _beginNewProgressPhase(kPhaseTriangulateGrid, {0, 0, 0, 0});
}

bool SweptVolumeSimplifier::_postProcessFinalModel() { return _beginNewProgressPhase(kPhaseFinalModel, {0, 0, 0, 0}); }

}  // namespace Gx
