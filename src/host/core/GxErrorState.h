#pragma once
// Per-thread record of the last failure. Operations that fail record what
// failed (class, operation, text, severity) and return false; callers that
// pass a failure on call rethrowError().
#include <string>

// Severities used throughout the library.
enum GxSeverity : int {
  GX_SEV_ARGUMENT = 1,         // a refused argument
  GX_SEV_INTERNAL = 5,         // a broken precondition or internal inconsistency
  GX_SEV_MEMORY = 20,          // memory and allocation failures
  GX_SEV_ABORTED = 103,        // a run stopped by the client's progress callback
  GX_SEV_RENDER_CONTEXT = 200  // a render context that cannot be created
};

struct GxErrorRecord {
  std::string className;
  std::string operation;
  std::string text;
  int severity = 0;
  bool isSet = false;
  unsigned rethrowCount = 0;  // how often the failure was passed on
  unsigned errorCount = 0;    // failures recorded since the last clear
};

class GxErrorState {
 public:
  // Records a failure; always returns false so that callers can write
  // `return GxErrorState::throwStdError(...)`.
  static bool throwStdError(const char* className, const char* operation, const char* text,
                            int severity);
  // Passes the recorded failure on to the caller; the record stays as it is.
  static bool rethrowError();

  static bool hasError();
  static const GxErrorRecord& lastError();
  static void clearError();
  // "class::operation: text (severity N)", or "" when nothing is recorded.
  static std::string describe();
};
