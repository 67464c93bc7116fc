#pragma once
// GxNode: the base of every scene-graph node.
//
// A node carries attributes (transforms, materials, styles, textures),
// properties (key and value atoms), a traversal mask, and the states that a
// traversal recorded for it. Groups and instances own their children by
// reference count; a node may have several parents (a shared subgraph), and
// every parent is listed once per time it holds the node.
//
// Transforms: the GxXform attributes of a node place its content in its
// parent's frame. With row vectors, a point p of the node's content goes to
// p * X_last * ... * X_first: an attribute appended later acts first, as when
// each is multiplied onto the current matrix in turn. Geometric queries
// (bBox, area) answer in the parent's frame of the node: its own transforms
// and all below it applied.
//
// Traversal mask: a traversal with mask m visits a node when m is 0 or the
// node's own mask shares a bit with m. Nodes start with every bit set.
#include "host/core/GxBase.h"
#include "host/core/GxBox3.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxTypes.h"
#include "host/core/GxVec.h"

class GxAttribute;
class GxPropAtom;
class GxState;
class GxStringPropAtom;

class GxNode : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxNode)

 public:
  ~GxNode() override;

  // ---- geometry below the node
  // Box of the shapes' vertices. Mask bit 1 (0x1) takes in the vertices of
  // the shapes; other bits are reserved. An empty node gives an invalid box.
  bool bBox(GxBox3<float>& box, unsigned mask = 1) const;
  // Total area of the triangles below the node.
  float area() const;
  // The two counts of everything below the node (a shared subgraph counts
  // once per path): vertices referenced by primitives, and polygons, that
  // is, atoms: triangles, line segments and points.
  bool numVertices(GxInt64& nVertices, GxInt64& nPolygons) const;
  // The second count of numVertices.
  GxInt64 numPolygons() const;
  // Product of the node's own GxXform attributes (see above).
  GxSquareMatrix<double, 4> localTransform() const;

  // ---- attributes
  unsigned numAttributes() const { return unsigned(_vspAttributes.length()); }
  // Attribute i, or null beyond the last.
  GxAttribute* attribute(unsigned i) const;
  bool appendAttribute(GxAttribute* pAttr);
  bool removeAttribute(int i);
  // Removes the first occurrence of pAttr.
  bool removeAttribute(const GxAttribute* pAttr);

  // ---- properties (keys matched by text)
  // The value under `key` in pValue (null when the key is not set); false
  // only for a missing key atom.
  bool getProperty(const GxStringPropAtom* pKey, GxPropAtom*& pValue) const;
  // Sets `key` to `value`; an existing key is replaced when bReplace is
  // true and refused otherwise.
  bool setProperty(GxStringPropAtom* pKey, GxPropAtom* pValue, bool bReplace = true);
  // Removes the key if set; true also when it was not.
  bool removeProperty(const GxStringPropAtom* pKey);
  unsigned numProperties() const { return unsigned(_vProps.length()); }
  GxStringPropAtom* propertyKey(unsigned i) const;
  GxPropAtom* propertyValue(unsigned i) const;

  // ---- parents
  unsigned numParents() const { return unsigned(_vpParents.length()); }
  // Parent i (listed once per time it holds this node), or null.
  GxNode* parent(unsigned i = 0) const { return i < _vpParents.length() ? _vpParents[i] : nullptr; }
  // Whether this node is `p` or lies above it.
  bool isAncestorOf(const GxNode* p) const;

  // ---- children (groups and instances; other nodes have none)
  virtual unsigned numChildren() const { return 0; }
  virtual GxNode* child(unsigned) const { return nullptr; }
  // Puts pNew in place of the first occurrence of pOld.
  virtual bool replaceChild(GxNode* pOld, GxNode* pNew);
  // Removes the first occurrence of pChild.
  virtual bool removeChild(GxNode* pChild);

  // ---- traversal mask
  unsigned travMask() const { return _uTravMask; }
  void setTravMask(unsigned uMask) { _uTravMask = uMask; }
  bool isTraversed(unsigned uMask) const { return uMask == 0 || (_uTravMask & uMask) != 0; }

  // ---- states recorded by traversals (the rendering layer)
  // State iState in pState; refused when none is recorded there.
  bool getState(unsigned iState, GxState*& pState) const;
  bool setState(unsigned iState, GxState* pState);
  unsigned numStates() const { return unsigned(_vspStates.length()); }
  void clearStates();

  std::size_t _memSize() const override;

  // Parent bookkeeping, called by groups and instances.
  bool _addParent(GxNode* pParent);
  void _removeParent(GxNode* pParent);
  // Whether pChild may become a child of this node without a cycle.
  bool _checkNewChild(const GxNode* pChild, const char* className, const char* op) const;

  // Traversal hooks with the matrix M from this node's content to the
  // caller's frame (the node's own transforms not yet applied).
  virtual void _accumBBox(GxBox3<float>& box, const GxSquareMatrix<double, 4>& M,
                          unsigned mask) const;
  virtual double _accumArea(const GxSquareMatrix<double, 4>& M) const;
  virtual void _accumCounts(GxInt64& nVertices, GxInt64& nPolygons) const;

 protected:
  GxNode();
  // Shares the attributes and properties of `o` and takes its mask; parents
  // and states are not copied.
  GxNode(const GxNode& o);
  GxNode& operator=(const GxNode&) = delete;

 private:
  struct Property {
    Gx::SharedPtr<GxStringPropAtom> spKey;
    Gx::SharedPtr<GxPropAtom> spValue;
  };
  int _findProperty(const GxStringPropAtom* pKey) const;

  Gx::SharedPtrVec<GxAttribute> _vspAttributes;
  GxVec<Property> _vProps;
  GxVec<GxNode*> _vpParents;  // not owned
  Gx::SharedPtrVec<GxState> _vspStates;
  unsigned _uTravMask = 0xFFFFFFFFu;
};
