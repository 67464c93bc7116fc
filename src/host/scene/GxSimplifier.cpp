#include "host/scene/GxSimplifier.h"

GX_DEFINE_ABSTRACT_TYPE(GxSimplifier, GxBase)

unsigned GxSimplifier::LODSelectCB_default(const GxNode&, void*) { return 0; }

bool GxSimplifier::shapeCB_default(const GxNode&, void*) { return true; }
