# Makes one manual page (cmake -P, at build time): runs the program for its
# usage text, puts that text in place of @USAGE@ in the page's source and the
# release number in place of @VERSION@, and writes the page gzipped as Debian
# installs pages (gzip -9n: neither name nor time in the header, so the same
# page gives the same bytes).
#
#   -DPROGRAM=path -DNAME=name -DSECTION=n -DSOURCE=page.in -DOUTPUT=page.gz
#   -DVERSION=x -DEMULATOR=word|word|... -DARGS=word|... -DSTATUS=n
#   -DUSAGE_FROM=text (optional: the usage starts at the first line starting
#   with this text)
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${emulator} ${PROGRAM} ${args}
                OUTPUT_VARIABLE usage ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status STREQUAL STATUS OR NOT error STREQUAL "" OR usage STREQUAL "")
  message(FATAL_ERROR
    "${NAME} ${args}: exit status ${status} (expected ${STATUS}), standard error '${error}', "
    "standard output '${usage}': no usage text for its manual page")
endif()

# The usage names the program as it was started.
string(REPLACE "${PROGRAM}" "${NAME}" usage "${usage}")
if(USAGE_FROM)
  string(FIND "\n${usage}" "\n${USAGE_FROM}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${NAME}: no line starting with '${USAGE_FROM}' in:\n${usage}")
  endif()
  string(SUBSTRING "${usage}" ${start} -1 usage)
endif()
string(REGEX REPLACE "^\n+" "" usage "${usage}")
string(REGEX REPLACE "[ \n]+$" "" usage "${usage}")

# The text as it is: backslashes and minus signs escaped, a line that starts
# with a control character protected, no filling, tab stops every 8 columns
# as on a terminal (.DT puts the page's own back).
string(REPLACE "\\" "\\e" usage "${usage}")
string(REPLACE "-" "\\-" usage "${usage}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
set(usage ".nf\n.ta 8n 16n 24n 32n 40n 48n 56n 64n 72n 80n 88n 96n\n${usage}\n.fi\n.DT")

file(READ "${SOURCE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@USAGE@" "${usage}" page "${page}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(plain "${dir}/${NAME}.${SECTION}")
file(WRITE "${plain}" "${page}")
execute_process(COMMAND gzip -9n -c "${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${NAME}: gzip failed (${status})")
endif()
