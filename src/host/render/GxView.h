#pragma once
// GxView: something that draws into render contexts, one per channel. A view
// has one channel, 0. Each channel has its render context, the buffers a
// redraw clears first, its render option and the render list of its last
// redraw.
//
// Render options (setRenderOpt):
//   eRenderDirect (0): every redraw draws the shapes from their meshes.
//   eRenderCached (2): each shape is compiled into a display list on its
//     first draw and replayed at later redraws (when the context allows
//     display lists, GxRenderContext::geomCacheMode); worth it when the same
//     scene is drawn many times, from many cameras. The lists are dropped
//     when the option or the render context changes, when the model changes
//     (GxModelContext::setModel) and with the view.
// A new view takes defaultRenderOpt() (eRenderDirect unless changed).
#include <memory>

#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderList.h"

class GxShapeListCache;

class GxView : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxView)

 public:
  enum RenderOpt : unsigned { eRenderDirect = 0, eRenderCached = 2 };
  static constexpr int _cNumChannels = 1;

  ~GxView() override;

  // The render context of channel iChannel (held by reference; null removes
  // it) and the buffers (GxRenderContext::BufferBits, unknown bits ignored:
  // 0xFFFFFFFF clears colour, depth and stencil) that each redraw clears
  // before drawing.
  bool setRenderContext(int iChannel, GxRenderContext* pRC, unsigned uClearMask);
  // The channel's context; null for a channel without one or out of range.
  GxRenderContext* renderContext(int iChannel) const;
  unsigned clearMask(int iChannel) const;

  // eRenderDirect or eRenderCached for the channel; other values are refused.
  bool setRenderOpt(unsigned uOpt, int iChannel);
  unsigned renderOpt(int iChannel) const;

  // The render list of the channel's last redraw (empty before the first).
  // Every redraw makes a new list, so a list handed out keeps its entries.
  bool getChannelRenderList(int iChannel, Gx::SharedPtr<GxRenderList>& spList) const;

  // Draws the view's scene into channel 0.
  virtual bool redraw() = 0;

  // The render option of new views.
  static unsigned defaultRenderOpt();
  static bool setDefaultRenderOpt(unsigned uOpt);

 protected:
  GxView();
  // Takes the render contexts, clear masks and options; the render lists
  // and cached lists are the copy's own.
  GxView(const GxView& o);
  GxView& operator=(const GxView&) = delete;

  struct Channel {
    Gx::SharedPtr<GxRenderContext> spRC;
    unsigned uClearMask = 0;
    unsigned uRenderOpt = eRenderDirect;
    Gx::SharedPtr<GxRenderList> spList;
    std::unique_ptr<GxShapeListCache> upCache;  // eRenderCached only
  };
  bool _checkChannel(int iChannel, const char* op) const;
  // Draws every entry of the channel's render list: each shape with its
  // state, placed by the state's transform through the model-matrix stack.
  bool _drawRenderList(Channel& ch);

  Channel _aChannels[_cNumChannels];
};
