#pragma once
// GxChron: a stopwatch.
#include <chrono>

class GxChron {
 public:
  GxChron() { start(); }
  void start() { _t0 = std::chrono::steady_clock::now(); }
  // Seconds since the last start.
  double getTime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - _t0).count();
  }

 private:
  std::chrono::steady_clock::time_point _t0;
};
