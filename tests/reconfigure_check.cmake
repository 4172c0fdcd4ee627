# Configures a scratch build folder again and again, as a packager or a user
# changing settings would, and checks the settings the check tool is built with.
# Run with -DSOURCE=<source folder> -DBUILD=<scratch build folder>.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE "${BUILD}")

function(configure)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -DBUILD_TESTING=OFF
                          ${ARGN}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with ${ARGN} failed: ${errors}")
  endif()
endfunction()

function(expect_setting name value)
  file(STRINGS "${BUILD}/generated/settings/Settings.h" lines REGEX "^constexpr char ${name}\\[\\]")
  string(REGEX MATCH "= \"(.*)\"" matched "${lines}")
  if(NOT matched OR NOT "${CMAKE_MATCH_1}" STREQUAL "${value}")
    message(FATAL_ERROR "after ${step}: expected ${name} \"${value}\", the build has: ${lines}")
  endif()
endfunction()

set(step "a first configure")
configure(-DKORVANE_WEBSITE=http://first.example.test)
expect_setting(websiteSetting "http://first.example.test")
expect_setting(downloadSetting "")

set(step "a reconfigure with another web site")
configure(-DKORVANE_WEBSITE=http://second.example.test)
expect_setting(websiteSetting "http://second.example.test")
expect_setting(downloadSetting "")

set(step "a download page of the build's own")
configure(-DKORVANE_DOWNLOAD=http://pages.example.test/get)
expect_setting(downloadSetting "http://pages.example.test/get")

set(step "a reconfigure with another web site and the page of its own")
configure(-DKORVANE_WEBSITE=http://third.example.test)
expect_setting(websiteSetting "http://third.example.test")
expect_setting(downloadSetting "http://pages.example.test/get")

set(step "the page set back to empty")
configure(-DKORVANE_DOWNLOAD=)
expect_setting(downloadSetting "")

# Every configure here has BUILD_TESTING off: with the examples off too, nothing
# but the two programs is left to build.
set(step "the examples turned off")
if(NOT EXISTS "${BUILD}/service")
  message(FATAL_ERROR "the release service is not configured while the examples are on")
endif()
file(REMOVE_RECURSE "${BUILD}")
configure(-DKORVANE_BUILD_EXAMPLES=OFF)
foreach(folder service tests fuzz)
  if(EXISTS "${BUILD}/${folder}")
    message(FATAL_ERROR "after ${step}: ${folder}/ is still configured")
  endif()
endforeach()

file(REMOVE_RECURSE "${BUILD}")
