# The hardening a distribution builds such programs with (Debian's dpkg-buildflags
# with hardening=+all): fortified calls, a strong stack protector, stack clash and
# control-flow protection, position-independent executables and full RELRO. Each
# flag only where the compiler or linker has it, added to the builder's own flags
# and never lowering them; none with the sanitizers, which
# bring checks of their own, and none for the tests, which ship nowhere.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
set(korvaneHardening OFF)
if(KORVANE_HARDENED AND NOT KORVANE_SANITIZE AND NOT KORVANE_FUZZ)
  set(korvaneHardening ON)
  check_pie_supported()
  # A flag the compiler takes with a warning (zig's, for one it ignores) is no
  # hardening, and would fail a build that treats warnings as errors.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KORVANE_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      list(APPEND korvaneHardeningFlags ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  # Fortified calls at level 2, unless the builder's flags choose a level (a
  # distribution's may give 3): what they give is never lowered.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" buildType)
  if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${buildType}}" MATCHES
     "_FORTIFY_SOURCE")
    set(korvaneFortify "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2")
  endif()
endif()

# Builds the targets hardened: libraries as position-independent code, programs as
# position-independent executables with full RELRO.
function(korvane_harden)
  if(NOT korvaneHardening)
    return()
  endif()
  foreach(target ${ARGN})
    # Fortified calls need the optimiser: a Debug build goes without.
    target_compile_options(${target} PRIVATE ${korvaneHardeningFlags}
      "$<$<NOT:$<CONFIG:Debug>>:${korvaneFortify}>")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL EXECUTABLE AND NOT APPLE)
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endforeach()
endfunction()
