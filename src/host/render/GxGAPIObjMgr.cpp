/*
 * Hands out display-list names from a counter and frees them, which takes a current context.
 * deleteZRDlistHdl deletes the list directly when the calling thread has one; otherwise the name
 * waits in _vhPendingDelete until makeCurrent calls _flushDeletions. One mutex guards the counter,
 * the set and the queue, and it is let go before glDeleteLists runs.
 */
#include "host/render/GxGAPIObjMgr.h"

#include <GL/gl.h>

#include "host/core/GxErrorState.h"
#include "host/render/GxOGLRenderContext.h"

namespace Gx {

namespace {
const char* const kClass = "GAPIObjMgr";
GAPIObjMgr s_objMgr;
}  // namespace

GAPIObjMgr* g_pInstanceGAPIObjMgr = &s_objMgr;

bool GAPIObjMgr::createZRDlistHdl(unsigned int& hList) {
  hList = 0;
  std::lock_guard<std::mutex> lock(_xMutex);
  // Names are not reused, so a fresh handle never names an old list.
  if (_hNext == 0)
    return GxErrorState::throwStdError(kClass, "createZRDlistHdl", "Display-list handles exhausted",
                                       GX_SEV_MEMORY);
  // The set takes the name before the counter moves, so a failed insert uses up no name. The first
  // call gives 1 and leaves _hNext at 2; after the largest unsigned value the counter wraps to 0
  // and later calls are refused.
  try {
    _setReserved.insert(_hNext);
  } catch (...) {
    return GxErrorState::throwStdError(kClass, "createZRDlistHdl",
                                       "Allocation failed: display-list handle", GX_SEV_MEMORY);
  }
  hList = _hNext++;
  return true;
}

bool GAPIObjMgr::deleteZRDlistHdl(unsigned int hList) {
  {
    std::lock_guard<std::mutex> lock(_xMutex);
    // Erasing tests and removes in one step: of two threads freeing the same handle, one gets the
    // error.
    if (_setReserved.erase(hList) == 0)
      return GxErrorState::throwStdError(kClass, "deleteZRDlistHdl", "Unknown display-list handle",
                                         GX_SEV_ARGUMENT);
    if (!GxOGLRenderContext::currentOnThisThread()) {
      try {
        _vhPendingDelete.push_back(hList);
      } catch (...) {
        // The list then lives until its share group goes; its name is
        // never handed out again.
      }
      return true;
    }
  }
  glDeleteLists(hList, 1);
  return true;
}

bool GAPIObjMgr::isZRDlistHdl(unsigned int hList) const {
  std::lock_guard<std::mutex> lock(_xMutex);
  return _setReserved.count(hList) != 0;
}

std::size_t GAPIObjMgr::numZRDlistHdls() const {
  std::lock_guard<std::mutex> lock(_xMutex);
  return _setReserved.size();
}

void GAPIObjMgr::_flushDeletions() {
  std::vector<unsigned int> vh;
  {
    std::lock_guard<std::mutex> lock(_xMutex);
    if (_vhPendingDelete.empty()) return;
    vh.swap(_vhPendingDelete);
  }
  for (unsigned int h : vh) glDeleteLists(h, 1);
}

void GAPIObjMgr::_shareGroupDestroyed() {
  std::lock_guard<std::mutex> lock(_xMutex);
  _vhPendingDelete.clear();
  _vhPendingDelete.shrink_to_fit();
}

}  // namespace Gx
