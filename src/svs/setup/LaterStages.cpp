// The stages after sweep-path set-up. Each only opens its progress phase for
// now; the grid population, post-processing, classification, triangulation
// and final-model stages replace these bodies.
#include "svs/setup/SweptVolumeSimplifier.h"

namespace Gx {

bool SweptVolumeSimplifier::_createRuledSurfaces() { return _beginNewProgressPhase(2, {0, 0, 0, 0}); }

bool SweptVolumeSimplifier::_postprocessWorkSpaceGrid() {
  return _beginNewProgressPhase(3, {0, 0, 0, 0});
}

bool SweptVolumeSimplifier::_classifyWorkSpaceGrid() { return _beginNewProgressPhase(4, {0, 0, 0, 0}); }

bool SweptVolumeSimplifier::_triangulateWorkSpaceGrid() {
  return _beginNewProgressPhase(5, {0, 0, 0, 0});
}

bool SweptVolumeSimplifier::_postProcessFinalModel() { return _beginNewProgressPhase(6, {0, 0, 0, 0}); }

}  // namespace Gx
