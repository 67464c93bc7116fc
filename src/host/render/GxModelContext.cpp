/*
 * Expands the type-definition macro for GxModelContext, naming GxBase as base.
 */
#include "host/render/GxModelContext.h"

GX_DEFINE_TYPE(GxModelContext, GxBase)
