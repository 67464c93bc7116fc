/*
 * Allocates and frees the raw storage behind GxVec and keeps the platform's memory account in
 * step; constructing elements stays with the template. The capacity from grownCapacity goes to
 * allocRaw, and freeRaw must later get the same sizes so that the account balances.
 */
#include "host/core/GxVec.h"

#include <cstdlib>
#include <limits>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"

void* GxVecBase::allocRaw(std::size_t elemSize, std::size_t cap) {
  if (elemSize && cap > std::numeric_limits<std::size_t>::max() / elemSize) {
    GxErrorState::throwStdError("GxVecBase", "reallocMem", "cNewAllocBytes > cOldAllocBytes",
                                GX_SEV_INTERNAL);
    return nullptr;
  }
  std::size_t bytes = elemSize * cap;
  void* p = nullptr;
  // malloc(0) may return null, which would read as a failure, so an empty request takes one byte.
  if (g_pInstanceGxPlatform->mayAllocate(bytes)) p = std::malloc(bytes ? bytes : 1);
  if (!p) {
    GxErrorState::throwStdError("GxVecBase", "reallocMem", "pNewVec", GX_SEV_INTERNAL);
    return nullptr;
  }
  g_pInstanceGxPlatform->addToMemory(bytes);
  return p;
}

void GxVecBase::freeRaw(void* p, std::size_t elemSize, std::size_t cap) {
  std::free(p);
  g_pInstanceGxPlatform->removeFromMemory(elemSize * cap);
}

std::size_t GxVecBase::grownCapacity(std::size_t elemSize, std::size_t cap, std::size_t needed) {
  const std::size_t maxElems = std::numeric_limits<std::size_t>::max() / (elemSize ? elemSize : 1);
  if (needed > maxElems) {
    GxErrorState::throwStdError("GxVecBase", "reallocMem", "cNewAllocBytes > cOldAllocBytes",
                                GX_SEV_INTERNAL);
    return 0;
  }
  // Capacity 8 with 9 needed gives 16; with 20 needed it gives 20.
  std::size_t doubled = cap > maxElems / 2 ? maxElems : cap * 2;
  return needed > doubled ? needed : doubled;
}
