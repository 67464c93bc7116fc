#pragma once
// Gx::GAPIObjMgr: hands out the names of graphics-API objects that live in
// the render contexts' shared namespace, so that names never collide between
// the users of different contexts. Thread-safe.
#include <cstddef>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Gx {

class GAPIObjMgr {
 public:
  // Reserves a display-list handle (never 0) in `hList`. The list is not
  // defined until a context compiles it (GxRenderContext::beginDspList).
  bool createZRDlistHdl(unsigned int& hList);
  // Frees a handle and the list compiled under it. The list is deleted at
  // once when a render context is current on the calling thread, otherwise
  // when a context is next made current. An unknown handle (0, never
  // reserved, or already freed) is refused.
  bool deleteZRDlistHdl(unsigned int hList);
  // True while `hList` is reserved.
  bool isZRDlistHdl(unsigned int hList) const;
  // Handles reserved and not yet freed.
  std::size_t numZRDlistHdls() const;

  // Called by a render context that has just been made current: deletes the
  // lists of handles freed while no context was current.
  void _flushDeletions();
  // Called when the last context of the share group is gone: the lists died
  // with it, so nothing remains to delete.
  void _shareGroupDestroyed();

 private:
  mutable std::mutex _xMutex;
  std::unordered_set<unsigned int> _setReserved;
  std::vector<unsigned int> _vhPendingDelete;
  unsigned int _hNext = 1;
};

extern GAPIObjMgr* g_pInstanceGAPIObjMgr;

}  // namespace Gx
