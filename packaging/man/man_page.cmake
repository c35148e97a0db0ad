# Writes the man page of tessary-batch from its own --help texts, at build time:
#   cmake -DHOST=... -DHELP2MAN=... -DINCLUDE=... -DWORK=... -DOUT=... -P man_page.cmake
# help2man makes NAME, SYNOPSIS, DESCRIPTION and OPTIONS from "tessary-batch --help"; a section
# SUBCOMMANDS holds the --help of every subcommand that help lists, as it prints; INCLUDE adds
# FILES, ENVIRONMENT and SEE ALSO. OUT is the page compressed with gzip.
foreach(var HOST HELP2MAN INCLUDE WORK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake needs -D${var}=...")
  endif()
endforeach()

function(run_help out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HOST} ${ARGN} --help
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${HOST} ${ARGN} --help failed (${rc})")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Roff text of a help text: backslashes and hyphens escaped, a leading dot or quote kept from
# being read as a request.
function(roff_escape out_var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    string(PREPEND text "\\&")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The roff of one subcommand's help, laid out as help2man lays out the program's own: the
# description, the usage line, and a tagged paragraph per option or argument, its name in bold.
# Help lines are "  TERM   description", or "  TERM" with the description on the next line,
# indented further; a description too long for its line goes on below it.
function(subcommand_roff out_var name help)
  string(REPLACE ";" "<semicolon>" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(roff "")
  foreach(line IN LISTS lines)
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(REGEX REPLACE "Usage: [^ ]*tessary-batch" "Usage: tessary-batch" line "${line}")
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^([A-Za-z]+):$")
      roff_escape(heading "${CMAKE_MATCH_1}")
      string(APPEND roff ".PP\n\\fI${heading}:\\fR\n")
    elseif(line MATCHES "^          +(.*)$")
      roff_escape(text "${CMAKE_MATCH_1}")
      string(APPEND roff "${text}\n")
    elseif(line MATCHES "^  ([^ ]+)(.*)$")
      set(term "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_2}")
      set(desc "")
      if(rest MATCHES "^  +([^ ].*)$")
        set(rest "")
        set(desc "${CMAKE_MATCH_1}")
      else()
        string(STRIP "${rest}" rest)
        if(rest MATCHES "^(.*[^ ])   +([^ ].*)$")
          set(rest "${CMAKE_MATCH_1}")
          set(desc "${CMAKE_MATCH_2}")
        endif()
      endif()
      roff_escape(term "${term}")
      roff_escape(rest "${rest}")
      roff_escape(desc "${desc}")
      if(NOT rest STREQUAL "")
        set(rest " ${rest}")
      endif()
      string(APPEND roff ".TP\n\\fB${term}\\fR${rest}\n")
      if(NOT desc STREQUAL "")
        string(APPEND roff "${desc}\n")
      endif()
    else()
      roff_escape(text "${line}")
      string(APPEND roff ".PP\n${text}\n")
    endif()
  endforeach()
  set(${out_var} "${roff}" PARENT_SCOPE)
endfunction()

run_help(top)
string(REGEX MATCH "[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(  [^\n]*\n)+" block "${top}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${block}")
if(NOT names)
  message(FATAL_ERROR "${HOST} --help lists no subcommands:\n${top}")
endif()
set(section "[SUBCOMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  run_help(help ${name})
  subcommand_roff(roff ${name} "${help}")
  string(APPEND section ".SS \"tessary\\-batch ${name}\"\n${roff}")
endforeach()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/subcommands.h2m "${section}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${HELP2MAN} --no-info --section=1
          "--name=turn approved deliveries and returns into receivable invoices"
          --include=${WORK}/subcommands.h2m --include=${INCLUDE}
          --output=${WORK}/tessary-batch.1 ${HOST}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc}): ${err}")
endif()
# -n: no name or time stamp inside, so the same page compresses to the same bytes.
execute_process(COMMAND gzip -9nc ${WORK}/tessary-batch.1 OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed (${rc})")
endif()
