#pragma once
// GxShapeListCache: display lists of shapes for a view that draws the same
// scene many times. Each shape is compiled on its first draw, one list per
// draw style (GxShapeDrawStyle: attributes, locks, mesh and its sizes), and
// replayed afterwards. Edits of vertex values in place are not noticed: the
// owner clears the cache when its model changes. The lists' handles come from
// Gx::g_pInstanceGAPIObjMgr and are freed by clear() and the destructor.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "host/core/GxSharedPtr.h"
#include "host/render/GxShapeDrawStyle.h"
#include "host/scene/GxShape.h"

class GxShapeListCache {
 public:
  GxShapeListCache() = default;
  ~GxShapeListCache() { clear(); }
  GxShapeListCache(const GxShapeListCache&) = delete;
  GxShapeListCache& operator=(const GxShapeListCache&) = delete;

  // Draws the shape as GxShape::render(&rc, pState, 0) does, through its
  // list; directly while rc is compiling another list.
  bool draw(GxRenderContext& rc, GxShape& shape, const GxState* pState);
  void clear();
  std::size_t numLists() const { return _cLists; }

 private:
  struct Rec {
    Gx::SharedPtr<GxShape> spShape;  // keeps the key's address from being reused
    GxShapeDrawStyle xStyle;
    unsigned hList = 0;
  };
  std::unordered_map<const GxShape*, std::vector<Rec>> _map;
  std::size_t _cLists = 0;
};
