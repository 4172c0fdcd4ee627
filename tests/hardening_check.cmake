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
  expect_in("${program}" --symbols "__[a-z]+_chk")
endforeach()
