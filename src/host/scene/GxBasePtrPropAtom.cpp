/*
 * Defines the type of the linking property value, derived from GxPropAtom.
 */
#include "host/scene/GxBasePtrPropAtom.h"

GX_DEFINE_TYPE(GxBasePtrPropAtom, GxPropAtom)
