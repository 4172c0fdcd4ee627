# Included by the install and package checks: fails when a program still holds
# its symbol table or debugging sections (only where readelf is there to tell).
function(expect_stripped program)
  find_program(READELF readelf)
  if(NOT READELF)
    return()
  endif()
  execute_process(COMMAND "${READELF}" -S "${program}" OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab|\\.debug_info")
    message(FATAL_ERROR "${program} is not stripped")
  endif()
endfunction()
