# Run by cpack once it has made the Debian package: the package is made again by
# dpkg-deb from the same files, as Debian makes its own, so that it is the same
# whoever builds it: its members xz-compressed, and every mode Debian's (folders
# and programs 0755, other files 0644) whatever the builder's umask, which cpack
# would otherwise carry into the archive's members and folders.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(KORVANE_DPKG_DEB dpkg-deb NO_CACHE REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${KORVANE_DPKG_DEB}" --raw-extract "${package}" "${tree}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "korvane: dpkg-deb cannot unpack ${package}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" OR entry MATCHES "/usr/bin/[^/]+$")
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(CHMOD "${tree}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  execute_process(COMMAND "${KORVANE_DPKG_DEB}" --root-owner-group -Zxz --build "${tree}"
                          "${package}"
                  RESULT_VARIABLE result OUTPUT_QUIET)
  file(REMOVE_RECURSE "${tree}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "korvane: dpkg-deb cannot make ${package}")
  endif()
endforeach()
