#pragma once
// GxBasicView: the view of a model context's model from a camera. A redraw
// makes channel 0's render context current (and leaves it current), updates
// the camera and loads its matrices, clears the channel's buffers, walks the
// model with the view's strategy (filling the channel's render list through
// the strategy's agents and recording every reached shape's state on it) and
// draws the render list.
//
// The strategy of a new view holds a GxViewFrustumCullAgent and a
// GxRenderListAgent, both active; GxStrategy::prepare removes them for a
// caller that installs its own. A strategy without a render-list agent draws
// nothing.
#include "host/core/GxSharedPtr.h"
#include "host/render/GxModelContext.h"
#include "host/render/GxStrategy.h"
#include "host/render/GxView.h"
#include "host/render/GxViewingPlatform.h"

class GxBasicView : public GxView {
  GX_DECLARE_TYPE(GxBasicView)

 public:
  // The view of pModelContext (held by reference; may be null and given
  // later).
  explicit GxBasicView(GxModelContext* pModelContext = nullptr);
  // Shares the model context, the camera and the render contexts; the
  // strategy is a copy holding the same agents.
  GxBasicView(const GxBasicView& o);

  bool setModelContext(GxModelContext* pModelContext);
  GxModelContext* modelContext() const { return _spModelContext.get(); }
  // The camera (held by reference; null removes it).
  bool setCamera(GxViewingPlatform* pCamera);
  GxViewingPlatform* camera() const { return _spCamera.get(); }
  GxStrategy* strategy() const { return _spStrategy.get(); }

  // Readies channel iChannel for drawing: it must have a render context,
  // whose viewport becomes its whole target.
  bool setup(int iChannel);

  // Draws the model context's model; without a model (null partition) only
  // the clearing is done. Refused without a model context, a render context
  // or a camera.
  bool redraw() override;
  // Draws `root` in place of the model, with pBaseState (null: none) as the
  // state above it, and records no states on its nodes (the render list
  // still holds every shape's state).
  bool redrawNode(const GxNode& root, const GxState* pBaseState = nullptr);

 private:
  bool _redraw(const GxNode* pRoot, bool bRecordStates, const GxState* pBaseState);

  Gx::SharedPtr<GxModelContext> _spModelContext;
  Gx::SharedPtr<GxViewingPlatform> _spCamera;
  Gx::SharedPtr<GxStrategy> _spStrategy;
  // What the cached display lists were made from.
  const GxModelContext* _pCachedContext = nullptr;
  unsigned _uCachedVersion = 0;
};
