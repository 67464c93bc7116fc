# Shared by the command scripts: fails unless the run's exit code rc is
# EXPECT_RC, its standard output out matches every regular expression in
# EXPECT and its standard error err every one in EXPECT_ERR (lists).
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
