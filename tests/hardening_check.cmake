# Reads the built programs as a distribution's review would: each must be a
# position-independent executable, bound at start (BIND_NOW) with its relocations
# read-only afterwards (GNU_RELRO), and call the fortified versions of the C
# library's calls. Run with -DPROGRAMS=<program;...>.
find_program(READELF readelf)
if(NOT READELF)
  message(FATAL_ERROR "readelf is needed to read the programs")
endif()
function(expect_in program what pattern)
  execute_process(COMMAND "${READELF}" ${what} "${program}" OUTPUT_VARIABLE found)
  if(NOT found MATCHES "${pattern}")
    message(FATAL_ERROR "${program}: readelf ${what} shows no ${pattern}")
  endif()
endfunction()
foreach(program ${PROGRAMS})
  expect_in("${program}" --file-header "Type: +DYN")
  expect_in("${program}" --dynamic "FLAGS_1\\)[ \t]+Flags:[^\n]* NOW[^\n]* PIE")
  expect_in("${program}" --dynamic "\\(FLAGS\\)[ \t]+BIND_NOW")
  expect_in("${program}" --program-headers "GNU_RELRO")
  # Fortified calls themselves, imported from the C library: the stack protector's
  # __stack_chk_fail is no fortified call.
  execute_process(COMMAND "${READELF}" --dyn-syms -W "${program}" OUTPUT_VARIABLE imports)
  string(REGEX MATCHALL "__[a-z0-9_]+_chk@" fortified "${imports}")
  if(NOT fortified)
    message(FATAL_ERROR "${program} calls no fortified function of the C library")
  endif()
endforeach()
