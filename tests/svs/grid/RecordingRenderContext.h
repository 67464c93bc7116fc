#pragma once
// A render context without a device for the simplifier's tests: it records
// the model-matrix operations and display-list compilation, and answers the
// display-list query as told.
#include <set>
#include <string>
#include <vector>

#include "host/render/GxRenderContext.h"

class RecordingRenderContext : public GxRenderContext {
 public:
  using Mat4 = GxSquareMatrix<double, 4>;

  RecordingRenderContext(int w, int h) : GxRenderContext(w, h) {}

  // What isDspListDefined answers: -1 for "when compiled", else 0 or 1.
  int iDefinedAnswer = -1;
  // "push", "mult", "pop", "begin", "end" in call order, and the matrices
  // multiplied.
  std::vector<std::string> vCalls;
  std::vector<Mat4> vMult;
  std::set<unsigned> setCompiled;
  int nReleased = 0;

  bool makeCurrent() override {
    _bCurrent = true;
    return true;
  }
  bool release() override {
    _bCurrent = false;
    ++nReleased;
    return true;
  }
  bool isCurrent() const override { return _bCurrent; }
  bool destroyOffScreenWindow() override { return true; }
  bool clear(unsigned int) override { return true; }
  bool readPixels(int, int, int, int, unsigned int, unsigned int, unsigned int, void*,
                  std::size_t) override {
    return true;
  }
  bool applyMatrices() override { return true; }
  bool pushModelMatrix() override {
    vCalls.push_back("push");
    ++_cModelDepth;
    return true;
  }
  bool multModelMatrix(const Mat4& m) override {
    vCalls.push_back("mult");
    vMult.push_back(m);
    return true;
  }
  bool popModelMatrix() override {
    vCalls.push_back("pop");
    --_cModelDepth;
    return true;
  }
  bool setMaterial(const MaterialColors&) override { return true; }
  bool useShaderProgram(unsigned int) override { return true; }
  bool isDspListDefined(unsigned int h) const override {
    return iDefinedAnswer < 0 ? setCompiled.count(h) != 0 : iDefinedAnswer != 0;
  }
  bool beginDspList(unsigned int h) override {
    vCalls.push_back("begin");
    _hCompiling = h;
    return true;
  }
  bool endDspList() override {
    vCalls.push_back("end");
    setCompiled.insert(_hCompiling);
    _hCompiling = 0;
    return true;
  }
  bool callDspList(unsigned int) override { return true; }

 protected:
  bool _stateChanged(unsigned int) override { return true; }

 private:
  bool _bCurrent = false;
};
