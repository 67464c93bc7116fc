/*
 * Keeps one failure record per thread, so threads do not see each other's errors. A new failure
 * overwrites the details of the last one, while the error count keeps rising until a clear.
 */
#include "host/core/GxErrorState.h"

namespace {
thread_local GxErrorRecord t_error;
}

bool GxErrorState::throwStdError(const char* className, const char* operation, const char* text,
                                 int severity) {
  t_error.className = className ? className : "";
  t_error.operation = operation ? operation : "";
  t_error.text = text ? text : "";
  t_error.severity = severity;
  t_error.isSet = true;
  t_error.rethrowCount = 0;
  ++t_error.errorCount;
  return false;
}

bool GxErrorState::rethrowError() {
  ++t_error.rethrowCount;
  return false;
}

bool GxErrorState::hasError() { return t_error.isSet; }

// Refers to the calling thread's live record, so a later failure or clear changes what the caller
// sees.
const GxErrorRecord& GxErrorState::lastError() { return t_error; }

void GxErrorState::clearError() { t_error = GxErrorRecord{}; }

std::string GxErrorState::describe() {
  if (!t_error.isSet) return std::string();
  return t_error.className + "::" + t_error.operation + ": " + t_error.text + " (severity " +
         std::to_string(t_error.severity) + ")";
}
