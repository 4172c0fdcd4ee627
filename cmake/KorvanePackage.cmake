# The Debian package "korvane": both programs and their manual pages, stripped.
# `cpack -G DEB` in a build folder makes it (the release preset's build is the
# one meant for it).
set(KORVANE_MAINTAINER "korvane developers <korvane@korvane.example.org>" CACHE STRING
  "The package's Maintainer field: a name and an address")

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build-step tools of the korvane kit for Xcode sketches")
set(CPACK_PACKAGE_DESCRIPTION
  "korvane_check checks a korvane project once per build: the Xcode release, the obsolete\n\
template folder and the kit's releases, offering a newer one on a project's first build.\n\
korvane_chrono is a stopwatch for the steps of a build.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog and the browser of the first-build offer on Linux.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, xdg-utils")
include(CPack)
