#pragma once
// GxRenderList: what one redraw of a view draws, in traversal order: each
// entry a shape, the index of the state under which the traversal recorded it
// on the shape (GxNode::getState; a shape reached by several paths has one
// state per path, numbered from 0 in traversal order) and that state itself.
// The list holds a reference to every shape and state in it.
#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxVec.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxState.h"

class GxRenderList : public GxBase {
  GX_DECLARE_TYPE(GxRenderList)

 public:
  struct Entry {
    Gx::SharedPtr<GxShape> spShape;
    unsigned iState = 0;
    Gx::SharedPtr<GxState> spState;

    GxShape* shape() const { return spShape.get(); }
    unsigned stateIndex() const { return iState; }
    GxState* state() const { return spState.get(); }
  };

  GxRenderList() = default;
  GxRenderList(const GxRenderList&) = default;

  // Makes the list ready to be read: brings the mixed materials of its
  // states up to date from their sources. True, or false when an update
  // fails.
  bool prepare();

  unsigned length() const { return unsigned(_vEntries.length()); }
  bool isEmpty() const { return _vEntries.isEmpty(); }
  // Entry i; beyond the last, an entry without a shape.
  const Entry& entry(unsigned i) const;

  // A shape is refused when null; pState may not be null either.
  bool append(GxShape* pShape, unsigned iState, GxState* pState);
  void clear() { _vEntries.clear(); }

 private:
  GxVec<Entry> _vEntries;
};
