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
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}")
endif()
foreach(re IN LISTS EXPECT)
  if(NOT out MATCHES "${re}")
    message(FATAL_ERROR "standard output does not match '${re}'")
  endif()
endforeach()
foreach(re IN LISTS EXPECT_ERR)
  if(NOT err MATCHES "${re}")
    message(FATAL_ERROR "standard error does not match '${re}'")
  endif()
endforeach()
foreach(f IN LISTS EXPECT_FILE)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "${f} was not written")
  endif()
endforeach()
if(DEFINED NO_FILE AND EXISTS "${NO_FILE}")
  message(FATAL_ERROR "${NO_FILE} was written")
endif()
