# Makes a tool's identity header (generated/<tool>/Identity.h, for its code) and
# its manual page (man/<tool>.1) from its name, release and release date.
function(korvane_tool_identity tool release date)
  set(TOOL_NAME ${tool})
  set(TOOL_RELEASE ${release})
  set(TOOL_DATE ${date})
  # "Mar 11, 2016" gives the manual page's "March 2016".
  string(REGEX MATCH "^([A-Z][a-z][a-z]) [0-9]+, ([0-9]+)$" matched "${date}")
  if(NOT matched)
    message(FATAL_ERROR "${tool}: a release date is written like \"Mar 11, 2016\", not \"${date}\"")
  endif()
  set(months Jan January Feb February Mar March Apr April May May Jun June Jul July
             Aug August Sep September Oct October Nov November Dec December)
  list(FIND months ${CMAKE_MATCH_1} index)
  if(index EQUAL -1)
    message(FATAL_ERROR "${tool}: no month is written \"${CMAKE_MATCH_1}\"")
  endif()
  math(EXPR index "${index} + 1")
  list(GET months ${index} month)
  set(TOOL_MONTH_YEAR "${month} ${CMAKE_MATCH_2}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Identity.h.in generated/${tool}/Identity.h @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/man/${tool}.1.in man/${tool}.1 @ONLY)
endfunction()
