// The simplifier's polygon pre-tessellation tables, built once and kept.
#include "svs/SweptVolumeSimplifier.h"
#include "svs/surface/PgonPreTess.h"

namespace Gx {

int SweptVolumeSimplifier::s_numUniqTessellations(int n) {
  return PgonPreTess::s_numUniqTessellations(n);
}

bool SweptVolumeSimplifier::_ensurePgonPreTess() { return PgonPreTess::build(_vvPreTessTbls); }

}  // namespace Gx
