# Writes a man page for PROGRAM (summed up by SUMMARY) to OUTPUT with HELP2MAN: the program's --help
# and --version text, and a section with each subcommand's own --help.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
# The subcommands are the indented names under "Subcommands:", up to the
# blank line that ends the list.
string(REGEX MATCH "Subcommands:\n(.*)" listing "${help}")
string(FIND "${CMAKE_MATCH_1}" "\n\n" end)
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} listing)
string(REGEX MATCHALL "(^|\n)  [a-z]+" names "${listing}")
get_filename_component(name "${PROGRAM}" NAME)
set(include "[COMMANDS]\n")
foreach(entry IN LISTS names)
  string(STRIP "${entry}" command)
  execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE command_help)
  string(REPLACE "\\" "\\\\" command_help "${command_help}")
  string(APPEND include ".SS ${command}\n.nf\n${command_help}\n.fi\n")
endforeach()
file(WRITE "${OUTPUT}.include" "${include}")
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--name=${SUMMARY}" --include "${OUTPUT}.include"
                        --output "${OUTPUT}" "${PROGRAM}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
