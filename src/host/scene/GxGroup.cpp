/*
 * Keeps an ordered child list in step with the parent links held by the children. Each list entry
 * has one matching _addParent call and gives it back with one _removeParent call, so a child
 * listed twice is linked twice. Additions do what can fail first (check, room, link) and change
 * the list last, so that a refusal leaves the list as it was.
 */
#include "host/scene/GxGroup.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxGroup, GxNode)

namespace {
const char* const kClass = "GxGroup";
}

GxGroup::GxGroup(const GxGroup& o) : GxNode(o) {
  // Room for the whole list is taken before the first link is made, and a child is listed only if
  // its link succeeded, so that list and links agree.
  if (!_vspChildren.reserve(o._vspChildren.length())) return;
  for (std::size_t i = 0; i < o._vspChildren.length(); ++i)
    if (o._vspChildren[i]->_addParent(this)) _vspChildren.append(o._vspChildren[i]);
}

// A child that is also held elsewhere outlives the group, so its link back to this parent must be
// taken away here.
GxGroup::~GxGroup() { removeAllChildren(); }

GxNode* GxGroup::child(unsigned i) const {
  return i < _vspChildren.length() ? _vspChildren[i].get() : nullptr;
}

unsigned GxGroup::indexOfChild(const GxNode* pChild) const {
  for (std::size_t i = 0; i < _vspChildren.length(); ++i)
    if (_vspChildren[i].get() == pChild) return unsigned(i);
  return _cNotFound;
}

// _cNotFound is the largest unsigned value, so as a position it lies beyond the count and means
// "append".
bool GxGroup::addChild(GxNode* pChild) { return addChild(_cNotFound, pChild); }

bool GxGroup::addChild(unsigned i, GxNode* pChild) {
  if (!_checkNewChild(pChild, kClass, "addChild")) return false;
  // The order matters: the link is made only once there is room, so the insertion that follows
  // cannot leave a linked child outside the list.
  if (!_vspChildren.reserve(_vspChildren.length() + 1) || !pChild->_addParent(this))
    return GxErrorState::rethrowError();
  _vspChildren.insertAt(i, pChild);  // room reserved
  return true;
}

// Only the first occurrence is replaced: with children A, B, A, replacing A by C gives C, B, A.
// The cast to int selects the overload that works by position.
bool GxGroup::replaceChild(GxNode* pOld, GxNode* pNew) {
  unsigned i = indexOfChild(pOld);
  if (!pOld || i == _cNotFound)
    return GxErrorState::throwStdError(kClass, "replaceChild", "indexOfChild(pOld) != _cNotFound",
                                       GX_SEV_ARGUMENT);
  return replaceChild(int(i), pNew);
}

bool GxGroup::replaceChild(int i, GxNode* pNew) {
  if (i < 0 || std::size_t(i) >= _vspChildren.length())
    return GxErrorState::throwStdError(kClass, "replaceChild", "i < numChildren()",
                                       GX_SEV_ARGUMENT);
  if (_vspChildren[std::size_t(i)].get() == pNew) return true;
  if (!_checkNewChild(pNew, kClass, "replaceChild")) return false;
  if (!pNew->_addParent(this)) return GxErrorState::rethrowError();
  // Keeps the old child alive until the slot holds the new one, as the slot may have had the last
  // reference to it.
  Gx::SharedPtr<GxNode> spOld = _vspChildren[std::size_t(i)];
  spOld->_removeParent(this);
  _vspChildren[std::size_t(i)] = pNew;
  return true;
}

bool GxGroup::removeChild(GxNode* pChild) {
  unsigned i = indexOfChild(pChild);
  if (!pChild || i == _cNotFound)
    return GxErrorState::throwStdError(kClass, "removeChild", "indexOfChild(pChild) != _cNotFound",
                                       GX_SEV_ARGUMENT);
  return removeChild(int(i));
}

bool GxGroup::removeChild(int i) {
  if (i < 0 || std::size_t(i) >= _vspChildren.length())
    return GxErrorState::throwStdError(kClass, "removeChild", "i < numChildren()", GX_SEV_ARGUMENT);
  // Unlinks while the list still holds the child; removeAt may release the last reference.
  _vspChildren[std::size_t(i)]->_removeParent(this);
  _vspChildren.removeAt(std::size_t(i));
  return true;
}

bool GxGroup::removeAllChildren() {
  while (!_vspChildren.isEmpty()) {
    _vspChildren.last()->_removeParent(this);
    _vspChildren.removeLast();
  }
  return true;
}

std::size_t GxGroup::_memSize() const { return GxNode::_memSize() + _vspChildren.memBytes(); }
