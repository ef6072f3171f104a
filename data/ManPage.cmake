# Makes vantrel-cli's manual page from the tool's own help, so the page
# says what --help says: help2man turns `vantrel-cli --help` and
# `--version` into the page, and the help of each command the general help
# names goes into a section of its own.
#
# Run as: cmake -DCLI=... -DHELP2MAN=... -DOUTPUT=page.1 -DINCLUDE_IN=page.h2m -P ManPage.cmake
# Writes OUTPUT.gz.
cmake_minimum_required(VERSION 3.22)
#
# Nothing here depends on the help's wording: a command is any word that
# opens a line of the general help indented by two spaces and that the tool
# answers with help of its own (exit 0, a text other than the general help).

execute_process(COMMAND "${CLI}" --help
  OUTPUT_VARIABLE general RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed (${status}): ${errors}")
endif()

# Text shown as it is in roff: backslashes, minus signs and lines that
# would read as requests are escaped.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" heads "${general}")
set(seen)
set(commands "")
foreach(head IN LISTS heads)
  string(STRIP "${head}" name)
  if(name IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${name}")
  execute_process(COMMAND "${CLI}" "${name}" --help
    OUTPUT_VARIABLE own RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR own STREQUAL general OR own STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "\n+$" "" own "${own}")
  roff_verbatim("${own}" own)
  string(APPEND commands ".SS ${name}\n.nf\n${own}\n.fi\n")
endforeach()

# The commands come right after the general help, before the added sections.
set(include "")
if(NOT commands STREQUAL "")
  set(include "[PARANCSOK]\n${commands}\n")
endif()
file(READ "${INCLUDE_IN}" added)
string(APPEND include "${added}")
set(include_file "${OUTPUT}.h2m")
file(WRITE "${include_file}" "${include}")

# The texts are UTF-8; help2man writes them in the encoding of its locale.
execute_process(COMMAND "${HELP2MAN}" --locale=C.UTF-8 --no-info --section=1 --include=${include_file}
    --output=${OUTPUT} "${CLI}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status}): ${errors}")
endif()
# Manual pages are installed compressed; -n leaves the time out of the file.
execute_process(COMMAND gzip -9nf "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of ${OUTPUT} failed (${status})")
endif()
