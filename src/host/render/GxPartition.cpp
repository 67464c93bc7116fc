/*
 * Defines the type that GxPartition's header declares, based on GxGroup.
 */
#include "host/render/GxPartition.h"

GX_DEFINE_TYPE(GxPartition, GxGroup)
