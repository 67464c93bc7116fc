/*
 * Answers geometric queries about a node and keeps its attribute, property, parent and state
 * lists. A query such as bBox resets its result, takes the node's own localTransform and enters a
 * virtual _accum hook. The base hooks add nothing themselves: they pass the work on to each child
 * with that child's transform put in front. Parent links are raw pointers that isAncestorOf
 * follows upwards, and _checkNewChild uses that walk to keep the graph free of cycles.
 */
#include "host/scene/GxNode.h"

#include <unordered_set>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/scene/GxAttribute.h"
#include "host/scene/GxPropAtom.h"
#include "host/scene/GxState.h"
#include "host/scene/GxStringPropAtom.h"
#include "host/scene/GxXform.h"

GX_DEFINE_ABSTRACT_TYPE(GxNode, GxBase)

namespace {
const char* const kClass = "GxNode";
}

GxNode::GxNode() = default;

GxNode::GxNode(const GxNode& o) : GxBase(o), _uTravMask(o._uTravMask) {
  _vspAttributes.copyFrom(o._vspAttributes);
  _vProps.copyFrom(o._vProps);
}

GxNode::~GxNode() = default;

// ---------------------------------------------------------------- geometry

GxSquareMatrix<double, 4> GxNode::localTransform() const {
  // A node without a GxXform returns this starting value unchanged, so it has to be the identity.
  GxSquareMatrix<double, 4> M;
  // For transforms A then B, M becomes A and then B * A, so a row vector p meets B first. Swapping
  // the arguments of mult would reverse that order.
  for (std::size_t i = 0; i < _vspAttributes.length(); ++i) {
    const GxAttribute* a = _vspAttributes[i].get();
    if (a && a->isA(GxXform::classTypeID()))
      M = GxSquareMatrix<double, 4>::mult(static_cast<const GxXform*>(a)->matrix(), M);
  }
  return M;
}

// M already holds everything above the child, so the child's transform goes on its left and acts
// first. The mask selects what the shapes contribute; it is not compared with the nodes' traversal
// masks.
void GxNode::_accumBBox(GxBox3<float>& box, const GxSquareMatrix<double, 4>& M,
                        unsigned mask) const {
  for (unsigned i = 0, n = numChildren(); i < n; ++i)
    if (const GxNode* c = child(i))
      c->_accumBBox(box, GxSquareMatrix<double, 4>::mult(c->localTransform(), M), mask);
}

// Sums in double all the way up; area() rounds to float once, at the end.
double GxNode::_accumArea(const GxSquareMatrix<double, 4>& M) const {
  double a = 0;
  for (unsigned i = 0, n = numChildren(); i < n; ++i)
    if (const GxNode* c = child(i))
      a += c->_accumArea(GxSquareMatrix<double, 4>::mult(c->localTransform(), M));
  return a;
}

// Adds to the counters without clearing them, so the outermost caller must zero them, as
// numVertices does. A child of 10 polygons held twice by one group adds 20.
void GxNode::_accumCounts(GxInt64& nVertices, GxInt64& nPolygons) const {
  for (unsigned i = 0, n = numChildren(); i < n; ++i)
    if (const GxNode* c = child(i)) c->_accumCounts(nVertices, nPolygons);
}

bool GxNode::bBox(GxBox3<float>& box, unsigned mask) const {
  // Starting from the invalid box keeps the caller's old contents from widening the result. The
  // call returns true even if nothing was added, so callers must test the box itself.
  box = GxBox3<float>::invalid();
  _accumBBox(box, localTransform(), mask);
  return true;
}

float GxNode::area() const { return float(_accumArea(localTransform())); }

bool GxNode::numVertices(GxInt64& nVertices, GxInt64& nPolygons) const {
  nVertices = 0;
  nPolygons = 0;
  _accumCounts(nVertices, nPolygons);
  return true;
}

GxInt64 GxNode::numPolygons() const {
  GxInt64 v = 0, p = 0;
  numVertices(v, p);
  return p;
}

// ---------------------------------------------------------------- attributes

GxAttribute* GxNode::attribute(unsigned i) const {
  return i < _vspAttributes.length() ? _vspAttributes[i].get() : nullptr;
}

bool GxNode::appendAttribute(GxAttribute* pAttr) {
  if (!pAttr)
    return GxErrorState::throwStdError(kClass, "appendAttribute", "pAttr", GX_SEV_ARGUMENT);
  return _vspAttributes.append(pAttr) ? true : GxErrorState::rethrowError();
}

bool GxNode::removeAttribute(int i) {
  if (i < 0 || std::size_t(i) >= _vspAttributes.length())
    return GxErrorState::throwStdError(kClass, "removeAttribute", "i < numAttributes()",
                                       GX_SEV_ARGUMENT);
  _vspAttributes.removeAt(std::size_t(i));
  return true;
}

// Compares addresses, so an equal copy of the attribute does not match.
bool GxNode::removeAttribute(const GxAttribute* pAttr) {
  for (std::size_t i = 0; i < _vspAttributes.length(); ++i)
    if (_vspAttributes[i].get() == pAttr) {
      _vspAttributes.removeAt(i);
      return true;
    }
  return GxErrorState::throwStdError(kClass, "removeAttribute", "pAttr is an attribute of the node",
                                     GX_SEV_ARGUMENT);
}

// ---------------------------------------------------------------- properties

int GxNode::_findProperty(const GxStringPropAtom* pKey) const {
  // Two different key atoms with the same text count as one key. setProperty looks here before it
  // appends, which keeps a text from being listed twice.
  for (std::size_t i = 0; i < _vProps.length(); ++i)
    if (_vProps[i].spKey->value() == pKey->value()) return int(i);
  return -1;
}

