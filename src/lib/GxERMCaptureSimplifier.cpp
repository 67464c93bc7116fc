/*
 * Apply ignores its source and returns true with a null result, so test the pointer.
 */
#include "lib/GxERMCaptureSimplifier.h"

GX_LIB_DEFINE_TYPE(GxERMCaptureSimplifier, &GxSimplifier::classTypeID(), 0x437C33D9, 0xCE98, 0x425E,
                   0x94, 0xCD, 0x85, 0x16, 0x2C, 0xD6, 0x82, 0xE8)

bool GxERMCaptureSimplifier::_apply(const GxNode&, GxNode*& result) {
  result = nullptr;
  return true;
}
