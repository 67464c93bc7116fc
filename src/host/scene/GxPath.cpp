/*
 * Builds a path one checked step at a time and multiplies the transforms along it. The
 * parent-child link is tested only in append, so later edits of the graph are not noticed.
 */
#include "host/scene/GxPath.h"

#include <algorithm>

#include "host/core/GxErrorState.h"

GxPath::GxPath(GxNode* pRoot) {
  if (pRoot) _vspNodes.append(pRoot);
}

GxNode* GxPath::node(int i) const {
  const int n = int(_vspNodes.length());
  // With 3 nodes, -1 becomes 2, while -4 becomes -1 and gives null.
  if (i < 0) i += n;
  return i >= 0 && i < n ? _vspNodes[std::size_t(i)].get() : nullptr;
}

bool GxPath::append(GxNode* pNode) {
  if (!pNode) return GxErrorState::throwStdError("GxPath", "append", "pNode", GX_SEV_ARGUMENT);
  if (GxNode* last = tail()) {
    bool bChild = false;
    for (unsigned i = 0, n = last->numChildren(); i < n && !bChild; ++i)
      bChild = last->child(i) == pNode;
    if (!bChild)
      return GxErrorState::throwStdError("GxPath", "append", "pNode is a child of tail()",
                                         GX_SEV_ARGUMENT);
  }
  return _vspNodes.append(pNode) ? true : GxErrorState::rethrowError();
}

bool GxPath::accumulateTransforms(int iFrom, int iTo, GxSquareMatrix<double, 4>& M) const {
  M.setIdentity();
  const int last = int(_vspNodes.length()) - 1;
  // Negative levels do not count from the end here, unlike in node(): iTo = -1 leaves the range
  // empty.
  iFrom = std::max(iFrom, 0);
  iTo = std::min(iTo, last);
  // For levels 0 to 2 this yields X2 * X1 * X0, so the deepest transform meets a row vector first.
  for (int i = iTo; i >= iFrom; --i)
    M = GxSquareMatrix<double, 4>::mult(M, _vspNodes[std::size_t(i)]->localTransform());
  return true;
}

bool GxPath::operator==(const GxPath& o) const {
  if (o._vspNodes.length() != _vspNodes.length()) return false;
  for (std::size_t i = 0; i < _vspNodes.length(); ++i)
    if (_vspNodes[i].get() != o._vspNodes[i].get()) return false;
  return true;
}
