# Runs `PROGRAM batch WORK/jobs.json ARGS` on a copy of the job file JOBS in a
# fresh folder WORK (with the example models and paths copied beside it when
# EXAMPLES names the examples folder) and fails unless the exit code is
# EXPECT_RC, standard output matches every regular expression in EXPECT,
# standard error every one in EXPECT_ERR, every file in EXIST (relative to
# WORK) exists, no file in NO_FILE does, and for every "FILE|REGEX" in
# FILE_MATCH the file (relative to WORK) matches the regular expression.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
configure_file(${JOBS} ${WORK}/jobs.json COPYONLY)
if(EXAMPLES)
  file(COPY ${EXAMPLES}/models ${EXAMPLES}/paths DESTINATION ${WORK})
endif()
execute_process(COMMAND ${PROGRAM} batch ${WORK}/jobs.json ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${PROGRAM} batch ${WORK}/jobs.json ${ARGS}\n${out}${err}")
include(${CMAKE_CURRENT_LIST_DIR}/CheckRun.cmake)
foreach(f IN LISTS EXIST)
  if(NOT EXISTS ${WORK}/${f})
    message(FATAL_ERROR "${f} was not written")
  endif()
endforeach()
foreach(f IN LISTS NO_FILE)
  if(EXISTS ${WORK}/${f})
    message(FATAL_ERROR "${f} exists, but should not")
  endif()
endforeach()
foreach(pair IN LISTS FILE_MATCH)
  string(FIND "${pair}" "|" bar)
  string(SUBSTRING "${pair}" 0 ${bar} f)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${pair}" ${bar} -1 re)
  if(NOT EXISTS ${WORK}/${f})
    message(FATAL_ERROR "${f} was not written")
  endif()
  file(READ ${WORK}/${f} text)
  if(NOT text MATCHES "${re}")
    message(FATAL_ERROR "${f} does not match '${re}'")
  endif()
endforeach()
