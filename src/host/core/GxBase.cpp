/*
 * Gives the root type record no parent and no creation function, and sends hooked allocations
 * through the platform's accounting.
 */
#include "host/core/GxBase.h"

#include "host/core/GxPlatform.h"

GxType GxBase::s_gxType("GxBase", nullptr, sizeof(GxBase), nullptr);

void* GxAllocHooked::operator new(std::size_t size) noexcept {
  return g_pInstanceGxPlatform->alloc(size);
}

void GxAllocHooked::operator delete(void* p, std::size_t size) noexcept {
  g_pInstanceGxPlatform->dealloc(p, size);
}
