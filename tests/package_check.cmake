# Makes the Debian package as the README says, with the release preset, twice, in
# two scratch folders a second apart, at umask 022 and 0002 and without
# SOURCE_DATE_EPOCH: the two must be the same to the byte. Then checks its fields, unpacks it and runs the programs
# found there, as root and as an ordinary user, and has lintian review it.
# Run with -DSOURCE=<source folder> -DBUILD=<scratch folder> -DVERSION=<the package's version>.
cmake_minimum_required(VERSION 3.21)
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
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${BUILD}")

function(run_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
endfunction()

# The package of a release build in the folder, as the README's commands make it,
# by a builder whose umask is the one given; further arguments go to the configure
# step.
function(make_package folder result mask)
  set(withTheMask sh -c "umask ${mask} && exec \"$0\" \"$@\"")
  run_step(${withTheMask} "${CMAKE_COMMAND}" --preset release -B "${folder}" ${ARGN})
  run_step(${withTheMask} "${CMAKE_COMMAND}" --build "${folder}" -j 4)
  run_step(${withTheMask} "${CMAKE_CPACK_COMMAND}" -G DEB -B "${folder}/package" --config
           "${folder}/CPackConfig.cmake")
  file(GLOB made "${folder}/package/korvane_*.deb")
  list(LENGTH made count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack -G DEB made no single package in ${folder}/package")
  endif()
  set(${result} "${made}" PARENT_SCOPE)
endfunction()

make_package("${BUILD}/first" package 022)
# Without dpkg-shlibdeps no package is made: it would have no Depends.
file(MAKE_DIRECTORY "${BUILD}/bin")
file(CREATE_LINK "${DPKG_DEB}" "${BUILD}/bin/dpkg-deb" SYMBOLIC)
execute_process(COMMAND env "PATH=${BUILD}/bin" "${CMAKE_CPACK_COMMAND}" -G DEB
                        -B "${BUILD}/first/without" --config "${BUILD}/first/CPackConfig.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "korvane: the package's Depends need dpkg-shlibdeps")
  message(FATAL_ERROR "without dpkg-shlibdeps, cpack gave ${result}:\n${output}")
endif()
file(GLOB made "${BUILD}/first/without/korvane_*.deb")
if(made)
  message(FATAL_ERROR "without dpkg-shlibdeps, a package was made: ${made}")
endif()
# Made again a second later by a builder whose umask lets the group write (Debian's
# for users with a group of their own): the same file.
execute_process(COMMAND sleep 1)
make_package("${BUILD}/second" again 0002)
get_filename_component(name "${package}" NAME)
if(NOT name MATCHES "^korvane_${VERSION}_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "the package is named ${name}")
endif()
file(SHA256 "${package}" firstSum)
file(SHA256 "${again}" secondSum)
if(NOT firstSum STREQUAL secondSum)
  message(FATAL_ERROR "two builds of the package differ: ${package} and ${again}")
endif()

# Its members as dpkg-deb makes them: xz-compressed, each of mode 0644.
find_program(AR ar)
if(AR)
  execute_process(COMMAND "${AR}" tv "${package}" OUTPUT_VARIABLE members)
  string(REGEX REPLACE "0/0 +[0-9]+ [A-Z][a-z][a-z] [^\n]* " "0/0 " members "${members}")
  if(NOT members STREQUAL
     "rw-r--r-- 0/0 debian-binary\nrw-r--r-- 0/0 control.tar.xz\nrw-r--r-- 0/0 data.tar.xz\n")
    message(FATAL_ERROR "the package's members are:\n${members}")
  endif()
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
expect_field(Depends "(^|, )libc6 .*(^|, )libcurl4( |,|$).*(^|, )libstdc\\+\\+6( |,|$)")
expect_field(Recommends "^zenity, xdg-utils$")
expect_field(Maintainer "^.+ <.+@.+>$")
expect_field(Description "web site.*sending the board.*KORVANE_NO_UPDATE_CHECK.*Project Template.*stopwatch")
expect_field(Homepage "^https?://[^ ]+$")

# Exactly the programs, their pages, the copyright file and the changelog.
execute_process(COMMAND "${DPKG_DEB}" --contents "${package}" OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n]\n" files "${listing}")
string(REPLACE "\n" "" files "${files}")
set(expected ./usr/bin/korvane_check ./usr/bin/korvane_chrono
             ./usr/share/doc/korvane/changelog.gz ./usr/share/doc/korvane/copyright
             ./usr/share/man/man1/korvane_check.1.gz ./usr/share/man/man1/korvane_chrono.1.gz)
list(SORT files)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds ${files}, not ${expected}")
endif()

# Every file's time is the day of CHANGELOG.md's newest section, at its first second.
file(STRINGS "${SOURCE}/CHANGELOG.md" sections REGEX "^## [^ ]+ \\(")
list(GET sections 0 newest)
string(REGEX MATCH "\\(([A-Z][a-z][a-z]) ([0-9]+), ([0-9]+)\\)" matched "${newest}")
set(monthName "${CMAKE_MATCH_1}")
set(day "${CMAKE_MATCH_2}")
set(year "${CMAKE_MATCH_3}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${monthName}" month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
set(released "${year}-${month}-${day} 00:00")
set(ENV{TZ} UTC)
execute_process(COMMAND "${DPKG_DEB}" --contents "${package}" OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "[0-9]+-[0-9]+-[0-9]+ [0-9]+:[0-9]+" times "${listing}")
list(REMOVE_DUPLICATES times)
if(NOT times STREQUAL released)
  message(FATAL_ERROR "the package's files carry ${times}, not ${released} (${newest})")
endif()

# A packager's name is the Maintainer field and nothing else: upstream's contact
# and the changelog's signer stay the kit's developers.
set(packager "Jane Packager <jane@packager.example.net>")
make_package("${BUILD}/packager" packaged 022 "-DKORVANE_MAINTAINER=${packager}")
execute_process(COMMAND "${DPKG_DEB}" --field "${packaged}" Maintainer
                OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT maintainer STREQUAL packager)
  message(FATAL_ERROR "the packager's package names \"${maintainer}\" as its maintainer")
endif()
execute_process(COMMAND "${DPKG_DEB}" -x "${packaged}" "${BUILD}/packaged")
execute_process(COMMAND gzip -dc "${BUILD}/packaged/usr/share/doc/korvane/changelog.gz"
                OUTPUT_VARIABLE changelog)
file(READ "${BUILD}/packaged/usr/share/doc/korvane/copyright" copyright)
execute_process(COMMAND "${DPKG_DEB}" --field "${package}" Maintainer
                OUTPUT_VARIABLE upstream OUTPUT_STRIP_TRAILING_WHITESPACE)
if(changelog MATCHES "Jane" OR copyright MATCHES "Jane" OR
   NOT copyright MATCHES "Upstream-Contact: ${upstream}\n" OR
   NOT changelog MATCHES "\n -- ${upstream}  ")
  message(FATAL_ERROR "the packager's name reaches upstream's texts:\n${copyright}\n${changelog}")
endif()

set(root "${BUILD}/root")
execute_process(COMMAND "${DPKG_DEB}" -x "${package}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x cannot unpack the package")
endif()

# The packaged stopwatch's page says where its marks live: never beside it.
execute_process(COMMAND gzip -dc "${root}/usr/share/man/man1/korvane_chrono.1.gz"
                OUTPUT_VARIABLE page)
if(NOT page MATCHES "_chrono\nin the user's own mark folder" OR
   NOT page MATCHES "This copy keeps every mark in the user's own folder" OR
   page MATCHES "tool's folder>/_chrono")
  message(FATAL_ERROR "the packaged korvane_chrono's page does not say its marks live in the user's folder")
endif()

# The manual pages as man-db and mandoc read them: nothing to warn of, and no source
# line longer than 80 bytes.
find_program(MANDOC mandoc)
foreach(page korvane_check korvane_chrono)
  execute_process(COMMAND gzip -dc "${root}/usr/share/man/man1/${page}.1.gz"
                  OUTPUT_FILE "${BUILD}/${page}.1")
  file(STRINGS "${BUILD}/${page}.1" long REGEX "^.................................................................................")
  if(long)
    message(FATAL_ERROR "${page}.1 has lines longer than 80 bytes: ${long}")
  endif()
  if(MANDOC)
    execute_process(COMMAND "${MANDOC}" -T lint -W warning "${BUILD}/${page}.1"
                    OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
    if(NOT lint STREQUAL "")
      message(FATAL_ERROR "mandoc -T lint finds in ${page}.1:\n${lint}")
    endif()
  elseif(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "missing on this build server: mandoc (scripts/setup.sh installs it as root)")
  endif()
endforeach()
set(unreviewed "")
if(NOT MANDOC)
  list(APPEND unreviewed "the pages (mandoc is missing)")
endif()

# The stopwatch needs the C library alone.
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND "${READELF}" -d "${root}/usr/bin/korvane_chrono" OUTPUT_VARIABLE dynamic)
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
  if(NOT needed STREQUAL "Shared library: [libc.so.6]")
    message(FATAL_ERROR "the packaged korvane_chrono needs ${needed}")
  endif()
endif()

function(run_unpacked expected)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${ARGN} gave status ${status}, output \"${out}\", errors \"${err}\"")
  endif()
endfunction()
run_unpacked("^korvane_check\t version ${VERSION} for korvane\n$" "${root}/usr/bin/korvane_check" -v)
run_unpacked("^korvane_chrono\t version [0-9.]+ for korvane\n$" "${root}/usr/bin/korvane_chrono" -v)
# The packaged stopwatch's help says where this build keeps its marks: never beside itself.
execute_process(COMMAND "${root}/usr/bin/korvane_chrono" --help OUTPUT_VARIABLE help)
if(help MATCHES "beside the tool" OR NOT help MATCHES "in the user's own mark folder \\(this\nbuild keeps none beside itself\\)")
  message(FATAL_ERROR "the packaged korvane_chrono's help does not say its marks live in the user's folder:\n${help}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/stripped_check.cmake)
expect_stripped("${root}/usr/bin/korvane_check")
expect_stripped("${root}/usr/bin/korvane_chrono")

# The packaged stopwatch writes nothing beside itself, whoever runs it (root in a
# container or under sudo too): the mark lives in the user's own folder, and the
# step is timed.
file(MAKE_DIRECTORY "${BUILD}/home")
set(asTheCaller env -i PATH=/usr/bin:/bin HOME=${BUILD}/home)
run_unpacked("^$" ${asTheCaller} "${root}/usr/bin/korvane_chrono")
file(GLOB beside "${root}/usr/bin/_chrono*")
if(beside)
  message(FATAL_ERROR "the packaged korvane_chrono wrote beside itself: ${beside}")
endif()
run_unpacked("^[0-9]+ ms\n$" ${asTheCaller} "${root}/usr/bin/korvane_chrono" -ms)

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

# lintian, where it is installed, reviews the package as Debian would: it must
# find nothing at all, and the package carries no override.
find_program(LINTIAN lintian)
if(LINTIAN)
  # Its scratch files in a folder of the test's own, not in the system's /tmp.
  file(MAKE_DIRECTORY "${BUILD}/lintian")
  execute_process(COMMAND env "TMPDIR=${BUILD}/lintian" "${LINTIAN}" --pedantic --display-info
                          "${package}"
                  OUTPUT_VARIABLE review ERROR_VARIABLE complaints)
  if(NOT review STREQUAL "")
    message(FATAL_ERROR "lintian --pedantic --display-info finds:\n${review}${complaints}")
  endif()
elseif(NOT "$ENV{CI}" STREQUAL "")
  message(FATAL_ERROR "missing on this build server: lintian (scripts/setup.sh installs it as root)")
else()
  list(APPEND unreviewed "the package (lintian is missing)")
endif()

# The package of a build without the update check, whose stopwatch writes beside
# itself, says what that build does: no dialog or browser to recommend, no query,
# marks beside the tool.
make_package("${BUILD}/other" package 022 -DKORVANE_UPDATE_CHECK=OFF -DKORVANE_CHRONO_MARKS=beside)
expect_field(Recommends "^$")
expect_field(Description "never contacts the kit's web site.*beside itself where its folder takes one")
file(REMOVE_RECURSE "${BUILD}")
if(unreviewed)
  list(JOIN unreviewed ", " unreviewed)
  message("skipped: the package was made and read, but not reviewed: ${unreviewed} "
          "(scripts/setup.sh installs them as root)")
endif()
