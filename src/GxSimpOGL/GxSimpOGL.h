#pragma once
// The public API of the simplifier library: the library frame, the host
// toolkit, the sweep paths and the simplifiers.

#include "host/core/GxBase.h"
#include "host/core/GxBitVec.h"
#include "host/core/GxBox3.h"
#include "host/core/GxChron.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxFactory.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxHostLibs.h"
#include "host/core/GxMutex.h"
#include "host/core/GxPlatform.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxStream.h"
#include "host/core/GxString.h"
#include "host/core/GxThread.h"
#include "host/core/GxThreadPool.h"
#include "host/core/GxType.h"
#include "host/core/GxTypes.h"
#include "host/core/GxVec.h"

#include "host/scene/GxNode.h"
#include "host/scene/GxSimplifier.h"

// Host rendering
#include "host/render/GxGAPIObjMgr.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"

#include "lib/GxERMCaptureSimplifier.h"
#include "lib/GxSimpOGLLib.h"

#include "svs/grid/SweptVolumeCamera.h"
#include "svs/setup/SweptVolumeSimplifier.h"
#include "visibility/GxVisibilitySimplifier.h"
