/*
 * Defines the run-time type of the common base of property atoms.
 */
#include "host/scene/GxPropAtom.h"

GX_DEFINE_ABSTRACT_TYPE(GxPropAtom, GxBase)
