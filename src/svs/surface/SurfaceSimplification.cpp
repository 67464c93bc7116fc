#include "svs/SweptVolumeSimplifier.h"
namespace Gx {
bool SweptVolumeSimplifier::_simplifySurface(Gx::SharedPtr<GxPolygonTopoMesh>&) { return true; }
}
