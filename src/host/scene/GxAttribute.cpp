/*
 * Defines the abstract type of the attribute base, derived from GxBase.
 */
#include "host/scene/GxAttribute.h"

GX_DEFINE_ABSTRACT_TYPE(GxAttribute, GxBase)
