# Runs `PROGRAM batch WORK/jobs.json ARGS` on a copy of the job file JOBS in a
# fresh folder WORK (with the example models and paths copied beside it when
# EXAMPLES names the examples folder) and fails unless the exit code is
# EXPECT_RC, standard output matches every regular expression in EXPECT,
# standard error every one in EXPECT_ERR, every file in EXIST (relative to
# WORK) exists and no file in NO_FILE does.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
configure_file(${JOBS} ${WORK}/jobs.json COPYONLY)
if(EXAMPLES)
  file(COPY ${EXAMPLES}/models ${EXAMPLES}/paths DESTINATION ${WORK})
endif()
execute_process(COMMAND ${PROGRAM} batch ${WORK}/jobs.json ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${PROGRAM} batch ${WORK}/jobs.json ${ARGS}\n${out}${err}")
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
