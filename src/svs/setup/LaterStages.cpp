// The stages after sweep-path set-up. Each only opens its progress phase for
// now; the grid population, post-processing, classification, triangulation
// and final-model stages replace these bodies.
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

bool SweptVolumeSimplifier::_createRuledSurfaces() { return _beginNewProgressPhase(kPhasePopulateGrid, {0, 0, 0, 0}); }

}  // namespace Gx
