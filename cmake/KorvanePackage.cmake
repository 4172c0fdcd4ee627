# The Debian package "korvane": both programs and their manual pages, stripped,
# with the copyright file and the changelog made from CHANGELOG.md. `cpack -G DEB`
# in a build folder makes it (the release preset's build is the one meant for it).
# Every time it carries is the date of the changelog's newest section, unless
# SOURCE_DATE_EPOCH says otherwise, so that two builds of it are the same.
# Upstream, who write the tools and sign their changelog, whoever makes the package.
set(KORVANE_UPSTREAM "korvane developers <korvane@korvane.example.org>")
set(KORVANE_MAINTAINER "${KORVANE_UPSTREAM}" CACHE STRING
  "The package's Maintainer field alone: a name and an address")

include(${CMAKE_CURRENT_LIST_DIR}/KorvaneChangelog.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
korvane_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/changelog
                         korvane "${KORVANE_UPSTREAM}" ${KORVANE_CHECK_RELEASE}
                         "${KORVANE_CHECK_DATE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)

# Manual pages and the changelog are installed compressed, as Debian keeps them.
set(pages ${PROJECT_BINARY_DIR}/man/korvane_check.1 ${PROJECT_BINARY_DIR}/man/korvane_chrono.1)
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog)
find_program(KORVANE_GZIP gzip)
if(KORVANE_GZIP)
  foreach(file ${pages} ${changelog})
    add_custom_command(OUTPUT ${file}.gz COMMAND ${KORVANE_GZIP} -9nkf ${file} DEPENDS ${file}
                       VERBATIM)
    list(APPEND compressed ${file}.gz)
  endforeach()
  add_custom_target(korvane_compressed_documents ALL DEPENDS ${compressed})
  list(TRANSFORM pages APPEND .gz)
  set(changelog ${changelog}.gz)
endif()
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A stripped program keeps the compiler's .comment section, which nothing reads.
if(CMAKE_OBJCOPY)
  foreach(program korvane_check korvane_chrono)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
endif()")
  endforeach()
endif()

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build-step tools of the korvane kit for Xcode sketches")
# The long description says what the tools do to the user's machine.
if(KORVANE_UPDATE_CHECK)
  set(korvaneQuery "Once per\n\
build it asks the kit's web site,\n\
${KORVANE_WEBSITE},\n\
for the newest release, sending the board and the project's release\n\
(KORVANE_NO_UPDATE_CHECK=1 in the build's environment turns that off); on a\n\
project's first build it offers a newer release in a dialog whose default\n\
button opens the download page.")
else()
  set(korvaneQuery "This build\n\
never contacts the kit's web site and never offers a release: updates come\n\
with the distribution.")
endif()
if(KORVANE_CHRONO_MARKS STREQUAL "user")
  set(korvaneMarks "it keeps its start\n\
mark in a small file in the user's runtime or cache folder.")
else()
  set(korvaneMarks "it keeps its start\n\
mark in a small file beside itself where its folder takes one, else in the\n\
user's runtime or cache folder.")
endif()
set(CPACK_PACKAGE_DESCRIPTION
  "korvane_check checks a korvane project once per build: the Xcode release, and\n\
the kit's releases in the project and in the installed template. ${korvaneQuery}\n\
It removes one obsolete folder of the user's Xcode templates,\n\
Library/Developer/Xcode/Templates/Project Template, below the user folder it\n\
takes from the project's path.\n\
korvane_chrono is a stopwatch for the steps of a build: ${korvaneMarks}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVANE_WEBSITE}")
set(CPACK_STRIP_FILES ON)
# The package is the same whoever makes it, whatever the umask: dpkg-deb makes it
# again from cpack's files, with Debian's modes.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KorvaneDebianPackage.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog and the browser of the first-build offer on Linux, which a build
# without the update check has neither of.
if(KORVANE_UPDATE_CHECK)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, xdg-utils")
endif()
korvane_seconds_since_1970("${KORVANE_CHECK_DATE}" KORVANE_RELEASE_EPOCH)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