// A null pValue together with true has two meanings: the key is not set, or it was set with a null
// value, which setProperty permits.
bool GxNode::getProperty(const GxStringPropAtom* pKey, GxPropAtom*& pValue) const {
  pValue = nullptr;
  if (!pKey) return GxErrorState::throwStdError(kClass, "getProperty", "pKey", GX_SEV_ARGUMENT);
  int i = _findProperty(pKey);
  if (i >= 0) pValue = _vProps[i].spValue.get();
  return true;
}

bool GxNode::setProperty(GxStringPropAtom* pKey, GxPropAtom* pValue, bool bReplace) {
  if (!pKey) return GxErrorState::throwStdError(kClass, "setProperty", "pKey", GX_SEV_ARGUMENT);
  int i = _findProperty(pKey);
  if (i >= 0) {
    if (!bReplace)
      return GxErrorState::throwStdError(kClass, "setProperty", "bReplace || key not set",
                                         GX_SEV_ARGUMENT);
    // Only the value changes: the entry keeps its index and its first key atom, and the pKey
    // passed in is not stored.
    _vProps[i].spValue = pValue;
    return true;
  }
  return _vProps.append(Property{pKey, pValue}) ? true : GxErrorState::rethrowError();
}

bool GxNode::removeProperty(const GxStringPropAtom* pKey) {
  if (!pKey) return GxErrorState::throwStdError(kClass, "removeProperty", "pKey", GX_SEV_ARGUMENT);
  int i = _findProperty(pKey);
  if (i >= 0) _vProps.removeAt(std::size_t(i));
  return true;
}

GxStringPropAtom* GxNode::propertyKey(unsigned i) const {
  return i < _vProps.length() ? _vProps[i].spKey.get() : nullptr;
}

GxPropAtom* GxNode::propertyValue(unsigned i) const {
  return i < _vProps.length() ? _vProps[i].spValue.get() : nullptr;
}

// ---------------------------------------------------------------- parents, children

bool GxNode::_addParent(GxNode* pParent) {
  return _vpParents.append(pParent) ? true : GxErrorState::rethrowError();
}

// Drops a single entry, since a parent that holds this node twice is listed twice and must stay
// listed after one link goes. An unknown parent is ignored.
void GxNode::_removeParent(GxNode* pParent) {
  // The test comes before the decrement, so an empty list ends the loop at once and the unsigned
  // index inside never wraps.
  for (std::size_t i = _vpParents.length(); i-- > 0;)
    if (_vpParents[i] == pParent) {
      _vpParents.removeAt(i);
      return;
    }
}

bool GxNode::isAncestorOf(const GxNode* p) const {
  if (!p) return false;
  // Walks up from p; a shared subgraph can reach a node by many paths, so
  // each node is visited once.
  std::vector<const GxNode*> todo{p};
  std::unordered_set<const GxNode*> seen{p};
  while (!todo.empty()) {
    const GxNode* n = todo.back();
    todo.pop_back();
    if (n == this) return true;
    // The second member of insert's result is true only for a node not seen before. With parents A
    // and B both under R, R is queued once.
    for (std::size_t i = 0; i < n->_vpParents.length(); ++i)
      if (seen.insert(n->_vpParents[i]).second) todo.push_back(n->_vpParents[i]);
  }
  return false;
}

// A cycle would make the _accum recursion endless. Because isAncestorOf also holds for the node
// itself, adding a node to itself is refused too. className and op only label the error with the
// caller's name.
bool GxNode::_checkNewChild(const GxNode* pChild, const char* className, const char* op) const {
  if (!pChild) return GxErrorState::throwStdError(className, op, "pChild", GX_SEV_ARGUMENT);
  if (pChild->isAncestorOf(this))
    return GxErrorState::throwStdError(className, op, "!pChild->isAncestorOf(this)",
                                       GX_SEV_ARGUMENT);
  return true;
}

// Default for nodes that have no children; type().name puts the concrete class into the error.
bool GxNode::replaceChild(GxNode*, GxNode*) {
  return GxErrorState::throwStdError(type().name, "replaceChild", "numChildren() > 0",
                                     GX_SEV_ARGUMENT);
}

bool GxNode::removeChild(GxNode*) {
  return GxErrorState::throwStdError(type().name, "removeChild", "numChildren() > 0",
                                     GX_SEV_ARGUMENT);
}

// ---------------------------------------------------------------- states

bool GxNode::getState(unsigned iState, GxState*& pState) const {
  pState = nullptr;
  // A slot below numStates() can still be empty, because setState may skip indices: after
  // setState(3, s) on a fresh node numStates() is 4, yet getState(0) is refused.
  if (iState >= _vspStates.length() || !_vspStates[iState])
    return GxErrorState::throwStdError(kClass, "getState", "iState < numStates()", GX_SEV_ARGUMENT);
  pState = _vspStates[iState].get();
  return true;
}

bool GxNode::setState(unsigned iState, GxState* pState) {
  // The list only grows here; storing null empties a slot but does not lower numStates(). Widening
  // before the + 1 keeps the largest index from wrapping to 0 where size_t has 64 bits.
  if (iState >= _vspStates.length() && !_vspStates.setLength(std::size_t(iState) + 1))
    return GxErrorState::rethrowError();
  _vspStates[iState] = pState;
  return true;
}

void GxNode::clearStates() { _vspStates.freeMem(); }

// Does not descend into children, so the figure is for this node and not for its subgraph.
std::size_t GxNode::_memSize() const {
  return type().instanceSize + _vspAttributes.memBytes() + _vProps.memBytes() +
         _vpParents.memBytes() + _vspStates.memBytes();
}
