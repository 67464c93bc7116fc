# Runs PROGRAM with ARGS (a list) and fails unless it exits with EXPECT_RC
# (0 when not given) and its standard output matches every regular
# expression in EXPECT (a list) and its standard error every one in
# EXPECT_ERR (a list). With NO_FILE, the file named there must not exist
# after the run; every file in EXPECT_FILE (a list) must.
if(NOT DEFINED EXPECT_RC)
  set(EXPECT_RC 0)
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${PROGRAM} ${ARGS}\n${out}${err}")
include(${CMAKE_CURRENT_LIST_DIR}/CheckRun.cmake)
foreach(f IN LISTS EXPECT_FILE)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "${f} was not written")
  endif()
endforeach()
if(DEFINED NO_FILE AND EXISTS "${NO_FILE}")
  message(FATAL_ERROR "${NO_FILE} was written")
endif()
