# Runs PROGRAM with ARGS (a list) and fails unless it exits with 0 and its
# output matches every regular expression in EXPECT (a list).
execute_process(COMMAND ${PROGRAM} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${PROGRAM} ${ARGS}\n${out}${err}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit code ${rc}, expected 0")
endif()
foreach(re IN LISTS EXPECT)
  if(NOT out MATCHES "${re}")
    message(FATAL_ERROR "standard output does not match '${re}'")
  endif()
endforeach()
