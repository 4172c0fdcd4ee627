# Makes the Debian package from the build folder, checks its fields, unpacks it
# into a scratch folder and runs the programs found there, as a packager would.
# Run with -DBUILD=<build folder> -DVERSION=<the package's version> -DHARDENED=<ON|OFF>.
cmake_minimum_required(VERSION 3.16)
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
  set(reason "dpkg-deb and dpkg-shlibdeps are needed (scripts/setup.sh installs dpkg-dev as root)")
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "missing on this build server: ${reason}")
  endif()
  message("skipped: ${reason}")
  return()
endif()

set(scratch "${BUILD}/package-check")
file(REMOVE_RECURSE "${scratch}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB -B "${scratch}"
                WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB package "${scratch}/korvane_*.deb")
list(LENGTH package count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB made no single package:\n${output}")
endif()

function(expect_field field pattern)
  execute_process(COMMAND "${DPKG_DEB}" --field "${package}" ${field}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "the package's ${field} is \"${value}\", not like \"${pattern}\"")
  endif()
endfunction()
expect_field(Package "^korvane$")
expect_field(Version "^${VERSION}$")
expect_field(Depends "(^|, )libc6 .*(^|, )libcurl4( |,|$)")
expect_field(Recommends "^zenity, xdg-utils$")
expect_field(Maintainer "^.+ <.+@.+>$")
expect_field(Description ".")
execute_process(COMMAND "${DPKG_DEB}" --info "${package}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --info cannot read the package")
endif()

set(root "${scratch}/root")
execute_process(COMMAND "${DPKG_DEB}" -x "${package}" "${root}" RESULT_VARIABLE result)
foreach(path usr/bin/korvane_check usr/bin/korvane_chrono usr/share/man/man1/korvane_check.1.gz
             usr/share/man/man1/korvane_chrono.1.gz usr/share/doc/korvane/copyright
             usr/share/doc/korvane/changelog.gz usr/share/lintian/overrides/korvane)
  if(NOT result EQUAL 0 OR NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "not in the package: ${path}")
  endif()
endforeach()

function(run_unpacked expected)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${ARGN} gave status ${status}, output \"${out}\", errors \"${err}\"")
  endif()
endfunction()
run_unpacked("^korvane_check\t version ${VERSION} for korvane\n$" "${root}/usr/bin/korvane_check" -v)
run_unpacked("^korvane_chrono\t version [0-9.]+ for korvane\n$" "${root}/usr/bin/korvane_chrono" -v)
run_unpacked("^$" "${root}/usr/bin/korvane_chrono")
run_unpacked("^[0-9]+ ms\n$" "${root}/usr/bin/korvane_chrono" -ms)

include(${CMAKE_CURRENT_LIST_DIR}/stripped_check.cmake)
expect_stripped("${root}/usr/bin/korvane_check")
expect_stripped("${root}/usr/bin/korvane_chrono")

# The packaged stopwatch as an ordinary user meets it: in a folder only root may
# write, the mark kept in the user's own folder.
find_program(SETPRIV setpriv)
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(user STREQUAL "0" AND SETPRIV)
  execute_process(COMMAND mktemp -d /tmp/korvane-package-XXXXXX OUTPUT_VARIABLE installed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(COPY "${root}/usr/bin/korvane_chrono" DESTINATION "${installed}/usr/bin")
  file(MAKE_DIRECTORY "${installed}/home")
  execute_process(COMMAND chmod -R a+rX,go-w "${installed}")
  execute_process(COMMAND chown 65534:65534 "${installed}/home")
  set(asAUser env -i PATH=/usr/bin:/bin HOME=${installed}/home
              "${SETPRIV}" --reuid=65534 --regid=65534 --clear-groups)
  run_unpacked("^$" ${asAUser} "${installed}/usr/bin/korvane_chrono")
  run_unpacked("^[0-9]+ ms\n$" ${asAUser} "${installed}/usr/bin/korvane_chrono" -ms)
  file(REMOVE_RECURSE "${installed}")
endif()

# lintian, where it is installed, reviews the package as Debian would; only the
# tags the package overrides, with its reasons, may be left. A build that is not
# hardened (the sanitizers') makes no package to ship, and is not reviewed.
find_program(LINTIAN lintian)
if(NOT HARDENED)
  message("lintian not run: this build is not hardened, so its package is none to ship")
elseif(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --pedantic --display-info "${package}"
                  OUTPUT_VARIABLE review ERROR_VARIABLE complaints)
  if(NOT review STREQUAL "")
    message(FATAL_ERROR "lintian --pedantic --display-info finds:\n${review}${complaints}")
  endif()
elseif(NOT "$ENV{CI}" STREQUAL "")
  message(FATAL_ERROR "missing on this build server: lintian (scripts/setup.sh installs it as root)")
endif()
file(REMOVE_RECURSE "${scratch}")
