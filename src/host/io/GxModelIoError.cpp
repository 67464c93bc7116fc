/*
 * Formats the text of a model file failure and records it through GxErrorState. The variadic form
 * only packs its arguments and hands them to the va_list form without a prefix.
 */
#include "host/io/GxModelIoError.h"

#include <cstdio>
#include <string>

bool gxModelFileErrorV(const char* className, const char* operation, int severity, const char* path,
                       const char* prefix, const char* problemFormat, va_list args) {
  // Longer problems are cut to 511 characters; path and prefix are appended outside this buffer
  // and stay whole.
  char problem[512];
  std::vsnprintf(problem, sizeof problem, problemFormat, args);
  std::string text = "Model file '";
  text += path ? path : "";
  text += "': ";
  text += prefix ? prefix : "";
  text += problem;
  return GxErrorState::throwStdError(className, operation, text.c_str(), severity);
}

bool gxModelFileError(const char* className, const char* operation, int severity, const char* path,
                      const char* problemFormat, ...) {
  va_list args;
  va_start(args, problemFormat);
  gxModelFileErrorV(className, operation, severity, path, nullptr, problemFormat, args);
  va_end(args);
  return false;
}
