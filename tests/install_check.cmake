# Installs the build, stripped, into a fresh prefix and checks that both programs
# and both manual pages land in their usual places, telling the releases they were built
# with. Run with -DBUILD=<build folder> -DKORVANE_CHECK_RELEASE=… -DKORVANE_CHRONO_RELEASE=….
include(${CMAKE_CURRENT_LIST_DIR}/stripped_check.cmake)
set(prefix "${BUILD}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}" --strip
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/korvane_check bin/korvane_chrono share/man/man1/korvane_check.1.gz
             share/man/man1/korvane_chrono.1.gz share/doc/korvane/copyright
             share/doc/korvane/changelog.gz)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(tool korvane_check korvane_chrono)
  string(TOUPPER ${tool} upper)
  execute_process(COMMAND "${prefix}/bin/${tool}" -v OUTPUT_VARIABLE version)
  if(NOT version STREQUAL "${tool}\t version ${${upper}_RELEASE} for korvane\n")
    message(FATAL_ERROR "the installed ${tool} answers: ${version}")
  endif()
  expect_stripped("${prefix}/bin/${tool}")
  execute_process(COMMAND gzip -dc "${prefix}/share/man/man1/${tool}.1.gz" OUTPUT_VARIABLE page)
  string(REGEX MATCH "^[^\n]*" header "${page}")
  if(NOT header MATCHES "\"korvane ${${upper}_RELEASE}\"")
    message(FATAL_ERROR "the installed manual page of ${tool} begins: ${header}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
