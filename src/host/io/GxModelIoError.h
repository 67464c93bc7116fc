#pragma once
// Error records of the model file functions: the text names the file and
// the problem, as in "Model file 'part.obj': no geometry".
#include <cstdarg>

#include "host/core/GxErrorState.h"

// Records the failure of `operation` of `className` with the text
// "Model file '<path>': <printf-formatted problem>"; returns false.
bool gxModelFileError(const char* className, const char* operation, int severity, const char* path,
                      const char* problemFormat, ...) __attribute__((format(printf, 5, 6)));
// The same with the arguments in `args` and `prefix` put before the problem.
bool gxModelFileErrorV(const char* className, const char* operation, int severity, const char* path,
                       const char* prefix, const char* problemFormat, va_list args)
    __attribute__((format(printf, 6, 0)));
