# Installs the build into a fresh prefix and checks that both programs and both
# manual pages land in their usual places. Run with -DBUILD=<build folder>.
set(prefix "${BUILD}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/korvane_check bin/korvane_chrono share/man/man1/korvane_check.1
             share/man/man1/korvane_chrono.1)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND "${prefix}/bin/korvane_chrono" -v OUTPUT_VARIABLE version)
if(NOT version STREQUAL "korvane_chrono\t version 4.0.0 for korvane\n")
  message(FATAL_ERROR "the installed korvane_chrono answers: ${version}")
endif()
file(REMOVE_RECURSE "${prefix}")
