/*
 * Keeps what each channel of a view draws into and how, and draws a channel's render list through
 * its context. The setters and the drawing share the channel's display-list cache:
 * _drawRenderList() creates it when it is first needed, and a change of context or render option
 * throws it away. Setters report a bad channel through _checkChannel(), while the plain getters
 * answer it with a neutral value and no error.
 */
#include "host/render/GxView.h"

#include <atomic>

#include "host/core/GxErrorState.h"
#include "host/render/GxAgent.h"
#include "host/render/GxShapeListCache.h"

GX_DEFINE_ABSTRACT_TYPE(GxView, GxBase)

namespace {
const char* const kClass = "GxView";
// Atomic, so that it can be changed while another thread constructs views. Each view takes the
// value once, in its constructor, and later changes do not reach it.
std::atomic<unsigned> s_uDefaultRenderOpt{GxView::eRenderDirect};

bool isRenderOpt(unsigned u) { return u == GxView::eRenderDirect || u == GxView::eRenderCached; }

// The bits a clear mask may keep; setRenderContext() strips the others.
constexpr unsigned kClearBits = GxRenderContext::eColorBuffer | GxRenderContext::eCurrentBuffer |
                                GxRenderContext::eDepthBuffer | GxRenderContext::eStencilBuffer;
}  // namespace

GxView::GxView() {
  for (Channel& ch : _aChannels) {
    ch.uRenderOpt = s_uDefaultRenderOpt.load();
    ch.spList = new GxRenderList();
  }
}

// upCache is left null here, so a copy with the cached option compiles its own lists at its first
// draw.
GxView::GxView(const GxView& o) : GxBase(o) {
  for (int i = 0; i < _cNumChannels; ++i) {
    _aChannels[i].spRC = o._aChannels[i].spRC;
    _aChannels[i].uClearMask = o._aChannels[i].uClearMask;
    _aChannels[i].uRenderOpt = o._aChannels[i].uRenderOpt;
    _aChannels[i].spList = new GxRenderList();
  }
}

// Defined here, where GxShapeListCache is a complete type: the header only declares it, and the
// unique_ptr in Channel needs the full class to delete it.
GxView::~GxView() = default;

unsigned GxView::defaultRenderOpt() { return s_uDefaultRenderOpt.load(); }

bool GxView::setDefaultRenderOpt(unsigned uOpt) {
  if (!isRenderOpt(uOpt))
    return GxErrorState::throwStdError(kClass, "setDefaultRenderOpt", "Unknown render option",
                                       GX_SEV_ARGUMENT);
  s_uDefaultRenderOpt.store(uOpt);
  return true;
}

bool GxView::_checkChannel(int iChannel, const char* op) const {
  if (iChannel < 0 || iChannel >= _cNumChannels)
    return GxErrorState::throwStdError(type().name, op, "iChannel == 0", GX_SEV_ARGUMENT);
  return true;
}

bool GxView::setRenderContext(int iChannel, GxRenderContext* pRC, unsigned uClearMask) {
  if (!_checkChannel(iChannel, "setRenderContext")) return false;
  Channel& ch = _aChannels[iChannel];
  // The comparison and the reset come before the assignment, so the lists are freed while the
  // channel still holds the old context. Setting the same context with another mask keeps them.
  if (ch.spRC.get() != pRC) ch.upCache.reset();
  ch.spRC = pRC;
  ch.uClearMask = uClearMask & kClearBits;
  return true;
}

GxRenderContext* GxView::renderContext(int iChannel) const {
  return iChannel >= 0 && iChannel < _cNumChannels ? _aChannels[iChannel].spRC.get() : nullptr;
}

unsigned GxView::clearMask(int iChannel) const {
  return iChannel >= 0 && iChannel < _cNumChannels ? _aChannels[iChannel].uClearMask : 0;
}

bool GxView::setRenderOpt(unsigned uOpt, int iChannel) {
  if (!_checkChannel(iChannel, "setRenderOpt")) return false;
  if (!isRenderOpt(uOpt))
    return GxErrorState::throwStdError(type().name, "setRenderOpt", "Unknown render option",
                                       GX_SEV_ARGUMENT);
  Channel& ch = _aChannels[iChannel];
  // Setting the option already in force keeps the compiled lists.
  if (ch.uRenderOpt != uOpt) ch.upCache.reset();
  ch.uRenderOpt = uOpt;
  return true;
}

unsigned GxView::renderOpt(int iChannel) const {
  return iChannel >= 0 && iChannel < _cNumChannels ? _aChannels[iChannel].uRenderOpt
                                                   : eRenderDirect;
}

bool GxView::getChannelRenderList(int iChannel, Gx::SharedPtr<GxRenderList>& spList) const {
  if (!_checkChannel(iChannel, "getChannelRenderList")) return false;
  spList = _aChannels[iChannel].spList;
  if (!spList)
    return GxErrorState::throwStdError(type().name, "getChannelRenderList",
                                       "Allocation failed: new GxRenderList", GX_SEV_MEMORY);
  return true;
}

// The channel must have a render context and a list, as both are dereferenced at once. Drawing
// stops at the first entry that fails.
bool GxView::_drawRenderList(Channel& ch) {
  GxRenderContext& rc = *ch.spRC;
  // A context in another geometry cache mode is drawn directly even under eRenderCached.
  const bool bCached =
      ch.uRenderOpt == eRenderCached && rc.geomCacheMode() == GxRenderContext::eGeomDisplayLists;
  if (bCached && !ch.upCache) {
    ch.upCache.reset(new (std::nothrow) GxShapeListCache());
    if (!ch.upCache)
      return GxErrorState::throwStdError(type().name, "redraw",
                                         "Allocation failed: new GxShapeListCache", GX_SEV_MEMORY);
  }
  const GxRenderList& list = *ch.spList;
  for (unsigned i = 0; i < list.length(); ++i) {
    const GxRenderList::Entry& e = list.entry(i);
    const GxSquareMatrix<double, 4> M = GxTraversal::transformOf(*e.state());
    // Shapes with an identity transform skip the matrix stack altogether.
    const bool bPlace = !M.isIdentity();
    if (bPlace) {
      if (!rc.pushModelMatrix()) return GxErrorState::rethrowError();
      if (!rc.multModelMatrix(M)) {
        // Undoes the push above, so that the failure leaves the stack at its old depth.
        rc.popModelMatrix();
        return GxErrorState::rethrowError();
      }
    }
    const bool bOk = bCached ? ch.upCache->draw(rc, *e.shape(), e.state())
                             : e.shape()->render(&rc, e.state(), 0);
    // The matrix is popped before bOk is looked at, so a failed draw also leaves the stack
    // balanced.
    if (bPlace && !rc.popModelMatrix()) return GxErrorState::rethrowError();
    if (!bOk) return GxErrorState::rethrowError();
  }
  return true;
}
