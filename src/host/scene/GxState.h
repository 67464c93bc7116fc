#pragma once
// GxState: the attributes in effect at a node, accumulated along the path by
// which a traversal reached it: one slot per kind, the material at _matPos
// and the transform at _xformPos. A traversal copies the parent's state and
// accumulates each node's attributes into it.
#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"

class GxAttribute;
class GxNode;

class GxState : public GxBase {
  GX_DECLARE_TYPE(GxState)

 public:
  static constexpr int _matPos = 0;         // GxMaterial
  static constexpr int _xformPos = 1;       // GxXform: the accumulated matrix
  static constexpr int _drawStylePos = 2;   // GxDrawStyle
  static constexpr int _pointStylePos = 3;  // GxPointStyle
  static constexpr int _texImagePos = 4;    // GxTexImage
  static constexpr int _cNumPos = 5;

  GxState() = default;
  // Shares the attributes of `o`.
  GxState(const GxState& o);

  // The attribute at a position, or null.
  GxAttribute* get(int pos) const;
  bool set(int pos, GxAttribute* pAttr);
  void clear();

  // Folds the attributes of `node` in, in order: transforms compose into a
  // new GxXform (the node's transform acting first), materials follow the
  // rules of GxMaterial, styles and textures replace what was there.
  bool accumulate(const GxNode& node);

 private:
  Gx::SharedPtr<GxAttribute> _aspSlots[_cNumPos];
};
