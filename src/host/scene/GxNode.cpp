#include "host/scene/GxNode.h"

GX_DEFINE_ABSTRACT_TYPE(GxNode, GxBase)
