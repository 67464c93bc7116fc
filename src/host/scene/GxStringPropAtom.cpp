/*
 * Defines the runtime type of the text atom under GxPropAtom.
 */
#include "host/scene/GxStringPropAtom.h"

GX_DEFINE_TYPE(GxStringPropAtom, GxPropAtom)
