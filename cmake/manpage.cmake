# Makes the manual page of one program from its --help and --version
# (help2man), gzipped as Debian installs them:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=NAME.1.gz
#         -DPROGRAMS=a,b,c -DDOCDIR=/usr/share/doc/steamgen -P manpage.cmake
# The page's one-line description is the second line of --help; the section
# "Exit status:" of --help becomes the page's EXIT STATUS; SEE ALSO names
# the other programs of PROGRAMS and the documents installed in DOCDIR.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
string(REGEX MATCH "^[^\n]*\n([^\n]*)" ignored "${help}")
set(summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
get_filename_component(self "${PROGRAM}" NAME)
string(REPLACE "," ";" others "${PROGRAMS}")
list(REMOVE_ITEM others "${self}")
list(SORT others)
set(see_also "")
foreach(other ${others})
  string(APPEND see_also ".BR ${other} (1),\n")
endforeach()
string(REGEX REPLACE ",\n$" "\n" see_also "${see_also}")
string(APPEND see_also ".PP\nThe documents in ${DOCDIR}: operations.md (running the monitor on a plant host),\n"
       "results.md (reading the results), development.md (working on the code).\n")
set(include_file "${page}.h2m")
file(WRITE "${include_file}" "[SEE ALSO]\n${see_also}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --source=steamgen
          --name=${summary} --include=${include_file} --output=${page} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(REMOVE "${include_file}")
file(READ ${page} text)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" text "${text}")
file(WRITE ${page} "${text}")
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
