# Checks the manual page's source against the program: it must name every
# subcommand and every long option that `varnock-cli --help` and each
# subcommand's --help list, and name no option that none of them has.
#
#   cmake -DPROGRAM=varnock-cli -DSOURCE=varnock-cli.1.scd -P CheckManPage.cmake

cmake_minimum_required(VERSION 3.25)

function(varnock_help out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
    OUTPUT_VARIABLE help ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${result}): ${error}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# The long options of one help text: "  -h,--help ...", "  --pgn PGN ...".
function(varnock_long_options out help)
  string(REGEX MATCHALL "\n  -[-a-z,]+" heads "${help}")
  set(options)
  foreach(head IN LISTS heads)
    string(REGEX MATCHALL "--[a-z-]+" names "${head}")
    list(APPEND options ${names})
  endforeach()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

file(READ ${SOURCE} page)
set(missing)

varnock_help(help)
string(FIND "${help}" "\nSubcommands:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} --help lists no subcommands:\n${help}")
endif()
string(SUBSTRING "${help}" ${at} -1 subcommand_list)
string(REGEX MATCHALL "\n  [a-z]+ " subcommands "${subcommand_list}")
string(REGEX REPLACE "[\n ]" "" subcommands "${subcommands}")

varnock_long_options(all_options "${help}")
foreach(subcommand IN LISTS subcommands)
  if(NOT page MATCHES "\\*${subcommand}\\*|\\*varnock-cli ${subcommand}\\*")
    list(APPEND missing "subcommand ${subcommand}")
  endif()
  varnock_help(subcommand_help ${subcommand})
  varnock_long_options(options "${subcommand_help}")
  foreach(option IN LISTS options)
    if(NOT page MATCHES "\\*${option}\\*")
      list(APPEND missing "${subcommand} ${option}")
    endif()
  endforeach()
  list(APPEND all_options ${options})
endforeach()

string(REGEX MATCHALL "\\*--[a-z-]+\\*" documented "${page}")
list(REMOVE_DUPLICATES documented)
set(unknown)
foreach(option IN LISTS documented)
  string(REPLACE "*" "" option "${option}")
  if(NOT option IN_LIST all_options)
    list(APPEND unknown ${option})
  endif()
endforeach()

if(missing OR unknown)
  list(JOIN missing ", " missing)
  list(JOIN unknown ", " unknown)
  message(FATAL_ERROR "${SOURCE} and ${PROGRAM} --help disagree:\n"
    "  not in the manual page: ${missing}\n"
    "  in the manual page, not in the program: ${unknown}")
endif()
list(LENGTH subcommands count)
message(STATUS "The manual page names the ${count} subcommands and all their options")
