/*
 * Defines the type of the lighting switches, derived from GxAttribute.
 */
#include "host/scene/GxDrawStyle.h"

GX_DEFINE_TYPE(GxDrawStyle, GxAttribute)
