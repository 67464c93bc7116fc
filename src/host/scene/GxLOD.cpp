/*
 * Defines the type of the level-of-detail group, derived from GxGroup.
 */
#include "host/scene/GxLOD.h"

GX_DEFINE_TYPE(GxLOD, GxGroup)
